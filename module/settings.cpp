/*
 * Turns the host's tag list into instance fields, taking each setting's default and limits from
 * the settings table. ReadUpdateRate must run before ReadFadeSetting, which uses the stored rate
 * index. The instance's opener must be in place before the scene and shape settings are read,
 * since random choices advance its shared random state.
 */
#include "module/settings.h"

#include <algorithm>

#include "colour/colours.h"
#include "engine/random.h"
#include "module/instance.h"
#include "module/library.h"

// Ties the clamp's upper limit to the last named colour, so changing the colour count without the
// row stops the build.
static_assert(SettingRowOf(Setting::BackgroundColour).high == kNamedColourCount - 1);

namespace {

// The value of a setting's tag, or the intake default; clamped where the table says.
int32_t Read(UtilityBase* utility, const TagItem* tags, Setting setting) {
    const SettingRow& row = SettingRowOf(setting);
    // The signed cast lets negative values through: 0xFFFFFFFF becomes -1 before any clamping.
    int32_t value = int32_t(utility->GetTagData(row.tag, uint32_t(row.intakeDefault), tags));
    return row.clamped ? std::clamp(value, row.low, row.high) : value;
}

}  // namespace

void SetBackground(BlankerInstance* instance, uint32_t argb) {
    instance->step.backgroundArgb = argb;
    instance->step.background = ColourToFloats(argb);
}

void ReadSceneSettings(BlankerInstance* inst, UtilityBase* utility, const TagItem* tags) {
    InstanceSettings& s = inst->settings;
    inst->trains.count = Read(utility, tags, Setting::ParticleCount);
    s.clearInterval = Read(utility, tags, Setting::ClearInterval);
    s.backgroundChoice = Read(utility, tags, Setting::BackgroundColour);
    // The random choice is tested first, so it never serves as a table index.
    SetBackground(inst, s.backgroundChoice == kRandomColour ? RandomNamedColour(inst->res.opener->randomState)
                                                            : NamedColourTable[s.backgroundChoice]);
    s.fill = FillChoice(Read(utility, tags, Setting::FillShapes));
    // Shape and scheme are 16-bit words: the upper half of a tag's value is dropped.
    s.shape = ShapeChoice(int16_t(Read(utility, tags, Setting::Shape)));
    s.scheme = ColourScheme(int16_t(Read(utility, tags, Setting::ColourScheme)));
    s.speedFactor = MovementSpeedTable[Read(utility, tags, Setting::MovementSpeed)];
}

void ReadShapeSettings(BlankerInstance* inst, UtilityBase* utility, const TagItem* tags) {
    InstanceSettings& s = inst->settings;
    s.rotateShapes = Read(utility, tags, Setting::RotateShapes) != 0;
    s.sizeClass = SizeClass(Read(utility, tags, Setting::ShapeSize));
    // The draw replaces Random with a concrete class; Random's own value is the bound, so real
    // classes must be numbered below it.
    if (s.sizeClass == SizeClass::Random)
        s.sizeClass = SizeClass(RandomBelow(inst->res.opener->randomState, int32_t(SizeClass::Random)));
}

void ReadUpdateRate(BlankerInstance* inst, UtilityBase* utility, const TagItem* tags) {
    inst->settings.updateRateIndex = Read(utility, tags, Setting::UpdatesPerSecond);
}

void ReadFadeSetting(BlankerInstance* inst, UtilityBase* utility, const TagItem* tags) {
    InstanceSettings& s = inst->settings;
    s.fadeIndex = Read(utility, tags, Setting::FadeTime);
    // Zero or less leaves the overlay's fields untouched.
    if (s.fadeIndex <= 0) return;
    FadeOverlay& fade = inst->fade;
    // One update's share of the fade time: 20000 against 5000000 gives 0.004, or 0.012 when slow
    // triples it.
    fade.alpha = double(UpdateIntervalTable[s.updateRateIndex]) / double(FadeTimeTable[s.fadeIndex]);
    fade.slow = s.fadeIndex <= int32_t(FadeTime::Seconds15);
    if (fade.slow) fade.alpha *= 3.0;
}
