// Finding and opening blanker modules.
//
// The module file Lumitrail.btd is looked for beside the executable, in the build
// tree, in the install's library folder and in the folders of LUMITRAIL_MODULE_PATH
// (colon-separated, searched first).
#pragma once

#include <string>
#include <vector>

#include "platform/blanker.h"
#include "system/system.h"

struct OpenModule {
    std::string path;
    Library* publicBase = nullptr;  // from the file's Init
    Library* base = nullptr;        // this thread's opener base
};

// The files that would be tried, in order.
std::vector<std::string> ModuleCandidates(const std::string& fileName);

// Loads and opens the module; false with a one-line message naming the file.
bool OpenBlankerModule(sys::System& system, const std::string& fileName, OpenModule& module,
                       std::string* error);
void CloseBlankerModule(sys::System& system, OpenModule& module);
