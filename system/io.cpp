// exec: tasks, signals, message ports and IO requests, with timer.device behind them.
//
// A request is known by its address. Delays complete lazily: whoever looks (CheckIO,
// WaitIO, SetSignal, CheckSignal, Advance) first completes every delay that has run out,
// which on virtual time makes completion depend on T alone, and needs no timer thread.
#include <algorithm>
#include <chrono>
#include <cstring>

#include "system/exchange.h"
#include "system/internal.h"

namespace sys {
namespace {

constexpr uint8_t kFirstPortSignal = 16;
constexpr uint32_t kMaxRequestSize = 0xFFFF;  // IORequest::length is 16 bits
constexpr uint64_t kMicrosPerSecond = 1000000;

// A number for the calling thread that no other thread of the process ever gets.
uint64_t ThreadSerial() {
    static std::atomic<uint64_t> next{1};
    thread_local const uint64_t serial = next++;
    return serial;
}

}  // namespace

// ---- the inside

Task& System::Impl::CurrentTask() {
    std::unique_ptr<Task>& task = tasks[ThreadSerial()];
    if (!task) task = std::make_unique<Task>();
    return *task;
}

InFlight* System::Impl::FindInFlight(const IORequest* request) {
    for (InFlight& entry : inFlight)
        if (entry.request == request) return &entry;
    return nullptr;
}

void System::Impl::Settle() {
    uint64_t t = Now();
    for (InFlight& entry : inFlight)
        if (!entry.done && entry.deadline <= t) Complete(entry, 0);
}

void System::Impl::Complete(InFlight& entry, int8_t error) {
    entry.request->error = error;
    entry.done = true;
    entry.port->owner->signals |= 1u << entry.port->sigBit;
    changed.notify_all();
}

void System::Impl::Reap(const void* request) {
    std::erase_if(inFlight, [request](const InFlight& entry) { return entry.request == request; });
}

void System::Impl::Forget(const void* memory) {
    Reap(memory);
    openedOn.erase(static_cast<IORequest*>(const_cast<void*>(memory)));
}

// ---- tasks and signals

Task* ExecLibrary::FindTask() {
    std::lock_guard lock(system_.mutex);
    return &system_.CurrentTask();
}

uint32_t ExecLibrary::SetSignal(uint32_t newSignals, uint32_t mask) {
    std::lock_guard lock(system_.mutex);
    system_.Settle();
    Task& task = system_.CurrentTask();
    uint32_t old = task.signals;
    task.signals = (old & ~mask) | (newSignals & mask);
    return old;
}

uint32_t DosLibrary::CheckSignal(uint32_t mask) {
    std::lock_guard lock(system_.mutex);
    system_.Settle();
    Task& task = system_.CurrentTask();
    uint32_t set = task.signals & mask;
    task.signals &= ~mask;
    return set;
}

// ---- ports

MsgPort* ExecLibrary::CreateMsgPort() {
    std::lock_guard lock(system_.mutex);
    Task& task = system_.CurrentTask();
    uint8_t bit = kFirstPortSignal;
    while (bit < 32 && (task.allocatedSignals & (1u << bit))) ++bit;
    if (bit == 32 || !system_.ledger.Acquire(Resource::Port)) return nullptr;
    auto* port = static_cast<MsgPort*>(ExchangeAlloc(sizeof(MsgPort)));
    if (!port) {
        system_.ledger.Release(Resource::Port);
        return nullptr;
    }
    port->owner = &task;
    port->sigBit = bit;
    task.allocatedSignals |= 1u << bit;
    task.signals &= ~(1u << bit);
    system_.ports.insert(port);
    return port;
}

void ExecLibrary::DeleteMsgPort(MsgPort* port) {
    std::lock_guard lock(system_.mutex);
    if (!system_.ports.erase(port)) return;
    std::erase_if(system_.inFlight, [port](const InFlight& entry) { return entry.port == port; });
    uint32_t bit = 1u << port->sigBit;
    port->owner->allocatedSignals &= ~bit;
    port->owner->signals &= ~bit;
    ExchangeFree(port);
    system_.ledger.Release(Resource::Port);
}

// ---- requests and the timer device

IORequest* ExecLibrary::CreateIORequest(MsgPort* port, uint32_t size) {
    std::lock_guard lock(system_.mutex);
    if (!system_.ports.count(port) || size < sizeof(IORequest) || size > kMaxRequestSize) return nullptr;
    if (!system_.ledger.Acquire(Resource::Request)) return nullptr;
    auto* request = static_cast<IORequest*>(ExchangeAlloc(size));
    if (!request) {
        system_.ledger.Release(Resource::Request);
        return nullptr;
    }
    request->replyPort = AddressOf(port);
    request->length = uint16_t(size);
    system_.requests.insert(request);
    return request;
}

void ExecLibrary::DeleteIORequest(IORequest* request) {
    std::lock_guard lock(system_.mutex);
    if (!system_.requests.erase(request)) return;
    // A device left open stays live in the ledger, whose summary then shows it.
    system_.Forget(request);
    ExchangeFree(request);
    system_.ledger.Release(Resource::Request);
}

int8_t ExecLibrary::OpenDevice(const char* name, uint32_t unit, IORequest* request, uint32_t) {
    if (!request) return IOERR_OPENFAIL;
    std::lock_guard lock(system_.mutex);
    bool timer = name && std::strcmp(name, TIMERNAME) == 0 && unit == UNIT_MICROHZ && system_.timerDevice;
    if (!timer || (!system_.openedOn.count(request) && !system_.ledger.Acquire(Resource::Device))) {
        request->error = IOERR_OPENFAIL;
        return IOERR_OPENFAIL;
    }
    system_.openedOn.insert(request);
    request->device = AddressOf(system_.timerDevice);
    request->unit = unit;
    request->error = 0;
    return 0;
}

void ExecLibrary::CloseDevice(IORequest* request) {
    std::lock_guard lock(system_.mutex);
    if (!system_.openedOn.erase(request)) return;
    request->device = 0;
    request->unit = 0;
    system_.ledger.Release(Resource::Device);
}

void ExecLibrary::SendIO(IORequest* request) {
    if (!request) return;
    std::lock_guard lock(system_.mutex);
    System::Impl& s = system_;
    auto* port = AtAddress<MsgPort>(request->replyPort);
    // Anything that names no open device or no live port has nowhere to go.
    if (request->device != AddressOf(s.timerDevice) || s.openedOn.empty() || !s.ports.count(port)) return;
    if (InFlight* entry = s.FindInFlight(request)) {
        if (!entry->done) return;
        s.Reap(request);  // a reply nobody took: take it off the port
    }
    request->error = 0;
    s.inFlight.push_back({request, port, 0, false});
    InFlight& entry = s.inFlight.back();
    // A delay in a request too short to hold its time is no command the device knows.
    if (request->command == TR_ADDREQUEST && request->length >= sizeof(TimeRequest)) {
        const TimeVal& delay = reinterpret_cast<TimeRequest*>(request)->tr_time;
        entry.deadline = s.Now() + delay.tv_secs * kMicrosPerSecond + delay.tv_micro;
    } else {
        s.Complete(entry, IOERR_NOCMD);
    }
}

IORequest* ExecLibrary::CheckIO(IORequest* request) {
    std::lock_guard lock(system_.mutex);
    system_.Settle();
    InFlight* entry = system_.FindInFlight(request);
    return entry && !entry->done ? nullptr : request;
}

int8_t ExecLibrary::WaitIO(IORequest* request) {
    if (!request) return 0;
    System::Impl& s = system_;
    std::unique_lock lock(s.mutex);
    for (;;) {
        s.Settle();
        InFlight* entry = s.FindInFlight(request);
        if (!entry) return request->error;
        if (entry->done) {
            int8_t error = request->error;
            s.Reap(request);
            return error;
        }
        // Virtual time ends a delay only through Advance, which wakes us like AbortIO does.
        if (s.options.virtualTime) {
            s.changed.wait(lock);
        } else {
            auto end = std::chrono::steady_clock::time_point(std::chrono::microseconds(entry->deadline));
            s.changed.wait_until(lock, end);
        }
    }
}

void ExecLibrary::AbortIO(IORequest* request) {
    std::lock_guard lock(system_.mutex);
    system_.Settle();
    InFlight* entry = system_.FindInFlight(request);
    if (entry && !entry->done) system_.Complete(*entry, IOERR_ABORTED);
}

}  // namespace sys
