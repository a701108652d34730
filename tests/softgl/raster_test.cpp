// Polygon rasterization: pixel centres sampled, shared edges covered once, the tie rule,
// clipping of far-away coordinates.
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "softgl/context.h"
#include "tests/softgl/canvas.h"
#include "tests/softgl/shapes.h"

namespace softgl_test {
namespace {

struct V {
    double x, y;
};

struct PolygonCase {
    std::string name;
    GLenum mode;
    std::vector<V> vertices;  // picture coordinates; the half-pixel shift puts (x, y) on a centre
};
// By name: the test's name and a failure say which case it is, the same in every build.
void PrintTo(const PolygonCase& k, std::ostream* out) { *out << k.name; }

// Is point p inside triangle abc, with a margin; -1 outside, 1 inside, 0 too close to tell.
int Side(V a, V b, V c, V p) {
    auto edge = [](V a, V b, V p) {
        const double ex = b.x - a.x, ey = b.y - a.y, len = std::hypot(ex, ey);
        return len == 0 ? 0.0 : (ex * (p.y - a.y) - ey * (p.x - a.x)) / len;
    };
    double e0 = edge(a, b, p), e1 = edge(b, c, p), e2 = edge(c, a, p);
    if (edge(a, b, c) < 0) e0 = -e0, e1 = -e1, e2 = -e2;
    const double m = 1e-3;
    if (e0 > m && e1 > m && e2 > m) return 1;
    if (e0 < -m || e1 < -m || e2 < -m) return -1;
    return 0;
}

// The fan or triangle list as triangles.
std::vector<std::array<V, 3>> Triangles(const PolygonCase& p) {
    std::vector<std::array<V, 3>> t;
    const auto& v = p.vertices;
    if (p.mode == GL_TRIANGLES)
        for (size_t i = 0; i + 2 < v.size(); i += 3) t.push_back({v[i], v[i + 1], v[i + 2]});
    else if (p.mode == GL_QUADS)
        for (size_t i = 0; i + 3 < v.size(); i += 4)
            t.push_back({v[i], v[i + 1], v[i + 2]}), t.push_back({v[i], v[i + 2], v[i + 3]});
    else
        for (size_t i = 1; i + 1 < v.size(); ++i) t.push_back({v[0], v[i], v[i + 1]});
    return t;
}

std::vector<V> Circle(double x, double y, double r, int n) {
    std::vector<V> v;
    for (int k = 0; k <= n; ++k)
        v.push_back({x + r * std::cos(2 * std::numbers::pi * k / n), y + r * std::sin(2 * std::numbers::pi * k / n)});
    return v;
}

std::vector<V> Star(double x, double y, double s, double turn) {
    std::vector<V> v{{x, y}};
    for (int k = 0; k <= 10; ++k) {
        const double a = (k * 36 + turn) * std::numbers::pi / 180, r = k % 2 ? s / 2 : s;
        v.push_back({x + r * std::cos(a), y + r * std::sin(a)});
    }
    return v;
}

const std::vector<PolygonCase>& Cases() {
    static const std::vector<PolygonCase> cases = {
        {"triangle", GL_TRIANGLES, {{3.2, 2.7}, {40.6, 10.1}, {12.3, 37.9}}},
        {"triangle on centres", GL_TRIANGLES, {{2, 2}, {30, 2}, {2, 30}}},
        {"two triangles sharing an edge", GL_TRIANGLES, {{5, 5}, {40, 8}, {9, 41}, {40, 8}, {44, 44}, {9, 41}}},
        {"quad on centres", GL_QUADS, {{4, 4}, {20, 4}, {20, 20}, {4, 20}}},
        {"turned quad", GL_QUADS, {{24, 3}, {45, 24}, {24, 45}, {3, 24}}},
        {"circle", GL_POLYGON, Circle(24.3, 23.8, 19.5, 30)},
        {"hexagon", GL_POLYGON, {{14, 4}, {34, 4}, {44, 17}, {44, 31}, {34, 44}, {14, 44}, {4, 31}, {4, 17}}},
        {"star", GL_TRIANGLE_FAN, Star(24.5, 24, 21, 0)},
        {"turned star", GL_TRIANGLE_FAN, Star(23.7, 24.2, 22, 17.3)},
        {"sliver fan", GL_TRIANGLE_FAN, {{1, 1}, {47, 2}, {47, 2.5}, {46.5, 3.5}, {40, 47}}},
        {"far-away triangle", GL_TRIANGLES, {{-1e7, -3e6}, {5e6, 20.5}, {10.25, 9e6}}},
        {"huge quad", GL_QUADS, {{-1e9, -1e9}, {1e9, -1e9}, {1e9, 1e9}, {-1e9, 1e9}}},
        {"star crossing the edges", GL_TRIANGLE_FAN, Star(3.5, 44.2, 40, 8)},
        {"fan beyond the guard band",
         GL_TRIANGLE_FAN,
         {{24, 24}, {-20000, 10}, {30, -15000}, {20000, 30}, {10, 30000}}},
    };
    return cases;
}

void Draw(SoftTarget& t, const PolygonCase& p, float alpha) {
    t.gl.glColor4f(t.c, 1, 1, 1, alpha);
    t.gl.glBegin(t.c, p.mode);
    for (const V& v : p.vertices) t.gl.glVertex3f(t.c, float(v.x), float(v.y), 0);
    t.gl.glEnd(t.c);
    t.gl.FinishFrame(t.c);
}

class PolygonTest : public testing::TestWithParam<PolygonCase> {};

// Opaque, the covered pixels are the centres inside; at half alpha, each of them is
// blended exactly once (127 or 128, never the 191 of a second blend).
TEST_P(PolygonTest, CoversCentresInsideExactlyOnce) {
    const PolygonCase& p = GetParam();
    SoftTarget opaque(48, 48), half(48, 48);
    Draw(opaque, p, 1);
    Draw(half, p, 0.5f);
    const auto triangles = Triangles(p);
    int covered = 0;
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 48; ++x) {
            const int o = Red(opaque.canvas.at(x, y)), h = Red(half.canvas.at(x, y));
            ASSERT_TRUE(o == 0 || o == 255) << x << "," << y;
            covered += o == 255;
            if (o == 255) {
                EXPECT_TRUE(h == 127 || h == 128) << p.name << ": pixel " << x << "," << y << " is " << h;
            } else {
                EXPECT_EQ(h, 0) << p.name << ": pixel " << x << "," << y;
            }
            int side = -1;
            for (const auto& t : triangles) side = std::max(side, Side(t[0], t[1], t[2], {double(x), double(y)}));
            if (side != 0) {
                EXPECT_EQ(o == 255, side == 1) << p.name << ": pixel " << x << "," << y;
            }
        }
    EXPECT_GT(covered, 0);
    EXPECT_TRUE(opaque.canvas.GuardIntact() && half.canvas.GuardIntact());
}

INSTANTIATE_TEST_SUITE_P(Shapes, PolygonTest, testing::ValuesIn(Cases()), [](const auto& info) {
    std::string name = info.param.name;
    for (char& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return name;
});

// The fade overlay from (0, 0) to (width, height) blends every pixel, row 0 and
// column 0 included, exactly once.
TEST(FadeQuad, CoversEveryPixelOnce) {
    for (auto [w, h] : {std::pair{1, 1}, {2, 3}, {17, 9}, {64, 48}, {641, 479}}) {
        SoftTarget t(w, h);
        t.gl.glColor4f(t.c, 1, 1, 1, 0.5f);
        FillRect(t.gl, t.c, 0, 0, float(w), float(h));
        t.gl.FinishFrame(t.c);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const int v = Red(t.canvas.at(x, y));
                ASSERT_TRUE(v == 127 || v == 128) << w << "x" << h << " pixel " << x << "," << y << " is " << v;
            }
        EXPECT_TRUE(t.canvas.GuardIntact());
    }
}

// A point at (0, 0) is the top-left pixel, one at (width - 1, height - 1) the bottom-right.
TEST(Coordinates, WholeNumbersAreCentres) {
    SoftTarget t(10, 8);
    t.gl.glColor4f(t.c, 1, 0, 0, 1);
    FillRect(t.gl, t.c, -0.5f, -0.5f, 0.5f, 0.5f);
    FillRect(t.gl, t.c, 8.5f, 6.5f, 9.5f, 7.5f);
    t.gl.FinishFrame(t.c);
    int red = 0;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 10; ++x) red += Red(t.canvas.at(x, y)) == 255;
    EXPECT_EQ(red, 2);
    EXPECT_EQ(t.canvas.at(0, 0), 0xFFFF0000u);  // blending keeps 1 * 1 + 0 * 0 as alpha
    EXPECT_EQ(Red(t.canvas.at(9, 7)), 255);
}

