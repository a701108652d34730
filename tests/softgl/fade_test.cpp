// Exact fades: repeated overlays of a small alpha move every pixel toward the overlay
// colour by alpha times the distance in expectation, all the way to it, where an 8-bit
// blend stops once that move rounds to nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>

#include "softgl/context.h"
#include "tests/softgl/canvas.h"
#include "tests/softgl/shapes.h"

namespace softgl_test {
namespace {

// Microseconds of a full fade by fade choice 1..11; 30000 between steps (update choice 0).
constexpr double kFadeTime[] = {25e6, 15e6, 10e6, 5e6, 3e6, 2e6, 1e6, 5e5, 2e5, 1e5, 5e4};
constexpr double kStep = 30000;

// Where a blend rounded to 8 bits after every overlay (alpha rounded too) stops.
int EightBitStall(double alpha) {
    const double a = std::round(alpha * 255) / 255;
    int level = 255;
    for (int next; (next = int(std::lround(level * (1 - a)))) != level;) level = next;
    return level;
}

TEST(ExactFade, EveryFadeChoiceReachesTheBackground) {
    std::printf("fade  seconds  overlay alpha  overlays  worst |mean - 255(1-a)^m|  mean / max left  8-bit stall\n");
    for (int choice = 1; choice <= 11; ++choice) {
        const bool slow = choice < 3;
        const float alpha = float(kStep / kFadeTime[choice - 1] * (slow ? 3 : 1));
        SoftTarget t(32, 32);
        t.gl.glColor4f(t.c, 1, 1, 1, 1);
        FillRect(t.gl, t.c, 0, 0, 32, 32);  // the old drawing, faded toward black
        double worst = 0;
        int overlays = 0;
        for (int frame = 1; 255 * std::pow(1.0 - alpha, overlays) > 0.01; ++frame) {
            const bool overlay = !slow || frame % 3 == 0;
            if (overlay) {
                t.gl.glColor4f(t.c, 0, 0, 0, alpha);
                FillRect(t.gl, t.c, 0, 0, 32, 32);
                ++overlays;
            }
            t.gl.FinishFrame(t.c);
            if (overlay) {
                double sum = 0;
                for (int y = 0; y < 32; ++y)
                    for (int x = 0; x < 32; ++x) sum += Red(t.canvas.at(x, y));
                worst = std::max(worst, std::fabs(sum / 1024 - 255 * std::pow(1.0 - alpha, overlays)));
            }
        }
        int left = 0;
        double mean = 0;
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x) {
                left = std::max(left, Red(t.canvas.at(x, y)));
                mean += Red(t.canvas.at(x, y)) / 1024.0;
            }
        std::printf("%4d  %7.2f  %13.5f  %8d  %18.2f levels (%.2f%%)  %8.3f / %d  %11d\n", choice,
                    kFadeTime[choice - 1] / 1e6, alpha, overlays, worst, 100 * worst / 255, mean, left,
                    EightBitStall(alpha));
        EXPECT_LE(worst, 0.02 * 255) << "fade choice " << choice;
        // The last level goes at a rate of alpha per overlay, as the expectation says.
        EXPECT_LE(mean, 0.05) << "fade choice " << choice;
        EXPECT_LE(left, 1) << "fade choice " << choice;
    }
}

// A white background at alpha 0.5 turns black into mid-grey, then three-quarter white.
TEST(ExactFade, HalfAlphaSteps) {
    SoftTarget t(16, 16);
    for (double expected : {127.5, 191.25}) {
        t.gl.glColor4f(t.c, 1, 1, 1, 0.5f);
        FillRect(t.gl, t.c, 0, 0, 16, 16);
        t.gl.FinishFrame(t.c);
        double sum = 0;
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) {
                EXPECT_NEAR(Red(t.canvas.at(x, y)), expected, 1);
                sum += Red(t.canvas.at(x, y));
            }
        EXPECT_NEAR(sum / 256, expected, 0.5);
    }
}

// Opaque drawing is plain OpenGL: colours convert by rounding, nothing varies.
TEST(ExactFade, OpaqueIsExact) {
    SoftTarget t(16, 16);
    t.gl.glColor4f(t.c, 0.5f, 0.25f, 1, 1);
    FillRect(t.gl, t.c, 0, 0, 16, 16);
    t.gl.FinishFrame(t.c);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) EXPECT_EQ(t.canvas.at(x, y), 0xFF8040FFu);
}

