// The recorder: one trace line per call, then the call itself.
#include "softgl/recorder.h"

#include <cstdio>

#include "softgl/calls.h"

namespace softgl {
namespace {

// Room for the longest name, or "0x" and eight digits.
struct EnumText {
    // Held by value, so the text lives until the end of the full expression that uses it, as in
    // Append.
    char text[32];
};

// A value with no name in the table of its kind is written in hex, so the trace still shows what
// was passed.
EnumText Text(EnumKind kind, GLenum value) {
    EnumText t;
    const char* name = EnumName(kind, value);
    if (name) std::snprintf(t.text, sizeof t.text, "%s", name);
    else std::snprintf(t.text, sizeof t.text, "0x%x", unsigned(value));
    return t;
}

// One argument, after a space, as its kind is written.
template <class T>
int Append(char* out, size_t room, ArgKind kind, T value) {
    // All cases are compiled for each T, hence the casts, though only the one for kind runs. Nine
    // significant digits bring a float back exactly and seventeen a double: 0.1f is written as
    // 0.100000001.
    switch (kind) {
    case ArgKind::Float: return std::snprintf(out, room, " %.9g", double(value));
    case ArgKind::Double: return std::snprintf(out, room, " %.17g", double(value));
    case ArgKind::Int: return std::snprintf(out, room, " %u", unsigned(value));
    case ArgKind::Hex: return std::snprintf(out, room, " 0x%x", unsigned(value));
    default: return std::snprintf(out, room, " %s", Text(EnumOf(kind), GLenum(value)).text);
    }
}

template <class... Values, size_t... K>
constexpr bool ArgsHaveKinds(const CallSpec& spec, std::index_sequence<K...>) {
    // The count is compared first, so a row with fewer arguments is turned down before its unused
    // kinds are looked at.
    return spec.count == int(sizeof...(Values)) && (TypeOfKind<Values>(spec.args[K]) && ...);
}

}  // namespace

// The line of a call: its name, then its arguments as the table says. The values have
// the types of the interface's parameters, which must be those of the table's kinds.
template <GLCall C, class... Values>
void Recorder::Write(Values... values) {
    constexpr const CallSpec& spec = SpecOf(C);
    // A wrapper that passes too few values, or one of another type, fails to compile instead of
    // writing a misleading line.
    static_assert(ArgsHaveKinds<Values...>(spec, std::index_sequence_for<Values...>{}),
                  "the call's parameters are not of the kinds its row of kGLCalls gives");
    // An argument takes at most 32 characters: a space and the 31 that EnumText can hold. The name
    // must fit in 31, leaving one for the terminator. The room has to suffice, because snprintf
    // returns the full length even when it cuts the text, and at is advanced by that.
    char line[32 + kMaxCallArgs * 32];
    // The name is printed by its length, so it needs no terminator.
    int at = std::snprintf(line, sizeof line, "%.*s", int(spec.name.size()), spec.name.data());
    // The comma fold below runs from left to right, so k and at step through the arguments in the
    // order they were given.
    int k = 0;
    ((at += Append(line + at, sizeof line - size_t(at), spec.args[k++], values)), ...);
    trace_.Line(line);
}

// The identity fields are copied once, so a caller that reads them sees those of the wrapped
// library as they were at this moment.
Recorder::Recorder(TinyGLBase& inner, sys::Trace& trace) : inner_(inner), trace_(trace) {
    name = inner.name;
    idString = inner.idString;
    version = inner.version;
    revision = inner.revision;
}

GLContext* Recorder::CreateContext() {
    // The line is handed over before the call, here and in the methods below, so trace order is
    // call order and a call that does not return still has its line. Results are not recorded: a
    // failed create looks like a successful one.
    Write<GLCall::Create>();
    return inner_.CreateContext();
}

int32_t Recorder::BindContext(GLContext* context, BitMap* bitMap) {
    // Only the size is written, not the address, layout or row length. A null bitmap is written
    // with zero for both and still passed on, so the inner library decides what to do with it.
    Write<GLCall::Bind>(bitMap ? bitMap->width : 0u, bitMap ? bitMap->rows : 0u);
    return inner_.BindContext(context, bitMap);
}

void Recorder::FinishFrame(GLContext* context) {
    // No line names its context, so the calls of two contexts used in turn cannot be told apart in
    // the trace.
    Write<GLCall::Finish>();
    inner_.FinishFrame(context);
}

void Recorder::UnbindContext(GLContext* context) {
    Write<GLCall::Unbind>();
    inner_.UnbindContext(context);
}

void Recorder::DestroyContext(GLContext* context) {
    Write<GLCall::Destroy>();
    inner_.DestroyContext(context);
}

void Recorder::glEnable(GLContext* context, GLenum cap) {
    // The value is recorded as the caller gave it, whether or not the inner library accepts it.
    Write<GLCall::Enable>(cap);
    inner_.glEnable(context, cap);
}

void Recorder::glDisable(GLContext* context, GLenum cap) {
    Write<GLCall::Disable>(cap);
    inner_.glDisable(context, cap);
}

void Recorder::glBlendFunc(GLContext* context, GLenum sfactor, GLenum dfactor) {
    Write<GLCall::BlendFunc>(sfactor, dfactor);
    inner_.glBlendFunc(context, sfactor, dfactor);
}

void Recorder::glLineWidth(GLContext* context, GLfloat width) {
    Write<GLCall::LineWidth>(width);
    inner_.glLineWidth(context, width);
}

void Recorder::glMatrixMode(GLContext* context, GLenum mode) {
    Write<GLCall::MatrixMode>(mode);
    inner_.glMatrixMode(context, mode);
}

void Recorder::glLoadIdentity(GLContext* context) {
    Write<GLCall::LoadIdentity>();
    inner_.glLoadIdentity(context);
}

void Recorder::glOrtho(GLContext* context, GLdouble left, GLdouble right, GLdouble bottom, GLdouble top,
                       GLdouble nearVal, GLdouble farVal) {
    // The longest call here: six doubles of up to 24 characters, each after a space, take 150 of
    // the 192 that Write reserves for six arguments.
    Write<GLCall::Ortho>(left, right, bottom, top, nearVal, farVal);
    inner_.glOrtho(context, left, right, bottom, top, nearVal, farVal);
}

void Recorder::glTranslatef(GLContext* context, GLfloat x, GLfloat y, GLfloat z) {
    Write<GLCall::Translate>(x, y, z);
    inner_.glTranslatef(context, x, y, z);
}

void Recorder::glRotatef(GLContext* context, GLfloat angle, GLfloat x, GLfloat y, GLfloat z) {
    Write<GLCall::Rotate>(angle, x, y, z);
    inner_.glRotatef(context, angle, x, y, z);
}

void Recorder::glPushMatrix(GLContext* context) {
    Write<GLCall::PushMatrix>();
    inner_.glPushMatrix(context);
}

void Recorder::glPopMatrix(GLContext* context) {
    Write<GLCall::PopMatrix>();
    inner_.glPopMatrix(context);
}

void Recorder::glClearColor(GLContext* context, GLclampf red, GLclampf green, GLclampf blue, GLclampf alpha) {
    Write<GLCall::ClearColor>(red, green, blue, alpha);
    inner_.glClearColor(context, red, green, blue, alpha);
}

void Recorder::glClear(GLContext* context, GLbitfield mask) {
    Write<GLCall::Clear>(mask);
    inner_.glClear(context, mask);
}

void Recorder::glColor4f(GLContext* context, GLfloat red, GLfloat green, GLfloat blue, GLfloat alpha) {
    Write<GLCall::Color>(red, green, blue, alpha);
    inner_.glColor4f(context, red, green, blue, alpha);
}

void Recorder::glBegin(GLContext* context, GLenum mode) {
    Write<GLCall::Begin>(mode);
    inner_.glBegin(context, mode);
}

void Recorder::glVertex3f(GLContext* context, GLfloat x, GLfloat y, GLfloat z) {
    // These are the coordinates before any matrix is applied, so the matrix calls in the trace are
    // needed to place them.
    Write<GLCall::Vertex>(x, y, z);
    inner_.glVertex3f(context, x, y, z);
}

void Recorder::glEnd(GLContext* context) {
    Write<GLCall::End>();
    inner_.glEnd(context);
}

}  // namespace softgl
