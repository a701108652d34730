/*
 * Implements the module as a shared library with one public base and a further base for each task
 * that opens it. LibOpen finds the calling task's base or builds one with its own system
 * libraries, pool and preferences; the calls that describe the module and create instances work on
 * that base's data. Open counts are kept on both levels: a task's base goes at its own last close,
 * and the public base is removed only when nobody has it open. InitModule has to run first, as it
 * makes the public base.
 */
#include "module/library.h"

#include <cstdio>
#include <new>

#include "module/frame_step.h"
#include "module/instance.h"

namespace {

void CopyText(char* out, size_t size, const char* text) { std::snprintf(out, size, "%s", text); }

// The tags hold the addresses of the strings inside this same block, so it has to be filled where
// it will stay; a copy would still point at the old strings.
void FillIdentity(IdentityBlock& id) {
    CopyText(id.libraryName, sizeof id.libraryName, kModuleFileName);
    CopyText(id.idString, sizeof id.idString, kModuleIdString);
    CopyText(id.name, sizeof id.name, kModuleName);
    CopyText(id.maker, sizeof id.maker, kModuleMaker);
    CopyText(id.description, sizeof id.description, "Blanker");
    const uint32_t tags[][2] = {
        {0x8100100a, 1},
        {0x8100100e, 1},
        {0x8100100f, 160},
        {0x81001010, 4000},
        {0x81001000, AddressOf(id.name)},
        {0x81001001, AddressOf(id.idString)},
        {0x81001004, AddressOf(id.maker)},
        {0x81001002, AddressOf(id.description)},
        {TAG_DONE, 0},
    };
    // The loop below relies on the two arrays having equal lengths, with TAG_DONE landing in the
    // last slot.
    static_assert(sizeof tags / sizeof tags[0] == sizeof id.tags / sizeof id.tags[0]);
    for (size_t i = 0; i < sizeof tags / sizeof tags[0]; ++i) {
        id.tags[i].ti_Tag = tags[i][0];
        id.tags[i].ti_Data = tags[i][1];
    }
}

// A cleared base with the library's identity: the public one (no `pub`) carries the
// identity block, an opener base points at its public base's.
ModuleBase* NewBase(ExecBase* exec, ModuleBase* pub, uint8_t flags) {
    void* memory = exec->AllocVec(sizeof(ModuleBase), MEMF_PUBLIC | MEMF_CLEAR);
    if (!memory) return nullptr;
    auto* base = new (memory) ModuleBase{};
    if (!pub) FillIdentity(base->identity);
    // An opener's name and id string point into the public base, which therefore has to outlive
    // it.
    const IdentityBlock& id = pub ? pub->identity : base->identity;
    base->type = NT_LIBRARY;
    base->flags = flags;
    base->name = id.libraryName;
    base->idString = id.idString;
    base->version = kModuleVersion;
    base->revision = kModuleRevision;
    base->vectors = &kModuleVectors.library;
    base->exec = exec;
    base->publicBase = pub;
    return base;
}

void FreeBase(ExecBase* exec, ModuleBase* base) {
    base->~ModuleBase();
    exec->FreeVec(base);
}

ModuleBase* PublicOf(Library* base) {
    auto* module = static_cast<ModuleBase*>(base);
    return module->publicBase ? module->publicBase : module;
}

void CloseOpenerLibraries(ExecBase* exec, OpenerData* data) {
    if (data->pool) exec->DeletePool(data->pool);
    exec->CloseLibrary(data->mathDoubleTrans);
    exec->CloseLibrary(data->mathDoubleBasic);
    exec->CloseLibrary(data->graphics);
    exec->CloseLibrary(data->intuition);
    exec->CloseLibrary(data->dos);
}

// A task's first open: its own base and data block, its system libraries and pool,
// then the setup. Null, with everything given back, when any of it fails.
ModuleBase* NewOpener(ModuleBase* pub) {
    ExecBase* exec = pub->exec;
    ModuleBase* opener = NewBase(exec, pub, LIBF_CHANGED | LIBF_SUMUSED);
    if (!opener) return nullptr;
    opener->data = static_cast<OpenerData*>(exec->AllocVec(sizeof(OpenerData), MEMF_PUBLIC | MEMF_CLEAR));
    if (!opener->data) {
        FreeBase(exec, opener);
        return nullptr;
    }
    OpenerData* data = opener->data;
    // Each open is tried only if the one before it succeeded, so after the first failure the rest
    // stay null and testing the pool alone covers the whole chain.
    data->dos = static_cast<DosBase*>(exec->OpenLibrary("dos.library", 50));
    if (data->dos) data->intuition = exec->OpenLibrary("intuition.library", 50);
    if (data->intuition) data->graphics = static_cast<GfxBase*>(exec->OpenLibrary("graphics.library", 50));
    if (data->graphics) data->mathDoubleBasic = exec->OpenLibrary("mathieeedoubbas.library", 37);
    if (data->mathDoubleBasic) data->mathDoubleTrans = exec->OpenLibrary("mathieeedoubtrans.library", 37);
    if (data->mathDoubleTrans) data->pool = exec->CreatePool(MEMF_PUBLIC | MEMF_CLEAR, 4096, 256);

    opener->owner = exec->FindTask();

    // A failed OpenerSetup has already undone its own work, so only the libraries, the pool and
    // the memory are left to give back.
    if (!data->pool || !OpenerSetup(opener)) {
        CloseOpenerLibraries(exec, data);
        exec->FreeVec(data);
        FreeBase(exec, opener);
        return nullptr;
    }
    return opener;
}

void FreeOpener(ModuleBase* opener) {
    ExecBase* exec = opener->exec;
    OpenerCleanup(opener);
    CloseOpenerLibraries(exec, opener->data);
    exec->FreeVec(opener->data);
    // link points at the pointer that leads to the opener, so the first entry and later ones are
    // unlinked alike.
    ModuleBase** link = &opener->publicBase->firstOpener;
    while (*link && *link != opener) link = &(*link)->nextOpener;
    if (*link) *link = opener->nextOpener;
    FreeBase(exec, opener);
}

// While the library is open this only records the wish in LIBF_DELEXP and returns 0. Otherwise it
// returns the segment list, read before the base is freed, for the caller to unload.
uint32_t ExpungePublic(ModuleBase* pub) {
    if (pub->openCnt > 0) {
        pub->flags |= LIBF_DELEXP;
        return 0;
    }
    ExecBase* exec = pub->exec;
    uint32_t segList = pub->segList;
    exec->CloseLibrary(pub->utility);
    exec->RemLibrary(pub);
    FreeBase(exec, pub);
    return segList;
}

// A repeated open by the same task returns the same base. If task A opens twice and task B once,
// the public count is 3, A's is 2 and B's is 1. A failed open changes no count.
Library* LibOpen(Library* base) {
    ModuleBase* pub = PublicOf(base);
    Task* task = pub->exec->FindTask();
    ModuleBase* opener = pub->firstOpener;
    while (opener && opener->owner != task) opener = opener->nextOpener;
    if (!opener) {
        opener = NewOpener(pub);
        if (!opener) return nullptr;
        opener->nextOpener = pub->firstOpener;
        pub->firstOpener = opener;
    }
    ++opener->ownOpenCount;
    ++opener->openCnt;
    ++pub->openCnt;
    // A new open cancels an expunge that was put off.
    pub->flags &= uint8_t(~LIBF_DELEXP);
    return opener;
}

uint32_t LibClose(Library* base) {
    auto* opener = static_cast<ModuleBase*>(base);
    ModuleBase* pub = opener->publicBase;
    if (!pub) return 0;  // the public base itself is never opened
    --pub->openCnt;
    --opener->openCnt;
    // This may free the opener, so only pub is used afterwards.
    if (--opener->ownOpenCount == 0) FreeOpener(opener);
    if (pub->openCnt == 0 && (pub->flags & LIBF_DELEXP)) return ExpungePublic(pub);
    return 0;
}

uint32_t LibExpunge(Library* base) { return ExpungePublic(PublicOf(base)); }

int32_t LibQueryIdentity(Library* base, uint32_t tag, be32* value) {
    ModuleBase* pub = PublicOf(base);
    const TagItem* item = pub->utility->FindTagItem(tag, pub->identity.tags);
    if (!item) return kFalse;
    *value = item->ti_Data;
    return kTrue;
}

ModuleDescriptor* LibDescribe(Library* base) {
    auto* module = static_cast<ModuleBase*>(base);
    // The public base has no data block, so it yields null.
    return module->data ? Descriptor(module->data->prefs) : nullptr;
}

void* LibCreateInstance(Library* base, const TagItem* tags) {
    auto* module = static_cast<ModuleBase*>(base);
    return module->data ? CreateInstance(module->exec, module->data, tags) : nullptr;
}

int32_t LibEndInstance(Library*, void* instance) { return EndInstance(static_cast<BlankerInstance*>(instance)); }

int32_t LibAnimateFrame(Library*, void* instance) { return AnimateFrame(static_cast<BlankerInstance*>(instance)); }

}  // namespace

