// The recorder: a GL library that writes every call as one line of the call trace
// (docs/trace-format.md) and forwards it to another GL library. Contexts are the
// inner library's own; the recorder keeps no state.
//
// Every line is written by the call table of softgl/calls.h. Enumerations and masks
// are written by their symbolic names; a value that has none (only a caller's mistake
// passes one) is written in 0x-hex, which replay reads back.
#pragma once

#include "platform/gl.h"
#include "softgl/calls.h"
#include "system/trace.h"

namespace softgl {

class Recorder final : public TinyGLBase {
public:
    Recorder(TinyGLBase& inner, sys::Trace& trace);

    GLContext* CreateContext() override;
    int32_t BindContext(GLContext* context, BitMap* bitMap) override;
    void FinishFrame(GLContext* context) override;
    void UnbindContext(GLContext* context) override;
    void DestroyContext(GLContext* context) override;

    void glEnable(GLContext* context, GLenum cap) override;
    void glDisable(GLContext* context, GLenum cap) override;
    void glBlendFunc(GLContext* context, GLenum sfactor, GLenum dfactor) override;
    void glLineWidth(GLContext* context, GLfloat width) override;
    void glMatrixMode(GLContext* context, GLenum mode) override;
    void glLoadIdentity(GLContext* context) override;
    void glOrtho(GLContext* context, GLdouble left, GLdouble right, GLdouble bottom, GLdouble top,
                 GLdouble nearVal, GLdouble farVal) override;
    void glTranslatef(GLContext* context, GLfloat x, GLfloat y, GLfloat z) override;
    void glRotatef(GLContext* context, GLfloat angle, GLfloat x, GLfloat y, GLfloat z) override;
    void glPushMatrix(GLContext* context) override;
    void glPopMatrix(GLContext* context) override;
    void glClearColor(GLContext* context, GLclampf red, GLclampf green, GLclampf blue,
                      GLclampf alpha) override;
    void glClear(GLContext* context, GLbitfield mask) override;
    void glColor4f(GLContext* context, GLfloat red, GLfloat green, GLfloat blue, GLfloat alpha) override;
    void glBegin(GLContext* context, GLenum mode) override;
    void glVertex3f(GLContext* context, GLfloat x, GLfloat y, GLfloat z) override;
    void glEnd(GLContext* context) override;

private:
    template <GLCall C, class... Values>
    void Write(Values... values);

    TinyGLBase& inner_;
    sys::Trace& trace_;
};

}  // namespace softgl
