/*
 * Calls each shape function with fixed arguments and compares the GL commands it issues, read as
 * text from the fixture's trace buffer. Taking the trace after a drawing also empties the buffer,
 * so each check sees one shape alone. Exact strings pin the order of commands, while parsed
 * vertices are used where the corners are computed and need a tolerance. The sine and cosine
 * behind the shapes are measured separately, without a GL context.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <vector>

#include "module/instance.h"
#include "render/shapes.h"
#include "tests/fixture/module_system.h"

namespace {

struct Vertex {
    float x, y;
};

// The vertices of the one primitive in a trace.
std::vector<Vertex> Vertices(const std::string& trace) {
    // Only a line that starts with glVertex3f and yields all three numbers counts; a glTranslatef
    // line fails on the literal text. Two primitives in one trace would run together in the list.
    std::vector<Vertex> out;
    std::istringstream lines(trace);
    std::string line;
    while (std::getline(lines, line)) {
        float x, y, z;
        if (std::sscanf(line.c_str(), "glVertex3f %f %f %f", &x, &y, &z) == 3) out.push_back({x, y});
    }
    return out;
}

// The initialisers read inst, so the base class has to create the instance in its constructor;
// SetUp would be too late.
struct Drawing : OneInstance {
    TinyGLBase* gl = inst->res.gl;
    GLContext* c = inst->res.glContext;
};

TEST_F(Drawing, CircleSegmentsGrowWithTheRadius) {
    // The counts fit twice the radius cut to a whole number, held between 6 and 30, plus one
    // closing vertex: 3.49 gives 6 + 1, 3.5 gives 7 + 1, and 216 stops at 30 + 1.
    const struct {
        float radius;
        int vertices;
    } cases[] = {{1.0f, 7}, {3.49f, 7}, {3.5f, 8}, {14.9f, 30}, {15.0f, 31}, {216.0f, 31}};
    for (const auto& k : cases) {
        DrawCircle(gl, c, 10, 10, k.radius, 1, 1, 0, 0, 0.5f);
        std::string trace = h.buffer.Take();
        std::vector<Vertex> v = Vertices(trace);
        EXPECT_EQ(int(v.size()), k.vertices) << k.radius;
        EXPECT_EQ(v.front().x, v.back().x);
        // The circle starts and ends at angle 0. With the centre at y = 10, a y near 0 also shows
        // that vertices are relative to the centre.
        EXPECT_NEAR(v.back().y, 0.0f, 1e-4f);
        EXPECT_EQ(CountLines(trace, "glRotatef"), 0);
    }
}

TEST_F(Drawing, ShapesIssueTheirCommandSequence) {
    // The size is half a side, so 3 gives corners at ±3. The translation comes before the
    // rotation, which turns the square about its own centre.
    DrawSquare(gl, c, 5.5f, 7.25f, 3.0f, 1, 0.5, 0.25, 1.0, 0.625f, 90.0f);
    EXPECT_EQ(h.buffer.Take(),
              "glColor4f 0.5 0.25 1 0.625\n"
              "glPushMatrix\n"
              "glTranslatef 5.5 7.25 0\n"
              "glRotatef 90 0 0 1\n"
              "glBegin GL_QUADS\n"
              "glVertex3f -3 -3 0\n"
              "glVertex3f 3 -3 0\n"
              "glVertex3f 3 3 0\n"
              "glVertex3f -3 3 0\n"
              "glEnd\n"
              "glPopMatrix\n");
    DrawTriangle(gl, c, 0, 0, 2.0f, 0, 1, 1, 1, 1, 0);
    std::string triangle = h.buffer.Take();
    EXPECT_NE(triangle.find("glBegin GL_LINE_LOOP\nglVertex3f -2 2 0\nglVertex3f 0 -2 0\nglVertex3f 2 2 0\nglEnd"),
              std::string::npos);
}

TEST_F(Drawing, TheHexagonHasEightCorners) {
    DrawHexagon(gl, c, 0, 0, 30.0f, 1, 1, 1, 1, 1, 0);
    std::vector<Vertex> v = Vertices(h.buffer.Take());
    // For size 30 the corners lie at half the size across and the full size down, or the full size
    // across and a third of it down.
    const Vertex expected[] = {{-15, -30}, {15, -30}, {30, -10}, {30, 10}, {15, 30}, {-15, 30}, {-30, 10}, {-30, -10}};
    ASSERT_EQ(v.size(), 8u);
    for (int k = 0; k < 8; ++k) {
        EXPECT_FLOAT_EQ(v[k].x, expected[k].x);
        EXPECT_FLOAT_EQ(v[k].y, expected[k].y);
    }
}

TEST_F(Drawing, StarsFanAroundTheCentreOrCloseTheirOutline) {
    DrawStar(gl, c, 0, 0, 10.0f, 1, 1, 1, 1, 1, 0);
    std::string filled = h.buffer.Take();
    std::vector<Vertex> v = Vertices(filled);
    // Filled: the centre, ten corners and the first corner again. The outline below has no centre,
    // hence 11.
    ASSERT_EQ(v.size(), 12u);
    EXPECT_NE(filled.find("glBegin GL_TRIANGLE_FAN\nglVertex3f 0 0 0\nglVertex3f 10 0 0"), std::string::npos);
    EXPECT_NEAR(v[2].x, 5 * std::cos(M_PI / 5), 1e-4);  // an inner corner at 36 degrees
    EXPECT_NEAR(v[2].y, 5 * std::sin(M_PI / 5), 1e-4);
    DrawStar(gl, c, 0, 0, 10.0f, 0, 1, 1, 1, 1, 0);
    v = Vertices(h.buffer.Take());
    ASSERT_EQ(v.size(), 11u);
    EXPECT_FLOAT_EQ(v.front().x, v.back().x);
    EXPECT_NEAR(v.front().y, v.back().y, 1e-4);
}

TEST_F(Drawing, RibbonsSetTheWidthOutlinesThenUse) {
    DrawRibbonSegment(gl, c, 3.0f, 4.0f, 3.0, 4.0, 1, 0, 0, 0.5f, 216.0f);
    EXPECT_EQ(h.buffer.Take(),
              "glColor4f 1 0 0 0.5\nglLineWidth 216\nglBegin GL_LINES\nglVertex3f 3 4 0\nglVertex3f 3 4 0\nglEnd\n");
    // The outline sets no width of its own, so it is drawn with the 216 the ribbon left in the
    // context.
    DrawCircle(gl, c, 10, 10, 5, 0, 1, 1, 1, 1);
    EXPECT_EQ(CountLines(h.buffer.Take(), "glLineWidth"), 0);
}

TEST_F(Drawing, TheOverlayCoversTheWholeTarget) {
    FillRect(gl, c, 0, 0, 64, 48, 1, 1, 1, 0.5);
    EXPECT_EQ(h.buffer.Take(),
              "glColor4f 1 1 1 0.5\nglBegin GL_QUADS\nglVertex3f 0 0 0\nglVertex3f 64 0 0\n"
              "glVertex3f 64 48 0\nglVertex3f 0 48 0\nglEnd\n");
}

TEST(ShapeSinCos, AreAccurateOverAFullTurn) {
    double worst = 0;
    for (int k = 0; k <= 100000; ++k) {
        double a = 2 * M_PI * k / 100000;
        worst = std::max({worst, std::fabs(ShapeSin(a) - std::sin(a)), std::fabs(ShapeCos(a) - std::cos(a))});
    }
    // At a radius of 216 this error moves a vertex by less than 0.007 pixels.
    EXPECT_LT(worst, 3e-5);
}

}  // namespace
