// The ledger: every resource the system hands out, counted while it is live, and the
// fault injector that can refuse any one acquisition.
//
// Every acquisition (an allocation, a pool, a port, a request, an opened device, a
// bitmap, an opened library, a GL context or binding) asks Acquire first; a refused
// acquisition fails as if the resource were exhausted. Thread-safe.
#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <string>

namespace sys {

enum class Resource : int {
    Memory,     // AllocVec, AllocPooled
    Pool,       // CreatePool
    Port,       // CreateMsgPort
    Request,    // CreateIORequest
    Device,     // OpenDevice
    BitMap,     // AllocBitMap
    Library,    // OpenLibrary
    GLContext,  // the GL library's CreateContext
    GLBinding,  // the GL library's BindContext
    Count
};

const char* ResourceName(Resource kind);

class Ledger {
public:
    // Counts one acquisition of `kind`; false when a fault refuses it. A granted
    // acquisition is live until Release.
    bool Acquire(Resource kind);
    void Release(Resource kind);

    int64_t live(Resource kind) const;
    bool empty() const;           // nothing live of any kind
    std::string summary() const;  // "Memory 2, Port 1" for what is live, or "empty"

    // Acquisitions counted since the ledger was made or ResetCount was called.
    uint64_t acquisitions() const;
    void ResetCount();

    // Refuse the nth acquisition from now (1 = the next one), once.
    void FailNth(uint64_t n);
    // Refuse every acquisition of `kind` until ClearFaults.
    void FailEvery(Resource kind);
    void ClearFaults();

private:
    mutable std::mutex mutex_;
    std::array<int64_t, int(Resource::Count)> live_{};
    std::array<bool, int(Resource::Count)> failEvery_{};
    uint64_t count_ = 0;
    uint64_t failAt_ = 0;  // absolute acquisition number to refuse, 0 = none
};

}  // namespace sys
