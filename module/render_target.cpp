#include "module/render_target.h"

#include "module/instance.h"
#include "module/library.h"

void SetUpDrawingState(BlankerInstance* inst) {
    TinyGLBase* gl = inst->gl;
    GLContext* c = inst->glContext;
    gl->glDisable(c, GL_DEPTH_TEST);
    gl->glDisable(c, GL_CULL_FACE);
    gl->glBlendFunc(c, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    gl->glDisable(c, GL_LIGHTING);
    gl->glMatrixMode(c, GL_PROJECTION);
    gl->glLoadIdentity(c);
    gl->glOrtho(c, 0.0, double(inst->width), double(inst->height), 0.0, -1.0, 1.0);
    gl->glMatrixMode(c, GL_MODELVIEW);
    gl->glLoadIdentity(c);
    gl->glEnable(c, GL_BLEND);
    gl->glEnable(c, GL_LINE_SMOOTH);
    gl->glTranslatef(c, 0.5f, 0.5f, 0.0f);
    gl->glClearColor(c, float(inst->backgroundRed), float(inst->backgroundGreen), float(inst->backgroundBlue), 0.0f);
    gl->glClear(c, GL_COLOR_BUFFER_BIT);
}

void PresentFrame(BlankerInstance* inst) {
    inst->gl->FinishFrame(inst->glContext);
    auto* rastPort = AtAddress<RastPort>(inst->target->rastPort);
    inst->opener->graphics->BltBitMapRastPort(inst->offscreenBitMap, 0, 0, rastPort, 0, 0, inst->width,
                                              inst->height, MINTERM_COPY);
}

void WaitForDisplay(BlankerInstance* inst) {
    auto* screen = AtAddress<Screen>(inst->target->screen);
    if (screen) inst->opener->graphics->WaitBOVP(&screen->viewPort);
}
