#include "tests/softgl/shapes.h"

#include <algorithm>
#include <cmath>

#include "render/shapes.h"
#include "tests/softgl/canvas.h"

namespace softgl_test {
namespace {

struct Random {
    uint32_t state;
    uint32_t Next() {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    }
    float Unit() { return float(Next() % 65536) / 65536.0f; }
};

}  // namespace

void DrawTrain(TinyGLBase& gl, GLContext* c, const Train& t) {
    const int32_t filled = t.filled;
    switch (t.shape) {
        case Shape::Circle: DrawCircle(&gl, c, t.x, t.y, t.size, filled, t.red, t.green, t.blue, t.alpha); break;
        case Shape::Triangle:
            DrawTriangle(&gl, c, t.x, t.y, t.size, filled, t.red, t.green, t.blue, t.alpha, t.angle);
            break;
        case Shape::Square: DrawSquare(&gl, c, t.x, t.y, t.size, filled, t.red, t.green, t.blue, t.alpha, t.angle); break;
        case Shape::Hexagon:
            DrawHexagon(&gl, c, t.x, t.y, t.size, filled, t.red, t.green, t.blue, t.alpha, t.angle);
            break;
        case Shape::Star: DrawStar(&gl, c, t.x, t.y, t.size, filled, t.red, t.green, t.blue, t.alpha, t.angle); break;
        case Shape::Ribbon:
            DrawRibbonSegment(&gl, c, t.x, t.y, t.prevX, t.prevY, t.red, t.green, t.blue, t.alpha, t.size);
            break;
    }
}

std::vector<Train> MakeTrains(int width, int height, SizeClass sizeClass, uint32_t seed, int count) {
    Random random{seed};
    const int64_t area = int64_t(width) * height;
    const double r = double((area + 115199) / 115200);
    const double pulseScale = std::max(r, 2.0), alphaDivisor = r + 5;
    const double speed = std::max<double>(2, double((area + 76799) / 76800)) * 0.3;
    std::vector<Train> trains;
    for (int i = 0; i < count; ++i) {
        Train t;
        t.shape = Shape(random.Next() % 6);
        t.filled = random.Next() % 2;
        t.x = random.Unit() * float(width);
        t.y = random.Unit() * float(height);
        const float heading = random.Unit() * 6.2831855f;
        t.prevX = t.x - float(speed * std::cos(heading));
        t.prevY = t.y - float(speed * std::sin(heading));
        const float size = float(random.Unit() * pulseScale + 1);
        t.alpha = float(1 - (size + 2) / alphaDivisor);
        t.size = sizeClass == SizeClass::Huge ? (size + 8) * 8 : size;
        t.angle = random.Unit() * 360;
        t.red = random.Unit();
        t.green = random.Unit();
        t.blue = random.Unit();
        trains.push_back(t);
    }
    return trains;
}

void DrawStep(TinyGLBase& gl, GLContext* c, int width, int height, const std::vector<Train>& trains) {
    gl.glColor4f(c, 0.1f, 0.1f, 0.2f, 0.02f);
    FillRect(gl, c, 0, 0, float(width), float(height));
    for (const Train& t : trains) DrawTrain(gl, c, t);
    gl.FinishFrame(c);
}

}  // namespace softgl_test
