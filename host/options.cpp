/*
 * Turns the command lines for rendering and for the window into option structs. ParseRenderOptions
 * and ParseRunOptions each give ParseArguments their lists of names and a callback; it walks argv,
 * and the callback hands a value to a small parser that says whether it was good. Conflicts
 * between options are checked after the walk, so their order does not matter. On failure the
 * struct may be partly filled and should not be used.
 */
#include "host/options.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

// Takes decimal, or hexadecimal after 0x, with an optional minus: -0x10 gives -16. Magnitudes
// above 2 to the 40th are refused, which keeps the cast and the negation from overflowing; callers
// narrow the range further.
std::optional<int64_t> ParseInteger(const std::string& text) {
    const char* p = text.c_str();
    bool negative = *p == '-';
    if (negative) ++p;
    int base = 10;
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        base = 16;
        p += 2;
    }
    // strtoull would itself skip spaces and take a sign, so the first character must be a digit. A
    // letter such as f passes this test but fails in base 10, where end stays on it.
    if (!std::isxdigit(static_cast<unsigned char>(*p))) return std::nullopt;
    char* end = nullptr;
    errno = 0;
    unsigned long long value = std::strtoull(p, &end, base);
    if (errno != 0 || *end != '\0' || value > (1ull << 40)) return std::nullopt;
    return negative ? -int64_t(value) : int64_t(value);
}

// Splits at the first x, so 640x480 gives 640 and 480. The outputs are written only when both
// sides are good.
bool ParseSize(const std::string& text, int32_t& width, int32_t& height) {
    size_t x = text.find('x');
    if (x == std::string::npos) return false;
    auto w = ParseInteger(text.substr(0, x)), h = ParseInteger(text.substr(x + 1));
    if (!w || !h || *w <= 0 || *h <= 0 || *w > 16384 || *h > 16384) return false;
    width = int32_t(*w);
    height = int32_t(*h);
    return true;
}

namespace {

constexpr double kMaxSeconds = 1e7;
constexpr int64_t kMaxFps = 1000;

bool ParseClock(const std::string& text, DateStamp& stamp) {
    // A missing first colon carries over to b, so one test covers both. The last part keeps any
    // further colon, which ParseInteger refuses: 1:2:3:4 fails on 3:4.
    size_t a = text.find(':'), b = a == std::string::npos ? a : text.find(':', a + 1);
    if (b == std::string::npos) return false;
    auto days = ParseInteger(text.substr(0, a)), minutes = ParseInteger(text.substr(a + 1, b - a - 1)),
         ticks = ParseInteger(text.substr(b + 1));
    if (!days || !minutes || !ticks || *days < 0 || *days > INT32_MAX || *minutes < 0 || *minutes >= 1440 ||
        *ticks < 0 || *ticks >= 3000)
        return false;
    stamp = {int32_t(*days), int32_t(*minutes), int32_t(*ticks)};
    return true;
}

bool ParseTag(const std::string& text, std::vector<SettingArgument>& settings) {
    size_t eq = text.find('=');
    if (eq == std::string::npos) return false;
    auto id = ParseInteger(text.substr(0, eq)), value = ParseInteger(text.substr(eq + 1));
    // The value may be signed or unsigned 32-bit; a negative one wraps, so 5=-1 is stored as
    // 4294967295.
    if (!id || !value || *id < 0 || *id > UINT32_MAX || *value < INT32_MIN || *value > UINT32_MAX) return false;
    settings.push_back({true, uint32_t(*id), uint32_t(*value), {}});
    return true;
}

// Zero is a valid count. out is set only on success, and its being set marks the option as given.
bool ParseCount(const std::string& text, std::optional<int64_t>& out) {
    auto n = ParseInteger(text);
    if (!n || *n < 0 || *n > INT32_MAX) return false;
    out = *n;
    return true;
}

bool ParseSeconds(const std::string& text, std::optional<double>& out) {
    // strtod would also take spaces, a sign, inf and nan, so the first character is checked. .5
    // passes; a lone point fails because strtod converts nothing.
    if (text.empty() || !(std::isdigit(static_cast<unsigned char>(text[0])) || text[0] == '.')) return false;
    char* end = nullptr;
    double value = std::strtod(text.c_str(), &end);
    if (*end != '\0' || !std::isfinite(value) || value <= 0 || value > kMaxSeconds) return false;
    out = value;
    return true;
}

bool ParseSetting(const std::string& text, std::vector<SettingArgument>& settings) {
    // Only the = is required here; name and value stay together as one text, in the same list as
    // the --tag entries.
    if (text.find('=') == std::string::npos) return false;
    settings.push_back({false, 0, 0, text});
    return true;
}

// "-name" as "--name", so hack-style options read like the others.
std::string Normalized(const char* argument) {
    // Only a letter after the dash makes an option, so -5 and a lone dash stay as they are.
    std::string text = argument;
    // Not text.insert(0, "-"): GCC 12 at -O3 takes that for an overlapping copy (-Wrestrict).
    if (text.size() > 1 && text[0] == '-' && std::isalpha(static_cast<unsigned char>(text[1]))) return "-" + text;
    return text;
}

// The shared walk over argv. `flags` take no value, `valued` options take the next
// argument; `apply` sets one option (value "" for a flag) and says whether the value was good.
template <class Apply>
bool ParseArguments(int argc, char** argv, std::initializer_list<const char*> flags,
                    std::initializer_list<const char*> valued, std::string* error, Apply apply) {
    auto among = [](const std::string& option, std::initializer_list<const char*> names) {
        for (const char* name : names)
            if (option == name) return true;
        return false;
    };
    // Index 0 holds the program or command name.
    for (int i = 1; i < argc; ++i) {
        std::string option = Normalized(argv[i]);
        if (among(option, flags)) {
            apply(option, std::string());
            continue;
        }
        if (!among(option, valued)) {
            *error = option.rfind("--", 0) == 0 ? "unknown option '" + option + "'"
                                                : "unexpected argument '" + option + "'";
            return false;
        }
        if (i + 1 >= argc) {
            *error = option + " needs a value";
            return false;
        }
        // Taken as it stands, without Normalized: in "--delay -5" the value stays -5.
        std::string value = argv[++i];
        if (!apply(option, value)) {
            *error = "bad value '" + value + "' for " + option;
            return false;
        }
    }
    return true;
}

}  // namespace

