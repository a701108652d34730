#include "engine/particles.h"

#include <cmath>

#include "colour/colours.h"
#include "engine/random.h"
#include "module/instance.h"
#include "module/library.h"
#include "platform/trig.h"
#include "render/shapes.h"

namespace {

constexpr float kHalfPi = 1.5707962f;

double* BlankerInstance::*const kDoubleArrays[] = {
    &BlankerInstance::posX,       &BlankerInstance::posY,      &BlankerInstance::prevX,
    &BlankerInstance::prevY,      &BlankerInstance::velX,      &BlankerInstance::velY,
    &BlankerInstance::accX,       &BlankerInstance::accY,      &BlankerInstance::velXMax,
    &BlankerInstance::velXMin,    &BlankerInstance::velYMax,   &BlankerInstance::velYMin,
    &BlankerInstance::pulsePhase, &BlankerInstance::pulseRate, &BlankerInstance::spinPhase,
    &BlankerInstance::spinRate,   &BlankerInstance::red,       &BlankerInstance::green,
    &BlankerInstance::blue,
};
int32_t* BlankerInstance::*const kIntArrays[] = {&BlankerInstance::trainShape, &BlankerInstance::trainFill};

// The swing of one axis: past a bound, the acceleration turns and a new bound is drawn.
void Swing(double vel, double& velMax, double& velMin, double& acc, int32_t velRange, uint32_t& rs) {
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
    if (pos > extent) {
        prev = -(pos - extent);
        pos = pos - extent;
    } else if (pos < 0) {
        prev = extent + (extent + pos);
        pos = extent + pos;
    }
}

float SizeForClass(float size, int32_t sizeClass) {
    switch (sizeClass) {
    case 0: size = float(size * 0.25); break;
    case 1: size = float(size * 0.5); break;
    case 3: size = float((size + 4) * 4); break;
    case 4: size = float((size + 8) * 8); break;
    default: break;
    }
    return size < 1.0f ? 1.0f : size;
}

}  // namespace

bool AllocParticleTable(BlankerInstance* inst) {
    ExecBase* exec = inst->exec;
    uint32_t count = uint32_t(inst->particleCount);
    for (auto array : kDoubleArrays) {
        inst->*array = static_cast<double*>(exec->AllocVec(count * sizeof(double), MEMF_PUBLIC | MEMF_CLEAR));
        if (!(inst->*array)) return false;
    }
    for (auto array : kIntArrays) {
        inst->*array = static_cast<int32_t*>(exec->AllocVec(count * sizeof(int32_t), MEMF_PUBLIC | MEMF_CLEAR));
        if (!(inst->*array)) return false;
    }
    return true;
}

void FreeParticleTable(BlankerInstance* inst) {
    for (auto array : kDoubleArrays) {
        inst->exec->FreeVec(inst->*array);
        inst->*array = nullptr;
    }
    for (auto array : kIntArrays) {
        inst->exec->FreeVec(inst->*array);
        inst->*array = nullptr;
    }
}

void ResetScene(BlankerInstance* inst) {
    uint32_t& rs = inst->opener->randomState;
    SchemeState scheme = BeginColourScheme(inst->schemeChoice, rs);
    inst->clearShape = RandomBelow(rs, 6);
    int32_t xSpan = int32_t(uint32_t(inst->width) + 1), ySpan = int32_t(uint32_t(inst->height) + 1);
    for (int32_t i = 0; i <= inst->lastParticle; ++i) {
        inst->posX[i] = RandomBelow(rs, xSpan);
        inst->posY[i] = RandomBelow(rs, ySpan);
        inst->prevX[i] = inst->posX[i];
        inst->prevY[i] = inst->posY[i];
        inst->velX[i] = RandomBelow(rs, inst->velRange) + 1;
        inst->velY[i] = RandomBelow(rs, inst->velRange) + 1;
        inst->velXMax[i] = RandomBelow(rs, inst->velRange) + 2;
        inst->velXMin[i] = -(RandomBelow(rs, inst->velRange) + 2);
        inst->velYMax[i] = RandomBelow(rs, inst->velRange) + 2;
        inst->velYMin[i] = -(RandomBelow(rs, inst->velRange) + 2);
        inst->pulsePhase[i] = 1.0 / (RandomBelow(rs, 10) + 1);
        int32_t k = RandomBelow(rs, 100) + 10;
        if (RandomBelow(rs, 2) != 0) k = -k;
        inst->pulseRate[i] = 1.0 / k;
        inst->accX[i] = (RandomBelow(rs, inst->accRange) + 5) * inst->pulseRate[i];
        inst->accY[i] = (RandomBelow(rs, inst->accRange) + 5) * inst->pulseRate[i];
        inst->spinPhase[i] = 1.0 / (RandomBelow(rs, 10) + 1);
        inst->spinRate[i] = 1.0 / k;
        inst->trainShape[i] = RandomBelow(rs, 6);
        inst->trainFill[i] = RandomBelow(rs, 2);
        ColourFloats colour = NextTrainColour(scheme, rs);
        inst->red[i] = colour.red;
        inst->green[i] = colour.green;
        inst->blue[i] = colour.blue;
    }
}

