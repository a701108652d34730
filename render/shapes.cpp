/*
 * Draws the moving shapes, ribbon segments and plain rectangles with immediate-mode GL calls on
 * the caller's context. DrawShapeCopy picks the drawing function for a kind. Triangles, squares,
 * hexagons and stars list their corners around (0, 0) and leave placing, turning and drawing to
 * Polygon, while circles take their points from a table built on first use. SetUpDrawingState has
 * to run first, since the others rely on its pixel coordinates and blending. Shapes restore the
 * matrix they change, so its half-pixel shift stays in force between them.
 */
#include "render/shapes.h"

#include <cmath>

namespace {

constexpr double kHalfPi = 1.5707963267948966;
// As a float this is slightly more than 2 pi, so a circle's last point falls a hair past its
// first.
constexpr float kTwoPi = 6.2831855f;
constexpr double kRadiansPerDegree = 3.141592653589793 / 180.0;

// The series x - x^3/6 + x^5/120 - x^7/5040 + x^9/362880 in nested form: 6 * 20 = 120, 120 * 42 =
// 5040 and so on. It is meant for 0 to pi/2, where the error stays below 0.00001; further out it
// grows fast.
double TaylorSin(double x) {
    double x2 = x * x;
    return x * (1 - x2 / 6 * (1 - x2 / 20 * (1 - x2 / 42 * (1 - x2 / 72))));
}

// The matching cosine series, up to x^8/40320. At pi/2 it gives about -0.00002 instead of 0.
double TaylorCos(double x) {
    double x2 = x * x;
    return 1 - x2 / 2 * (1 - x2 / 12 * (1 - x2 / 30 * (1 - x2 / 56)));
}

struct SinCos {
    double sin, cos;
};

// Brings an angle into the first quarter turn, then swaps and negates the results for the quarter
// it came from. The quarter number must fit an int.
SinCos ReducedSinCos(double angle) {
    // Rounding down, not towards zero, keeps r from going negative. For -pi/4 the quadrant is -1
    // and r is pi/4; -1 & 3 is 3, giving sine -0.707 and cosine 0.707.
    double quadrant = std::floor(angle / kHalfPi);
    double r = angle - quadrant * kHalfPi;
    double s = TaylorSin(r), c = TaylorCos(r);
    switch (int(quadrant) & 3) {
    case 0: return {s, c};
    case 1: return {c, -s};
    case 2: return {-s, -c};
    default: return {-c, s};
    }
}

// A circle has 6 to 30 sides, and its points lie at the same angles whatever its size:
// the sines and cosines of 2 pi k / n, k = 0 .. n, for each n, worked out once.
constexpr int kFewestSides = 6, kMostSides = 30;
// One row per side count, with n + 1 entries used in the row for n; the rest stay zero.
struct CircleAngles {
    SinCos at[kMostSides - kFewestSides + 1][kMostSides + 1];
};

// The table is built on the first call and only read afterwards. n must lie from 6 to 30, as
// nothing here checks it.
const SinCos* AnglesOfCircle(int n) {
    static const CircleAngles table = [] {
        CircleAngles t{};
        for (int sides = kFewestSides; sides <= kMostSides; ++sides)
            for (int k = 0; k <= sides; ++k) t.at[sides - kFewestSides][k] = ReducedSinCos(double(kTwoPi) * k / sides);
        return t;
    }();
    return table.at[n - kFewestSides];
}

// The common frame of the polygon shapes: colour, then the local frame at (x, y).
void BeginShape(TinyGLBase* gl, GLContext* c, float x, float y, double red, double green, double blue, float alpha) {
    gl->glColor4f(c, float(red), float(green), float(blue), alpha);
    // Paired with the pop in EndShape, so every shape that starts here must end there.
    gl->glPushMatrix(c);
    gl->glTranslatef(c, x, y, 0.0f);
}

// Also closes the glBegin that the caller made after BeginShape. glEnd comes first because GL
// allows no matrix calls between glBegin and glEnd.
void EndShape(TinyGLBase* gl, GLContext* c) {
    gl->glEnd(c);
    gl->glPopMatrix(c);
}

void Polygon(TinyGLBase* gl, GLContext* c, float x, float y, int32_t filled, GLenum filledMode, double red,
             double green, double blue, float alpha, float angle, const float (*vertices)[2], int count) {
    BeginShape(gl, c, x, y, red, green, blue, alpha);
    // Issued after the translation, so the shape turns about its own centre and not about the
    // screen's origin. The angle is in degrees.
    gl->glRotatef(c, angle, 0.0f, 0.0f, 1.0f);
    gl->glBegin(c, filled ? filledMode : GL_LINE_LOOP);
    for (int k = 0; k < count; ++k) gl->glVertex3f(c, vertices[k][0], vertices[k][1], 0.0f);
    EndShape(gl, c);
}

}  // namespace

