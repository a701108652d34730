#include "host/display/window.h"

#include <SDL.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host/core/animation.h"
#include "host/display/x11_watch.h"
#include "host/program/commands.h"
#include "softgl/softgl.h"
#include "system/damage.h"
#include "tests/fixture/scratch.h"
#include "tests/host/args.h"
#include "tests/host/test_window.h"

namespace {

// The module on a real system, shown in a window. Real frames, bounded in number.
struct Shown {
    sys::System system;
    softgl::SoftGL soft{&system.ledger()};
    OpenModule module;
    HostWindow window;
    Animation animation;
    bool ready = false;

    explicit Shown(const WindowOptions& options, const sys::SystemOptions& systemOptions = {}) : system(systemOptions) {
        system.SetGL(&soft);
        std::string error;
        if (!OpenWindow(window, options, &error)) {
            ADD_FAILURE() << error;
            return;
        }
        EXPECT_TRUE(OpenBlankerModule(system, "Lumitrail.btd", module, &error)) << error;
        animation = {.system = &system,
                     .module = &module,
                     .withScreen = true,
                     .display = &window.beam,
                     .memory = WindowMemory(window)};
        ready = StartAnimation(animation, window.width, window.height, &error);
        EXPECT_TRUE(ready) << error;
        if (ready) ShowPicture(window, *animation.system, animation.target.rastPort);
    }
    ~Shown() {
        StopAnimation(animation);
        CloseBlankerModule(system, module);
        CloseWindow(window);
        EXPECT_TRUE(system.ledger().empty()) << system.ledger().summary();
    }
    // Calls until an event other than nothing (restarting on a resize), at most `calls`.
    WindowEvent Run(int calls) {
        std::string error;
        for (int i = 0; i < calls; ++i) {
            Animate(animation);
            WindowEvent event = PollWindow(window, &error);
            if (event == WindowEvent::Resized) {
                animation.memory = WindowMemory(window);
                EXPECT_TRUE(RestartAnimation(animation, window.width, window.height, &error)) << error;
                ShowPicture(window, *animation.system, animation.target.rastPort);
            }
            if (event != WindowEvent::Nothing) return event;
        }
        return WindowEvent::Nothing;
    }
};

// The pixels in which the server's window differs from `picture` with the window's
// rate overlay over it.
int PixelsAmiss(const Shown& shown, const BitMap& picture) {
    const int width = int(picture.width), height = int(picture.rows);
    std::vector<uint32_t> want(size_t(width) * height);
    for (int y = 0; y < height; ++y)
        std::memcpy(&want[size_t(y) * width], picture.pixels + y * picture.bytesPerRow, size_t(width) * 4);
    const HostWindow& w = shown.window;
    if (w.options.showFps && !w.rateText.empty()) {
        SDL_Surface* surface =
            SDL_CreateRGBSurfaceWithFormatFrom(want.data(), width, height, 32, width * 4, SDL_PIXELFORMAT_RGB888);
        DrawRateOverlay(surface, w.rateText);
        SDL_FreeSurface(surface);
    }
    unsigned long id = w.watch.display ? w.watch.window : SdlXWindow(w.sdl);
    std::vector<uint32_t> shownPixels;
    if (!ReadXWindow(id, width, height, shownPixels)) return width * height;
    int differ = 0;
    for (size_t i = 0; i < want.size(); ++i) differ += (shownPixels[i] & 0xFFFFFF) != (want[i] & 0xFFFFFF);
    return differ;
}

// The server's pixels of the window are the target picture's (with the rate overlay
// where it is on), and trains are drawn.
void ExpectShowsThePicture(Shown& shown) {
    const BitMap& picture = *shown.animation.target.bitMap;
    EXPECT_EQ(PixelsAmiss(shown, picture), 0);
    int lit = 0;
    for (uint32_t y = 0; y < picture.rows; ++y)
        for (uint32_t x = 0; x < picture.width; ++x)
            lit += (reinterpret_cast<const uint32_t*>(picture.pixels + y * picture.bytesPerRow)[x] & 0xFFFFFF) !=
                   (reinterpret_cast<const uint32_t*>(picture.pixels)[0] & 0xFFFFFF);
    EXPECT_GT(lit, 0) << "no trains drawn";
}

bool HaveDisplay() {
    const char* display = std::getenv("DISPLAY");
    return display && display[0];
}

WindowOptions OwnWindow(int32_t width, int32_t height) {
    WindowOptions options;
    options.width = width;
    options.height = height;
    return options;
}

WindowOptions Into(const TestXWindow& foreign) {
    WindowOptions options;
    options.foreign = uint32_t(foreign.id);
    return options;
}

// A step's budget runs to the first refresh after the module's interval, counted from
// a little after the blank where its timer starts; on any display rate.
TEST(StepTimes, AStepHasUntilTheBlankAtWhichTheNextIsDue) {
    using std::chrono::microseconds;
    const std::chrono::nanoseconds hz60(1000000000 / 60), hz30(1000000000 / 30), hz144(1000000000 / 144);
    struct Case {
        int interval;  // microseconds
        std::chrono::nanoseconds refresh;
        int blanks;
    } cases[] = {
        {30000, hz60, 2},  {40000, hz60, 3},   {50000, hz60, 4}, {66666, hz60, 5},
        {100000, hz60, 7}, {200000, hz60, 13}, {30000, hz30, 1}, {30000, hz144, 5},
    };
    for (const Case& c : cases)
        EXPECT_EQ(StepBudget(microseconds(c.interval), c.refresh), c.blanks * c.refresh)
            << c.interval << " us at " << c.refresh.count() << " ns";
}

// Pictures past their budget are late, by whole blanks; an instance's first picture,
// slowed by its start, is not timed, and without an interval nothing is.
TEST(StepTimes, LatePicturesCountTheBlanksTheyMissed) {
    using std::chrono::milliseconds;
    const std::chrono::nanoseconds refresh(1000000000 / 60);
    StepTimes times;
    times.interval = std::chrono::microseconds(30000);  // 33.3 ms at 60 Hz
    TimeStep(times, milliseconds(200), refresh);
    EXPECT_FALSE(times.took);
    struct Step {
        int took;  // milliseconds
        uint64_t late, missed;
    } steps[] = {{10, 0, 0}, {33, 0, 0}, {34, 1, 1}, {45, 2, 2}, {52, 3, 4}, {20, 3, 4}};
    for (const Step& step : steps) {
        TimeStep(times, milliseconds(step.took), refresh);
        ASSERT_TRUE(times.took);
        EXPECT_EQ(*times.took, milliseconds(step.took));
        EXPECT_EQ(times.budget, 2 * refresh);
        EXPECT_EQ(times.late, step.late) << step.took << " ms";
        EXPECT_EQ(times.missed, step.missed) << step.took << " ms";
    }
    StepTimes unknown;
    unknown.started = true;
    TimeStep(unknown, milliseconds(100), refresh);
    EXPECT_FALSE(unknown.took);
    EXPECT_EQ(unknown.late, 0u);
}

// Refreshes on the clock keep their times: after a late call the wait is for the next
// one due, not for a whole refresh from then.
TEST(StepTimes, BlanksOnTheClockKeepTheirTimes) {
    using std::chrono::milliseconds;
    const std::chrono::steady_clock::time_point blank{milliseconds(1000)};
    const milliseconds refresh(16);
    EXPECT_EQ(BlankAfter(blank, blank - milliseconds(5), refresh), blank);
    EXPECT_EQ(BlankAfter(blank, blank, refresh), blank + refresh);
    EXPECT_EQ(BlankAfter(blank, blank + milliseconds(7), refresh), blank + refresh);
    EXPECT_EQ(BlankAfter(blank, blank + milliseconds(40), refresh), blank + 3 * refresh);
}

TEST(Window, ShowsEachNewPictureOnceAndWaitsOneBlankPerCall) {
    if (!HaveDisplay()) GTEST_SKIP() << "no display";
    Shown shown(OwnWindow(160, 120));
    ASSERT_TRUE(shown.ready);
    uint32_t blits = shown.animation.target.rastPort->blits;
    EXPECT_EQ(shown.Run(30), WindowEvent::Nothing);
    EXPECT_EQ(shown.window.frames, 30u);
    EXPECT_GT(shown.window.updates, 0u);
    EXPECT_EQ(shown.window.updates, shown.animation.target.rastPort->blits - blits);
    // Without a GPU (as under Xvfb) the window is shown from a surface which the target
    // picture is made on: in memory shared with the server, unless it has none for us.
    EXPECT_TRUE(shown.window.surface && !shown.window.renderer);
    const char* shared = std::getenv("LUMITRAIL_TEST_SHARED");
    EXPECT_EQ(shown.window.shared.parts != nullptr, !shared || std::strcmp(shared, "no") != 0);
    EXPECT_EQ(static_cast<void*>(shown.animation.target.bitMap->pixels), WindowMemory(shown.window).pixels);

    // What the server shows is the target picture.
    ExpectShowsThePicture(shown);
}

// Between pictures the loop asks SDL for events only when the wait for the blank heard
// from the server: what the server sends while nothing is presented still arrives.
TEST(Window, ClosingTheWindowIsSeenBetweenPictures) {
    if (!HaveDisplay()) GTEST_SKIP() << "no display";
    Shown shown(OwnWindow(160, 120));
    ASSERT_TRUE(shown.ready);
    EXPECT_EQ(shown.Run(5), WindowEvent::Nothing);
    // Blanks without a new picture: nothing is sent to the server, nothing read from it
    // but by the wait.
    auto blanks = [&](int n) {
        std::string error;
        for (int i = 0; i < n; ++i) {
            shown.window.beam.WaitBeamBottom();
            WindowEvent event = PollWindow(shown.window, &error);
            if (event != WindowEvent::Nothing) return event;
        }
        return WindowEvent::Nothing;
    };
    EXPECT_EQ(blanks(5), WindowEvent::Nothing);
    ASSERT_TRUE(AskXWindowToClose(SdlXWindow(shown.window.sdl)));
    EXPECT_EQ(blanks(30), WindowEvent::Quit);
}

TEST(Window, KeepsNoIdleThreadsOfAGLRendererItProbedAndDropped) {
    if (!HaveDisplay()) GTEST_SKIP() << "no display";
    Shown shown(OwnWindow(160, 120));
    ASSERT_TRUE(shown.ready);
    EXPECT_EQ(shown.Run(3), WindowEvent::Nothing);
    // llvmpipe's pool had one thread per processor; SDL itself keeps at most a couple.
    size_t threads = 0;
    for ([[maybe_unused]] const auto& task : std::filesystem::directory_iterator("/proc/self/task")) ++threads;
    EXPECT_LE(threads, 4u);
}

// The GPU path (here through Mesa's GL, which Xvfb offers): the changed parts of the
// picture are uploaded into a texture that the GPU draws.
// Not in the sanitizer build: llvmpipe registers its compiled code's unwind tables
// from inside malloc, where the sanitizer's own unwinding then waits for the same lock
// for ever (and a skip would mark the whole window test skipped).
#ifndef __SANITIZE_ADDRESS__
TEST(Window, TheGpuPathShowsThePictureToo) {
    if (!HaveDisplay()) GTEST_SKIP() << "no display";
    setenv("SDL_RENDER_DRIVER", "opengl", 1);
    {
        Shown shown(OwnWindow(160, 120));
        unsetenv("SDL_RENDER_DRIVER");
        ASSERT_TRUE(shown.ready);
        if (!shown.window.renderer) GTEST_SKIP() << "no OpenGL on this display";
        EXPECT_EQ(WindowMemory(shown.window).pixels, nullptr);
        EXPECT_EQ(shown.Run(30), WindowEvent::Nothing);
        EXPECT_GT(shown.window.updates, 0u);
        std::vector<uint32_t> shownPixels(160 * 120);
        ASSERT_EQ(
            SDL_RenderReadPixels(shown.window.renderer, nullptr, SDL_PIXELFORMAT_RGB888, shownPixels.data(), 160 * 4),
            0)
            << SDL_GetError();
        const BitMap& picture = *shown.animation.target.bitMap;
        int differ = 0;
        for (uint32_t y = 0; y < 120; ++y)
            for (uint32_t x = 0; x < 160; ++x)
                differ += (shownPixels[y * 160 + x] & 0xFFFFFF) !=
                          (reinterpret_cast<const uint32_t*>(picture.pixels + y * picture.bytesPerRow)[x] & 0xFFFFFF);
        EXPECT_EQ(differ, 0);
    }
    unsetenv("SDL_RENDER_DRIVER");
}
#endif

TEST(Window, AResizeEndsTheInstanceAndMakesOneOfTheNewSize) {
    if (!HaveDisplay()) GTEST_SKIP() << "no display";
    Shown shown(OwnWindow(160, 120));
    ASSERT_TRUE(shown.ready);
    shown.Run(3);
    std::string live = shown.system.ledger().summary();
    SDL_SetWindowSize(shown.window.sdl, 200, 100);
    EXPECT_EQ(shown.Run(120), WindowEvent::Resized);
    EXPECT_EQ(shown.animation.target.bitMap->width, 200u);
    EXPECT_EQ(shown.animation.target.bitMap->rows, 100u);
    EXPECT_EQ(shown.system.ledger().summary(), live);
    EXPECT_EQ(shown.Run(5), WindowEvent::Nothing);
    ExpectShowsThePicture(shown);
}

// Each new surface gets a whole picture, and nothing is written through the old one
// (which the sanitizer build would catch), with the rate overlay or without.
TEST(Window, ResizesEveryFewFramesShowWholePictures) {
    if (!HaveDisplay()) GTEST_SKIP() << "no display";
    for (bool fps : {false, true}) {
        SCOPED_TRACE(fps ? "with the rate overlay" : "without it");
        WindowOptions options = OwnWindow(160, 120);
        options.showFps = fps;
        Shown shown(options);
        ASSERT_TRUE(shown.ready);
        shown.window.rateText = "FPS 60.0  UPDATES 30.0";  // wider than some of the sizes
        const int sizes[][2] = {{200, 100}, {90, 150}, {257, 33}, {64, 32}, {300, 200}, {160, 120}};
        for (const auto& size : sizes) {
            shown.Run(4);
            SDL_SetWindowSize(shown.window.sdl, size[0], size[1]);
            EXPECT_EQ(shown.Run(120), WindowEvent::Resized);
            EXPECT_EQ(shown.animation.target.bitMap->width, uint32_t(size[0]));
        }
        EXPECT_EQ(shown.Run(8), WindowEvent::Nothing);
        ExpectShowsThePicture(shown);
    }
}

// The module draws its picture on the window's own surface. A resize that comes
// between a step and its presentation leaves the step's picture unshown: the module
// goes on drawing on memory of its own until it is made anew, nothing is written
// through the surface that went (a detached segment would fault, a freed one the
// sanitizer build catches), and the new picture is shown whole.
TEST(Window, AResizeBetweenAStepAndItsPresentationLeavesTheOldSurfaceAlone) {
    if (!HaveDisplay()) GTEST_SKIP() << "no display";
    Shown shown(OwnWindow(160, 120), {.virtualTime = true});
    ASSERT_TRUE(shown.ready);
    EXPECT_EQ(WindowMemory(shown.window).use, sys::MemoryUse::DrawnInPlace);
    auto step = [&] {
        shown.system.Advance(30000);
        Animate(shown.animation);
    };
    for (int i = 0; i < 6; ++i) {
        step();
        shown.window.beam.WaitBeamBottom();
    }
    SDL_SetWindowSize(shown.window.sdl, 200, 100);
    std::string error;
    WindowEvent event = WindowEvent::Nothing;
    for (int i = 0; i < 200 && event == WindowEvent::Nothing; ++i) {
        step();  // presented only below, if ever
        event = PollWindow(shown.window, &error);
    }
    ASSERT_EQ(event, WindowEvent::Resized) << error;
    EXPECT_EQ(shown.animation.target.bitMap->pixels, nullptr);
    for (int i = 0; i < 4; ++i) {
        step();
        shown.window.beam.WaitBeamBottom();
    }
    shown.animation.memory = WindowMemory(shown.window);
    ASSERT_TRUE(RestartAnimation(shown.animation, shown.window.width, shown.window.height, &error)) << error;
    ShowPicture(shown.window, shown.system, shown.animation.target.rastPort);
    for (int i = 0; i < 6; ++i) {
        step();
        shown.window.beam.WaitBeamBottom();
    }
    EXPECT_EQ(shown.animation.target.bitMap->width, 200u);
    ExpectShowsThePicture(shown);
}

// With the rate overlay on, the window shows after every call what a run copying the
// whole picture each time shows, with the overlay over it: whether the overlay comes
// mid-run, shrinks, grows, or is counted anew between pictures. The overlay leaves the
// target a copy of the module's picture, so the next blit copies only what changed.
TEST(Window, TheRateOverlayOverPicturesCopiedOnlyWhereTheyChanged) {
    if (!HaveDisplay()) GTEST_SKIP() << "no display";
    const sys::SystemOptions virtualTime{.virtualTime = true};
    WindowOptions options = OwnWindow(320, 120);
    options.showFps = true;
    Shown shown(options, virtualTime), whole(OwnWindow(320, 120), virtualTime);
    ASSERT_TRUE(shown.ready && whole.ready);
    SDL_HideWindow(whole.window.sdl);  // only its picture counts; shown over the other, it would hide it
    BitMap& tracked = *shown.animation.target.bitMap;
    BitMap& copied = *whole.animation.target.bitMap;
    auto call = [&] {
        sys::ForgetCopy(copied);
        for (Shown* run : {&shown, &whole}) {
            run->system.Advance(30000);
            Animate(run->animation);
        }
        // On virtual time the module's wait for the beam returns at once: the test presents.
        shown.window.beam.WaitBeamBottom();
    };
    const struct {
        const char* what;
        const char* text;  // null: the rates counted by the window between pictures
    } steps[] = {
        // clang-format off
        {"before the first count", ""},
        {"the overlay comes", "FPS 100.0  UPDATES 30.0"},
        {"a shorter text", "FPS 10.0"},
        {"a longer one", "FPS 60.0  UPDATES 30.0"},
        {"counted between pictures", nullptr},
        {"the pictures after it", "FPS 60.0"},
        // clang-format on
    };
    ASSERT_EQ(tracked.bytesPerRow, copied.bytesPerRow);
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        if (step.text) {
            shown.window.rateText = step.text;
            shown.window.rateStart = std::chrono::steady_clock::now() + std::chrono::hours(1);  // no count
        } else {
            shown.window.rateStart = std::chrono::steady_clock::now() - std::chrono::seconds(2);
            const std::string before = shown.window.rateText;
            shown.window.beam.WaitBeamBottom();
            EXPECT_NE(shown.window.rateText, before);
            EXPECT_EQ(PixelsAmiss(shown, copied), 0);
            continue;
        }
        for (int i = 0; i < 12; ++i) {
            call();
            ASSERT_EQ(PixelsAmiss(shown, copied), 0) << "call " << i;
            ASSERT_EQ(std::memcmp(tracked.pixels, copied.pixels, size_t(copied.bytesPerRow) * copied.rows), 0)
                << "the target picture holds more than the module's, call " << i;
            EXPECT_NE(tracked.copyOf, 0u) << "the next blit copies the whole picture";
        }
    }
}

