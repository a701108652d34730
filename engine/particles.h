// The trains: a table of 21 parallel arrays, one element per train, and their motion.
//
// Each coordinate of a train has a velocity that an acceleration of fixed size pushes
// back and forth between two bounds; whenever the velocity overshoots a bound the
// acceleration reverses and a new bound is drawn, so the path is a smooth, irregular
// wave. The picture is a torus: a train leaving at one edge comes back at the other.
// The size of the copies pulses, larger copies are more transparent, and every train
// keeps its colour, shape, fill and orientation for the scene.
//
// Random draws come in a fixed order (a scene reset: scheme, clear shape, then per
// train NewTrain's position, velocities, bounds, pulse, k and its sign,
// accelerations, spin, shape, fill, then its colour; MoveParticle: swing bounds; a
// drawn copy: one fill coin, whatever the fill setting), so a random state fixes
// the whole scene.
#pragma once

#include <cstdint>

#include "engine/area.h"

struct ExecBase;

struct ParticleTable {
    int32_t count;  // trains 0..count-1
    double *posX, *posY, *prevX, *prevY, *velX, *velY, *accX, *accY;
    double *velXMax, *velXMin, *velYMax, *velYMin;
    double *pulsePhase, *pulseRate, *spinPhase, *spinRate;
    double *red, *green, *blue;
    int32_t *trainShape, *trainFill;
};

// Allocates the 21 arrays of `count` elements (19 of doubles, then trainShape and
// trainFill); false when one cannot be had (those allocated stay in the table for
// its release).
bool AllocParticleTable(ParticleTable& table, ExecBase* exec, int32_t count);
void FreeParticleTable(ParticleTable& table, ExecBase* exec);

// Fresh position, motion, pulse, spin, shape and fill for train i (not its colour).
void NewTrain(ParticleTable& table, int32_t i, const AreaValues& area, uint32_t& randomState);
// One step of motion of train i; returns the angle of this step's copy (degrees).
float MoveParticle(ParticleTable& table, int32_t i, const AreaValues& area, double speedFactor, bool rotate,
                   uint32_t& randomState);
