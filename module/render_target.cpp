#include "module/render_target.h"

#include "module/instance.h"
#include "module/library.h"

void SetUpDrawingState(BlankerInstance* inst) {
    TinyGLBase* gl = inst->res.gl;
    GLContext* c = inst->res.glContext;
    gl->glDisable(c, GL_DEPTH_TEST);
    gl->glDisable(c, GL_CULL_FACE);
    gl->glBlendFunc(c, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    gl->glDisable(c, GL_LIGHTING);
    gl->glMatrixMode(c, GL_PROJECTION);
    gl->glLoadIdentity(c);
    gl->glOrtho(c, 0.0, double(inst->area.width), double(inst->area.height), 0.0, -1.0, 1.0);
    gl->glMatrixMode(c, GL_MODELVIEW);
    gl->glLoadIdentity(c);
    gl->glEnable(c, GL_BLEND);
    gl->glEnable(c, GL_LINE_SMOOTH);
    gl->glTranslatef(c, 0.5f, 0.5f, 0.0f);
    const ColourFloats& bg = inst->step.background;
    gl->glClearColor(c, float(bg.red), float(bg.green), float(bg.blue), 0.0f);
    gl->glClear(c, GL_COLOR_BUFFER_BIT);
}

void PresentFrame(BlankerInstance* inst) {
    const InstanceResources& res = inst->res;
    res.gl->FinishFrame(res.glContext);
    auto* rastPort = AtAddress<RastPort>(res.target->rastPort);
    res.opener->graphics->BltBitMapRastPort(res.offscreenBitMap, 0, 0, rastPort, 0, 0, inst->area.width,
                                            inst->area.height, MINTERM_COPY);
}

void WaitForDisplay(BlankerInstance* inst) {
    auto* screen = AtAddress<Screen>(inst->res.target->screen);
    if (screen) inst->res.opener->graphics->WaitBOVP(&screen->viewPort);
}
