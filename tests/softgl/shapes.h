// The module's shapes and animated steps as GL calls, for tests and benchmarks.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/gl.h"
#include "settings/choices.h"

namespace softgl_test {

// One copy of a train: a shape at (x, y), or a ribbon segment from (prevX, prevY).
struct Train {
    ShapeKind shape;
    bool filled;
    float x, y, prevX, prevY, size, angle;
    float red, green, blue, alpha;
};

// One copy, drawn by the module's own drawers (outlines use the current line width).
void DrawTrain(TinyGLBase& gl, GLContext* c, const Train& t);

// `count` trains of all six shapes, filled and outlined, turned, at random places on a
// width x height picture, sized and made translucent by the module's own area values
// and copy scale, with random pulses.
std::vector<Train> MakeTrains(int width, int height, SizeClass sizeClass, uint32_t seed, int count = 300);

// One animated step: the full-picture fade overlay, then every train, then the finish.
void DrawStep(TinyGLBase& gl, GLContext* c, int width, int height, const std::vector<Train>& trains);

}  // namespace softgl_test
