// exec: libraries, memory and reports. Tasks, ports and IO are in io.cpp.
#include <cstring>

#include "system/exchange.h"
#include "system/internal.h"

namespace sys {
namespace {

constexpr size_t kReportLength = 255;

// The caller holds the mutex. The first match wins, and AddLibrary inserts at the head, so a
// library added later hides an earlier one of the same name.
Library* FindOnList(Library* list, const char* name) {
    for (Library* base = list; base; base = base->next)
        if (base->name && std::strcmp(base->name, name) == 0) return base;
    return nullptr;
}

}  // namespace

// ---- libraries

Library* ExecLibrary::OpenLibrary(const char* name, uint32_t version) {
    if (!name) return nullptr;
    System::Impl& s = system_;
    Library* base;
    {
        std::lock_guard lock(s.mutex);
        base = std::strcmp(name, "tinygl.library") == 0 ? s.gl : FindOnList(s.libraries, name);
        if (!base || s.withheld.count(name)) return nullptr;
        auto lowered = s.versions.find(name);
        uint32_t offered = lowered != s.versions.end() ? lowered->second : base->version;
        // Acquire is tested last, so a refusal for the version takes nothing from the ledger. From
        // here on, each failing path must release what was acquired.
        if (offered < version || !s.ledger.Acquire(Resource::Library)) return nullptr;
        // A base without vectors has no Open of its own, so its count is kept here, under the
        // mutex.
        if (!base->vectors) {
            ++base->openCnt;
            ++s.opened[base];
            return base;
        }
    }
    // A loaded library hands each opener a base of its own, and opens others meanwhile.
    Library* opener = nullptr;
    {
        // The mutex is already released, because Open may call back into the system and
        // libraryLock must be taken before it.
        std::lock_guard forbid(s.libraryLock);
        if (base->vectors->Open) opener = base->vectors->Open(base);
    }
    std::lock_guard lock(s.mutex);
    if (!opener) {
        s.ledger.Release(Resource::Library);
        return nullptr;
    }
    ++s.opened[opener];
    return opener;
}

void ExecLibrary::CloseLibrary(Library* base) {
    System::Impl& s = system_;
    {
        std::lock_guard lock(s.mutex);
        // Looking the base up before touching it makes closing an unknown or already fully closed
        // base harmless to the counts, even if the pointer is stale or null.
        auto it = s.opened.find(base);
        if (it == s.opened.end()) return;
        if (--it->second == 0) s.opened.erase(it);
        s.ledger.Release(Resource::Library);
        if (!base->vectors) {
            if (base->openCnt > 0) --base->openCnt;
            return;
        }
    }
    uint32_t segList = 0;
    {
        std::lock_guard forbid(s.libraryLock);
        if (base->vectors->Close) segList = base->vectors->Close(base);
    }
    // A nonzero result from Close asks for the file to be unloaded. That happens once both locks
    // taken here are released, since UnloadSegment must be entered without the mutex.
    if (segList) s.UnloadSegment(segList);
}

void ExecLibrary::AddLibrary(Library* base) {
    if (!base) return;
    std::lock_guard lock(system_.mutex);
    // Adding a base twice would corrupt the list: if it were the head, its next would point to
    // itself and every search for another name would loop forever.
    for (Library* on = system_.libraries; on; on = on->next)
        if (on == base) return;
    base->next = system_.libraries;
    system_.libraries = base;
}

void ExecLibrary::RemLibrary(Library* base) {
    std::lock_guard lock(system_.mutex);
    // Walking the links instead of the nodes lets the head be removed like any other entry. A base
    // that is not listed changes nothing.
    for (Library** link = &system_.libraries; *link; link = &(*link)->next) {
        if (*link == base) {
            *link = base->next;
            base->next = nullptr;
            return;
        }
    }
}

// ---- memory

void* ExecLibrary::AllocVec(uint32_t size, uint32_t) {
    std::lock_guard lock(system_.mutex);
    // The ledger is charged before the allocation and given back if that fails, so its count
    // matches the blocks in vecs and the pools.
    if (!system_.ledger.Acquire(Resource::Memory)) return nullptr;
    void* memory = ExchangeAlloc(size);
    if (!memory) {
        system_.ledger.Release(Resource::Memory);
        return nullptr;
    }
    system_.vecs.insert(memory);
    return memory;
}

void ExecLibrary::FreeVec(void* memory) {
    std::lock_guard lock(system_.mutex);
    // Null, foreign and already freed pointers are not in vecs and stop here, before the ledger is
    // touched.
    if (!system_.vecs.erase(memory)) return;
    // Requests may live in this block, so their traces must go before the memory can be handed out
    // again.
    system_.Forget(memory);
    ExchangeFree(memory);
    system_.ledger.Release(Resource::Memory);
}

// Every pooled allocation is a block of its own; the pool only remembers them, so that
// DeletePool can give back what its owner forgot.
void* ExecLibrary::CreatePool(uint32_t, uint32_t, uint32_t) {
    std::lock_guard lock(system_.mutex);
    if (!system_.ledger.Acquire(Resource::Pool)) return nullptr;
    void* pool = ExchangeAlloc(1);  // only an identity
    if (!pool) {
        system_.ledger.Release(Resource::Pool);
        return nullptr;
    }
    // Indexing creates the empty set that marks the pool as existing; AllocPooled refuses a pool
    // without an entry.
    system_.pools[pool];
    return pool;
}

void ExecLibrary::DeletePool(void* pool) {
    std::lock_guard lock(system_.mutex);
    auto it = system_.pools.find(pool);
    if (it == system_.pools.end()) return;
    // Every block still in the set returns its own Memory charge; the pool's single Pool charge
    // follows after the loop.
    for (void* block : it->second) {
        system_.Forget(block);
        ExchangeFree(block);
        system_.ledger.Release(Resource::Memory);
    }
    system_.pools.erase(it);
    ExchangeFree(pool);
    system_.ledger.Release(Resource::Pool);
}

void* ExecLibrary::AllocPooled(void* pool, uint32_t size) {
    std::lock_guard lock(system_.mutex);
    auto it = system_.pools.find(pool);
    if (it == system_.pools.end() || !system_.ledger.Acquire(Resource::Memory)) return nullptr;
    void* memory = ExchangeAlloc(size);
    if (!memory) {
        system_.ledger.Release(Resource::Memory);
        return nullptr;
    }
    it->second.insert(memory);
    return memory;
}

void ExecLibrary::FreePooled(void* pool, void* memory, uint32_t) {
    std::lock_guard lock(system_.mutex);
    auto it = system_.pools.find(pool);
    // The block must belong to this very pool. One from AllocVec or another pool is left alone.
    if (it == system_.pools.end() || !it->second.erase(memory)) return;
    system_.Forget(memory);
    ExchangeFree(memory);
    system_.ledger.Release(Resource::Memory);
}

// ---- reports

void ExecLibrary::PutReport(const char* text) {
    std::lock_guard lock(system_.mutex);
    // Null text leaves an empty report. Longer text is cut, so 300 characters keep the first 255,
    // and strnlen reads no further than that.
    system_.CurrentTask().report.assign(text ? text : "", text ? strnlen(text, kReportLength) : 0);
}

}  // namespace sys
