// graphics.library: bitmaps of the 32-bit ARGB layout, the copying blit and the
// display wait. Records live in exchange memory; pixels are ordinary aligned memory,
// since nothing names them by a 32-bit address.
#ifdef __linux__
#include <sys/mman.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstring>
#include <new>
#include <thread>

#include "system/damage.h"
#include "system/exchange.h"
#include "system/internal.h"
#include "system/limits.h"

namespace sys {
namespace {

constexpr uint32_t kDepth = 32;
constexpr uint32_t kBytesPerPixel = 4;
constexpr std::align_val_t kPixelAlignment{64};
// Pictures of a few megabytes and more are blended and copied whole at every fade; on
// pages of this size those passes miss the address cache far less (a 1080p window
// takes about a tenth less processor time).
constexpr size_t kHugePage = size_t(2) << 20;
constexpr int64_t kNanosPerSecond = 1000000000;
constexpr int64_t kFramesPerSecond = 60;

// Shrinks one axis of a blit to what lies inside both the source and the destination,
// keeping source and destination positions paired.
void ClipAxis(int64_t& source, int64_t& dest, int64_t& length, int64_t sourceSize, int64_t destSize) {
    int64_t lead = std::max({int64_t(0), -source, -dest});
    source += lead;
    dest += lead;
    length = std::min({length - lead, sourceSize - source, destSize - dest});
}

// Sleeps until the next 1/60 s boundary of the monotonic clock, a display of its own.
void WaitNextFrame() {
    using namespace std::chrono;
    int64_t ns = duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count();
    int64_t frame =
        ns / kNanosPerSecond * kFramesPerSecond + ns % kNanosPerSecond * kFramesPerSecond / kNanosPerSecond + 1;
    int64_t next =
        frame / kFramesPerSecond * kNanosPerSecond + frame % kFramesPerSecond * kNanosPerSecond / kFramesPerSecond;
    std::this_thread::sleep_until(steady_clock::time_point(nanoseconds(next)));
}

std::align_val_t PixelAlignment(size_t bytes) {
    return bytes >= kHugePage ? std::align_val_t(kHugePage) : kPixelAlignment;
}

// Cleared pixels. The advice comes after the clearing, so that the pages are first
// ordinary ones and the kernel joins them into large ones in the background: advised
// first, the clearing could wait for the kernel to compact memory, half a second at
// times. The advice reaches to the end of the last large page the pixels reach into;
// it changes no contents, so neither its reach nor its failure matters.
void* NewPixels(size_t bytes) {
    void* pixels = ::operator new(bytes, PixelAlignment(bytes), std::nothrow);
    if (!pixels) return nullptr;
    std::memset(pixels, 0, bytes);
#ifdef __linux__
    if (bytes >= kHugePage) madvise(pixels, (bytes + kHugePage - 1) & ~(kHugePage - 1), MADV_HUGEPAGE);
#endif
    return pixels;
}

void DeletePixels(void* pixels, size_t bytes) { ::operator delete(pixels, PixelAlignment(bytes)); }

}  // namespace

void DestroyBitMap(BitMap* bitMap, bool ownPixels) {
    delete[] bitMap->damage;
    if (ownPixels) DeletePixels(bitMap->pixels, size_t(bitMap->bytesPerRow) * bitMap->rows);
    ExchangeFree(bitMap);
}

void ClearPicture(BitMap& bitMap) {
    for (uint32_t y = 0; y < bitMap.rows; ++y)
        std::memset(bitMap.pixels + size_t(y) * bitMap.bytesPerRow, 0, size_t(bitMap.width) * kBytesPerPixel);
}

void MoveToOwnPixels(BitMap& bitMap) {
    const uint32_t bytesPerRow = bitMap.width * kBytesPerPixel;
    auto* pixels = static_cast<uint8_t*>(NewPixels(size_t(bytesPerRow) * bitMap.rows));
    for (uint32_t y = 0; pixels && y < bitMap.rows; ++y)
        std::memcpy(pixels + size_t(y) * bytesPerRow, bitMap.pixels + size_t(y) * bitMap.bytesPerRow, bytesPerRow);
    bitMap.pixels = pixels;
    bitMap.bytesPerRow = bytesPerRow;
}

// Any flags are accepted: the pixels are cleared whatever BMF_CLEAR says, and the only
// layout there is suits display, so BMF_DISPLAYABLE and BMF_MINPLANES ask for nothing.
BitMap* GraphicsLibrary::AllocBitMap(uint32_t width, uint32_t height, uint32_t depth, uint32_t flags,
                                     const BitMap* friendBitMap) {
    if (!PictureFits(width, height) || depth > kDepth) return nullptr;
    if (!system_.ledger.Acquire(Resource::BitMap)) return nullptr;
    std::lock_guard lock(system_.mutex);
    BitMapOn* on = system_.MemoryFor(friendBitMap, width, height);
    auto* bitMap = static_cast<BitMap*>(ExchangeAlloc(sizeof(BitMap)));
    const uint32_t bytesPerRow = on ? friendBitMap->bytesPerRow : width * kBytesPerPixel;
    const size_t bytes = size_t(bytesPerRow) * height;
    void* pixels = !bitMap ? nullptr : on ? friendBitMap->pixels : NewPixels(bytes);
    uint64_t* damage =
        pixels ? new (std::nothrow) uint64_t[size_t(DamageTileRows(height)) * DamageWords(width)]() : nullptr;
    if (!damage) {
        if (!on) DeletePixels(pixels, bytes);
        ExchangeFree(bitMap);
        system_.ledger.Release(Resource::BitMap);
        return nullptr;
    }
    const PixelLayout layout = friendBitMap ? friendBitMap->layout : PixelLayout::ARGB32;
    *bitMap = {bytesPerRow, width, height, kDepth, layout, static_cast<uint8_t*>(pixels)};
    bitMap->damage = damage;
    bitMap->serial = NewBitMapSerial();
    system_.bitMaps[bitMap] = flags;
    if (on) {
        ClearPicture(*bitMap);
        on->drawnBy = bitMap;
    }
    return bitMap;
}

void GraphicsLibrary::FreeBitMap(BitMap* bitMap) {
    std::lock_guard lock(system_.mutex);
    if (!system_.bitMaps.erase(bitMap)) return;
    BitMapOn* on = system_.DrawnOn(bitMap);
    if (on) on->drawnBy = nullptr;
    DestroyBitMap(bitMap, !on);
    system_.ledger.Release(Resource::BitMap);
}

uint32_t GraphicsLibrary::GetBitMapAttr(const BitMap* bitMap, uint32_t attribute) {
    if (!bitMap) return 0;
    switch (attribute) {
    case BMA_HEIGHT: return bitMap->rows;
    case BMA_WIDTH: return bitMap->width;
    case BMA_DEPTH: return bitMap->depth;
    case BMA_FLAGS: {
        // What it was allocated with; a bitmap made elsewhere has none.
        std::lock_guard lock(system_.mutex);
        auto it = system_.bitMaps.find(const_cast<BitMap*>(bitMap));
        return it != system_.bitMaps.end() ? it->second : 0;
    }
    default: return 0;
    }
}

void GraphicsLibrary::BltBitMapRastPort(BitMap* source, int32_t srcX, int32_t srcY, RastPort* dest, int32_t destX,
                                        int32_t destY, int32_t width, int32_t height, uint8_t minterm) {
    if (Trace* trace = system_.trace.load())
        trace->Format("BltBitMapRastPort %d %d %d %d %d %d 0x%x", srcX, srcY, destX, destY, width, height,
                      unsigned(minterm));
    if (minterm != MINTERM_COPY || !source || !source->pixels || !dest || !dest->bitMap || !dest->bitMap->pixels)
        return;
    BitMap& from = *source;
    BitMap& to = *dest->bitMap;
    int64_t sx = srcX, sy = srcY, dx = destX, dy = destY, w = width, h = height;
    ClipAxis(sx, dx, w, from.width, to.width);
    ClipAxis(sy, dy, h, from.rows, to.rows);
    if (w <= 0 || h <= 0) return;
    ++dest->blits;
    if (sx == 0 && sy == 0 && dx == 0 && dy == 0 && w == from.width && h == from.rows && CopyWhole(from, to)) return;
    // Within one memory a downward copy goes bottom-up so that no row is read after it was written.
    bool bottomUp = from.pixels == to.pixels && dy > sy;
    for (int64_t i = 0; i < h; ++i) {
        int64_t row = bottomUp ? h - 1 - i : i;
        std::memmove(to.pixels + (dy + row) * to.bytesPerRow + dx * kBytesPerPixel,
                     from.pixels + (sy + row) * from.bytesPerRow + sx * kBytesPerPixel, size_t(w) * kBytesPerPixel);
    }
    MarkDamage(to, dx, dy, dx + w, dy + h);
    // Still a copy of the source where the rectangle came from the same place of it.
    if (&from == &to || !from.serial || to.copyOf != from.serial || sx != dx || sy != dy) ForgetCopy(to);
}

void GraphicsLibrary::WaitBOVP(ViewPort* viewPort) {
    if (Trace* trace = system_.trace.load()) trace->Line("WaitBOVP");
    if (system_.options.virtualTime) return;
    if (viewPort && viewPort->display) static_cast<Display*>(viewPort->display)->WaitBeamBottom();
    else WaitNextFrame();
}

}  // namespace sys