// The same calls give the same bytes.
TEST(ExactFade, Deterministic) {
    auto run = [] {
        SoftTarget t(160, 120);
        for (int step = 0; step < 4; ++step)
            DrawStep(t.gl, t.c, 160, 120, MakeTrains(160, 120, SizeClass::Normal, 3 + step, 50));
        return t.canvas.Pixels();
    };
    EXPECT_EQ(run(), run());
}

// The usual blend a run's loops use is the general one with one minus source alpha and
// the threshold one higher, for every pair of channel values, alphas from 0 to just
// below 1 and thresholds from 0 to the top.
TEST(ExactFade, UsualBlendIsTheGeneralBlend) {
    uint32_t state = 7;
    auto next = [&] { return state = state * 1664525u + 1013904223u; };
    const int32_t top = softgl::kUnit - 1;
    const int32_t edges[][2] = {{0, 0}, {0, top}, {top, 0}, {top, top}, {1, top}, {softgl::kUnit / 2, top}};
    for (int sample = 0; sample < 70; ++sample) {
        const bool edge = sample < int(std::size(edges));
        const int32_t a = edge ? edges[sample][0] : int32_t(next() % softgl::kUnit);
        const int32_t t = edge ? edges[sample][1] : int32_t(next() % softgl::kUnit);
        const uint32_t fd = uint32_t(softgl::kUnit - a);
        for (int32_t d = 0; d < 256; ++d)
            for (int32_t s = 0; s < 256; ++s)
                ASSERT_EQ(uint32_t(softgl::BlendUsual(d, s, a, t)), softgl::BlendChannel(d, fd, s * a, t + 1))
                    << "d " << d << " s " << s << " a " << a << " t " << t;
    }
}

