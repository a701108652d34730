// One running animation: the instance record, its creation and its end.
//
// CreateInstance acquires, in a fixed order, two library references, a GL context,
// the record, a frame timer, the particle table, an off-screen bitmap and the
// binding of the context to it; any failure gives back all of it and returns null.
// EndInstance gives everything back in reverse, the context unbound before its
// bitmap is freed.
#pragma once

#include "colour/colours.h"
#include "engine/area.h"
#include "engine/particles.h"
#include "platform/blanker.h"
#include "platform/gl.h"
#include "settings/choices.h"

struct OpenerData;
struct FrameTimer;

// What the instance reaches the system through and holds of it, in the order
// CreateInstance takes them.
struct InstanceResources {
    ExecBase* exec;
    OpenerData* opener;  // random state, dos, graphics, the GL library
    Library* utility;
    Library* cybergraphics;
    TinyGLBase* gl;
    GLContext* glContext;
    const DrawTarget* target;
    FrameTimer* frameTimer;
    BitMap* offscreenBitMap;
    bool contextBound;
};

// The settings as the intake leaves them (module/settings.h).
struct InstanceSettings {
    int32_t clearInterval;     // seconds
    int32_t backgroundChoice;  // 0: a random named colour at every clear
    FillChoice fill;
    ShapeChoice shape;
    ColourScheme scheme;
    double speedFactor;
    bool rotateShapes;
    SizeClass sizeClass;  // a Random class is drawn at the intake
    int32_t updateRateIndex;
    int32_t fadeIndex;
};

// What the steps change between calls.
struct StepState {
    int32_t nextClearTime;  // on the wrapping seconds clock
    int32_t fadeCounter;    // 0..2, for the slow fades' every third step
    ShapeKind clearShape;   // the scene's kind for ShapeChoice::PerClear
    uint32_t backgroundArgb;
    ColourFloats background;
};

// The fade overlay, fixed at creation: its alpha, and whether it goes down only
// every third step.
struct FadeOverlay {
    double alpha;
    bool slow;
};

struct BlankerInstance {
    InstanceResources res;
    InstanceSettings settings;
    AreaValues area;
    FadeOverlay fade;
    ParticleTable trains;
    StepState step;
};

BlankerInstance* CreateInstance(ExecBase* exec, OpenerData* opener, const TagItem* tags);
int32_t EndInstance(BlankerInstance* instance);