double ShapeSin(double angle) { return ReducedSinCos(angle).sin; }
double ShapeCos(double angle) { return ReducedSinCos(angle).cos; }

void DrawCircle(TinyGLBase* gl, GLContext* c, float x, float y, float radius, int32_t filled, double red, double green,
                double blue, float alpha) {
    BeginShape(gl, c, x, y, red, green, blue, alpha);
    gl->glBegin(c, filled ? GL_POLYGON : GL_LINE_LOOP);
    float twice = 2.0f * radius;
    // One side per pixel of diameter, held between 6 and 30: radius 2 gives 6, radius 8.7 gives
    // 17, radius 20 gives 30. The limits are compared as floats, so a huge radius is never
    // converted to int.
    int n = twice >= float(kMostSides) ? kMostSides : twice >= float(kFewestSides) ? int(twice) : kFewestSides;
    const SinCos* angles = AnglesOfCircle(n);
    for (int k = 0; k <= n; ++k) gl->glVertex3f(c, float(radius * angles[k].cos), float(radius * angles[k].sin), 0.0f);
    EndShape(gl, c);
}

void DrawTriangle(TinyGLBase* gl, GLContext* c, float x, float y, float s, int32_t filled, double red, double green,
                  double blue, float alpha, float angle) {
    // With y growing downwards, the point at -s is the top and the base lies at +s.
    const float v[][2] = {{-s, s}, {0.0f, -s}, {s, s}};
    Polygon(gl, c, x, y, filled, GL_TRIANGLES, red, green, blue, alpha, angle, v, 3);
}

void DrawSquare(TinyGLBase* gl, GLContext* c, float x, float y, float s, int32_t filled, double red, double green,
                double blue, float alpha, float angle) {
    const float v[][2] = {{-s, -s}, {s, -s}, {s, s}, {-s, s}};
    Polygon(gl, c, x, y, filled, GL_QUADS, red, green, blue, alpha, angle, v, 4);
}

void DrawHexagon(TinyGLBase* gl, GLContext* c, float x, float y, float s, int32_t filled, double red, double green,
                 double blue, float alpha, float angle) {
    // The outline has eight corners. For s = 6, h is 3 and t is 2, so it starts (-3, -6), (3, -6),
    // (6, -2), (6, 2) and is mirrored on the other side.
    const float h = s / 2, t = s / 3;
    const float v[][2] = {{-h, -s}, {h, -s}, {s, -t}, {s, t}, {h, s}, {-h, s}, {-s, t}, {-s, -t}};
    Polygon(gl, c, x, y, filled, GL_POLYGON, red, green, blue, alpha, angle, v, 8);
}

void DrawStar(TinyGLBase* gl, GLContext* c, float x, float y, float s, int32_t filled, double red, double green,
              double blue, float alpha, float angle) {
    // Room for the centre and eleven rim points.
    float v[12][2];
    int count = 0;
    // Only the fan needs the centre; in an outline it would draw lines to the middle.
    if (filled) {
        v[count][0] = 0.0f;
        v[count++][1] = 0.0f;
    }
    // Steps of 36 degrees alternate between tips at s and notches at s / 2. Point 10 repeats point
    // 0, without which the fan would lack its last wedge.
    for (int k = 0; k <= 10; ++k) {
        float rho = k % 2 == 0 ? s : s / 2;
        SinCos sc = ReducedSinCos(double(k * 360 / 10) * kRadiansPerDegree);
        v[count][0] = float(rho * sc.cos);
        v[count++][1] = float(rho * sc.sin);
    }
    Polygon(gl, c, x, y, filled, GL_TRIANGLE_FAN, red, green, blue, alpha, angle, v, count);
}

