// The module initialised in-process on a virtual system whose GL library is softgl,
// the way a loader would set it up, for the tests that drive it hard: refused
// resources, bad input, long runs and many tasks. Nothing is traced, so a run of
// millions of calls costs only the calls.
#pragma once

#include <cstdint>
#include <string>

#include "host/session.h"
#include "module/instance.h"
#include "platform/dos.h"
#include "softgl/softgl.h"
#include "system/system.h"

struct Rig {
    sys::System system;
    softgl::SoftGL gl;
    Library* publicBase = nullptr;

    explicit Rig(DateStamp start = {17000, 600, 1234}, softgl::Threads threads = {});
    ~Rig();
    Rig(const Rig&) = delete;
    Rig& operator=(const Rig&) = delete;

    ExecBase* exec() { return system.exec(); }
    sys::Ledger& ledger() { return system.ledger(); }
    // The calling task's opener base, or null.
    Library* Open();
    // Expunges the module (every opener must be closed); true when it let go.
    bool Unload();
};

// A host's drawing target with its tag list; freed with the rig's system.
struct HostScreen {
    sys::System& system;
    HostTarget target;
    bool made = false;
    HostScreen(sys::System& s, int32_t width, int32_t height, const SettingTags& settings = {});
    ~HostScreen();
    HostScreen(const HostScreen&) = delete;
    HostScreen& operator=(const HostScreen&) = delete;
    uint32_t errorCode() const { return target.errorCell->get(); }
};

BlankerInstance* Create(Library* base, const HostScreen& screen);
void End(Library* base, BlankerInstance* instance);

// What one AnimateFrame call did.
enum class Call { Idle, Step, Clear };

// Lets `micros` of virtual time pass, then makes one call. The time is the system's:
// where several tasks animate, each call also sees the time the others let pass.
Call Animate(Rig& rig, Library* base, BlankerInstance* instance, uint64_t micros);

// FNV-1a of the target's pixels: tells whether the picture changed.
uint64_t PictureHash(const HostScreen& screen);
