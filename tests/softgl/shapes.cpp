/*
 * Makes repeatable lists of trains from a seed and draws them through the program's own shape
 * code. MakeTrains fills the list, DrawTrain draws one entry, and DrawStep draws a whole frame.
 */
#include "tests/softgl/shapes.h"

#include <cmath>

#include "engine/area.h"
#include "render/shapes.h"
#include "render/trains.h"
#include "tests/softgl/canvas.h"

namespace softgl_test {
namespace {

// A linear congruential generator modulo 2^32. Its low bits repeat quickly, so Next drops the
// lowest eight.
struct Random {
    uint32_t state;
    uint32_t Next() {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    }
    // Gives multiples of 1/65536 from 0 up to 65535/65536, so 1 is not reached.
    float Unit() { return float(Next() % 65536) / 65536.0f; }
};

}  // namespace

void DrawTrain(TinyGLBase& gl, GLContext* c, const Train& t) {
    const ShapeCopy copy{t.x, t.y, t.size, t.filled, t.red, t.green, t.blue, t.alpha, t.angle, t.prevX, t.prevY};
    DrawShapeCopy(&gl, c, t.shape, copy);
}

// Each train takes ten draws in a fixed order; adding or moving one changes the pictures for
// existing seeds.
std::vector<Train> MakeTrains(int width, int height, SizeClass sizeClass, uint32_t seed, int count) {
    Random random{seed};
    const AreaValues area = AreaValuesFor(width, height);
    const TrainLook look{ShapeChoice::PerTrain, FillChoice::PerTrain, sizeClass, area.pulseScale, area.alphaDivisor};
    const double speed = area.velRange * 0.3;
    std::vector<Train> trains;
    for (int i = 0; i < count; ++i) {
        Train t;
        t.shape = ShapeKind(random.Next() % kShapeKindCount);
        t.filled = random.Next() % 2;
        t.x = random.Unit() * float(width);
        t.y = random.Unit() * float(height);
        const float heading = random.Unit() * 6.2831855f;
        // Steps back along the heading, so all trains in a list have moved the same distance.
        t.prevX = t.x - float(speed * std::cos(heading));
        t.prevY = t.y - float(speed * std::sin(heading));
        const CopyScale scale = ScaleCopy(random.Unit(), look);
        t.alpha = scale.alpha;
        t.size = scale.size;
        t.angle = random.Unit() * 360;
        t.red = random.Unit();
        t.green = random.Unit();
        t.blue = random.Unit();
        trains.push_back(t);
    }
    return trains;
}

void DrawStep(TinyGLBase& gl, GLContext* c, int width, int height, const std::vector<Train>& trains) {
    // The faint fill goes first, dimming what earlier steps left without covering the new trains.
    gl.glColor4f(c, 0.1f, 0.1f, 0.2f, 0.02f);
    FillRect(gl, c, 0, 0, float(width), float(height));
    for (const Train& t : trains) DrawTrain(gl, c, t);
    gl.FinishFrame(c);
}

}  // namespace softgl_test
