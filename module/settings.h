// The intake: the settings a host passes in the create tag list, read into the
// instance and bounded as the settings table says (settings/table.h).
//
// Every setting is read with its intake default; ranged ones are clamped. The three
// table indexes (background colour, update rate, fade time) are clamped too, so they
// never index outside their tables: a negative fade index therefore means no fading.
#pragma once

#include <cstdint>

#include "settings/table.h"

struct BlankerInstance;
struct TagItem;
struct UtilityBase;

// The background colour and its components.
void SetBackground(BlankerInstance* instance, uint32_t argb);

// Particle count, clear interval, background colour, fill, shape, colour scheme and
// movement speed, in that order (the background may draw a random colour).
void ReadSceneSettings(BlankerInstance* instance, UtilityBase* utility, const TagItem* tags);
// Rotation and shape size (a random size draws its class now).
void ReadShapeSettings(BlankerInstance* instance, UtilityBase* utility, const TagItem* tags);
// The update-rate index; the delay is UpdateIntervalTable[index] microseconds.
void ReadUpdateRate(BlankerInstance* instance, UtilityBase* utility, const TagItem* tags);
// Fade index and the fade overlay, from the update delay.
void ReadFadeSetting(BlankerInstance* instance, UtilityBase* utility, const TagItem* tags);
