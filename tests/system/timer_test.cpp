/*
 * Sends delays to the timer device through the exec calls on a system with virtual time, which the
 * tests move on with Advance to land on chosen microseconds. The fixture opens one template
 * request, and Copy turns it into the requests that are sent. These copies all reply to the
 * fixture's one port, so completion shows in CheckIO, in the port's signal bit and in WaitIO's
 * result. TearDown expects the system's ledger to be empty.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <thread>

#include "platform/dos.h"
#include "platform/timer.h"
#include "system/system.h"

namespace {

// A timer used the way a library uses one: a template request opened on the device,
// and each delay sent in a copy of it in memory of the library's own.
class Timer : public ::testing::Test {
protected:
    void SetUp() override {
        system.Advance(1234567);  // delays start at an arbitrary time
        ASSERT_NE(request, nullptr);
        ASSERT_EQ(exec->OpenDevice(TIMERNAME, UNIT_MICROHZ, &request->tr_node, 0), 0);
        EXPECT_NE(request->tr_node.device, 0u);
    }
    // The device is closed through the request, so the request goes after it, and the port the
    // request was created on goes last. Whatever the ledger still holds then fails the test.
    void TearDown() override {
        exec->CloseDevice(&request->tr_node);
        exec->DeleteIORequest(&request->tr_node);
        exec->DeleteMsgPort(port);
        EXPECT_TRUE(system.ledger().empty()) << system.ledger().summary();
    }

    // The byte copy brings along the template's open device and reply port, so the copy needs no
    // OpenDevice of its own. It comes before the command and time are stored, which it would
    // otherwise overwrite. The caller frees the result with FreeVec.
    IORequest* Copy(uint16_t command, uint32_t seconds, uint32_t micros) {
        auto* copy = static_cast<TimeRequest*>(exec->AllocVec(sizeof(TimeRequest), MEMF_CLEAR));
        std::memcpy(copy, request, sizeof(TimeRequest));
        copy->tr_node.command = command;
        copy->tr_time = {seconds, micros};
        return &copy->tr_node;
    }
    // A mask of 0 changes no bit, so asking does not use up the signal.
    bool Signalled() { return exec->SetSignal(0, 0) & mask; }

    // The members after this one are initialised in declaration order from those above them, so
    // the order matters.
    sys::System system{{.virtualTime = true}};
    ExecBase* exec = system.exec();
    MsgPort* port = exec->CreateMsgPort();
    uint32_t mask = 1u << port->sigBit;
    TimeRequest* request = reinterpret_cast<TimeRequest*>(exec->CreateIORequest(port, sizeof(TimeRequest)));
};

struct Delay {
    uint32_t seconds, micros;
};

void PrintTo(const Delay& d, std::ostream* out) { *out << d.seconds << " s " << d.micros << " us"; }

class Delays : public Timer, public ::testing::WithParamInterface<Delay> {};

TEST_P(Delays, RunOutExactlyAtTheirEnd) {
    uint64_t length = GetParam().seconds * 1000000ull + GetParam().micros;
    IORequest* delay = Copy(TR_ADDREQUEST, GetParam().seconds, GetParam().micros);
    exec->SendIO(delay);
    // A zero delay has no moment before its end, and length - 1 would wrap round; it must be
    // complete straight after SendIO. With 30000 the request is still running at 29999 and done
    // one microsecond later.
    if (length > 0) {
        system.Advance(length - 1);
        EXPECT_EQ(exec->CheckIO(delay), nullptr);
        EXPECT_FALSE(Signalled());
        system.Advance(1);
    }
    EXPECT_EQ(exec->CheckIO(delay), delay);
    EXPECT_TRUE(Signalled());
    EXPECT_EQ(exec->WaitIO(delay), 0);
    exec->SetSignal(0, mask);
    EXPECT_FALSE(Signalled());
    exec->FreeVec(delay);
}

INSTANTIATE_TEST_SUITE_P(Lengths, Delays, ::testing::Values(Delay{0, 0}, Delay{0, 1}, Delay{0, 30000}, Delay{2, 500}));

TEST_F(Timer, AbortCompletesARunningDelayAtOnce) {
    IORequest* delay = Copy(TR_ADDREQUEST, 0, 30000);
    exec->SendIO(delay);
    system.Advance(100);
    exec->AbortIO(delay);
    EXPECT_EQ(exec->CheckIO(delay), delay);
    EXPECT_TRUE(Signalled());
    EXPECT_EQ(exec->WaitIO(delay), IOERR_ABORTED);  // returns without T moving
    EXPECT_EQ(exec->WaitIO(delay), IOERR_ABORTED);  // reaped already
    exec->AbortIO(delay);                           // nothing left to abort
    exec->FreeVec(delay);
}

TEST_F(Timer, RequestsNeverSentOrUnknownCommandsDoNotWait) {
    IORequest* idle = Copy(TR_ADDREQUEST, 5, 0);
    EXPECT_EQ(exec->CheckIO(idle), idle);
    EXPECT_EQ(exec->WaitIO(idle), 0);

    // The 5 seconds would expose a delay started by mistake: the test never advances the time, so
    // the request must be complete once SendIO returns.
    IORequest* unknown = Copy(77, 5, 0);
    exec->SendIO(unknown);
    EXPECT_EQ(exec->CheckIO(unknown), unknown);
    EXPECT_TRUE(Signalled());
    EXPECT_EQ(exec->WaitIO(unknown), IOERR_NOCMD);
    exec->FreeVec(idle);
    exec->FreeVec(unknown);
}

TEST_F(Timer, FreeingARunningRequestForgetsIt) {
    IORequest* delay = Copy(TR_ADDREQUEST, 0, 10);
    exec->SendIO(delay);
    exec->FreeVec(delay);
    system.Advance(10);  // would complete it, writing freed memory
    EXPECT_FALSE(Signalled());
}

TEST_F(Timer, CheckSignalTestsAndClearsTheCallersBits) {
    auto* dos = static_cast<DosBase*>(exec->OpenLibrary("dos.library", 0));
    IORequest* delay = Copy(TR_ADDREQUEST, 0, 10);
    exec->SendIO(delay);
    EXPECT_EQ(dos->CheckSignal(mask), 0u);
    system.Advance(10);
    // The port's bit is in the new values but not in the mask, so this sets 0x100 alone. The
    // port's bit that CheckSignal then returns comes from the completion.
    exec->SetSignal(0x00000100u | mask, 0x00000100u);
    EXPECT_EQ(dos->CheckSignal(mask), mask);  // completion is seen by CheckSignal too
    EXPECT_EQ(dos->CheckSignal(mask), 0u);
    EXPECT_EQ(exec->SetSignal(0, 0) & 0x00000100u, 0x00000100u);  // other bits untouched
    exec->WaitIO(delay);
    exec->FreeVec(delay);
    exec->SetSignal(0, ~0u);
    exec->CloseLibrary(dos);
}

struct Waker {
    const char* name;
    void (*wake)(sys::System&, IORequest*);
    int8_t error;
};

class Wakers : public Timer, public ::testing::WithParamInterface<Waker> {};

TEST_P(Wakers, WaitIOSleepsUntilAnotherThreadEndsTheDelay) {
    IORequest* delay = Copy(TR_ADDREQUEST, 0, 30000);
    exec->SendIO(delay);
    // Read before the thread starts, as its Advance could otherwise be counted in start already
    // and the check for 30000 more would fail.
    uint64_t start = system.now();
    // The thread may act before WaitIO is entered or while it sleeps; either order must give the
    // same result.
    std::thread other(GetParam().wake, std::ref(system), delay);
    EXPECT_EQ(exec->WaitIO(delay), GetParam().error);
    other.join();
    if (GetParam().error == 0) {
        EXPECT_GE(system.now(), start + 30000);
    }
    exec->FreeVec(delay);
}

INSTANTIATE_TEST_SUITE_P(Ways, Wakers,
                         ::testing::Values(Waker{"Advance", [](sys::System& s, IORequest*) { s.Advance(30000); }, 0},
                                           Waker{"AbortIO", [](sys::System& s, IORequest* r) { s.exec()->AbortIO(r); },
                                                 IOERR_ABORTED}),
                         [](const auto& info) { return std::string(info.param.name); });

struct DeviceCase {
    const char* name;
    uint32_t unit;
};

// Streaming a null char pointer is undefined, and one case has no name.
void PrintTo(const DeviceCase& d, std::ostream* out) { *out << (d.name ? d.name : "no name") << " unit " << d.unit; }

class OtherDevices : public Timer, public ::testing::WithParamInterface<DeviceCase> {};

TEST_P(OtherDevices, FailToOpen) {
    IORequest* other = exec->CreateIORequest(port, sizeof(TimeRequest));
    EXPECT_EQ(exec->OpenDevice(GetParam().name, GetParam().unit, other, 0), IOERR_OPENFAIL);
    EXPECT_EQ(other->error, IOERR_OPENFAIL);
    EXPECT_EQ(other->device, 0u);
    EXPECT_EQ(system.ledger().live(sys::Resource::Device), 1);  // the fixture's
    exec->DeleteIORequest(other);
}

INSTANTIATE_TEST_SUITE_P(Names, OtherDevices,
                         ::testing::Values(DeviceCase{"input.device", 0}, DeviceCase{TIMERNAME, 1},
                                           DeviceCase{nullptr, 0}));

}  // namespace
