/*
 * Builds a fixed table of small pictures and draws any one of them through a given GL
 * implementation, returning the pixels. Each entry holds a size and a function that issues the
 * drawing calls, mostly through helpers that fill in a Train and pass it to DrawTrain. Render
 * gives each scene its own canvas and context, so state a scene changes, such as line width, does
 * not reach the next one.
 */
#include "tests/softgl/scenes.h"

#include <gtest/gtest.h>

#include "tests/softgl/canvas.h"
#include "tests/softgl/shapes.h"

namespace softgl_test {
namespace {

// The previous position equals the current one, so the shape has not moved. Callers overwrite the
// fields they want to vary, such as one colour channel.
Train Shaped(ShapeKind shape, bool filled, float x, float y, float size, float angle, float alpha) {
    return Train{shape, filled, x, y, x, y, size, angle, 0.9f, 0.6f, 0.2f, alpha};
}

// Draws five columns, with centres from x = 30.27 to 270.27, and repeats each shape at half size
// in a lower row. Red rises from 0 to 0.8 across the columns, so neighbours differ in colour.
void EveryShape(TinyGLBase& gl, GLContext* c, bool filled, float angle, float size) {
    const ShapeKind shapes[] = {ShapeKind::Circle, ShapeKind::Triangle, ShapeKind::Square, ShapeKind::Hexagon,
                                ShapeKind::Star};
    for (int i = 0; i < 5; ++i) {
        Train t = Shaped(shapes[i], filled, 30.27f + 60.0f * i, 40.41f, size, angle, 0.8f);
        t.red = 0.2f * float(i);
        DrawTrain(gl, c, t);
        t.y = 100.38f;
        t.size = size / 2;
        DrawTrain(gl, c, t);
    }
}

// The start point travels in prevX and prevY, the end point in x and y, and the width in size.
void Ribbon(TinyGLBase& gl, GLContext* c, float x0, float y0, float x1, float y1, float width, float alpha) {
    Train t = Shaped(ShapeKind::Ribbon, true, x1, y1, width, 0, alpha);
    t.prevX = x0;
    t.prevY = y0;
    t.blue = 0.9f;
    DrawTrain(gl, c, t);
}

}  // namespace

// The table is built on the first call and lives until the program ends, so references to it stay
// valid. Entries that stop after the function keep the defaults of Scene.
const std::vector<Scene>& Scenes() {
    static const std::vector<Scene> scenes = {
        {"filled shapes", 320, 140, [](TinyGLBase& gl, GLContext* c) { EveryShape(gl, c, true, 0, 24); }},
        {"outlined shapes", 320, 140, [](TinyGLBase& gl, GLContext* c) { EveryShape(gl, c, false, 0, 24); }},
        {"turned shapes", 320, 140, [](TinyGLBase& gl, GLContext* c) { EveryShape(gl, c, true, 37, 25); }},
        {"wide outlines", 320, 140,
         [](TinyGLBase& gl, GLContext* c) {
             gl.glLineWidth(c, 6);
             EveryShape(gl, c, false, 20, 22);
         }},
        {"aliased lines", 320, 140,
         [](TinyGLBase& gl, GLContext* c) {
             gl.glDisable(c, GL_LINE_SMOOTH);
             EveryShape(gl, c, false, 11, 24);
             gl.glLineWidth(c, 3);
             Ribbon(gl, c, 10, 130, 310, 118, 3, 1);
         }},
        {"wide smooth lines across the edges", 320, 240,
         [](TinyGLBase& gl, GLContext* c) {
             Ribbon(gl, c, 2.3f, 20.2f, 120.6f, 60.1f, 8, 0.7f);
             Ribbon(gl, c, 300.2f, 10.4f, 250.3f, 200.6f, 40, 0.5f);
             Ribbon(gl, c, 60.1f, 230.7f, 200.4f, 150.2f, 96, 0.4f);
             Ribbon(gl, c, 150.4f, 120.3f, 310.2f, 90.1f, 216, 0.3f);
             Ribbon(gl, c, 100, 100, 100, 100, 30, 0.9f);  // zero length
         }},
        {"translucent stacks", 200, 160,
         [](TinyGLBase& gl, GLContext* c) {
             for (int i = 0; i < 6; ++i) {
                 // Centres move by only 11 and 9 pixels while the size is 30, so the shapes pile
                 // up: the last one, i = 5, is a square at (115.3, 95.2) turned by 45 degrees.
                 Train t = Shaped(i % 2 ? ShapeKind::Square : ShapeKind::Circle, true, 60.3f + 11 * i, 50.2f + 9 * i,
                                  30, 9.0f * i, 0.3f);
                 t.green = 0.15f * float(i);
                 DrawTrain(gl, c, t);
             }
         },
         false, 4},
        {"full fade quad", 160, 120,
         [](TinyGLBase& gl, GLContext* c) {
             EveryShape(gl, c, true, 0, 20);
             gl.glColor4f(c, 0.2f, 0.3f, 0.9f, 0.35f);
             // Covers the whole 160 by 120 canvas. The columns at x = 210.27 and 270.27 were
             // centred beyond its right edge.
             FillRect(gl, c, 0, 0, 160, 120);
         },
         true},
        {"animated step", 320, 240,
         [](TinyGLBase& gl, GLContext* c) {
             DrawStep(gl, c, 320, 240, MakeTrains(320, 240, SizeClass::Normal, 7, 200));
         }},
    };
    return scenes;
}

std::vector<uint32_t> Render(TinyGLBase& gl, const Scene& s) {
    Canvas canvas(s.width, s.height);
    GLContext* c = gl.CreateContext();
    // The null test comes first, so BindContext is not called without a context.
    EXPECT_TRUE(c && gl.BindContext(c, &canvas.bitMap));
    SetUpDrawingState(gl, c, s.width, s.height, 0.05f, 0.1f, 0.15f);
    s.draw(gl, c);
    gl.FinishFrame(c);
    gl.UnbindContext(c);
    gl.DestroyContext(c);
    // Checked after the context is destroyed, so the check covers unbinding and teardown as well
    // as the drawing.
    EXPECT_TRUE(canvas.GuardIntact());
    return canvas.Pixels();
}

}  // namespace softgl_test
