// dos.library: the wall clock. CheckSignal is with the other signal calls in io.cpp.
#ifdef _WIN32
#include <windows.h>
#else
#include <sys/time.h>

#include <ctime>
#endif

#include "system/internal.h"

namespace sys {
namespace {

constexpr int64_t kTicksPerMinute = 60 * TICKS_PER_SECOND;
constexpr int64_t kMinutesPerDay = 1440;
constexpr int64_t kMicrosPerTick = 1000000 / TICKS_PER_SECOND;
constexpr int64_t kSecondsPerDay = 86400;
// Eight years of 365 days plus the leap days of 1972 and 1976: 2920 + 2.
constexpr int64_t kDaysFrom1970To1978 = 2922;

// The reading `ticks` after `start`, carried into minutes and days.
struct DateStamp After(const struct DateStamp& start, int64_t ticks) {
    // Each unit's overflow moves into the next: one minute's worth of ticks added to minute 1439,
    // tick 0 gives minute 0 of the following day.
    int64_t tick = start.ds_Tick + ticks;
    int64_t minute = start.ds_Minute + tick / kTicksPerMinute;
    int64_t days = start.ds_Days + minute / kMinutesPerDay;
    return {int32_t(days), int32_t(minute % kMinutesPerDay), int32_t(tick % kTicksPerMinute)};
}

// Now on the local clock: seconds since 1970-01-01 00:00 local time, and microseconds.
struct LocalNow {
    int64_t seconds;
    int64_t micros;
};

#ifdef _WIN32
LocalNow ReadLocalClock() {
    constexpr int64_t kHundredNanosFrom1601To1970 = 116444736000000000;
    FILETIME utc, local;
    GetSystemTimePreciseAsFileTime(&utc);
    // The time zone's offset as it is now, daylight saving included.
    FileTimeToLocalFileTime(&utc, &local);
    const int64_t since1970 =
        int64_t((uint64_t(local.dwHighDateTime) << 32) | local.dwLowDateTime) - kHundredNanosFrom1601To1970;
    const int64_t seconds = since1970 / 10000000 - (since1970 % 10000000 < 0 ? 1 : 0);
    return {seconds, (since1970 - seconds * 10000000) / 10};
}
#else
LocalNow ReadLocalClock() {
    timeval now{};
    gettimeofday(&now, nullptr);
    // The zone's offset changes only from one second to another; the module asks for the
    // time at every call, 60 times a second, and localtime_r takes a lock each time.
    thread_local time_t second = -1;
    thread_local long offset = 0;
    if (now.tv_sec != second) {
        std::tm local{};
        localtime_r(&now.tv_sec, &local);
        second = now.tv_sec;
        offset = local.tm_gmtoff;
    }
    return {int64_t(now.tv_sec) + offset, now.tv_usec};
}
#endif

struct DateStamp LocalWallClock() {
    const LocalNow now = ReadLocalClock();
    int64_t days = now.seconds / kSecondsPerDay - (now.seconds % kSecondsPerDay < 0 ? 1 : 0);
    int64_t ofDay = now.seconds - days * kSecondsPerDay;
    return {int32_t(days - kDaysFrom1970To1978), int32_t(ofDay / 60),
            int32_t(ofDay % 60 * TICKS_PER_SECOND + now.micros / kMicrosPerTick)};
}

}  // namespace

struct DateStamp* DosLibrary::DateStamp(struct DateStamp* stamp) {
    if (!stamp) return nullptr;
    // Under virtual time the stamp depends only on options.start and the system's clock, not on
    // the host's time or zone.
    const SystemOptions& options = system_.options;
    *stamp = options.virtualTime ? After(options.start, int64_t(system_.Now() / kMicrosPerTick)) : LocalWallClock();
    return stamp;
}

}  // namespace sys
