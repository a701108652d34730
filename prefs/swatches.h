// Colour swatches: the labels of the background-colour choices.
//
// A label shows a 17 x 10 ARGB image in front of the colour's name, through the host's
// text markup: ESC "l", then ESC "A[" with the image's address in hex and "]", a space
// and the name. The image is framed by one pixel: black around white, white around
// every other colour. The random choice's image has a stripe per row (colour table
// entries 6, 9, .. 33) inside a black frame. Text and image come from the opener's pool.
#pragma once

#include <cstdint>

#include "platform/blanker.h"

constexpr uint32_t kSwatchWidth = 17;
constexpr uint32_t kSwatchHeight = 10;
constexpr uint32_t kSwatchBytes = 16 + kSwatchWidth * kSwatchHeight * 4;

struct SwatchLabel {
    char* text;
    uint32_t textSize;  // bytes allocated for text
    SwatchImage* image;
};

// The pixel words of an image.
be32* SwatchPixels(SwatchImage* image);

// False, with nothing left allocated, when the pool has no room.
bool MakeColourSwatchLabel(ExecBase* exec, void* pool, const char* name, uint32_t argb, SwatchLabel& label);
bool MakeRandomSwatchLabel(ExecBase* exec, void* pool, const char* name, const uint32_t* colourTable,
                           SwatchLabel& label);
void FreeSwatchLabel(ExecBase* exec, void* pool, SwatchLabel& label);  // an empty label is ignored
