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

#include "host/command_line/command_line.h"
#include "host/command_line/options.h"
#include "host/command_line/user_settings.h"
#include "host/core/animation.h"
#include "host/core/files.h"
#include "host/core/open_module.h"
#include "host/outputs/png.h"
#include "host/outputs/video.h"
#include "host/program/commands.h"
#include "host/program/stop_signal.h"
#include "softgl/recorder.h"
#include "softgl/softgl.h"

namespace {

constexpr int32_t kVideoFps = 30;
constexpr double kVideoSeconds = 10;  // a video's length when neither --calls nor --seconds gives one
constexpr int64_t kMicrosPerSecond = 1000000;

constexpr const char* kCommand = "render";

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

// What a run was asked for, checked before it starts: the outputs by kind, when its
// calls happen and how many there are.
struct RenderPlan {
    std::vector<std::string> pictures, videos;  // in the order given
    std::string trace;                          // "" for none, "-" for standard output
    int32_t width = 0, height = 0;              // the picture's
    Timeline timeline;
    int64_t calls = 1;
};

// Every output a picture or a video (else a usage error), not a folder, where we may
// write (else a failure): 0, or the exit status with *error.
int PlanOutputs(const RenderOptions& options, RenderPlan& plan, std::string* error) {
    if (options.outs.empty() && options.trace.empty()) {
        *error = "nothing to write: give --out FILE.png, FILE.mp4 or FILE.webm (or --trace FILE)";
        return kUsageError;
    }
    for (const std::string& out : options.outs) {
        const OutputKind kind = OutputKindOf(out);
        if (kind == OutputKind::Unknown) {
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
        (kind == OutputKind::Picture ? plan.pictures : plan.videos).push_back(out);
    }
    plan.trace = options.trace;
    plan.width = options.width;
    plan.height = options.height;
    return 0;
}

// The calls' times and number: false with *error when a video could have no frame.
bool PlanCalls(const RenderOptions& options, const SettingTags& tags, RenderPlan& plan, std::string* error) {
    const bool video = !plan.videos.empty();
    plan.timeline.fps = options.rate.value_or(video && !options.interval ? kVideoFps : 0);
    plan.timeline.interval = options.interval.value_or(UpdateIntervalFor(tags));
    if (video && !plan.timeline.fps && plan.timeline.interval == 0) {
        *error = "a video needs an --interval above 0";
        return false;
    }
    plan.calls = options.calls.value_or(1);
    // A video of one frame is never what was meant.
    const std::optional<double> seconds =
        video && !options.calls ? options.seconds.value_or(kVideoSeconds) : options.seconds;
    if (seconds) {
        const Timeline& t = plan.timeline;
        double perCall = t.fps ? double(kMicrosPerSecond) / t.fps : double(t.interval);
        plan.calls = perCall > 0 ? int64_t(std::ceil(*seconds * kMicrosPerSecond / perCall - 1e-9)) : 1;
    }
    if (video && plan.calls < 1) {
        *error = "a video needs at least one frame (--calls 1 or more)";
        return false;
    }
    return true;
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

// The outputs a run feeds while it draws: the trace behind its recorder, and the
// videos' encoders (a video never closed is dropped with its encoder).
struct Outputs {
    TraceOutput traceFile;
    std::optional<sys::Trace> trace;
    std::optional<softgl::Recorder> recorder;
    std::vector<VideoWriter> videos;
};

// Opens the trace and starts ffmpeg for each video, before the module loads, so that
// an encoder's start (a tenth of a second) goes on while it loads and draws.
bool OpenOutputs(const RenderPlan& plan, sys::System& system, softgl::SoftGL& soft, Outputs& outputs,
                 std::string* error) {
    if (plan.trace.empty()) {
        system.SetGL(&soft);
    } else {
        if (!outputs.traceFile.Open(plan.trace, error)) return false;
        outputs.trace.emplace(outputs.traceFile.stream);
        outputs.recorder.emplace(soft, *outputs.trace);
        system.SetGL(&*outputs.recorder);
        system.SetTrace(&*outputs.trace);
    }
    for (const std::string& path : plan.videos) {
        outputs.videos.emplace_back();
        if (!OpenVideo(outputs.videos.back(), path, plan.width, plan.height, plan.timeline.FrameRate(), error))
            return false;
    }
    return true;
}

// How the loop of animation calls ended.
enum class LoopEnd {
    AllCalls,     // every call was made and fed to every output
    Stopped,      // a stop signal came first
    VideoFailed,  // an encoder took no more frames
    TraceFailed,  // the trace could not be written (a full disk)
};

struct Drawn {
    LoopEnd end = LoopEnd::AllCalls;
    int64_t calls = 0;  // the animation calls made
};

// The calls, each fed to the trace and the videos. *error says why a video failed.
Drawn Draw(const RenderPlan& plan, sys::System& system, Animation& animation, Outputs& outputs, std::string* error) {
    Progress progress{plan.calls};
    Drawn drawn;
    for (int64_t n = 1; n <= plan.calls && drawn.end == LoopEnd::AllCalls; ++n) {
        if (StopRequested()) {
            drawn.end = LoopEnd::Stopped;
            break;
        }
        system.Advance(uint64_t(plan.timeline.At(n) - plan.timeline.At(n - 1)));
        if (outputs.trace) outputs.trace->Format("# call %lld", static_cast<long long>(n));
        Animate(animation);
        drawn.calls = n;
        bool fed = true;
        for (VideoWriter& writer : outputs.videos)
            fed = fed && WriteVideoFrame(writer, *animation.target.bitMap, error);
        // A full disk ends the run at once, not after all of it.
        if (!fed) drawn.end = LoopEnd::VideoFailed;
        else if (outputs.trace && outputs.trace->Failed()) drawn.end = LoopEnd::TraceFailed;
        // A write that failed because a stop signal came is the stop's doing.
        if (drawn.end != LoopEnd::AllCalls && StopRequested()) drawn.end = LoopEnd::Stopped;
        progress.Update(n);
    }
    progress.Finish();
    return drawn;
}

// An output put in place; a video's frames.
struct Kept {
    std::string path;
    std::optional<int64_t> frames;
};

// What the outputs came to: those kept, and the first failure to report ("" for none).
struct Results {
    std::vector<Kept> kept;
    std::string failure;
};

// The pictures, once every call was made. A stop signal ends the writing: the
// pictures written before it are kept, the one it interrupts is dropped.
void WritePictures(const RenderPlan& plan, const BitMap& bitMap, Results& results) {
    for (const std::string& path : plan.pictures) {
        std::string error;
        if (StopRequested()) return;
        if (!WritePng(path, bitMap, &error)) {
            if (!StopRequested()) results.failure = error;
            return;
        }
        results.kept.push_back({path, std::nullopt});
    }
}

// Each video that ffmpeg could finish is kept. ffmpeg's own message says more than a
// failed write did, so it replaces that.
void CloseVideos(std::vector<VideoWriter>& videos, Results& results) {
    for (VideoWriter& writer : videos) {
        std::string error, path = writer.path;
        int64_t frames = 0;
        if (CloseVideo(writer, &error, &frames)) results.kept.push_back({path, frames});
        else if (!StopRequested()) results.failure = error;
    }
}

// The trace last, when the run went to its end (whatever became of the files), or to
// give the reason its writing failed: the end of the instance and the closing of the
// module are in it.
void CommitTrace(const RenderPlan& plan, LoopEnd end, Outputs& outputs, Results& results) {
    if (!outputs.trace || StopRequested() || (end != LoopEnd::AllCalls && end != LoopEnd::TraceFailed)) return;
    std::string error;
    if (outputs.traceFile.Commit(plan.trace, *outputs.trace, &error))
        results.kept.push_back({plan.trace == "-" ? "the trace on standard output" : plan.trace, std::nullopt});
    else if (results.failure.empty() || end == LoopEnd::TraceFailed) results.failure = error;
}

std::string Listed(const std::vector<std::string>& parts) {
    std::string text;
    for (const std::string& part : parts) text += (text.empty() ? "" : ", ") + part;
    return text;
}

// The videos kept after a stop. Frames still on their way to the encoder when the
// signal came are not in a video.
std::string VideosKept(const std::vector<Kept>& videos, int64_t drawn) {
    std::vector<std::string> paths, each;
    for (const Kept& video : videos) {
        paths.push_back(video.path);
        each.push_back(video.path + " holds the first " + std::to_string(*video.frames) + " frames");
    }
    if (std::any_of(videos.begin(), videos.end(), [&](const Kept& video) { return *video.frames != drawn; }))
        return Listed(each);
    return Listed(paths) + (videos.size() > 1 ? " hold the " : " holds the ") + std::to_string(drawn) +
           " frames rendered";
}

// After a stop signal: what was done and what was kept. The process then ends by the
// signal (host/program/stop_signal.h); the status is the shell's code for that.
int Stopped(int64_t drawn, int64_t calls, const std::vector<Kept>& kept) {
    std::vector<std::string> files, parts;
    std::vector<Kept> videos;
    for (const Kept& output : kept) output.frames ? videos.push_back(output) : files.push_back(output.path);
    if (!files.empty()) parts.push_back(Listed(files) + (files.size() > 1 ? " are complete" : " is complete"));
    if (!videos.empty()) parts.push_back(VideosKept(videos, drawn));
    return Fail(kCommand,
                std::string("stopped by SIG") + sigabbrev_np(StopSignal()) + " after " + std::to_string(drawn) +
                    " of " + std::to_string(calls) + " calls; " +
                    (parts.empty() ? "nothing was written" : Listed(parts) + "; nothing else was written"),
                128 + StopSignal());
}

// The one place that decides what a run leaves and how it exits, after all its calls,
// a failure or a stop signal. After a stop, what was complete when the stop was acted
// on is kept and named; nothing is begun after it.
int End(const RenderPlan& plan, Drawn drawn, const std::string& loopError, sys::System& system, OpenModule& module,
        Animation& animation, Outputs& outputs) {
    Results results;
    if (drawn.end == LoopEnd::VideoFailed) results.failure = loopError;
    if (drawn.end == LoopEnd::AllCalls) WritePictures(plan, *animation.target.bitMap, results);
    StopAnimation(animation);
    CloseVideos(outputs.videos, results);
    CloseBlankerModule(system, module);
    CommitTrace(plan, drawn.end, outputs, results);
    if (StopRequested()) return Stopped(drawn.calls, plan.calls, results.kept);
    return results.failure.empty() ? 0 : Fail(kCommand, results.failure);
}

// A run given up before its first call.
int GiveUp(const RenderPlan& plan, const std::string& error) {
    return StopRequested() ? Stopped(0, plan.calls, {}) : Fail(kCommand, error);
}

int Render(const RenderPlan& plan, const RenderOptions& options, const SettingTags& tags) {
    std::string error;
    sys::SystemOptions systemOptions;
    systemOptions.virtualTime = true;
    systemOptions.start = options.clock.value_or(WallClockNow());
    sys::System system(systemOptions);
    softgl::Threads threads;
    if (!DrawingThreads(options.threads, std::getenv("LUMITRAIL_THREADS"), softgl::UsableCores(), threads.count,
                        &error))
        return Fail(kCommand, error);
    softgl::SoftGL soft(&system.ledger(), threads);
    Outputs outputs;
    if (!OpenOutputs(plan, system, soft, outputs, &error)) return GiveUp(plan, error);
    OpenModule module;
    if (!OpenBlankerModule(system, kModuleFile, module, &error)) return GiveUp(plan, error);
    Animation animation{.system = &system,
                        .module = &module,
                        .withScreen = !options.noScreen,
                        .tags = tags,
                        .trace = outputs.trace ? &*outputs.trace : nullptr};
    if (!StartAnimation(animation, plan.width, plan.height, &error)) {
        CloseBlankerModule(system, module);
        return GiveUp(plan, error);
    }
    const Drawn drawn = Draw(plan, system, animation, outputs, &error);
    return End(plan, drawn, error, system, module, animation, outputs);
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
    if (!LoadSettingItems(items, nullptr, &error)) return Fail(kCommand, error);
    if (!ParseRenderOptions(argc, argv, items, options, &error)) return UsageError(kCommand, error);
    if (options.version) return PrintVersion();
    if (options.help) {
        UseLabelsOf(nullptr, items);
        std::fputs(RenderHelp(items).c_str(), stdout);
        return 0;
    }
    RenderPlan plan;
    if (int status = PlanOutputs(options, plan, &error)) return Fail(kCommand, error, status);
    SettingTags tags;
    if (!RenderTags(options, items, tags, &error)) return Fail(kCommand, error);
    if (!PlanCalls(options, tags, plan, &error)) return Fail(kCommand, error);
    return Render(plan, options, tags);
}
