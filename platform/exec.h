// exec: libraries, memory, tasks and signals, message ports and IO requests.
//
// A library or module receives the ExecBase when it is initialised and reaches every
// other service through it: OpenLibrary by name and minimum version gives the base
// of utility, dos, graphics, locale, the GL library and the rest (their interfaces are
// the other headers of this folder). Everything here is called from the task (thread)
// that owns the objects involved, unless a function says otherwise.
#pragma once

#include "platform/types.h"

// ---- Libraries --------------------------------------------------------------------

constexpr uint8_t NT_LIBRARY = 9;

// Library flags.
constexpr uint8_t LIBF_CHANGED = 0x02;
constexpr uint8_t LIBF_SUMUSED = 0x04;
constexpr uint8_t LIBF_DELEXP = 0x08;     // expunge as soon as the last opener is gone
constexpr uint8_t LIBF_QUERYINFO = 0x20;  // the base answers QueryIdentity

struct Library;

// The first four vectors of every library, in their fixed order. A library that offers
// more (a module's entry points) extends this record; see platform/blanker.h.
struct LibraryVectors {
    Library* (*Open)(Library* base);
    uint32_t (*Close)(Library* base);    // the segment list to unload, or 0
    uint32_t (*Expunge)(Library* base);  // the segment list to unload, or 0
    // Stores the value of identity attribute `tag` through `value` and returns kTrue,
    // or returns kFalse and writes nothing.
    int32_t (*QueryIdentity)(Library* base, uint32_t tag, be32* value);
};

// The public part of every library base.
struct Library {
    Library* next = nullptr;  // the system's library list
    uint8_t type = NT_LIBRARY;
    int8_t pri = 0;
    uint8_t flags = 0;
    const char* name = nullptr;
    const char* idString = nullptr;
    uint16_t version = 0;
    uint16_t revision = 0;
    uint16_t openCnt = 0;
    const LibraryVectors* vectors = nullptr;
};

struct ExecBase;

// Resident description: the one record a loadable library exports, under the symbol
// name kResidentSymbol, so a loader can find any library file.
constexpr uint16_t RTC_MATCHWORD = 0x4AFC;
constexpr uint8_t RTF_PPC = 0x08;       // native code
constexpr uint8_t RTF_EXTENDED = 0x40;  // revision and identity tags present
constexpr const char* kResidentSymbol = "ResidentDescription";

struct TagItem;

struct Resident {
    uint16_t matchWord;  // RTC_MATCHWORD
    uint8_t flags;
    uint8_t version;
    uint8_t type;  // NT_LIBRARY
    int8_t pri;
    const char* name;
    const char* idString;
    // Builds the public base and adds it to the system's list, or returns null when the
    // library cannot run on this system. segList is handed back by Expunge.
    Library* (*Init)(ExecBase* exec, uint32_t segList);
    uint16_t revision;
    const TagItem* identityTags;  // may be null
};

// ---- Tasks, signals, ports, IO ----------------------------------------------------

struct Task;  // one per thread, made when the thread first asks for it

// A message port: replies come to it and set its signal on the owning task.
struct MsgPort {
    Task* owner;
    uint8_t sigBit;
};

// Error codes of IO requests.
constexpr int8_t IOERR_OPENFAIL = -1;
constexpr int8_t IOERR_ABORTED = -2;
constexpr int8_t IOERR_NOCMD = -3;

// A device request. Its bytes may be copied into another allocation of the same size
// and sent again: the system knows a request by its address, not by its contents.
// The links are addresses of the exchange region.
struct IORequest {
    uint32_t succ, pred;  // reply queue links
    uint8_t type;
    int8_t pri;
    uint16_t length;     // size of the whole request in bytes
    uint32_t replyPort;  // address of the MsgPort
    uint32_t device;     // address of the device, set by OpenDevice
    uint32_t unit;
    uint16_t command;
    uint8_t flags;
    int8_t error;
    uint32_t reserved;
};
static_assert(sizeof(IORequest) == 32);

// ---- Memory -----------------------------------------------------------------------

constexpr uint32_t MEMF_PUBLIC = 0x1;
constexpr uint32_t MEMF_CLEAR = 0x10000;

// ---- The exec interface -----------------------------------------------------------

struct ExecBase : Library {
    // Libraries by name and minimum version; null when it is missing or too old.
    virtual Library* OpenLibrary(const char* name, uint32_t version) = 0;
    virtual void CloseLibrary(Library* base) = 0;  // null is ignored
    // Adds a library base to the system's list (done by a library's Init) and takes
    // it out again (done by its Expunge).
    virtual void AddLibrary(Library* base) = 0;
    virtual void RemLibrary(Library* base) = 0;

    // Memory of the exchange region; every block is cleared. Null on failure.
    virtual void* AllocVec(uint32_t size, uint32_t flags) = 0;
    virtual void FreeVec(void* memory) = 0;  // null is ignored
    virtual void* CreatePool(uint32_t flags, uint32_t puddleSize, uint32_t threshold) = 0;
    virtual void DeletePool(void* pool) = 0;  // frees all that is left in it
    virtual void* AllocPooled(void* pool, uint32_t size) = 0;
    virtual void FreePooled(void* pool, void* memory, uint32_t size) = 0;

    // The calling thread's task, made at its first use.
    virtual Task* FindTask() = 0;
    // Sets the bits of `mask` in the calling task's signals to those of `newSignals`;
    // returns the signals as they were.
    virtual uint32_t SetSignal(uint32_t newSignals, uint32_t mask) = 0;

    virtual MsgPort* CreateMsgPort() = 0;
    virtual void DeleteMsgPort(MsgPort* port) = 0;
    virtual IORequest* CreateIORequest(MsgPort* port, uint32_t size) = 0;
    virtual void DeleteIORequest(IORequest* request) = 0;
    // 0 on success, else an IOERR code.
    virtual int8_t OpenDevice(const char* name, uint32_t unit, IORequest* request, uint32_t flags) = 0;
    virtual void CloseDevice(IORequest* request) = 0;
    virtual void SendIO(IORequest* request) = 0;
    // The request when it has completed, null while it is in flight. Never waits.
    virtual IORequest* CheckIO(IORequest* request) = 0;
    // Waits until the request has completed, takes its reply off the port and returns
    // its error. Returns at once for a request that is not in flight.
    virtual int8_t WaitIO(IORequest* request) = 0;
    virtual void AbortIO(IORequest* request) = 0;

    // Hands a user-readable failure text to whoever runs the calling task (the system
    // keeps the latest text of each task, at most 255 characters; see system/).
    virtual void PutReport(const char* text) = 0;

protected:
    ~ExecBase() = default;
};
