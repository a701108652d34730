/*
 * Keeps one bit for each tile of a picture, in rows of 64-bit words, so that later copies and
 * displays touch only what changed. Writers OR bits in; TakeDamage and CopyWhole read them back as
 * horizontal runs of pixels and then clear them. CopyWhole also relies on a pairing: the
 * destination stores the source's serial and take count, and only while both still match do the
 * source's bits describe the whole difference. No lock is held here, so callers must keep two
 * threads off one bitmap.
 */
#include "system/damage.h"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace sys {
namespace {

constexpr uint32_t kBytesPerPixel = 4;

// Needs bitMap.damage to be set; each caller tests that first.
uint64_t* TileRow(BitMap& bitMap, uint32_t tileRow) {
    return bitMap.damage + size_t(tileRow) * DamageWords(bitMap.width);
}

void CopyRows(const BitMap& from, BitMap& to, int64_t x0, int64_t y0, int64_t x1, int64_t y1) {
    for (int64_t y = y0; y < y1; ++y)
        std::memcpy(to.pixels + y * to.bytesPerRow + x0 * kBytesPerPixel,
                    from.pixels + y * from.bytesPerRow + x0 * kBytesPerPixel, size_t(x1 - x0) * kBytesPerPixel);
}

// Calls f(x0, x1) for each run of set bits in a row of tiles, in pixels within the picture.
template <typename F>
void ForEachRun(const BitMap& bitMap, const uint64_t* row, F f) {
    const uint32_t words = DamageWords(bitMap.width);
    int64_t start = -1;
    // One extra, empty word past the end closes a run that reaches the last tile. Runs also cross
    // words: tiles 62 to 65 set give a single call, from tile 62 up to tile 66.
    for (uint32_t j = 0; j <= words; ++j) {
        const uint64_t bits = j < words ? row[j] & PictureTiles(bitMap, j) : 0;
        for (uint32_t i = 0; i < 64; ++i) {
            const bool set = bits >> i & 1;
            const int64_t tile = int64_t(j) * 64 + i;
            if (set && start < 0) start = tile;
            if (!set && start >= 0) {
                f(start * kDamageColumns, std::min<int64_t>(tile * kDamageColumns, bitMap.width));
                start = -1;
            }
            if (!bits && start < 0) break;  // nothing in the rest of this word
        }
    }
}

}  // namespace

// The first serial is 1, which leaves 0 to mean no serial and, in copyOf, no copy.
uint64_t NewBitMapSerial() {
    static std::atomic<uint64_t> last{0};
    return ++last;
}

uint64_t PictureTiles(const BitMap& bitMap, uint32_t word) {
    const uint64_t tiles = (uint64_t(bitMap.width) + kDamageColumns - 1) / kDamageColumns;
    const uint64_t first = uint64_t(word) * 64;
    if (tiles <= first) return 0;
    // A shift by 64 is undefined, so full words are handled apart. With 70 tiles, word 0 is all
    // ones, word 1 is 0x3F and word 2 is 0.
    return tiles - first >= 64 ? ~uint64_t(0) : (uint64_t(1) << (tiles - first)) - 1;
}

void MarkDamage(BitMap& bitMap, int64_t x0, int64_t y0, int64_t x1, int64_t y1) {
    if (!bitMap.damage) return;
    x0 = std::max<int64_t>(x0, 0);
    y0 = std::max<int64_t>(y0, 0);
    x1 = std::min<int64_t>(x1, bitMap.width);
    y1 = std::min<int64_t>(y1, bitMap.rows);
    // Empty rectangles must stop here, as the division below rounds toward zero and could still
    // mark tile 0 for x1 = 0.
    if (x0 >= x1 || y0 >= y1) return;
    const int64_t t0 = x0 / kDamageColumns, t1 = (x1 - 1) / kDamageColumns;
    for (int64_t r = y0 / kDamageRows; r <= (y1 - 1) / kDamageRows; ++r) {
        uint64_t* row = TileRow(bitMap, uint32_t(r));
        for (int64_t t = t0; t <= t1; ++t) row[t / 64] |= uint64_t(1) << (t % 64);
    }
}