TEST(Window, DrawsIntoAForeignWindowAndFollowsItsSizeAndItsEnd) {
    if (!HaveDisplay()) GTEST_SKIP() << "no display";
    TestXWindow foreign;
    ASSERT_TRUE(MakeTestXWindow(foreign, 320, 200));
    {
        Shown shown(Into(foreign));
        ASSERT_TRUE(shown.ready);
        EXPECT_EQ(shown.window.width, 320);
        EXPECT_EQ(shown.Run(10), WindowEvent::Nothing);
        EXPECT_GT(shown.window.updates, 0u);

        ResizeTestXWindow(foreign, 240, 180);
        EXPECT_EQ(shown.Run(120), WindowEvent::Resized);
        EXPECT_EQ(shown.animation.target.bitMap->width, 240u);
        EXPECT_EQ(shown.animation.target.bitMap->rows, 180u);
        EXPECT_EQ(shown.Run(10), WindowEvent::Nothing);
        ExpectShowsThePicture(shown);

        DestroyTestXWindow(foreign);
        EXPECT_EQ(shown.Run(120), WindowEvent::Gone);
    }
    DestroyTestXWindow(foreign);
}

// A window wider than the largest picture, as a saver's on a row of screens is: it
// shows the largest picture of its shape stretched over it, and follows it back to a
// size a picture can have.
TEST(Window, AForeignWindowWiderThanAPictureShowsTheLargestStretched) {
    if (!HaveDisplay()) GTEST_SKIP() << "no display";
    TestXWindow foreign;
    ASSERT_TRUE(MakeTestXWindow(foreign, 17000, 40));
    {
        Shown shown(Into(foreign));
        ASSERT_TRUE(shown.ready);
        EXPECT_EQ(shown.animation.target.bitMap->width, 16384u);
        EXPECT_EQ(shown.animation.target.bitMap->rows, 39u);  // 40 * 16384 / 17000, rounded
        EXPECT_EQ(shown.Run(10), WindowEvent::Nothing);
        EXPECT_GT(shown.window.updates, 0u);
        // A picture whose pixels are their column numbers: each pixel of the window on
        // the screen shows the column its place stretches to.
        BitMap& picture = *shown.animation.target.bitMap;
        for (uint32_t y = 0; y < picture.rows; ++y)
            for (uint32_t x = 0; x < picture.width; ++x)
                reinterpret_cast<uint32_t*>(picture.pixels + y * picture.bytesPerRow)[x] = x;
        sys::MarkAllChanged(picture);
        ++shown.animation.target.rastPort->blits;
        shown.window.beam.WaitBeamBottom();
        std::vector<uint32_t> shownPixels;
        ASSERT_TRUE(ReadXWindow(foreign.id, 1000, 39, shownPixels));
        for (int x = 0; x < 1000; x += 37)
            EXPECT_NEAR(double(shownPixels[size_t(x)] & 0xFFFFFF), x * 16384.0 / 17000, 1.0) << "column " << x;

        ResizeTestXWindow(foreign, 16385, 3);
        EXPECT_EQ(shown.Run(120), WindowEvent::Resized);
        EXPECT_EQ(shown.animation.target.bitMap->width, 16384u);
        EXPECT_EQ(shown.animation.target.bitMap->rows, 3u);

        ResizeTestXWindow(foreign, 240, 180);
        EXPECT_EQ(shown.Run(120), WindowEvent::Resized);
        EXPECT_EQ(shown.animation.target.bitMap->width, 240u);
        EXPECT_EQ(shown.Run(10), WindowEvent::Nothing);
        ExpectShowsThePicture(shown);
    }
    DestroyTestXWindow(foreign);
}

