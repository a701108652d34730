/*
 * Builds an ordered list of the paths where a module file may be, takes the first that is a
 * readable regular file, and loads and opens it through the system object. Two platform halves
 * define the same helpers, so the code after them needs no platform branches. Opening has two
 * steps, the public base and then this thread's base; closing undoes them in reverse. What was
 * wrong at each path passed over is collected as a line of text for the final message.
 */
#include "host/core/open_module.h"

#include <sys/stat.h>
#include <unistd.h>
#ifdef _WIN32
#include <io.h>
#include <windows.h>

#include "system/wide.h"
#endif

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>

namespace {

// Beside the programs of a build tree; an installed program never has it.
constexpr const char* kBuildTreeMarker = "lumitrail-build-tree";

#ifdef _WIN32
// Windows' lists of folders are PATH's, split at ';': "C:\\..." holds a ':'.
constexpr char kFolderListSeparator = ';';

std::optional<std::string> ModulePath() { return sys::Environment("LUMITRAIL_MODULE_PATH"); }

// Wide, for names the ANSI code page does not hold.
using FileInfo = struct _stat64;
int InfoOf(const std::string& path, FileInfo* info) { return _wstat64(sys::Wide(path).c_str(), info); }
int AccessTo(const std::string& path, int mode) { return _waccess(sys::Wide(path).c_str(), mode); }

// In UTF-8 with '/' between names, as the paths made from it expect.
bool ExecutableFolder(std::string& folder, std::string* problem) {
    // Room for the longest path Windows allows, with its NUL.
    std::wstring path(32768, L'\0');
    const DWORD n = GetModuleFileNameW(nullptr, path.data(), DWORD(path.size()));
    // 0 is a failure. A whole path's count leaves out the NUL and so is below the buffer's size; a
    // count equal to the size means the path was cut.
    if (n == 0 || n >= path.size()) {
        *problem = "GetModuleFileNameW: not a whole path";
        return false;
    }
    path.resize(n);
    std::string text = sys::Utf8(path);
    std::replace(text.begin(), text.end(), '\\', '/');
    folder = text.substr(0, text.rfind('/'));
    return true;
}
#else
constexpr char kFolderListSeparator = ':';

// An unset variable gives nullopt and an empty one an empty string; ModuleCandidates gets no
// folder from either.
std::optional<std::string> ModulePath() {
    const char* list = std::getenv("LUMITRAIL_MODULE_PATH");
    return list ? std::optional<std::string>(list) : std::nullopt;
}

using FileInfo = struct stat;
int InfoOf(const std::string& path, FileInfo* info) { return stat(path.c_str(), info); }
int AccessTo(const std::string& path, int mode) { return access(path.c_str(), mode); }

// The folder of the running executable; false with *problem when the kernel does not
// say (no /proc mounted, a path too long to read whole).
bool ExecutableFolder(std::string& folder, std::string* problem) {
    constexpr const char* kSelf = "/proc/self/exe";
    char path[4096];
    const ssize_t n = readlink(kSelf, path, sizeof path);
    if (n < 0) {
        *problem = std::string(kSelf) + ": " + std::strerror(errno);
        return false;
    }
    // readlink cuts a long path without an error, so a count that fills the buffer may be a cut
    // path and is refused.
    if (size_t(n) == sizeof path || path[0] != '/') {
        *problem = std::string(kSelf) + ": not a whole path";
        return false;
    }
    // Made from the count, since readlink writes no NUL.
    const std::string text(path, size_t(n));
    const size_t slash = text.rfind('/');
    // For a program directly in the root, "/name", the part before the slash would be empty, so
    // "/" is given instead.
    folder = slash == 0 ? "/" : text.substr(0, slash);
    return true;
}
#endif

bool IsFolder(const std::string& path) {
    FileInfo info;
    return InfoOf(path, &info) == 0 && S_ISDIR(info.st_mode);
}

// Empty when `path` is a regular file, else what is wrong with it.
std::string FileProblem(const std::string& path) {
    FileInfo info;
    if (InfoOf(path, &info) != 0) return errno == ENOENT ? "not there" : std::strerror(errno);
    if (!S_ISREG(info.st_mode)) return "not a file";
    // Asked here so that an unreadable file is passed over with its reason and the search goes on;
    // a file that fails later, in the load, ends the search.
    if (AccessTo(path, R_OK) != 0) return std::strerror(errno);
    return {};
}

// Each line brings its own line break and indent, so the list can directly follow a colon.
std::string Listed(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += "\n  " + line;
    return text;
}

// Opens a module whose public base is loaded (or not: false), unloading it again when
// it cannot be opened.
bool OpenLoaded(sys::System& system, OpenModule& module, std::string* error) {
    // *error is left alone here: it holds what the failed load put there.
    if (!module.publicBase) return false;
    module.base = system.exec()->OpenLibrary(module.publicBase->name, 0);
    if (!module.base) {
        std::string report = system.TakeReport();
        *error = module.path + ": the module could not be opened" + (report.empty() ? "" : ": " + report);
        system.UnloadLibrary(module.publicBase);
        // Cleared so that a later CloseBlankerModule does not unload the library a second time.
        module.publicBase = nullptr;
        return false;
    }
    return true;
}

}  // namespace

