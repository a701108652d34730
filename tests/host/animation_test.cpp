/*
 * Runs the host's start, restart and stop of an animation against a virtual system that draws
 * through softgl, and checks separately how picture sizes are fitted to the limits. Host opens the
 * module and ties system, trace and animation together; a test then starts the animation, steps it
 * and closes the module. The system's ledger is the measure for leaks, so it is compared with
 * empty only after the module is closed. The trace text shows in which order instances were
 * created and ended.
 */
#include "host/core/animation.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "softgl/softgl.h"

namespace {

sys::SystemOptions Virtual() {
    sys::SystemOptions options;
    options.virtualTime = true;
    options.start = {17000, 600, 1234};
    return options;
}

// A virtual system with softgl, the module opened on it, and the host markers of the
// animation going to a text.
struct Host {
    // The order of these members matters: soft takes the ledger of system, file takes the
    // addresses of text and size, and trace takes file.
    sys::System system{Virtual()};
    softgl::SoftGL soft{&system.ledger()};
    char* text = nullptr;
    size_t size = 0;
    std::FILE* file = open_memstream(&text, &size);
    sys::Trace trace{file};
    OpenModule module;
    Animation animation;

    Host() {
        system.SetGL(&soft);
        std::string error;
        EXPECT_TRUE(OpenBlankerModule(system, "Lumitrail.btd", module, &error)) << error;
        // The animation points at members of this Host, so a Host must stay where it was built.
        animation = {.system = &system, .module = &module, .withScreen = true, .trace = &trace};
    }
    ~Host() {
        std::fclose(file);
        std::free(text);
    }
    std::string Markers() {
        // The memory stream brings text and size up to date only on a flush or close.
        std::fflush(file);
        return std::string(text, size);
    }
    void Run(int calls) {
        for (int i = 0; i < calls; ++i) {
            system.Advance(30000);
            Animate(animation);
        }
    }
};

TEST(Animation, ARestartEndsTheInstanceAndMakesOneOfTheNewSizeLeakingNothing) {
    Host host;
    std::string error;
    ASSERT_TRUE(StartAnimation(host.animation, 64, 48, &error)) << error;
    host.Run(3);
    // What one running instance holds. The restart must come back to this same text, so neither
    // the ended instance nor its target may stay behind.
    std::string live = host.system.ledger().summary();

    ASSERT_TRUE(RestartAnimation(host.animation, 40, 30, &error)) << error;
    EXPECT_EQ(host.Markers(), "# create\n# end\n# create\n");
    EXPECT_NE(host.animation.instance, nullptr);
    EXPECT_EQ(host.animation.target.bitMap->width, 40u);
    EXPECT_EQ(host.animation.target.bitMap->rows, 30u);
    EXPECT_EQ(host.animation.target.drawTarget->width.get(), 40u);
    EXPECT_EQ(host.system.ledger().summary(), live);
    host.Run(3);
    EXPECT_GT(host.animation.target.rastPort->blits, 0u);

    StopAnimation(host.animation);
    StopAnimation(host.animation);  // nothing left to stop
    CloseBlankerModule(host.system, host.module);
    EXPECT_TRUE(host.system.ledger().empty()) << host.system.ledger().summary();
}

TEST(Animation, AFailedRestartReportsTheModulesTextAndCodeAndLeaksNothing) {
    Host host;
    std::string error;
    ASSERT_TRUE(StartAnimation(host.animation, 64, 48, &error)) << error;
    // Set after the first start, so that only the restart meets the fault. The old instance is not
    // kept as a fallback: instance and bitmap are both null afterwards.
    host.system.ledger().FailEvery(sys::Resource::GLBinding);
    EXPECT_FALSE(RestartAnimation(host.animation, 32, 24, &error));
    EXPECT_EQ(error.rfind("the module could not start the animation", 0), 0u) << error;
    EXPECT_NE(error.find("(error code 2)"), std::string::npos) << error;
    EXPECT_EQ(error.find('\n'), std::string::npos);
    EXPECT_EQ(host.animation.instance, nullptr);
    EXPECT_EQ(host.animation.target.bitMap, nullptr);
    host.system.ledger().ClearFaults();
    CloseBlankerModule(host.system, host.module);
    EXPECT_TRUE(host.system.ledger().empty()) << host.system.ledger().summary();
}

// A target larger than the system makes is refused with the limit, not as a lack of memory.
TEST(Animation, ATargetBeyondTheLimitsSaysTheLimit) {
    Host host;
    std::string error;
    EXPECT_FALSE(StartAnimation(host.animation, 19200, 1080, &error));
    EXPECT_EQ(error, "cannot make a 19200x1080 picture (" + LargestPicture() + ")");
    CloseBlankerModule(host.system, host.module);
    EXPECT_TRUE(host.system.ledger().empty()) << host.system.ledger().summary();
}

// The largest picture of a window's shape, for a window larger than a picture can be.
struct FitCase {
    int32_t width, height;
    int32_t fitWidth, fitHeight;
};

void PrintTo(const FitCase& c, std::ostream* out) { *out << c.width << "x" << c.height; }

class FitPictures : public testing::TestWithParam<FitCase> {};

TEST_P(FitPictures, KeepTheShapeWithinTheLimits) {
    const FitCase& c = GetParam();
    int32_t width = c.width, height = c.height;
    // FitPicture changes both sizes in place and returns true when they already fitted.
    EXPECT_EQ(FitPicture(width, height), c.width == c.fitWidth && c.height == c.fitHeight);
    EXPECT_EQ(width, c.fitWidth);
    EXPECT_EQ(height, c.fitHeight);
    EXPECT_TRUE(sys::PictureFits(width, height));
}

// 19200x1080 is held to 16384 wide, and 1080 * 16384 / 19200 = 921.6 gives 922. 40000x1 would
// shrink to a height of 0.4, but a side stays at least 1. The area counts too: 16384x8192 has both
// sides in range, yet comes down to 11584x5793, which is 67106112 pixels, just under the 67108864
// of 16384x4096.
INSTANTIATE_TEST_SUITE_P(Sizes, FitPictures,
                         testing::Values(FitCase{1920, 1080, 1920, 1080}, FitCase{16384, 4096, 16384, 4096},
                                         FitCase{19200, 1080, 16384, 922}, FitCase{16385, 3, 16384, 3},
                                         FitCase{40000, 1, 16384, 1}, FitCase{1, 40000, 1, 16384},
                                         FitCase{16384, 8192, 11584, 5793}, FitCase{32767, 32767, 8192, 8192}));

}  // namespace