bool ParseRenderOptions(int argc, char** argv, RenderOptions& options, std::string* error) {
    // Repeating --set, --tag or --out adds an entry; for the other valued options the last one
    // wins.
    auto apply = [&](const std::string& option, const std::string& value) {
        if (option == "--no-screen") {
            options.noScreen = true;
            return true;
        }
        if (option == "--clock") {
            DateStamp stamp;
            if (!ParseClock(value, stamp)) return false;
            options.clock = stamp;
            return true;
        }
        if (option == "--calls") return ParseCount(value, options.calls);
        if (option == "--seconds") return ParseSeconds(value, options.seconds);
        if (option == "--interval") return ParseCount(value, options.interval);
        if (option == "--fps") {
            auto n = ParseInteger(value);
            if (!n || *n < 1 || *n > kMaxFps) return false;
            options.fps = int32_t(*n);
            return true;
        }
        if (option == "--size") return ParseSize(value, options.width, options.height);
        if (option == "--tag") return ParseTag(value, options.settings);
        if (option == "--set") return ParseSetting(value, options.settings);
        // Only --trace and --out get this far, and the else below takes whatever is not --trace. A
        // new valued option needs its own branch above, or its value becomes an output file.
        if (value.empty()) return false;
        if (option == "--trace") options.trace = value;
        else options.outs.push_back(value);
        return true;
    };
    if (!ParseArguments(argc, argv, {"--no-screen"},
                        {"--clock", "--calls", "--seconds", "--interval", "--fps", "--size", "--tag", "--set",
                         "--trace", "--out"},
                        error, apply))
        return false;
    // This tests presence, not value, so --calls 0 together with --seconds is refused too.
    if (options.calls && options.seconds) {
        *error = "give --calls or --seconds, not both";
        return false;
    }
    if (options.fps && options.interval) {
        *error = "give --fps or --interval, not both";
        return false;
    }
    return true;
}

bool ParseRunOptions(int argc, char** argv, RunOptions& options, std::string* error) {
    auto apply = [&](const std::string& option, const std::string& value) {
        if (option == "--size") return ParseSize(value, options.width, options.height);
        if (option == "--calls") return ParseCount(value, options.calls);
        if (option == "--seconds") return ParseSeconds(value, options.seconds);
        if (option == "--set") return ParseSetting(value, options.settings);
        // XScreenSaver's frame delay: the module paces itself by its update setting.
        if (option == "--delay") return ParseInteger(value).has_value();
        if (option == "--window-id") {
            auto id = ParseInteger(value);
            // 0 is refused because a zero windowId stands for no window given, here and in
            // ForeignWindow.
            if (!id || *id <= 0 || *id > UINT32_MAX) return false;
            options.windowId = uint32_t(*id);
        } else if (option == "--display") {
            if (value.empty()) return false;
            options.display = value;
        } else if (option == "--fullscreen") {
            options.fullscreen = true;
        } else if (option == "--root") {
            options.root = true;
        } else if (option == "--fps") {
            options.showFps = true;
        }
        // --window asks for a window of our own, which is what happens anyway.
        return true;
    };
    if (!ParseArguments(argc, argv, {"--fullscreen", "--root", "--fps", "--window"},
                        {"--size", "--window-id", "--calls", "--seconds", "--set", "--display", "--delay"}, error,
                        apply))
        return false;
    if (options.calls && options.seconds) {
        *error = "give --calls or --seconds, not both";
        return false;
    }
    // ParseSize never stores 0, so a nonzero width tells that --size was given. Only the options
    // count here; a window named by the environment is not looked at.
    bool foreign = options.root || options.windowId;
    if (foreign && (options.fullscreen || options.width)) {
        *error = std::string(options.fullscreen ? "--fullscreen" : "--size") + " is for a window of our own, not with " +
                 (options.root ? "--root" : "--window-id");
        return false;
    }
    return true;
}

// The option wins, and the environment text is then not even parsed. True with window 0 means that
// neither named a window; an empty environment string is an error, unlike a null one.
bool ForeignWindow(const RunOptions& options, const char* environment, uint32_t& window, std::string* error) {
    window = options.windowId;
    if (window || !environment) return true;
    auto id = ParseInteger(environment);
    if (!id || *id <= 0 || *id > UINT32_MAX) {
        *error = std::string("XSCREENSAVER_WINDOW='") + environment + "' is not a window id";
        return false;
    }
    window = uint32_t(*id);
    return true;
}