// Turning by 90 degrees takes +x to +y, clockwise on the screen; the stack restores.
TEST(Matrices, RotateTurnsClockwiseAndPopRestores) {
    SoftTarget t(40, 40);
    t.gl.glColor4f(t.c, 1, 1, 1, 1);
    t.gl.glPushMatrix(t.c);
    t.gl.glTranslatef(t.c, 20, 20, 0);
    t.gl.glRotatef(t.c, 90, 0, 0, 1);
    FillRect(t.gl, t.c, 5, -1, 15, 1);  // along +x before the turn
    t.gl.glPopMatrix(t.c);
    t.gl.FinishFrame(t.c);
    EXPECT_EQ(Red(t.canvas.at(20, 30)), 255);
    EXPECT_EQ(Red(t.canvas.at(30, 20)), 0);
    t.gl.glColor4f(t.c, 0, 1, 0, 1);
    FillRect(t.gl, t.c, 0, 0, 2, 2);
    t.gl.FinishFrame(t.c);
    EXPECT_EQ(Green(t.canvas.at(1, 1)), 255);
}

// The vector product gives the plain one's sums bit for bit: signed zeros, products
// that cancel, magnitudes far apart.
TEST(Matrices, VectorProductMatchesPlainProduct) {
    uint32_t state = 11;
    auto element = [&] {
        state = state * 1664525u + 1013904223u;
        const double magnitude = std::ldexp(double(state >> 8) / double(1 << 24), int(state % 64) - 32);
        switch (state >> 29) {
        case 0: return 0.0;
        case 1: return -0.0;
        case 2: return -magnitude;
        default: return magnitude;
        }
    };
    for (int i = 0; i < 2000; ++i) {
        softgl::Matrix a, b;
        for (double& m : a.m) m = element();
        for (double& m : b.m) m = element();
        const softgl::Matrix plain = softgl::Multiply(a, b, softgl::Kernel::Plain);
        const softgl::Matrix vector = softgl::Multiply(a, b, softgl::Kernel::Fastest);
        for (int k = 0; k < 16; ++k)
            ASSERT_EQ(std::bit_cast<uint64_t>(plain.m[k]), std::bit_cast<uint64_t>(vector.m[k]))
                << "product " << i << " element " << k;
    }
}

