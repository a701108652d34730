// Finding and opening blanker modules.
//
// The module file Lumitrail.btd is looked for in the folders of LUMITRAIL_MODULE_PATH
// (colon-separated, in order; on Windows split at ';', as PATH is), then in the
// program's own module folder: beside the executable when it runs in the build tree
// (the build leaves a marker file beside its programs), else <exe>/../lib/lumitrail of
// the install the executable belongs to. Nowhere else: no compiled-in folder, no
// current folder, and no program folder when the executable's own cannot be found.
//
// Catalogs are looked for beside the module (<its folder>/catalogs), then in the
// install's data folder <exe>/../share/lumitrail/catalogs; at least one must be there.
#pragma once

#include <string>
#include <vector>

#include "platform/blanker.h"
#include "system/system.h"

// The module file every command of the program opens.
constexpr const char* kModuleFile = "Lumitrail.btd";

struct OpenModule {
    std::string path;
    Library* publicBase = nullptr;  // from the file's Init
    Library* base = nullptr;        // this thread's opener base
};

// Where this program keeps its module and catalogs, found from the executable.
struct ProgramFolders {
    bool found = false;   // the executable's folder is known; otherwise the folders are empty
    std::string problem;  // why it is not
    bool buildTree = false;
    std::string modules;   // the program's own module folder
    std::string catalogs;  // the install's catalog folder; empty in the build tree
};
ProgramFolders FindProgramFolders();

// The files that would be tried, in order.
std::vector<std::string> ModuleCandidates(const std::string& fileName);

// Loads and opens the module and tells the system where its catalogs are; false with
// a message naming every place looked in, in order, and what was wrong there.
bool OpenBlankerModule(sys::System& system, const std::string& fileName, OpenModule& module, std::string* error);
// The same for a module linked into the program (where nothing can be loaded), its
// catalogs looked for in `catalogFolder` first; `path` is the resident's name.
bool OpenLinkedModule(sys::System& system, const Resident* resident, const std::string& catalogFolder,
                      OpenModule& module, std::string* error);
void CloseBlankerModule(sys::System& system, OpenModule& module);
