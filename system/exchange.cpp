// Mappings below 4 GiB (on Windows reservations, committed whole), made as blocks are
// asked for, carved into power-of-two blocks with one free list per size. Blocks are
// cleared when they are freed, so fresh and recycled blocks both come out zeroed. Under
// AddressSanitizer freed blocks and the slack behind each block are poisoned, so a
// library that reads past its allocation or after freeing is caught.
#include "system/exchange.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/mman.h>
#endif

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <vector>

#if __has_include(<sanitizer/asan_interface.h>)
#include <sanitizer/asan_interface.h>
#else
// A compiler without the sanitizers (mingw-w64) builds without the poisoning.
#define ASAN_POISON_MEMORY_REGION(address, size) ((void)(address), (void)(size))
#define ASAN_UNPOISON_MEMORY_REGION(address, size) ((void)(address), (void)(size))
#endif

#include "platform/types.h"

namespace sys {
namespace {

// Sixteen bytes on 32-bit machines too, so every payload is aligned for any record.
struct alignas(16) Header {
    uint32_t state;
    uint32_t shift;  // the block is 1 << shift bytes, header included
    Header* next;    // free list
};
static_assert(sizeof(Header) == 16);

constexpr uint32_t kLive = 0x4C495645;
constexpr uint32_t kFree = 0x46524545;
constexpr unsigned kMinShift = 5;
constexpr size_t kPage = 4096;
#ifdef __EMSCRIPTEN__
// WebAssembly memory gives no pages back and is all written when mapped, so every block
// is cleared by hand and the region is only as large as a page's records need.
constexpr size_t kDropPagesFrom = SIZE_MAX;
constexpr size_t kLargestRegion = size_t(16) << 20;
#else
constexpr size_t kDropPagesFrom = 64 << 10;  // larger blocks give their pages back when freed
constexpr size_t kLargestRegion = size_t(1) << 30;
#endif

// The region takes address space only as it is used, so that a process under an
// address-space limit keeps what it does not need for its pictures: each new piece is
// as large as the region so far (at least kFirstPiece), the region at most
// kLargestRegion.
constexpr size_t kFirstPiece = size_t(1) << 20;

// One mapping; blocks are carved from its start, and the rest of the newest one is where
// the next block comes from.
struct Piece {
    uint8_t* base;
    size_t size;
    size_t used;
};

#ifdef _WIN32
// `size` bytes of address space below 4 GiB, reserved and committed, or null. VirtualAlloc
// takes no "low addresses" flag, so the free ranges are walked; committed pages take no
// memory until they are written.
uint8_t* MapLow(size_t size) {
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    const uintptr_t granule = info.dwAllocationGranularity;
    uintptr_t at = 0x10000000;  // from 256 MiB up, as the Linux hint: the first heaps and stacks lie lower
    MEMORY_BASIC_INFORMATION range;
    while (FitsAddress(reinterpret_cast<void*>(at + size - 1)) &&
           VirtualQuery(reinterpret_cast<void*>(at), &range, sizeof range) == sizeof range) {
        const uintptr_t start = (reinterpret_cast<uintptr_t>(range.BaseAddress) + granule - 1) & ~(granule - 1);
        const uintptr_t end = reinterpret_cast<uintptr_t>(range.BaseAddress) + range.RegionSize;
        if (range.State == MEM_FREE && start + size <= end && FitsAddress(reinterpret_cast<void*>(start + size - 1))) {
            if (void* p = VirtualAlloc(reinterpret_cast<void*>(start), size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE))
                return static_cast<uint8_t*>(p);
        }
        at = end;
    }
    return nullptr;
}
#else
// A mapping of `size` bytes below 4 GiB, or null.
uint8_t* MapLow(size_t size) {
    int flags = MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE;
    void* hint = nullptr;
#ifdef MAP_32BIT
    flags |= MAP_32BIT;  // the low 2 GiB, which the sanitizers leave to the program
#else
    hint = reinterpret_cast<void*>(uintptr_t(0x10000000));
#endif
    void* p = mmap(hint, size, PROT_READ | PROT_WRITE, flags, -1, 0);
    if (p == MAP_FAILED) return nullptr;
    if (!FitsAddress(static_cast<uint8_t*>(p) + size - 1)) {
        munmap(p, size);
        return nullptr;
    }
    return static_cast<uint8_t*>(p);
}
#endif

struct Region {
    std::mutex mutex;
    std::vector<Piece> pieces;
    size_t mapped = 0;
    std::array<Header*, 64> free{};

    void PutFree(Header* h, unsigned shift) {
        h->state = kFree;
        h->shift = shift;
        h->next = free[shift];
        free[shift] = h;
        ASAN_POISON_MEMORY_REGION(h + 1, (size_t(1) << shift) - sizeof(Header));
    }