// Only what lies within -1 <= z <= 1 is drawn.
TEST(Clipping, DepthRange) {
    SoftTarget t(16, 16);
    t.gl.glColor4f(t.c, 1, 1, 1, 1);
    auto quad = [&](float z, float x0) {
        t.gl.glBegin(t.c, GL_QUADS);
        t.gl.glVertex3f(t.c, x0, 0, z);
        t.gl.glVertex3f(t.c, x0 + 4, 0, z);
        t.gl.glVertex3f(t.c, x0 + 4, 4, z);
        t.gl.glVertex3f(t.c, x0, 4, z);
        t.gl.glEnd(t.c);
    };
    quad(1.5f, 0);
    quad(1.0f, 8);
    t.gl.FinishFrame(t.c);
    EXPECT_EQ(Red(t.canvas.at(1, 1)), 0);
    EXPECT_EQ(Red(t.canvas.at(9, 1)), 255);
}

// Drawing waits for the frame's finish; a frame of more drawings than the queue holds
// still draws every one, in order: each pixel of a 100 x 60 grid gets its own quad, and
// one pixel gets 2,000 more, the last of them yellow.
TEST(Queue, LongFramesDrawEverythingInOrder) {
    SoftTarget t(100, 60);
    t.gl.glColor4f(t.c, 1, 1, 1, 1);
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 100; ++x) FillRect(t.gl, t.c, float(x), float(y), float(x + 1), float(y + 1));
    for (int i = 0; i < 2000; ++i) {
        t.gl.glColor4f(t.c, 1, i == 1999 ? 1.0f : 0.0f, 0, 1);
        FillRect(t.gl, t.c, 7, 3, 8, 4);
    }
    t.gl.FinishFrame(t.c);
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 100; ++x)
            ASSERT_EQ(t.canvas.at(x, y), x == 7 && y == 3 ? 0xFFFFFF00u : 0xFFFFFFFFu) << x << "," << y;
}