// The pointer at x, y in the window, moved by dx, dy since SDL last saw it (0, 0: SDL
// reports where it is, as after it entered the window).
SDL_Event Motion(int x, int y, int dx, int dy) {
    SDL_Event event = {};
    event.type = SDL_MOUSEMOTION;
    event.motion.x = x;
    event.motion.y = y;
    event.motion.xrel = dx;
    event.motion.yrel = dy;
    return event;
}

SDL_Event Of(uint32_t type) {
    SDL_Event event = {};
    event.type = type;
    if (type == SDL_KEYDOWN) event.key.keysym.sym = SDLK_a;
    return event;
}

SDL_Event WindowChange(uint8_t what) {
    SDL_Event event = {};
    event.type = SDL_WINDOWEVENT;
    event.window.event = what;
    return event;
}

TEST(Window, QuitOnInputEndsOnAKeyAClickOrAMoveButNotOnJitter) {
    if (!HaveDisplay()) GTEST_SKIP() << "no display";
    const struct {
        const char* what;
        bool quitOnInput;
        std::vector<SDL_Event> events;
        WindowEvent result;
    } cases[] = {
        {"the first motion says where the pointer is", true, {Motion(40, 40, 0, 0)}, WindowEvent::Nothing},
        {"two pixels are jitter",
         true,
         {Motion(40, 40, 0, 0), Motion(42, 38, 2, -2), Motion(38, 42, -4, 4)},
         WindowEvent::Nothing},
        {"three pixels are a move", true, {Motion(40, 40, 0, 0), Motion(43, 40, 3, 0)}, WindowEvent::Quit},
        // A compositor making the window full screen: the pointer left and entered it
        // again, pixels away in the window, and did not move.
        {"a leave and an enter are no move",
         true,
         {Motion(40, 40, 0, 0), WindowChange(SDL_WINDOWEVENT_LEAVE), WindowChange(SDL_WINDOWEVENT_ENTER),
          Motion(52, 52, 0, 0)},
         WindowEvent::Nothing},
        {"a report of where the pointer is, without a move",
         true,
         {Motion(40, 40, 0, 0), Motion(52, 52, 0, 0)},
         WindowEvent::Nothing},
        {"the window moved under the pointer",
         true,
         {Motion(40, 40, 0, 0), WindowChange(SDL_WINDOWEVENT_MOVED), Motion(52, 52, 12, 12)},
         WindowEvent::Nothing},
        {"a move once the window settled",
         true,
         {Motion(40, 40, 0, 0), WindowChange(SDL_WINDOWEVENT_ENTER), Motion(52, 52, 0, 0), Motion(55, 52, 3, 0)},
         WindowEvent::Quit},
        {"a key", true, {Of(SDL_KEYDOWN)}, WindowEvent::Quit},
        {"a click", true, {Of(SDL_MOUSEBUTTONDOWN)}, WindowEvent::Quit},
        {"the wheel", true, {Of(SDL_MOUSEWHEEL)}, WindowEvent::Quit},
        {"a window that does not quit on input",
         false,
         {Of(SDL_KEYDOWN), Of(SDL_MOUSEBUTTONDOWN), Motion(0, 0, 0, 0), Motion(100, 100, 100, 100)},
         WindowEvent::Nothing},
    };
    for (const auto& c : cases) {
        WindowOptions options = OwnWindow(160, 120);
        options.quitOnInput = c.quitOnInput;
        Shown shown(options);
        ASSERT_TRUE(shown.ready);
        shown.Run(2);
        // Whatever the real pointer did so far, the events below come first.
        shown.window.pointerSeen = false;
        for (SDL_Event event : c.events) {
            event.window.windowID = SDL_GetWindowID(shown.window.sdl);  // where every kind keeps it
            SDL_PushEvent(&event);
        }
        EXPECT_EQ(shown.Run(3), c.result) << c.what;
    }
}