float MoveParticle(BlankerInstance* inst, int32_t i) {
    uint32_t& rs = inst->opener->randomState;
    inst->velX[i] += inst->accX[i];
    inst->velY[i] += inst->accY[i];
    Swing(inst->velX[i], inst->velXMax[i], inst->velXMin[i], inst->accX[i], inst->velRange, rs);
    Swing(inst->velY[i], inst->velYMax[i], inst->velYMin[i], inst->accY[i], inst->velRange, rs);
    inst->posX[i] += inst->velX[i] * inst->speedFactor;
    inst->posY[i] += inst->velY[i] * inst->speedFactor;
    Wrap(inst->posX[i], inst->prevX[i], inst->widthF);
    Wrap(inst->posY[i], inst->prevY[i], inst->heightF);

    double& pulse = inst->pulsePhase[i];
    pulse += inst->pulseRate[i];
    if (pulse > 1.0) pulse -= 2.0;
    if (pulse < -1.0) pulse += 2.0;

    // At a limit the spin reflects: the phase comes back inside by as much as it went
    // past and the spin turns, so the orientation never jumps.
    double& spin = inst->spinPhase[i];
    if (inst->rotateShapes) {
        spin += inst->spinRate[i];
        if (spin > 1.0) {
            spin = 2.0 - spin;
            inst->spinRate[i] = -inst->spinRate[i];
        } else if (spin < -1.0) {
            spin = -2.0 - spin;
            inst->spinRate[i] = -inst->spinRate[i];
        }
    }
    return float(spin * 360);
}

void DrawParticle(BlankerInstance* inst, int32_t i, float angle) {
    float x = float(inst->posX[i]);
    float y = float(inst->posY[i]);
    double pulse = trig::Cos(kHalfPi * trig::Cos(kHalfPi * std::fabs(inst->pulsePhase[i])));
    float size = float(pulse * inst->pulseScale + 1);
    float alpha = float(1 - (size + 2) / inst->alphaDivisor);
    size = SizeForClass(size, inst->sizeClass);

    int32_t shape = inst->shapeChoice;
    if (shape == 6) shape = inst->clearShape;
    else if (shape == 7) shape = inst->trainShape[i];

    int32_t coin = RandomBelow(inst->opener->randomState, 2);
    const int32_t fillTable[4] = {0, 1, inst->trainFill[i], coin};
    int32_t filled = fillTable[inst->fillChoice];

    TinyGLBase* gl = inst->gl;
    GLContext* c = inst->glContext;
    double r = inst->red[i], g = inst->green[i], b = inst->blue[i];
    switch (shape) {
    case Circle: DrawCircle(gl, c, x, y, size, filled, r, g, b, alpha); break;
    case Triangle: DrawTriangle(gl, c, x, y, size, filled, r, g, b, alpha, angle); break;
    case Square: DrawSquare(gl, c, x, y, size, filled, r, g, b, alpha, angle); break;
    case Hexagon: DrawHexagon(gl, c, x, y, size, filled, r, g, b, alpha, angle); break;
    case Star: DrawStar(gl, c, x, y, size, filled, r, g, b, alpha, angle); break;
    case Ribbon:
        DrawRibbonSegment(gl, c, x, y, inst->prevX[i], inst->prevY[i], r, g, b, alpha, size);
        inst->prevX[i] = x;
        inst->prevY[i] = y;
        break;
    default: break;  // a shape choice outside the offered values draws nothing
    }
}