// Where drawings overlap, the later one is on top, whichever band each starts in.
TEST(Queue, OverlapsKeepTheirOrderAcrossBands) {
    constexpr int kWidth = 48, kHeight = 300;
    SoftTarget t(kWidth, kHeight);
    std::vector<uint32_t> expected(kWidth * kHeight, 0);
    uint32_t state = 5;
    auto next = [&](uint32_t n) { return ((state = state * 1664525u + 1013904223u) >> 8 & 0xFFFF) % n; };
    for (int i = 0; i < 300; ++i) {
        const int x0 = int(next(kWidth)), y0 = int(next(kHeight));
        const int x1 = x0 + 1 + int(next(kWidth - x0)), y1 = y0 + 1 + int(next(std::min(kHeight - y0, 120)));
        const uint32_t red = next(256), green = next(256), blue = next(256);
        t.gl.glColor4f(t.c, float(red) / 255, float(green) / 255, float(blue) / 255, 1);
        FillRect(t.gl, t.c, float(x0), float(y0), float(x1), float(y1));
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) expected[y * kWidth + x] = 0xFF000000u | red << 16 | green << 8 | blue;
    }
    t.gl.FinishFrame(t.c);
    EXPECT_EQ(t.canvas.Pixels(), expected);
}

// What was drawn for a bitmap goes into that bitmap, when the context is bound to
// another or unbound before the frame's finish.
TEST(Queue, DrawingStaysWithItsBitmap) {
    SoftTarget t(16, 16);
    Canvas other(16, 16), third(16, 16);
    t.gl.glColor4f(t.c, 1, 1, 1, 1);
    FillRect(t.gl, t.c, 0, 0, 4, 4);
    ASSERT_TRUE(t.gl.BindContext(t.c, &other.bitMap));
    EXPECT_EQ(Red(t.canvas.at(1, 1)), 255);
    EXPECT_EQ(Red(other.at(1, 1)), 0);
    FillRect(t.gl, t.c, 8, 8, 12, 12);
    t.gl.UnbindContext(t.c);
    EXPECT_EQ(Red(other.at(9, 9)), 255);
    EXPECT_EQ(Red(t.canvas.at(9, 9)), 0);
    ASSERT_TRUE(t.gl.BindContext(t.c, &third.bitMap));
    t.gl.FinishFrame(t.c);
    EXPECT_EQ(third.Pixels(), Canvas(16, 16).Pixels());
}

}  // namespace
}  // namespace softgl_test
