// `lumitrail info`: the module's identity, as the library reports it.
#include <cstdio>

#include "host/command_line/command_line.h"
#include "host/core/open_module.h"
#include "host/program/commands.h"

namespace {

// Prints who the module says it is: first the fields of its library base, then the attributes that
// it answers through QueryIdentity. RunInfo handles bad options, --version and --help before it
// opens the module. The strings are printed straight from the module's memory, so closing it comes
// last.
struct IdentityAttribute {
    uint32_t tag;
    const char* name;
    bool isText;
};

// The identity attributes of the system's query convention.
const IdentityAttribute kAttributes[] = {
    {0x81001000, "name", true},        {0x81001001, "id string", true},   {0x81001002, "description", true},
    {0x81001004, "maker", true},       {0x8100100a, "0x8100100a", false}, {0x8100100e, "0x8100100e", false},
    {0x8100100f, "0x8100100f", false}, {0x81001010, "0x81001010", false},
};

}  // namespace

int RunInfo(int argc, char** argv) {
    CommandLine line;
    std::string error;
    if (!ApplyCommandLine(argc, argv, {}, {}, line, &error)) return UsageError("info", error);
    if (line.version) return PrintVersion();
    if (line.help) {
        std::printf("usage: lumitrail info\nThe module's file, library name, version and identity.\n\nOptions:\n%s",
                    CommandOptionsHelp({}).c_str());
        return 0;
    }
    sys::System system;
    OpenModule module;
    if (!OpenBlankerModule(system, kModuleFile, module, &error)) {
        std::fprintf(stderr, "lumitrail: %s\n", error.c_str());
        return 1;
    }
    Library* base = module.base;
    std::printf("file:        %s\n", module.path.c_str());
    std::printf("library:     %s\n", base->name);
    std::printf("version:     %u\n", base->version);
    std::printf("revision:    %u\n", base->revision);
    std::printf("id string:   %s\n", base->idString);
    for (const IdentityAttribute& attribute : kAttributes) {
        be32 value;
        // An attribute that the module does not answer gets no line, and value, not set by then,
        // is not read.
        if (!base->vectors->QueryIdentity(base, attribute.tag, &value)) continue;
        // A text attribute's value is the 32-bit address of a string, others are plain numbers.
        // The name and its colon fill 12 columns and a space follows, so values start in the same
        // column as those above: "file:" and 8 spaces also make 13.
        if (attribute.isText)
            std::printf("%-12s %s\n", (std::string(attribute.name) + ":").c_str(), AtAddress<char>(value));
        else std::printf("%-12s %u\n", (std::string(attribute.name) + ":").c_str(), value.get());
    }
    CloseBlankerModule(system, module);
    return 0;
}
