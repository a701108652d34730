// Every acquisition of the module's entry points refused in turn: the first open, the
// opener setup, creation, and the delay requests of the frame timer. A refusal ends in
// the failure result of its entry point with nothing kept, or, where the module is
// meant to carry on without the resource, in a working state that gives everything
// back later.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>

#include "module/frame_timer.h"
#include "module/library.h"
#include "module/settings.h"
#include "tests/fixture/module_system.h"

namespace {

uint64_t AcquisitionsOf(sys::Ledger& ledger, const std::function<void()>& run) {
    ledger.ResetCount();
    run();
    return ledger.acquisitions();
}

// An opener that came up without one resource it may do without (the GL library or
// the locale library) still describes itself, and creation fails only without GL.
void ExpectWorkingOpener(ModuleSystem& rig, Library* base) {
    OpenerData* data = static_cast<ModuleBase*>(base)->data;
    EXPECT_NE(data->gl == nullptr, data->prefs.locale == nullptr) << "exactly one of the two is missing";
    ModuleDescriptor* descriptor = BlankerVectorsOf(base)->Describe(base);
    ASSERT_NE(descriptor, nullptr);
    const be32* items = AtAddress<const be32>(descriptor->prefItems);
    ASSERT_NE(items, nullptr);
    EXPECT_NE(items[10].get(), 0u);
    EXPECT_EQ(items[11].get(), 0u);

    Target screen(rig, 16, 12);
    rig.system.TakeReport();
    BlankerInstance* instance = Create(base, screen);
    if (!data->gl) {
        EXPECT_EQ(instance, nullptr);
        EXPECT_EQ(rig.system.TakeReport(), "Could not open tinygl.library v0");
        return;
    }
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(Animate(rig, base, instance, 30000), Call::Step);
    End(base, instance);
}

TEST(FaultSweep, FirstOpen) {
    ModuleSystem rig;
    const std::string before = rig.ledger().summary();
    const uint64_t total = AcquisitionsOf(rig.ledger(), [&] { rig.exec()->CloseLibrary(rig.Open()); });
    int carriedOn = 0;
    for (uint64_t n = 1; n <= total; ++n) {
        rig.ledger().FailNth(n);
        if (Library* base = rig.Open()) {
            ++carriedOn;
            ExpectWorkingOpener(rig, base);
            rig.exec()->CloseLibrary(base);
        }
        EXPECT_EQ(rig.publicBase->openCnt, 0) << "acquisition " << n;
        EXPECT_EQ(rig.ledger().summary(), before) << "acquisition " << n;
    }
    EXPECT_EQ(carriedOn, 2) << "only tinygl.library and locale.library may be missing";
    EXPECT_TRUE(rig.Unload());
    EXPECT_TRUE(rig.ledger().empty()) << rig.ledger().summary();
    std::printf("first open: %llu acquisitions refused in turn\n", static_cast<unsigned long long>(total));
}

TEST(FaultSweep, OpenerSetup) {
    ModuleSystem rig;
    Library* base = rig.Open();
    ASSERT_NE(base, nullptr);
    auto* opener = static_cast<ModuleBase*>(base);
    OpenerCleanup(opener);
    const std::string before = rig.ledger().summary();
    const uint64_t total = AcquisitionsOf(rig.ledger(), [&] {
        EXPECT_TRUE(OpenerSetup(opener));
        OpenerCleanup(opener);
    });
    int carriedOn = 0;
    for (uint64_t n = 1; n <= total; ++n) {
        rig.ledger().FailNth(n);
        if (OpenerSetup(opener)) {
            ++carriedOn;
            ExpectWorkingOpener(rig, base);
            OpenerCleanup(opener);
        }
        EXPECT_EQ(rig.ledger().summary(), before) << "acquisition " << n;
    }
    EXPECT_EQ(carriedOn, 2) << "only tinygl.library and locale.library may be missing";
    ASSERT_TRUE(OpenerSetup(opener));
    rig.exec()->CloseLibrary(base);
    EXPECT_TRUE(rig.Unload());
    EXPECT_TRUE(rig.ledger().empty()) << rig.ledger().summary();
    std::printf("opener setup: %llu acquisitions refused in turn\n", static_cast<unsigned long long>(total));
}

// The acquisitions of a creation in their order, with the report and the code that
// refusing each one gives; the first delay request comes last and fails nothing.
struct Refusal {
    const char* what;
    int count;
    const char* report;
    uint32_t code;
};
const Refusal kCreation[] = {
    {"utility.library", 1, "Could not open utility.library v37", 0},
    {"cybergraphics.library", 1, "Could not open cybergraphics.library v0", 0},
    {"GL context", 1, "Could not create a GL context", 0},
    {"instance record", 1, "Not enough memory for the animation", 2},
    {"timer record, port, request, device", 4, "Could not open timer.device v0", 2},
    {"particle arrays", 21, "Not enough memory for the particle table", 2},
    {"off-screen bitmap", 1, "Could not allocate the off-screen picture", 2},
    {"context binding", 1, "Could not bind the GL context to the off-screen picture", 2},
};

TEST(FaultSweep, CreateInstance) {
    ModuleSystem rig;
    Library* base = rig.Open();
    ASSERT_NE(base, nullptr);
    Target screen(rig, 64, 48);
    ASSERT_TRUE(screen.made);
    const std::string before = rig.ledger().summary();
    const uint64_t total = AcquisitionsOf(rig.ledger(), [&] { End(base, Create(base, screen)); });

    uint64_t n = 1;
    for (const Refusal& refusal : kCreation) {
        for (int i = 0; i < refusal.count; ++i, ++n) {
            screen.target.errorCell->set(0);
            rig.system.TakeReport();
            rig.ledger().FailNth(n);
            EXPECT_EQ(Create(base, screen), nullptr) << refusal.what << ", acquisition " << n;
            EXPECT_EQ(screen.errorCode(), refusal.code) << refusal.what;
            EXPECT_EQ(rig.system.TakeReport(), refusal.report) << refusal.what;
            EXPECT_EQ(rig.ledger().summary(), before) << refusal.what << ", acquisition " << n;
        }
    }
    ASSERT_EQ(n, total) << "the first delay request is the last acquisition";

    // Without its first delay the instance holds until a poll gets one started, and
    // steps one full delay after that.
    screen.target.errorCell->set(0);
    rig.ledger().FailNth(n);
    BlankerInstance* instance = Create(base, screen);
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(screen.errorCode(), 0u);
    EXPECT_EQ(Animate(rig, base, instance, 30000), Call::Idle);
    EXPECT_EQ(Animate(rig, base, instance, 29999), Call::Idle);
    EXPECT_EQ(Animate(rig, base, instance, 1), Call::Step);
    End(base, instance);
    EXPECT_EQ(rig.ledger().summary(), before);

    rig.exec()->CloseLibrary(base);
    EXPECT_TRUE(rig.Unload());
    std::printf("creation: %llu acquisitions refused in turn\n", static_cast<unsigned long long>(total));
}

// Memory runs out while the animation runs: the step that finds no memory for its next
// delay still happens, then the animation holds (clears go on, each call retries once
// and returns after the display wait) and steps again one full delay after memory is
// back.
TEST(FaultSweep, DelayRequestWithoutMemory) {
    ModuleSystem rig;
    char* text = nullptr;
    size_t size = 0;
    std::FILE* log = open_memstream(&text, &size);
    sys::Trace trace(log);
    Library* base = rig.Open();
    ASSERT_NE(base, nullptr);
    Target screen(rig, 64, 48, {{PrefClearInterval, 10}});
    ASSERT_TRUE(screen.made);
    const std::string before = rig.ledger().summary();
    BlankerInstance* instance = Create(base, screen);
    ASSERT_NE(instance, nullptr);
    for (int i = 0; i < 10; ++i) ASSERT_EQ(Animate(rig, base, instance, 30000), Call::Step);

    rig.ledger().FailEvery(sys::Resource::Memory);
    EXPECT_EQ(Animate(rig, base, instance, 30000), Call::Step);
    EXPECT_TRUE(instance->res.frameTimer->startFailed);
    rig.system.SetTrace(&trace);
    int clears = 0;
    const int calls = 1000;
    for (int i = 0; i < calls; ++i) {
        rig.ledger().ResetCount();
        Call call = Animate(rig, base, instance, 30000);
        ASSERT_NE(call, Call::Step) << "call " << i;
        clears += call == Call::Clear;
        ASSERT_EQ(rig.ledger().acquisitions(), 1u) << "one retry per call";
    }
    rig.system.SetTrace(nullptr);
    std::fflush(log);
    std::string lines(text, size);
    EXPECT_EQ(clears, 3);  // 30 seconds at one clear every 10
    size_t waits = 0;
    for (size_t at = 0; (at = lines.find("WaitBOVP\n", at)) != std::string::npos; at += 9) ++waits;
    EXPECT_EQ(waits, size_t(calls));
    EXPECT_EQ(instance->res.frameTimer->pendingRequest, nullptr);

    rig.ledger().ClearFaults();
    EXPECT_EQ(Animate(rig, base, instance, 30000), Call::Idle);
    EXPECT_FALSE(instance->res.frameTimer->startFailed);
    EXPECT_EQ(Animate(rig, base, instance, 29999), Call::Idle);
    EXPECT_EQ(Animate(rig, base, instance, 1), Call::Step);
    EXPECT_EQ(Animate(rig, base, instance, 30000), Call::Step);
    End(base, instance);
    EXPECT_EQ(rig.ledger().summary(), before);
    rig.exec()->CloseLibrary(base);
    std::fclose(log);
    std::free(text);
}

}  // namespace
