// Lines: smooth lines as the segment's rectangle with coverage-weighted alpha, for any
// width and direction, zero length, partly outside; aliased lines by OpenGL's rule.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <ostream>
#include <tuple>
#include <vector>

#include "softgl/context.h"
#include "tests/softgl/canvas.h"

namespace softgl_test {
namespace {

void Line(SoftTarget& t, float x0, float y0, float x1, float y1, float width) {
    t.gl.glColor4f(t.c, 1, 1, 1, 1);
    t.gl.glLineWidth(t.c, width);
    t.gl.glBegin(t.c, GL_LINES);
    t.gl.glVertex3f(t.c, x0, y0, 0);
    t.gl.glVertex3f(t.c, x1, y1, 0);
    t.gl.glEnd(t.c);
    t.gl.FinishFrame(t.c);
}

double Energy(const Canvas& canvas) {
    double sum = 0;
    for (int y = 0; y < canvas.height; ++y)
        for (int x = 0; x < canvas.width; ++x) sum += Red(canvas.at(x, y)) / 255.0;
    return sum;
}

struct SmoothCase {
    float length, width, degrees;
};

void PrintTo(const SmoothCase& k, std::ostream* out) {
    *out << "length " << k.length << ", width " << k.width << ", at " << k.degrees << " degrees";
}

class SmoothLine : public testing::TestWithParam<SmoothCase> {};

// Opaque white on black, a pixel's level is its coverage: they add up to the area of
// the rectangle, whatever the width or the direction.
TEST_P(SmoothLine, CoverageAddsUpToTheRectangle) {
    const SmoothCase& k = GetParam();
    SoftTarget t(800, 800);
    const double a = k.degrees * std::numbers::pi / 180, dx = std::cos(a) * k.length / 2,
                 dy = std::sin(a) * k.length / 2;
    Line(t, float(400 - dx), float(400 - dy), float(400 + dx), float(400 + dy), k.width);
    EXPECT_NEAR(Energy(t.canvas), double(k.length) * k.width, 0.01 * k.length * k.width + 2);
    EXPECT_TRUE(t.canvas.GuardIntact());
    EXPECT_EQ(softgl::TakeError(t.c), 0u);
}

INSTANTIATE_TEST_SUITE_P(Widths, SmoothLine,
                         testing::Values(SmoothCase{300, 1, 0}, SmoothCase{300, 1, 30}, SmoothCase{250, 2.5f, 73},
                                         SmoothCase{200, 20, 45}, SmoothCase{300, 216, 10}, SmoothCase{500, 700, 0},
                                         SmoothCase{200, 700, 30}, SmoothCase{100, 648, 90}, SmoothCase{0.5f, 40, 17}));

// Across and along an axis-aligned line the levels are the overlaps of pixel and
// rectangle: width 2 centred on row 20 covers rows 19 and 21 by half.
TEST(SmoothLineProfile, HalfCoveredBorders) {
    SoftTarget t(64, 40);
    Line(t, 10, 20, 50, 20, 2);
    auto level = [&](int x, int y) { return Red(t.canvas.at(x, y)); };
    EXPECT_EQ(level(30, 20), 255);
    EXPECT_NEAR(level(30, 19), 128, 1);
    EXPECT_NEAR(level(30, 21), 128, 1);
    EXPECT_EQ(level(30, 18), 0);
    EXPECT_NEAR(level(10, 20), 128, 1);
    EXPECT_EQ(level(11, 20), 255);
    EXPECT_NEAR(level(50, 20), 128, 1);
    EXPECT_EQ(level(51, 20), 0);
}

TEST(SmoothLineProfile, ZeroLengthDrawsNothing) {
    SoftTarget t(32, 32);
    Line(t, 16, 16, 16, 16, 20);
    EXPECT_EQ(Energy(t.canvas), 0);
    EXPECT_EQ(softgl::TakeError(t.c), 0u);
}

// A line leaving the picture keeps its full width up to the edge.
TEST(SmoothLineProfile, PartlyOutside) {
    SoftTarget t(64, 40);
    Line(t, -100, 20, 50, 20, 10);
    for (int x = 0; x < 50; ++x) {
        EXPECT_EQ(Red(t.canvas.at(x, 16)), 255) << x;
        EXPECT_EQ(Red(t.canvas.at(x, 24)), 255) << x;
        EXPECT_NEAR(Red(t.canvas.at(x, 15)), 128, 1) << x;
    }
    EXPECT_TRUE(t.canvas.GuardIntact());
}

// Endpoints far away give the same pixels as endpoints just outside.
TEST(SmoothLineProfile, FarAwayEndpoints) {
    SoftTarget far(48, 48), near(48, 48);
    Line(far, -1e7f, -0.7e7f, 1e7f, 0.7e7f, 6);
    Line(near, -100, -70, 100, 70, 6);
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 48; ++x) EXPECT_NEAR(Red(far.canvas.at(x, y)), Red(near.canvas.at(x, y)), 1);
    EXPECT_GT(Energy(far.canvas), 100);
    EXPECT_TRUE(far.canvas.GuardIntact());
}

// The vector loop finds the same spans as the plain one, row for row: lines in every
// direction (exactly along the rows and columns too), thin and wide, short and long,
// partly or wholly outside the picture.
TEST(SmoothLineSpans, VectorLoopMatchesPlainLoop) {
    uint32_t state = 7;
    auto real = [&](double lo, double hi) {
        state = state * 1664525u + 1013904223u;
        return lo + (hi - lo) * double(state >> 8) / double(1 << 24);
    };
    constexpr int kWidth = 200, kHeight = 150;
    for (int i = 0; i < 400; ++i) {
        const softgl::Vertex a{real(-50, kWidth + 50), real(-50, kHeight + 50), 0};
        const double length = i % 3 == 0 ? real(0, 4) : real(0, 300), angle = real(0, 2 * std::numbers::pi);
        softgl::Vertex b{a.x + length * std::cos(angle), a.y + length * std::sin(angle), 0};
        if (i % 8 == 1) b.y = a.y;  // along a row
        if (i % 8 == 2) b.x = a.x;  // along a column
        const double width = i % 4 == 0 ? real(0, 2) : real(0, 700);
        const softgl::LineRows rows = softgl::MakeLineRows(a, b, width, kWidth);
        for (int top = 0; top < kHeight; top += softgl::kBandRows) {
            const int count = std::min(kHeight - top, softgl::kBandRows - i % 5);
            softgl::LineSpans plain, vector;
            softgl::FindLineSpans(rows, top, count, plain, softgl::Kernel::Plain);
            softgl::FindLineSpans(rows, top, count, vector, softgl::Kernel::Fastest);
            for (int r = 0; r < count; ++r) {
                const auto row = [&](const softgl::LineSpans& s) {
                    return std::tuple(s.x0[r], s.x1[r], s.solid0[r], s.solid1[r], s.u[r], s.v[r]);
                };
                ASSERT_EQ(row(plain), row(vector)) << "line " << i << " row " << top + r;
            }
        }
    }
}

struct AliasedCase {
    float x0, y0, x1, y1, width;
    std::vector<std::pair<int, int>> pixels;  // exactly these are drawn
};

void PrintTo(const AliasedCase& k, std::ostream* out) {
    *out << "(" << k.x0 << ", " << k.y0 << ") to (" << k.x1 << ", " << k.y1 << "), width " << k.width << ", "
         << k.pixels.size() << " pixels";
}

class AliasedLine : public testing::TestWithParam<AliasedCase> {};

// Without smoothing: centres within the parallelogram of OpenGL's wide-line rule, the
// end point left out.
TEST_P(AliasedLine, DrawsTheRulePixels) {
    const AliasedCase& k = GetParam();
    SoftTarget t(16, 16);
    t.gl.glDisable(t.c, GL_LINE_SMOOTH);
    Line(t, k.x0, k.y0, k.x1, k.y1, k.width);
    std::vector<std::pair<int, int>> drawn;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            if (t.canvas.at(x, y) == 0xFFFFFFFFu) drawn.push_back({x, y});
            else EXPECT_EQ(t.canvas.at(x, y), 0u) << x << "," << y;
    std::sort(drawn.begin(), drawn.end());
    std::vector<std::pair<int, int>> expected = k.pixels;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(drawn, expected);
}

std::vector<std::pair<int, int>> Run(int x0, int y0, int dx, int dy, int n) {
    std::vector<std::pair<int, int>> p;
    for (int i = 0; i < n; ++i) p.push_back({x0 + dx * i, y0 + dy * i});
    return p;
}

std::vector<std::pair<int, int>> Rows(int x0, int n, std::initializer_list<int> rows) {
    std::vector<std::pair<int, int>> p;
    for (int y : rows)
        for (int i = 0; i < n; ++i) p.push_back({x0 + i, y});
    return p;
}

INSTANTIATE_TEST_SUITE_P(Rule, AliasedLine,
                         testing::Values(AliasedCase{0, 5, 10, 5, 1, Run(0, 5, 1, 0, 10)},
                                         AliasedCase{10, 5, 0, 5, 1, Run(1, 5, 1, 0, 10)},
                                         AliasedCase{3, 0, 3, 8, 1, Run(3, 0, 0, 1, 8)},
                                         AliasedCase{3, 8, 3, 0, 1, Run(3, 1, 0, 1, 8)},
                                         AliasedCase{10, 10, 0, 0, 1, Run(1, 1, 1, 1, 10)},
                                         AliasedCase{0, 0, 10, 10, 1, Run(0, 0, 1, 1, 10)},
                                         AliasedCase{2, 7, 12, 7, 3, Rows(2, 10, {6, 7, 8})},
                                         AliasedCase{2, 7, 12, 7, 2.6f, Rows(2, 10, {6, 7, 8})}));

}  // namespace
}  // namespace softgl_test
