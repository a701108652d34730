// graphics.library: bitmaps, rastports, the blit, the display wait.
//
// A bitmap has a pixel layout (a property of the bitmap). The system makes bitmaps of
// the 32-bit ARGB layout: one 32-bit word per pixel in native byte order, alpha in the
// top byte, rows from the top, bytesPerRow apart. BitMap, RastPort, ViewPort and
// Screen records live in exchange memory, so a host can name them by 32-bit address.
#pragma once

#include "platform/exec.h"

enum class PixelLayout : uint32_t { ARGB32 = 1 };

// AllocBitMap flags.
constexpr uint32_t BMF_CLEAR = 0x001;
constexpr uint32_t BMF_DISPLAYABLE = 0x002;
constexpr uint32_t BMF_MINPLANES = 0x010;
constexpr uint32_t BMF_SPECIALFMT = 0x100;

// GetBitMapAttr attributes.
constexpr uint32_t BMA_HEIGHT = 0;
constexpr uint32_t BMA_DEPTH = 4;
constexpr uint32_t BMA_WIDTH = 8;
constexpr uint32_t BMA_FLAGS = 12;

// Damage: which tiles of kDamageColumns x kDamageRows pixels of a bitmap changed since
// its damage was last taken, one bit a tile, DamageWords(width) words a row of tiles
// (bit i of word j: tile column 64 j + i). Whoever writes pixels sets the bits of what
// it wrote; whoever reads the picture for its changes takes them. Bits past the
// picture mean nothing.
// A tile's row is one 64-byte cache line: a small shape's tiles copy little beyond it.
constexpr uint32_t kDamageColumns = 16;
constexpr uint32_t kDamageRows = 32;
constexpr uint32_t DamageWords(uint32_t width) { return (width + kDamageColumns * 64 - 1) / (kDamageColumns * 64); }
constexpr uint32_t DamageTileRows(uint32_t rows) { return (rows + kDamageRows - 1) / kDamageRows; }

struct BitMap {
    uint32_t bytesPerRow;
    uint32_t width;
    uint32_t rows;
    uint32_t depth;
    PixelLayout layout;
    uint8_t* pixels;  // rows x bytesPerRow bytes, owned by the system
    // DamageTileRows(rows) x DamageWords(width) words, owned by the system; null: the
    // bitmap's changes are not tracked.
    uint64_t* damage = nullptr;
    // What the blit knows of the bitmap: its own serial (never reused, 0: none), how
    // often its damage was taken by a blit out of it, and the bitmap whose whole
    // picture it holds as of that bitmap's last take (0: none).
    uint64_t serial = 0;
    uint64_t takes = 0;
    uint64_t copyOf = 0, copyOfTakes = 0;
};

struct RastPort {
    BitMap* bitMap;
    uint32_t blits;  // blits that wrote into it: a host shows the picture again only when this moved
};

// The part of a screen that the display shows; its beam is what WaitBOVP waits for.
struct ViewPort {
    void* display;  // the system's display behind this view (null: none)
};

struct Screen {
    ViewPort viewPort;
    int32_t width;
    int32_t height;
};

constexpr uint8_t MINTERM_COPY = 0xC0;

struct GfxBase : Library {
    // A bitmap of at least `depth` bits per pixel; with a friend it gets the friend's
    // layout, and may be made on the friend's very memory where the friend's maker
    // offers it (a window that shows it only between drawings): a blit into the friend
    // then copies nothing. Null when the size is not positive, too large or memory is
    // short.
    virtual BitMap* AllocBitMap(uint32_t width, uint32_t height, uint32_t depth, uint32_t flags,
                                const BitMap* friendBitMap) = 0;
    virtual void FreeBitMap(BitMap* bitMap) = 0;  // null is ignored
    virtual uint32_t GetBitMapAttr(const BitMap* bitMap, uint32_t attribute) = 0;
    // Copies a rectangle of `source` into the rastport's bitmap, clipped to both, and
    // counts it in the rastport's blits. Minterm 0xC0 copies; other minterms are not offered.
    // Where the destination holds the source's picture as of its last blit, only the
    // source's damage is copied; what was copied is marked as damage of the destination.
    virtual void BltBitMapRastPort(BitMap* source, int32_t srcX, int32_t srcY, RastPort* dest, int32_t destX,
                                   int32_t destY, int32_t width, int32_t height, uint8_t minterm) = 0;
    // Returns once the display's beam has passed the bottom of the view port.
    virtual void WaitBOVP(ViewPort* viewPort) = 0;

protected:
    ~GfxBase() = default;
};
