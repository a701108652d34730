// Damage of bitmaps (platform/graphics.h): marking what was written, copying only what
// changed, and taking the changes as rectangles. For the system's blit, for GL
// libraries that draw into bitmaps, and for hosts that show a bitmap.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/graphics.h"

namespace sys {

// A serial no bitmap had before, for a bitmap whose damage is to be tracked.
uint64_t NewBitMapSerial();

// Marks the tiles that the rectangle x0 <= x < x1, y0 <= y < y1 touches (clipped to
// the picture) as changed. Nothing when the bitmap is not tracked.
void MarkDamage(BitMap& bitMap, int64_t x0, int64_t y0, int64_t x1, int64_t y1);
// Marks the tiles of one row of tiles: `mask` holds DamageWords(width) words.
void MarkTileRow(BitMap& bitMap, uint32_t tileRow, const uint64_t* mask);
// The bitmap's pixels were written other than by a blit: it no longer holds a copy.
void ForgetCopy(BitMap& bitMap);
// Both, for the whole picture: for a writer that does not say where it wrote.
void MarkAllChanged(BitMap& bitMap);

// The bits of a row of tiles that stand for tiles of the picture.
uint64_t PictureTiles(const BitMap& bitMap, uint32_t word);

struct DamageRect {
    int32_t x, y, width, height;
};
// Appends the changed parts of the picture as rectangles (runs of changed tiles along
// each row of tiles, clipped to the picture) and clears the damage. An untracked bitmap
// gives the whole picture.
void TakeDamage(BitMap& bitMap, std::vector<DamageRect>& rects);

// The blit of the whole of `from` into `to`, a bitmap of the same size: only the tiles
// of from's damage when `to` holds from's picture as of its last take, else all. Either
// way `to` then holds from's picture, from's damage is taken and `to` marked with what
// was copied. Where the two are on one memory nothing is copied, only the damage
// marked. False (nothing done) when the sizes differ or the two are one.
bool CopyWhole(BitMap& from, BitMap& to);

}  // namespace sys
