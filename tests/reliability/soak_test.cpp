// A million calls of one instance, one clear a second with a random background each
// time, starting shortly before midnight of the day on which the seconds clock passes
// 2^31: the run crosses a day and the sign of 32-bit seconds. Memory stays flat after
// the first scene, the counters stay in range and the picture keeps changing.
// Optimised builds only: under the sanitizers it would take too long.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/random.h"
#include "module/library.h"
#include "module/settings.h"
#include "tests/fixture/module_system.h"

namespace {

// What /proc/self/status says of the process: its peak and its current resident
// memory, in KiB. Read without stdio, whose buffers would be new memory themselves.
struct Memory {
    long peak = -1, resident = -1;
};

long StatusField(const char* status, const char* name) {
    const char* at = std::strstr(status, name);
    return at ? std::strtol(at + std::strlen(name), nullptr, 10) : -1;
}

Memory ProcessMemory() {
    char status[4096] = {};
    int fd = ::open("/proc/self/status", O_RDONLY);
    if (fd < 0) return {};
    ssize_t n = ::read(fd, status, sizeof status - 1);
    ::close(fd);
    if (n <= 0) return {};
    return {StatusField(status, "VmHWM:"), StatusField(status, "VmRSS:")};
}

TEST(Soak, AMillionCallsStayFlat) {
    // 23:50 on day 24854; the 2^31st second since 1978 begins at 03:14:08 on day 24855.
    ModuleSystem rig({24854, 1430, 0});
    Library* base = rig.Open();
    ASSERT_NE(base, nullptr);
    DosBase* dos = static_cast<ModuleBase*>(base)->data->dos;
    const int64_t calls = 1000000;
    const uint64_t interval = 12500;  // 12,500 virtual seconds in all; a step every third call
    {
        Target screen(rig, 64, 48, {{PrefClearInterval, 1}, {PrefBackgroundColour, 0}});
        BlankerInstance* instance = Create(base, screen);
        ASSERT_NE(instance, nullptr);

        int64_t call = 0;
        while (Animate(rig, base, instance, interval) != Call::Clear) ++call;
        const std::string ledgerAfterFirstScene = rig.ledger().summary();
        const Memory first = ProcessMemory();
        ASSERT_GT(first.peak, 0);

        int64_t steps = 0, clears = 1;
        uint64_t picture = PictureHash(screen);
        DateStamp stamp;
        dos->DateStamp(&stamp);
        const int32_t firstDay = stamp.ds_Days;
        const int32_t firstSecond = ClockSeconds(dos);
        bool negativeSeen = false, sample = false;
        for (++call; call < calls; ++call) {
            Call what = Animate(rig, base, instance, interval);
            steps += what == Call::Step;
            clears += what == Call::Clear;
            int32_t now = ClockSeconds(dos);
            negativeSeen = negativeSeen || now < 0;
            // The next clear is always exactly one second ahead of the clock.
            ASSERT_EQ(uint32_t(instance->step.nextClearTime) - uint32_t(now), 1u) << "call " << call;
            ASSERT_GE(instance->step.fadeCounter, 0);
            ASSERT_LE(instance->step.fadeCounter, 2);
            // Now and then, at the next step (right after a clear the picture is only
            // its background, and a later clear may well draw the same colour).
            sample = sample || call % 10000 == 0;
            if (sample && what == Call::Step) {
                uint64_t hash = PictureHash(screen);
                ASSERT_NE(hash, picture) << "the picture stopped changing by call " << call;
                picture = hash;
                sample = false;
            }
        }
        dos->DateStamp(&stamp);
        const Memory last = ProcessMemory();
        const uint32_t seconds = uint32_t(ClockSeconds(dos)) - uint32_t(firstSecond);

        EXPECT_TRUE(negativeSeen) << "the run should pass 2^31 seconds";
        EXPECT_EQ(stamp.ds_Days, firstDay + 1);
        EXPECT_EQ(clears, int64_t(seconds) + 1);
        EXPECT_GT(steps, calls / 4);
        EXPECT_EQ(rig.ledger().summary(), ledgerAfterFirstScene);
        EXPECT_EQ(last.peak, first.peak) << "peak memory grew";
        std::printf(
            "%lld calls: %lld steps, %lld clears; peak %ld KiB after the first scene, %ld KiB at the end; "
            "resident %ld KiB, %ld KiB\n",
            static_cast<long long>(calls), static_cast<long long>(steps), static_cast<long long>(clears), first.peak,
            last.peak, first.resident, last.resident);
        End(base, instance);
    }
    rig.exec()->CloseLibrary(base);
    EXPECT_TRUE(rig.Unload());
    EXPECT_TRUE(rig.ledger().empty()) << rig.ledger().summary();
}

}  // namespace
