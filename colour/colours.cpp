/*
 * Draws random named colours and walks a colour scheme from train to train. BeginColourScheme
 * settles the scheme and puts a starting colour and steps into a SchemeState; each NextTrainColour
 * call then returns the colour held there and moves the state on for the next train. Both draw
 * from the caller's random state, so adding, dropping or reordering a draw changes the values
 * drawn after it.
 */
#include "colour/colours.h"

#include "engine/random.h"
#include "settings/choices.h"

const uint32_t NamedColourTable[kNamedColourCount] = {
    0x00000000, 0xFF000000, 0xFFFFFFFF, 0xFFFFFFF0, 0xFFF5F5DC, 0xFFF5DEB3, 0xFFD2B48C, 0xFFC3B091, 0xFFC0C0C0,
    0xFF808080, 0xFF464646, 0xFF000080, 0xFF084C9E, 0xFF0000CD, 0xFF007FFF, 0xFF00FFFF, 0xFF7FFFD4, 0xFF008080,
    0xFF228B22, 0xFF808000, 0xFF7FFF00, 0xFFBFFF00, 0xFFFFD700, 0xFFDAA520, 0xFFFF7F50, 0xFFFA8072, 0xFFFC0FC0,
    0xFFFF77FF, 0xFFCC8899, 0xFFE0B0FF, 0xFFB57EDC, 0xFF843179, 0xFF4B0082, 0xFF800000, 0xFFDC143C,
};

namespace {

// A random scheme is drawn from 0..7; the two values past Night colour as Summer.
constexpr int32_t kDrawnSchemeCount = 8;

// Multiplies in single precision and only then widens, so the double holds a single-precision
// value; a double product would differ slightly.
double Channel(int32_t value) { return double(float(value) * kChannelScale); }

// One of -64..-1 or 1..63.
int32_t PrimaryStep(uint32_t& rs) {
    int32_t p;
    // A zero step would leave a channel standing still, so it is drawn again; the number of draws
    // used therefore varies.
    do {
        p = RandomBelow(rs, 128) - 64;
    } while (p == 0);
    return p;
}

// 0..|p|-1 with the sign of p.
int32_t DerivedStep(int32_t p, uint32_t& rs) {
    // The bound must be made positive, since RandomBelow would overwrite the random state for a
    // negative one. For p = -20 the result is 0..-19.
    int32_t m = RandomBelow(rs, p < 0 ? -p : p);
    return p < 0 ? -m : m;
}

// One correction suffices for a channel in 0..255 and a step of at most 64: 260 becomes 4, -3
// becomes 253.
int32_t WrapBy256(int32_t v) { return v < 0 ? v + 256 : v > 255 ? v - 256 : v; }
// Keeps a dominant channel bright: from 128..255, a step to 120 gives 248 and one to 260 gives
// 132.
int32_t FoldInto128To255(int32_t v) { return v < 128 ? v + 128 : v > 255 ? v - 128 : v; }

}  // namespace

ColourFloats ColourToFloats(uint32_t argb) {
    return {Channel(int32_t((argb >> 16) & 255)), Channel(int32_t((argb >> 8) & 255)), Channel(int32_t(argb & 255))};
}

// Adding 1 keeps entry 0, the "Random Colour" placeholder, out of the draw.
uint32_t RandomNamedColour(uint32_t& randomState) { return NamedColourTable[RandomBelow(randomState, 33) + 1]; }

