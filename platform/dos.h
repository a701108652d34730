// dos.library: the wall clock and signal tests.
#pragma once

#include "platform/exec.h"

// Local wall-clock time: days since 1 January 1978, minutes since midnight, ticks of
// 1/50 second since the start of the minute.
struct DateStamp {
    int32_t ds_Days;
    int32_t ds_Minute;
    int32_t ds_Tick;
};

constexpr int32_t TICKS_PER_SECOND = 50;

struct DosBase : Library {
    virtual struct DateStamp* DateStamp(struct DateStamp* stamp) = 0;  // fills and returns stamp
    // Tests and clears the bits of `mask` in the calling task's signals; returns
    // those of them that were set.
    virtual uint32_t CheckSignal(uint32_t mask) = 0;

protected:
    ~DosBase() = default;
};
