// The off-screen picture, its drawing state and its way to the host's target.
//
// All drawing goes into an off-screen bitmap in the target's pixel layout; a finished
// picture reaches the target's RastPort in one blit, so the target never shows a
// half-drawn picture. Coordinates are target pixels, origin top-left, y downward,
// with a half-pixel shift so whole numbers fall on pixel centres.
#pragma once

struct BlankerInstance;

// The whole drawing state (render/shapes.h), then a clear to the background colour.
void SetUpDrawingState(BlankerInstance* instance);
// Finishes the GL frame and copies the picture into the target's RastPort.
void PresentFrame(BlankerInstance* instance);
// Waits for the vertical blank of the target's screen, if it names one.
void WaitForDisplay(BlankerInstance* instance);
