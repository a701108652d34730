// softgl against Mesa on a table of small scenes.
//
// Metric: a pixel is an edge pixel when, in either picture, some pixel within two of it
// differs from it by more than 4 levels in a channel; all others are flat. Every flat
// pixel must be within 2 levels of Mesa in every channel (4 under the stack of six
// translucent shapes, below), and at most 3% of the edge pixels may differ by more than
// 16 levels (smooth lines are approximated differently).
// A failing scene writes soft, Mesa and difference pictures under the build folder.
//
// Where Mesa is known to differ, the scenes stay clear of it: edges are kept off pixel
// centres (Mesa's tie rule is bottom-left in picture coordinates, so the top row of a
// fade quad never fades, see MesaLeavesTopRow), wide lines keep their endpoints inside
// the picture (Mesa cuts a wide line where its centre line leaves the picture), and
// stacks of blends stay shallow (Mesa rounds alpha to 8 bits and each of the two
// products of a blend on its own, so every blend can land a level off). Where six
// shapes of alpha 0.3 overlap, each of softgl's blends lands up to a level off the
// exact value by its dithered rounding and Mesa's up to half a level by its rounding,
// and (1 - 0.3)^k of that still shows under k more shapes: 2.9 and 1.5 levels at most,
// so the two may be 4 apart.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "host/png.h"
#include "tests/softgl/canvas.h"
#include "tests/softgl/shapes.h"
#ifdef SOFTGL_HAVE_MESA
#include "softgl/mesa.h"
#endif

#ifdef SOFTGL_HAVE_MESA
// Mesa keeps every off-screen framebuffer it made until the process ends.
extern "C" const char* __lsan_default_suppressions() { return "leak:libOSMesa.so\n"; }
#endif

namespace softgl_test {
namespace {

struct Scene {
    std::string name;
    int width, height;
    std::function<void(TinyGLBase&, GLContext*)> draw;
    bool fadeQuad = false;  // Mesa's top row differs by its tie rule and is not compared
    int flatLevels = 2;     // how far a flat pixel may be from Mesa's
};

Train Shaped(ShapeKind shape, bool filled, float x, float y, float size, float angle, float alpha) {
    return Train{shape, filled, x, y, x, y, size, angle, 0.9f, 0.6f, 0.2f, alpha};
}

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

void Ribbon(TinyGLBase& gl, GLContext* c, float x0, float y0, float x1, float y1, float width, float alpha) {
    Train t = Shaped(ShapeKind::Ribbon, true, x1, y1, width, 0, alpha);
    t.prevX = x0;
    t.prevY = y0;
    t.blue = 0.9f;
    DrawTrain(gl, c, t);
}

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

#ifdef SOFTGL_HAVE_MESA
std::vector<uint32_t> Render(TinyGLBase& gl, const Scene& s) {
    Canvas canvas(s.width, s.height);
    GLContext* c = gl.CreateContext();
    EXPECT_TRUE(c && gl.BindContext(c, &canvas.bitMap));
    SetUpDrawingState(gl, c, s.width, s.height, 0.05f, 0.1f, 0.15f);
    s.draw(gl, c);
    gl.FinishFrame(c);
    gl.UnbindContext(c);
    gl.DestroyContext(c);
    EXPECT_TRUE(canvas.GuardIntact());
    return canvas.Pixels();
}

int Difference(uint32_t a, uint32_t b) {
    int d = 0;
    for (int shift = 0; shift < 24; shift += 8) d = std::max(d, std::abs(Channel(a, shift) - Channel(b, shift)));
    return d;
}

class CrossCheck : public testing::TestWithParam<Scene> {};

TEST_P(CrossCheck, SoftGLMatchesMesa) {
    const Scene& s = GetParam();
    softgl::SoftGL soft;
    softgl::MesaGL mesa;
    const std::vector<uint32_t> a = Render(soft, s), b = Render(mesa, s);
    const int w = s.width, h = s.height;
    int flatWorst = 0, edges = 0, edgesBeyond = 0, flatBad = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            if (s.fadeQuad && y == 0) continue;
            const size_t i = size_t(y) * w + x;
            bool edge = false;
            for (int dy = -2; dy <= 2 && !edge; ++dy)
                for (int dx = -2; dx <= 2 && !edge; ++dx) {
                    const size_t n = size_t(std::clamp(y + dy, 0, h - 1)) * w + std::clamp(x + dx, 0, w - 1);
                    edge = Difference(a[n], a[i]) > 4 || Difference(b[n], b[i]) > 4;
                }
            const int d = Difference(a[i], b[i]);
            if (edge) {
                ++edges;
                edgesBeyond += d > 16;
            } else {
                flatWorst = std::max(flatWorst, d);
                flatBad += d > s.flatLevels;
            }
        }
    const double share = edges ? double(edgesBeyond) / edges : 0;
    std::printf("%s: flat pixels within %d levels (%d beyond %d), %d edge pixels, %.2f%% beyond 16 levels\n",
                s.name.c_str(), flatWorst, flatBad, s.flatLevels, edges, 100 * share);
    const bool pass = flatBad == 0 && share <= 0.03;
    EXPECT_TRUE(pass) << s.name;
    if (!pass) {
        std::string base = std::string(SOFTGL_TEST_OUTPUT) + "/crosscheck_" + testing::UnitTest::GetInstance()->current_test_info()->name();
        for (char& ch : base)
            if (ch == '/' && &ch > &base[std::strlen(SOFTGL_TEST_OUTPUT)]) ch = '_';
        Picture pa{uint32_t(w), uint32_t(h), a}, pb{uint32_t(w), uint32_t(h), b}, diff{uint32_t(w), uint32_t(h), a};
        for (size_t i = 0; i < diff.pixels.size(); ++i) {
            const uint32_t v = uint32_t(std::min(255, Difference(a[i], b[i]) * 8));
            diff.pixels[i] = 0xFF000000u | v << 16 | v << 8 | v;
        }
        std::string error;
        EXPECT_TRUE(WritePng(base + "_soft.png", pa, &error) && WritePng(base + "_mesa.png", pb, &error) &&
                    WritePng(base + "_diff.png", diff, &error))
            << error;
        std::printf("pictures: %s_{soft,mesa,diff}.png\n", base.c_str());
    }
}

// The one place where the tie rules differ visibly: a fade quad over the whole picture.
TEST(CrossCheck, MesaLeavesTopRow) {
    const Scene s{"fade", 16, 8, [](TinyGLBase& gl, GLContext* c) {
                      gl.glColor4f(c, 1, 1, 1, 0.5f);
                      FillRect(gl, c, 0, 0, 16, 8);
                  }};
    softgl::SoftGL soft;
    softgl::MesaGL mesa;
    const std::vector<uint32_t> a = Render(soft, s), b = Render(mesa, s);
    for (int x = 0; x < 16; ++x) {
        EXPECT_GE(Red(a[x]), 127);
        EXPECT_EQ(b[x], Render(mesa, Scene{"clear", 16, 8, [](TinyGLBase&, GLContext*) {}})[x]);
        EXPECT_GE(Red(b[16 + x]), 127);
    }
}
#else
class CrossCheck : public testing::TestWithParam<Scene> {};
TEST_P(CrossCheck, SoftGLMatchesMesa) { GTEST_SKIP() << "built without OSMesa"; }
#endif

INSTANTIATE_TEST_SUITE_P(Scenes, CrossCheck, testing::ValuesIn(Scenes()), [](const auto& info) {
    std::string name = info.param.name;
    for (char& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return name;
});

}  // namespace
}  // namespace softgl_test
