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

#include "host/outputs/png.h"
#include "tests/softgl/canvas.h"
#include "tests/softgl/scenes.h"
#ifdef SOFTGL_HAVE_MESA
#include "softgl/mesa.h"
#endif

#ifdef SOFTGL_HAVE_MESA
// Mesa keeps every off-screen framebuffer it made until the process ends.
extern "C" const char* __lsan_default_suppressions() { return "leak:libOSMesa.so\n"; }
#endif

namespace softgl_test {
namespace {

#ifdef SOFTGL_HAVE_MESA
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
        std::string base = std::string(SOFTGL_TEST_OUTPUT) + "/crosscheck_" +
                           testing::UnitTest::GetInstance()->current_test_info()->name();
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
