// `lumitrail render`: runs an instance on a virtual clock, as fast as the machine
// allows, writing the call trace, the last picture (.png) and videos (.mp4, .webm).
//
// With --clock the run is reproducible (docs/trace-format.md): the clock starts
// at that reading and only the settings on the command line reach the module. Without
// it the clock starts at the present time and the user's settings apply, as in a window.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "host/animation.h"
#include "host/command_line.h"
#include "host/commands.h"
#include "host/files.h"
#include "host/loader.h"
#include "host/options.h"
#include "host/png.h"
#include "host/settings.h"
#include "host/stop_signal.h"
#include "host/video.h"
#include "softgl/recorder.h"
#include "softgl/softgl.h"

namespace {

constexpr int32_t kVideoFps = 30;
constexpr double kVideoSeconds = 10;  // a video's length when neither --calls nor --seconds gives one
constexpr int64_t kMicrosPerSecond = 1000000;

int Fail(const std::string& message, int status = 1) {
    std::fprintf(stderr, "lumitrail render: %s\n", message.c_str());
    return status;
}

// When the animation calls happen: every `interval` microseconds, or `fps` times a
// second (call n at floor(n * 1000000 / fps), so nothing drifts).
struct Timeline {
    int64_t interval = 0;
    int32_t fps = 0;

    int64_t At(int64_t call) const { return fps ? call * kMicrosPerSecond / fps : call * interval; }
    std::string FrameRate() const {
        return fps ? std::to_string(fps) : std::to_string(kMicrosPerSecond) + "/" + std::to_string(interval);
    }
};

// The reading of the local wall clock now, as the system's dos.library gives it.
DateStamp WallClockNow() {
    sys::System real;
    DateStamp stamp{};
    auto* dos = static_cast<DosBase*>(real.exec()->OpenLibrary("dos.library", 0));
    if (dos) {
        dos->DateStamp(&stamp);
        real.exec()->CloseLibrary(dos);
    }
    return stamp;
}

// A bar on a terminal: frames done, frames per second, time left. Redrawn at most ten
// times a second; nothing when standard error is not a terminal.
struct Progress {
    int64_t total = 0;
    bool shown = isatty(STDERR_FILENO) != 0;
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now(), drawn{};

    void Update(int64_t done) {
        using namespace std::chrono;
        auto now = steady_clock::now();
        if (!shown || (now - drawn < milliseconds(100) && done < total)) return;
        drawn = now;
        double seconds = duration<double>(now - start).count();
        double rate = seconds > 0 ? double(done) / seconds : 0;
        constexpr int kWidth = 30;
        int filled = total ? int(kWidth * done / total) : kWidth;
        std::fprintf(stderr, "\r[%.*s%.*s] %lld/%lld frames  %.1f fps  %.0f s left ", filled,
                     "##############################", kWidth - filled, "------------------------------",
                     static_cast<long long>(done), static_cast<long long>(total), rate,
                     rate > 0 ? double(total - done) / rate : 0.0);
    }
    void Finish() {
        if (shown) std::fputc('\n', stderr);
    }
};

// Before a long run: every output a picture or a video (else a usage error), not a
// folder, where we may write (else a failure). The exit status, 0 when all is well.
int CheckOutputs(const std::vector<std::string>& outs, std::string* error) {
    for (const std::string& out : outs) {
        if (OutputKindOf(out) == OutputKind::Unknown) {
            *error = "--out " + out + ": give a .png, .mp4 or .webm file (expected --out FILE)";
            return kUsageError;
        }
        OutputTarget target;
        if (!FindOutputTarget(out, &target, error)) return 1;
        struct stat info;
        const bool exists = stat(target.name.c_str(), &info) == 0;
        if (exists && S_ISDIR(info.st_mode)) {
            *error = "cannot write " + out + ": " + std::strerror(EISDIR);
            return 1;
        }
        // A device, a pipe or an open file is written where it is; a file, beside it first.
        const bool inPlace = target.descriptor || (exists && !S_ISREG(info.st_mode));
        if ((!inPlace && access(FolderOf(target.name).c_str(), W_OK) != 0) ||
            (exists && access(target.name.c_str(), W_OK) != 0)) {
            *error = "cannot write " + out + ": " + std::strerror(errno);
            return 1;
        }
    }
    return 0;
}

// The trace: to standard output ("-") or a file that is put in place when complete.
struct TraceOutput {
    OutputFile file;
    std::FILE* stream = nullptr;
    int watched = -1;

