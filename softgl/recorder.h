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

    SOFTGL_GL_LIBRARY_CALLS;

private:
    template <GLCall C, class... Values>
    void Write(Values... values);

    TinyGLBase& inner_;
    sys::Trace& trace_;
};

}  // namespace softgl
