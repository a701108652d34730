/*
 * Steps a blanker instance along a virtual clock and judges each call by the text trace of the
 * drawing and system calls it made. Animation owns the harness, the target and the instance; its
 * Call moves the clock, animates once and hands back that call's trace alone. The small predicates
 * then sort a trace into a clear, a drawn step or neither. Since time moves only through Call,
 * limits can be tested to the microsecond and call counts worked out exactly.
 */
#include <gtest/gtest.h>

#include "module/instance.h"
#include "module/settings.h"
#include "tests/fixture/module_system.h"

namespace {

// One instance on a 64 x 48 target, animated call by call on the virtual clock.
struct Animation {
    // Members are built in this order and the later ones use the earlier: the target needs the
    // harness, the instance needs both. The destructor ends the instance while the other two still
    // exist.
    Harness h;
    Target t;
    BlankerInstance* inst;
    explicit Animation(const SettingTags& tags = {}, bool withScreen = true, DateStamp start = {17000, 600, 1234})
        : h(start), t(h, 64, 48, tags, withScreen), inst(Create(h.base, t)) {
        // Drops what creation traced, so the first Call returns only its own lines.
        h.buffer.Take();
    }
    ~Animation() { h.vectors()->EndInstance(h.base, inst); }
    // One call after `micros` of virtual time; its trace.
    std::string Call(uint64_t micros = 30000) {
        h.system.Advance(micros);
        h.vectors()->AnimateFrame(h.base, inst);
        return h.buffer.Take();
    }
};

bool IsClear(const std::string& trace) { return CountLines(trace, "glClear ") > 0; }
// A clear finishes the context once too, so the finish count alone would take it for a step.
bool IsStep(const std::string& trace) { return !IsClear(trace) && CountLines(trace, "context.finish") == 1; }
// The default circles are polygons, so in the tests that count these, quads come from the fade
// overlay alone.
int Overlays(const std::string& trace) { return CountLines(trace, "glBegin GL_QUADS"); }

TEST(AnimateFrame, TheFirstPictureComesOneDelayAfterCreation) {
    Animation r;
    EXPECT_EQ(r.Call(29999), "WaitBOVP\n");
    std::string step = r.Call(1);
    EXPECT_TRUE(IsStep(step));
    EXPECT_EQ(CountLines(step, "BltBitMapRastPort 0 0 0 0 64 48 0xc0"), 1);
    EXPECT_EQ(CountLines(step, "glBegin GL_POLYGON"), 50);  // one circle per train
    // "WaitBOVP" and its newline are nine characters, so the wait is the last thing a step does.
    EXPECT_EQ(step.substr(step.size() - 9), "WaitBOVP\n");
    EXPECT_EQ(r.Call(29999), "WaitBOVP\n");  // the next delay counts from that step
}

TEST(AnimateFrame, WithoutAScreenNothingWaits) {
    Animation r({}, false);
    EXPECT_EQ(r.Call(10), "");
    std::string step = r.Call(30000);
    EXPECT_TRUE(IsStep(step));
    EXPECT_EQ(CountLines(step, "WaitBOVP"), 0);
}

TEST(AnimateFrame, AtMostOneStepPerCallHoweverLate) {
    Animation r;
    // Five delays have passed, yet one step is drawn and the other four are not owed: the next
    // call, 1 microsecond later, only waits.
    std::string late = r.Call(5 * 30000);
    EXPECT_TRUE(IsStep(late));
    EXPECT_EQ(CountLines(late, "context.finish"), 1);
    EXPECT_EQ(r.Call(1), "WaitBOVP\n");
}

// Created at 1468836024 s and 34 ticks, the clock reaches the clear at +15 s once the
// tick count reaches 1950: after 716 ticks, at T = 14.32 s.
TEST(AnimateFrame, ClearsAtTheFirstCallThatSeesTheClearTime) {
    Animation r;
    int firstClear = 0;
    for (int n = 1; n <= 500 && !firstClear; ++n)
        if (IsClear(r.Call())) firstClear = n;
    EXPECT_EQ(firstClear, 478);  // T = 14.34 s; call 477 at 14.31 s is too early
    // The clear came in second +15, and the next is due one interval of 15 s after that.
    EXPECT_EQ(r.inst->step.nextClearTime, 1468836024 + 15 + 15);
}

TEST(AnimateFrame, AClearShowsTheEmptyBackgroundAndRestartsTheDelay) {
    Animation r({{PrefClearInterval, 1}});
    std::string clear;
    for (int n = 0; n < 100 && !IsClear(clear); ++n) clear = r.Call();
    ASSERT_TRUE(IsClear(clear));
    EXPECT_EQ(CountLines(clear, "glBegin"), 0);
    EXPECT_EQ(CountLines(clear, "context.finish"), 1);
    EXPECT_EQ(CountLines(clear, "glClear GL_COLOR_BUFFER_BIT"), 2);
    EXPECT_EQ(r.Call(29999), "WaitBOVP\n");
    EXPECT_TRUE(IsStep(r.Call(1)));
}

TEST(AnimateFrame, AClearIntervalOfOneClearsAfterEveryTickOfTheSeconds) {
    Animation r({{PrefClearInterval, 1}}, true, {17000, 600, 0});
    int clears = 0;
    // Starting on tick 0, 400 calls of 25 ms end exactly at 10 s and so cross ten whole seconds.
    for (int n = 0; n < 400; ++n) clears += IsClear(r.Call(25000));  // 10 s of calls
    EXPECT_EQ(clears, 10);
}

TEST(AnimateFrame, ALongPauseClearsOnceAndCountsFromThatCall) {
    Animation r;
    EXPECT_TRUE(IsClear(r.Call(100'000'000)));
    // The due time is the clearing call's second plus 15, so subtracting gives that second back.
    // The intervals missed in the 100 s are skipped, not made up.
    int32_t now = r.inst->step.nextClearTime - 15;
    EXPECT_FALSE(IsClear(r.Call()));
    EXPECT_EQ(now, 1468836024 + 100);
}

TEST(AnimateFrame, ClearsGoOnAcrossTheWrapOfTheSecondsClock) {
    // 2^31 seconds after 1978 fall on day 24855, 03:14:08.
    Animation r({{PrefClearInterval, 2}}, true, {24855, 194, 300});
    // The start is 2147483640 s plus 300 ticks, or 6 s, which is 2 s short of 2^31. The first
    // clear therefore falls due right at the wrap, and the rest at 4, 6, 8 and 10 s.
    int clears = 0;
    for (int n = 0; n < 400; ++n) clears += IsClear(r.Call(25000));  // 10 s across the wrap
    EXPECT_EQ(clears, 5);
}

TEST(AnimateFrame, SlowFadesOverlayEveryThirdStepAcrossClears) {
    Animation r({{PrefFadeTime, 1}, {PrefClearInterval, 1}});
    std::vector<int> overlayed;
    int steps = 0;
    while (steps < 60) {
        std::string trace = r.Call();
        // Clears are left out of the count, so overlays at steps 3, 6, up to 60 show that a clear
        // does not restart the fade's own count.
        if (!IsStep(trace)) continue;
        ++steps;
        if (Overlays(trace)) overlayed.push_back(steps);
        EXPECT_LE(Overlays(trace), 1);
    }
    for (size_t k = 0; k < overlayed.size(); ++k) EXPECT_EQ(overlayed[k], int(3 * (k + 1)));
    EXPECT_EQ(overlayed.size(), 20u);
}

TEST(AnimateFrame, FastFadesOverlayEveryStepAndNoFadeNever) {
    for (int32_t fade : {3, 0, -1}) {
        // A tag carries an unsigned value, so -1 arrives as 4294967295 and must still act as no
        // fade.
        Animation r({{PrefFadeTime, uint32_t(fade)}});
        for (int n = 0; n < 10; ++n) {
            std::string trace = r.Call();
            EXPECT_EQ(Overlays(trace), fade == 3 ? 1 : 0) << fade;
        }
    }
}

TEST(AnimateFrame, TheOverlayGoesDownBeforeTheTrains) {
    Animation r({{PrefFadeTime, 11}, {PrefParticleCount, 3}});
    std::string step = r.Call();
    size_t overlay = step.find("glBegin GL_QUADS");
    ASSERT_NE(overlay, std::string::npos);
    EXPECT_LT(overlay, step.find("glBegin GL_POLYGON"));
    EXPECT_NE(step.find("glVertex3f 64 48 0"), std::string::npos);
    // The alpha is 0.6 as the nearest float, printed with nine digits.
    EXPECT_NE(step.find("glColor4f 0 0 0 0.600000024"), std::string::npos);
}

TEST(AnimateFrame, OneTrainDrawsOneCopyPerStep) {
    Animation r({{PrefParticleCount, 1}, {PrefShape, 4}});
    // Counting every glBegin works because the default fade adds no overlay in these steps.
    for (int n = 0; n < 5; ++n) EXPECT_EQ(CountLines(r.Call(), "glBegin"), 1);
}

TEST(AnimateFrame, AShapeOutsideTheChoicesDrawsNothingButGoesOn) {
    Animation r({{PrefShape, 9}});
    std::string step = r.Call();
    EXPECT_TRUE(IsStep(step));
    EXPECT_EQ(CountLines(step, "glBegin"), 0);
}

TEST(AnimateFrame, ATargetWithoutARastPortDoesNothing) {
    Animation r;
    r.t.target.drawTarget->rastPort = 0u;
    EXPECT_EQ(r.Call(), "");
    // Put back before the destructor ends the instance.
    r.t.target.drawTarget->rastPort = AddressOf(r.t.target.rastPort);
}

TEST(AnimateFrame, TheSameClockGivesTheSameTrace) {
    std::string first, second;
    for (std::string* out : {&first, &second}) {
        Animation r({{PrefShape, 7}, {PrefFillShapes, 3}, {PrefRotateShapes, 1}, {PrefFadeTime, 5}});
        for (int n = 0; n < 50; ++n) *out += r.Call();
    }
    EXPECT_EQ(first, second);
    // Two empty traces would also be equal, so the length shows that something was drawn.
    EXPECT_GT(first.size(), 10000u);
}

}  // namespace
