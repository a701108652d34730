// dos.library: the wall clock. CheckSignal is with the other signal calls in io.cpp.
#include <sys/time.h>

#include <ctime>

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

struct DateStamp LocalWallClock() {
    timeval now{};
    gettimeofday(&now, nullptr);
    std::tm local{};
    localtime_r(&now.tv_sec, &local);
    int64_t seconds = int64_t(now.tv_sec) + local.tm_gmtoff;
    // Division truncates toward zero, so times before 1970 need one day less: -1 second becomes
    // day -1 with 86399 seconds into it, keeping ofDay from going negative.
    int64_t days = seconds / kSecondsPerDay - (seconds % kSecondsPerDay < 0 ? 1 : 0);
    int64_t ofDay = seconds - days * kSecondsPerDay;
    return {int32_t(days - kDaysFrom1970To1978), int32_t(ofDay / 60),
            int32_t(ofDay % 60 * TICKS_PER_SECOND + now.tv_usec / kMicrosPerTick)};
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
