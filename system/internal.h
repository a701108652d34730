// The inside of a System: the libraries it offers and the tables behind them. Private
// to system/.
//
// One mutex guards every table. It is never held while the system calls into a loaded
// library (Init, Open, Close, Expunge) or into the host (Display), because those call
// back into the system. Those library vectors run under libraryLock instead, one at a
// time across all tasks as under exec's Forbid, so a library's own bookkeeping (its
// opener list, its open counts) needs no lock of its own. The ledger and the exchange region have locks of their own,
// taken with this one held or alone; neither calls out.
#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/timer.h"
#include "platform/utility.h"
#include "system/locale.h"
#include "system/system.h"

// A thread as the libraries see it: made at the thread's first call and kept while the
// System lives. Tasks are keyed by a serial number no later thread gets again, so a
// thread that the OS gives a reused id still starts with a task of its own.
struct Task {
    uint32_t signals = 0;
    uint32_t allocatedSignals = 0x0000FFFF;  // bits 0..15 are the system's, never handed out
    std::string report;
};

namespace sys {

class ExecLibrary final : public ExecBase {
public:
    explicit ExecLibrary(System::Impl& system) : system_(system) {}

    Library* OpenLibrary(const char* name, uint32_t version) override;
    void CloseLibrary(Library* base) override;
    void AddLibrary(Library* base) override;
    void RemLibrary(Library* base) override;

    void* AllocVec(uint32_t size, uint32_t flags) override;
    void FreeVec(void* memory) override;
    void* CreatePool(uint32_t flags, uint32_t puddleSize, uint32_t threshold) override;
    void DeletePool(void* pool) override;
    void* AllocPooled(void* pool, uint32_t size) override;
    void FreePooled(void* pool, void* memory, uint32_t size) override;

    Task* FindTask() override;
    uint32_t SetSignal(uint32_t newSignals, uint32_t mask) override;

    MsgPort* CreateMsgPort() override;
    void DeleteMsgPort(MsgPort* port) override;
    IORequest* CreateIORequest(MsgPort* port, uint32_t size) override;
    void DeleteIORequest(IORequest* request) override;
    int8_t OpenDevice(const char* name, uint32_t unit, IORequest* request, uint32_t flags) override;
    void CloseDevice(IORequest* request) override;
    void SendIO(IORequest* request) override;
    IORequest* CheckIO(IORequest* request) override;
    int8_t WaitIO(IORequest* request) override;
    void AbortIO(IORequest* request) override;

    void PutReport(const char* text) override;

private:
    System::Impl& system_;
};

class UtilityLibrary final : public UtilityBase {
public:
    const TagItem* FindTagItem(uint32_t tag, const TagItem* list) override;
    uint32_t GetTagData(uint32_t tag, uint32_t defaultValue, const TagItem* list) override;
};

class DosLibrary final : public DosBase {
public:
    explicit DosLibrary(System::Impl& system) : system_(system) {}

    struct DateStamp* DateStamp(struct DateStamp* stamp) override;
    uint32_t CheckSignal(uint32_t mask) override;

private:
    System::Impl& system_;
};

class GraphicsLibrary final : public GfxBase {
public:
    explicit GraphicsLibrary(System::Impl& system) : system_(system) {}

    BitMap* AllocBitMap(uint32_t width, uint32_t height, uint32_t depth, uint32_t flags,
                        const BitMap* friendBitMap) override;
    void FreeBitMap(BitMap* bitMap) override;
    uint32_t GetBitMapAttr(const BitMap* bitMap, uint32_t attribute) override;
    void BltBitMapRastPort(BitMap* source, int32_t srcX, int32_t srcY, RastPort* dest, int32_t destX, int32_t destY,
                           int32_t width, int32_t height, uint8_t minterm) override;
    void WaitBOVP(ViewPort* viewPort) override;

private:
    System::Impl& system_;
};

// A bitmap made on the memory of its maker, and the bitmap of AllocBitMap that draws
// on the same memory (null: none).
struct BitMapOn {
    MemoryUse use;
    BitMap* drawnBy = nullptr;
};

// Frees a bitmap's record and damage, and its pixels where they are its own.
void DestroyBitMap(BitMap* bitMap, bool ownPixels = true);
// Sets every pixel of the picture to 0 (what lies past a row's pixels is left alone).
void ClearPicture(BitMap& bitMap);
// Moves a bitmap that draws on a maker's memory to pixels of its own, holding its
// picture; where memory is short its pixels become null.
void MoveToOwnPixels(BitMap& bitMap);

// A request between SendIO and the WaitIO that reaps it.
struct InFlight {
    IORequest* request;
    MsgPort* port;
    uint64_t deadline;  // on the system's clock
    bool done;          // replied: its port's signal has been set
};

struct LoadedFile {
    void* handle;               // null for a resident linked into the program
    std::string catalogFolder;  // <the file's folder>/catalogs
    uint32_t segList;
    Library* base;  // what Init returned
};

struct System::Impl {
    explicit Impl(const SystemOptions& options);
    ~Impl();

