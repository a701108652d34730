// lumitrail_render: `lumitrail render` for reproducible runs (--clock) with the module
// built in, on virtual time, so that the two systems' pictures and traces can be
// compared byte for byte. It takes the Linux command's options and settings; its
// pictures are binary PPMs (the RGB rows a PNG of them holds), and PNGs, videos and
// the runs on the present time with the user's settings are the Linux program's.
// Paths are taken from the wide command line and opened wide, so any name reaches the
// file.
#include <windows.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "host/command_line/command_line.h"
#include "host/command_line/options.h"
#include "host/command_line/user_settings.h"
#include "host/core/animation.h"
#include "host/core/files.h"
#include "host/core/open_module.h"
#include "softgl/recorder.h"
#include "softgl/softgl.h"
#include "system/wide.h"

// The same description is handed to LoadLinkedSettingItems and to OpenLinkedModule, so the
// settings the command line is parsed against belong to the module that draws.
extern "C" const Resident ResidentDescription;

namespace {

constexpr const char* kCommand = "render";

// Looks only at what follows the last dot, in any case: "a.PPM" passes, "a.ppm.png" and a bare
// "ppm" do not. The cast to unsigned char matters because tolower is undefined for negative
// values, which the bytes of a UTF-8 name can be where char is signed.
bool IsPpm(const std::string& path) {
    const size_t dot = path.rfind('.');
    if (dot == std::string::npos) return false;
    std::string suffix = path.substr(dot + 1);
    for (char& c : suffix) c = char(std::tolower(static_cast<unsigned char>(c)));
    return suffix == "ppm";
}

// "" when this program can make the run, else why not (a usage error).
std::string Refusal(const RenderOptions& options) {
    // Render dereferences options.clock without looking, so a run without one has to be turned
    // away here.
    if (!options.clock) return "give --clock: this program makes reproducible runs only";
    if (options.seconds || options.rate) return "--seconds and --rate are the Linux program's; give --calls";
    if (options.trace == "-") return "--trace -: give a file";
    if (options.outs.empty() && options.trace.empty()) return "nothing to write: give --out FILE.ppm (or --trace FILE)";
    for (const std::string& out : options.outs)
        if (!IsPpm(out)) return "--out " + out + ": give a .ppm file (PNG pictures and videos are the Linux program's)";
    return "";
}

// Writes a binary PPM: a text header, then the rows from the top, three bytes a pixel with no
// padding between rows.
bool WritePicture(const std::string& path, const BitMap& bitMap, std::string* error) {
    OutputFile file;
    if (!file.Open(path, OutputFile::Use::Stream, error)) return false;
    std::fprintf(file.stream(), "P6\n%u %u\n255\n", unsigned(bitMap.width), unsigned(bitMap.rows));
    std::vector<uint8_t> rgb(size_t(bitMap.width) * 3);
    for (uint32_t y = 0; y < bitMap.rows; ++y) {
        // Rows are found by bytesPerRow, not by width * 4, since a bitmap's rows may be longer
        // than its pixels.
        const uint8_t* row = bitMap.pixels + size_t(y) * bitMap.bytesPerRow;
        for (uint32_t x = 0; x < bitMap.width; ++x) {
            uint32_t v;
            std::memcpy(&v, row + size_t(x) * 4, 4);
            // The pixel is taken as one 32-bit word, so 0xFF102030 gives the bytes 10, 20, 30 in
            // hex; the top byte is dropped.
            rgb[x * 3] = uint8_t(v >> 16);
            rgb[x * 3 + 1] = uint8_t(v >> 8);
            rgb[x * 3 + 2] = uint8_t(v);
        }
        std::fwrite(rgb.data(), 1, rgb.size(), file.stream());
    }
    return file.Commit(error);
}

int Render(const RenderOptions& options, const SettingTags& tags, const std::string& catalogs) {
    std::string error;
    sys::SystemOptions systemOptions;
    systemOptions.virtualTime = true;
    systemOptions.start = *options.clock;
    sys::System system(systemOptions);
    softgl::Threads threads;
    if (!DrawingThreads(options.threads, std::getenv("LUMITRAIL_THREADS"), softgl::UsableCores(), threads.count,
                        &error))
        return Fail(kCommand, error);
    softgl::SoftGL soft(&system.ledger(), threads);

    OutputFile traceFile;
    std::optional<sys::Trace> trace;
    std::optional<softgl::Recorder> recorder;
    // With a trace, the recorder takes the renderer's place as the system's GL and is given the
    // renderer to work with. Either way the GL is set before the module opens, so that opening and
    // starting already find it.
    if (!options.trace.empty()) {
        if (!traceFile.Open(options.trace, OutputFile::Use::Stream, &error)) return Fail(kCommand, error);
        trace.emplace(traceFile.stream());
        recorder.emplace(soft, *trace);
        system.SetGL(&*recorder);
        system.SetTrace(&*trace);
    } else {
        system.SetGL(&soft);
    }

    OpenModule module;
    if (!OpenLinkedModule(system, &ResidentDescription, catalogs, module, &error)) return Fail(kCommand, error);
    Animation animation{.system = &system,
                        .module = &module,
                        .withScreen = !options.noScreen,
                        .tags = tags,
                        .trace = trace ? &*trace : nullptr};
    if (!StartAnimation(animation, options.width, options.height, &error)) {
        // The module is open by now, and this early return skips the close at the end of the
        // function.
        CloseBlankerModule(system, module);
        return Fail(kCommand, error);
    }
    const int64_t interval = options.interval.value_or(UpdateIntervalFor(tags));
    for (int64_t n = 1; n <= options.calls.value_or(1); ++n) {
        // Virtual time moves on before every call, the first included. With --calls 3 the loop
        // runs for n = 1, 2, 3, and the pictures show what the third call left.
        system.Advance(uint64_t(interval));
        if (trace) trace->Format("# call %lld", static_cast<long long>(n));
        Animate(animation);
    }
    bool ok = true;
    // The bitmap is reached through the animation, so it is written out before StopAnimation.
    // Every path gets the same final picture; after the first failure the rest are not tried,
    // which keeps that failure's message.
    for (const std::string& out : options.outs) ok = ok && WritePicture(out, *animation.target.bitMap, &error);
    StopAnimation(animation);
    CloseBlankerModule(system, module);
    // The trace is committed only after the animation has stopped and the module has closed, so
    // what they trace on the way out is included. A failed picture leaves it uncommitted.
    if (trace && ok && (!trace->Flush() || !traceFile.Commit(&error))) {
        // Flush takes no error string, so its failure needs a message made here.
        if (error.empty()) error = "cannot write " + options.trace;
        ok = false;
    }
    return ok ? 0 : Fail(kCommand, error);
}

}  // namespace

