// The frame step: each AnimateFrame call does a clear step, an animated step, or
// nothing, and then waits for the display.
#pragma once

#include <cstdint>

#include "render/trains.h"

struct BlankerInstance;

// New colours, a new clear shape, fresh positions and motions for every train.
void ResetScene(BlankerInstance* instance);
// How the instance's copies look, from its settings and area values.
TrainLook TrainLookOf(const BlankerInstance& instance);
int32_t AnimateFrame(BlankerInstance* instance);
