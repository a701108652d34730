#include "module/settings.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "colour/colours.h"
#include "engine/random.h"
#include "module/instance.h"
#include "module/library.h"

const int32_t UpdateIntervalTable[6] = {30000, 40000, 50000, 66666, 100000, 200000};
const int32_t FadeTimeTable[12] = {0,       25000000, 15000000, 10000000, 5000000, 3000000,
                                   2000000, 1000000,  500000,   200000,   100000,  50000};
// The listed decimals rounded toward zero.
const float MovementSpeedTable[7] = {
    std::bit_cast<float>(0x3DCCCCCCu), std::bit_cast<float>(0x3E999999u), std::bit_cast<float>(0x3F199999u),
    std::bit_cast<float>(0x3F800000u), std::bit_cast<float>(0x3FA66666u), std::bit_cast<float>(0x3FCCCCCCu),
    std::bit_cast<float>(0x3FF33333u),
};

namespace {

int32_t Read(UtilityBase* utility, const TagItem* tags, uint32_t tag, int32_t defaultValue) {
    return int32_t(utility->GetTagData(tag, uint32_t(defaultValue), tags));
}

int32_t ReadClamped(UtilityBase* utility, const TagItem* tags, uint32_t tag, int32_t defaultValue, int32_t low,
                    int32_t high) {
    return std::clamp(Read(utility, tags, tag, defaultValue), low, high);
}

// Reciprocals a hair below 1/76800, 1/32000 and 1/115200.
const float kPerVelocityArea = std::bit_cast<float>(0x375A740Du);
const float kPerAccelerationArea = std::bit_cast<float>(0x3803126Eu);
const float kPerPulseArea = std::bit_cast<float>(0x3711A2B3u);

double AreaQuotient(float area, float reciprocal) { return std::ceil(double(area) * double(reciprocal)); }

}  // namespace

void SetBackground(BlankerInstance* instance, uint32_t argb) {
    instance->backgroundArgb = argb;
    ColourFloats c = ColourToFloats(argb);
    instance->backgroundRed = c.red;
    instance->backgroundGreen = c.green;
    instance->backgroundBlue = c.blue;
}

void ReadSceneSettings(BlankerInstance* inst, UtilityBase* utility, const TagItem* tags) {
    inst->particleCount = ReadClamped(utility, tags, PrefParticleCount, 50, 1, 300);
    inst->lastParticle = inst->particleCount - 1;
    inst->clearInterval = ReadClamped(utility, tags, PrefClearInterval, 15, 1, 300);
    inst->backgroundChoice = ReadClamped(utility, tags, PrefBackgroundColour, 1, 0, kNamedColourCount - 1);
    SetBackground(inst, inst->backgroundChoice == 0 ? RandomNamedColour(inst->opener->randomState)
                                                    : NamedColourTable[inst->backgroundChoice]);
    inst->fillChoice = ReadClamped(utility, tags, PrefFillShapes, 1, 0, 3);
    inst->shapeChoice = int16_t(Read(utility, tags, PrefShape, 0));
    inst->schemeChoice = int16_t(Read(utility, tags, PrefColourScheme, 1));
    inst->speedFactor = MovementSpeedTable[ReadClamped(utility, tags, PrefMovementSpeed, 1, 0, 6)];
}

void ReadShapeSettings(BlankerInstance* inst, UtilityBase* utility, const TagItem* tags) {
    inst->rotateShapes = Read(utility, tags, PrefRotateShapes, 0) != 0;
    inst->sizeClass = ReadClamped(utility, tags, PrefShapeSize, 2, 0, 5);
    if (inst->sizeClass == 5) inst->sizeClass = RandomBelow(inst->opener->randomState, 5);
}

void DeriveAreaValues(BlankerInstance* inst) {
    inst->width = int32_t(inst->target->width.get());
    inst->height = int32_t(inst->target->height.get());
    inst->widthF = float(inst->width);
    inst->heightF = float(inst->height);
    float area = float(int32_t(uint32_t(inst->width) * uint32_t(inst->height)));
    inst->velRange = std::max(int32_t(AreaQuotient(area, kPerVelocityArea)), 2);
    inst->accRange = std::max(int32_t(AreaQuotient(area, kPerAccelerationArea)), 2);
    double r = AreaQuotient(area, kPerPulseArea);
    inst->alphaDivisor = r + 5.0;
    inst->pulseScale = std::max(r, 2.0);
}

void ReadUpdateRate(BlankerInstance* inst, UtilityBase* utility, const TagItem* tags) {
    inst->updateRateIndex = ReadClamped(utility, tags, PrefUpdatesPerSecond, 0, 0, 5);
}

void ReadFadeSetting(BlankerInstance* inst, UtilityBase* utility, const TagItem* tags) {
    inst->fadeIndex = ReadClamped(utility, tags, PrefFadeTime, 0, 0, 11);
    if (inst->fadeIndex <= 0) return;
    inst->fadeAlpha = double(UpdateIntervalTable[inst->updateRateIndex]) / double(FadeTimeTable[inst->fadeIndex]);
    inst->slowFade = inst->fadeIndex < 3;
    if (inst->slowFade) inst->fadeAlpha *= 3.0;
}
