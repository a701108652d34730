// `lumitrail run`: the animation in a window, in real time, with the user's settings.
// Also what `lumitrail` alone does, and the command line of the XScreenSaver hack
// (`lumitrail --root`, `-window-id ID`, or XSCREENSAVER_WINDOW in the environment).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "host/animation.h"
#include "host/command_line.h"
#include "host/commands.h"
#include "host/options.h"
#include "host/settings.h"
#include "host/stop_signal.h"
#include "host/window.h"
#include "softgl/softgl.h"

namespace {

int Fail(const std::string& message, int status = 1) {
    std::fprintf(stderr, "lumitrail: %s\n", message.c_str());
    return status;
}


// Animation calls until a stop: the user's, the window's, a signal, or the bound of
// --calls or --seconds. False with *error when the window went away or no new instance
// could be made for a new size.
bool Run(HostWindow& window, Animation& animation, const RunOptions& options, std::string* error) {
    using Clock = std::chrono::steady_clock;
    std::optional<Clock::time_point> deadline;
    if (options.seconds) {
        std::chrono::duration<double> seconds(*options.seconds);
        deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(seconds);
    }
    for (int64_t n = 0; !StopRequested(); ++n) {
        if ((options.calls && n >= *options.calls) || (deadline && Clock::now() >= *deadline)) break;
        Animate(animation);
        WindowEvent event = PollWindow(window, error);
        if (event == WindowEvent::Quit) break;
        // XScreenSaver takes its window away as it ends the hack.
        if (event == WindowEvent::Gone) return StopRequested();
        if (event == WindowEvent::Resized) {
            if (!RestartAnimation(animation, window.width, window.height, error)) return false;
            ShowPicture(window, animation.target.rastPort);
        }
    }
    return true;
}

}  // namespace

int RunWindow(int argc, char** argv) {
    std::vector<SettingItem> items;
    RunOptions options;
    std::string error;
    if (!LoadSettingItems(items, nullptr, &error)) return Fail(error);
    if (!ParseRunOptions(argc, argv, items, options, &error)) return Fail(error, kUsageError);
    if (options.help) {
        std::fputs(RunHelp(items).c_str(), stdout);
        return 0;
    }
    if (!options.display.empty()) setenv("DISPLAY", options.display.c_str(), 1);
    WindowOptions windowOptions;
    if (!ForeignWindow(options, std::getenv("XSCREENSAVER_WINDOW"), windowOptions.foreign, &error)) return Fail(error);
    // A hack: XScreenSaver keeps the settings and passes them all on the command line,
    // and a newer XScreenSaver may pass options we do not know yet.
    bool hack = options.root || windowOptions.foreign;
    for (const std::string& unknown : options.unknown) {
        if (!hack)
            return Fail((unknown[0] == '-' ? "unknown option '" : "unexpected argument '") + unknown +
                            "' (lumitrail run --help lists the options)",
                        kUsageError);
        std::fprintf(stderr, "lumitrail: warning: ignoring '%s', which this version does not know\n", unknown.c_str());
    }
    windowOptions.root = options.root;
    windowOptions.fullscreen = options.fullscreen || options.allDisplays;
    windowOptions.width = options.width;
    windowOptions.height = options.height;
    windowOptions.showFps = options.showFps;
    windowOptions.quitOnInput = options.quitOnInput.value_or(windowOptions.fullscreen);
    windowOptions.monitor = options.monitor;
    windowOptions.allDisplays = options.allDisplays;
    SettingValues values;
    if (!GatherSettings(options.settings, hack ? SettingsFileUse::None : SettingsFileUse::SkipBadLines, items, values,
                        &error))
        return Fail(error);

    // From here a signal ends the run cleanly, even before the first picture.
    CatchStopSignals();
    HostWindow window;
    if (!OpenWindow(window, windowOptions, &error)) return Fail(error);
    sys::System system;
    softgl::Threads threads;
    if (!DrawingThreads(std::nullopt, std::getenv("LUMITRAIL_THREADS"), softgl::UsableCores(), threads.count, &error))
        return Fail(error);
    softgl::SoftGL soft(&system.ledger(), threads);
    system.SetGL(&soft);
    OpenModule module;
    bool ok = OpenBlankerModule(system, "Lumitrail.btd", module, &error);
    Animation animation{&system, &module, true, &window.beam, TagsFor(items, values, options.settings, true),
                        nullptr, {}, nullptr};
    ok = ok && StartAnimation(animation, window.width, window.height, &error);
    if (ok) {
        ShowPicture(window, animation.target.rastPort);
        ok = Run(window, animation, options, &error);
    }
    StopAnimation(animation);
    CloseBlankerModule(system, module);
    LeaveWindow(window);
    return ok ? 0 : Fail(error);
}
