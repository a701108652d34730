// One anonymous mapping below 4 GiB, carved into power-of-two blocks with one free list
// per size. Blocks are cleared when they are freed, so fresh and recycled blocks both
// come out zeroed. Under AddressSanitizer freed blocks and the slack behind each block
// are poisoned, so a library that reads past its allocation or after freeing is caught.
#include "system/exchange.h"

#include <sys/mman.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <mutex>

#include <sanitizer/asan_interface.h>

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

struct Region {
    std::mutex mutex;
    uint8_t* base = nullptr;
    size_t size = 0;
    size_t used = 0;
    std::array<Header*, 64> free{};

    Region() {
        int flags = MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE;
        void* hint = nullptr;
#ifdef MAP_32BIT
        flags |= MAP_32BIT;  // the low 2 GiB, which the sanitizers leave to the program
#else
        hint = reinterpret_cast<void*>(uintptr_t(0x10000000));
#endif
        // The low addresses may be crowded; settle for less when 1 GiB is not free.
        for (size_t want = kLargestRegion; want >= (size_t(16) << 20); want /= 2) {
            void* p = mmap(hint, want, PROT_READ | PROT_WRITE, flags, -1, 0);
            if (p == MAP_FAILED) continue;
            if (!FitsAddress(static_cast<uint8_t*>(p) + want - 1)) {
                munmap(p, want);
                continue;
            }
            base = static_cast<uint8_t*>(p);
            size = want;
            return;
        }
    }
};

Region& TheRegion() {
    static Region region;
    return region;
}

// Zeroes a block's payload; large ones drop their whole pages, which read back as zero.
void Clear(uint8_t* p, size_t length) {
    if (length < kDropPagesFrom) {
        std::memset(p, 0, length);
        return;
    }
    uint8_t* first = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(p) + kPage - 1) & ~(kPage - 1));
    uint8_t* last = reinterpret_cast<uint8_t*>(reinterpret_cast<uintptr_t>(p + length) & ~(kPage - 1));
    std::memset(p, 0, size_t(first - p));
    madvise(first, size_t(last - first), MADV_DONTNEED);
    std::memset(last, 0, size_t(p + length - last));
}

}  // namespace

void* ExchangeAlloc(size_t size) {
    Region& r = TheRegion();
    if (size > r.size) return nullptr;
    unsigned shift = std::max<unsigned>(kMinShift, unsigned(std::bit_width(size + sizeof(Header) - 1)));
    size_t blockSize = size_t(1) << shift;

    std::lock_guard lock(r.mutex);
    Header* h = r.free[shift];
    if (h) {
        r.free[shift] = h->next;
    } else {
        if (blockSize > r.size - r.used) return nullptr;
        h = reinterpret_cast<Header*>(r.base + r.used);
        r.used += blockSize;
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
    if (p < r.base + sizeof(Header) || p >= r.base + r.used || (p - r.base) % sizeof(Header) != 0) return;
    Header* h = reinterpret_cast<Header*>(p) - 1;
    if (h->state != kLive) return;
    size_t length = (size_t(1) << h->shift) - sizeof(Header);
    ASAN_UNPOISON_MEMORY_REGION(p, length);
    Clear(p, length);
    ASAN_POISON_MEMORY_REGION(p, length);
    h->state = kFree;
    h->next = r.free[h->shift];
    r.free[h->shift] = h;
}

}  // namespace sys
