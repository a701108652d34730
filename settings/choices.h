// The module's choices by name, and the values its choice settings stand for.
//
// A setting arrives as a plain 32-bit number in a tag list; these enums name the
// numbers, so module, host and tests say `ShapeChoice::PerTrain` where the number
// would be 7. Values outside an enum are still possible input: the intake clamps
// the ranged settings, and the drawers and colour schemes say what the others do.
#pragma once

#include <bit>
#include <cstdint>

// The kinds of train shape, in the order of the shape setting.
enum class ShapeKind : int32_t { Circle, Triangle, Square, Hexagon, Star, Ribbon };
constexpr int32_t kShapeKindCount = 6;

// The shape setting: one kind for all trains, or one of the two random choices.
enum class ShapeChoice : int32_t {
    Circles,
    Triangles,
    Squares,
    Hexagons,
    Stars,
    Ribbons,
    PerClear,  // one kind for all trains, drawn anew at every clear
    PerTrain   // every train keeps a kind of its own
};

enum class FillChoice : int32_t {
    Outline,
    Filled,
    PerTrain,  // every train keeps its own, drawn at the reset
    PerCopy    // a coin per copy
};

enum class SizeClass : int32_t { Tiny, Small, Normal, Big, Huge, Random };

// The colour schemes. Values 6 and up draw one of 0..7 at every reset; 6 and 7 then
// follow the Summer rules.
enum class ColourScheme : int32_t { Monochrome, Summer, Autumn, Winter, Spring, Night, Random };

// Index into UpdateIntervalTable; the labels say steps per second, the table holds
// the delay between steps. The preference item offers all but the last.
enum class UpdateRate : int32_t { PerSecond30, PerSecond25, PerSecond20, PerSecond15, PerSecond10, PerSecond5 };
constexpr int32_t kUpdateRateCount = 6;
// Microseconds between steps; "30" is 30000, not a thirtieth of a second.
constexpr int32_t UpdateIntervalTable[kUpdateRateCount] = {30000, 40000, 50000, 66666, 100000, 200000};

// Index into FadeTimeTable: no fading, then 25 s down to 0.05 s.
enum class FadeTime : int32_t {
    None,
    Seconds25,
    Seconds15,
    Seconds10,
    Seconds5,
    Seconds3,
    Seconds2,
    Seconds1,
    Seconds0_5,
    Seconds0_2,
    Seconds0_1,
    Seconds0_05
};
constexpr int32_t kFadeTimeCount = 12;
// Microseconds for a copy to fade into the background.
constexpr int32_t FadeTimeTable[kFadeTimeCount] = {0,       25000000, 15000000, 10000000, 5000000, 3000000,
                                                   2000000, 1000000,  500000,   200000,   100000,  50000};

constexpr int32_t kMovementSpeedCount = 7;
// Multipliers of the velocity: the listed decimals rounded toward zero.
constexpr float MovementSpeedTable[kMovementSpeedCount] = {
    std::bit_cast<float>(0x3DCCCCCCu), std::bit_cast<float>(0x3E999999u), std::bit_cast<float>(0x3F199999u),
    std::bit_cast<float>(0x3F800000u), std::bit_cast<float>(0x3FA66666u), std::bit_cast<float>(0x3FCCCCCCu),
    std::bit_cast<float>(0x3FF33333u),
};
