// `lumitrail replay FILE.trace --out FILE.png [--at N] [--threads N]`: draws the GL calls
// of a trace again through softgl (or another GL library, for the Mesa comparison) and
// writes the picture of the bitmap the context was bound to. With --at N it stops at
// the marker "# call N", so the picture is the one that animation call N found;
// --threads N draws on N threads (softgl's; another library takes no notice).
//
// Host markers, BltBitMapRastPort and WaitBOVP lines are accepted and change nothing:
// the blit copies that same bitmap to the host's target. The trace is outside input:
// any line that is not a call of the trace format, with exactly its arguments, stops
// the replay with a message naming the line.
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "host/command_line/command_line.h"
#include "host/command_line/options.h"
#include "host/core/files.h"
#include "host/outputs/png.h"
#include "host/program/commands.h"
#include "host/program/stop_signal.h"
#include "softgl/calls.h"
#include "softgl/softgl.h"
#include "system/limits.h"

namespace {

// The longest line of the trace format is far shorter; a longer one is refused as it is read.
constexpr size_t kMaxLine = 4096;

// After a stop signal (the process then ends by it): the shell's code for that.
int Stopped() {
    return Fail("replay", std::string("stopped by SIG") + sigabbrev_np(StopSignal()) + "; nothing was written",
                128 + StopSignal());
}

struct ReplayOptions {
    bool help = false, version = false;
    std::string trace, out;
    std::optional<long long> at;
    std::optional<int32_t> threads;  // softgl's, see DrawingThreads
};

const OptionSpec<ReplayOptions> kReplayOptions[] = {
    {"out", "FILE.png", "the picture to write",
     [](ReplayOptions& o, const std::string& v) { return !v.empty() && (o.out = v, true); }},
    {"at", "N", "stop at the marker of animation call N",
     [](ReplayOptions& o, const std::string& v) {
         char* end = nullptr;
         errno = 0;
         const long long n = std::strtoll(v.c_str(), &end, 10);
         return !errno && !v.empty() && !*end && n >= 1 && (o.at = n, true);
     }},
    {"threads", "N", "draw on N threads, at most the cores (default: $LUMITRAIL_THREADS, else as the picture asks)",
     [](ReplayOptions& o, const std::string& v) { return ParseThreads(v, o.threads); }},
};

constexpr const char* kUsage = "usage: lumitrail replay FILE.trace --out FILE.png [--at N] [--threads N]";

bool ParseOptions(int argc, char** argv, ReplayOptions& o, std::string* error) {
    CommandLine line;
    if (!ApplyCommandLine(argc, argv, Bind(kReplayOptions, o), {1}, line, error)) return false;
    o.help = line.help;
    o.version = line.version;
    if (o.help || o.version) return true;
    if (line.words.empty() || o.out.empty()) {
        *error =
            std::string(line.words.empty() ? "give the trace to draw" : "give --out FILE.png") + " (" + kUsage + ")";
        return false;
    }
    if (OutputKindOf(o.out) != OutputKind::Picture) {
        *error = "--out " + o.out + ": replay writes a picture, give a .png file (expected --out FILE.png)";
        return false;
    }
    o.trace = line.words[0];
    return true;
}

// ---- Fields of a line

// A call's name and at most seven arguments; one more field makes the line malformed.
constexpr int kMaxFields = 9;

// The fields between single spaces, at most kMaxFields of them; the count says how
// many there are, up to kMaxFields.
int Split(std::string_view line, std::string_view* fields) {
    int n = 0;
    size_t start = 0;
    while (n < kMaxFields) {
        const size_t space = line.find(' ', start);
        fields[n++] = line.substr(start, space - start);
        if (space == std::string_view::npos) break;
        start = space + 1;
    }
    return n;
}

// The whole text is one number as printf's %g writes it (digits, sign, point,
// exponent, or inf / nan), read as strtod reads it: a leading + is allowed, and a
// value beyond the type's range gives zero or infinity.
template <typename T>
bool ParseReal(std::string_view text, T* value) {
    if (text.size() > 1 && text[0] == '+' && text[1] != '-' && text[1] != '+') text.remove_prefix(1);
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, *value);
    if (stop != end) return false;
    if (error == std::errc::result_out_of_range) {
        const std::string s(text);
        *value = std::is_same_v<T, float> ? T(std::strtof(s.c_str(), nullptr)) : T(std::strtod(s.c_str(), nullptr));
        return true;
    }
    return error == std::errc();
}

