// Command lines in the GNU forms, parsed by getopt_long_only: `--opt value`,
// `--opt=value`, one dash as well as two (`-root`, as screen-saver hacks are called),
// unique abbreviations, `--` before words that are not options.
//
// Each command keeps one table of its options; the same table gives its parser and
// its --help text, so the two cannot disagree.
#pragma once

#include <string>
#include <vector>

// One option: its name, the form of its value in help and errors ("WxH"; null for an
// option that takes none) and one line of help (null: accepted, not listed).
struct OptionName {
    std::string name;
    const char* form = nullptr;
    const char* help = nullptr;
};

struct ParsedOption {
    size_t index = 0;   // into the names given
    std::string value;  // "" for an option that takes none
};

struct ParsedLine {
    std::vector<ParsedOption> options;  // in the order given
    std::vector<std::string> words;     // the arguments that are not options
    std::vector<std::string> unknown;   // options no name matches, as written
};

// Usage errors end a command with this status, failures while running with 1.
constexpr int kUsageError = 2;

// Parses argv[1..]. False with a one-line message for an option that lacks its value
// or has one it does not take; unknown options are collected, not refused.
bool ParseCommandLine(int argc, char** argv, const std::vector<OptionName>& names, ParsedLine& line,
                      std::string* error);

// "--size WxH", as help and messages show an option.
std::string OptionForm(const OptionName& name);

// The options' help, one per line, aligned.
std::string OptionsHelp(const std::vector<OptionName>& names);

// A command's table: an OptionName and what the option sets in the command's record.
// `apply` gets the value ("" for an option that takes none); false means a bad value.
template <class Options>
struct OptionSpec {
    const char* name;
    const char* form;
    const char* help;
    bool (*apply)(Options&, const std::string& value);
};

template <class Options, size_t N>
std::vector<OptionName> NamesOf(const OptionSpec<Options> (&table)[N]) {
    std::vector<OptionName> names;
    for (const auto& spec : table) names.push_back({spec.name, spec.form, spec.help});
    return names;
}

// "bad value 'X' for --size (expected --size WxH)"
std::string BadValue(const OptionName& name, const std::string& value);
