// The random source and the seconds clock.
//
// One 32-bit state word per opener of the module; every random value of the animation
// comes from RandomBelow in a fixed order, so a given state fixes a whole scene.
#pragma once

#include <cstdint>

struct DosBase;

// For n > 0 a value 0..n-1; for n == 0 it gives 0; both advance the state. For n < 0
// it sets the state to -n and gives -n.
int32_t RandomBelow(uint32_t& randomState, int32_t n);

// Sets the state from the wall clock: (days + minutes) x ticks, top bit set.
void ReseedFromClock(uint32_t& randomState, DosBase* dos);

// Whole seconds since 1 January 1978, in signed 32-bit arithmetic (it wraps in 2046).
int32_t ClockSeconds(DosBase* dos);

// True once `now` has reached `when` on the wrapping seconds clock: the sign of the
// 32-bit difference decides, so the comparison holds across the wrap.
inline bool ClockReached(int32_t now, int32_t when) { return int32_t(uint32_t(now) - uint32_t(when)) >= 0; }