    // ---- with the mutex held
    Task& CurrentTask();
    // Completes every delay that has run out by now.
    void Settle();
    void Complete(InFlight& entry, int8_t error);
    // Takes a request's reply off its port, or cancels it unseen.
    void Reap(const void* request);
    // Drops every trace of a request at `memory` that is being freed.
    void Forget(const void* memory);
    InFlight* FindInFlight(const IORequest* request);

    // ---- without it
    uint64_t Now() const;
    // Checks a resident and runs its Init (handle: its file's, or null); null with
    // "SOURCE: reason" in *error.
    Library* InitResident(const Resident* resident, const std::string& baseName, void* handle,
                          const std::string& catalogFolder, const std::string& source, std::string* error);
    // Unloads the file whose Init was given `segList`; false when there is none.
    bool UnloadSegment(uint32_t segList);
    std::vector<std::string> CatalogFolders() const;

    const SystemOptions options;
    Ledger ledger;
    mutable std::mutex mutex;
    std::recursive_mutex libraryLock;  // taken before `mutex`, never while holding it
    std::condition_variable changed;   // time moved on or a request completed
    std::atomic<uint64_t> virtualNow{0};
    std::atomic<Trace*> trace{nullptr};

    ExecLibrary exec{*this};
    UtilityLibrary utility;
    DosLibrary dos{*this};
    GraphicsLibrary graphics{*this};
    Library intuition, mathBasic, mathTrans, cyberGraphics;
    TinyGLBase* gl = nullptr;
    std::vector<std::string> dataCatalogFolders;  // searched after the loaded files' own

    Library* libraries = nullptr;  // the system's list, linked through Library::next
    std::unordered_set<std::string> withheld;
    std::unordered_map<std::string, uint16_t> versions;  // lowered versions
    std::unordered_map<Library*, int> opened;            // bases handed out, and how often
    std::vector<LoadedFile> files;
    uint32_t lastSegList = 0;

    std::unordered_set<void*> vecs;
    std::unordered_map<void*, std::unordered_set<void*>> pools;

    std::unordered_map<uint64_t, std::unique_ptr<Task>> tasks;  // by ThreadSerial()
    std::unordered_set<MsgPort*> ports;
    std::unordered_set<IORequest*> requests;  // made by CreateIORequest
    std::unordered_set<IORequest*> openedOn;  // requests that opened the timer device
    std::vector<InFlight> inFlight;
    Library* timerDevice = nullptr;  // in exchange memory: requests name it by address

    std::unordered_map<BitMap*, uint32_t> bitMaps;    // their flags
    std::unordered_set<void*> records;                // rastports and screens
    std::unordered_map<BitMap*, BitMapOn> bitMapsOn;  // on memory of their makers

    // The bitmap of CreateBitMapOn on whose memory a width x height bitmap with
    // `friendBitMap` as its friend is to be made: the friend, where its maker offers
    // the memory and no bitmap draws on it yet. Null: memory of its own.
    BitMapOn* MemoryFor(const BitMap* friendBitMap, uint32_t width, uint32_t height);
    // The bitmap of CreateBitMapOn on whose memory `bitMap` draws (null: none).
    BitMapOn* DrawnOn(const BitMap* bitMap);

    // Last, so that the tables its folder list reads exist before it and outlive it.
    std::unique_ptr<LocaleBase, void (*)(LocaleBase*)> locale;
};

}  // namespace sys
