// The calls of the GL library as a trace writes them (docs/trace-format.md): one table
// of each call's trace name and the kinds of its arguments. The recorder writes its
// lines by it and the replay reads them by it; the recorder checks at compile time
// that the arguments of every GL library call it forwards have the table's kinds, so
// the table, the interface of platform/gl.h and the three libraries that implement it
// (softgl, Mesa, the recorder) cannot drift apart.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <type_traits>

#include "platform/gl.h"

// The calls of TinyGLBase (platform/gl.h), as each GL library of this folder declares
// them: the compiler holds every declaration to the interface, and the recorder holds
// the interface to the table above.
#define SOFTGL_GL_LIBRARY_CALLS                                                                                      \
    GLContext* CreateContext() override;                                                                             \
    int32_t BindContext(GLContext* context, BitMap* bitMap) override;                                                \
    void FinishFrame(GLContext* context) override;                                                                   \
    void UnbindContext(GLContext* context) override;                                                                 \
    void DestroyContext(GLContext* context) override;                                                                \
    void glEnable(GLContext* context, GLenum cap) override;                                                          \
    void glDisable(GLContext* context, GLenum cap) override;                                                         \
    void glBlendFunc(GLContext* context, GLenum sfactor, GLenum dfactor) override;                                   \
    void glLineWidth(GLContext* context, GLfloat width) override;                                                    \
    void glMatrixMode(GLContext* context, GLenum mode) override;                                                     \
    void glLoadIdentity(GLContext* context) override;                                                                \
    void glOrtho(GLContext* context, GLdouble left, GLdouble right, GLdouble bottom, GLdouble top, GLdouble nearVal, \
                 GLdouble farVal) override;                                                                          \
    void glTranslatef(GLContext* context, GLfloat x, GLfloat y, GLfloat z) override;                                 \
    void glRotatef(GLContext* context, GLfloat angle, GLfloat x, GLfloat y, GLfloat z) override;                     \
    void glPushMatrix(GLContext* context) override;                                                                  \
    void glPopMatrix(GLContext* context) override;                                                                   \
    void glClearColor(GLContext* context, GLclampf red, GLclampf green, GLclampf blue, GLclampf alpha) override;     \
    void glClear(GLContext* context, GLbitfield mask) override;                                                      \
    void glColor4f(GLContext* context, GLfloat red, GLfloat green, GLfloat blue, GLfloat alpha) override;            \
    void glBegin(GLContext* context, GLenum mode) override;                                                          \
    void glVertex3f(GLContext* context, GLfloat x, GLfloat y, GLfloat z) override;                                   \
    void glEnd(GLContext* context) override

namespace softgl {

// The kinds of enumeration a call takes, each with its own symbolic names.
enum class EnumKind { Capability, Primitive, BlendFactor, MatrixMode, ClearMask };

// The symbolic name of a value of the given kind; null when it has none.
const char* EnumName(EnumKind kind, GLenum value);
// The value of a symbolic name of the given kind; false when there is no such name.
bool EnumValue(EnumKind kind, std::string_view name, GLenum* value);

// How an argument is written: GLfloat with %.9g, GLdouble with %.17g, integers in
// decimal or 0x-hex, enumerations and masks by their names (0x-hex for a value
// without one).
enum class ArgKind : uint8_t { Float, Double, Int, Hex, Cap, Mode, Factor, Matrix, Mask };

enum class GLCall : uint8_t {
    Create,
    Bind,
    Finish,
    Unbind,
    Destroy,
    Enable,
    Disable,
    BlendFunc,
    LineWidth,
    MatrixMode,
    LoadIdentity,
    Ortho,
    Translate,
    Rotate,
    PushMatrix,
    PopMatrix,
    ClearColor,
    Clear,
    Color,
    Begin,
    Vertex,
    End
};

constexpr int kMaxCallArgs = 7;

struct CallSpec {
    GLCall call;
    std::string_view name;
    int count;
    std::array<ArgKind, kMaxCallArgs> args;
};

constexpr int kGLCallCount = int(GLCall::End) + 1;

constexpr std::array<CallSpec, kGLCallCount> MakeGLCalls() {
    using enum ArgKind;
    return {{
        {GLCall::Create, "context.create", 0, {}},
        {GLCall::Bind, "context.bind", 2, {Int, Int}},  // the bitmap's width and height
        {GLCall::Finish, "context.finish", 0, {}},
        {GLCall::Unbind, "context.unbind", 0, {}},
        {GLCall::Destroy, "context.destroy", 0, {}},
        {GLCall::Enable, "glEnable", 1, {Cap}},
        {GLCall::Disable, "glDisable", 1, {Cap}},
        {GLCall::BlendFunc, "glBlendFunc", 2, {Factor, Factor}},
        {GLCall::LineWidth, "glLineWidth", 1, {Float}},
        {GLCall::MatrixMode, "glMatrixMode", 1, {Matrix}},
        {GLCall::LoadIdentity, "glLoadIdentity", 0, {}},
        {GLCall::Ortho, "glOrtho", 6, {Double, Double, Double, Double, Double, Double}},
        {GLCall::Translate, "glTranslatef", 3, {Float, Float, Float}},
        {GLCall::Rotate, "glRotatef", 4, {Float, Float, Float, Float}},
        {GLCall::PushMatrix, "glPushMatrix", 0, {}},
        {GLCall::PopMatrix, "glPopMatrix", 0, {}},
        {GLCall::ClearColor, "glClearColor", 4, {Float, Float, Float, Float}},
        {GLCall::Clear, "glClear", 1, {Mask}},
        {GLCall::Color, "glColor4f", 4, {Float, Float, Float, Float}},
        {GLCall::Begin, "glBegin", 1, {Mode}},
        {GLCall::Vertex, "glVertex3f", 3, {Float, Float, Float}},
        {GLCall::End, "glEnd", 0, {}},
    }};
}
constexpr std::array<CallSpec, kGLCallCount> kGLCalls = MakeGLCalls();

constexpr const CallSpec& SpecOf(GLCall call) { return kGLCalls[int(call)]; }

static_assert(
    [] {
        for (int i = 0; i < kGLCallCount; ++i)
            if (int(kGLCalls[i].call) != i) return false;
        return true;
    }(),
    "kGLCalls holds one row per GLCall, in its order");

// The enumeration kind of an argument kind (Cap .. Mask).
constexpr EnumKind EnumOf(ArgKind kind) {
    switch (kind) {
    case ArgKind::Cap: return EnumKind::Capability;
    case ArgKind::Mode: return EnumKind::Primitive;
    case ArgKind::Factor: return EnumKind::BlendFactor;
    case ArgKind::Matrix: return EnumKind::MatrixMode;
    default: return EnumKind::ClearMask;
    }
}

// Whether a C++ argument type is the one an argument kind stands for.
template <class T>
constexpr bool TypeOfKind(ArgKind kind) {
    switch (kind) {
    case ArgKind::Float: return std::is_same_v<T, GLfloat>;
    case ArgKind::Double: return std::is_same_v<T, GLdouble>;
    default: return std::is_same_v<T, uint32_t>;  // sizes, GLenum and GLbitfield
    }
}

}  // namespace softgl