// Decimal, or 0x-hex when `hex`; within 32 signed bits.
bool ParseInt(std::string_view text, bool hex, long long* value) {
    if (hex) {
        if (!text.starts_with("0x") || text.starts_with("0x-")) return false;
        text.remove_prefix(2);
    }
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, *value, hex ? 16 : 10);
    return error == std::errc() && stop == end && *value >= INT32_MIN && *value <= UINT32_MAX;
}

bool ParseEnum(softgl::EnumKind kind, std::string_view text, GLenum* value) {
    if (softgl::EnumValue(kind, text, value)) return true;
    long long n;
    if (!ParseInt(text, true, &n) || n < 0) return false;
    *value = GLenum(n);
    return true;
}

// ---- Replaying

// The graphics library's lines: read like the GL calls, and they change nothing here.
struct GraphicsLine {
    std::string_view name;
    int count;
    std::array<softgl::ArgKind, softgl::kMaxCallArgs> args;
};

constexpr GraphicsLine kGraphicsLines[] = {
    {"BltBitMapRastPort",
     7,
     {softgl::ArgKind::Int, softgl::ArgKind::Int, softgl::ArgKind::Int, softgl::ArgKind::Int, softgl::ArgKind::Int,
      softgl::ArgKind::Int, softgl::ArgKind::Hex}},
    {"WaitBOVP", 0, {}},
};

// One argument of each kind a call can take.
struct Values {
    float f[6];
    double d[6];
    long long i[7];
    GLenum e[2];
};

bool ParseArgs(const softgl::ArgKind* kinds, int kindCount, const std::string_view* fields, int count, Values& v) {
    if (count != kindCount + 1) return false;
    int nf = 0, nd = 0, ni = 0, ne = 0;
    for (int k = 0; k < kindCount; ++k) {
        const std::string_view text = fields[k + 1];
        bool ok = false;
        switch (kinds[k]) {
        case softgl::ArgKind::Float: ok = ParseReal(text, &v.f[nf++]); break;
        case softgl::ArgKind::Double: ok = ParseReal(text, &v.d[nd++]); break;
        case softgl::ArgKind::Int: ok = ParseInt(text, false, &v.i[ni++]); break;
        case softgl::ArgKind::Hex: ok = ParseInt(text, true, &v.i[ni++]); break;
        default: ok = ParseEnum(softgl::EnumOf(kinds[k]), text, &v.e[ne++]); break;
        }
        if (!ok) return false;
    }
    return true;
}

class Replayer {
public:
    explicit Replayer(TinyGLBase& gl) : gl_(gl) {}
    ~Replayer() {
        if (context_) gl_.DestroyContext(context_);
    }

    // False with a message (without the line number).
    bool Run(softgl::GLCall call, const Values& v, std::string* error) {
        using softgl::GLCall;
        if (call == GLCall::Create) {
            if (context_) return Error("a second context is not replayed", error);
            context_ = gl_.CreateContext();
            return context_ || Error("the GL library made no context", error);
        }
        if (!context_) return Error("no context has been created", error);
        if (call == GLCall::Bind) return Bind(v.i[0], v.i[1], error);
        if (call == GLCall::Finish) {
            gl_.FinishFrame(context_);
        } else if (call == GLCall::Unbind) {
            gl_.UnbindContext(context_);
            bound_ = false;
        } else if (call == GLCall::Destroy) {
            gl_.DestroyContext(context_);
            context_ = nullptr;
            bound_ = false;
        } else {
            Gl(call, v);
        }
        return true;
    }

