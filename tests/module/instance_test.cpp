/*
 * Creates instances through the module's vector table and checks what a tag list turns into:
 * clamped settings, values derived from the target's size, the fade, and the outcome when a
 * resource is refused. The tests read the results straight from the instance's fields. The failure
 * tests compare the ledger's summary before and after a creation, so anything kept shows up as a
 * changed text. An instance has to be ended before its harness goes out of scope, because
 * EndInstance is reached through the harness's base.
 */
#include <gtest/gtest.h>

#include <bit>
#include <climits>
#include <functional>

#include "module/instance.h"
#include "module/settings.h"
#include "tests/fixture/module_system.h"

namespace {

// Passes a tag list exactly as given, for tests that build their own instead of using the
// target's. The cast gives them typed access to the instance's fields.
BlankerInstance* Create(Harness& h, const TagItem* tags) {
    return static_cast<BlankerInstance*>(h.vectors()->CreateInstance(h.base, tags));
}

TEST(CreateInstance, OnlyATargetGivesEveryDefault) {
    Harness h;
    Target t(h);
    // The target is the one tag a creation cannot do without, so whatever else the instance holds
    // must come from defaults.
    TagList tags(h.exec(), {{TargetTag, AddressOf(t.target.drawTarget)}});
    BlankerInstance* inst = Create(h, tags.items);
    ASSERT_NE(inst, nullptr);
    EXPECT_EQ(inst->trains.count, 50);
    EXPECT_EQ(inst->settings.clearInterval, 15);
    EXPECT_EQ(inst->settings.backgroundChoice, 1);
    EXPECT_EQ(inst->step.backgroundArgb, 0xFF000000u);
    EXPECT_EQ(inst->settings.fill, FillChoice::Filled);
    EXPECT_EQ(inst->settings.shape, ShapeChoice::Circles);
    EXPECT_EQ(inst->settings.scheme, ColourScheme::Summer);
    // The bits are spelled out because the comparison is exact: the literal 0.3f is 0x3E99999A,
    // one step above this value.
    EXPECT_EQ(inst->settings.speedFactor, double(std::bit_cast<float>(0x3E999999u)));
    EXPECT_FALSE(inst->settings.rotateShapes);
    EXPECT_EQ(inst->settings.sizeClass, SizeClass::Normal);
    EXPECT_EQ(inst->settings.updateRateIndex, 0);
    EXPECT_EQ(inst->settings.fadeIndex, 0);
    EXPECT_EQ(inst->fade.alpha, 0.0);
    EXPECT_FALSE(inst->fade.slow);
    EXPECT_EQ(inst->step.fadeCounter, 0);
    // The harness starts at day 17000, minute 600, tick 1234. That is 17000 * 86400 + 600 * 60 +
    // 1234 / 50 = 1468836024 seconds, with the ticks rounded down to 24 s, and the default clear
    // interval of 15 s comes on top.
    EXPECT_EQ(inst->step.nextClearTime, 1468836024 + 15);
    h.vectors()->EndInstance(h.base, inst);
}

// Each row sets one tag beside the target and reads back one field. Numeric ranges clamp at both
// ends, so a count of 301 gives 300 and INT32_MIN gives 1. Shape and scheme are not clamped: shape
// 9 and scheme -1 come through as they are, while shape 0x10004 loses its high bits and becomes 4.
// A rotate value of 2 counts as plain true.
TEST(CreateInstance, ClampsAndKeepsSettings) {
    using Field = std::function<double(const BlankerInstance*)>;
    // These return double so that counts, flags and enumerations fit one table and one comparison.
    const Field count = [](auto* i) { return i->trains.count; };
    const Field clear = [](auto* i) { return i->settings.clearInterval; };
    const Field fill = [](auto* i) { return double(i->settings.fill); };
    const Field speed = [](auto* i) { return i->settings.speedFactor; };
    const Field background = [](auto* i) { return i->settings.backgroundChoice; };
    const Field update = [](auto* i) { return i->settings.updateRateIndex; };
    const Field fade = [](auto* i) { return i->settings.fadeIndex; };
    const Field shape = [](auto* i) { return double(i->settings.shape); };
    const Field scheme = [](auto* i) { return double(i->settings.scheme); };
    const Field rotate = [](auto* i) { return i->settings.rotateShapes; };
    const Field size = [](auto* i) { return double(i->settings.sizeClass); };
    const struct {
        uint32_t tag;
        int32_t value;
        // A reference to one of the named functions above, which therefore have to outlive the
        // table.
        const Field& field;
        double expected;
    } cases[] = {
        {PrefParticleCount, 0, count, 1},
        {PrefParticleCount, 301, count, 300},
        {PrefParticleCount, INT32_MIN, count, 1},
        {PrefClearInterval, 0, clear, 1},
        {PrefClearInterval, 3000, clear, 300},
        {PrefFillShapes, 7, fill, 3},
        {PrefFillShapes, -1, fill, 0},
        {PrefMovementSpeed, -1, speed, double(MovementSpeedTable[0])},
        {PrefMovementSpeed, 9, speed, double(std::bit_cast<float>(0x3FF33333u))},
        {PrefBackgroundColour, 35, background, 34},
        {PrefBackgroundColour, -3, background, 0},
        {PrefUpdatesPerSecond, 6, update, 5},
        {PrefUpdatesPerSecond, -1, update, 0},
        {PrefFadeTime, 12, fade, 11},
        {PrefFadeTime, -4, fade, 0},
        {PrefShape, 0x10004, shape, 4},
        {PrefShape, 9, shape, 9},
        {PrefColourScheme, -1, scheme, -1},
        {PrefRotateShapes, 2, rotate, 1},
        {PrefShapeSize, 4, size, 4},
        {PrefShapeSize, -2, size, 0},
    };
    Harness h;
    Target t(h);
    for (const auto& c : cases) {
        // Tag data is unsigned, so -1 travels as 0xFFFFFFFF. The rows that expect the lower bound
        // hold only if the module reads it back as signed.
        TagList tags(h.exec(), {{TargetTag, AddressOf(t.target.drawTarget)}, {c.tag, uint32_t(c.value)}});
        BlankerInstance* inst = Create(h, tags.items);
        ASSERT_NE(inst, nullptr);
        EXPECT_EQ(c.field(inst), c.expected) << std::hex << c.tag << " = " << std::dec << c.value;
        h.vectors()->EndInstance(h.base, inst);
    }
}

// Size 77 lies beyond the fixed classes, the highest of which is 4 in the table above. The result
// depends on the random state, so the test asks for a real class and not for a particular one.
TEST(CreateInstance, RandomSizeDrawsOneClassForTheInstance) {
    Harness h;
    Target t(h);
    TagList tags(h.exec(), {{TargetTag, AddressOf(t.target.drawTarget)}, {PrefShapeSize, 77}});
    BlankerInstance* inst = Create(h, tags.items);
    ASSERT_NE(inst, nullptr);
    EXPECT_GE(inst->settings.sizeClass, SizeClass::Tiny);
    EXPECT_LE(inst->settings.sizeClass, SizeClass::Huge);
    h.vectors()->EndInstance(h.base, inst);
}

// The rows fit r = ceil(area / 115200), with a pulse scale of max(r, 2) and an alpha divisor of r
// + 5. For 640 x 480 the area is 307200, so r is 3 and the two values are 3 and 8. At 1 x 1, r is
// 1: the scale is held at 2 but the divisor is 6, so the lower limit does not reach the divisor.
// The two ranges also stop at 2.
TEST(CreateInstance, DerivesTheAreaValues) {
    const struct {
        int32_t width, height, velRange, accRange;
        double pulseScale, alphaDivisor;
    } cases[] = {
        {320, 240, 2, 3, 2.0, 6.0},       {640, 480, 4, 10, 3.0, 8.0}, {1280, 720, 12, 29, 8.0, 13.0},
        {1920, 1080, 27, 65, 18.0, 23.0}, {1, 1, 2, 2, 2.0, 6.0},
    };
    Harness h;
    for (const auto& c : cases) {
        Target t(h, c.width, c.height);
        auto* inst = Create(h.base, t);
        ASSERT_NE(inst, nullptr);
        EXPECT_EQ(inst->area.velRange, c.velRange) << c.width;
        EXPECT_EQ(inst->area.accRange, c.accRange) << c.width;
        EXPECT_EQ(inst->area.pulseScale, c.pulseScale) << c.width;
        EXPECT_EQ(inst->area.alphaDivisor, c.alphaDivisor) << c.width;
        EXPECT_EQ(inst->area.widthF, float(c.width));
        h.vectors()->EndInstance(h.base, inst);
    }
}

// Alpha is the time of one step divided by the fade time. With 30000 against 25000000 that is
// 0.0012, which is tripled to 0.0036 and marked slow; 30000 against 10000000 gives 0.003 and stays
// as it is. A long step with a short fade may exceed 1, as the 4.0 shows. Fade index 0 means no
// fade, and -1 is clamped to it.
TEST(CreateInstance, DerivesTheFade) {
    const struct {
        int32_t update, fade;
        double alpha;
        bool slow;
    } cases[] = {
        {0, 1, 3 * 30000.0 / 25000000.0, true},
        {0, 2, 3 * 30000.0 / 15000000.0, true},
        {0, 3, 30000.0 / 10000000.0, false},
        {0, 11, 30000.0 / 50000.0, false},
        {1, 4, 40000.0 / 5000000.0, false},
        {5, 11, 4.0, false},
        {0, 0, 0.0, false},
        {0, -1, 0.0, false},
    };
    Harness h;
    Target t(h);
    for (const auto& c : cases) {
        TagList tags(h.exec(), {{TargetTag, AddressOf(t.target.drawTarget)},
                                {PrefUpdatesPerSecond, uint32_t(c.update)},
                                {PrefFadeTime, uint32_t(c.fade)}});
        BlankerInstance* inst = Create(h, tags.items);
        ASSERT_NE(inst, nullptr);
        // Compared exactly, so the expected values in the table must keep their order of
        // multiplication and division; another order may round differently.
        EXPECT_EQ(inst->fade.alpha, c.alpha) << c.update << "/" << c.fade;
        EXPECT_EQ(inst->fade.slow, c.slow) << c.update << "/" << c.fade;
        h.vectors()->EndInstance(h.base, inst);
    }
    EXPECT_DOUBLE_EQ(3 * 30000.0 / 25000000.0, 0.0036);
}

// A later duplicate does not override an earlier tag: 5 stands although 9 follows.
TEST(CreateInstance, TheFirstOfRepeatedTagsCounts) {
    Harness h;
    Target t(h);
    TagList tags(h.exec(),
                 {{TargetTag, AddressOf(t.target.drawTarget)}, {PrefParticleCount, 5}, {PrefParticleCount, 9}});
    BlankerInstance* inst = Create(h, tags.items);
    ASSERT_NE(inst, nullptr);
    EXPECT_EQ(inst->trains.count, 5);
    h.vectors()->EndInstance(h.base, inst);
}

TEST(CreateInstance, NullInstancesAreHarmless) {
    Harness h;
    EXPECT_EQ(h.vectors()->EndInstance(h.base, nullptr), 0);
    EXPECT_EQ(h.vectors()->AnimateFrame(h.base, nullptr), 0);
    // Nothing was taken from the buffer before, so this also covers opening the module: no GL call
    // up to here.
    EXPECT_EQ(h.buffer.Take(), "");
}

// Each way creation can fail: null, the code the host sees, a report, and nothing kept.
TEST(CreateInstance, EveryFailureGivesEverythingBack) {
    // The code separates two groups. It is 0 when a library, the context or a usable target is
    // lacking, and 2 when memory, a port, the device, a bitmap or the binding is refused. A width
    // of 100000 is positive and so belongs to the second group, unlike a width of zero.
    const struct {
        const char* what;
        std::function<void(Harness&, Target&)> arrange;
        uint32_t code;
    } cases[] = {
        {"no utility", [](Harness& h, Target&) { h.system.Withhold("utility.library"); }, 0},
        {"no cybergraphics", [](Harness& h, Target&) { h.system.Withhold("cybergraphics.library"); }, 0},
        {"no context", [](Harness& h, Target&) { h.system.ledger().FailEvery(sys::Resource::GLContext); }, 0},
        {"no target", [](Harness&, Target& t) { t.target.tags[0].ti_Tag = TAG_IGNORE; }, 0},
        {"no rastport", [](Harness&, Target& t) { t.target.drawTarget->rastPort = 0u; }, 0},
        {"zero width", [](Harness&, Target& t) { t.target.drawTarget->width = 0u; }, 0},
        {"negative height", [](Harness&, Target& t) { t.target.drawTarget->height = uint32_t(-5); }, 0},
        {"no memory", [](Harness& h, Target&) { h.system.ledger().FailEvery(sys::Resource::Memory); }, 2},
        {"no port", [](Harness& h, Target&) { h.system.ledger().FailEvery(sys::Resource::Port); }, 2},
        {"no device", [](Harness& h, Target&) { h.system.ledger().FailEvery(sys::Resource::Device); }, 2},
        {"no bitmap", [](Harness& h, Target&) { h.system.ledger().FailEvery(sys::Resource::BitMap); }, 2},
        {"too large", [](Harness&, Target& t) { t.target.drawTarget->width = 100000u; }, 2},
        {"no binding", [](Harness& h, Target&) { h.system.ledger().FailEvery(sys::Resource::GLBinding); }, 2},
    };
    for (const auto& c : cases) {
        // A new harness for each row, because a withheld library or an altered target would carry
        // over into the next.
        Harness h;
        Target t(h);
        // Taken after the target is built and before the fault is set, so the target's own
        // resources count on both sides of the comparison.
        std::string before = h.system.ledger().summary();
        c.arrange(h, t);
        // Drops any earlier report, so that the text checked below can come only from this
        // creation.
        h.system.TakeReport();
        EXPECT_EQ(Create(h.base, t), nullptr) << c.what;
        // Lifted before the target and the harness are torn down, so the faults end with the
        // creation they were meant for.
        h.system.ledger().ClearFaults();
        EXPECT_EQ(t.target.errorCell->get(), c.code) << c.what;
        EXPECT_NE(h.system.TakeReport(), "") << c.what;
        EXPECT_EQ(h.system.ledger().summary(), before) << c.what;
    }
}

TEST(CreateInstance, ALibraryFailureIsReportedByNameAndVersion) {
    Harness h;
    Target t(h);
    // Withheld after the harness has opened the module, and the creation still fails: this library
    // is looked for when an instance is created.
    h.system.Withhold("cybergraphics.library");
    EXPECT_EQ(Create(h.base, t), nullptr);
    EXPECT_EQ(h.system.TakeReport(), "Could not open cybergraphics.library v0");
}

// Without tags there is no error cell to write to either, so null and an unchanged ledger are all
// there is to check.
TEST(CreateInstance, ANullTagListHasNoTarget) {
    Harness h;
    std::string before = h.system.ledger().summary();
    EXPECT_EQ(h.vectors()->CreateInstance(h.base, nullptr), nullptr);
    EXPECT_EQ(h.system.ledger().summary(), before);
}

TEST(EndInstance, ReleasesAnInstanceThatNeverAnimated) {
    Harness h;
    Target t(h);
    std::string before = h.system.ledger().summary();
    void* inst = Create(h.base, t);
    ASSERT_NE(inst, nullptr);
    // Discards the calls made by the creation, leaving the teardown alone in the trace.
    h.buffer.Take();
    h.vectors()->EndInstance(h.base, inst);
    EXPECT_EQ(h.system.ledger().summary(), before);
    std::string trace = h.buffer.Take();
    // The whole trace is compared: the context is unbound before it is destroyed, and no other GL
    // call is made.
    EXPECT_EQ(trace, "context.unbind\ncontext.destroy\n");
}

// Fail each acquisition of a creation in turn: every run fails cleanly, except a
// failure of the first timer request, which only holds the animation back.
TEST(CreateInstance, SurvivesTheFailureOfAnyAcquisition) {
    uint64_t total = 0;
    {
        Harness h;
        Target t(h);
        // Counting starts after the harness and the target are built, so the total covers the
        // creation alone. It is read before EndInstance for the same reason.
        h.system.ledger().ResetCount();
        void* inst = Create(h.base, t);
        total = h.system.ledger().acquisitions();
        h.vectors()->EndInstance(h.base, inst);
    }
    // Guards the loop below, which would pass without testing anything if the count were zero.
    ASSERT_GT(total, 25u);
    for (uint64_t n = 1; n <= total; ++n) {
        Harness h;
        Target t(h);
        std::string before = h.system.ledger().summary();
        h.system.ledger().FailNth(n);
        void* inst = Create(h.base, t);
        if (n == total) {
            ASSERT_NE(inst, nullptr) << "the timer request is the last acquisition";
            // The instance exists but its first timer request was refused. Five calls, each 30 ms
            // apart, check that it can still be animated and then ended.
            for (int call = 0; call < 5; ++call) {
                h.system.Advance(30000);
                h.vectors()->AnimateFrame(h.base, inst);
            }
            h.vectors()->EndInstance(h.base, inst);
        } else {
            EXPECT_EQ(inst, nullptr) << "acquisition " << n;
        }
        // Holds for both branches: a refused creation and an ended instance must leave the same
        // balance.
        EXPECT_EQ(h.system.ledger().summary(), before) << "acquisition " << n;
    }
}

}  // namespace
