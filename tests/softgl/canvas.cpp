/*
 * Gives the rasteriser tests a bitmap set inside a larger block of guard words, so that a write
 * outside the picture shows up as a changed word. The drawing helpers put the module's state and a
 * plain quad on whichever GL library is passed in.
 */
#include "tests/softgl/canvas.h"

#include "render/shapes.h"

namespace softgl_test {

// The block's size uses rowWords, so rowWords must stay declared before it. A 64 x 48 canvas has
// rows of 80 words and 64 rows.
Canvas::Canvas(int w, int h, uint32_t fill)
    : width(w), height(h), rowWords(w + 2 * kMargin), block(size_t(rowWords) * (h + 2 * kMargin), kGuard) {
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) at(x, y) = fill;
    // The row length includes both margins, so stepping down a row skips the frame. The address
    // points into block: a copied Canvas would still draw into the original.
    bitMap = BitMap{uint32_t(rowWords * 4),
                    uint32_t(w),
                    uint32_t(h),
                    32,
                    PixelLayout::ARGB32,
                    reinterpret_cast<uint8_t*>(&block[size_t(kMargin) * rowWords + kMargin])};
}

bool Canvas::GuardIntact() const {
    for (int y = -kMargin; y < height + kMargin; ++y)
        for (int x = -kMargin; x < rowWords - kMargin; ++x) {
            const bool inside = x >= 0 && x < width && y >= 0 && y < height;
            if (!inside && block[size_t(y + kMargin) * rowWords + x + kMargin] != kGuard) return false;
        }
    return true;
}

// Without the frame, pixel (x, y) is at y * width + x.
std::vector<uint32_t> Canvas::Pixels() const {
    std::vector<uint32_t> p;
    p.reserve(size_t(width) * height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) p.push_back(at(x, y));
    return p;
}

void SetUpDrawingState(TinyGLBase& gl, GLContext* c, int width, int height, float red, float green, float blue) {
    ::SetUpDrawingState(&gl, c, width, height, red, green, blue);
}

// Sets no colour, unlike the module's FillRect; the caller must do so first.
void FillRect(TinyGLBase& gl, GLContext* c, float x0, float y0, float x1, float y1) {
    gl.glBegin(c, GL_QUADS);
    gl.glVertex3f(c, x0, y0, 0);
    gl.glVertex3f(c, x1, y0, 0);
    gl.glVertex3f(c, x1, y1, 0);
    gl.glVertex3f(c, x0, y1, 0);
    gl.glEnd(c);
}

}  // namespace softgl_test
