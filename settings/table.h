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
    ParticleCount,
    ClearInterval,
    UpdatesPerSecond,
    BackgroundColour,
    FadeTime,
    MovementSpeed,
    ColourScheme,
    Shape,
    ShapeSize,
    RotateShapes,
    FillShapes
};
constexpr int32_t kSettingCount = 11;

enum class SettingKind : int32_t { Integer, Choice, Boolean };

struct SettingRow {
    Setting setting;
    uint32_t tag;
    SettingKind kind;
    int32_t intakeDefault;
    bool clamped;       // false: the value is kept as given and its users bound it
    int32_t low, high;  // the intake's clamp
    int32_t itemDefault;
    int32_t itemLow, itemHigh;  // what an integer item offers; a choice item offers its labels
    const char* note;           // where item and intake part, and why
};

constexpr int32_t kNamedColourLast = 34;  // the colour table's last index

// clang-format off
constexpr SettingRow kSettingTable[kSettingCount] = {
    {.setting = Setting::ParticleCount, .tag = PrefParticleCount, .kind = SettingKind::Integer,
     .intakeDefault = 50, .clamped = true, .low = 1, .high = 300,
     .itemDefault = 50, .itemLow = 1, .itemHigh = 300, .note = nullptr},
    {.setting = Setting::ClearInterval, .tag = PrefClearInterval, .kind = SettingKind::Integer,
     .intakeDefault = 15, .clamped = true, .low = 1, .high = 300,
     .itemDefault = 15, .itemLow = 1, .itemHigh = 3000,
     .note = "the item offers up to 3000 seconds, of which the intake keeps at most 300"},
    {.setting = Setting::UpdatesPerSecond, .tag = PrefUpdatesPerSecond, .kind = SettingKind::Choice,
     .intakeDefault = 0, .clamped = true, .low = 0, .high = kUpdateRateCount - 1,
     .itemDefault = 0, .itemLow = 0, .itemHigh = 0,
     .note = "the item offers every rate but the slowest, which only a tag reaches"},
    {.setting = Setting::BackgroundColour, .tag = PrefBackgroundColour, .kind = SettingKind::Choice,
     .intakeDefault = 1, .clamped = true, .low = 0, .high = kNamedColourLast,
     .itemDefault = 1, .itemLow = 0, .itemHigh = 0,
     .note = "the item offers every colour but the last, which only a tag reaches"},
    {.setting = Setting::FadeTime, .tag = PrefFadeTime, .kind = SettingKind::Choice,
     .intakeDefault = 0, .clamped = true, .low = 0, .high = kFadeTimeCount - 1,
     .itemDefault = 1, .itemLow = 0, .itemHigh = 0,
     .note = "without a tag nothing fades; the item proposes the slowest fade"},
    {.setting = Setting::MovementSpeed, .tag = PrefMovementSpeed, .kind = SettingKind::Choice,
     .intakeDefault = 1, .clamped = true, .low = 0, .high = kMovementSpeedCount - 1,
     .itemDefault = 2, .itemLow = 0, .itemHigh = 0,
     .note = "without a tag the trains move at 0.3; the item proposes 0.6"},
    {.setting = Setting::ColourScheme, .tag = PrefColourScheme, .kind = SettingKind::Choice,
     .intakeDefault = int32_t(ColourScheme::Summer), .clamped = false, .low = 0, .high = 0,
     .itemDefault = int32_t(ColourScheme::Random), .itemLow = 0, .itemHigh = 0,
     .note = "without a tag the scheme is Summer; the item proposes Random. Any value is kept: values of 6 "
             "and up draw a scheme, others without rules of their own colour as Summer"},
    {.setting = Setting::Shape, .tag = PrefShape, .kind = SettingKind::Choice,
     .intakeDefault = int32_t(ShapeChoice::Circles), .clamped = false, .low = 0, .high = 0,
     .itemDefault = int32_t(ShapeChoice::Circles), .itemLow = 0, .itemHigh = 0,
     .note = "any value is kept: a shape outside the offered ones draws nothing"},
    {.setting = Setting::ShapeSize, .tag = PrefShapeSize, .kind = SettingKind::Choice,
     .intakeDefault = int32_t(SizeClass::Normal), .clamped = true, .low = 0, .high = int32_t(SizeClass::Random),
     .itemDefault = int32_t(SizeClass::Normal), .itemLow = 0, .itemHigh = 0, .note = nullptr},
    {.setting = Setting::RotateShapes, .tag = PrefRotateShapes, .kind = SettingKind::Boolean,
     .intakeDefault = 0, .clamped = false, .low = 0, .high = 0,
     .itemDefault = 1, .itemLow = 0, .itemHigh = 0,
     .note = "without a tag shapes keep their orientation; the item proposes turning them"},
    {.setting = Setting::FillShapes, .tag = PrefFillShapes, .kind = SettingKind::Choice,
     .intakeDefault = int32_t(FillChoice::Filled), .clamped = true, .low = 0, .high = int32_t(FillChoice::PerCopy),
     .itemDefault = int32_t(FillChoice::Filled), .itemLow = 0, .itemHigh = 0, .note = nullptr},
};
// clang-format on

constexpr const SettingRow& SettingRowOf(Setting setting) { return kSettingTable[int32_t(setting)]; }

static_assert(
    [] {
        for (int32_t i = 0; i < kSettingCount; ++i)
            if (int32_t(kSettingTable[i].setting) != i) return false;
        return true;
    }(),
    "kSettingTable holds one row per Setting, in its order");