TEST(Window, FullScreenCoversTheDisplayWithoutAPointer) {
    if (!HaveDisplay()) GTEST_SKIP() << "no display";
    WindowOptions options;
    options.fullscreen = true;
    Shown shown(options);
    ASSERT_TRUE(shown.ready);
    SDL_Rect bounds;
    ASSERT_EQ(SDL_GetDisplayBounds(0, &bounds), 0);
    EXPECT_EQ(shown.window.width, bounds.w);
    EXPECT_EQ(shown.window.height, bounds.h);
    EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_DISABLE);
    EXPECT_EQ(shown.Run(5), WindowEvent::Nothing);
}

TEST(Window, ADisplayThatIsNotThereIsAOneLineError) {
    if (!HaveDisplay()) GTEST_SKIP() << "no display";
    HostWindow window;
    WindowOptions options;
    options.fullscreen = true;
    options.monitor = 3;
    std::string error;
    EXPECT_FALSE(OpenWindow(window, options, &error));
    EXPECT_EQ(error, "there is no display 3 (there is 1, display 0)");
}

// XScreenSaver keeps the hack's settings; whatever the settings file holds, the
// hack draws what its command line says.
TEST(Hack, AGarbageSettingsFileDoesNotStopItFromAnimating) {
    if (!HaveDisplay()) GTEST_SKIP() << "no display";
    ScratchFolder config;
    config.Write("lumitrail/settings", {'n', 'o', 'n', 's', 'e', 'n', 's', 'e', '\n', 0xff, '=', '\n'});
    const char* saved = std::getenv("XDG_CONFIG_HOME");
    std::string restore = saved ? saved : "";
    setenv("XDG_CONFIG_HOME", config.path.c_str(), 1);
    Args args("--root --calls 60 --particles 300 --background white --fade no-fade");
    EXPECT_EQ(RunWindow(args.argc(), args.data()), 0);
    if (saved) setenv("XDG_CONFIG_HOME", restore.c_str(), 1);
    else unsetenv("XDG_CONFIG_HOME");
    EXPECT_GT(RootColours(320, 240), 10);
}

