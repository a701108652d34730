// lumitrail_render: a reproducible run of the module built in, on virtual time, as
// `lumitrail render --clock ...` runs one on Linux, so the two systems' pictures and
// traces can be compared byte for byte:
//
//   lumitrail_render --clock D:M:T --size WxH [--calls N] [--threads N] [--tag ID=VALUE]...
//                    [--trace FILE] [--out FILE.ppm]
//
// The picture is written as a binary PPM: the RGB bytes a PNG of it holds. Paths are
// taken from the wide command line and opened wide, so any name reaches the file.
#include <windows.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "host/command_line/command_line.h"
#include "host/core/animation.h"
#include "host/core/files.h"
#include "softgl/recorder.h"
#include "softgl/softgl.h"
#include "system/wide.h"

extern "C" const Resident ResidentDescription;

namespace {

struct RenderRun {
    DateStamp clock{};
    bool clockGiven = false;
    int32_t width = 0, height = 0;
    int64_t calls = 1;
    int threads = 0;
    SettingTags tags;
    std::string trace, out;
};

int Fail(const std::string& message, int status = 1) {
    std::fprintf(stderr, "lumitrail_render: %s\n", message.c_str());
    return status;
}

// A whole decimal or 0x-hexadecimal number, with an optional '-'.
bool Number(const std::string& text, int64_t low, int64_t high, int64_t& out) {
    if (text.empty()) return false;
    char* end = nullptr;
    errno = 0;
    const long long value = std::strtoll(text.c_str(), &end, 0);
    if (errno != 0 || *end != '\0' || value < low || value > high) return false;
    out = value;
    return true;
}

// "A<separator>B" as two numbers.
bool Pair(const std::string& text, char separator, int64_t low, int64_t high, int64_t& a, int64_t& b) {
    const size_t at = text.find(separator);
    return at != std::string::npos && Number(text.substr(0, at), low, high, a) &&
           Number(text.substr(at + 1), INT32_MIN, UINT32_MAX, b);
}

bool Clock(RenderRun& run, const std::string& text) {
    const size_t first = text.find(':'), second = text.find(':', first == std::string::npos ? first : first + 1);
    int64_t days, minutes, ticks;
    if (second == std::string::npos || !Number(text.substr(0, first), 0, INT32_MAX, days) ||
        !Number(text.substr(first + 1, second - first - 1), 0, 1439, minutes) ||
        !Number(text.substr(second + 1), 0, 2999, ticks))
        return false;
    run.clock = {int32_t(days), int32_t(minutes), int32_t(ticks)};
    return run.clockGiven = true;
}

bool Size(RenderRun& run, const std::string& text) {
    int64_t w, h;
    if (!Pair(text, 'x', 1, 16384, w, h) || h < 1 || h > 16384) return false;
    run.width = int32_t(w);
    run.height = int32_t(h);
    return true;
}

const OptionSpec<RenderRun> kOptions[] = {
    {"clock", "DAYS:MINUTES:TICKS", "the clock reading the run starts from", Clock},
    {"size", "WxH", "the picture's size in pixels", Size},
    {"calls", "N", "animation calls (default 1)",
     [](RenderRun& r, const std::string& v) { return Number(v, 0, INT32_MAX, r.calls); }},
    {"threads", "N", "draw on N threads (default: as the picture asks)",
     [](RenderRun& r, const std::string& v) {
         int64_t n;
         return Number(v, 1, softgl::kMaxThreads, n) && (r.threads = int(n), true);
     }},
    {"tag", "ID=VALUE", "a raw setting tag for the create tag list",
     [](RenderRun& r, const std::string& v) {
         int64_t id, value;
         return Pair(v, '=', 0, UINT32_MAX, id, value) && (r.tags.emplace_back(uint32_t(id), uint32_t(value)), true);
     }},
    {"trace", "FILE", "write every drawing call to FILE",
     [](RenderRun& r, const std::string& v) { return !v.empty() && (r.trace = v, true); }},
    {"out", "FILE", "write the last picture as a binary PPM",
     [](RenderRun& r, const std::string& v) { return !v.empty() && (r.out = v, true); }},
};

bool WritePicture(const std::string& path, const BitMap& bitMap, std::string* error) {
    OutputFile file;
    if (!file.Open(path, OutputFile::Use::Stream, error)) return false;
    std::fprintf(file.stream(), "P6\n%u %u\n255\n", unsigned(bitMap.width), unsigned(bitMap.rows));
    std::vector<uint8_t> rgb(size_t(bitMap.width) * 3);
    for (uint32_t y = 0; y < bitMap.rows; ++y) {
        const uint8_t* row = bitMap.pixels + size_t(y) * bitMap.bytesPerRow;
        for (uint32_t x = 0; x < bitMap.width; ++x) {
            uint32_t v;
            std::memcpy(&v, row + size_t(x) * 4, 4);
            rgb[x * 3] = uint8_t(v >> 16);
            rgb[x * 3 + 1] = uint8_t(v >> 8);
            rgb[x * 3 + 2] = uint8_t(v);
        }
        std::fwrite(rgb.data(), 1, rgb.size(), file.stream());
    }
    return file.Commit(error);
}

int Render(const RenderRun& run) {
    sys::SystemOptions systemOptions;
    systemOptions.virtualTime = true;
    systemOptions.start = run.clock;
    sys::System system(systemOptions);
    softgl::Threads threads;
    threads.count = std::min(run.threads, softgl::UsableCores());
    softgl::SoftGL soft(&system.ledger(), threads);

    std::string error;
    OutputFile traceFile;
    std::optional<sys::Trace> trace;
    std::optional<softgl::Recorder> recorder;
    if (!run.trace.empty()) {
        if (!traceFile.Open(run.trace, OutputFile::Use::Stream, &error)) return Fail(error);
        trace.emplace(traceFile.stream());
        recorder.emplace(soft, *trace);
        system.SetGL(&*recorder);
        system.SetTrace(&*trace);
    } else {
        system.SetGL(&soft);
    }

    OpenModule module;
    if (!OpenLinkedModule(system, &ResidentDescription, FindProgramFolders().modules + "/catalogs", module, &error))
        return Fail(error);
    Animation animation{&system, &module, true, nullptr, run.tags, trace ? &*trace : nullptr, {}, nullptr, {}};
    if (!StartAnimation(animation, run.width, run.height, &error)) {
        CloseBlankerModule(system, module);
        return Fail(error);
    }
    const int64_t interval = UpdateIntervalFor(run.tags);
    for (int64_t n = 1; n <= run.calls; ++n) {
        system.Advance(uint64_t(interval));
        if (trace) trace->Format("# call %lld", static_cast<long long>(n));
        Animate(animation);
    }
    bool ok = run.out.empty() || WritePicture(run.out, *animation.target.bitMap, &error);
    StopAnimation(animation);
    CloseBlankerModule(system, module);
    if (trace && ok && (!trace->Flush() || !traceFile.Commit(&error))) {
        if (error.empty()) error = "cannot write " + run.trace;
        ok = false;
    }
    return ok ? 0 : Fail(error);
}

}  // namespace

int wmain(int argc, wchar_t** wideArgv) {
    std::vector<std::string> arguments;
    for (int i = 0; i < argc; ++i) arguments.push_back(sys::Utf8(wideArgv[i]));
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);

    RenderRun run;
    CommandLine line;
    std::string error;
    if (!ApplyCommandLine(argc, argv.data(), Bind(kOptions, run), {}, line, &error)) return Fail(error, kUsageError);
    const std::string usage = "usage: lumitrail_render --clock D:M:T --size WxH [OPTIONS]\n";
    if (line.help) {
        std::fputs((usage + CommandOptionsHelp(NamesOf(kOptions))).c_str(), stdout);
        return 0;
    }
    if (line.version) return PrintVersion();
    if (!run.clockGiven || !run.width) return Fail(usage + CommandOptionsHelp(NamesOf(kOptions)), kUsageError);
    return Render(run);
}
