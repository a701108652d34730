// lumitrail: runs blanker modules in a window, into files, or as a screen-saver hack.
#include <cstdio>
#include <cstring>

#include "host/commands.h"

namespace {

void Usage(std::FILE* out) {
    std::fputs(
        "usage: lumitrail COMMAND [OPTIONS]\n"
        "commands:\n"
        "  info                 print the module's identity\n"
        "  render [OPTIONS]     run the animation into a trace and a picture\n"
        "  replay FILE.trace    draw a trace again into a picture\n"
        "  prefs [--json]       list the module's settings\n",
        out);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        Usage(stderr);
        return 1;
    }
    const char* command = argv[1];
    struct {
        const char* name;
        int (*run)(int, char**);
    } const commands[] = {
        {"info", RunInfo}, {"render", RunRender}, {"replay", RunReplay}, {"prefs", RunPrefs},
    };
    for (const auto& entry : commands)
        if (std::strcmp(command, entry.name) == 0) return entry.run(argc - 1, argv + 1);
    if (std::strcmp(command, "--help") == 0 || std::strcmp(command, "help") == 0) {
        Usage(stdout);
        return 0;
    }
    std::fprintf(stderr, "lumitrail: unknown command '%s' (try 'lumitrail help')\n", command);
    return 1;
}
