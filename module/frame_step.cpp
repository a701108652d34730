/*
 * Advances the animation one call at a time. Two clocks drive it: one in whole seconds decides
 * when a new scene is due, and the frame timer paces the moves in between. Both kinds of step
 * restart the timer and end by presenting the frame. The random state belongs to the opener, so
 * every random pick here advances a sequence shared with its other users.
 */
#include "module/frame_step.h"

#include "colour/colours.h"
#include "engine/particles.h"
#include "engine/random.h"
#include "module/frame_timer.h"
#include "module/instance.h"
#include "module/library.h"
#include "module/render_target.h"
#include "module/settings.h"
#include "render/shapes.h"
#include "render/trains.h"

namespace {

// A new scene on a cleared picture; its first trains appear one full delay later.
void ClearStep(BlankerInstance* inst, int32_t now) {
    const InstanceResources& res = inst->res;
    OpenerData* opener = res.opener;
    // Added as unsigned so that it wraps instead of overflowing: 2147483647 plus 60 gives
    // -2147483589, a time the wrapping clock reaches.
    inst->step.nextClearTime = int32_t(uint32_t(now) + uint32_t(inst->settings.clearInterval));
    ReseedFromClock(opener->randomState, opener->dos);
    ResetScene(inst);
    if (inst->settings.backgroundChoice == kRandomColour) SetBackground(inst, RandomNamedColour(opener->randomState));
    const ColourFloats& bg = inst->step.background;
    res.gl->glClearColor(res.glContext, float(bg.red), float(bg.green), float(bg.blue), 0.0f);
    res.gl->glClear(res.glContext, GL_COLOR_BUFFER_BIT);
    AbortTimer(res.frameTimer);
    StartTimer(res.frameTimer);
    SetUpDrawingState(inst);
    PresentFrame(inst);
}

// The fade overlay goes down before the trains, so this step's copies stay at full
// strength; then every train moves and draws, higher indexes over lower ones.
void AnimatedStep(BlankerInstance* inst) {
    const InstanceResources& res = inst->res;
    const InstanceSettings& settings = inst->settings;
    StepState& step = inst->step;
    // Started before the drawing, so the time spent drawing counts towards the delay.
    AbortTimer(res.frameTimer);
    StartTimer(res.frameTimer);
    // Runs 1, 2, 0 from a start of 0, so a slow fade goes down on the third, sixth and ninth step.
    if (++step.fadeCounter > 2) step.fadeCounter = 0;
    if (settings.fadeIndex != 0 && (!inst->fade.slow || step.fadeCounter == 0))
        FillRect(res.gl, res.glContext, 0, 0, inst->area.width, inst->area.height, step.background.red,
                 step.background.green, step.background.blue, inst->fade.alpha);
    const TrainLook look = TrainLookOf(*inst);
    uint32_t& rs = res.opener->randomState;
    for (int32_t i = 0; i < inst->trains.count; ++i) {
        float angle = MoveParticle(inst->trains, i, inst->area, settings.speedFactor, settings.rotateShapes, rs);
        DrawParticle(res.gl, res.glContext, inst->trains, i, angle, look, step.clearShape, rs);
    }
    PresentFrame(inst);
}

}  // namespace

TrainLook TrainLookOf(const BlankerInstance& inst) {
    const InstanceSettings& s = inst.settings;
    return {s.shape, s.fill, s.sizeClass, inst.area.pulseScale, inst.area.alphaDivisor};
}

// The table must already be allocated and the area set. The scheme state is carried through the
// loop, so each colour can follow on from the one before.
void ResetScene(BlankerInstance* inst) {
    uint32_t& rs = inst->res.opener->randomState;
    SchemeState scheme = BeginColourScheme(inst->settings.scheme, rs);
    inst->step.clearShape = ShapeKind(RandomBelow(rs, kShapeKindCount));
    ParticleTable& t = inst->trains;
    for (int32_t i = 0; i < t.count; ++i) {
        NewTrain(t, i, inst->area, rs);
        ColourFloats colour = NextTrainColour(scheme, rs);
        t.red[i] = colour.red;
        t.green[i] = colour.green;
        t.blue[i] = colour.blue;
    }
}

int32_t AnimateFrame(BlankerInstance* inst) {
    if (!inst) return 0;
    if (!inst->res.target->rastPort.get() || !inst->res.glContext) return 0;
    int32_t now = ClockSeconds(inst->res.opener->dos);
    // A due clear wins over a due move; it restarts the timer, so the move is dropped rather than
    // done late.
    if (ClockReached(now, inst->step.nextClearTime)) ClearStep(inst, now);
    else if (TimerElapsed(inst->res.frameTimer)) AnimatedStep(inst);
    WaitForDisplay(inst);
    return 0;
}
