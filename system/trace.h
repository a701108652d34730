// The call trace of a virtual run: one text line per call, in call order
// (docs/trace-format.md). The GL recorder, the graphics library and the host
// write to one Trace; it writes nothing else. A failed write (a full disk) is kept by
// the stream and reported by Failed and Flush; the owner of the stream closes it.
#pragma once

#include <cstdio>

namespace sys {

class Trace {
public:
    explicit Trace(std::FILE* out) : out_(out) {}
    void Line(const char* text) {
        std::fputs(text, out_);
        std::fputc('\n', out_);
    }
    // One line from a format of our own (never outside input).
    template <class... Args>
    void Format(const char* format, Args... args) {
        std::fprintf(out_, format, args...);
        std::fputc('\n', out_);
    }

    bool Failed() const { return std::ferror(out_) != 0; }
    // Everything written so far handed to the system; false when any write failed.
    bool Flush() { return std::fflush(out_) == 0 && !Failed(); }

private:
    std::FILE* out_;
};

}  // namespace sys
