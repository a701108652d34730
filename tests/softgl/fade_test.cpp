// Exact fades: repeated overlays of a small alpha move every pixel toward the overlay
// colour by alpha times the distance in expectation, all the way to it, where an 8-bit
// blend stops once that move rounds to nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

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
            if (!slow || frame % 3 == 0) {
                t.gl.glColor4f(t.c, 0, 0, 0, alpha);
                FillRect(t.gl, t.c, 0, 0, 32, 32);
                ++overlays;
                double sum = 0;
                for (int y = 0; y < 32; ++y)
                    for (int x = 0; x < 32; ++x) sum += Red(t.canvas.at(x, y));
                worst = std::max(worst, std::fabs(sum / 1024 - 255 * std::pow(1.0 - alpha, overlays)));
            }
            t.gl.FinishFrame(t.c);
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
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) EXPECT_EQ(t.canvas.at(x, y), 0xFF8040FFu);
}

// The same calls give the same bytes.
TEST(ExactFade, Deterministic) {
    auto run = [] {
        SoftTarget t(160, 120);
        for (int step = 0; step < 4; ++step) DrawStep(t.gl, t.c, 160, 120, MakeTrains(160, 120, SizeClass::Normal, 3 + step, 50));
        return t.canvas.Pixels();
    };
    EXPECT_EQ(run(), run());
}

// The vector loop gives the plain loop's pixels, for any length, alpha and data, and
// a solid part of a varying run (entries not read, set to nonsense here) blends as if
// its alphas were the run's alpha.
TEST(ExactFade, VectorLoopMatchesPlainLoop) {
    uint32_t state = 99;
    auto next = [&] { return state = state * 1664525u + 1013904223u; };
    std::vector<uint16_t> thresholds(4 * 80 + 32);
    for (uint16_t& t : thresholds) t = uint16_t(next() >> 17);
    enum Kind { kConstant, kVarying, kSolid };
    for (int n = 1; n <= 80; ++n)
        for (Kind kind : {kConstant, kVarying, kSolid}) {
            std::vector<uint32_t> a(n), b(n), c(n);
            std::vector<int32_t> alphas(n), filled(n);
            for (int i = 0; i < n; ++i) {
                a[i] = b[i] = c[i] = next();
                alphas[i] = int32_t(next() % softgl::kUnit);
            }
            const uint32_t source = next();
            const int32_t alpha = int32_t(next() % softgl::kUnit);
            const uint32_t offset = next();
            const int solidBegin = kind == kSolid ? int(next() % (n + 1)) : 0;
            const int solidEnd = kind == kSolid ? solidBegin + int(next() % (n + 1 - solidBegin)) : 0;
            for (int i = 0; i < n; ++i) {
                const bool solid = i >= solidBegin && i < solidEnd;
                filled[i] = solid ? alpha : alphas[i];
                if (solid) alphas[i] = -12345;
            }
            const int32_t* run = kind == kConstant ? nullptr : alphas.data();
            softgl::BlendRun({a.data(), n, source, alpha, run, thresholds.data(), offset, solidBegin, solidEnd},
                             softgl::Kernel::Plain);
            softgl::BlendRun({b.data(), n, source, alpha, run, thresholds.data(), offset, solidBegin, solidEnd},
                             softgl::Kernel::Fastest);
            ASSERT_EQ(a, b) << n << " kind " << kind;
            if (kind != kSolid) continue;
            softgl::BlendRun({c.data(), n, source, alpha, filled.data(), thresholds.data(), offset},
                             softgl::Kernel::Plain);
            ASSERT_EQ(a, c) << n << " solid " << solidBegin << ".." << solidEnd;
        }
}

}  // namespace
}  // namespace softgl_test