// The vector loop gives the plain loop's pixels, for any length, alpha, cover and
// data, and leaves the pixels after the run as they were, whatever room it is given;
// and a run blends each pixel as a run of that pixel alone would (its threshold, its
// place along the cover, the paint's alpha where it is solid).
TEST(ExactFade, VectorLoopMatchesPlainLoop) {
    uint32_t state = 99;
    auto next = [&] { return state = state * 1664525u + 1013904223u; };
    auto real = [&](float lo, float hi) { return lo + (hi - lo) * float(next() >> 8) / float(1 << 24); };
    std::vector<uint16_t> thresholds(4 * 80 + softgl::kThresholdSlack);
    for (uint16_t& t : thresholds) t = uint16_t(next() >> 16 | 1);  // stored as 2t + 1
    // kEnds: all but at most four pixels at either end solid.
    enum Kind { kConstant, kCovered, kSolid, kEnds };
    for (int n = 1; n <= 80; ++n)
        for (Kind kind : {kConstant, kCovered, kSolid, kEnds}) {
            // As many pixels as the run and its room: touching more is an overflow.
            const int room = int(next() % (n + 9));
            const size_t size = size_t(std::max(n, room));
            std::vector<uint32_t> a(size), b(size), c(size);
            for (size_t i = 0; i < size; ++i) a[i] = b[i] = c[i] = next();
            const uint32_t source = next();
            const int32_t alpha = int32_t(next() % softgl::kUnit);
            const uint32_t offset = next();
            const softgl::Cover cover{.u = real(-30, 30),
                                      .du = real(-1.5f, 1.5f),
                                      .hl = real(0, 12),
                                      .v = real(-30, 30),
                                      .dv = real(-1.5f, 1.5f),
                                      .hw = real(0, 12)};
            const softgl::Cover* covered = kind == kConstant ? nullptr : &cover;
            const int index = int(next() % 100);
            // The solid part may reach beyond either end of the run.
            int solidBegin = kind == kSolid ? int(next() % (n + 16)) - 8 : 0;
            int solidEnd = kind == kSolid ? solidBegin + int(next() % (n + 16)) : 0;
            if (kind == kEnds) {
                solidBegin = int(next() % 7) - 2;
                solidEnd = n + 2 - int(next() % 7);
            }
            const softgl::Run run{.pixels = a.data(),
                                  .n = n,
                                  .source = source,
                                  .alpha = alpha,
                                  .cover = covered,
                                  .coverIndex = index,
                                  .thresholds = thresholds.data(),
                                  .offset = offset,
                                  .solidBegin = solidBegin,
                                  .solidEnd = solidEnd,
                                  .room = room};
            softgl::BlendRun(run, softgl::Kernel::Plain);
            // The vector loops: AVX2, or in WebAssembly its 128-bit loops.
            softgl::Run vector = run;
            vector.pixels = b.data();
            softgl::BlendRun(vector, softgl::Kernel::Fastest);
            ASSERT_EQ(a, b) << n << " kind " << kind << " room " << room;
            // Thresholds go in blocks of sixteen pixels: the low halves of both groups of
            // eight (pixels 0, 1, 4, 5), then their high halves (2, 3, 6, 7). Runs of eight
            // or more with at most four unsolid pixels at either end take the thresholds
            // of their first group for the first and last four; the pixels between are a
            // run of their own from the second block on.
            const bool split = covered && n >= 8 && solidBegin <= 4 && solidEnd >= n - 4 && solidEnd >= solidBegin;
            const auto place = [](int k) {
                constexpr int kOrder[8] = {0, 1, 4, 5, 2, 3, 6, 7};
                const int slot = kOrder[k & 7];
                return 64 * (k >> 4) + 16 * (k >> 3 & 1) + (slot & 3) * 4 + (slot >> 2) * 32;
            };
            for (int i = 0; i < n; ++i) {
                const bool solid = i >= solidBegin && i < solidEnd;
                const bool between = split && i >= 4 && i < n - 4;
                const int k = !split ? i : i < 4 ? i : i >= n - 4 ? i - n + 8 : i - 4;
                const uint16_t* t = thresholds.data() + (between ? 64 : 0) + place(k);
                // A solid pixel is a constant one whose source alpha byte is the alpha's.
                const uint32_t solidAlpha = uint32_t(alpha * 255 + softgl::kUnit / 2) >> 15;
                const uint32_t solidSource = (source & 0xFFFFFF) | solidAlpha << 24;
                softgl::BlendRun({.pixels = &c[i],
                                  .n = 1,
                                  .source = solid ? solidSource : source,
                                  .alpha = alpha,
                                  .cover = solid ? nullptr : covered,
                                  .coverIndex = index + i,
                                  .thresholds = t,
                                  .offset = offset},
                                 softgl::Kernel::Plain);
            }
            ASSERT_EQ(a, c) << n << " kind " << kind << " solid " << solidBegin << ".." << solidEnd;
        }
}

// A channel the source leaves as it is can still meet the top threshold, which lifts it
// by one: at 255 every loop keeps it at 255, and nothing carries into the next channel
// (the plain loop once made a green of 255 into 0 and added one to red). The cover is
// whole on a line half 40 pixels long, as a star's outline gives it.
TEST(ExactFade, TopThresholdKeepsAFullChannel) {
    std::vector<uint16_t> thresholds(4 * 80 + softgl::kThresholdSlack, 0xFFFF);  // t = 32767
    const softgl::Cover cover{.u = 0, .du = 0.5f, .hl = 40, .v = 0, .dv = 0, .hw = 3};
    for (const softgl::Cover* covered : {static_cast<const softgl::Cover*>(nullptr), &cover})
        for (softgl::Kernel kernel : {softgl::Kernel::Plain, softgl::Kernel::Fastest}) {
            std::vector<uint32_t> pixels(24, 0xFF7AFF9Eu);
            const softgl::Run run{.pixels = pixels.data(),
                                  .n = 24,
                                  .source = 0xFF7AFF9Eu,
                                  .alpha = 12151,
                                  .cover = covered,
                                  .coverIndex = 0,
                                  .thresholds = thresholds.data(),
                                  .offset = 0,
                                  .room = 24};
            softgl::BlendRun(run, kernel);
            for (uint32_t p : pixels)
                ASSERT_EQ(p >> 8 & 255, 255u) << std::hex << p << " kernel " << int(kernel) << " cover " << !!covered;
        }
}

}  // namespace
}  // namespace softgl_test
