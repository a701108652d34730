// A small library file for the loader tests. The build makes variants of it:
// FIXTURE_NAME is the resident's name, FIXTURE_SYMBOL the name it is exported under,
// FIXTURE_INIT_FAILS makes Init refuse.
#include "platform/exec.h"

namespace {

ExecBase* exec;
uint32_t segList;
Library publicBase;

uint32_t Expunge(Library* base) {
    if (base->openCnt > 0) {
        base->flags |= LIBF_DELEXP;
        return 0;
    }
    exec->RemLibrary(base);
    return segList;
}

// Each opener gets a base of its own.
Library* Open(Library* base) {
    ++base->openCnt;
    auto* opener = new Library(*base);
    opener->next = nullptr;
    return opener;
}

uint32_t Close(Library* opener) {
    delete opener;
    if (--publicBase.openCnt == 0 && (publicBase.flags & LIBF_DELEXP)) return Expunge(&publicBase);
    return 0;
}

int32_t QueryIdentity(Library*, uint32_t, be32*) { return kFalse; }

const LibraryVectors kVectors = {Open, Close, Expunge, QueryIdentity};

Library* Init(ExecBase* system, uint32_t seg) {
    if (FIXTURE_INIT_FAILS) return nullptr;
    exec = system;
    segList = seg;
    publicBase.name = FIXTURE_NAME;
    publicBase.version = 7;
    publicBase.vectors = &kVectors;
    exec->AddLibrary(&publicBase);
    return &publicBase;
}

}  // namespace

extern "C" __attribute__((visibility("default")))
const Resident FIXTURE_SYMBOL = {RTC_MATCHWORD, 0, 7, NT_LIBRARY, 0, FIXTURE_NAME, "fixture 7.0", Init, 0, nullptr};
