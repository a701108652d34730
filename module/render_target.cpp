/*
 * Connects an instance to the GL and graphics libraries: drawing state is set from its area and
 * background, and pictures travel from its off-screen bitmap to the host's RastPort.
 */
#include "module/render_target.h"

#include "module/instance.h"
#include "module/library.h"
#include "render/shapes.h"

void SetUpDrawingState(BlankerInstance* inst) {
    const ColourFloats& bg = inst->step.background;
    SetUpDrawingState(inst->res.gl, inst->res.glContext, inst->area.width, inst->area.height, float(bg.red),
                      float(bg.green), float(bg.blue));
}

void PresentFrame(BlankerInstance* inst) {
    const InstanceResources& res = inst->res;
    // Must come before the blit, because FinishFrame is what guarantees the bitmap holds
    // everything drawn so far.
    res.gl->FinishFrame(res.glContext);
    auto* rastPort = AtAddress<RastPort>(res.target->rastPort);
    res.opener->graphics->BltBitMapRastPort(res.offscreenBitMap, 0, 0, rastPort, 0, 0, inst->area.width,
                                            inst->area.height, MINTERM_COPY);
}

void WaitForDisplay(BlankerInstance* inst) {
    auto* screen = AtAddress<Screen>(inst->res.target->screen);
    if (screen) inst->res.opener->graphics->WaitBOVP(&screen->viewPort);
}
