// The system on Linux: our own implementation of the services of platform/.
//
// A System is one running instance of the system: its exec base and the libraries it
// offers (utility, dos, intuition, graphics, the two IEEE double math libraries,
// cybergraphics, locale, and the GL library slot), a clock, a ledger of everything
// handed out, and fault injection. Hosts use it to load library files and to make the
// drawing targets they hand to modules; tests use it to run on virtual time, to refuse
// any single resource and to check that nothing is left behind.
//
// Time: a real system reads the local wall clock (DateStamp) and a monotonic clock
// (timer device, display); a virtual system has one virtual time T in microseconds
// that only Advance moves, with the wall-clock reading of docs/trace-format.md.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/dos.h"
#include "platform/gl.h"
#include "platform/graphics.h"
#include "system/ledger.h"
#include "system/trace.h"

namespace sys {

// What the system waits on for a view port's beam: the host's display.
struct Display {
    virtual void WaitBeamBottom() = 0;

protected:
    ~Display() = default;
};

// Who writes the memory a host makes a bitmap on.
enum class MemoryUse {
    TargetOnly,    // blits into the bitmap, and the host where it says so (ForgetCopy)
    DrawnInPlace,  // also the bitmap a module draws into, on the very memory; the host
                   // shows it between blits and writes into it only what it puts back
};

struct SystemOptions {
    bool virtualTime = false;
    DateStamp start{};  // the wall-clock reading at T = 0 of a virtual system
};

class System {
public:
    explicit System(const SystemOptions& options = {});
    ~System();
    System(const System&) = delete;
    System& operator=(const System&) = delete;

    ExecBase* exec();

    // ---- libraries
    // The GL library the system offers as "tinygl.library" (none until one is set).
    // The system does not own it.
    void SetGL(TinyGLBase* gl);
    // The folders searched for catalogs after each loaded file's own <folder>/catalogs,
    // in order (the program's data folder); none unless set.
    void SetCatalogFolders(std::vector<std::string> folders);
    // A built-in library that OpenLibrary refuses, or reports with a lower version.
    void Withhold(const std::string& name);
    void SetLibraryVersion(const std::string& name, uint16_t version);
    // Loads a library file (dlopen), checks its resident description and runs its
    // Init. Null with a one-line reason in *error when it cannot be used.
    Library* LoadLibraryFile(const std::string& path, std::string* error);
    // The same for a resident linked into the program (where nothing can be loaded),
    // its catalogs looked for in `catalogFolder` first.
    Library* LoadResident(const Resident* resident, const std::string& catalogFolder, std::string* error);
    // Expunges a library of the system's list (loaded from a file, or made in-process
    // and added by its Init); unloads its file when the library lets go of it.
    // False while it is still open (the expunge is then delayed by the library).
    bool UnloadLibrary(Library* base);

    // ---- ledger and faults
    Ledger& ledger();

    // ---- time
    bool isVirtual() const;
    uint64_t now() const;           // microseconds: T, or the monotonic clock
    void Advance(uint64_t micros);  // virtual systems only

    // ---- drawing targets and display
    // A rastport on a bitmap, and a screen whose view port waits on `display`
    // (null: WaitBOVP waits for the next 1/60 s of the monotonic clock; on virtual time
    // it never waits). Both in exchange memory; free with the matching calls.
    RastPort* CreateRastPort(BitMap* bitMap);
    void DeleteRastPort(RastPort* rastPort);
    Screen* CreateScreen(Display* display, int32_t width, int32_t height);
    void DeleteScreen(Screen* screen);
    // A bitmap of the 32-bit ARGB layout on memory the caller owns (what a window
    // shows), cleared, its damage tracked as AllocBitMap's is. Null when the size or
    // the row length does not suit. With MemoryUse::DrawnInPlace the first bitmap that
    // AllocBitMap makes of its size with it as the friend is made on the same memory,
    // so that a blit of the whole of that bitmap into this one moves no pixels and only
    // passes the damage on. Leave or delete it before the memory goes.
    BitMap* CreateBitMapOn(uint8_t* pixels, uint32_t width, uint32_t height, uint32_t bytesPerRow,
                           MemoryUse use = MemoryUse::TargetOnly);
    // The memory under a bitmap of CreateBitMapOn is about to go: from now on blits
    // into the bitmap do nothing, and a bitmap drawing on that memory goes on with
    // memory of its own holding its picture (none where memory is short: then drawing
    // into it and blits out of it do nothing).
    void LeaveMemory(BitMap* bitMap);
    void DeleteBitMapOn(BitMap* bitMap);  // leaves its memory first

    // ---- tracing
    // While set, the graphics library writes a trace line for BltBitMapRastPort
    // ("BltBitMapRastPort SRCX SRCY DSTX DSTY WIDTH HEIGHT 0xc0") and WaitBOVP.
    void SetTrace(Trace* trace);

    // ---- reports
    // The latest text a library handed over with PutReport on the calling task, and
    // forgets it ("" when there is none).
    std::string TakeReport();

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace sys
