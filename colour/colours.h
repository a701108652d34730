// The named colours and the colour schemes that colour the trains.
//
// NamedColourTable holds 35 packed colours 0xAARRGGBB: entry 0 stands for "Random
// Colour", entries 1..34 are the named colours (Black .. Crimson). Channels are
// handed out as doubles channel x (1/255 in single precision).
#pragma once

#include <cstdint>

#include "settings/choices.h"

constexpr int kNamedColourCount = 35;
extern const uint32_t NamedColourTable[kNamedColourCount];
// The background choice that draws a named colour at every clear.
constexpr int32_t kRandomColour = 0;

// 1/255 as a single-precision value; every colour channel becomes channel x this.
constexpr float kChannelScale = 0.0039215684f;

struct ColourFloats {
    double red, green, blue;
};

ColourFloats ColourToFloats(uint32_t argb);

// State of one scheme walk, from BeginColourScheme over the trains of one reset.
struct SchemeState {
    ColourScheme scheme;  // the effective scheme, 0..7: Random is drawn at the start
    int32_t red, green, blue;
    int32_t stepRed, stepGreen, stepBlue;
};

// The random source the colour operations draw from (the opener's state word).
uint32_t RandomNamedColour(uint32_t& randomState);
SchemeState BeginColourScheme(ColourScheme choice, uint32_t& randomState);
ColourFloats NextTrainColour(SchemeState& state, uint32_t& randomState);