int wmain(int argc, wchar_t** wideArgv) {
    std::vector<std::string> arguments;
    for (int i = 0; i < argc; ++i) arguments.push_back(sys::Utf8(wideArgv[i]));
    // A second loop, because pointers taken while the vector was still growing would dangle once
    // it moved its strings.
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);

    const std::string catalogs = FindProgramFolders().modules + "/catalogs";
    std::vector<SettingItem> items;
    RenderOptions options;
    std::string error;
    if (!LoadLinkedSettingItems(&ResidentDescription, catalogs, items, &error)) return Fail(kCommand, error);
    if (!ParseRenderOptions(argc, argv.data(), items, options, &error)) return UsageError(kCommand, error);
    // Version and help are answered before Refusal, so they work without --clock or an output
    // file.
    if (options.version) return PrintVersion();
    if (options.help) {
        std::fputs(
            "lumitrail_render: `lumitrail render` for reproducible runs only (--clock), its pictures\n"
            "as .ppm; PNG pictures and videos are the Linux program's.\n\n",
            stdout);
        std::fputs(RenderHelp(items).c_str(), stdout);
        return 0;
    }
    if (const std::string refusal = Refusal(options); !refusal.empty()) return UsageError(kCommand, refusal);
    SettingTags tags;
    if (!RenderTags(options, items, tags, &error)) return Fail(kCommand, error);
    return Render(options, tags, catalogs);
}