// The program itself, `run --fullscreen`, once it animates on the screen; -1 when it
// did not within 20 s (and was ended).
pid_t StartFullScreen() {
    pid_t pid = fork();
    if (pid == 0) {
        execl(LUMITRAIL, "lumitrail", "run", "--fullscreen", static_cast<char*>(nullptr));
        _exit(127);
    }
    if (pid > 0 && !AwaitRootColours(10, 20000)) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        return -1;
    }
    return pid;
}

// The program itself, full screen, ended by each of the signals that end a run: the
// instance and the module are ended first, then the process ends by the signal (as
// XScreenSaver and shells expect of a program that was stopped); it is gone
// at once, not after SDL's waits for a window manager (over 100 ms even without one).
// The quickest of five runs: SDL's wait is there in every run, while a machine busy
// with other tests only slows some.
#if defined(__SANITIZE_ADDRESS__)
constexpr auto kExitBound = std::chrono::milliseconds(400);
#else
constexpr auto kExitBound = std::chrono::milliseconds(100);
#endif

TEST(Run, ASignalEndsTheProgramAtOnce) {
    if (!HaveDisplay()) GTEST_SKIP() << "no display";
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        std::vector<std::chrono::steady_clock::duration> times;
        for (int run = 0; run < 5; ++run) {
            pid_t pid = StartFullScreen();
            ASSERT_GT(pid, 0) << "no animation on the screen";
            auto start = std::chrono::steady_clock::now();
            kill(pid, signal);
            int status = 0;
            ASSERT_EQ(waitpid(pid, &status, 0), pid);
            times.push_back(std::chrono::steady_clock::now() - start);
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal)
                << "signal " << signal << ", status " << status;
        }
        EXPECT_LT(*std::min_element(times.begin(), times.end()), kExitBound) << "signal " << signal;
    }
}

