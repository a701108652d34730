#include "tests/softgl/shapes.h"

#include <algorithm>
#include <cmath>

#include "tests/softgl/canvas.h"

namespace softgl_test {
namespace {

void Rim(TinyGLBase& gl, GLContext* c, const Train& t, int n, double step, bool star) {
    for (int k = 0; k <= n; ++k) {
        const double angle = step * k, radius = star && k % 2 ? t.size / 2.0 : t.size;
        gl.glVertex3f(c, float(radius * std::cos(angle)), float(radius * std::sin(angle)), 0);
    }
}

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
    gl.glColor4f(c, t.red, t.green, t.blue, t.alpha);
    if (t.shape == Shape::Ribbon) {
        gl.glLineWidth(c, t.size);
        gl.glBegin(c, GL_LINES);
        gl.glVertex3f(c, t.prevX, t.prevY, 0);
        gl.glVertex3f(c, t.x, t.y, 0);
        gl.glEnd(c);
        return;
    }
    const float s = t.size;
    gl.glPushMatrix(c);
    gl.glTranslatef(c, t.x, t.y, 0);
    if (t.shape != Shape::Circle) gl.glRotatef(c, t.angle, 0, 0, 1);
    switch (t.shape) {
        case Shape::Circle: {
            const int n = std::clamp(int(2 * s), 6, 30);
            gl.glBegin(c, t.filled ? GL_POLYGON : GL_LINE_LOOP);
            Rim(gl, c, t, n, double(6.2831855f) / n, false);
            break;
        }
        case Shape::Triangle: {
            gl.glBegin(c, t.filled ? GL_TRIANGLES : GL_LINE_LOOP);
            const float v[] = {-s, s, 0, -s, s, s};
            for (int i = 0; i < 6; i += 2) gl.glVertex3f(c, v[i], v[i + 1], 0);
            break;
        }
        case Shape::Square: {
            gl.glBegin(c, t.filled ? GL_QUADS : GL_LINE_LOOP);
            const float v[] = {-s, -s, s, -s, s, s, -s, s};
            for (int i = 0; i < 8; i += 2) gl.glVertex3f(c, v[i], v[i + 1], 0);
            break;
        }
        case Shape::Hexagon: {
            gl.glBegin(c, t.filled ? GL_POLYGON : GL_LINE_LOOP);
            const float h = s / 2, third = s / 3;
            const float v[] = {-h, -s, h, -s, s, -third, s, third, h, s, -h, s, -s, third, -s, -third};
            for (int i = 0; i < 16; i += 2) gl.glVertex3f(c, v[i], v[i + 1], 0);
            break;
        }
        default: {  // star
            gl.glBegin(c, t.filled ? GL_TRIANGLE_FAN : GL_LINE_LOOP);
            if (t.filled) gl.glVertex3f(c, 0, 0, 0);
            Rim(gl, c, t, 10, 36 * (3.14159265358979 / 180), true);
            break;
        }
    }
    gl.glEnd(c);
    gl.glPopMatrix(c);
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