SchemeState BeginColourScheme(ColourScheme choice, uint32_t& rs) {
    SchemeState s{};
    // A fixed choice uses no draw here, so the same random state continues differently than under
    // Random.
    s.scheme = choice >= ColourScheme::Random ? ColourScheme(RandomBelow(rs, kDrawnSchemeCount)) : choice;
    switch (s.scheme) {
    case ColourScheme::Monochrome: {
        int32_t v = RandomBelow(rs, 256);
        int32_t d = PrimaryStep(rs);
        s.red = s.green = s.blue = v;
        s.stepRed = s.stepGreen = s.stepBlue = d;
        break;
    }
    case ColourScheme::Autumn: {
        s.red = 128 + RandomBelow(rs, 128);
        s.green = RandomBelow(rs, 64);
        s.stepRed = PrimaryStep(rs);
        s.stepGreen = DerivedStep(s.stepRed, rs);
        s.stepBlue = 1;
        break;
    }
    case ColourScheme::Winter: {
        s.red = RandomBelow(rs, 64);
        s.blue = 128 + RandomBelow(rs, 128);
        s.green = s.red / 2;
        // The primary step serves only as a bound; the derived one can be 0, and then blue stays
        // constant.
        s.stepRed = DerivedStep(PrimaryStep(rs), rs);
        break;
    }
    case ColourScheme::Spring: {
        s.red = RandomBelow(rs, 64);
        s.green = 128 + RandomBelow(rs, 128);
        s.stepGreen = PrimaryStep(rs);
        s.stepRed = DerivedStep(s.stepGreen, rs);
        s.stepBlue = 1;
        break;
    }
    case ColourScheme::Night: {
        s.red = RandomBelow(rs, 64);
        s.blue = 128 + RandomBelow(rs, 128);
        s.stepRed = DerivedStep(PrimaryStep(rs), rs);
        s.stepGreen = 1;
        break;
    }
    default: {  // Summer, and every value without rules of its own
        s.red = RandomBelow(rs, 256);
        s.green = RandomBelow(rs, 256);
        s.blue = RandomBelow(rs, 256);
        s.stepRed = PrimaryStep(rs);
        s.stepGreen = PrimaryStep(rs);
        s.stepBlue = PrimaryStep(rs);
        break;
    }
    }
    return s;
}

ColourFloats NextTrainColour(SchemeState& s, uint32_t& rs) {
    // Taken before the state moves, so the first train gets exactly the colour BeginColourScheme
    // set.
    ColourFloats out{Channel(s.red), Channel(s.green), Channel(s.blue)};
    switch (s.scheme) {
    case ColourScheme::Autumn:
        s.red = FoldInto128To255(s.red + s.stepRed);
        s.green += s.stepGreen;
        // Red has already moved, so the new red is the bound: at red 200 green becomes 0..199.
        if (s.green < 0 || s.green > 128) s.green = RandomBelow(rs, s.red);
        s.blue = WrapBy256(s.blue + 1);
        break;
    case ColourScheme::Winter:
        s.red += s.stepRed;
        if (s.red < 0 || s.red > 128) s.red = RandomBelow(rs, s.blue);
        s.blue = FoldInto128To255(s.blue + s.stepRed);
        s.green = (s.red + s.blue) / 2;
        break;
    case ColourScheme::Spring:
        s.green = FoldInto128To255(s.green + s.stepGreen);
        s.red += s.stepRed;
        // After this redraw red is at most 126, so the next test cannot fire as well.
        if (s.red < 0) s.red = RandomBelow(rs, s.green / 2);
        if (s.red > 255) s.red = RandomBelow(rs, s.red / 2);
        s.blue = WrapBy256(s.blue + 1);
        break;
    case ColourScheme::Night:
        s.red += s.stepRed;
        if (s.red < 0 || s.red > 128) s.red = RandomBelow(rs, s.blue);
        s.blue = FoldInto128To255(s.blue + s.stepRed);
        s.green += 1;
        // Halving the draw brings green back within its limit: blue 200 gives 0..99, then 0..49.
        if (s.green < 0 || s.green > 64) s.green = RandomBelow(rs, s.blue / 2) / 2;
        break;
    default:  // Monochrome and Summer
        s.red = WrapBy256(s.red + s.stepRed);
        s.green = WrapBy256(s.green + s.stepGreen);
        s.blue = WrapBy256(s.blue + s.stepBlue);
        break;
    }
    return out;
}
