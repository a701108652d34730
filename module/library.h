// The module library: its public base, the per-opener bases and their data.
//
// Every task (thread) that opens the module gets its own opener base with a cleared
// data block: the system libraries it uses, a memory pool, the GL library, the
// random state, and the strings, items and descriptor the host reads. The public base
// keeps the list of opener bases and the identity that QueryIdentity answers.
#pragma once

#include "module/version.h"
#include "platform/blanker.h"
#include "platform/dos.h"
#include "platform/gl.h"
#include "platform/graphics.h"
#include "prefs/prefs.h"

struct Task;

constexpr const char* kModuleFileName = "Lumitrail.btd";
constexpr const char* kModuleIdString =
    "$VER: Lumitrail " LUMITRAIL_MODULE_VERSION_TEXT " (18.03.22) by Lumitrail developers";

struct OpenerData {
    uint32_t randomState;  // shared by every instance made through this opener
    DosBase* dos;
    Library* intuition;
    GfxBase* graphics;
    Library* mathDoubleBasic;
    Library* mathDoubleTrans;
    void* pool;
    TinyGLBase* gl;  // null when the GL library could not be opened
    PrefsData prefs;
};

// Identity texts and tags live in the public base, which is exchange memory, so that
// the addresses QueryIdentity hands out fit a 32-bit word.
struct IdentityBlock {
    char libraryName[16];
    char idString[64];
    char name[16];
    char maker[32];
    char description[16];
    TagItem tags[9];
};

struct ModuleBase : Library {
    ExecBase* exec;
    uint32_t segList;
    // public base
    UtilityBase* utility;  // for QueryIdentity
    ModuleBase* firstOpener;
    IdentityBlock identity;
    // opener bases
    ModuleBase* publicBase;
    ModuleBase* nextOpener;
    Task* owner;
    uint16_t ownOpenCount;
    OpenerData* data;
};

// The library's vectors, for the resident description.
extern const BlankerVectors kModuleVectors;
Library* InitModule(ExecBase* exec, uint32_t segList);

// Steps of a task's first open and last close, around the system libraries.
bool OpenerSetup(ModuleBase* opener);
void OpenerCleanup(ModuleBase* opener);