    // The picture drawn so far, once Mesa has been told to deliver it.
    bool TakePicture(Picture* picture, std::string* error) {
        if (pixels_.empty()) return Error("the trace binds no bitmap", error);
        if (bound_) gl_.FinishFrame(context_);
        picture->width = bitMap_->width;
        picture->height = bitMap_->rows;
        // The last use: the context lets go of the pixels, which move without a copy.
        if (bound_) gl_.UnbindContext(context_);
        bound_ = false;
        picture->pixels = std::move(pixels_);
        pixels_.clear();
        return true;
    }

private:
    static bool Error(const char* text, std::string* error) {
        *error = text;
        return false;
    }

    // The old picture goes before the new one is made, so that a bind never holds two
    // (one is reused, cleared, when the size stays). A bind that fails leaves the
    // context bound to nothing and no picture.
    bool Bind(long long width, long long height, std::string* error) {
        if (width < 1 || height < 1 || width > sys::kMaxPictureSide || height > sys::kMaxPictureSide) {
            *error = "the bitmap size is out of range (from 1 to " + std::to_string(sys::kMaxPictureSide) +
                     " pixels a side)";
            return false;
        }
        if (bound_) gl_.UnbindContext(context_);  // what is queued goes into the old bitmap
        bound_ = false;
        bitMap_.reset();
        const size_t count = size_t(width) * size_t(height);
        if (pixels_.size() != count) std::vector<uint32_t>().swap(pixels_);
        try {
            pixels_.assign(count, 0);
        } catch (const std::bad_alloc&) {
            *error = "no memory for a " + std::to_string(width) + "x" + std::to_string(height) + " bitmap (" +
                     std::to_string(count * 4 >> 20) + " MiB)";
            return false;
        }
        // The record lives while it is bound: a GL library may keep it.
        bitMap_ = std::make_unique<BitMap>(BitMap{uint32_t(width) * 4, uint32_t(width), uint32_t(height), 32,
                                                  PixelLayout::ARGB32, reinterpret_cast<uint8_t*>(pixels_.data())});
        if (!gl_.BindContext(context_, bitMap_.get())) {
            bitMap_.reset();
            std::vector<uint32_t>().swap(pixels_);
            return Error("the GL library refused the binding", error);
        }
        bound_ = true;
        return true;
    }

    void Gl(softgl::GLCall call, const Values& v) {
        using softgl::GLCall;
        GLContext* c = context_;
        switch (call) {
        case GLCall::Enable: return gl_.glEnable(c, v.e[0]);
        case GLCall::Disable: return gl_.glDisable(c, v.e[0]);
        case GLCall::BlendFunc: return gl_.glBlendFunc(c, v.e[0], v.e[1]);
        case GLCall::LineWidth: return gl_.glLineWidth(c, v.f[0]);
        case GLCall::MatrixMode: return gl_.glMatrixMode(c, v.e[0]);
        case GLCall::LoadIdentity: return gl_.glLoadIdentity(c);
        case GLCall::Ortho: return gl_.glOrtho(c, v.d[0], v.d[1], v.d[2], v.d[3], v.d[4], v.d[5]);
        case GLCall::Translate: return gl_.glTranslatef(c, v.f[0], v.f[1], v.f[2]);
        case GLCall::Rotate: return gl_.glRotatef(c, v.f[0], v.f[1], v.f[2], v.f[3]);
        case GLCall::PushMatrix: return gl_.glPushMatrix(c);
        case GLCall::PopMatrix: return gl_.glPopMatrix(c);
        case GLCall::ClearColor: return gl_.glClearColor(c, v.f[0], v.f[1], v.f[2], v.f[3]);
        case GLCall::Clear: return gl_.glClear(c, v.e[0]);
        case GLCall::Color: return gl_.glColor4f(c, v.f[0], v.f[1], v.f[2], v.f[3]);
        case GLCall::Begin: return gl_.glBegin(c, v.e[0]);
        case GLCall::Vertex: return gl_.glVertex3f(c, v.f[0], v.f[1], v.f[2]);
        case GLCall::End: return gl_.glEnd(c);
        default: return;  // the context calls, handled by Run
        }
    }

    TinyGLBase& gl_;
    GLContext* context_ = nullptr;
    std::vector<uint32_t> pixels_;
    std::unique_ptr<BitMap> bitMap_;
    bool bound_ = false;
};

