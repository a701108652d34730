/*
 * Turns a command line into calls on a command's bound options, and words what the user reads
 * about them: errors, hints and help. ApplyCommandLine works in two passes. The first lets
 * getopt_long_only split argv and collects what it finds; the second, reached once --help,
 * --version, unknown options and surplus words have been dealt with, runs each option's apply in
 * the order given. The hint functions feed its error messages. getopt keeps its state in globals,
 * so two parses must not run at the same time.
 */
#include "host/command_line/command_line.h"

#include <getopt.h>

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace {

// getopt returns option letters, ':' and '?' through the same int as these keys, so the long
// options start above every character value; key minus kFirstKey is the index into the names.
constexpr int kFirstKey = 1000;

// Every command's own two, after its table.
const OptionName kStandardOptions[] = {
    {"help", nullptr, "show this help and exit"},
    {"version", nullptr, "show the version and exit"},
};

// The name an option was written as: without its dashes and any "=value".
std::string WrittenName(const std::string& word) {
    size_t start = word.find_first_not_of('-');
    if (start == std::string::npos) return {};
    // Without an '=' the count is npos minus start, which substr cuts to the end of the word;
    // "--size=9x9" gives 6 minus 2, the four letters of "size".
    return word.substr(start, word.find('=') - start);
}

// Edits (insertions, deletions, changes, swaps of neighbours) from a to b.
size_t EditDistance(const std::string& a, const std::string& b) {
    std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
    for (size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
    for (size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
    for (size_t i = 1; i <= a.size(); ++i)
        for (size_t j = 1; j <= b.size(); ++j) {
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (a[i - 1] != b[j - 1])});
            // Two neighbours swapped cost one edit instead of two changes: "szie" is 1 from
            // "size".
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    return d[a.size()][b.size()];
}

// " (did you mean --colour?)" for the option nearest to a misspelt one, when one is
// near enough to be meant; else where the options are listed.
std::string NearestHint(const std::string& written, const std::vector<BoundOption>& options) {
    const BoundOption* nearest = nullptr;
    // Starting at 3 admits at most two edits, and the test below also wants three letters of the
    // option's name per edit: "color" is 1 from "colour" (3 <= 6) and is offered, while a
    // two-letter name is too short for even one edit. On a tie the earlier option stays.
    size_t best = 3;
    for (const BoundOption& option : options) {
        const size_t distance = EditDistance(written, option.name.name);
        if (distance < best && distance * 3 <= option.name.name.size()) {
            best = distance;
            nearest = &option;
        }
    }
    return nearest ? " (did you mean --" + nearest->name.name + "?)" : " (--help lists the options)";
}

// "; did you mean --shape-size huge?" when an option named "...-size" takes the word
// --size was given (a word: a number may mean anything).
std::string OtherOptionHint(const BoundOption& given, const std::string& value,
                            const std::vector<BoundOption>& options) {
    if (value.empty() || !std::isalpha(static_cast<unsigned char>(value[0]))) return "";
    const std::string ending = "-" + given.name.name;
    for (const BoundOption& option : options) {
        const std::string& name = option.name.name;
        if (option.name.form && name.size() > ending.size() &&
            name.compare(name.size() - ending.size(), ending.size(), ending) == 0 && option.accepts(value))
            return "; did you mean --" + name + " " + value + "?";
    }
    return "";
}

struct Parsed {
    size_t index = 0;   // into the options, then the standard ones
    std::string value;  // "" for an option that takes none
};

}  // namespace

std::string OptionForm(const OptionName& name) {
    return "--" + name.name + (name.form ? std::string(" ") + name.form : "");
}

bool ApplyCommandLine(int argc, char** argv, const std::vector<BoundOption>& bound, LineRules rules, CommandLine& line,
                      std::string* error) {
    // The option array below points into these strings, so names must be complete before it is
    // built and stay unchanged until parsing ends.
    std::vector<OptionName> names;
    for (const BoundOption& option : bound) names.push_back(option.name);
    for (const OptionName& name : kStandardOptions) names.push_back(name);
    std::vector<option> options;
    for (size_t i = 0; i < names.size(); ++i)
        options.push_back(
            {names[i].name.c_str(), names[i].form ? required_argument : no_argument, nullptr, kFirstKey + int(i)});
    options.push_back({nullptr, 0, nullptr, 0});
    // ":" reports a missing value apart from an unknown option; "-h" and "-V" are the
    // single letters every program takes.
    const char* shortOptions = ":hV";
    opterr = 0;
    optind = 0;  // glibc starts over, for a second command line in one process
    std::vector<Parsed> parsed;
    for (;;) {
        int key = getopt_long_only(argc, argv, shortOptions, options.data(), nullptr);
        if (key == -1) break;
        const std::string word = argv[optind - 1] ? argv[optind - 1] : "";
        // The standard options follow the bound ones in names, so help has index bound.size() and
        // version the next; the letters are turned into those keys.
        if (key == 'h' || key == 'V') key = kFirstKey + int(bound.size()) + (key == 'V');
        if (key >= kFirstKey && size_t(key - kFirstKey) < names.size()) {
            const size_t index = size_t(key - kFirstKey);
            parsed.push_back({index, optarg && names[index].form ? optarg : ""});
            continue;
        }
        // glibc leaves the key of the option concerned in optopt in both cases. For an unknown or
        // ambiguous name optopt is below kFirstKey, and the code after this block tells those two
        // apart.
        if (key == ':' || (key == '?' && optopt >= kFirstKey)) {
            const OptionName& name = names[size_t(optopt - kFirstKey)];
            *error = key == ':' ? OptionForm(name) + " needs a value" : "--" + name.name + " takes no value";
            return false;
        }
        // Not an option of ours: an unknown one, or an abbreviation of several.
        std::string written = WrittenName(word);
        std::vector<std::string> matches;
        for (const OptionName& name : names)
            if (!written.empty() && name.name.compare(0, written.size(), written) == 0) matches.push_back(name.name);
        if (matches.size() > 1) {
            *error = "option '" + word + "' is ambiguous: --" + matches[0] + " or --" + matches[1] +
                     (matches.size() > 2 ? " or others" : "");
            return false;
        }
        line.unknown.push_back(word);
    }
    for (int i = optind; i < argc; ++i) line.words.push_back(argv[i]);
    for (const Parsed& option : parsed) {
        line.help = line.help || option.index == bound.size();
        line.version = line.version || option.index == bound.size() + 1;
    }
    // Nothing has been applied yet, so a request for help succeeds even beside a bad value, and
    // past this point every index in parsed is within bound.
    if (line.help || line.version) return true;
    if (!rules.keepUnknown && !line.unknown.empty()) {
        *error = RefusalOf(line.unknown[0], bound);
        return false;
    }
    if (line.words.size() > rules.words) {
        *error = "unexpected argument '" + line.words[rules.words] + "'";
        return false;
    }
    // A later option can override an earlier one; when one fails, those before it have already
    // taken effect.
    for (const Parsed& option : parsed) {
        const BoundOption& given = bound[option.index];
        if (given.apply(option.value)) continue;
        *error = "bad value '" + option.value + "' for --" + given.name.name + " (expected " + given.expected +
                 OtherOptionHint(given, option.value, bound) + ")";
        return false;
    }
    return true;
}

std::string RefusalOf(const std::string& word, const std::vector<BoundOption>& options) {
    if (word.empty() || word[0] != '-') return "unexpected argument '" + word + "'";
    return "unknown option '" + word + "'" + NearestHint(WrittenName(word), options);
}

std::string OptionsHelp(const std::vector<OptionName>& names) {
    constexpr size_t kLine = 79;
    size_t width = 0;
    for (const OptionName& name : names)
        if (name.help) width = std::max(width, OptionForm(name).size());
    const size_t indent = width + 4;
    std::string out;
    for (const OptionName& name : names) {
        if (!name.help) continue;
        std::string form = OptionForm(name), line = "  " + form + std::string(width - form.size() + 2, ' ');
        // The help wrapped at spaces under its first line.
        std::string help = name.help;
        for (size_t at = 0; at < help.size();) {
            // A line ends by column 79: with "--size WxH" as the longest form (10) the indent is
            // 14 and 65 characters of help fit. rfind may land on the space just past the room,
            // since that space is not printed.
            size_t room = kLine > line.size() ? kLine - line.size() : 1;
            size_t cut = help.size() - at <= room ? help.size() : help.rfind(' ', at + room);
            // A word longer than the room is not split: the cut moves on to the next space or the
            // end, which also guarantees that at advances.
            if (cut == std::string::npos || cut <= at) cut = std::min(help.size(), help.find(' ', at + 1));
            out += line + help.substr(at, cut - at) + "\n";
            at = cut < help.size() ? cut + 1 : cut;
            line = std::string(indent, ' ');
        }
    }
    return out;
}

std::string CommandOptionsHelp(std::vector<OptionName> names) {
    names.insert(names.end(), std::begin(kStandardOptions), std::end(kStandardOptions));
    return OptionsHelp(names);
}

int Fail(const char* command, const std::string& message, int status) {
    std::fprintf(stderr, "lumitrail%s%s: %s\n", command ? " " : "", command ? command : "", message.c_str());
    return status;
}

int UsageError(const char* command, const std::string& message) { return Fail(command, message, kUsageError); }

int PrintVersion() {
    std::printf("lumitrail %s\n", LUMITRAIL_VERSION);
    return 0;
}