// Where the X server offers no GPU the full-screen window is shown from its own
// surface from the start: the GL library, whose compiler for the processor would be
// most of the process's memory and of its start-up, is never loaded.
TEST(Run, WithoutAGpuTheGlLibraryIsNeverLoaded) {
    if (!HaveDisplay()) GTEST_SKIP() << "no display";
    TestXWindow probe;
    ASSERT_TRUE(MakeTestXWindow(probe, 8, 8));
    bool gpu = XOffersGpu(probe.display);
    DestroyTestXWindow(probe);
    if (gpu) GTEST_SKIP() << "the display offers a GPU";
    pid_t pid = StartFullScreen();
    ASSERT_GT(pid, 0) << "no animation on the screen";
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    std::vector<std::string> gl;
    for (std::string line; std::getline(maps, line);)
        if (line.find("libGL") != std::string::npos || line.find("_dri.so") != std::string::npos) gl.push_back(line);
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    EXPECT_TRUE(gl.empty()) << gl.front();
}

TEST(Window, AWindowThatDoesNotExistIsAOneLineError) {
    if (!HaveDisplay()) GTEST_SKIP() << "no display";
    HostWindow window;
    WindowOptions options;
    options.foreign = 0x7ffffff;
    std::string error;
    EXPECT_FALSE(OpenWindow(window, options, &error));
    EXPECT_EQ(error, "there is no window 0x7ffffff on the display");

    TestXWindow inputOnly;
    ASSERT_TRUE(MakeTestXWindow(inputOnly, 64, 48, true));
    options.foreign = uint32_t(inputOnly.id);
    EXPECT_FALSE(OpenWindow(window, options, &error));
    char expected[80];
    std::snprintf(expected, sizeof expected, "the window 0x%lx takes input only and cannot be drawn in", inputOnly.id);
    EXPECT_EQ(error, expected);
    DestroyTestXWindow(inputOnly);
}

}  // namespace
