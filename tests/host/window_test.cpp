#include "host/window.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "host/animation.h"
#include "softgl/softgl.h"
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

    explicit Shown(const WindowOptions& options) {
        system.SetGL(&soft);
        std::string error;
        if (!OpenWindow(window, options, &error)) {
            ADD_FAILURE() << error;
            return;
        }
        EXPECT_TRUE(OpenBlankerModule(system, "Lumitrail.btd", module, &error)) << error;
        animation = {&system, &module, true, &window.beam, {}, nullptr, {}, nullptr};
        ready = StartAnimation(animation, window.width, window.height, &error);
        EXPECT_TRUE(ready) << error;
        if (ready) ShowPicture(window, animation.target.rastPort);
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
                EXPECT_TRUE(RestartAnimation(animation, window.width, window.height, &error)) << error;
                ShowPicture(window, animation.target.rastPort);
            }
            if (event != WindowEvent::Nothing) return event;
        }
        return WindowEvent::Nothing;
    }
};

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

TEST(Window, ShowsEachNewPictureOnceAndWaitsOneBlankPerCall) {
    if (!HaveDisplay()) GTEST_SKIP() << "no display";
    Shown shown(OwnWindow(160, 120));
    ASSERT_TRUE(shown.ready);
    uint32_t blits = shown.animation.target.rastPort->blits;
    EXPECT_EQ(shown.Run(30), WindowEvent::Nothing);
    EXPECT_EQ(shown.window.frames, 30u);
    EXPECT_GT(shown.window.updates, 0u);
    EXPECT_EQ(shown.window.updates, shown.animation.target.rastPort->blits - blits);

    // What the window shows is the target picture.
    std::vector<uint32_t> shownPixels(160 * 120);
    ASSERT_EQ(SDL_RenderReadPixels(shown.window.renderer, nullptr, SDL_PIXELFORMAT_RGB888, shownPixels.data(),
                                   160 * 4),
              0)
        << SDL_GetError();
    const BitMap& picture = *shown.animation.target.bitMap;
    int differ = 0, lit = 0;
    for (uint32_t y = 0; y < 120; ++y)
        for (uint32_t x = 0; x < 160; ++x) {
            uint32_t want = reinterpret_cast<const uint32_t*>(picture.pixels + y * picture.bytesPerRow)[x] & 0xFFFFFF;
            differ += (shownPixels[y * 160 + x] & 0xFFFFFF) != want;
            lit += want != (reinterpret_cast<const uint32_t*>(picture.pixels)[0] & 0xFFFFFF);
        }
    EXPECT_EQ(differ, 0);
    EXPECT_GT(lit, 0) << "no trains drawn";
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
}

TEST(Window, DrawsIntoAForeignWindowAndFollowsItsSizeAndItsEnd) {
    if (!HaveDisplay()) GTEST_SKIP() << "no display";
    TestXWindow foreign;
    ASSERT_TRUE(MakeTestXWindow(foreign, 320, 200));
    WindowOptions options;
    options.foreign = uint32_t(foreign.id);
    {
        Shown shown(options);
        ASSERT_TRUE(shown.ready);
        EXPECT_EQ(shown.window.width, 320);
        EXPECT_EQ(shown.Run(10), WindowEvent::Nothing);
        EXPECT_GT(shown.window.updates, 0u);

        ResizeTestXWindow(foreign, 240, 180);
        EXPECT_EQ(shown.Run(120), WindowEvent::Resized);
        EXPECT_EQ(shown.animation.target.bitMap->width, 240u);
        EXPECT_EQ(shown.animation.target.bitMap->rows, 180u);

        DestroyTestXWindow(foreign);
        EXPECT_EQ(shown.Run(120), WindowEvent::Gone);
    }
    DestroyTestXWindow(foreign);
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