const BlankerVectors kModuleVectors = {
    {LibOpen, LibClose, LibExpunge, LibQueryIdentity}, LibDescribe, LibCreateInstance, LibEndInstance, LibAnimateFrame,
};

Library* InitModule(ExecBase* exec, uint32_t segList) {
    if (exec->version < 39) return nullptr;
    auto* utility = static_cast<UtilityBase*>(exec->OpenLibrary("utility.library", 39));
    if (!utility) return nullptr;
    ModuleBase* pub = NewBase(exec, nullptr, LIBF_CHANGED | LIBF_SUMUSED | LIBF_QUERYINFO);
    if (!pub) {
        exec->CloseLibrary(utility);
        return nullptr;
    }
    pub->segList = segList;
    pub->utility = utility;
    // Done last, because other tasks can find and open the base from here on.
    exec->AddLibrary(pub);
    return pub;
}

bool OpenerSetup(ModuleBase* opener) {
    OpenerData* data = opener->data;
    ExecBase* exec = opener->exec;
    OpenStringCatalog(data->prefs, exec);
    // A missing GL library does not fail the setup; the pointer stays null and CreateInstance
    // reports it later.
    data->gl = static_cast<TinyGLBase*>(exec->OpenLibrary("tinygl.library", 0));
    if (BuildPrefs(data->prefs, exec, data->pool)) return true;
    exec->CloseLibrary(data->gl);
    data->gl = nullptr;
    CloseStringCatalog(data->prefs, exec);
    return false;
}

void OpenerCleanup(ModuleBase* opener) {
    OpenerData* data = opener->data;
    ExecBase* exec = opener->exec;
    // Has to happen before the caller deletes the pool, which the preferences were built with.
    ReleasePrefs(data->prefs, exec, data->pool);
    exec->CloseLibrary(data->gl);
    data->gl = nullptr;
    CloseStringCatalog(data->prefs, exec);
}
