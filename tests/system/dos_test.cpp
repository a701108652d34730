/*
 * Checks the dos clock of sys::System: with virtual time it must read the start stamp plus the
 * time passed to Advance, in whole ticks carried into minutes and days, and with real time a stamp
 * whose fields lie in their valid ranges.
 */
#include <gtest/gtest.h>

#include "platform/dos.h"
#include "system/system.h"

namespace {

struct ClockCase {
    const char* name;
    DateStamp start;
    uint64_t micros;
    DateStamp expected;
};

// A tick is 20000 microseconds, 3000 ticks make a minute and 1440 minutes a day. In ManyDays the
// extra 61 seconds are 3050 ticks, so the stamp reads minute 1, tick 50; in TicksAdd the trailing
// 19999 microseconds are dropped.
const ClockCase kClockCases[] = {
    {"JustBeforeATick", {0, 0, 0}, 19999, {0, 0, 0}},
    {"OneTick", {0, 0, 0}, 20000, {0, 0, 1}},
    {"TicksAdd", {17000, 600, 1234}, 150 * 20000 + 19999, {17000, 600, 1384}},
    {"CarryIntoMinutes", {17000, 600, 2999}, 20000, {17000, 601, 0}},
    {"CarryIntoDays", {17000, 1439, 2999}, 20000, {17001, 0, 0}},
    {"AWholeDay", {9000, 7, 8}, 86400ull * 1000000, {9001, 7, 8}},
    {"ManyDays", {0, 0, 0}, 1000ull * 86400 * 1000000 + 61 * 1000000, {1000, 1, 50}},
};

class VirtualClock : public ::testing::TestWithParam<ClockCase> {};

TEST_P(VirtualClock, ReadsStartPlusWholeTicksCarried) {
    const ClockCase& c = GetParam();
    sys::System system{{.virtualTime = true, .start = c.start}};
    auto* dos = static_cast<DosBase*>(system.exec()->OpenLibrary("dos.library", 51));
    system.Advance(c.micros);
    DateStamp stamp{};
    EXPECT_EQ(dos->DateStamp(&stamp), &stamp);
    EXPECT_EQ(stamp.ds_Days, c.expected.ds_Days);
    EXPECT_EQ(stamp.ds_Minute, c.expected.ds_Minute);
    EXPECT_EQ(stamp.ds_Tick, c.expected.ds_Tick);
    system.exec()->CloseLibrary(dos);
}

INSTANTIATE_TEST_SUITE_P(Readings, VirtualClock, ::testing::ValuesIn(kClockCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(RealClock, ReadsAPlausibleLocalTime) {
    sys::System system;
    auto* dos = static_cast<DosBase*>(system.exec()->OpenLibrary("dos.library", 51));
    DateStamp stamp{};
    dos->DateStamp(&stamp);
    EXPECT_GT(stamp.ds_Days, 17000);  // after July 2024
    EXPECT_GE(stamp.ds_Minute, 0);
    EXPECT_LT(stamp.ds_Minute, 1440);
    EXPECT_GE(stamp.ds_Tick, 0);
    EXPECT_LT(stamp.ds_Tick, 3000);
    // A null stamp must be handed back as null, not written through.
    EXPECT_EQ(dos->DateStamp(nullptr), nullptr);
    system.exec()->CloseLibrary(dos);
}

}  // namespace
