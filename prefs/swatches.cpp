/*
 * Builds each label as two pool blocks: an image, and a text that carries the image's address in
 * its markup. Both makers first get the blocks from a shared allocator, then fill the image row by
 * row and paint the frame last, over the outer pixels. The text refers to the image by address, so
 * the two are freed together and the image must not move.
 */
#include "prefs/swatches.h"

#include <cstddef>
#include <cstdio>
#include <cstring>

namespace {

constexpr uint32_t kOpaque = 0xFF000000;
constexpr uint32_t kBlack = 0xFF000000;
constexpr uint32_t kWhite = 0xFFFFFFFF;
// ESC "l" ESC "A[" address "] " name NUL: 16 bytes and the name; the address of the
// exchange region has at most eight digits.
constexpr size_t kLabelExtra = 19;

void FillRow(SwatchImage* image, uint32_t row, uint32_t argb) {
    be32* pixels = SwatchPixels(image) + row * kSwatchWidth;
    for (uint32_t x = 0; x < kSwatchWidth; ++x) pixels[x] = argb;
}

void PaintFrame(SwatchImage* image, uint32_t argb) {
    be32* pixels = SwatchPixels(image);
    FillRow(image, 0, argb);
    FillRow(image, kSwatchHeight - 1, argb);
    for (uint32_t y = 0; y < kSwatchHeight; ++y) {
        pixels[y * kSwatchWidth] = argb;
        pixels[y * kSwatchWidth + kSwatchWidth - 1] = argb;
    }
}

// The image and the text, for a name; the pixels are left to the caller.
bool AllocateLabel(ExecBase* exec, void* pool, const char* name, SwatchLabel& label) {
    // Cleared first, so that a failure halfway leaves null pointers and FreeSwatchLabel returns
    // only what was really allocated.
    label = {};
    label.image = static_cast<SwatchImage*>(exec->AllocPooled(pool, kSwatchBytes));
    if (!label.image) return false;
    label.textSize = uint32_t(std::strlen(name) + kLabelExtra);
    label.text = static_cast<char*>(exec->AllocPooled(pool, label.textSize));
    if (!label.text) {
        FreeSwatchLabel(exec, pool, label);
        return false;
    }
    label.image->width = kSwatchWidth;
    label.image->height = kSwatchHeight;
    std::snprintf(label.text, label.textSize, "\033l\033A[%08lx] %s",
                  static_cast<unsigned long>(AddressOf(label.image)), name);
    return true;
}

}  // namespace

be32* SwatchPixels(SwatchImage* image) {
    return reinterpret_cast<be32*>(reinterpret_cast<uint8_t*>(image) + offsetof(SwatchImage, pixels));
}

bool MakeColourSwatchLabel(ExecBase* exec, void* pool, const char* name, uint32_t argb, SwatchLabel& label) {
    if (!AllocateLabel(exec, pool, name, label)) return false;
    // Forcing the alpha byte also makes the white test below work: 0x00FFFFFF becomes 0xFFFFFFFF
    // and gets the black frame.
    const uint32_t colour = argb | kOpaque;
    for (uint32_t y = 0; y < kSwatchHeight; ++y) FillRow(label.image, y, colour);
    PaintFrame(label.image, colour == kWhite ? kBlack : kWhite);
    return true;
}

bool MakeRandomSwatchLabel(ExecBase* exec, void* pool, const char* name, const uint32_t* colourTable,
                           SwatchLabel& label) {
    if (!AllocateLabel(exec, pool, name, label)) return false;
    // Row 0 takes entry 6 and row 9 entry 33, so the table needs at least 34 entries. The frame
    // then covers the first and last rows, leaving entries 9 to 30 in view.
    for (uint32_t y = 0; y < kSwatchHeight; ++y) FillRow(label.image, y, colourTable[3 * (y + 2)] | kOpaque);
    PaintFrame(label.image, kBlack);
    return true;
}

// Works on a half-built label too. Emptying it at the end makes a second call harmless, and
// textSize must still be the allocated size.
void FreeSwatchLabel(ExecBase* exec, void* pool, SwatchLabel& label) {
    if (label.text) exec->FreePooled(pool, label.text, label.textSize);
    if (label.image) exec->FreePooled(pool, label.image, kSwatchBytes);
    label = {};
}
