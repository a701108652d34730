// lumitrail: runs blanker modules in a window, into files, or as a screen-saver hack.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <new>

#include "host/command_line/command_line.h"
#include "host/program/commands.h"
#include "host/program/stop_signal.h"

namespace {

struct Command {
    const char* name;
    int (*run)(int, char**);
    const char* help;
};

const Command kCommands[] = {
    {"run", RunWindow, "the animation in a window or full screen (the default)"},
    {"render", RunRender, "the animation into pictures, videos and traces, on a virtual clock"},
    {"prefs", RunPrefs, "the module's settings; --set NAME=VALUE --save keeps them"},
    {"info", RunInfo, "the module's identity"},
    {"replay", RunReplay, "draw a trace again into a picture"},
    {"xscreensaver-xml", RunXScreenSaverXml, "XScreenSaver's settings file for the hack"},
};

void Usage() {
    std::printf("usage: lumitrail [COMMAND] [OPTIONS]\n\ncommands:\n");
    for (const Command& command : kCommands) std::printf("  %-18s %s\n", command.name, command.help);
    std::printf("  %-18s %s\n", "help [COMMAND]", "this list, or a command's options (as COMMAND --help)");
    std::printf("\nlumitrail COMMAND --help shows a command's options; lumitrail --version the version.\n");
}

bool Is(const char* argument, const char* a, const char* b) {
    return std::strcmp(argument, a) == 0 || std::strcmp(argument, b) == 0;
}

const Command* Find(const char* name) {
    for (const Command& command : kCommands)
        if (std::strcmp(name, command.name) == 0) return &command;
    return nullptr;
}

int UnknownCommand(const char* name) {
    std::fprintf(stderr, "lumitrail: unknown command '%s' (lumitrail --help lists them)\n", name);
    return kUsageError;
}

int Run(int argc, char** argv) {
    if (argc >= 2 && std::strcmp(argv[1], "help") == 0) {
        if (argc == 2 || std::strcmp(argv[2], "help") == 0) {
            Usage();
            return 0;
        }
        if (argc > 3) return UsageError("help", "unexpected argument '" + std::string(argv[3]) + "'");
        const Command* command = Find(argv[2]);
        if (!command) return UnknownCommand(argv[2]);
        char help[] = "--help";
        char* line[] = {argv[2], help, nullptr};
        return command->run(2, line);
    }
    if (argc >= 2 && (Is(argv[1], "--help", "-h") || std::strcmp(argv[1], "-help") == 0)) {
        Usage();
        return 0;
    }
    if (argc >= 2 && (Is(argv[1], "--version", "-V") || std::strcmp(argv[1], "-version") == 0)) return PrintVersion();
    // No command, or options first: the window (and the hack's command line).
    if (argc < 2 || argv[1][0] == '-') return RunWindow(argc, argv);
    if (const Command* command = Find(argv[1])) return command->run(argc - 1, argv + 1);
    return UnknownCommand(argv[1]);
}

}  // namespace

int main(int argc, char** argv) {
    // A write past the file size limit (ulimit -f) then fails with EFBIG, which the
    // writers report, removing their temporary file, instead of ending us half-way; ffmpeg
    // inherits this.
    std::signal(SIGXFSZ, SIG_IGN);
    int code;
    // The large allocations say what they could not have; this is for the rest.
    try {
        code = Run(argc, argv);
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "lumitrail: out of memory\n");
        return 1;
    }
    // What a command printed must have arrived (a full disk, /dev/full).
    errno = 0;
    if ((std::fflush(stdout) != 0 || std::ferror(stdout)) && code == 0) {
        std::fprintf(stderr, "lumitrail: cannot write standard output%s%s\n", errno ? ": " : "",
                     errno ? std::strerror(errno) : "");
        code = 1;
    }
    // A command stopped by a signal has cleaned up and said what it kept; its parent
    // learns of the stop from how the process ends.
    EndByStopSignal();
    return code;
}
