// The frame timer: a one-shot timer.device delay that paces the animated steps.
//
// The frame step polls it without waiting; only AbortTimer waits, for the device to
// hand back a cancelled request. When StartTimer cannot get memory for its request no
// delay is in flight; TimerElapsed then tries to start one on every poll and reports
// false meanwhile, so the animation holds (still paced by the display wait) instead
// of stepping unpaced, and resumes one full delay after memory is back.
#pragma once

#include <cstdint>

#include "platform/timer.h"

struct DosBase;

struct FrameTimer {
    bool deviceOpen;
    MsgPort* replyPort;
    uint32_t signalMask;
    TimeRequest* pendingRequest;
    TimeRequest* templateRequest;
    int32_t delaySeconds;
    int32_t delayMicros;
    bool startFailed;  // the last StartTimer found no memory for its request
    ExecBase* exec;
    DosBase* dos;
};

FrameTimer* OpenFrameTimer(ExecBase* exec, DosBase* dos);
void SetTimerDelay(FrameTimer* timer, int32_t seconds, int32_t micros);
void StartTimer(FrameTimer* timer);
void AbortTimer(FrameTimer* timer);
bool TimerElapsed(FrameTimer* timer);
void CloseFrameTimer(FrameTimer* timer);