    ~TraceOutput() {
        if (watched >= 0) StopForgets(watched);
    }
    bool Open(const std::string& path, std::string* error) {
        if (path == "-") {
            stream = stdout;
            return true;
        }
        if (!file.Open(path, OutputFile::Use::Stream, error)) return false;
        stream = file.stream();
        // A FIFO whose reader stopped reading must not hold the way out after a stop.
        watched = file.fd();
        StopEndsWaitsOn(watched);
        return true;
    }
    bool Commit(const std::string& path, sys::Trace& trace, std::string* error) {
        if (stream != stdout) return file.Commit(error);
        errno = 0;
        if (trace.Flush()) return true;
        *error = "cannot write " + path + ": " + (errno ? std::strerror(errno) : "a write failed");
        return false;
    }
};

// A video kept after a stop signal, and the frames it holds.
struct Kept {
    std::string path;
    int64_t frames = 0;
};

// After a stop signal: what was done and what was kept, and the shell's code for a
// process ended by that signal (130 for SIGINT, 143 for SIGTERM, 129 for SIGHUP).
int Stopped(int64_t drawn, int64_t calls, const std::vector<Kept>& kept) {
    std::string message = std::string("stopped by SIG") + sigabbrev_np(StopSignal()) + " after " +
                          std::to_string(drawn) + " of " + std::to_string(calls) + " calls; ";
    if (kept.empty()) {
        message += "nothing was written";
    } else {
        // Frames still on their way to the encoder when the signal came are not in a video.
        const bool all =
            std::all_of(kept.begin(), kept.end(), [&](const Kept& video) { return video.frames == drawn; });
        for (size_t i = 0; i < kept.size(); ++i) {
            message += (i ? ", " : "") + kept[i].path;
            if (!all) message += " holds the first " + std::to_string(kept[i].frames) + " frames";
        }
        if (all)
            message += (kept.size() > 1 ? " hold the " : " holds the ") + std::to_string(drawn) + " frames rendered";
        message += "; nothing else was written";
    }
    Fail(message);
    return 128 + StopSignal();
}

}  // namespace

