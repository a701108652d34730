/*
 * Drives the host's animation calls against a system on virtual time, with softgl drawing and a
 * freshly opened module, and checks what a restart leaves behind. Each test builds its own Host,
 * starts an animation, restarts it at another size and then looks at the target, the host markers
 * and the system's ledger. The module has to be closed before the ledger is expected to be empty.
 */
#include "host/animation.h"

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
    // Members are built in this order and lean on it: softgl takes the system's ledger, and the
    // trace takes the stream, which itself writes to text and size. The animation later keeps
    // pointers to several of them.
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
        animation = {&system, &module, true, nullptr, {}, &trace, {}, nullptr, {}};
    }
    ~Host() {
        // Closing the stream brings text up to date for the last time, so the buffer can be freed
        // only afterwards.
        std::fclose(file);
        std::free(text);
    }
    std::string Markers() {
        // A memory stream sets text and size only on a flush or close; without this the string
        // could be stale.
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
    // Taken while one instance runs. The restarted animation must give the same summary, so
    // anything left over from the first would show.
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
    // Set only after the first start, so that the first instance exists and its replacement is
    // what fails. The old one is not brought back: instance and bitmap must both be null.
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

}  // namespace