void DrawRibbonSegment(TinyGLBase* gl, GLContext* c, float endX, float endY, double startX, double startY, double red,
                       double green, double blue, float alpha, float width) {
    gl->glColor4f(c, float(red), float(green), float(blue), alpha);
    // GL accepts a new line width only outside glBegin and glEnd. It stays set in the context
    // afterwards.
    gl->glLineWidth(c, width);
    gl->glBegin(c, GL_LINES);
    gl->glVertex3f(c, float(startX), float(startY), 0.0f);
    gl->glVertex3f(c, endX, endY, 0.0f);
    gl->glEnd(c);
}

void SetUpDrawingState(TinyGLBase* gl, GLContext* c, int32_t width, int32_t height, float red, float green,
                       float blue) {
    // Everything is drawn at z = 0, so what is drawn later simply lies on top.
    gl->glDisable(c, GL_DEPTH_TEST);
    gl->glDisable(c, GL_CULL_FACE);
    gl->glBlendFunc(c, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    gl->glDisable(c, GL_LIGHTING);
    gl->glMatrixMode(c, GL_PROJECTION);
    gl->glLoadIdentity(c);
    // Passing the height as the bottom edge puts (0, 0) at the top left, with one unit per pixel.
    gl->glOrtho(c, 0.0, double(width), double(height), 0.0, -1.0, 1.0);
    gl->glMatrixMode(c, GL_MODELVIEW);
    gl->glLoadIdentity(c);
    gl->glEnable(c, GL_BLEND);
    gl->glEnable(c, GL_LINE_SMOOTH);
    // Moves whole-number coordinates onto pixel centres. It must follow glLoadIdentity, which
    // would wipe it out.
    gl->glTranslatef(c, 0.5f, 0.5f, 0.0f);
    gl->glClearColor(c, red, green, blue, 0.0f);
    gl->glClear(c, GL_COLOR_BUFFER_BIT);
}

void FillRect(TinyGLBase* gl, GLContext* c, int32_t left, int32_t top, int32_t width, int32_t height, double red,
              double green, double blue, double alpha) {
    gl->glColor4f(c, float(red), float(green), float(blue), float(alpha));
    float x0 = float(left), y0 = float(top);
    // The sums are made unsigned because signed overflow is undefined; here it just wraps.
    float x1 = float(int32_t(uint32_t(left) + uint32_t(width))), y1 = float(int32_t(uint32_t(top) + uint32_t(height)));
    gl->glBegin(c, GL_QUADS);
    gl->glVertex3f(c, x0, y0, 0.0f);
    gl->glVertex3f(c, x1, y0, 0.0f);
    gl->glVertex3f(c, x1, y1, 0.0f);
    gl->glVertex3f(c, x0, y1, 0.0f);
    gl->glEnd(c);
}

// The size is a radius or half extent for the closed shapes but the line width for a ribbon, which
// runs from the previous position to the current one. Any other kind draws nothing.
void DrawShapeCopy(TinyGLBase* gl, GLContext* c, ShapeKind kind, const ShapeCopy& s) {
    switch (kind) {
    case ShapeKind::Circle: DrawCircle(gl, c, s.x, s.y, s.size, s.filled, s.red, s.green, s.blue, s.alpha); break;
    case ShapeKind::Triangle:
        DrawTriangle(gl, c, s.x, s.y, s.size, s.filled, s.red, s.green, s.blue, s.alpha, s.angle);
        break;
    case ShapeKind::Square:
        DrawSquare(gl, c, s.x, s.y, s.size, s.filled, s.red, s.green, s.blue, s.alpha, s.angle);
        break;
    case ShapeKind::Hexagon:
        DrawHexagon(gl, c, s.x, s.y, s.size, s.filled, s.red, s.green, s.blue, s.alpha, s.angle);
        break;
    case ShapeKind::Star: DrawStar(gl, c, s.x, s.y, s.size, s.filled, s.red, s.green, s.blue, s.alpha, s.angle); break;
    case ShapeKind::Ribbon:
        DrawRibbonSegment(gl, c, s.x, s.y, s.prevX, s.prevY, s.red, s.green, s.blue, s.alpha, s.size);
        break;
    default: break;
    }
}
