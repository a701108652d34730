// Test helpers: a bitmap with a guard frame around it, and the module's drawing state.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/gl.h"

namespace softgl_test {

constexpr uint32_t kGuard = 0xDEADBEEF;

// A width x height ARGB32 bitmap inside a larger block whose frame must stay kGuard.
struct Canvas {
    static constexpr int kMargin = 8;
    int width, height, rowWords;
    std::vector<uint32_t> block;
    BitMap bitMap;

    Canvas(int w, int h, uint32_t fill = 0xFF000000);
    uint32_t at(int x, int y) const { return block[size_t(y + kMargin) * rowWords + x + kMargin]; }
    uint32_t& at(int x, int y) { return block[size_t(y + kMargin) * rowWords + x + kMargin]; }
    bool GuardIntact() const;
    std::vector<uint32_t> Pixels() const;  // rows packed
};

inline int Channel(uint32_t argb, int shift) { return int(argb >> shift & 255); }
inline int Red(uint32_t argb) { return Channel(argb, 16); }
inline int Green(uint32_t argb) { return Channel(argb, 8); }
inline int Blue(uint32_t argb) { return Channel(argb, 0); }

// The module's drawing state (render/shapes.h), then a clear to the background.
void SetUpDrawingState(TinyGLBase& gl, GLContext* c, int width, int height, float red = 0, float green = 0,
                       float blue = 0);

// An axis-aligned quad as the module's fade overlay draws it.
void FillRect(TinyGLBase& gl, GLContext* c, float x0, float y0, float x1, float y1);

}  // namespace softgl_test

#include "softgl/softgl.h"

namespace softgl_test {

// A softgl context bound to a canvas, with the module's drawing state on a black picture.
struct SoftTarget {
    softgl::SoftGL gl;
    Canvas canvas;
    GLContext* c;

    SoftTarget(int width, int height) : canvas(width, height) {
        c = gl.CreateContext();
        gl.BindContext(c, &canvas.bitMap);
        SetUpDrawingState(gl, c, width, height);
    }
    ~SoftTarget() { gl.DestroyContext(c); }
};

}  // namespace softgl_test
