#include "host/loader.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

namespace {

std::string ExecutableFolder() {
    char path[4096];
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return {};
    std::string text(path, size_t(n));
    return text.substr(0, text.rfind('/'));
}

bool IsFile(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

}  // namespace

std::vector<std::string> ModuleCandidates(const std::string& fileName) {
    std::vector<std::string> folders;
    if (const char* list = std::getenv("LUMITRAIL_MODULE_PATH")) {
        std::string text = list;
        for (size_t start = 0; start <= text.size();) {
            size_t end = text.find(':', start);
            if (end == std::string::npos) end = text.size();
            if (end > start) folders.push_back(text.substr(start, end - start));
            start = end + 1;
        }
    }
    folders.push_back(ExecutableFolder());
    folders.push_back(LUMITRAIL_BUILD_DIR);
    folders.push_back(LUMITRAIL_MODULE_DIR);
    std::vector<std::string> files;
    for (const std::string& folder : folders) files.push_back(folder + "/" + fileName);
    return files;
}

bool OpenBlankerModule(sys::System& system, const std::string& fileName, OpenModule& module, std::string* error) {
    std::string tried;
    for (const std::string& path : ModuleCandidates(fileName)) {
        if (!IsFile(path)) {
            tried += (tried.empty() ? "" : ", ") + path;
            continue;
        }
        module.path = path;
        module.publicBase = system.LoadLibraryFile(path, error);
        if (!module.publicBase) return false;
        module.base = system.exec()->OpenLibrary(module.publicBase->name, 0);
        if (!module.base) {
            std::string report = system.TakeReport();
            *error = path + ": the module could not be opened" + (report.empty() ? "" : ": " + report);
            system.UnloadLibrary(module.publicBase);
            module.publicBase = nullptr;
            return false;
        }
        return true;
    }
    *error = fileName + ": not found (looked for " + tried + ")";
    return false;
}

void CloseBlankerModule(sys::System& system, OpenModule& module) {
    if (module.base) system.exec()->CloseLibrary(module.base);
    if (module.publicBase) system.UnloadLibrary(module.publicBase);
    module = {};
}
