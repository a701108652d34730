/*
 * Keeps at most one delay in flight on timer.device. The device is opened once with a template
 * request; each start sends a freshly allocated copy, which pendingRequest owns until TimerElapsed
 * or AbortTimer takes it back and frees it. The delay is set before a start, and after an expiry
 * the caller has to start the next one.
 */
#include "module/frame_timer.h"

#include <cstring>

#include "platform/dos.h"

FrameTimer* OpenFrameTimer(ExecBase* exec, DosBase* dos) {
    auto* timer = static_cast<FrameTimer*>(exec->AllocVec(sizeof(FrameTimer), MEMF_PUBLIC | MEMF_CLEAR));
    if (!timer) return nullptr;
    timer->exec = exec;
    timer->dos = dos;
    timer->replyPort = exec->CreateMsgPort();
    if (timer->replyPort)
        timer->templateRequest =
            reinterpret_cast<TimeRequest*>(exec->CreateIORequest(timer->replyPort, sizeof(TimeRequest)));
    // A missing port leaves the template null too, so this one test covers both earlier failures;
    // CloseFrameTimer then gives back what was obtained, going by the cleared fields.
    if (!timer->templateRequest ||
        exec->OpenDevice(TIMERNAME, UNIT_MICROHZ, &timer->templateRequest->tr_node, 0) != 0) {
        CloseFrameTimer(timer);
        return nullptr;
    }
    timer->deviceOpen = true;
    timer->signalMask = 1u << timer->replyPort->sigBit;
    return timer;
}

void SetTimerDelay(FrameTimer* timer, int32_t seconds, int32_t micros) {
    timer->delaySeconds = seconds;
    timer->delayMicros = micros;
}

void StartTimer(FrameTimer* timer) {
    if (!timer->deviceOpen) return;
    AbortTimer(timer);
    auto* request = static_cast<TimeRequest*>(timer->exec->AllocVec(sizeof(TimeRequest), MEMF_PUBLIC | MEMF_CLEAR));
    timer->startFailed = request == nullptr;
    if (!request) return;
    // The copy carries the device, unit and reply port that OpenDevice and CreateIORequest filled
    // in.
    std::memcpy(request, timer->templateRequest, sizeof(TimeRequest));
    request->tr_node.command = TR_ADDREQUEST;
    request->tr_time.tv_secs = uint32_t(timer->delaySeconds);
    request->tr_time.tv_micro = uint32_t(timer->delayMicros);
    timer->exec->SendIO(&request->tr_node);
    timer->pendingRequest = request;
}

void AbortTimer(FrameTimer* timer) {
    TimeRequest* request = timer->pendingRequest;
    if (!request) return;
    // AbortIO only asks for the cancel; the memory may be freed only after WaitIO has the request
    // back.
    timer->exec->AbortIO(&request->tr_node);
    timer->exec->WaitIO(&request->tr_node);
    timer->exec->FreeVec(request);
    timer->pendingRequest = nullptr;
    timer->dos->CheckSignal(timer->signalMask);
    timer->exec->SetSignal(0, timer->signalMask);
}

bool TimerElapsed(FrameTimer* timer) {
    TimeRequest* request = timer->pendingRequest;
    if (!request) {
        if (timer->startFailed) StartTimer(timer);
        return false;
    }
    if (!timer->exec->CheckIO(&request->tr_node)) return false;
    // WaitIO does not block on a finished request; it takes the reply off the port.
    timer->exec->WaitIO(&request->tr_node);
    timer->exec->FreeVec(request);
    timer->pendingRequest = nullptr;
    return true;
}

void CloseFrameTimer(FrameTimer* timer) {
    if (!timer) return;
    ExecBase* exec = timer->exec;
    if (timer->replyPort) {
        if (timer->templateRequest) {
            if (timer->deviceOpen) {
                // The device and port must outlive the pending request, so it is cancelled first.
                AbortTimer(timer);
                exec->CloseDevice(&timer->templateRequest->tr_node);
                timer->deviceOpen = false;
            }
            exec->DeleteIORequest(&timer->templateRequest->tr_node);
            timer->templateRequest = nullptr;
            timer->pendingRequest = nullptr;
        }
        exec->DeleteMsgPort(timer->replyPort);
    }
    exec->FreeVec(timer);
}
