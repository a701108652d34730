// lumitrail: runs blanker modules in a window, into files, or as a screen-saver hack.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

#include "host/commands.h"

namespace {

void Usage(std::FILE* out) {
    std::fputs(
        "usage: lumitrail [COMMAND] [OPTIONS]\n"
        "commands:\n"
        "  run [OPTIONS]        the animation in a window (the default)\n"
        "      --fullscreen  --size WxH  --fps (frames and updates per second)\n"
        "      --set NAME=VALUE  --calls N  --seconds S  --display NAME\n"
        "      as a screen-saver hack: --root, --window-id ID or $XSCREENSAVER_WINDOW;\n"
        "      one dash works as well as two (-root, -fps); -delay N is accepted and ignored\n"
        "  render [OPTIONS]     the animation into files, as fast as the machine allows\n"
        "      --out FILE.png|FILE.mp4|FILE.webm (more than once for several)\n"
        "      --seconds S | --calls N   --fps F (video frame rate, default 30)\n"
        "      --size WxH  --set NAME=VALUE  --tag ID=VALUE  --trace FILE\n"
        "      --clock DAYS:MINUTES:TICKS (a reproducible run: only the settings given here)\n"
        "      --interval US  --no-screen\n"
        "  prefs [--json]       the module's settings; --set NAME=VALUE ... [--save] keeps them\n"
        "  info                 the module's identity\n"
        "  replay FILE.trace    draw a trace again into a picture\n"
        "  xscreensaver-xml [FILE]  XScreenSaver's settings file for the hack\n",
        out);
}

int Run(int argc, char** argv) {
    // No command, or options first: the window (and the hack's command line).
    if (argc < 2 || (argv[1][0] == '-' && std::strcmp(argv[1], "--help") != 0 && std::strcmp(argv[1], "-h") != 0))
        return RunWindow(argc, argv);
    // From here argv[1] is a command word or a request for help.
    const char* command = argv[1];
    // A new command needs a row here and its own lines in Usage, which is not made from this
    // table.
    struct {
        const char* name;
        int (*run)(int, char**);
    } const commands[] = {
        {"run", RunWindow},   {"render", RunRender}, {"prefs", RunPrefs},
        {"info", RunInfo},    {"replay", RunReplay}, {"xscreensaver-xml", RunXScreenSaverXml},
    };
    // The handler gets the command as its argv[0], so its options start at index 1 just as they do
    // for the bare window command line: "lumitrail render --fps 30" arrives as "render --fps 30"
    // with argc 3.
    for (const auto& entry : commands)
        if (std::strcmp(command, entry.name) == 0) return entry.run(argc - 1, argv + 1);
    if (std::strcmp(command, "--help") == 0 || std::strcmp(command, "-h") == 0 || std::strcmp(command, "help") == 0) {
        // Help that was asked for goes to standard output and counts as success; an unknown
        // command is reported on standard error and gives 1.
        Usage(stdout);
        return 0;
    }
    std::fprintf(stderr, "lumitrail: unknown command '%s' (try 'lumitrail help')\n", command);
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    int code;
    // The large allocations say what they could not have; this is for the rest.
    try {
        // code is set only if Run returns; the handler below leaves main, so it is not read unset.
        code = Run(argc, argv);
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "lumitrail: out of memory\n");
        return 1;
    }
    // What a command printed must have arrived (a full disk, /dev/full).
    errno = 0;
    // Buffered output may fail only at this flush, while ferror catches a write that failed
    // earlier; with errno cleared just before, that case prints no stale reason. A command that
    // already failed keeps its own status and adds no second message.
    if ((std::fflush(stdout) != 0 || std::ferror(stdout)) && code == 0) {
        std::fprintf(stderr, "lumitrail: cannot write standard output%s%s\n", errno ? ": " : "",
                     errno ? std::strerror(errno) : "");
        return 1;
    }
    return code;
}
