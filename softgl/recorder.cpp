// The recorder: one trace line per call, then the call itself.
#include "softgl/recorder.h"

#include <cstdio>

namespace softgl {
namespace {

struct Named {
    GLenum value;
    const char* name;
};

constexpr Named kCapabilities[] = {{GL_DEPTH_TEST, "GL_DEPTH_TEST"},
                                   {GL_CULL_FACE, "GL_CULL_FACE"},
                                   {GL_LIGHTING, "GL_LIGHTING"},
                                   {GL_BLEND, "GL_BLEND"},
                                   {GL_LINE_SMOOTH, "GL_LINE_SMOOTH"}};
constexpr Named kPrimitives[] = {{GL_POINTS, "GL_POINTS"},
                                 {GL_LINES, "GL_LINES"},
                                 {GL_LINE_LOOP, "GL_LINE_LOOP"},
                                 {GL_LINE_STRIP, "GL_LINE_STRIP"},
                                 {GL_TRIANGLES, "GL_TRIANGLES"},
                                 {GL_TRIANGLE_STRIP, "GL_TRIANGLE_STRIP"},
                                 {GL_TRIANGLE_FAN, "GL_TRIANGLE_FAN"},
                                 {GL_QUADS, "GL_QUADS"},
                                 {GL_POLYGON, "GL_POLYGON"}};
constexpr Named kBlendFactors[] = {{GL_ZERO, "GL_ZERO"},
                                   {GL_ONE, "GL_ONE"},
                                   {GL_SRC_ALPHA, "GL_SRC_ALPHA"},
                                   {GL_ONE_MINUS_SRC_ALPHA, "GL_ONE_MINUS_SRC_ALPHA"}};
constexpr Named kMatrixModes[] = {{GL_MODELVIEW, "GL_MODELVIEW"}, {GL_PROJECTION, "GL_PROJECTION"}};
constexpr Named kClearMasks[] = {{GL_COLOR_BUFFER_BIT, "GL_COLOR_BUFFER_BIT"}};

struct Table {
    const Named* begin;
    const Named* end;
};

template <size_t N>
constexpr Table Of(const Named (&t)[N]) {
    return {t, t + N};
}

Table TableOf(EnumKind kind) {
    switch (kind) {
        case EnumKind::Capability: return Of(kCapabilities);
        case EnumKind::Primitive: return Of(kPrimitives);
        case EnumKind::BlendFactor: return Of(kBlendFactors);
        case EnumKind::MatrixMode: return Of(kMatrixModes);
        default: return Of(kClearMasks);
    }
}

// Room for the longest name, or "0x" and eight digits.
struct EnumText {
    char text[32];
};

EnumText Text(EnumKind kind, GLenum value) {
    EnumText t;
    const char* name = EnumName(kind, value);
    if (name)
        std::snprintf(t.text, sizeof t.text, "%s", name);
    else
        std::snprintf(t.text, sizeof t.text, "0x%x", unsigned(value));
    return t;
}

}  // namespace

const char* EnumName(EnumKind kind, GLenum value) {
    const Table t = TableOf(kind);
    for (const Named* n = t.begin; n != t.end; ++n)
        if (n->value == value) return n->name;
    return nullptr;
}

bool EnumValue(EnumKind kind, std::string_view name, GLenum* value) {
    const Table t = TableOf(kind);
    for (const Named* n = t.begin; n != t.end; ++n)
        if (name == n->name) {
            *value = n->value;
            return true;
        }
    return false;
}

Recorder::Recorder(TinyGLBase& inner, sys::Trace& trace) : inner_(inner), trace_(trace) {
    name = inner.name;
    idString = inner.idString;
    version = inner.version;
    revision = inner.revision;
}

GLContext* Recorder::CreateContext() {
    trace_.Line("context.create");
    return inner_.CreateContext();
}

int32_t Recorder::BindContext(GLContext* context, BitMap* bitMap) {
    trace_.Format("context.bind %u %u", bitMap ? unsigned(bitMap->width) : 0u, bitMap ? unsigned(bitMap->rows) : 0u);
    return inner_.BindContext(context, bitMap);
}

void Recorder::FinishFrame(GLContext* context) {
    trace_.Line("context.finish");
    inner_.FinishFrame(context);
}

void Recorder::UnbindContext(GLContext* context) {
    trace_.Line("context.unbind");
    inner_.UnbindContext(context);
}

void Recorder::DestroyContext(GLContext* context) {
    trace_.Line("context.destroy");
    inner_.DestroyContext(context);
}

void Recorder::glEnable(GLContext* context, GLenum cap) {
    trace_.Format("glEnable %s", Text(EnumKind::Capability, cap).text);
    inner_.glEnable(context, cap);
}

void Recorder::glDisable(GLContext* context, GLenum cap) {
    trace_.Format("glDisable %s", Text(EnumKind::Capability, cap).text);
    inner_.glDisable(context, cap);
}

void Recorder::glBlendFunc(GLContext* context, GLenum sfactor, GLenum dfactor) {
    trace_.Format("glBlendFunc %s %s", Text(EnumKind::BlendFactor, sfactor).text,
                  Text(EnumKind::BlendFactor, dfactor).text);
    inner_.glBlendFunc(context, sfactor, dfactor);
}

void Recorder::glLineWidth(GLContext* context, GLfloat width) {
    trace_.Format("glLineWidth %.9g", double(width));
    inner_.glLineWidth(context, width);
}

void Recorder::glMatrixMode(GLContext* context, GLenum mode) {
    trace_.Format("glMatrixMode %s", Text(EnumKind::MatrixMode, mode).text);
    inner_.glMatrixMode(context, mode);
}

void Recorder::glLoadIdentity(GLContext* context) {
    trace_.Line("glLoadIdentity");
    inner_.glLoadIdentity(context);
}

void Recorder::glOrtho(GLContext* context, GLdouble left, GLdouble right, GLdouble bottom, GLdouble top,
                       GLdouble nearVal, GLdouble farVal) {
    trace_.Format("glOrtho %.17g %.17g %.17g %.17g %.17g %.17g", left, right, bottom, top, nearVal, farVal);
    inner_.glOrtho(context, left, right, bottom, top, nearVal, farVal);
}

void Recorder::glTranslatef(GLContext* context, GLfloat x, GLfloat y, GLfloat z) {
    trace_.Format("glTranslatef %.9g %.9g %.9g", double(x), double(y), double(z));
    inner_.glTranslatef(context, x, y, z);
}

void Recorder::glRotatef(GLContext* context, GLfloat angle, GLfloat x, GLfloat y, GLfloat z) {
    trace_.Format("glRotatef %.9g %.9g %.9g %.9g", double(angle), double(x), double(y), double(z));
    inner_.glRotatef(context, angle, x, y, z);
}

void Recorder::glPushMatrix(GLContext* context) {
    trace_.Line("glPushMatrix");
    inner_.glPushMatrix(context);
}

void Recorder::glPopMatrix(GLContext* context) {
    trace_.Line("glPopMatrix");
    inner_.glPopMatrix(context);
}

void Recorder::glClearColor(GLContext* context, GLclampf red, GLclampf green, GLclampf blue, GLclampf alpha) {
    trace_.Format("glClearColor %.9g %.9g %.9g %.9g", double(red), double(green), double(blue), double(alpha));
    inner_.glClearColor(context, red, green, blue, alpha);
}

void Recorder::glClear(GLContext* context, GLbitfield mask) {
    trace_.Format("glClear %s", Text(EnumKind::ClearMask, mask).text);
    inner_.glClear(context, mask);
}

void Recorder::glColor4f(GLContext* context, GLfloat red, GLfloat green, GLfloat blue, GLfloat alpha) {
    trace_.Format("glColor4f %.9g %.9g %.9g %.9g", double(red), double(green), double(blue), double(alpha));
    inner_.glColor4f(context, red, green, blue, alpha);
}

void Recorder::glBegin(GLContext* context, GLenum mode) {
    trace_.Format("glBegin %s", Text(EnumKind::Primitive, mode).text);
    inner_.glBegin(context, mode);
}

void Recorder::glVertex3f(GLContext* context, GLfloat x, GLfloat y, GLfloat z) {
    trace_.Format("glVertex3f %.9g %.9g %.9g", double(x), double(y), double(z));
    inner_.glVertex3f(context, x, y, z);
}

void Recorder::glEnd(GLContext* context) {
    trace_.Line("glEnd");
    inner_.glEnd(context);
}

}  // namespace softgl
