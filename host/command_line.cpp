/*
 * Turns an option table into a getopt_long_only parse and into wrapped help text. ParseCommandLine
 * gives each option a key made from its table index, so a returned key leads straight back to its
 * entry; results go to the options, words or unknown list of the ParsedLine. It works through
 * getopt's global variables, so two parses must not run at once.
 */
#include "host/command_line.h"

#include <getopt.h>

#include <algorithm>

namespace {

// Lies above every character code, so an option's key cannot be confused with 'h', 'V', '?' or
// ':'.
constexpr int kFirstKey = 1000;

// The name an option was written as: without its dashes and any "=value".
std::string WrittenName(const std::string& word) {
    size_t start = word.find_first_not_of('-');
    if (start == std::string::npos) return {};
    // "--size=4x4" gives "size"; without "=" the count is huge and substr stops at the end of the
    // word.
    return word.substr(start, word.find('=') - start);
}

}  // namespace

std::string OptionForm(const OptionName& name) {
    return "--" + name.name + (name.form ? std::string(" ") + name.form : "");
}

std::string BadValue(const OptionName& name, const std::string& value) {
    return "bad value '" + value + "' for --" + name.name + " (expected " + OptionForm(name) + ")";
}

bool ParseCommandLine(int argc, char** argv, const std::vector<OptionName>& names, ParsedLine& line,
                      std::string* error) {
    // These entries point into the strings of names, which must stay unchanged while getopt runs.
    std::vector<option> options;
    for (size_t i = 0; i < names.size(); ++i)
        options.push_back(
            {names[i].name.c_str(), names[i].form ? required_argument : no_argument, nullptr, kFirstKey + int(i)});
    options.push_back({nullptr, 0, nullptr, 0});
    // ":" reports a missing value apart from an unknown option; "-h" and "-V" stay the
    // single letters every program takes.
    const char* shortOptions = ":hV";
    // Keeps getopt from printing messages of its own; errors go back through the error string.
    opterr = 0;
    optind = 0;  // glibc starts over, for a second command line in one process
    for (;;) {
        int key = getopt_long_only(argc, argv, shortOptions, options.data(), nullptr);
        if (key == -1) break;
        const std::string word = argv[optind - 1] ? argv[optind - 1] : "";
        // Without a help or version entry the index equals names.size(), so the range test below
        // fails and the letter ends up among the unknown options.
        if (key == 'h' || key == 'V')
            key = kFirstKey +
                  int(std::find_if(names.begin(), names.end(),
                                   [&](const auto& n) { return n.name == (key == 'h' ? "help" : "version"); }) -
                      names.begin());
        if (key >= kFirstKey && size_t(key - kFirstKey) < names.size()) {
            line.options.push_back(
                {size_t(key - kFirstKey), optarg && names[size_t(key - kFirstKey)].form ? optarg : ""});
            continue;
        }
        // For a long option in error optopt holds its key; for an unknown or ambiguous name it
        // does not, which sends those on to the prefix search.
        if (key == ':' || (key == '?' && optopt >= kFirstKey)) {
            const OptionName& name = names[size_t(optopt - kFirstKey)];
            *error = key == ':' ? OptionForm(name) + " needs a value" : "--" + name.name + " takes no value";
            return false;
        }
        // Not an option of ours (nor -h or -V where the command has no help or version).
        std::string written = WrittenName(word);
        // getopt reports ambiguous and unknown names alike, so the prefixes are counted here:
        // "--s" with options size and speed matches two and is refused.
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
    // glibc moves the words that are not options to the end of argv, so they all stand from optind
    // on.
    for (int i = optind; i < argc; ++i) line.words.push_back(argv[i]);
    return true;
}

std::string OptionsHelp(const std::vector<OptionName>& names) {
    constexpr size_t kLine = 79;
    size_t width = 0;
    for (const OptionName& name : names)
        if (name.help) width = std::max(width, OptionForm(name).size());
    // Two spaces before the longest form and two after it: a form of 12 characters puts the help
    // at column 16.
    const size_t indent = width + 4;
    std::string out;
    for (const OptionName& name : names) {
        if (!name.help) continue;
        std::string form = OptionForm(name), line = "  " + form + std::string(width - form.size() + 2, ' ');
        // The help wrapped at spaces under its first line.
        std::string help = name.help;
        for (size_t at = 0; at < help.size();) {
            size_t room = kLine > line.size() ? kLine - line.size() : 1;
            // The space may lie just past the room, since it is not printed.
            size_t cut = help.size() - at <= room ? help.size() : help.rfind(' ', at + room);
            // A word longer than the room is not split; it runs past the edge to the next space or
            // the end of the text.
            if (cut == std::string::npos || cut <= at) cut = std::min(help.size(), help.find(' ', at + 1));
            out += line + help.substr(at, cut - at) + "\n";
            // Skips the space at the break so the next line starts with a word.
            at = cut < help.size() ? cut + 1 : cut;
            line = std::string(indent, ' ');
        }
    }
    return out;
}
