// libFuzzer target: the host's settings file and its command-line options.
//
// Input: the text of a settings file, then, after a NUL, command-line words separated
// by NULs. The file is read against the module's real items (taken once from the
// module opened in-process, in English); the words go through the option parsers of
// `lumitrail render` and `lumitrail run`, whose accepted settings must all be taken;
// the first word also stands for $XSCREENSAVER_WINDOW. Whatever is accepted must lie
// within what the items and options allow, and every warning names the file.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "host/command_line/options.h"
#include "host/command_line/user_settings.h"
#include "tests/fixture/module_system.h"

namespace {

const std::vector<SettingItem>& Items() {
    static const std::vector<SettingItem> items = [] {
        ModuleSystem rig;
        Library* base = rig.Open();
        if (!base) std::abort();
        std::vector<SettingItem> read = ReadSettingItems(BlankerVectorsOf(base)->Describe(base));
        rig.exec()->CloseLibrary(base);
        return read;
    }();
    return items;
}

void Check(bool condition) {
    if (!condition) std::abort();
}

void CheckValues(const SettingValues& values) {
    const std::vector<SettingItem>& items = Items();
    Check(values.size() <= items.size());
    for (size_t i = 0; i < values.size(); ++i) {
        if (!values[i]) continue;
        Check(*values[i] >= items[i].minValue && *values[i] <= items[i].maxValue);
        Check(!ValueText(items[i], *values[i]).empty());
    }
}

// The file as a settings file: a memory file, named through /proc.
void ReadFile(const std::string& text) {
    static const int fd = memfd_create("settings", 0);
    Check(fd >= 0 && ftruncate(fd, 0) == 0);
    Check(pwrite(fd, text.data(), text.size(), 0) == ssize_t(text.size()));
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    SettingValues values;
    std::string error;
    std::vector<std::string> warnings;
    if (ReadSettingsFile(path, Items(), values, &error, &warnings)) CheckValues(values);
    else Check(error.rfind(path + ":", 0) == 0);
    for (const std::string& warning : warnings) Check(warning.rfind(path + ":", 0) == 0);
}

// What a parser accepted is taken as it is: every setting a value of its item.
void ApplyAll(const std::vector<SettingArgument>& arguments) {
    SettingValues values;
    std::string error;
    Check(GatherSettings(arguments, SettingsFileUse::None, Items(), values, &error));
    CheckValues(values);
    size_t raw = 0;
    for (const SettingArgument& argument : arguments) raw += argument.raw;
    Check(TagsFor(Items(), values, arguments, true).size() == raw + Items().size());
}

void ParseWords(std::vector<std::string> words) {
    std::vector<char*> argv{const_cast<char*>("lumitrail")};
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    const int argc = int(argv.size()) - 1;
    std::string error;

    RenderOptions render;
    // --help (also -h in a group such as -hape) ends the parse: the command prints its
    // help and runs nothing, so nothing else of the line is promised.
    if (!ParseRenderOptions(argc, argv.data(), Items(), render, &error)) {
        Check(!error.empty());
    } else if (!render.help) {
        Check(render.width >= 1 && render.width <= 16384 && render.height >= 1 && render.height <= 16384);
        Check(!render.calls || (*render.calls >= 0 && *render.calls <= INT32_MAX));
        Check(!render.interval || (*render.interval >= 0 && *render.interval <= INT32_MAX));
        Check(!render.rate || (*render.rate >= 1 && *render.rate <= 1000));
        Check(!render.seconds || (std::isfinite(*render.seconds) && *render.seconds > 0));
        Check(!(render.calls && render.seconds) && !(render.rate && render.interval));
        ApplyAll(render.settings);
    }
    RunOptions run;
    if (!ParseRunOptions(argc, argv.data(), Items(), run, &error)) {
        Check(!error.empty());
    } else if (!run.help) {
        Check(run.width >= 0 && run.width <= 16384 && run.height >= 0 && run.height <= 16384);
        Check(!((run.root || run.windowId) && (run.fullscreen || run.width)));
        ApplyAll(run.settings);
        uint32_t window = 0;
        if (ForeignWindow(run, words.empty() ? nullptr : words[0].c_str(), window, &error))
            // The variable counts for --root alone (the saver's hack).
            Check(run.windowId ? window == run.windowId : (run.root && !words.empty()) == (window != 0));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    const size_t end = std::min(input.find('\0'), input.size());
    ReadFile(input.substr(0, end));
    std::vector<std::string> words;
    for (size_t at = end + 1; at <= input.size();) {
        size_t next = std::min(input.find('\0', at), input.size());
        words.push_back(input.substr(at, next - at));
        at = next + 1;
    }
    ParseWords(words);
    return 0;
}
