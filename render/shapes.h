// The drawers of one copy of a train, and the fade overlay.
//
// Each issues immediate-mode GL calls on the instance's context and keeps no state.
// The polygon shapes save and restore the modelview matrix around themselves and
// leave the current colour at their own; none of them sets the line width, so
// outlines use the width of the latest ribbon segment (1.0 before the first one).
// Vertex lists run clockwise on the screen; angles are degrees, positive clockwise.
#pragma once

#include "platform/gl.h"
#include "settings/choices.h"

// A circle of n = clamp(trunc(2 x radius), 6, 30) segments; never turned.
void DrawCircle(TinyGLBase* gl, GLContext* c, float x, float y, float radius, int32_t filled, double red, double green,
                double blue, float alpha);
// The drawing state every picture starts from: target pixels with y downward and the
// origin top-left, a half-pixel shift so whole numbers fall on pixel centres, alpha
// blending and smooth lines, no depth test, culling or lighting; then a clear to the
// background colour.
void SetUpDrawingState(TinyGLBase* gl, GLContext* c, int32_t width, int32_t height, float red, float green, float blue);

// An isosceles triangle of width and height 2 x size, apex up at angle 0.
void DrawTriangle(TinyGLBase* gl, GLContext* c, float x, float y, float size, int32_t filled, double red, double green,
                  double blue, float alpha, float angle);
// A square of side 2 x size.
void DrawSquare(TinyGLBase* gl, GLContext* c, float x, float y, float size, int32_t filled, double red, double green,
                double blue, float alpha, float angle);
// The eight-cornered "hexagon": the square with its corners cut off.
void DrawHexagon(TinyGLBase* gl, GLContext* c, float x, float y, float size, int32_t filled, double red, double green,
                 double blue, float alpha, float angle);
// A five-pointed star of outer radius size and inner radius size / 2, one point to
// the right at angle 0; filled as a fan around the centre.
void DrawStar(TinyGLBase* gl, GLContext* c, float x, float y, float size, int32_t filled, double red, double green,
              double blue, float alpha, float angle);
// A wide line from start to end; its width stays the context's line width.
void DrawRibbonSegment(TinyGLBase* gl, GLContext* c, float endX, float endY, double startX, double startY, double red,
                       double green, double blue, float alpha, float width);
// A translucent axis-aligned rectangle (the fade overlay covers the whole picture).
void FillRect(TinyGLBase* gl, GLContext* c, int32_t left, int32_t top, int32_t width, int32_t height, double red,
              double green, double blue, double alpha);

// One copy of a train as the drawers take it: a shape at (x, y), or for a ribbon a
// segment from (prevX, prevY) to (x, y) of width `size`.
struct ShapeCopy {
    float x, y, size;
    int32_t filled;
    double red, green, blue;
    float alpha, angle;
    double prevX, prevY;
};
// Draws the copy with the drawer of its kind; a kind outside ShapeKind draws nothing.
void DrawShapeCopy(TinyGLBase* gl, GLContext* c, ShapeKind kind, const ShapeCopy& copy);

// The drawers' own sine and cosine for angles 0..2pi: reduced by multiples of pi/2,
// then Taylor series to the 9th (sine) and 8th (cosine) power; error below 3e-5.
double ShapeSin(double angle);
double ShapeCos(double angle);
