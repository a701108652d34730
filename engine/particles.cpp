/*
 * Owns the storage of the train table and computes each train's motion. AllocParticleTable must
 * succeed before NewTrain fills an element, and MoveParticle then advances that element step by
 * step: velocity, bounds, position, wrap, pulse and spin. Random values come from the caller's
 * state, and MoveParticle draws only when a velocity passes a bound, so the order of these steps
 * decides which train gets which value.
 */
#include "engine/particles.h"

#include "engine/random.h"
#include "platform/exec.h"
#include "settings/choices.h"

namespace {

// Allocation and release both walk these two lists, so an array added to ParticleTable must be
// listed here to get memory and be freed.
double* ParticleTable::*const kDoubleArrays[] = {
    &ParticleTable::posX,       &ParticleTable::posY,      &ParticleTable::prevX,     &ParticleTable::prevY,
    &ParticleTable::velX,       &ParticleTable::velY,      &ParticleTable::accX,      &ParticleTable::accY,
    &ParticleTable::velXMax,    &ParticleTable::velXMin,   &ParticleTable::velYMax,   &ParticleTable::velYMin,
    &ParticleTable::pulsePhase, &ParticleTable::pulseRate, &ParticleTable::spinPhase, &ParticleTable::spinRate,
    &ParticleTable::red,        &ParticleTable::green,     &ParticleTable::blue,
};
int32_t* ParticleTable::*const kIntArrays[] = {&ParticleTable::trainShape, &ParticleTable::trainFill};

// The swing of one axis: past a bound, the acceleration turns and a new bound is drawn.
void Swing(double vel, double& velMax, double& velMin, double& acc, int32_t velRange, uint32_t& rs) {
    // The velocity itself is not clamped; only the turned acceleration brings it back, from the
    // next step on. With velRange 4 the new bound is 5..8.
    if (vel > velMax) {
        velMax = RandomBelow(rs, velRange) + 5;
        acc = -acc;
    } else if (vel < velMin) {
        velMin = -(RandomBelow(rs, velRange) + 5);
        acc = -acc;
    }
}

// The wrap of one axis; the ribbon start moves off the picture by as much as the
// train crossed, so the next segment enters from the edge it crossed.
void Wrap(double& pos, double& prev, float extentF) {
    double extent = extentF;
    // The ribbon start is computed while pos still holds the overshoot: at extent 640, pos 645
    // gives prev -5 and pos 5. A train exactly on the edge stays there.
    if (pos > extent) {
        prev = -(pos - extent);
        pos = pos - extent;
    } else if (pos < 0) {
        prev = extent + (extent + pos);
        pos = extent + pos;
    }
}

}  // namespace

// Stops at the first failure and leaves the later pointers as they came in, so they must be null
// beforehand if FreeParticleTable is to release a partly filled table.
bool AllocParticleTable(ParticleTable& table, ExecBase* exec, int32_t count) {
    table.count = count;
    uint32_t n = uint32_t(count);
    for (auto array : kDoubleArrays) {
        table.*array = static_cast<double*>(exec->AllocVec(n * sizeof(double), MEMF_PUBLIC | MEMF_CLEAR));
        if (!(table.*array)) return false;
    }
    for (auto array : kIntArrays) {
        table.*array = static_cast<int32_t*>(exec->AllocVec(n * sizeof(int32_t), MEMF_PUBLIC | MEMF_CLEAR));
        if (!(table.*array)) return false;
    }
    return true;
}

void FreeParticleTable(ParticleTable& table, ExecBase* exec) {
    for (auto array : kDoubleArrays) {
        exec->FreeVec(table.*array);
        // Leaves no stale address in the table after the release.
        table.*array = nullptr;
    }
    for (auto array : kIntArrays) {
        exec->FreeVec(table.*array);
        table.*array = nullptr;
    }
}

void NewTrain(ParticleTable& t, int32_t i, const AreaValues& area, uint32_t& rs) {
    // One more than the size, so the far edge can be drawn too: width 640 gives 0..640.
    int32_t xSpan = int32_t(uint32_t(area.width) + 1), ySpan = int32_t(uint32_t(area.height) + 1);
    t.posX[i] = RandomBelow(rs, xSpan);
    t.posY[i] = RandomBelow(rs, ySpan);
    // Starting the ribbon at the train itself keeps a reused element from joining its old place to
    // the new one.
    t.prevX[i] = t.posX[i];
    t.prevY[i] = t.posY[i];
    t.velX[i] = RandomBelow(rs, area.velRange) + 1;
    t.velY[i] = RandomBelow(rs, area.velRange) + 1;
    t.velXMax[i] = RandomBelow(rs, area.velRange) + 2;
    t.velXMin[i] = -(RandomBelow(rs, area.velRange) + 2);
    t.velYMax[i] = RandomBelow(rs, area.velRange) + 2;
    t.velYMin[i] = -(RandomBelow(rs, area.velRange) + 2);
    t.pulsePhase[i] = 1.0 / (RandomBelow(rs, 10) + 1);
    // k is 10..109 with a random sign, and its reciprocal sets the pulse, both accelerations and
    // the spin, so they share one direction at the start. With k = 50 and a draw of 3, accX is 8 /
    // 50 = 0.16.
    int32_t k = RandomBelow(rs, 100) + 10;
    if (RandomBelow(rs, 2) != 0) k = -k;
    t.pulseRate[i] = 1.0 / k;
    t.accX[i] = (RandomBelow(rs, area.accRange) + 5) * t.pulseRate[i];
    t.accY[i] = (RandomBelow(rs, area.accRange) + 5) * t.pulseRate[i];
    t.spinPhase[i] = 1.0 / (RandomBelow(rs, 10) + 1);
    t.spinRate[i] = 1.0 / k;
    t.trainShape[i] = RandomBelow(rs, kShapeKindCount);
    t.trainFill[i] = RandomBelow(rs, 2);
}

float MoveParticle(ParticleTable& t, int32_t i, const AreaValues& area, double speedFactor, bool rotate, uint32_t& rs) {
    t.velX[i] += t.accX[i];
    t.velY[i] += t.accY[i];
    Swing(t.velX[i], t.velXMax[i], t.velXMin[i], t.accX[i], area.velRange, rs);
    Swing(t.velY[i], t.velYMax[i], t.velYMin[i], t.accY[i], area.velRange, rs);
    // speedFactor scales only the distance covered; velocities, bounds and accelerations evolve
    // alike at any speed.
    t.posX[i] += t.velX[i] * speedFactor;
    t.posY[i] += t.velY[i] * speedFactor;
    Wrap(t.posX[i], t.prevX[i], area.widthF);
    Wrap(t.posY[i], t.prevY[i], area.heightF);

    double& pulse = t.pulsePhase[i];
    pulse += t.pulseRate[i];
    // The pulse jumps to the other end of -1..1 instead of turning: 1.05 becomes -0.95.
    if (pulse > 1.0) pulse -= 2.0;
    if (pulse < -1.0) pulse += 2.0;

    // At a limit the spin reflects: the phase comes back inside by as much as it went
    // past and the spin turns, so the orientation never jumps.
    double& spin = t.spinPhase[i];
    // Without rotation the phase stays as NewTrain set it, so the train keeps one fixed angle.
    if (rotate) {
        spin += t.spinRate[i];
        if (spin > 1.0) {
            spin = 2.0 - spin;
            t.spinRate[i] = -t.spinRate[i];
        } else if (spin < -1.0) {
            spin = -2.0 - spin;
            t.spinRate[i] = -t.spinRate[i];
        }
    }
    return float(spin * 360);
}
