/*
 * Pins the random generator to exact values and checks the clock arithmetic built on DateStamp.
 * RandomBelow changes the state it is given, so each expectation in a sequence depends on all the
 * calls before it. The clock functions read a fake dos library whose time the test sets, which
 * makes their results repeatable.
 */
#include "engine/random.h"

#include <gtest/gtest.h>

#include "platform/dos.h"

namespace {

struct FixedDos final : DosBase {
    // The word struct is needed because the method below has the same name and hides the type.
    struct DateStamp stamp {};
    struct DateStamp* DateStamp(struct DateStamp* out) override {
        *out = stamp;
        return out;
    }
    uint32_t CheckSignal(uint32_t) override { return 0; }
};

TEST(RandomBelow, FollowsTheWorkedSequence) {
    uint32_t state = 0x40000000;
    const struct {
        int32_t n, result;
        uint32_t state;
    } steps[] = {
        {10, 2, 0x9D872B55}, {6, 1, 0x3B0E56B6},      {256, 182, 0x761CAF6C},
        {0, 0, 0xF1BE7599},  {1000, 881, 0xFEFBD843}, {2, 1, 0xE0709BCB},
    };
    for (const auto& step : steps) {
        EXPECT_EQ(RandomBelow(state, step.n), step.result) << "n=" << step.n;
        EXPECT_EQ(state, step.state) << "n=" << step.n;
    }
}

// Each step adds n and doubles: 2 * (1 + 100) = 202 = 0xCA. The result is half the new state
// modulo n, here 101 % 100 = 1.
TEST(RandomBelow, SmallStatesOnlyDoubleUntilTheTopBit) {
    uint32_t state = 1;
    const uint32_t states[] = {0xCA, 0x25C, 0x580};
    const int32_t results[] = {1, 2, 4};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(RandomBelow(state, 100), results[i]);
        EXPECT_EQ(state, states[i]);
    }
}

TEST(RandomBelow, ZeroAndOneGiveZeroButAdvanceNegativeSets) {
    uint32_t state = 7;
    EXPECT_EQ(RandomBelow(state, 1), 0);
    EXPECT_EQ(state, 16u);
    EXPECT_EQ(RandomBelow(state, 0), 0);
    EXPECT_EQ(state, 32u);
    // A negative n makes its magnitude both the new state and the result, which gives a way to
    // seed.
    EXPECT_EQ(RandomBelow(state, -5), 5);
    EXPECT_EQ(state, 5u);
    EXPECT_EQ(RandomBelow(state, INT32_MIN), INT32_MIN);  // wraps, never traps
    EXPECT_EQ(state, 0x80000000u);
}

TEST(RandomBelow, StaysInRangeForEveryState) {
    uint32_t state = 0x12345678;
    for (int i = 0; i < 100000; ++i) {
        // n runs from 1 to 1000 a hundred times over while the state carries on.
        int32_t n = 1 + i % 1000;
        int32_t v = RandomBelow(state, n);
        ASSERT_GE(v, 0);
        ASSERT_LT(v, n);
    }
}

TEST(ReseedFromClock, MixesDaysMinutesAndTicks) {
    FixedDos dos;
    uint32_t state = 0;
    dos.stamp = {17000, 600, 0};  // the first tick of a minute always gives the same state
    ReseedFromClock(state, &dos);
    EXPECT_EQ(state, 0x80000000u);
    dos.stamp = {17000, 600, 1234};
    ReseedFromClock(state, &dos);
    // 17600 * 1234 = 21718400. The mask keeps the subtracted part below 2^31, so the state can
    // never become 0.
    uint32_t v = (17000u + 600u) * 1234u;
    EXPECT_EQ(state, 0x80000000u - (v & 0x7FFFFFFFu));
}

TEST(ClockSeconds, CountsFrom1978AndWrapsSafely) {
    FixedDos dos;
    dos.stamp = {17000, 600, 1234};
    // 17000 * 86400 + 600 * 60 + 1234 / 50 = 1468836024; the 50 ticks of a second are divided
    // without a remainder.
    EXPECT_EQ(ClockSeconds(&dos), 1468836024);
    dos.stamp = {24855, 194, 400};  // one second past 2^31 seconds: the count wraps negative
    int32_t wrapped = ClockSeconds(&dos);
    EXPECT_LT(wrapped, 0);
    // The wrapped time is 6 seconds after this one. A plain comparison would call it earlier, so
    // ClockReached has to judge by the wrapped difference; equal times count as reached.
    int32_t before = INT32_MAX - 5;
    EXPECT_TRUE(ClockReached(wrapped, before));
    EXPECT_FALSE(ClockReached(before, wrapped));
    EXPECT_TRUE(ClockReached(before, before));
}

}  // namespace
