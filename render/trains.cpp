/*
 * Turns one row of the particle table into a draw call: the pulse phase gives size and alpha, the
 * look settles shape and fill, and DrawShapeCopy takes the result. Only ribbons write to the
 * table, storing where their next segment starts.
 */
#include "render/trains.h"

#include <cmath>

#include "engine/random.h"
#include "platform/trig.h"
#include "render/shapes.h"

namespace {

constexpr float kHalfPi = 1.5707962f;

float SizeForClass(float size, SizeClass sizeClass) {
    switch (sizeClass) {
    case SizeClass::Tiny: size = float(size * 0.25); break;
    case SizeClass::Small: size = float(size * 0.5); break;
    case SizeClass::Big: size = float((size + 4) * 4); break;
    case SizeClass::Huge: size = float((size + 8) * 8); break;
    default: break;
    }
    return size < 1.0f ? 1.0f : size;
}

}  // namespace

CopyScale ScaleCopy(double pulse, const TrainLook& look) {
    float size = float(pulse * look.pulseScale + 1);
    // Alpha uses the size before the class scales it: size 21 with divisor 100 gives 0.77 for Tiny
    // (5.25) and Big (100) alike.
    float alpha = float(1 - (size + 2) / look.alphaDivisor);
    return {SizeForClass(size, look.sizeClass), alpha};
}

void DrawParticle(TinyGLBase* gl, GLContext* c, ParticleTable& t, int32_t i, float angle, const TrainLook& look,
                  ShapeKind clearShape, uint32_t& rs) {
    ShapeCopy copy{};
    copy.x = float(t.posX[i]);
    copy.y = float(t.posY[i]);
    // Phase 0 gives pulse 0, phase 1 or -1 gives pulse 1, levelling off at both ends.
    double pulse = trig::Cos(kHalfPi * trig::Cos(kHalfPi * std::fabs(t.pulsePhase[i])));
    CopyScale scale = ScaleCopy(pulse, look);
    copy.size = scale.size;
    copy.alpha = scale.alpha;

    ShapeKind kind = ShapeKind(look.shape);
    if (look.shape == ShapeChoice::PerClear) kind = clearShape;
    else if (look.shape == ShapeChoice::PerTrain) kind = ShapeKind(t.trainShape[i]);

    // Tossed even when the fill ignores it, so the fill setting doesn't change how many draws are
    // taken.
    int32_t coin = RandomBelow(rs, 2);
    const int32_t fillTable[4] = {0, 1, t.trainFill[i], coin};
    copy.filled = fillTable[int32_t(look.fill)];

    copy.red = t.red[i];
    copy.green = t.green[i];
    copy.blue = t.blue[i];
    copy.angle = angle;
    copy.prevX = t.prevX[i];
    copy.prevY = t.prevY[i];
    DrawShapeCopy(gl, c, kind, copy);  // a shape choice outside the offered values draws nothing
    if (kind == ShapeKind::Ribbon) {
        t.prevX[i] = copy.x;
        t.prevY[i] = copy.y;
    }
}