    // The rest of the newest piece, as free blocks of the sizes it is made of (a multiple
    // of the smallest block, as every block taken before it is).
    void FreeRest() {
        Piece& last = pieces.back();
        while (last.size - last.used >= (size_t(1) << kMinShift)) {
            const auto shift = unsigned(std::bit_width(last.size - last.used) - 1);
            PutFree(reinterpret_cast<Header*>(last.base + last.used), shift);
            last.used += size_t(1) << shift;
        }
    }

    // A new piece with room for a block of `blockSize` bytes; the low addresses may be
    // crowded, so a smaller one down to the block is taken when the whole is not free.
    bool Grow(size_t blockSize) {
        const size_t room = kLargestRegion - mapped;
        const size_t need = (blockSize + kPage - 1) & ~(kPage - 1);
        if (need > room) return false;
        for (size_t want = std::min(room, std::max({need, mapped, kFirstPiece}));;
             want = std::max(need, want / 2 & ~(kPage - 1))) {
            if (uint8_t* base = MapLow(want)) {
                if (!pieces.empty()) FreeRest();
                pieces.push_back({base, want, 0});
                mapped += want;
                return true;
            }
            if (want == need) return false;
        }
    }

    // A fresh block of `blockSize` bytes, or null.
    Header* Carve(size_t blockSize) {
        if ((pieces.empty() || pieces.back().size - pieces.back().used < blockSize) && !Grow(blockSize)) return nullptr;
        Piece& last = pieces.back();
        auto* h = reinterpret_cast<Header*>(last.base + last.used);
        last.used += blockSize;
        return h;
    }

    // The piece a payload handed out lies in, or null.
    const Piece* Holding(const uint8_t* p) const {
        for (const Piece& piece : pieces)
            if (p >= piece.base + sizeof(Header) && p < piece.base + piece.used) return &piece;
        return nullptr;
    }
};

Region& TheRegion() {
    static Region region;
    return region;
}

// Zeroes a block's payload; large ones drop their whole pages, which read back as zero
// (on Windows decommitted and committed again). False when the pages could not be had
// back (no commit left), and the block must never be handed out again.
bool Clear(uint8_t* p, size_t length) {
    if (length < kDropPagesFrom) {
        std::memset(p, 0, length);
        return true;
    }
    uint8_t* first = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(p) + kPage - 1) & ~(kPage - 1));
    uint8_t* last = reinterpret_cast<uint8_t*>(reinterpret_cast<uintptr_t>(p + length) & ~(kPage - 1));
    std::memset(p, 0, size_t(first - p));
    std::memset(last, 0, size_t(p + length - last));
#ifdef _WIN32
    VirtualFree(first, size_t(last - first), MEM_DECOMMIT);
    return VirtualAlloc(first, size_t(last - first), MEM_COMMIT, PAGE_READWRITE) != nullptr;
#else
    madvise(first, size_t(last - first), MADV_DONTNEED);
    return true;
#endif
}

}  // namespace

void* ExchangeAlloc(size_t size) {
    Region& r = TheRegion();
    if (size > kLargestRegion) return nullptr;
    unsigned shift = std::max<unsigned>(kMinShift, unsigned(std::bit_width(size + sizeof(Header) - 1)));
    size_t blockSize = size_t(1) << shift;

    std::lock_guard lock(r.mutex);
    Header* h = r.free[shift];
    if (h) {
        r.free[shift] = h->next;
    } else {
        h = r.Carve(blockSize);
        if (!h) return nullptr;
        h->shift = shift;
    }
    h->state = kLive;
    h->next = nullptr;
    uint8_t* payload = reinterpret_cast<uint8_t*>(h + 1);
    ASAN_UNPOISON_MEMORY_REGION(payload, size);
    ASAN_POISON_MEMORY_REGION(payload + size, blockSize - sizeof(Header) - size);
    return payload;
}

void ExchangeFree(void* memory) {
    if (!memory) return;
    Region& r = TheRegion();
    uint8_t* p = static_cast<uint8_t*>(memory);
    std::lock_guard lock(r.mutex);
    const Piece* piece = r.Holding(p);
    if (!piece || (p - piece->base) % sizeof(Header) != 0) return;
    Header* h = reinterpret_cast<Header*>(p) - 1;
    if (h->state != kLive) return;
    size_t length = (size_t(1) << h->shift) - sizeof(Header);
    ASAN_UNPOISON_MEMORY_REGION(p, length);
    if (Clear(p, length)) {
        r.PutFree(h, h->shift);
    } else {
        h->state = kFree;  // freed, and never handed out again
    }
}

}  // namespace sys
