/*
 * Checks the colours given to successive trains and the table of named colours. A walk begins a
 * scheme from a random state, then asks for one colour per train, passing the same scheme state
 * and random state on each time. The tests compare whole channel values from 0 to 255, or run two
 * walks from equal random states and expect equal results. That second method works only while
 * both sides make the same draws in the same order.
 */
#include "colour/colours.h"

#include "engine/random.h"

#include <gtest/gtest.h>

namespace {

struct Channels {
    int r, g, b;
};

// Adding a half before the cut to int rounds to the nearest step, so 127.99999 becomes 128 and not
// 127.
Channels ToChannels(const ColourFloats& c) {
    return {int(c.red * 255 + 0.5), int(c.green * 255 + 0.5), int(c.blue * 255 + 0.5)};
}

// The colours of `count` trains of one reset, from a few different states.
template <class Check>
void ForWalks(ColourScheme scheme, int count, Check check) {
    // Several seeds, with and without the top bit set, keep a rule from passing by the luck of one
    // sequence.
    for (uint32_t seed : {0x80000000u, 0x1234567u, 0x7FFFFFFFu, 0xDEADBEEFu, 5u}) {
        uint32_t state = seed;
        SchemeState s = BeginColourScheme(scheme, state);
        for (int i = 0; i < count; ++i) check(i, ToChannels(NextTrainColour(s, state)), s);
    }
}

TEST(ColourSchemes, MonochromeIsGreyAllTheWay) {
    ForWalks(ColourScheme::Monochrome, 300, [](int, Channels c, const SchemeState&) {
        EXPECT_EQ(c.r, c.g);
        EXPECT_EQ(c.g, c.b);
    });
}

// Train 0 has blue 0, train 255 has 255 and train 256 starts at 0 again; 300 trains go past that
// wrap.
TEST(ColourSchemes, AutumnAndSpringCountBlueByTrain) {
    for (ColourScheme scheme : {ColourScheme::Autumn, ColourScheme::Spring})
        ForWalks(scheme, 300, [](int i, Channels c, const SchemeState&) { EXPECT_EQ(c.b, i % 256); });
}

TEST(ColourSchemes, ChannelsStayInTheirRanges) {
    ForWalks(ColourScheme::Autumn, 300, [](int, Channels c, const SchemeState&) { EXPECT_GE(c.r, 128); });
    ForWalks(ColourScheme::Spring, 300, [](int, Channels c, const SchemeState&) { EXPECT_GE(c.g, 128); });
    for (ColourScheme scheme : {ColourScheme::Winter, ColourScheme::Night})
        ForWalks(scheme, 300, [](int, Channels c, const SchemeState&) { EXPECT_GE(c.b, 128); });
    ForWalks(ColourScheme::Night, 300, [](int, Channels c, const SchemeState&) { EXPECT_LE(c.g, 64); });
    // Takes in 6, which makes the scheme itself a random draw, and -1, which is on no list.
    for (int32_t scheme : {0, 1, 2, 3, 4, 5, 6, -1})
        ForWalks(ColourScheme(scheme), 300, [](int, Channels c, const SchemeState&) {
            for (int v : {c.r, c.g, c.b}) {
                EXPECT_GE(v, 0);
                EXPECT_LE(v, 255);
            }
        });
}

TEST(ColourSchemes, NightGreenCountsUpUntilRedrawn) {
    // 60 trains reach green 59, which stays under the ceiling of 64 checked above.
    ForWalks(ColourScheme::Night, 60, [](int i, Channels c, const SchemeState&) { EXPECT_EQ(c.g, i); });
}

TEST(ColourSchemes, FirstTrainCarriesTheStartColour) {
    uint32_t state = 0x40000000;
    SchemeState s = BeginColourScheme(ColourScheme::Autumn, state);
    Channels first = ToChannels(NextTrainColour(s, state));
    // Blue counts trains from 0, so a 1 here would mean the colour was stepped before it was
    // handed out.
    EXPECT_EQ(first.b, 0);
    EXPECT_LT(first.g, 64);
    EXPECT_GE(first.r, 128);
}

TEST(ColourSchemes, ResolvesChoicesOutsideTheList) {
    const struct {
        int32_t choice;
        bool random;
    } cases[] = {{6, true}, {7, true}, {100, true}, {-1, false}, {1, false}};
    for (const auto& c : cases) {
        // b keeps the starting state, so a draw from it repeats the first draw made from a.
        uint32_t a = 0x55555555, b = a;
        SchemeState s = BeginColourScheme(ColourScheme(c.choice), a);
        if (c.random) {
            // The draw is below 8, so 6 and 7 can themselves come out and be stored as the scheme.
            EXPECT_EQ(s.scheme, ColourScheme(RandomBelow(b, 8))) << c.choice;
        } else {
            EXPECT_EQ(s.scheme, ColourScheme(c.choice)) << c.choice;
            SchemeState summer = BeginColourScheme(ColourScheme::Summer, b);  // same draws as Summer
            EXPECT_EQ(s.red, summer.red);
            EXPECT_EQ(s.stepBlue, summer.stepBlue);
        }
    }
}

TEST(ColourSchemes, DrawnSixAndSevenColourAsSummer) {
    uint32_t a = 1, b = 1;
    SchemeState s = BeginColourScheme(ColourScheme::Summer, a);
    // Set after the start, because passing 7 to BeginColourScheme would draw a scheme instead of
    // keeping 7.
    s.scheme = ColourScheme(7);
    SchemeState summer = BeginColourScheme(ColourScheme::Summer, b);
    for (int i = 0; i < 50; ++i) {
        ColourFloats x = NextTrainColour(s, a), y = NextTrainColour(summer, b);
        EXPECT_EQ(x.red, y.red);
        EXPECT_EQ(x.blue, y.blue);
    }
}

TEST(NamedColours, RandomNeverGivesCrimsonOrTheMarker) {
    uint32_t state = 0x80000000;
    bool seen[kNamedColourCount] = {};
    for (int i = 0; i < 20000; ++i) {
        uint32_t argb = RandomNamedColour(state);
        // The search runs on after a match, so table entries with equal colours are all marked.
        for (int k = 0; k < kNamedColourCount; ++k)
            if (NamedColourTable[k] == argb) seen[k] = true;
    }
    EXPECT_FALSE(seen[0]);
    EXPECT_FALSE(seen[34]);
    for (int k = 1; k <= 33; ++k) EXPECT_TRUE(seen[k]) << k;
}

TEST(NamedColours, FloatsUseTheSinglePrecisionScale) {
    // The top byte 0x12 has no effect; the channels are 0xFF = 255, 0x80 = 128 and 1. The products
    // are taken in float and then widened, as the exact comparison needs: in double the last bits
    // could differ.
    ColourFloats c = ColourToFloats(0x12FF8001);
    EXPECT_EQ(c.red, double(255.0f * 0.0039215684f));
    EXPECT_EQ(c.green, double(128.0f * 0.0039215684f));
    EXPECT_EQ(c.blue, double(0.0039215684f));
}

}  // namespace
