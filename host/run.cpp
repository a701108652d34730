// `lumitrail run`: the animation in a window, in real time, with the user's settings.
// Also what `lumitrail` alone does, and the command line of the XScreenSaver hack
// (`lumitrail --root`, `-window-id ID`, or XSCREENSAVER_WINDOW in the environment).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "host/animation.h"
#include "host/commands.h"
#include "host/options.h"
#include "host/settings.h"
#include "host/stop_signal.h"
#include "host/window.h"
#include "softgl/softgl.h"

namespace {

int Fail(const std::string& message) {
    std::fprintf(stderr, "lumitrail: %s\n", message.c_str());
    return 1;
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
    RunOptions options;
    std::string error;
    if (!ParseRunOptions(argc, argv, options, &error)) return Fail(error);
    if (!options.display.empty()) setenv("DISPLAY", options.display.c_str(), 1);
    WindowOptions windowOptions;
    if (!ForeignWindow(options, std::getenv("XSCREENSAVER_WINDOW"), windowOptions.foreign, &error)) return Fail(error);
    windowOptions.root = options.root;
    windowOptions.fullscreen = options.fullscreen;
    windowOptions.width = options.width;
    windowOptions.height = options.height;
    windowOptions.showFps = options.showFps;
    std::vector<SettingItem> items;
    SettingValues values;
    if (!GatherSettings(options.settings, true, items, values, &error)) return Fail(error);

    HostWindow window;
    if (!OpenWindow(window, windowOptions, &error)) return Fail(error);
    sys::System system;
    softgl::SoftGL soft(&system.ledger());
    system.SetGL(&soft);
    OpenModule module;
    bool ok = OpenBlankerModule(system, "Lumitrail.btd", module, &error);
    Animation animation{&system, &module, true, &window.beam, TagsFor(items, values, options.settings, true),
                        nullptr, {}, nullptr};
    ok = ok && StartAnimation(animation, window.width, window.height, &error);
    if (ok) {
        ShowPicture(window, animation.target.rastPort);
        CatchStopSignals();
        ok = Run(window, animation, options, &error);
    }
    StopAnimation(animation);
    CloseBlankerModule(system, module);
    CloseWindow(window);
    return ok ? 0 : Fail(error);
}
