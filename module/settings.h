// The settings a host passes in the create tag list, and how they are bounded.
//
// Every setting is read with a default; ranged ones are clamped. The three table
// indexes (background colour, update rate, fade time) are clamped too, so they never
// index outside their tables: a negative fade index therefore means no fading.
#pragma once

#include <cstdint>

struct BlankerInstance;
struct TagItem;
struct UtilityBase;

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

extern const int32_t UpdateIntervalTable[6];
extern const int32_t FadeTimeTable[12];
extern const float MovementSpeedTable[7];

// The background colour and its components.
void SetBackground(BlankerInstance* instance, uint32_t argb);

// Particle count, clear interval, background colour, fill, shape, colour scheme and
// movement speed, in that order (the background may draw a random colour).
void ReadSceneSettings(BlankerInstance* instance, UtilityBase* utility, const TagItem* tags);
// Rotation and shape size (a random size draws its class now).
void ReadShapeSettings(BlankerInstance* instance, UtilityBase* utility, const TagItem* tags);
// Width, height and the values that scale with the picture's area.
void DeriveAreaValues(BlankerInstance* instance);
// The update-rate index; the delay is UpdateIntervalTable[index] microseconds.
void ReadUpdateRate(BlankerInstance* instance, UtilityBase* utility, const TagItem* tags);
// Fade index, fadeAlpha and slowFade, from the update delay.
void ReadFadeSetting(BlankerInstance* instance, UtilityBase* utility, const TagItem* tags);