// Closes the trace on every way out.
struct InputFile {
    int fd;
    ~InputFile() {
        if (fd >= 0) close(fd);
    }
};

int Replay(const ReplayOptions& options, TinyGLBase& gl) {
    // Any kind of file: a trace may come down a pipe.
    InputFile in{open(options.trace.c_str(), O_RDONLY | O_CLOEXEC)};
    if (in.fd < 0)
        return StopRequested() ? Stopped()
                               : Fail("replay", "cannot read " + options.trace + ": " + std::strerror(errno));
    const std::string stop = options.at ? "# call " + std::to_string(*options.at) : "";
    Replayer replayer(gl);
    LineReader reader(in.fd, kMaxLine);
    std::string_view line;
    std::string error;
    bool stopped = false;
    std::string_view fields[kMaxFields];
    for (long long number = 1; !StopRequested(); ++number) {
        const auto where = [&] { return options.trace + ":" + std::to_string(number) + ": "; };
        const LineReader::Result result = reader.Next(line);
        if (result == LineReader::Result::End) break;
        if (result == LineReader::Result::Failed)
            return StopRequested() ? Stopped()
                                   : Fail("replay", "cannot read " + options.trace + ": " + std::strerror(errno));
        if (result == LineReader::Result::TooLong) return Fail("replay", where() + "line too long");
        if (!line.empty() && line[0] == '#') {
            if (line == stop) {
                stopped = true;
                break;
            }
            continue;
        }
        const int count = Split(line, fields);
        const softgl::CallSpec* call = nullptr;
        for (const softgl::CallSpec& c : softgl::kGLCalls)
            if (fields[0] == c.name) {
                call = &c;
                break;
            }
        Values values{};
        if (call) {
            if (!ParseArgs(call->args.data(), call->count, fields, count, values))
                return Fail("replay", where() + "malformed " + std::string(call->name) + " line");
            if (!replayer.Run(call->call, values, &error)) return Fail("replay", where() + error);
            continue;
        }
        const GraphicsLine* graphics = nullptr;
        for (const GraphicsLine& g : kGraphicsLines)
            if (fields[0] == g.name) graphics = &g;
        if (!graphics) return Fail("replay", where() + "unknown line '" + Printable(line.substr(0, 60)) + "'");
        if (!ParseArgs(graphics->args.data(), graphics->count, fields, count, values))
            return Fail("replay", where() + "malformed " + std::string(graphics->name) + " line");
    }
    if (StopRequested()) return Stopped();
    if (options.at && !stopped) return Fail("replay", options.trace + " has no marker '" + stop + "'");
    Picture picture;
    if (!replayer.TakePicture(&picture, &error)) return Fail("replay", options.trace + ": " + error);
    // A stop while the picture was written dropped it (or ended the wait for a FIFO's reader).
    if (!WritePng(options.out, picture, &error)) return StopRequested() ? Stopped() : Fail("replay", error);
    return 0;
}

// --help, or the replay.
int Run(const ReplayOptions& options, TinyGLBase& gl) {
    if (options.version) return PrintVersion();
    if (options.help) {
        std::printf("%s\nDraws the GL calls of a trace again and writes the picture.\n\nOptions:\n%s", kUsage,
                    CommandOptionsHelp(NamesOf(kReplayOptions)).c_str());
        return 0;
    }
    return Replay(options, gl);
}

}  // namespace

int RunReplayThrough(TinyGLBase& gl, int argc, char** argv) {
    ReplayOptions options;
    std::string error;
    if (!ParseOptions(argc, argv, options, &error)) return UsageError("replay", error);
    return Run(options, gl);
}

int RunReplay(int argc, char** argv) {
    // A stop ends the replay with nothing written, and no temporary file left.
    CatchStopSignals();
    ReplayOptions options;
    std::string error;
    if (!ParseOptions(argc, argv, options, &error)) return UsageError("replay", error);
    softgl::Threads threads;
    if (!DrawingThreads(options.threads, std::getenv("LUMITRAIL_THREADS"), softgl::UsableCores(), threads.count,
                        &error))
        return UsageError("replay", error);
    softgl::SoftGL soft(nullptr, threads);
    return Run(options, soft);
}
