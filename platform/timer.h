// timer.device: one-shot delays.
//
// Open "timer.device" with OpenDevice on a request of sizeof(TimeRequest) bytes. A
// TR_ADDREQUEST request sent with SendIO completes once its delay has run out on the
// system's clock (real monotonic time, or virtual time in a virtual run); AbortIO
// completes it at once with IOERR_ABORTED.
#pragma once

#include "platform/exec.h"

constexpr const char* TIMERNAME = "timer.device";
constexpr uint32_t UNIT_MICROHZ = 0;
constexpr uint16_t TR_ADDREQUEST = 9;

struct TimeVal {
    uint32_t tv_secs;
    uint32_t tv_micro;
};

struct TimeRequest {
    IORequest tr_node;
    TimeVal tr_time;
};
static_assert(sizeof(TimeRequest) == 40);
