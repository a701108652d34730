// The values that scale with the picture's area: how far trains swing and how large
// and transparent their copies grow.
#pragma once

#include <cstdint>

struct AreaValues {
    int32_t width, height;
    float widthF, heightF;  // the picture's torus, for the wrap
    int32_t velRange;       // velocities and their bounds are drawn below this
    int32_t accRange;       // accelerations likewise
    double pulseScale;      // the largest growth of a copy
    double alphaDivisor;    // larger copies are more transparent by this
};

// The area is width x height in wrapping 32-bit arithmetic, then single precision;
// each value is its quotient by a fixed area, rounded up, with a floor of 2.
AreaValues AreaValuesFor(int32_t width, int32_t height);
