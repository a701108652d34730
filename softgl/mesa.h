// MesaGL: the same GL interface over Mesa's off-screen OpenGL (OSMesa), a real OpenGL
// to compare softgl against. Built when OSMesa is present (SOFTGL_HAVE_MESA).
//
// Mesa renders into a buffer of its own and copies it into the bound bitmap when a
// frame is finished or the context is unbound; what the bitmap held before binding is
// not seen. GL calls on a context that is not bound are ignored. Mesa reads the number
// of llvmpipe threads from LP_NUM_THREADS when its first context is made.
#pragma once

#include "platform/gl.h"
#include "softgl/calls.h"
#include "system/ledger.h"

namespace softgl {

class MesaGL final : public TinyGLBase {
public:
    explicit MesaGL(sys::Ledger* ledger = nullptr);

    SOFTGL_GL_LIBRARY_CALLS;

private:
    sys::Ledger* ledger_;
};

}  // namespace softgl
