// Loading library files: dlopen, the resident description, Init; and unloading them
// again once the library hands back the segment list it was given. A resident linked
// into the program takes the same road without the file.
#include <dlfcn.h>

#include <algorithm>
#include <filesystem>

#include "system/internal.h"

namespace sys {
namespace {

// dlerror() starts with the path, which our message already names.
std::string LoaderReason(const std::string& path) {
    const char* text = dlerror();
    std::string reason = text ? text : "unknown error";
    if (reason.compare(0, path.size() + 2, path + ": ") == 0) reason.erase(0, path.size() + 2);
    return reason;
}

// Why the resident cannot be used, or "" when it can.
std::string CheckResident(const Resident* resident, const std::string& baseName) {
    if (!resident) return "no resident description";
    if (resident->matchWord != RTC_MATCHWORD) return "resident description has no match word";
    if (resident->type != NT_LIBRARY) return "resident is not a library";
    std::string name = resident->name ? resident->name : "";
    if (name != baseName) return "resident is named \"" + name + "\", not \"" + baseName + "\"";
    return "";
}

}  // namespace

Library* System::LoadLibraryFile(const std::string& path, std::string* error) {
    std::filesystem::path file(path);
    // Without a slash dlopen would search the library path instead of opening the file.
    std::string openPath = path.find('/') == std::string::npos ? "./" + path : path;
    void* handle = dlopen(openPath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        if (error) *error = path + ": not a loadable library (" + LoaderReason(openPath) + ")";
        return nullptr;
    }
    auto* resident = static_cast<const Resident*>(dlsym(handle, kResidentSymbol));
    std::error_code ignored;
    auto folder = std::filesystem::absolute(file, ignored).parent_path() / "catalogs";
    Library* base = impl_->InitResident(resident, file.filename().string(), handle, folder.string(), path, error);
    if (!base) dlclose(handle);
    return base;
}

Library* System::LoadResident(const Resident* resident, const std::string& catalogFolder, std::string* error) {
    std::string name = resident && resident->name ? resident->name : "";
    return impl_->InitResident(resident, name, nullptr, catalogFolder, name, error);
}

Library* System::Impl::InitResident(const Resident* resident, const std::string& baseName, void* handle,
                                    const std::string& catalogFolder, const std::string& source, std::string* error) {
    std::string why = CheckResident(resident, baseName);
    if (why.empty()) {
        uint32_t segList;
        {
            std::lock_guard lock(mutex);
            segList = ++lastSegList;
        }
        std::lock_guard forbid(libraryLock);
        Library* base = resident->Init ? resident->Init(&exec, segList) : nullptr;
        if (base) {
            std::lock_guard lock(mutex);
            files.push_back({handle, catalogFolder, segList, base});
            return base;
        }
        why = "initialisation failed";
    }
    if (error) *error = source + ": " + why;
    return nullptr;
}

bool System::UnloadLibrary(Library* base) {
    {
        std::lock_guard lock(impl_->mutex);
        auto& files = impl_->files;
        bool fromFile = std::any_of(files.begin(), files.end(), [base](const LoadedFile& f) { return f.base == base; });
        bool listed = false;
        for (Library* on = impl_->libraries; on && !listed; on = on->next) listed = on == base;
        if (!fromFile && !listed) return false;
    }
    if (!base->vectors || !base->vectors->Expunge) return false;
    uint32_t segList;
    {
        std::lock_guard forbid(impl_->libraryLock);
        segList = base->vectors->Expunge(base);
    }
    if (segList) impl_->UnloadSegment(segList);  // a library made in-process has no file
    return segList != 0;
}

bool System::Impl::UnloadSegment(uint32_t segList) {
    void* handle;
    {
        std::lock_guard lock(mutex);
        auto it =
            std::find_if(files.begin(), files.end(), [segList](const LoadedFile& f) { return f.segList == segList; });
        if (it == files.end()) return false;
        handle = it->handle;
        files.erase(it);
    }
    if (handle) dlclose(handle);  // a resident linked into the program has no file
    return true;
}

}  // namespace sys
