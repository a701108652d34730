// MesaGL: the same GL interface over Mesa's off-screen OpenGL (OSMesa), a real OpenGL
// to compare softgl against. Built when OSMesa is present (SOFTGL_HAVE_MESA).
//
// Mesa renders into a buffer of its own and copies it into the bound bitmap when a
// frame is finished or the context is unbound; what the bitmap held before binding is
// not seen. GL calls on a context that is not bound are ignored. Mesa reads the number
// of llvmpipe threads from LP_NUM_THREADS when its first context is made.
#pragma once

#include "platform/gl.h"
#include "system/ledger.h"

namespace softgl {

class MesaGL final : public TinyGLBase {
public:
    explicit MesaGL(sys::Ledger* ledger = nullptr);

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
    sys::Ledger* ledger_;
};

}  // namespace softgl
