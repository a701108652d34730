/*
 * Keeps a target and the module instance on it paired: the target is made first and freed last,
 * and a non-null instance marks that both exist. StartAnimation must succeed before Animate is
 * called.
 */
#include "host/core/animation.h"

bool StartAnimation(Animation& animation, int32_t width, int32_t height, std::string* error) {
    if (!MakeTarget(*animation.system, width, height, animation.withScreen, animation.display, animation.tags,
                    animation.target, error, animation.memory))
        return false;
    if (animation.trace) animation.trace->Line("# create");
    animation.instance = CreateFor(*animation.system, *animation.module, animation.target, error);
    // Freed here because StopAnimation returns early without an instance and would leave the
    // target behind.
    if (!animation.instance) FreeTarget(*animation.system, animation.target);
    return animation.instance != nullptr;
}

void Animate(Animation& animation) {
    BlankerVectorsOf(animation.module->base)->AnimateFrame(animation.module->base, animation.instance);
}

void StopAnimation(Animation& animation) {
    if (!animation.instance) return;
    if (animation.trace) animation.trace->Line("# end");
    BlankerVectorsOf(animation.module->base)->EndInstance(animation.module->base, animation.instance);
    animation.instance = nullptr;
    FreeTarget(*animation.system, animation.target);
}

// After a failure the old instance is gone too, and animation.instance is null.
bool RestartAnimation(Animation& animation, int32_t width, int32_t height, std::string* error) {
    StopAnimation(animation);
    return StartAnimation(animation, width, height, error);
}
