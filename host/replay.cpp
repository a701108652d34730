// `lumitrail replay FILE.trace --out FILE.png [--gl soft|mesa] [--at N]`: draws the GL
// calls of a trace again through a GL library and writes the picture of the bitmap the
// context was bound to. With --at N it stops at the marker "# call N", so the picture
// is the one that animation call N found.
//
// Host markers, BltBitMapRastPort and WaitBOVP lines are accepted and change nothing:
// the blit copies that same bitmap to the host's target. The trace is outside input:
// any line that is not a call of the trace format, with exactly its arguments, stops
// the replay with a message naming the line.
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/commands.h"
#include "host/png.h"
#include "softgl/recorder.h"
#include "softgl/softgl.h"
#ifdef SOFTGL_HAVE_MESA
#include "softgl/mesa.h"
#endif

namespace {

constexpr uint32_t kMaxSide = 16384;

int Fail(const std::string& message) {
    std::fprintf(stderr, "lumitrail replay: %s\n", message.c_str());
    return 1;
}

struct ReplayOptions {
    std::string trace, out, gl = "soft";
    std::optional<long long> at;
};

bool ParseOptions(int argc, char** argv, ReplayOptions& o, std::string* error) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if ((arg == "--out" || arg == "--gl" || arg == "--at") && !hasValue) {
            *error = arg + " needs a value";
            return false;
        }
        if (arg == "--out") {
            o.out = argv[++i];
        } else if (arg == "--gl") {
            o.gl = argv[++i];
            if (o.gl != "soft" && o.gl != "mesa") {
                *error = "--gl takes soft or mesa, not '" + o.gl + "'";
                return false;
            }
        } else if (arg == "--at") {
            char* end = nullptr;
            errno = 0;
            const long long n = std::strtoll(argv[++i], &end, 10);
            if (errno || !*argv[i] || *end || n < 1) {
                *error = "--at takes a call number from 1";
                return false;
            }
            o.at = n;
        } else if (!arg.empty() && arg[0] != '-' && o.trace.empty()) {
            o.trace = arg;
        } else {
            *error = "unexpected argument '" + arg + "'";
            return false;
        }
    }
    if (o.trace.empty() || o.out.empty()) {
        *error = "usage: lumitrail replay FILE.trace --out FILE.png [--gl soft|mesa] [--at N]";
        return false;
    }
    return true;
}

// ---- Fields of a line

std::vector<std::string_view> Split(std::string_view line) {
    std::vector<std::string_view> fields;
    size_t start = 0;
    while (true) {
        const size_t space = line.find(' ', start);
        fields.push_back(line.substr(start, space - start));
        if (space == std::string_view::npos) return fields;
        start = space + 1;
    }
}

// What printf's %g writes: digits, sign, point, exponent, or inf / nan.
bool NumberText(const std::string& s) {
    return !s.empty() && s.find_first_not_of("0123456789+-.eEinfatyINFATY") == std::string::npos;
}

bool ParseFloat(std::string_view text, float* value) {
    const std::string s(text);
    if (!NumberText(s)) return false;
    char* end = nullptr;
    *value = std::strtof(s.c_str(), &end);
    return end == s.c_str() + s.size();
}

bool ParseDouble(std::string_view text, double* value) {
    const std::string s(text);
    if (!NumberText(s)) return false;
    char* end = nullptr;
    *value = std::strtod(s.c_str(), &end);
    return end == s.c_str() + s.size();
}

