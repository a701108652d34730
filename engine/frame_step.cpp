// The body of AnimateFrame: each call does a clear step, an animated step, or
// nothing, and then waits for the display.
#include "colour/colours.h"
#include "engine/particles.h"
#include "engine/random.h"
#include "module/frame_timer.h"
#include "module/instance.h"
#include "module/library.h"
#include "module/render_target.h"
#include "module/settings.h"
#include "render/shapes.h"

namespace {

// A new scene on a cleared picture; its first trains appear one full delay later.
void ClearStep(BlankerInstance* inst, int32_t now) {
    OpenerData* opener = inst->opener;
    inst->nextClearTime = int32_t(uint32_t(now) + uint32_t(inst->clearInterval));
    ReseedFromClock(opener->randomState, opener->dos);
    ResetScene(inst);
    if (inst->backgroundChoice == 0) SetBackground(inst, RandomNamedColour(opener->randomState));
    inst->gl->glClearColor(inst->glContext, float(inst->backgroundRed), float(inst->backgroundGreen),
                           float(inst->backgroundBlue), 0.0f);
    inst->gl->glClear(inst->glContext, GL_COLOR_BUFFER_BIT);
    AbortTimer(inst->frameTimer);
    StartTimer(inst->frameTimer);
    SetUpDrawingState(inst);
    PresentFrame(inst);
}

// The fade overlay goes down before the trains, so this step's copies stay at full
// strength; then every train moves and draws, higher indexes over lower ones.
void AnimatedStep(BlankerInstance* inst) {
    AbortTimer(inst->frameTimer);
    StartTimer(inst->frameTimer);
    if (++inst->fadeCounter > 2) inst->fadeCounter = 0;
    if (inst->fadeIndex != 0 && (!inst->slowFade || inst->fadeCounter == 0))
        FillRect(inst->gl, inst->glContext, 0, 0, inst->width, inst->height, inst->backgroundRed,
                 inst->backgroundGreen, inst->backgroundBlue, inst->fadeAlpha);
    for (int32_t i = 0; i <= inst->lastParticle; ++i) {
        float angle = MoveParticle(inst, i);
        DrawParticle(inst, i, angle);
    }
    PresentFrame(inst);
}

}  // namespace

int32_t AnimateFrame(BlankerInstance* inst) {
    if (!inst) return 0;
    if (!inst->target->rastPort.get() || !inst->glContext) return 0;
    int32_t now = ClockSeconds(inst->opener->dos);
    if (ClockReached(now, inst->nextClearTime)) ClearStep(inst, now);
    else if (TimerElapsed(inst->frameTimer)) AnimatedStep(inst);
    WaitForDisplay(inst);
    return 0;
}
