/*
 * Checks the time that DateStamp of dos.library reports, on a virtual clock and on the real one.
 * On the virtual clock a table gives a start and an advance in microseconds, and the reading must
 * be the start plus the whole ticks gone by, carried into minutes and days. On the real clock the
 * reading must lie in range and agree with the local time got straight from the platform, after
 * both are turned into seconds since the start of 1978.
 */
#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#endif

#include <cstdlib>
#include <ctime>

#include "platform/dos.h"
#include "system/system.h"

namespace {

struct ClockCase {
    const char* name;
    DateStamp start;
    uint64_t micros;
    DateStamp expected;
};

// A tick is 20000 microseconds, so 3000 ticks make a minute, and a part of a tick is dropped: 150
// * 20000 + 19999 adds 150 ticks, 1234 to 1384. In the last row the 61 seconds left after 1000
// days give 1 minute and 50 ticks.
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
    EXPECT_EQ(dos->DateStamp(nullptr), nullptr);
    system.exec()->CloseLibrary(dos);
}

// The local date and time of now, as a reference apart from the one DateStamp reads.
struct LocalTime {
    int year, dayOfYear, hour, minute, second;  // dayOfYear from 0
};

#ifdef _WIN32
LocalTime LocalNow() {
    SYSTEMTIME t;
    GetLocalTime(&t);
    // Days before each month in a common year. From March on a leap year adds one: 1 March is 59 +
    // 1 + 1 - 1 = 60, counted from 0 as tm_yday is.
    static constexpr int kBefore[] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
    const bool leap = t.wYear % 4 == 0 && (t.wYear % 100 != 0 || t.wYear % 400 == 0);
    return {t.wYear, kBefore[t.wMonth - 1] + (leap && t.wMonth > 2) + t.wDay - 1, t.wHour, t.wMinute, t.wSecond};
}
#else
LocalTime LocalNow() {
    const std::time_t now = std::time(nullptr);
    std::tm t{};
    localtime_r(&now, &t);
    return {t.tm_year + 1900, t.tm_yday, t.tm_hour, t.tm_min, t.tm_sec};
}
#endif

// The reading is the local time, with the zone's offset as it is now: the test script
// runs it in a zone half an hour off the hour as well.
TEST(RealClock, ReadsTheLocalTimeOfTheSystem) {
    sys::System system;
    auto* dos = static_cast<DosBase*>(system.exec()->OpenLibrary("dos.library", 51));
    DateStamp stamp{};
    dos->DateStamp(&stamp);
    const LocalTime local = LocalNow();
    system.exec()->CloseLibrary(dos);
    // Adds the full years since 1978 to the day of this year; for 1980 the loop adds 365 + 365 =
    // 730.
    int64_t days = local.dayOfYear;
    for (int year = 1978; year < local.year; ++year)
        days += year % 4 == 0 && (year % 100 != 0 || year % 400 == 0) ? 366 : 365;
    const int64_t expected = ((days * 24 + local.hour) * 60 + local.minute) * 60 + local.second;
    const int64_t read = (int64_t(stamp.ds_Days) * 1440 + stamp.ds_Minute) * 60 + stamp.ds_Tick / TICKS_PER_SECOND;
    // The two clocks are read one after the other, so a second may turn between them. Comparing
    // total seconds keeps that difference small across midnight too.
    EXPECT_LE(std::abs(read - expected), 2) << stamp.ds_Days << ":" << stamp.ds_Minute << ":" << stamp.ds_Tick;
}

}  // namespace
