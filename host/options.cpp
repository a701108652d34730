#include "host/options.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

std::optional<int64_t> ParseInteger(const std::string& text) {
    const char* p = text.c_str();
    bool negative = *p == '-';
    if (negative) ++p;
    int base = 10;
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        base = 16;
        p += 2;
    }
    if (!std::isxdigit(static_cast<unsigned char>(*p))) return std::nullopt;
    char* end = nullptr;
    errno = 0;
    unsigned long long value = std::strtoull(p, &end, base);
    if (errno != 0 || *end != '\0' || value > (1ull << 40)) return std::nullopt;
    return negative ? -int64_t(value) : int64_t(value);
}

namespace {

bool ParseSize(const std::string& text, int32_t& width, int32_t& height) {
    size_t x = text.find('x');
    if (x == std::string::npos) return false;
    auto w = ParseInteger(text.substr(0, x)), h = ParseInteger(text.substr(x + 1));
    if (!w || !h || *w <= 0 || *h <= 0 || *w > 16384 || *h > 16384) return false;
    width = int32_t(*w);
    height = int32_t(*h);
    return true;
}

bool ParseClock(const std::string& text, DateStamp& stamp) {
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

bool ParseTag(const std::string& text, SettingTags& tags) {
    size_t eq = text.find('=');
    if (eq == std::string::npos) return false;
    auto id = ParseInteger(text.substr(0, eq)), value = ParseInteger(text.substr(eq + 1));
    if (!id || !value || *id < 0 || *id > UINT32_MAX || *value < INT32_MIN || *value > UINT32_MAX) return false;
    tags.emplace_back(uint32_t(*id), uint32_t(*value));
    return true;
}

}  // namespace

bool ParseRenderOptions(int argc, char** argv, RenderOptions& options, std::string* error) {
    for (int i = 1; i < argc; ++i) {
        std::string option = argv[i];
        if (option == "--no-screen") {
            options.noScreen = true;
            continue;
        }
        if (i + 1 >= argc) {
            *error = option.rfind("--", 0) == 0 ? option + " needs a value" : "unexpected argument '" + option + "'";
            return false;
        }
        std::string value = argv[++i];
        bool ok = true;
        if (option == "--clock") {
            DateStamp stamp;
            ok = ParseClock(value, stamp);
            if (ok) options.clock = stamp;
        } else if (option == "--calls") {
            auto n = ParseInteger(value);
            ok = n && *n >= 0 && *n <= INT32_MAX;
            if (ok) options.calls = *n;
        } else if (option == "--interval") {
            auto n = ParseInteger(value);
            ok = n && *n >= 0 && *n <= INT32_MAX;
            if (ok) options.interval = *n;
        } else if (option == "--size") {
            ok = ParseSize(value, options.width, options.height);
        } else if (option == "--tag") {
            ok = ParseTag(value, options.tags);
        } else if (option == "--trace") {
            options.trace = value;
        } else if (option == "--out") {
            options.out = value;
        } else {
            *error = "unknown option '" + option + "'";
            return false;
        }
        if (!ok) {
            *error = "bad value '" + value + "' for " + option;
            return false;
        }
    }
    return true;
}
