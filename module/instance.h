// One running animation: the instance record, its creation and its end.
//
// CreateInstance acquires, in a fixed order, two library references, a GL context,
// the record, a frame timer, the particle table, an off-screen bitmap and the
// binding of the context to it; any failure gives back all of it and returns null.
// EndInstance gives everything back in reverse, the context unbound before its
// bitmap is freed.
#pragma once

#include "platform/blanker.h"
#include "platform/gl.h"

struct OpenerData;
struct FrameTimer;

struct BlankerInstance {
    const DrawTarget* target;
    FrameTimer* frameTimer;
    GLContext* glContext;
    int32_t contextBound;
    BitMap* offscreenBitMap;
    int32_t lastParticle;
    int32_t particleCount;
    uint32_t backgroundArgb;
    double backgroundRed, backgroundGreen, backgroundBlue;
    int32_t updateRateIndex;
    int32_t fadeIndex;
    double fadeAlpha;
    int16_t fadeCounter;
    int16_t slowFade;
    double speedFactor;
    int32_t backgroundChoice;
    int32_t nextClearTime;
    int32_t clearInterval;
    int32_t rotateShapes;
    int32_t sizeClass;
    int32_t width, height;
    float widthF, heightF;
    int32_t clearShape;
    // the particle table, one element per train
    double *posX, *posY, *prevX, *prevY, *velX, *velY, *accX, *accY;
    double *velXMax, *velXMin, *velYMax, *velYMin;
    double *pulsePhase, *pulseRate, *spinPhase, *spinRate;
    double *red, *green, *blue;
    int32_t *trainShape, *trainFill;
    int32_t velRange;
    int32_t accRange;
    double pulseScale;
    double alphaDivisor;
    int32_t fillChoice;
    int16_t shapeChoice;
    int16_t schemeChoice;

    // what the instance reaches the system through
    ExecBase* exec;
    OpenerData* opener;  // random state, dos, graphics, the GL library
    Library* utility;
    Library* cybergraphics;
    TinyGLBase* gl;
};

BlankerInstance* CreateInstance(ExecBase* exec, OpenerData* opener, const TagItem* tags);
int32_t EndInstance(BlankerInstance* instance);
int32_t AnimateFrame(BlankerInstance* instance);