ProgramFolders FindProgramFolders() {
    ProgramFolders folders;
    std::string exe;
    folders.found = ExecutableFolder(exe, &folders.problem);
    // Folders made from nothing would be relative to the current folder: none at all.
    if (!folders.found) return folders;
    // Only the marker's existence counts, not what is in it.
    folders.buildTree = AccessTo(exe + "/" + kBuildTreeMarker, F_OK) == 0;
    if (folders.buildTree) {
        folders.modules = exe;
    } else {
        const std::filesystem::path bin(exe);
        // The macros are joined to the executable's folder and each ".." is folded away:
        // /opt/x/bin with ../lib/lumitrail becomes /opt/x/lib/lumitrail. This works on the text
        // alone, so the folders need not exist and links are not followed.
        folders.modules = (bin / LUMITRAIL_MODULES_FROM_BIN).lexically_normal().string();
        folders.catalogs = (bin / LUMITRAIL_DATA_FROM_BIN / "catalogs").lexically_normal().string();
    }
    return folders;
}

std::vector<std::string> ModuleCandidates(const std::string& fileName) {
    std::vector<std::string> folders;
    if (const std::optional<std::string> list = ModulePath()) {
        const std::string& text = *list;
        // Empty parts are skipped: split at ':', "a::b" gives "a" and "b", as the middle part has
        // end equal to start. After the last part, start is one past the text's size, which ends
        // the loop.
        for (size_t start = 0; start <= text.size();) {
            size_t end = text.find(kFolderListSeparator, start);
            if (end == std::string::npos) end = text.size();
            if (end > start) folders.push_back(text.substr(start, end - start));
            start = end + 1;
        }
    }
    // Last, so that a module in a folder of the variable is found before the program's own.
    if (const ProgramFolders program = FindProgramFolders(); program.found) folders.push_back(program.modules);
    std::vector<std::string> files;
    for (const std::string& folder : folders) files.push_back(folder + "/" + fileName);
    return files;
}

// A candidate with a file problem is noted and passed over, but the first good file settles the
// outcome: if it has no catalog folder or does not load, the call fails without trying the
// candidates after it.
bool OpenBlankerModule(sys::System& system, const std::string& fileName, OpenModule& module, std::string* error) {
    const ProgramFolders program = FindProgramFolders();
    const std::string unknown = "the program's own folder could not be found (" + program.problem + ")";
    std::vector<std::string> looked;
    for (const std::string& path : ModuleCandidates(fileName)) {
        if (std::string problem = FileProblem(path); !problem.empty()) {
            looked.push_back(path + ": " + problem);
            continue;
        }
        // Each candidate was joined with a '/', so rfind finds one: "/a/Lumitrail.btd" gives
        // "/a/catalogs".
        std::vector<std::string> catalogs{path.substr(0, path.rfind('/')) + "/catalogs"};
        if (!program.catalogs.empty()) catalogs.push_back(program.catalogs);
        bool anyCatalogs = false;
        for (const std::string& folder : catalogs) anyCatalogs = anyCatalogs || IsFolder(folder);
        if (!anyCatalogs) {
            *error = "no catalog folder for " + path + "; looked in:" + Listed(catalogs) +
                     (program.found ? "" : "\n(" + unknown + ")");
            return false;
        }
        // The folder beside the module, the first entry, is not passed on. The list is empty when
        // the program has no catalog folder of its own, as in a build tree.
        system.SetCatalogFolders({catalogs.begin() + 1, catalogs.end()});
        module.path = path;
        module.publicBase = system.LoadLibraryFile(path, error);
        if (!module.publicBase) {
            // The load's message is still in *error; it is saved in the list before the next
            // statement overwrites it.
            looked.push_back(*error);
            *error = "cannot use the module " + fileName + "; looked in:" + Listed(looked);
            return false;
        }
        return OpenLoaded(system, module, error);
    }
    // With the program's folder known there is at least one candidate, so an empty list means that
    // it is unknown and `unknown` holds a real reason.
    if (looked.empty())
        *error = "the module " + fileName + " was not found: " + unknown + " and LUMITRAIL_MODULE_PATH names no folder";
    else
        *error = "the module " + fileName + " was not found; looked in:" + Listed(looked) +
                 (program.found ? "\n(LUMITRAIL_MODULE_PATH adds folders to look in first)" : "\n(" + unknown + ")");
    return false;
}

bool OpenLinkedModule(sys::System& system, const Resident* resident, const std::string& catalogFolder,
                      OpenModule& module, std::string* error) {
    // Set before opening, because OpenLoaded starts its message with the path. A null or nameless
    // resident gives an empty one.
    module.path = resident && resident->name ? resident->name : "";
    module.publicBase = system.LoadResident(resident, catalogFolder, error);
    return OpenLoaded(system, module, error);
}

// The thread's base is closed before the library it was opened from is unloaded. Null bases are
// skipped and the module is reset, so a call after a failed open, or a second call, does nothing.
void CloseBlankerModule(sys::System& system, OpenModule& module) {
    if (module.base) system.exec()->CloseLibrary(module.base);
    if (module.publicBase) system.UnloadLibrary(module.publicBase);
    module = {};
}