// Decimal, or 0x-hex when `hex`; within 32 signed bits.
bool ParseInt(std::string_view text, bool hex, long long* value) {
    const std::string s(text);
    if (hex && s.rfind("0x", 0) != 0) return false;
    if (s.empty() || s.find_first_not_of(hex ? "0123456789abcdefABCDEFx" : "-0123456789") != std::string::npos)
        return false;
    char* end = nullptr;
    errno = 0;
    *value = std::strtoll(s.c_str(), &end, hex ? 16 : 10);
    return errno == 0 && end == s.c_str() + s.size() && *value >= INT32_MIN && *value <= UINT32_MAX;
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

struct Call {
    const char* name;
    std::vector<Arg> args;
};

const Call kCalls[] = {
    {"context.create", {}},
    {"context.bind", {Arg::Int, Arg::Int}},
    {"context.finish", {}},
    {"context.unbind", {}},
    {"context.destroy", {}},
    {"glEnable", {Arg::Cap}},
    {"glDisable", {Arg::Cap}},
    {"glBlendFunc", {Arg::Factor, Arg::Factor}},
    {"glLineWidth", {Arg::Float}},
    {"glMatrixMode", {Arg::Matrix}},
    {"glLoadIdentity", {}},
    {"glOrtho", {Arg::Double, Arg::Double, Arg::Double, Arg::Double, Arg::Double, Arg::Double}},
    {"glTranslatef", {Arg::Float, Arg::Float, Arg::Float}},
    {"glRotatef", {Arg::Float, Arg::Float, Arg::Float, Arg::Float}},
    {"glPushMatrix", {}},
    {"glPopMatrix", {}},
    {"glClearColor", {Arg::Float, Arg::Float, Arg::Float, Arg::Float}},
    {"glClear", {Arg::Mask}},
    {"glColor4f", {Arg::Float, Arg::Float, Arg::Float, Arg::Float}},
    {"glBegin", {Arg::Mode}},
    {"glVertex3f", {Arg::Float, Arg::Float, Arg::Float}},
    {"glEnd", {}},
    {"BltBitMapRastPort", {Arg::Int, Arg::Int, Arg::Int, Arg::Int, Arg::Int, Arg::Int, Arg::Hex}},
    {"WaitBOVP", {}},
};

// One argument of each kind a call can take.
struct Values {
    float f[6];
    double d[6];
    long long i[7];
    GLenum e[2];
};

bool ParseArgs(const Call& call, const std::vector<std::string_view>& fields, Values& v) {
    if (fields.size() != call.args.size() + 1) return false;
    int nf = 0, nd = 0, ni = 0, ne = 0;
    for (size_t k = 0; k < call.args.size(); ++k) {
        const std::string_view text = fields[k + 1];
        bool ok = false;
        switch (call.args[k]) {
            case Arg::Float: ok = ParseFloat(text, &v.f[nf++]); break;
            case Arg::Double: ok = ParseDouble(text, &v.d[nd++]); break;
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
    bool Run(const std::string& name, const Values& v, std::string* error) {
        if (name == "BltBitMapRastPort" || name == "WaitBOVP") return true;
        if (name == "context.create") {
            if (context_) return Error("a second context is not replayed", error);
            context_ = gl_.CreateContext();
            return context_ || Error("the GL library made no context", error);
        }
        if (!context_) return Error("no context has been created", error);
        if (name == "context.bind") return Bind(v.i[0], v.i[1], error);
        if (name == "context.finish") {
            gl_.FinishFrame(context_);
        } else if (name == "context.unbind") {
            gl_.UnbindContext(context_);
            bound_ = false;
        } else if (name == "context.destroy") {
            gl_.DestroyContext(context_);
            context_ = nullptr;
            bound_ = false;
        } else {
            Gl(name, v);
        }
        return true;
    }

    // The picture drawn so far, once Mesa has been told to deliver it.
    bool TakePicture(Picture* picture, std::string* error) {
        if (pixels_.empty()) return Error("the trace binds no bitmap", error);
        if (bound_) gl_.FinishFrame(context_);
        picture->width = bitMap_.width;
        picture->height = bitMap_.rows;
        picture->pixels = pixels_;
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
            return Error("no memory for the bitmap", error);
        }
        BitMap b{uint32_t(width) * 4, uint32_t(width), uint32_t(height), 32, PixelLayout::ARGB32,
                 reinterpret_cast<uint8_t*>(pixels.data())};
        if (!gl_.BindContext(context_, &b)) return Error("the GL library refused the binding", error);
        pixels_.swap(pixels);  // the old bitmap is no longer bound
        bitMap_ = b;
        bound_ = true;
        return true;
    }

    void Gl(const std::string& n, const Values& v) {
        GLContext* c = context_;
        if (n == "glEnable") gl_.glEnable(c, v.e[0]);
        else if (n == "glDisable") gl_.glDisable(c, v.e[0]);
        else if (n == "glBlendFunc") gl_.glBlendFunc(c, v.e[0], v.e[1]);
        else if (n == "glLineWidth") gl_.glLineWidth(c, v.f[0]);
        else if (n == "glMatrixMode") gl_.glMatrixMode(c, v.e[0]);
        else if (n == "glLoadIdentity") gl_.glLoadIdentity(c);
        else if (n == "glOrtho") gl_.glOrtho(c, v.d[0], v.d[1], v.d[2], v.d[3], v.d[4], v.d[5]);
        else if (n == "glTranslatef") gl_.glTranslatef(c, v.f[0], v.f[1], v.f[2]);
        else if (n == "glRotatef") gl_.glRotatef(c, v.f[0], v.f[1], v.f[2], v.f[3]);
        else if (n == "glPushMatrix") gl_.glPushMatrix(c);
        else if (n == "glPopMatrix") gl_.glPopMatrix(c);
        else if (n == "glClearColor") gl_.glClearColor(c, v.f[0], v.f[1], v.f[2], v.f[3]);
        else if (n == "glClear") gl_.glClear(c, v.e[0]);
        else if (n == "glColor4f") gl_.glColor4f(c, v.f[0], v.f[1], v.f[2], v.f[3]);
        else if (n == "glBegin") gl_.glBegin(c, v.e[0]);
        else if (n == "glVertex3f") gl_.glVertex3f(c, v.f[0], v.f[1], v.f[2]);
        else if (n == "glEnd") gl_.glEnd(c);
    }

    TinyGLBase& gl_;
    GLContext* context_ = nullptr;
    std::vector<uint32_t> pixels_;
    BitMap bitMap_{};
    bool bound_ = false;
};

int Replay(const ReplayOptions& options, TinyGLBase& gl) {
    std::ifstream in(options.trace, std::ios::binary);
    if (!in) return Fail("cannot read " + options.trace);
    const std::string stop = options.at ? "# call " + std::to_string(*options.at) : "";
    Replayer replayer(gl);
    std::string line, error;
    bool stopped = false;
    for (long long number = 1; std::getline(in, line); ++number) {
        const std::string where = options.trace + ":" + std::to_string(number) + ": ";
        if (!line.empty() && line[0] == '#') {
            if (line == stop) {
                stopped = true;
                break;
            }
            continue;
        }
        const std::vector<std::string_view> fields = Split(line);
        const Call* call = nullptr;
        for (const Call& c : kCalls)
            if (fields[0] == c.name) call = &c;
        if (!call) return Fail(where + "unknown line '" + line.substr(0, 60) + "'");
        Values values{};
        if (!ParseArgs(*call, fields, values)) return Fail(where + "malformed " + call->name + " line");
        if (!replayer.Run(call->name, values, &error)) return Fail(where + error);
    }
    if (in.bad()) return Fail("cannot read " + options.trace);
    if (options.at && !stopped) return Fail(options.trace + " has no marker '" + stop + "'");
    Picture picture;
    if (!replayer.TakePicture(&picture, &error)) return Fail(options.trace + ": " + error);
    if (!WritePng(options.out, picture, &error)) return Fail(error);
    return 0;
}

}  // namespace

int RunReplay(int argc, char** argv) {
    ReplayOptions options;
    std::string error;
    if (!ParseOptions(argc, argv, options, &error)) return Fail(error);
    if (options.gl == "mesa") {
#ifdef SOFTGL_HAVE_MESA
        softgl::MesaGL mesa;
        return Replay(options, mesa);
#else
        return Fail("this build has no Mesa (OSMesa was not found)");
#endif
    }
    softgl::SoftGL soft;
    return Replay(options, soft);
}
