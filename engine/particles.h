// The trains: a table of 21 parallel arrays in the instance, one element per train.
//
// Each coordinate of a train has a velocity that an acceleration of fixed size pushes
// back and forth between two bounds; whenever the velocity overshoots a bound the
// acceleration reverses and a new bound is drawn, so the path is a smooth, irregular
// wave. The picture is a torus: a train leaving at one edge comes back at the other.
// The size of the copies pulses, larger copies are more transparent, and every train
// keeps its colour, shape, fill and orientation for the scene.
//
// Random draws come in a fixed order (ResetScene: scheme, clear shape, then per train
// position, velocities, bounds, pulse, k and its sign, accelerations, spin, shape,
// fill, colour; MoveParticle: swing bounds; DrawParticle: one fill coin per copy,
// whatever the fill setting), so a random state fixes the whole scene.
#pragma once

#include <cstdint>

struct BlankerInstance;

enum ShapeKind : int32_t { Circle = 0, Triangle, Square, Hexagon, Star, Ribbon };

// Allocates the 21 arrays (19 of doubles, then trainShape and trainFill); false when
// one cannot be had (those allocated stay in the instance for its release).
bool AllocParticleTable(BlankerInstance* instance);
void FreeParticleTable(BlankerInstance* instance);

// New colours, a new clear shape, fresh positions and motions for every train.
void ResetScene(BlankerInstance* instance);
// One step of motion of train i; returns the angle of this step's copy (degrees).
float MoveParticle(BlankerInstance* instance, int32_t i);
// One copy of train i at its new place.
void DrawParticle(BlankerInstance* instance, int32_t i, float angle);
