// Basic types shared by the system and every library that runs on it.
//
// Records that another program reads in place (tag lists, descriptors, items,
// identity values, error cells) are made of 32-bit big-endian words, and every
// address stored in them is a 32-bit address. The system keeps all memory it hands
// out in an exchange region below 4 GiB, so such an address is still a real pointer.
#pragma once

#include <cstdint>
#include <cstring>

// A 32-bit big-endian word, readable in place whatever the host's byte order.
struct be32 {
    uint8_t bytes[4];

    uint32_t get() const {
        return uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 | bytes[3];
    }
    void set(uint32_t v) {
        bytes[0] = uint8_t(v >> 24);
        bytes[1] = uint8_t(v >> 16);
        bytes[2] = uint8_t(v >> 8);
        bytes[3] = uint8_t(v);
    }
    operator uint32_t() const { return get(); }
    be32& operator=(uint32_t v) {
        set(v);
        return *this;
    }
};
static_assert(sizeof(be32) == 4 && alignof(be32) == 1);

// The 32-bit address of memory from the exchange region (0 for null).
inline uint32_t AddressOf(const void* p) { return uint32_t(reinterpret_cast<uintptr_t>(p)); }

// The pointer behind a 32-bit address (null for 0).
template <class T = void>
inline T* AtAddress(uint32_t address) {
    return reinterpret_cast<T*>(uintptr_t(address));
}

// True when p can be written into a 32-bit word and read back.
inline bool FitsAddress(const void* p) { return reinterpret_cast<uintptr_t>(p) <= 0xFFFFFFFFu; }

// Truth values handed back to the system and to hosts.
constexpr int32_t kTrue = -1;
constexpr int32_t kFalse = 0;