int RunRender(int argc, char** argv) {
    // From the start, so that a signal also ends a wait to open a FIFO; a reader that
    // goes away makes a write fail with EPIPE, reported, instead of ending us.
    CatchStopSignals();
    std::signal(SIGPIPE, SIG_IGN);
    std::vector<SettingItem> items;
    RenderOptions options;
    std::string error;
    if (!LoadSettingItems(items, nullptr, &error)) return Fail(error);
    if (!ParseRenderOptions(argc, argv, items, options, &error)) return UsageError("render", error);
    if (options.version) return PrintVersion();
    if (options.help) {
        UseLabelsOf(nullptr, items);
        std::fputs(RenderHelp(items).c_str(), stdout);
        return 0;
    }
    if (options.outs.empty() && options.trace.empty())
        return UsageError("render", "nothing to write: give --out FILE.png, FILE.mp4 or FILE.webm (or --trace FILE)");
    if (int status = CheckOutputs(options.outs, &error))
        return status == kUsageError ? UsageError("render", error) : Fail(error);
    SettingValues values;
    if (!GatherSettings(options.settings, options.clock ? SettingsFileUse::None : SettingsFileUse::Read, items, values,
                        &error))
        return Fail(error);
    SettingTags tags = TagsFor(items, values, options.settings, !options.clock);

    bool video = false;
    for (const std::string& out : options.outs) video = video || IsVideoPath(out);
    Timeline timeline;
    timeline.fps = options.rate.value_or(video && !options.interval ? kVideoFps : 0);
    timeline.interval = options.interval.value_or(UpdateIntervalFor(tags));
    if (video && !timeline.fps && timeline.interval == 0) return Fail("a video needs an --interval above 0");
    int64_t calls = options.calls.value_or(1);
    // A video of one frame is never what was meant.
    const std::optional<double> seconds =
        video && !options.calls ? options.seconds.value_or(kVideoSeconds) : options.seconds;
    if (seconds) {
        double perCall = timeline.fps ? double(kMicrosPerSecond) / timeline.fps : double(timeline.interval);
        calls = perCall > 0 ? int64_t(std::ceil(*seconds * kMicrosPerSecond / perCall - 1e-9)) : 1;
    }
    if (video && calls < 1) return Fail("a video needs at least one frame (--calls 1 or more)");

    sys::SystemOptions systemOptions;
    systemOptions.virtualTime = true;
    systemOptions.start = options.clock.value_or(WallClockNow());
    sys::System system(systemOptions);
    softgl::Threads threads;
    if (!DrawingThreads(options.threads, std::getenv("LUMITRAIL_THREADS"), softgl::UsableCores(), threads.count,
                        &error))
        return Fail(error);
    softgl::SoftGL soft(&system.ledger(), threads);

    TraceOutput traceOutput;
    std::optional<sys::Trace> trace;
    std::optional<softgl::Recorder> recorder;
    if (!options.trace.empty()) {
        if (!traceOutput.Open(options.trace, &error)) return StopRequested() ? Stopped(0, calls, {}) : Fail(error);
        trace.emplace(traceOutput.stream);
        recorder.emplace(soft, *trace);
        system.SetGL(&*recorder);
        system.SetTrace(&*trace);
    } else {
        system.SetGL(&soft);
    }

    // ffmpeg first, so that its start (a tenth of a second for an encoder) goes on while
    // the module loads and draws; should the run fail before its end, the videos are
    // dropped with their encoders.
    std::vector<VideoWriter> videos;
    for (const std::string& out : options.outs) {
        if (!IsVideoPath(out)) continue;
        videos.emplace_back();
        if (!OpenVideo(videos.back(), out, options.width, options.height, timeline.FrameRate(), &error))
            return Fail(error);
    }

    OpenModule module;
    if (!OpenBlankerModule(system, kModuleFile, module, &error)) return Fail(error);
    Animation animation{.system = &system,
                        .module = &module,
                        .withScreen = !options.noScreen,
                        .tags = tags,
                        .trace = trace ? &*trace : nullptr};
    if (!StartAnimation(animation, options.width, options.height, &error)) {
        CloseBlankerModule(system, module);
        return Fail(error);
    }
    bool ok = true;

    Progress progress{calls};
    int64_t done = 0, drawn = 0;  // the calls that went through, and those made
    bool traceFailed = false;
    for (int64_t n = 1; ok && n <= calls && !StopRequested(); ++n) {
        system.Advance(uint64_t(timeline.At(n) - timeline.At(n - 1)));
        if (trace) trace->Format("# call %lld", static_cast<long long>(n));
        Animate(animation);
        drawn = n;
        for (VideoWriter& writer : videos) ok = ok && WriteVideoFrame(writer, *animation.target.bitMap, &error);
        // A full disk ends the run at once, not after all of it.
        if (ok && trace && trace->Failed() && !StopRequested()) {
            traceFailed = true;
            ok = false;
        }
        progress.Update(n);
        if (ok) done = n;
    }
    progress.Finish();
    bool stopped = StopRequested();
    // A stopped run writes no picture and no trace: they would not be the ones asked for.
    for (const std::string& out : options.outs) {
        std::string pngError;
        if (ok && !stopped && !IsVideoPath(out) && !WritePng(out, *animation.target.bitMap, &pngError)) {
            error = pngError;
            ok = false;
        }
    }
    stopped = StopRequested();  // also during a picture's writing, which dropped it
    StopAnimation(animation);
    // ffmpeg's own message says more than a failed write did. A stopped run keeps a
    // video that ffmpeg could finish from the frames it had.
    std::vector<Kept> kept;
    for (VideoWriter& writer : videos) {
        std::string videoError, path = writer.path;
        int64_t frames = 0;
        if (!CloseVideo(writer, &videoError, &frames)) {
            if (!stopped) error = videoError;
            ok = false;
        } else if (stopped) {
            kept.push_back({path, frames});
        }
    }
    CloseBlankerModule(system, module);
    // The trace last: the end of the instance and the closing of the module are in it.
    // It is put in place when the run went to its end, whatever became of the files.
    if (trace && !stopped && (done == calls || traceFailed)) {
        std::string traceError;
        if (!traceOutput.Commit(options.trace, *trace, &traceError) && (ok || traceFailed)) {
            error = traceError;
            ok = false;
        }
    }
    if (stopped) return Stopped(drawn, calls, kept);
    return ok ? 0 : Fail(error);
}
