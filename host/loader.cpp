/*
 * Finds the module file and its catalogs, then loads and opens the module in two steps: loading
 * gives the public base, and opening that by name gives the base callers use. OpenBlankerModule
 * starts from a file and OpenLinkedModule from a resident, and both finish in OpenLoaded, which
 * undoes the load if the open fails. CloseBlankerModule reverses the two steps.
 */
#include "host/loader.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace {

// Beside the programs of a build tree; an installed program never has it.
constexpr const char* kBuildTreeMarker = "lumitrail-build-tree";

std::string ExecutableFolder() {
    char path[4096];
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    // readlink adds no NUL, so the string is built from the returned length. A failure gives an
    // empty folder, which FindProgramFolders takes as not being a build tree.
    if (n <= 0) return {};
    std::string text(path, size_t(n));
    return text.substr(0, text.rfind('/'));
}

bool IsFolder(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Empty when `path` is a regular file, else what is wrong with it.
std::string FileProblem(const std::string& path) {
    struct stat info;
    if (stat(path.c_str(), &info) != 0) return errno == ENOENT ? "not there" : std::strerror(errno);
    if (!S_ISREG(info.st_mode)) return "not a file";
    if (access(path.c_str(), R_OK) != 0) return std::strerror(errno);
    return {};
}

std::string Listed(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += "\n  " + line;
    return text;
}

// Opens a module whose public base is loaded (or not: false), unloading it again when
// it cannot be opened.
bool OpenLoaded(sys::System& system, OpenModule& module, std::string* error) {
    // The loader has already set *error when there is no public base, so it is left as it is.
    if (!module.publicBase) return false;
    module.base = system.exec()->OpenLibrary(module.publicBase->name, 0);
    if (!module.base) {
        std::string report = system.TakeReport();
        *error = module.path + ": the module could not be opened" + (report.empty() ? "" : ": " + report);
        // Clearing the pointer after unloading keeps a later CloseBlankerModule from unloading the
        // library twice.
        system.UnloadLibrary(module.publicBase);
        module.publicBase = nullptr;
        return false;
    }
    return true;
}

}  // namespace

ProgramFolders FindProgramFolders() {
    const std::string exe = ExecutableFolder();
    ProgramFolders folders;
    folders.buildTree = !exe.empty() && access((exe + "/" + kBuildTreeMarker).c_str(), F_OK) == 0;
    if (folders.buildTree) {
        // catalogs stays empty here, which leaves the folder beside the module as the one place to
        // look.
        folders.modules = exe;
    } else {
        const std::filesystem::path bin(exe);
        folders.modules = (bin / LUMITRAIL_MODULES_FROM_BIN).lexically_normal().string();
        folders.catalogs = (bin / LUMITRAIL_DATA_FROM_BIN / "catalogs").lexically_normal().string();
    }
    return folders;
}

std::vector<std::string> ModuleCandidates(const std::string& fileName) {
    std::vector<std::string> folders;
    if (const char* list = std::getenv("LUMITRAIL_MODULE_PATH")) {
        std::string text = list;
        // Running while start equals the size handles a last entry without a colon. For "a::b" the
        // passes give "a", nothing and "b", then start is 5 and the loop ends.
        for (size_t start = 0; start <= text.size();) {
            size_t end = text.find(':', start);
            if (end == std::string::npos) end = text.size();
            // An empty entry is skipped; joined with "/" it would name a file in the root folder.
            if (end > start) folders.push_back(text.substr(start, end - start));
            start = end + 1;
        }
    }
    folders.push_back(FindProgramFolders().modules);
    std::vector<std::string> files;
    for (const std::string& folder : folders) files.push_back(folder + "/" + fileName);
    return files;
}

bool OpenBlankerModule(sys::System& system, const std::string& fileName, OpenModule& module, std::string* error) {
    std::vector<std::string> looked;
    for (const std::string& path : ModuleCandidates(fileName)) {
        // Only a path that is missing, unreadable or no regular file moves the search on. The
        // first usable file decides the result: if its catalogs are missing or it fails to load or
        // open, later folders are not tried.
        if (std::string problem = FileProblem(path); !problem.empty()) {
            looked.push_back(path + ": " + problem);
            continue;
        }
        const ProgramFolders program = FindProgramFolders();
        // Candidates are built as folder + "/" + name, so rfind finds a slash.
        std::vector<std::string> catalogs{path.substr(0, path.rfind('/')) + "/catalogs"};
        if (!program.catalogs.empty()) catalogs.push_back(program.catalogs);
        bool anyCatalogs = false;
        for (const std::string& folder : catalogs) anyCatalogs = anyCatalogs || IsFolder(folder);
        if (!anyCatalogs) {
            *error = "no catalog folder for " + path + "; looked in:" + Listed(catalogs);
            return false;
        }
        // The folder beside the module, entry 0, is left out of this list, which is therefore
        // empty in a build tree. It is set before the load.
        system.SetCatalogFolders({catalogs.begin() + 1, catalogs.end()});
        module.path = path;
        module.publicBase = system.LoadLibraryFile(path, error);
        if (!module.publicBase) {
            // The loader's reason is saved before *error is overwritten with the full list.
            looked.push_back(*error);
            *error = "cannot use the module " + fileName + "; looked in:" + Listed(looked);
            return false;
        }
        return OpenLoaded(system, module, error);
    }
    *error = "the module " + fileName + " was not found; looked in:" + Listed(looked) +
             "\n(LUMITRAIL_MODULE_PATH adds folders to look in first)";
    return false;
}

bool OpenLinkedModule(sys::System& system, const Resident* resident, const std::string& catalogFolder,
                      OpenModule& module, std::string* error) {
    // The path is set before loading because OpenLoaded puts it in its message; a null resident or
    // name gives an empty one.
    module.path = resident && resident->name ? resident->name : "";
    module.publicBase = system.LoadResident(resident, catalogFolder, error);
    return OpenLoaded(system, module, error);
}

void CloseBlankerModule(sys::System& system, OpenModule& module) {
    // The opened base is closed before its library is unloaded. Resetting the module afterwards
    // makes a second call do nothing.
    if (module.base) system.exec()->CloseLibrary(module.base);
    if (module.publicBase) system.UnloadLibrary(module.publicBase);
    module = {};
}
