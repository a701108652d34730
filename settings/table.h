// The eleven settings in one table: the tag a host passes, the default the module
// takes when the tag is missing, the default and range its preference item offers,
// and the range the module clamps to.
//
// The intake (module/settings.cpp) reads with `intakeDefault` and clamps to
// `low`..`high` where `clamped` says so; the preference items (prefs/items.cpp) offer
// `itemDefault` and, for integers, `itemLow`..`itemHigh`; for choices the label lists
// give the count. The two defaults are separate on purpose: a host that leaves a tag
// out gets the animation's long-standing defaults, a host that shows the items offers
// the ones that look best; the `note` of a row says where they part.
#pragma once

#include <cstdint>

#include "settings/choices.h"

constexpr uint32_t PrefParticleCount = 0x804254A8;
constexpr uint32_t PrefClearInterval = 0x804254A9;
constexpr uint32_t PrefBackgroundColour = 0x804254AA;
constexpr uint32_t PrefFillShapes = 0x804254AB;
constexpr uint32_t PrefUpdatesPerSecond = 0x804254AC;
constexpr uint32_t PrefFadeTime = 0x804254AD;
constexpr uint32_t PrefShape = 0x804254AF;
constexpr uint32_t PrefRotateShapes = 0x804254B0;
constexpr uint32_t PrefShapeSize = 0x804254B1;
constexpr uint32_t PrefColourScheme = 0x804254B2;
constexpr uint32_t PrefMovementSpeed = 0x804254B3;

// The settings in the order of the preference items.
enum class Setting : int32_t {
    ParticleCount, ClearInterval, UpdatesPerSecond, BackgroundColour, FadeTime, MovementSpeed,
    ColourScheme, Shape, ShapeSize, RotateShapes, FillShapes,
};
constexpr int32_t kSettingCount = 11;

enum class SettingKind : int32_t { Integer, Choice, Boolean };

struct SettingRow {
    Setting setting;
    uint32_t tag;
    SettingKind kind;
    int32_t intakeDefault;
    bool clamped;  // false: the value is kept as given and its users bound it
    int32_t low, high;  // the intake's clamp
    int32_t itemDefault;
    int32_t itemLow, itemHigh;  // what the integer items offer
    const char* note;           // where item and intake part, and why
};

constexpr int32_t kNamedColourLast = 34;  // the colour table's last index

constexpr SettingRow kSettingTable[kSettingCount] = {
    {Setting::ParticleCount, PrefParticleCount, SettingKind::Integer, 50, true, 1, 300, 50, 1, 300, nullptr},
    {Setting::ClearInterval, PrefClearInterval, SettingKind::Integer, 15, true, 1, 300, 15, 1, 3000,
     "the item offers up to 3000 seconds, of which the intake keeps at most 300"},
    {Setting::UpdatesPerSecond, PrefUpdatesPerSecond, SettingKind::Choice, 0, true, 0, kUpdateRateCount - 1, 0, 0,
     0, "the item offers all rates but the slowest, which only a tag reaches"},
    {Setting::BackgroundColour, PrefBackgroundColour, SettingKind::Choice, 1, true, 0, kNamedColourLast, 1, 0, 0,
     "the item offers all colours but the last, which only a tag reaches"},
    {Setting::FadeTime, PrefFadeTime, SettingKind::Choice, 0, true, 0, kFadeTimeCount - 1, 1, 0, 0,
     "without a tag nothing fades; the item proposes the slowest fade"},
    {Setting::MovementSpeed, PrefMovementSpeed, SettingKind::Choice, 1, true, 0, kMovementSpeedCount - 1, 2, 0, 0,
     "without a tag the trains move at 0.3; the item proposes 0.6"},
    {Setting::ColourScheme, PrefColourScheme, SettingKind::Choice, 1, false, 0, 0, 6, 0, 0,
     "without a tag the scheme is Summer; the item proposes Random. Any value is kept: the scheme draw "
     "treats values of 6 and up as Random and others without rules as Summer"},
    {Setting::Shape, PrefShape, SettingKind::Choice, 0, false, 0, 0, 0, 0, 0,
     "any value is kept: a shape outside the offered ones draws nothing"},
    {Setting::ShapeSize, PrefShapeSize, SettingKind::Choice, 2, true, 0, int32_t(SizeClass::Random), 2, 0,
     0, nullptr},
    {Setting::RotateShapes, PrefRotateShapes, SettingKind::Boolean, 0, false, 0, 0, 1, 0, 0,
     "without a tag shapes keep their orientation; the item proposes turning them"},
    {Setting::FillShapes, PrefFillShapes, SettingKind::Choice, 1, true, 0, int32_t(FillChoice::PerCopy), 1,
     0, 0, nullptr},
};

constexpr const SettingRow& SettingRowOf(Setting setting) { return kSettingTable[int32_t(setting)]; }

constexpr bool TableInItemOrder() {
    for (int32_t i = 0; i < kSettingCount; ++i)
        if (int32_t(kSettingTable[i].setting) != i) return false;
    return true;
}
static_assert(TableInItemOrder(), "kSettingTable holds one row per Setting, in its order");
