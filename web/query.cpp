/*
 * Turns a page's query string into render options, setting values and notes on what was refused.
 * The text is split into decoded name and value pairs, and each pair goes either to the command
 * line's options parser or to the check for a setting assignment. Accepted options collect in one
 * argument list, which is parsed a final time to fill the result.
 */
#include "web/query.h"

#include <sstream>
#include <utility>

namespace {

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// application/x-www-form-urlencoded: "+" is a space, "%XX" a byte (a broken escape
// stays as it is).
std::string Decoded(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        // Both digits must lie inside the text, otherwise low is -1 and the "%" is copied as it
        // stands. "%41" gives 4 * 16 + 1 = 65, the letter A.
        int high = i + 2 < text.size() ? HexDigit(text[i + 1]) : -1, low = high >= 0 ? HexDigit(text[i + 2]) : -1;
        if (text[i] == '%' && low >= 0) {
            out += char(high * 16 + low);
            i += 2;
        } else {
            out += text[i] == '+' ? ' ' : text[i];
        }
    }
    return out;
}

std::vector<std::pair<std::string, std::string>> QueryPairs(const std::string& query) {
    std::vector<std::pair<std::string, std::string>> pairs;
    std::istringstream in(query.size() && query[0] == '?' ? query.substr(1) : query);
    for (std::string part; std::getline(in, part, '&');) {
        if (part.empty()) continue;
        size_t eq = part.find('=');
        // Splitting comes before decoding, so an escaped "&" or "=" stays part of its name or
        // value. Only the first "=" separates: "a=b=c" gives "a" and "b=c".
        pairs.emplace_back(Decoded(part.substr(0, eq)), eq == std::string::npos ? "" : Decoded(part.substr(eq + 1)));
    }
    return pairs;
}

// The arguments are taken by value because argv points into these strings as writable text; the
// pointers last only for this call.
bool ParsesAsRender(std::vector<std::string> arguments, const std::vector<SettingItem>& items, RenderOptions& options,
                    std::string* error) {
    std::vector<char*> argv;
    for (std::string& a : arguments) argv.push_back(a.data());
    return ParseRenderOptions(int(argv.size()), argv.data(), items, options, error);
}

}  // namespace

PageQuery ReadPageQuery(const std::string& query, const std::vector<SettingItem>& items) {
    static const char* const kOptions[] = {"clock", "calls", "interval", "size", "tag"};
    PageQuery read;
    read.values.assign(items.size(), std::nullopt);
    std::vector<std::string> arguments = {"render"};
    for (const auto& [name, value] : QueryPairs(query)) {
        bool option = false;
        for (const char* known : kOptions) option = option || name == known;
        // "size" is the picture's size (WxH) and the name of a setting (a shape size).
        bool pictureSize =
            value.find_first_not_of("0123456789x") == std::string::npos && value.find('x') != std::string::npos;
        // "size=640x480" goes to the options, "size=12" to the settings.
        if ((option && (name != "size" || pictureSize)) || name == "no-screen") {
            // An option stays when the options parser takes the line with it.
            std::vector<std::string> trial = arguments;
            trial.push_back("--" + name);
            if (name != "no-screen") trial.push_back(value);
            RenderOptions ignored;
            std::string error;
            if (ParsesAsRender(trial, items, ignored, &error)) arguments = trial;
            else read.notes.push_back(name + ": " + error);
            continue;
        }
        size_t index;
        const CheckedValue checked = CheckAssignment(items, name + "=" + value, index);
        // A setting named twice keeps its last accepted value.
        if (checked.check == ValueCheck::Taken) read.values[index] = checked.value;
        else
            read.notes.push_back(name + "=" + value + " is left out: " + checked.problem + " (see the settings panel)");
    }
    std::string unused;
    ParsesAsRender(arguments, items, read.options, &unused);
    return read;
}