void MarkTileRow(BitMap& bitMap, uint32_t tileRow, const uint64_t* mask) {
    if (!bitMap.damage || tileRow >= DamageTileRows(bitMap.rows)) return;
    uint64_t* row = TileRow(bitMap, tileRow);
    // Bits of the mask beyond the picture may be stored; ForEachRun masks them off when reading.
    for (uint32_t j = 0; j < DamageWords(bitMap.width); ++j) row[j] |= mask[j];
}

void ForgetCopy(BitMap& bitMap) { bitMap.copyOf = bitMap.copyOfTakes = 0; }

void MarkAllChanged(BitMap& bitMap) {
    ForgetCopy(bitMap);
    MarkDamage(bitMap, 0, 0, bitMap.width, bitMap.rows);
}

void TakeDamage(BitMap& bitMap, std::vector<DamageRect>& rects) {
    if (!bitMap.damage) {
        rects.push_back({0, 0, int32_t(bitMap.width), int32_t(bitMap.rows)});
        return;
    }
    const uint32_t words = DamageWords(bitMap.width);
    // The rectangles that reach down to this row of tiles, by x: a run under one of the
    // same columns makes it taller instead of adding one.
    std::vector<size_t> open, reaching;
    for (uint32_t r = 0; r < DamageTileRows(bitMap.rows); ++r) {
        uint64_t* row = TileRow(bitMap, r);
        const int32_t y = int32_t(r * kDamageRows), h = int32_t(std::min(bitMap.rows - r * kDamageRows, kDamageRows));
        // Runs and open rectangles both ascend by x, so one forward pass pairs them. Indices are
        // kept because push_back may move the rectangles.
        size_t i = 0;
        reaching.clear();
        ForEachRun(bitMap, row, [&](int64_t x0, int64_t x1) {
            while (i < open.size() && rects[open[i]].x < x0) ++i;
            if (i < open.size() && rects[open[i]].x == x0 && rects[open[i]].width == x1 - x0) {
                rects[open[i]].height += h;
                reaching.push_back(open[i]);
            } else {
                reaching.push_back(rects.size());
                rects.push_back({int32_t(x0), y, int32_t(x1 - x0), h});
            }
        });
        std::swap(open, reaching);
        std::fill(row, row + words, 0);
    }
}

bool CopyWhole(BitMap& from, BitMap& to) {
    if (&from == &to || from.width != to.width || from.rows != to.rows) return false;
    // Serial 0 must not match, since ForgetCopy leaves copyOf at 0.
    const bool copy = from.serial && from.damage && to.copyOf == from.serial && to.copyOfTakes == from.takes;
    // Two bitmaps on one memory: `to` shows from's pixels already, only the damage moves.
    const bool oneMemory = from.pixels == to.pixels && from.bytesPerRow == to.bytesPerRow;
    if (!copy) {
        if (!oneMemory) CopyRows(from, to, 0, 0, from.width, from.rows);
        MarkDamage(to, 0, 0, to.width, to.rows);
    } else {
        for (uint32_t r = 0; r < DamageTileRows(from.rows); ++r) {
            const uint64_t* row = TileRow(from, r);
            const int64_t y0 = int64_t(r) * kDamageRows, y1 = std::min<int64_t>(y0 + kDamageRows, from.rows);
            if (!oneMemory) ForEachRun(from, row, [&](int64_t x0, int64_t x1) { CopyRows(from, to, x0, y0, x1, y1); });
            MarkTileRow(to, r, row);
        }
    }
    if (from.damage)
        std::fill(from.damage, from.damage + size_t(DamageTileRows(from.rows)) * DamageWords(from.width), 0);
    // Outdates every other copy of this source. If B was filled at take 6 and C at take 7, the
    // next copy into B finds 6 against 7 and copies everything, because the bits B missed are
    // already cleared.
    ++from.takes;
    to.copyOf = from.serial;
    to.copyOfTakes = from.takes;
    return true;
}

}  // namespace sys
