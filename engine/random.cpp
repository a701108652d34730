/*
 * Advances the shared random state and reads the system clock, which supplies both new seeds and
 * whole seconds.
 */
#include "engine/random.h"

#include "platform/dos.h"

int32_t RandomBelow(uint32_t& randomState, int32_t n) {
    if (n < 0) {
        randomState = 0u - uint32_t(n);
        return int32_t(randomState);
    }
    uint32_t s = randomState + uint32_t(n);
    s = s + s;
    // The doubled sum is even and the constant odd, so a zero or negative value becomes nonzero.
    if (int32_t(s) <= 0) s ^= 0x1D872B41u;
    randomState = s;
    if (n == 0) return 0;
    return int32_t((s >> 1) % uint32_t(n));
}

void ReseedFromClock(uint32_t& randomState, DosBase* dos) {
    struct DateStamp stamp;
    dos->DateStamp(&stamp);
    uint32_t v = (uint32_t(stamp.ds_Days) + uint32_t(stamp.ds_Minute)) * uint32_t(stamp.ds_Tick);
    // The set top bit makes the argument negative, so RandomBelow stores a new state instead of
    // drawing.
    RandomBelow(randomState, int32_t(v | 0x80000000u));
}

int32_t ClockSeconds(DosBase* dos) {
    struct DateStamp stamp;
    dos->DateStamp(&stamp);
    uint32_t seconds =
        uint32_t(stamp.ds_Days) * 86400u + uint32_t(stamp.ds_Minute) * 60u + uint32_t(stamp.ds_Tick / TICKS_PER_SECOND);
    return int32_t(seconds);
}
