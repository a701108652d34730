// `lumitrail run`: the animation in a window, in real time, with the user's settings.
// Also what `lumitrail` alone does, and the command line of the XScreenSaver hack
// (`lumitrail --root`, which draws into XSCREENSAVER_WINDOW when the saver sets it,
// or `-window-id ID`).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>
#include <vector>

#include "host/command_line/command_line.h"
#include "host/command_line/options.h"
#include "host/command_line/user_settings.h"
#include "host/core/animation.h"
#include "host/core/open_module.h"
#include "host/display/window.h"
#include "host/program/commands.h"
#include "host/program/stop_signal.h"
#include "softgl/softgl.h"

namespace {

// Animation calls until a stop: the user's, the window's, a signal, or the bound of
// --calls or --seconds; the drawing's pace hears how each new picture kept time.
// False with *error when the window went away or no new instance could be made for a
// new size.
bool Run(HostWindow& window, Animation& animation, softgl::ThreadPace& pace, const RunOptions& options,
         std::string* error) {
    using Clock = std::chrono::steady_clock;
    std::optional<Clock::time_point> deadline;
    if (options.seconds) {
        std::chrono::duration<double> seconds(*options.seconds);
        deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(seconds);
    }
    for (int64_t n = 0; !StopRequested(); ++n) {
        if ((options.calls && n >= *options.calls) || (deadline && Clock::now() >= *deadline)) break;
        Animate(animation);
        if (window.steps.took) {
            using Seconds = std::chrono::duration<double>;
            pace.Observe(Seconds(*window.steps.took).count(), Seconds(window.steps.budget).count());
            window.steps.took.reset();
        }
        WindowEvent event = PollWindow(window, error);
        if (event == WindowEvent::Quit) break;
        // XScreenSaver takes its window away as it ends the hack.
        if (event == WindowEvent::Gone) return StopRequested();
        if (event == WindowEvent::Resized) {
            animation.memory = WindowMemory(window);
            if (!RestartAnimation(animation, window.width, window.height, error)) return false;
            ShowPicture(window, *animation.system, animation.target.rastPort);
        }
    }
    return true;
}

double CpuSeconds(clockid_t clock) {
    timespec t{};
    clock_gettime(clock, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// The processor time of one copy of a whole width x height picture on this machine,
// now: the median of several, each between buffers that the copies before it pushed
// out of the caches (as the pictures of a run are).
double CopySeconds(int32_t width, int32_t height) {
    const size_t words = size_t(width) * size_t(height);
    const size_t pairs = std::max<size_t>(2, (size_t(256) << 20) / (words * 8));
    std::vector<std::vector<uint32_t>> buffers(2 * pairs, std::vector<uint32_t>(words, 0x00123456));
    std::vector<double> times;
    for (size_t i = 0; i < 3 * pairs; ++i) {
        const size_t k = i % pairs;
        double start = CpuSeconds(CLOCK_THREAD_CPUTIME_ID);
        std::memcpy(buffers[2 * k + 1].data(), buffers[2 * k].data(), words * 4);
        times.push_back(CpuSeconds(CLOCK_THREAD_CPUTIME_ID) - start);
    }
    std::nth_element(times.begin(), times.begin() + times.size() / 2, times.end());
    return times[times.size() / 2];
}

// One line for benchmarks (bench/present.sh reads it), and for anyone asking whether
// the pictures kept their rate: how many came late, the blanks missed, and of the late
// ones how many had every thread the cores allow (`threads` is what heavy frames get).
void PrintStats(const HostWindow& window, const softgl::ThreadPace& pace, int threads, double cpu, double seconds) {
    double copy = CopySeconds(window.width, window.height);
    std::printf(
        "stats: size %dx%d pictures %llu blanks %llu seconds %.3f cpu %.4f copy %.6f late %llu missed %llu "
        "short-of-cores %llu threads %d cores %d\n",
        window.width, window.height, static_cast<unsigned long long>(window.updates),
        static_cast<unsigned long long>(window.frames), seconds, cpu, copy,
        static_cast<unsigned long long>(window.steps.late), static_cast<unsigned long long>(window.steps.missed),
        static_cast<unsigned long long>(pace.lateAtLimit()), threads, softgl::UsableCores());
}

// The window to open, from the command line: 0, or the exit status with *error. A hack
// (XScreenSaver keeps the settings and passes them all on its command line, and a
// newer XScreenSaver may pass options we do not know yet) warns of an unknown option,
// a window of our own refuses it.
int ChooseWindow(const RunOptions& options, WindowOptions& window, std::string* error) {
    if (!ForeignWindow(options, std::getenv("XSCREENSAVER_WINDOW"), window.foreign, error)) return 1;
    window.root = options.root;
    for (const std::string& unknown : options.unknown) {
        if (!IsHack(window)) {
            *error = options.refusal;
            return kUsageError;
        }
        std::fprintf(stderr, "lumitrail: warning: ignoring '%s', which this version does not know\n", unknown.c_str());
    }
    for (const std::string& warning : options.settingWarnings)
        std::fprintf(stderr, "lumitrail: warning: %s\n", warning.c_str());
    window.fullscreen = options.fullscreen || options.allDisplays;
    window.width = options.width;
    window.height = options.height;
    window.showFps = options.showFps;
    window.quitOnInput = options.quitOnInput.value_or(window.fullscreen);
    window.monitor = options.monitor;
    window.allDisplays = options.allDisplays;
    return 0;
}

// The animation in the open window until it ends. False with *error.
bool Show(HostWindow& window, const SettingTags& tags, const RunOptions& options, std::string* error) {
    sys::System system;
    softgl::Threads threads;
    threads.goal = softgl::ThreadGoal::LeastProcessor;  // the display paces the steps
    if (!DrawingThreads(std::nullopt, std::getenv("LUMITRAIL_THREADS"), softgl::UsableCores(), threads.count, error))
        return false;
    softgl::SoftGL soft(&system.ledger(), threads);
    system.SetGL(&soft);
    OpenModule module;
    bool ok = OpenBlankerModule(system, kModuleFile, module, error);
    Animation animation{
        .system = &system, .module = &module, .withScreen = true, .display = &window.beam, .tags = tags};
    animation.memory = WindowMemory(window);
    ok = ok && StartAnimation(animation, window.width, window.height, error);
    window.steps.interval = std::chrono::microseconds(UpdateIntervalFor(tags));
    if (ok) {
        ShowPicture(window, *animation.system, animation.target.rastPort);
        auto start = std::chrono::steady_clock::now();
        double cpu = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
        ok = Run(window, animation, soft.Pace(), options, error);
        if (ok && options.stats)
            PrintStats(window, soft.Pace(), threads.count > 0 ? threads.count : std::max(soft.Pace().threads(), 1),
                       CpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - cpu,
                       std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    StopAnimation(animation);
    CloseBlankerModule(system, module);
    return ok;
}

}  // namespace

int RunWindow(int argc, char** argv) {
    std::vector<SettingItem> items;
    RunOptions options;
    std::string error;
    if (!LoadSettingItems(items, nullptr, &error)) return Fail(nullptr, error);
    if (!ParseRunOptions(argc, argv, items, options, &error)) return UsageError("run", error);
    if (options.version) return PrintVersion();
    if (options.help) {
        UseLabelsOf(nullptr, items);
        std::fputs(RunHelp(items).c_str(), stdout);
        return 0;
    }
    if (!options.display.empty()) setenv("DISPLAY", options.display.c_str(), 1);
    WindowOptions windowOptions;
    if (int status = ChooseWindow(options, windowOptions, &error))
        return status == kUsageError ? UsageError("run", error) : Fail(nullptr, error);
    SettingValues values;
    if (!GatherSettings(options.settings, IsHack(windowOptions) ? SettingsFileUse::None : SettingsFileUse::Read, items,
                        values, &error))
        return Fail(nullptr, error);

    // From here a signal ends the run cleanly, even before the first picture.
    CatchStopSignals();
    HostWindow window;
    if (!OpenWindow(window, windowOptions, &error)) return Fail(nullptr, error);
    const bool ok = Show(window, TagsFor(items, values, options.settings, true), options, &error);
    LeaveWindow(window);
    return ok ? 0 : Fail(nullptr, error);
}
