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

#include "host/command_line.h"
#include "host/commands.h"
#include "host/files.h"
#include "host/options.h"
#include "host/png.h"
#include "softgl/recorder.h"
#include "softgl/softgl.h"

namespace {

constexpr uint32_t kMaxSide = 16384;
// The longest line of the trace format is far shorter; a longer one is refused as it is read.
constexpr size_t kMaxLine = 4096;

int Fail(const std::string& message, int status = 1) {
    std::fprintf(stderr, "lumitrail replay: %s\n", message.c_str());
    return status;
}

struct ReplayOptions {
    bool help = false;
    std::string trace, out;
    std::optional<long long> at;
    std::optional<int32_t> threads;  // softgl's, see DrawingThreads
};

const OptionSpec<ReplayOptions> kReplayOptions[] = {
    {"help", nullptr, "show this help and exit", [](ReplayOptions& o, const std::string&) { return o.help = true; }},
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
    const std::vector<OptionName> names = NamesOf(kReplayOptions);
    ParsedLine line;
    if (!ParseCommandLine(argc, argv, names, line, error)) return false;
    for (const ParsedOption& option : line.options)
        if (!kReplayOptions[option.index].apply(o, option.value)) {
            *error = BadValue(names[option.index], option.value);
            return false;
        }
    if (!line.unknown.empty() || line.words.size() > 1) {
        *error = line.unknown.empty() ? "unexpected argument '" + line.words[1] + "'"
                                      : "unknown option '" + line.unknown[0] + "'";
        return false;
    }
    if (o.help) return true;
    if (line.words.empty() || o.out.empty()) {
        *error = kUsage;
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

enum class Arg { Float, Double, Int, Hex, Cap, Mode, Factor, Matrix, Mask };

enum class Op {
    Create, Bind, Finish, Unbind, Destroy, Enable, Disable, BlendFunc, LineWidth, MatrixMode, LoadIdentity, Ortho,
    Translate, Rotate, PushMatrix, PopMatrix, ClearColor, Clear, Color, Begin, Vertex, End, Blit, WaitBeam,
};

struct Call {
    std::string_view name;
    Op op;
    std::vector<Arg> args;
};

const Call kCalls[] = {
    {"context.create", Op::Create, {}},
    {"context.bind", Op::Bind, {Arg::Int, Arg::Int}},
    {"context.finish", Op::Finish, {}},
    {"context.unbind", Op::Unbind, {}},
    {"context.destroy", Op::Destroy, {}},
    {"glEnable", Op::Enable, {Arg::Cap}},
    {"glDisable", Op::Disable, {Arg::Cap}},
    {"glBlendFunc", Op::BlendFunc, {Arg::Factor, Arg::Factor}},
    {"glLineWidth", Op::LineWidth, {Arg::Float}},
    {"glMatrixMode", Op::MatrixMode, {Arg::Matrix}},
    {"glLoadIdentity", Op::LoadIdentity, {}},
    {"glOrtho", Op::Ortho, {Arg::Double, Arg::Double, Arg::Double, Arg::Double, Arg::Double, Arg::Double}},
    {"glTranslatef", Op::Translate, {Arg::Float, Arg::Float, Arg::Float}},
    {"glRotatef", Op::Rotate, {Arg::Float, Arg::Float, Arg::Float, Arg::Float}},
    {"glPushMatrix", Op::PushMatrix, {}},
    {"glPopMatrix", Op::PopMatrix, {}},
    {"glClearColor", Op::ClearColor, {Arg::Float, Arg::Float, Arg::Float, Arg::Float}},
    {"glClear", Op::Clear, {Arg::Mask}},
    {"glColor4f", Op::Color, {Arg::Float, Arg::Float, Arg::Float, Arg::Float}},
    {"glBegin", Op::Begin, {Arg::Mode}},
    {"glVertex3f", Op::Vertex, {Arg::Float, Arg::Float, Arg::Float}},
    {"glEnd", Op::End, {}},
    {"BltBitMapRastPort", Op::Blit, {Arg::Int, Arg::Int, Arg::Int, Arg::Int, Arg::Int, Arg::Int, Arg::Hex}},
    {"WaitBOVP", Op::WaitBeam, {}},
};

// One argument of each kind a call can take.
struct Values {
    float f[6];
    double d[6];
    long long i[7];
    GLenum e[2];
};

bool ParseArgs(const Call& call, const std::string_view* fields, int count, Values& v) {
    if (size_t(count) != call.args.size() + 1) return false;
    int nf = 0, nd = 0, ni = 0, ne = 0;
    for (size_t k = 0; k < call.args.size(); ++k) {
        const std::string_view text = fields[k + 1];
        bool ok = false;
        switch (call.args[k]) {
            case Arg::Float: ok = ParseReal(text, &v.f[nf++]); break;
            case Arg::Double: ok = ParseReal(text, &v.d[nd++]); break;
            case Arg::Int: ok = ParseInt(text, false, &v.i[ni++]); break;
            case Arg::Hex: ok = ParseInt(text, true, &v.i[ni++]); break;
            case Arg::Cap: ok = ParseEnum(softgl::EnumKind::Capability, text, &v.e[ne++]); break;
            case Arg::Mode: ok = ParseEnum(softgl::EnumKind::Primitive, text, &v.e[ne++]); break;
            case Arg::Factor: ok = ParseEnum(softgl::EnumKind::BlendFactor, text, &v.e[ne++]); break;
            case Arg::Matrix: ok = ParseEnum(softgl::EnumKind::MatrixMode, text, &v.e[ne++]); break;
            case Arg::Mask: ok = ParseEnum(softgl::EnumKind::ClearMask, text, &v.e[ne++]); break;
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
    bool Run(Op op, const Values& v, std::string* error) {
        if (op == Op::Blit || op == Op::WaitBeam) return true;
        if (op == Op::Create) {
            if (context_) return Error("a second context is not replayed", error);
            context_ = gl_.CreateContext();
            return context_ || Error("the GL library made no context", error);
        }
        if (!context_) return Error("no context has been created", error);
        if (op == Op::Bind) return Bind(v.i[0], v.i[1], error);
        if (op == Op::Finish) {
            gl_.FinishFrame(context_);
        } else if (op == Op::Unbind) {
            gl_.UnbindContext(context_);
            bound_ = false;
        } else if (op == Op::Destroy) {
            gl_.DestroyContext(context_);
            context_ = nullptr;
            bound_ = false;
        } else {
            Gl(op, v);
        }
        return true;
    }

    // The picture drawn so far, once Mesa has been told to deliver it.
    bool TakePicture(Picture* picture, std::string* error) {
        if (pixels_.empty()) return Error("the trace binds no bitmap", error);
        if (bound_) gl_.FinishFrame(context_);
        picture->width = bitMap_.width;
        picture->height = bitMap_.rows;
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

    bool Bind(long long width, long long height, std::string* error) {
        if (width < 1 || height < 1 || width > kMaxSide || height > kMaxSide)
            return Error("the bitmap size is out of range", error);
        std::vector<uint32_t> pixels;
        try {
            pixels.assign(size_t(width) * size_t(height), 0);
        } catch (const std::bad_alloc&) {
            *error = "no memory for a " + std::to_string(width) + "x" + std::to_string(height) + " bitmap (" +
                     std::to_string(size_t(width) * size_t(height) * 4 >> 20) + " MiB)";
            return false;
        }
        BitMap b{uint32_t(width) * 4, uint32_t(width), uint32_t(height), 32, PixelLayout::ARGB32,
                 reinterpret_cast<uint8_t*>(pixels.data())};
        if (!gl_.BindContext(context_, &b)) return Error("the GL library refused the binding", error);
        pixels_.swap(pixels);  // the old bitmap is no longer bound
        bitMap_ = b;
        bound_ = true;
        return true;
    }

    void Gl(Op op, const Values& v) {
        GLContext* c = context_;
        switch (op) {
            case Op::Enable: return gl_.glEnable(c, v.e[0]);
            case Op::Disable: return gl_.glDisable(c, v.e[0]);
            case Op::BlendFunc: return gl_.glBlendFunc(c, v.e[0], v.e[1]);
            case Op::LineWidth: return gl_.glLineWidth(c, v.f[0]);
            case Op::MatrixMode: return gl_.glMatrixMode(c, v.e[0]);
            case Op::LoadIdentity: return gl_.glLoadIdentity(c);
            case Op::Ortho: return gl_.glOrtho(c, v.d[0], v.d[1], v.d[2], v.d[3], v.d[4], v.d[5]);
            case Op::Translate: return gl_.glTranslatef(c, v.f[0], v.f[1], v.f[2]);
            case Op::Rotate: return gl_.glRotatef(c, v.f[0], v.f[1], v.f[2], v.f[3]);
            case Op::PushMatrix: return gl_.glPushMatrix(c);
            case Op::PopMatrix: return gl_.glPopMatrix(c);
            case Op::ClearColor: return gl_.glClearColor(c, v.f[0], v.f[1], v.f[2], v.f[3]);
            case Op::Clear: return gl_.glClear(c, v.e[0]);
            case Op::Color: return gl_.glColor4f(c, v.f[0], v.f[1], v.f[2], v.f[3]);
            case Op::Begin: return gl_.glBegin(c, v.e[0]);
            case Op::Vertex: return gl_.glVertex3f(c, v.f[0], v.f[1], v.f[2]);
            case Op::End: return gl_.glEnd(c);
            default: return;  // the context calls, handled by Run
        }
    }

    TinyGLBase& gl_;
    GLContext* context_ = nullptr;
    std::vector<uint32_t> pixels_;
    BitMap bitMap_{};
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
    if (in.fd < 0) return Fail("cannot read " + options.trace + ": " + std::strerror(errno));
    const std::string stop = options.at ? "# call " + std::to_string(*options.at) : "";
    Replayer replayer(gl);
    LineReader reader(in.fd, kMaxLine);
    std::string_view line;
    std::string error;
    bool stopped = false;
    std::string_view fields[kMaxFields];
    for (long long number = 1;; ++number) {
        const auto where = [&] { return options.trace + ":" + std::to_string(number) + ": "; };
        const LineReader::Result result = reader.Next(line);
        if (result == LineReader::Result::End) break;
        if (result == LineReader::Result::Failed)
            return Fail("cannot read " + options.trace + ": " + std::strerror(errno));
        if (result == LineReader::Result::TooLong) return Fail(where() + "line too long");
        if (!line.empty() && line[0] == '#') {
            if (line == stop) {
                stopped = true;
                break;
            }
            continue;
        }
        const int count = Split(line, fields);
        const Call* call = nullptr;
        for (const Call& c : kCalls)
            if (fields[0] == c.name) {
                call = &c;
                break;
            }
        if (!call) return Fail(where() + "unknown line '" + Printable(line.substr(0, 60)) + "'");
        Values values{};
        if (!ParseArgs(*call, fields, count, values))
            return Fail(where() + "malformed " + std::string(call->name) + " line");
        if (!replayer.Run(call->op, values, &error)) return Fail(where() + error);
    }
    if (options.at && !stopped) return Fail(options.trace + " has no marker '" + stop + "'");
    Picture picture;
    if (!replayer.TakePicture(&picture, &error)) return Fail(options.trace + ": " + error);
    if (!WritePng(options.out, picture, &error)) return Fail(error);
    return 0;
}

// --help, or the replay.
int Run(const ReplayOptions& options, TinyGLBase& gl) {
    if (options.help) {
        std::printf("%s\nDraws the GL calls of a trace again and writes the picture.\n\nOptions:\n%s", kUsage,
                    OptionsHelp(NamesOf(kReplayOptions)).c_str());
        return 0;
    }
    return Replay(options, gl);
}

}  // namespace

int RunReplayThrough(TinyGLBase& gl, int argc, char** argv) {
    ReplayOptions options;
    std::string error;
    if (!ParseOptions(argc, argv, options, &error)) return Fail(error, kUsageError);
    return Run(options, gl);
}

int RunReplay(int argc, char** argv) {
    ReplayOptions options;
    std::string error;
    if (!ParseOptions(argc, argv, options, &error)) return Fail(error, kUsageError);
    softgl::Threads threads;
    if (!DrawingThreads(options.threads, std::getenv("LUMITRAIL_THREADS"), softgl::UsableCores(), threads.count,
                        &error))
        return Fail(error, kUsageError);
    softgl::SoftGL soft(nullptr, threads);
    return Run(options, soft);
}
