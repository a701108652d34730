// A copy of a train from the particle table: its size, transparency, shape and fill.
#pragma once

#include <cstdint>

#include "engine/particles.h"
#include "platform/gl.h"
#include "settings/choices.h"

// How the copies of one instance look: the settings that shape them and the area
// values that size them.
struct TrainLook {
    ShapeChoice shape;
    FillChoice fill;
    SizeClass sizeClass;  // never Random here: the intake draws a class for it
    double pulseScale, alphaDivisor;
};

// The size and alpha of a copy at a pulse of 0..1: larger copies are more transparent.
struct CopyScale {
    float size, alpha;
};
CopyScale ScaleCopy(double pulse, const TrainLook& look);

// One copy of train i at its new place, with the drawer of its shape; a ribbon's next
// segment then starts here. `clearShape` is the scene's kind for ShapeChoice::PerClear.
void DrawParticle(TinyGLBase* gl, GLContext* c, ParticleTable& table, int32_t i, float angle, const TrainLook& look,
                  ShapeKind clearShape, uint32_t& randomState);
