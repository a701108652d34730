// host/command_line/: how a user's choices reach a command: this parser, the options
// of render and run with a switch per setting (options.h), and the user's settings,
// their names, values and file (user_settings.h), which the switches share. Built for
// the page too; it uses host/core/, platform/ and settings/.
//
// Command lines in the GNU forms, parsed by getopt_long_only: `--opt value`,
// `--opt=value`, one dash as well as two (`-root`, as screen-saver hacks are called),
// unique abbreviations, `--` before words that are not options.
//
// Each command keeps one table of its options; the same table gives its parser and
// its --help text, so the two cannot disagree. Every command also takes --help (-h)
// and --version (-V). One loop applies every command's options, so every usage error
// reads the same and ends the command with kUsageError:
//
//     lumitrail render: unknown option '--color' (did you mean --colour?)
#pragma once

#include <functional>
#include <string>
#include <vector>

// One option: its name, the form of its value in help and errors ("WxH"; null for an
// option that takes none) and one line of help (null: accepted, not listed).
struct OptionName {
    std::string name;
    const char* form = nullptr;
    const char* help = nullptr;
};

// Usage errors end a command with this status, failures while running with 1.
constexpr int kUsageError = 2;

// "--size WxH", as help and messages show an option.
std::string OptionForm(const OptionName& name);

// The options' help, one per line, aligned.
std::string OptionsHelp(const std::vector<OptionName>& names);
// A command's options as its --help lists them: its own, then --help and --version.
std::string CommandOptionsHelp(std::vector<OptionName> names);

// One option of a command, bound to what it sets. `apply` gets the value ("" for an
// option that takes none) and says false for a bad one; `accepts` is the same check
// without setting anything (for hints). `expected` ends a bad value's message: what
// the option takes ("--size WxH", "1 to 300").
struct BoundOption {
    OptionName name;
    std::string expected;
    std::function<bool(const std::string&)> apply;
    std::function<bool(const std::string&)> accepts;
};

// A command's table: an OptionName and what the option sets in the command's record.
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

// The table's options bound to `options`, which must outlive them.
template <class Options, size_t N>
std::vector<BoundOption> Bind(const OptionSpec<Options> (&table)[N], Options& options) {
    std::vector<BoundOption> bound;
    for (const auto& spec : table) {
        const OptionName name{spec.name, spec.form, spec.help};
        auto apply = spec.apply;
        bound.push_back({name, OptionForm(name), [apply, &options](const std::string& v) { return apply(options, v); },
                         [apply](const std::string& v) {
                             Options scratch;
                             return apply(scratch, v);
                         }});
    }
    return bound;
}

// What a command line held besides its options, which were applied in their order.
struct CommandLine {
    bool help = false, version = false;
    std::vector<std::string> words;    // the arguments that are not options
    std::vector<std::string> unknown;  // options no name matches, as written (where kept)
};

// How many words a command takes, and whether it keeps unknown options (a hack's line,
// which a newer XScreenSaver may extend) instead of refusing them.
struct LineRules {
    size_t words = 0;
    bool keepUnknown = false;
};

// Parses argv[1..] and applies its options; false with a one-line message (a usage
// error): an option that lacks its value or has one it does not take, a bad value, an
// ambiguous abbreviation, an unknown option (with the nearest name when one is
// close) or a word too many. With --help or --version the rest is not checked.
bool ApplyCommandLine(int argc, char** argv, const std::vector<BoundOption>& options, LineRules rules,
                      CommandLine& line, std::string* error);

// The refusal of a word that ApplyCommandLine kept: "unknown option '--color' (did
// you mean --colour?)", or "unexpected argument 'x'" for a word that is no option.
std::string RefusalOf(const std::string& word, const std::vector<BoundOption>& options);

// A command's failure said on standard error as "lumitrail COMMAND: message", or
// "lumitrail: message" without a command (`run`, which is also the program alone and
// the hack); the exit status given.
int Fail(const char* command, const std::string& message, int status = 1);
// "lumitrail COMMAND: message" on standard error; kUsageError.
int UsageError(const char* command, const std::string& message);
// "lumitrail VERSION" on standard output; 0.
int PrintVersion();
