/*
 * Sets up a simulated system with the module in it and drives the module's entry points for the
 * tests. A Rig loads the module, Open gives a base, Create starts an instance on a HostScreen,
 * Animate advances the virtual clock and makes one call, and End must come before the base is
 * closed.
 */
#include "tests/reliability/rig.h"

#include "module/library.h"

namespace {

sys::SystemOptions VirtualFrom(DateStamp start) {
    sys::SystemOptions options;
    options.virtualTime = true;
    options.start = start;
    return options;
}

}  // namespace

// gl is given the address of system's ledger, so system has to be constructed first.
Rig::Rig(DateStamp start, softgl::Threads threads) : system(VirtualFrom(start)), gl(&system.ledger(), threads) {
    system.SetGL(&gl);
    publicBase = InitModule(system.exec(), 1);
}

Rig::~Rig() { Unload(); }

Library* Rig::Open() { return publicBase ? exec()->OpenLibrary(kModuleFileName, 0) : nullptr; }

// A refused unload keeps publicBase, so it can be tried again; once it is null, further calls,
// such as the destructor's, do nothing and return true.
bool Rig::Unload() {
    if (publicBase && system.UnloadLibrary(publicBase)) publicBase = nullptr;
    return !publicBase;
}

HostScreen::HostScreen(sys::System& s, int32_t width, int32_t height, const SettingTags& settings) : system(s) {
    std::string error;
    made = MakeTarget(system, width, height, true, nullptr, settings, target, &error);
}

HostScreen::~HostScreen() { FreeTarget(system, target); }

BlankerInstance* Create(Library* base, const HostScreen& screen) {
    return static_cast<BlankerInstance*>(BlankerVectorsOf(base)->CreateInstance(base, screen.target.tags));
}

void End(Library* base, BlankerInstance* instance) { BlankerVectorsOf(base)->EndInstance(base, instance); }

// Every animated step moves fadeCounter on (0, 1, 2, 0, ...) and every clear moves
// nextClearTime on, so the two fields tell the calls apart.
Call Animate(Rig& rig, Library* base, BlankerInstance* instance, uint64_t micros) {
    rig.system.Advance(micros);
    int16_t counter = instance->fadeCounter;
    int32_t clearTime = instance->nextClearTime;
    BlankerVectorsOf(base)->AnimateFrame(base, instance);
    // The clear is tested first, so a call that changed both fields counts as Clear.
    if (instance->nextClearTime != clearTime) return Call::Clear;
    return instance->fadeCounter != counter ? Call::Step : Call::Idle;
}

uint64_t PictureHash(const HostScreen& screen) {
    const BitMap& map = *screen.target.bitMap;
    uint64_t hash = 0xcbf29ce484222325u;
    for (uint32_t row = 0; row < map.rows; ++row) {
        // Rows start bytesPerRow apart but only width * 4 bytes of each are hashed, so padding
        // never affects the result.
        const uint8_t* p = map.pixels + size_t(row) * map.bytesPerRow;
        for (uint32_t i = 0; i < map.width * 4; ++i) hash = (hash ^ p[i]) * 0x100000001b3u;
    }
    return hash;
}
