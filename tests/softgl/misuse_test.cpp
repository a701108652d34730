// Misuse and bad input: ignored like OpenGL's error state, the first error kept, never
// a crash or a write outside the bitmap. Contexts and bindings go through the ledger.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include "system/ledger.h"
#include "tests/softgl/canvas.h"

namespace softgl_test {
namespace {

using Calls = std::function<void(TinyGLBase&, GLContext*)>;
// Non-finite inputs for the cases below. NaN compares false with everything, so a plain range test
// such as w <= 0 lets it through.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Sets no colour, width or matrix of its own, so state damaged by an earlier bad call, or a
// primitive left open, shows as a pixel difference.
void Triangle(TinyGLBase& gl, GLContext* c) {
    gl.glBegin(c, GL_TRIANGLES);
    gl.glVertex3f(c, 2, 2, 0);
    gl.glVertex3f(c, 28, 5, 0);
    gl.glVertex3f(c, 6, 27, 0);
    gl.glEnd(c);
}

// A valid colour set before a bad one: the refused call has to leave exactly this in force.
void SetRed(TinyGLBase& gl, GLContext* c) { gl.glColor4f(c, 1, 0, 0, 0.75f); }

// Slanted and drawn at the current width, so its pixels reveal which glLineWidth was last
// accepted.
void Ribbon(TinyGLBase& gl, GLContext* c) {
    gl.glBegin(c, GL_LINES);
    gl.glVertex3f(c, 3, 20, 0);
    gl.glVertex3f(c, 29, 12, 0);
    gl.glEnd(c);
}

// The calls in bad must leave the same pixels as those in good, with error as the first error
// recorded.
struct MisuseCase {
    std::string name;
    Calls bad, good;
    GLenum error;
};
// By name: the test's name and a failure say which case it is, the same in every build.
void PrintTo(const MisuseCase& k, std::ostream* out) { *out << k.name; }

const std::vector<MisuseCase>& Cases() {
    static const std::vector<MisuseCase> cases = {
        {"NaN vertex",
         [](TinyGLBase& gl, GLContext* c) {
             gl.glBegin(c, GL_TRIANGLES);
             gl.glVertex3f(c, 2, 2, 0);
             // The dropped vertex must not take a place in the primitive: otherwise the triangle
             // would be (2, 2), NaN, (28, 5), with (6, 27) left over.
             gl.glVertex3f(c, kNaN, 5, 0);
             gl.glVertex3f(c, 28, 5, 0);
             gl.glVertex3f(c, 6, 27, 0);
             gl.glEnd(c);
         },
         Triangle, softgl::kInvalidValue},
        {"infinite vertex",
         [](TinyGLBase& gl, GLContext* c) {
             gl.glBegin(c, GL_TRIANGLES);
             gl.glVertex3f(c, 2, 2, 0);
             gl.glVertex3f(c, 28, 5, 0);
             // Only z is infinite, and that alone has to raise the error, even in flat drawing.
             gl.glVertex3f(c, 6, 27, -kInf);
             gl.glVertex3f(c, 6, 27, 0);
             gl.glEnd(c);
         },
         Triangle, softgl::kInvalidValue},
        {"NaN colour",
         [](TinyGLBase& gl, GLContext* c) {
             SetRed(gl, c);
             // A colour is refused as a whole. Taking just the finite components would turn red
             // from 1 to 0 and alpha from 0.75 to 1.
             gl.glColor4f(c, 0, kNaN, 0, 1);
             Triangle(gl, c);
         },
         [](TinyGLBase& gl, GLContext* c) {
             SetRed(gl, c);
             Triangle(gl, c);
         },
         softgl::kInvalidValue},
        {"infinite colour",
         [](TinyGLBase& gl, GLContext* c) {
             SetRed(gl, c);
             gl.glColor4f(c, 0, 0, 0, kInf);
             Triangle(gl, c);
         },
         [](TinyGLBase& gl, GLContext* c) {
             SetRed(gl, c);
             Triangle(gl, c);
         },
         softgl::kInvalidValue},
        {"bad widths",
         [](TinyGLBase& gl, GLContext* c) {
             gl.glLineWidth(c, 5);
             // Each refused width has to leave 5 in force, neither clamped nor reset to a default.
             for (float w : {kNaN, kInf, 0.0f, -3.0f}) gl.glLineWidth(c, w);
             Ribbon(gl, c);
         },
         [](TinyGLBase& gl, GLContext* c) {
             gl.glLineWidth(c, 5);
             Ribbon(gl, c);
         },
         softgl::kInvalidValue},
        {"glEnd without glBegin",
         [](TinyGLBase& gl, GLContext* c) {
             gl.glEnd(c);
             Triangle(gl, c);
         },
         Triangle, softgl::kInvalidOperation},
        {"nested glBegin",
         [](TinyGLBase& gl, GLContext* c) {
             gl.glBegin(c, GL_TRIANGLES);
             gl.glVertex3f(c, 2, 2, 0);
             // The refused glBegin must keep the open triangle and its first vertex. Restarting as
             // GL_QUADS would leave two vertices, too few to draw anything.
             gl.glBegin(c, GL_QUADS);
             gl.glVertex3f(c, 28, 5, 0);
             gl.glVertex3f(c, 6, 27, 0);
             gl.glEnd(c);
         },
         Triangle, softgl::kInvalidOperation},
        {"too many vertices",
         [](TinyGLBase& gl, GLContext* c) {
             gl.glBegin(c, GL_TRIANGLE_FAN);
             // The bound is inclusive, so this sends 10,001 vertices, one more than
             // TenThousandVerticesDraw gets accepted. The whole fan has to vanish: drawing its
             // first 10,000 vertices would mark pixels outside Triangle.
             for (int i = 0; i <= 10000; ++i) gl.glVertex3f(c, float(i % 30), float(i % 7), 0);
             gl.glEnd(c);
             Triangle(gl, c);
         },
         Triangle, softgl::kOutOfMemory},
        {"pop of empty stacks",
         [](TinyGLBase& gl, GLContext* c) {
             // This pop meets the modelview stack at its base, and the last one does the same for
             // projection after a balanced push and pop. Both base matrices must survive, or
             // Triangle would move.
             gl.glPopMatrix(c);
             gl.glMatrixMode(c, GL_PROJECTION);
             gl.glPushMatrix(c);
             gl.glPopMatrix(c);
             gl.glPopMatrix(c);
             gl.glMatrixMode(c, GL_MODELVIEW);
             Triangle(gl, c);
         },
         Triangle, softgl::kStackUnderflow},
        {"push beyond 32",
         [](TinyGLBase& gl, GLContext* c) {
             // With the base matrix, 32 pushes would need 33 levels. One refused push makes the
             // pops below one too many, yet overflow is the error expected, because it came first.
             for (int i = 0; i < 32; ++i) gl.glPushMatrix(c);
             gl.glTranslatef(c, 3, 1, 0);
             for (int i = 0; i < 32; ++i) gl.glPopMatrix(c);
             Triangle(gl, c);
         },
         Triangle, softgl::kStackOverflow},
        {"unknown primitive and capability",
         [](TinyGLBase& gl, GLContext* c) {
             // No primitive is opened, so the glEnd below is an error as well; the invalid enum is
             // kept since it came earlier.
             gl.glBegin(c, 0x1234);
             gl.glVertex3f(c, 1, 1, 0);
             gl.glEnd(c);
             gl.glEnable(c, 0x1234);
             gl.glBlendFunc(c, 0x1234, GL_ONE);
             gl.glMatrixMode(c, 0x1234);
             gl.glClear(c, 0x100);
             Triangle(gl, c);
         },
         Triangle, softgl::kInvalidEnum},
        {"state change inside glBegin",
         [](TinyGLBase& gl, GLContext* c) {
             gl.glBegin(c, GL_TRIANGLES);
             gl.glVertex3f(c, 2, 2, 0);
             // If this took effect, the two later vertices would shift by 10. The refusal must
             // also leave the primitive open to receive them.
             gl.glTranslatef(c, 10, 0, 0);
             gl.glLineWidth(c, 9);
             gl.glDisable(c, GL_BLEND);
             gl.glVertex3f(c, 28, 5, 0);
             gl.glVertex3f(c, 6, 27, 0);
             gl.glEnd(c);
         },
         Triangle, softgl::kInvalidOperation},
        {"bad matrices",
         [](TinyGLBase& gl, GLContext* c) {
             gl.glTranslatef(c, kNaN, 0, 0);
             gl.glRotatef(c, kInf, 0, 0, 1);
             gl.glRotatef(c, 30, kNaN, 0, 1);
             // Equal left and right, and in the next call equal near and far, would divide by zero
             // in the matrix scale, 2 / (right - left) for x.
             gl.glOrtho(c, 1, 1, 0, 10, -1, 1);
             gl.glOrtho(c, 0, 10, 0, 10, 1, 1);
             gl.glOrtho(c, 0, std::numeric_limits<double>::infinity(), 0, 10, -1, 1);
             Triangle(gl, c);
         },
         Triangle, softgl::kInvalidValue},
        {"vertices far beyond float range after transform",
         [](TinyGLBase& gl, GLContext* c) {
             gl.glPushMatrix(c);
             // 3e38 is still a finite float, but two such shifts add up to 6e38, past the float
             // maximum of about 3.4e38. The arguments are legal, so no error is expected, and
             // nothing may be drawn until the pop.
             gl.glTranslatef(c, 3e38f, -3e38f, 0);
             gl.glTranslatef(c, 3e38f, -3e38f, 0);
             Triangle(gl, c);
             gl.glRotatef(c, 45, 0, 0, 1);
             Ribbon(gl, c);
             gl.glPopMatrix(c);
             Triangle(gl, c);
         },
         Triangle, 0},
    };
    return cases;
}

// The instantiation below registers this suite as Calls/Misuse, so the plain TEST(Misuse, ...)
// cases do not clash with its fixture.
class Misuse : public testing::TestWithParam<MisuseCase> {};

TEST_P(Misuse, IsIgnored) {
    const MisuseCase& k = GetParam();
    SoftTarget bad(32, 32), good(32, 32);
    k.bad(bad.gl, bad.c);
    k.good(good.gl, good.c);
    // Frames are finished before errors and pixels are read, so an error raised while finishing
    // counts too.
    bad.gl.FinishFrame(bad.c);
    good.gl.FinishFrame(good.c);
    EXPECT_EQ(softgl::TakeError(bad.c), k.error);
    EXPECT_EQ(softgl::TakeError(good.c), 0u);
    EXPECT_EQ(bad.canvas.Pixels(), good.canvas.Pixels());
    EXPECT_TRUE(bad.canvas.GuardIntact());
}

// GoogleTest accepts only letters, digits and underscores here, and names must be unique: "NaN
// vertex" becomes NaN_vertex. Two cases differing only in punctuation would collide.
INSTANTIATE_TEST_SUITE_P(Calls, Misuse, testing::ValuesIn(Cases()), [](const auto& info) {
    std::string name = info.param.name;
    for (char& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return name;
});

// 10,000 vertices are one primitive still.
TEST(Misuse, TenThousandVerticesDraw) {
    SoftTarget t(32, 32);
    t.gl.glColor4f(t.c, 1, 1, 1, 1);
    t.gl.glBegin(t.c, GL_TRIANGLES);
    // The corners repeat as (1, 1), (30, 1), (1, 30), giving 3333 whole triangles. The vertex
    // after the loop is number 10,000 and completes none. Pixel (5, 5) lies inside them all.
    for (int i = 0; i < 9999; ++i) t.gl.glVertex3f(t.c, i % 3 == 1 ? 30.0f : 1.0f, i % 3 == 2 ? 30.0f : 1.0f, 0);
    t.gl.glVertex3f(t.c, 0, 0, 0);
    t.gl.glEnd(t.c);
    t.gl.FinishFrame(t.c);
    EXPECT_EQ(softgl::TakeError(t.c), 0u);
    EXPECT_EQ(Red(t.canvas.at(5, 5)), 255);
}

// A null context, calls before binding and after unbinding: nothing happens.
TEST(Misuse, NullAndUnboundContexts) {
    softgl::SoftGL gl;
    gl.glBegin(nullptr, GL_TRIANGLES);
    gl.glVertex3f(nullptr, 1, 1, 0);
    gl.glEnd(nullptr);
    gl.glClear(nullptr, GL_COLOR_BUFFER_BIT);
    gl.FinishFrame(nullptr);
    gl.UnbindContext(nullptr);
    gl.DestroyContext(nullptr);
    EXPECT_EQ(gl.BindContext(nullptr, nullptr), 0);
    GLContext* c = gl.CreateContext();
    // Drawing with no bitmap bound must leave the context fit for the binding that follows.
    Triangle(gl, c);
    Canvas canvas(32, 32);
    ASSERT_TRUE(gl.BindContext(c, &canvas.bitMap));
    gl.UnbindContext(c);
    gl.glClear(c, GL_COLOR_BUFFER_BIT);
    Triangle(gl, c);
    // This pixel lies inside Triangle, so drawing that still reached the bitmap after unbinding
    // would show here.
    EXPECT_EQ(canvas.at(5, 5), 0xFF000000u);
    gl.DestroyContext(c);
}

// The ledger is declared before gl, which keeps its address: members are destroyed in reverse
// order, so the ledger outlives its user.
struct LedgerFixture : testing::Test {
    sys::Ledger ledger;
    softgl::SoftGL gl{&ledger};
    Canvas canvas{16, 16};
};

TEST_F(LedgerFixture, ContextsAndBindingsAreCounted) {
    GLContext* c = gl.CreateContext();
    ASSERT_TRUE(c);
    EXPECT_EQ(ledger.live(sys::Resource::GLContext), 1);
    EXPECT_TRUE(gl.BindContext(c, &canvas.bitMap));
    EXPECT_TRUE(gl.BindContext(c, &canvas.bitMap));  // a second binding replaces the first
    EXPECT_EQ(ledger.live(sys::Resource::GLBinding), 1);
    // Destroyed while still bound: the context has to give back its binding too, or the ledger
    // would not end empty.
    gl.DestroyContext(c);
    EXPECT_TRUE(ledger.empty()) << ledger.summary();
}

TEST_F(LedgerFixture, RefusalsFail) {
    ledger.FailEvery(sys::Resource::GLContext);
    EXPECT_EQ(gl.CreateContext(), nullptr);
    ledger.ClearFaults();
    GLContext* c = gl.CreateContext();
    ledger.FailEvery(sys::Resource::GLBinding);
    // A refused binding leaves the context alive, so it still has to be destroyed below.
    EXPECT_EQ(gl.BindContext(c, &canvas.bitMap), 0);
    ledger.ClearFaults();
    gl.DestroyContext(c);
    EXPECT_TRUE(ledger.empty()) << ledger.summary();
}

TEST_F(LedgerFixture, OnlyARGB32BitmapsBind) {
    GLContext* c = gl.CreateContext();
    // Each copy differs from a bitmap that binds in a single field, so the refusal can only come
    // from that field.
    BitMap other = canvas.bitMap;
    other.layout = PixelLayout(2);
    EXPECT_EQ(gl.BindContext(c, &other), 0);
    BitMap narrow = canvas.bitMap;
    // Sixteen pixels of four bytes need 64 bytes a row; with 8, rows would overlap.
    narrow.bytesPerRow = 8;
    EXPECT_EQ(gl.BindContext(c, &narrow), 0);
    EXPECT_EQ(ledger.live(sys::Resource::GLBinding), 0);
    gl.DestroyContext(c);
    EXPECT_TRUE(ledger.empty()) << ledger.summary();
}

}  // namespace
}  // namespace softgl_test
