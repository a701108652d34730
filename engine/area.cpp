/*
 * Derives the motion ranges and copy scaling from the picture's area; 640 x 480 gives velRange 4,
 * accRange 10, pulseScale 3 and alphaDivisor 8.
 */
#include "engine/area.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace {

// Reciprocals a hair below 1/76800, 1/32000 and 1/115200.
const float kPerVelocityArea = std::bit_cast<float>(0x375A740Du);
const float kPerAccelerationArea = std::bit_cast<float>(0x3803126Eu);
const float kPerPulseArea = std::bit_cast<float>(0x3711A2B3u);

// The double product keeps the reciprocal's small shortfall, so an exact multiple such as 307200 /
// 76800 rounds up to 4, not 5.
double AreaQuotient(float area, float reciprocal) { return std::ceil(double(area) * double(reciprocal)); }

}  // namespace

AreaValues AreaValuesFor(int32_t width, int32_t height) {
    AreaValues a{};
    a.width = width;
    a.height = height;
    a.widthF = float(width);
    a.heightF = float(height);
    float area = float(int32_t(uint32_t(width) * uint32_t(height)));
    a.velRange = std::max(int32_t(AreaQuotient(area, kPerVelocityArea)), 2);
    a.accRange = std::max(int32_t(AreaQuotient(area, kPerAccelerationArea)), 2);
    double r = AreaQuotient(area, kPerPulseArea);
    // Uses the quotient before its floor of 2 is applied.
    a.alphaDivisor = r + 5.0;
    a.pulseScale = std::max(r, 2.0);
    return a;
}
