// Loading library files: dlopen, the resident description, Init; and unloading them
// again once the library hands back the segment list it was given. A resident linked
// into the program takes the same road without the file; on Windows that is the only
// road, as the programs there carry the module in themselves.
#ifndef _WIN32
#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <type_traits>
#include <vector>

#include "system/internal.h"

namespace sys {
namespace {

#ifndef _WIN32
// dlerror() starts with the path, which our message already names.
std::string LoaderReason(const std::string& path) {
    const char* text = dlerror();
    std::string reason = text ? text : "unknown error";
    if (reason.compare(0, path.size() + 2, path + ": ") == 0) reason.erase(0, path.size() + 2);
    return reason;
}
#endif

// Why the resident cannot be used, or "" when it can.
std::string CheckResident(const Resident* resident, const std::string& baseName) {
    if (!resident) return "no resident description";
    if (resident->matchWord != RTC_MATCHWORD) return "resident description has no match word";
    if (resident->type != NT_LIBRARY) return "resident is not a library";
    std::string name = resident->name ? resident->name : "";
    if (name != baseName) return "resident is named \"" + name + "\", not \"" + baseName + "\"";
    return "";
}

#ifndef _WIN32
// The object files of this machine's word size.
constexpr bool kWide = sizeof(void*) == 8;
using Ehdr = std::conditional_t<kWide, Elf64_Ehdr, Elf32_Ehdr>;
using Phdr = std::conditional_t<kWide, Elf64_Phdr, Elf32_Phdr>;
using Shdr = std::conditional_t<kWide, Elf64_Shdr, Elf32_Shdr>;
constexpr unsigned char kClass = kWide ? ELFCLASS64 : ELFCLASS32;

// A table of `count` records of `size` bytes from `offset`, read whole; false when the
// file ends before the table does.
template <typename Record>
bool ReadTable(int fd, uint64_t fileSize, uint64_t offset, uint64_t count, std::vector<Record>& records) {
    if (offset > fileSize || count > (fileSize - offset) / sizeof(Record)) return false;
    records.resize(size_t(count));
    const size_t bytes = size_t(count) * sizeof(Record);
    return pread(fd, records.data(), bytes, off_t(offset)) == ssize_t(bytes);
}

bool Inside(uint64_t fileSize, uint64_t offset, uint64_t length) {
    return offset <= fileSize && length <= fileSize - offset;
}

// Why the object file at `fd` is cut short, or "" when it is not. dlopen maps the
// segments of a file without looking at its size, and the first touch of a page past
// the end of the file kills the process with SIGBUS; so every header, segment and
// section must lie inside the file. A file that is no object file of this machine is
// left to dlopen, which reads its header before it maps anything.
std::string Incomplete(int fd) {
    struct stat info;
    if (fstat(fd, &info) != 0) return std::strerror(errno);
    const uint64_t size = uint64_t(info.st_size);
    const auto cut = [size](const char* what) {
        return "not a complete module (it ends at byte " + std::to_string(size) + ", within its " + what + ")";
    };
    Ehdr header{};
    const ssize_t got = pread(fd, &header, sizeof header, 0);
    if (got < 0) return std::strerror(errno);
    const size_t magic = std::min<size_t>(size_t(got), SELFMAG);
    if (std::memcmp(header.e_ident, ELFMAG, magic) != 0) return {};
    if (size_t(got) > EI_CLASS && header.e_ident[EI_CLASS] != kClass) return {};
    if (size_t(got) < sizeof header) return cut("header");
    if (header.e_phentsize != sizeof(Phdr)) return {};
    std::vector<Phdr> segments;
    if (!ReadTable(fd, size, header.e_phoff, header.e_phnum, segments)) return cut("program headers");
    for (const Phdr& segment : segments)
        if (!Inside(size, segment.p_offset, segment.p_filesz)) return cut("segments");
    if (header.e_shnum == 0) return {};
    std::vector<Shdr> sections;
    if (header.e_shentsize != sizeof(Shdr) || !ReadTable(fd, size, header.e_shoff, header.e_shnum, sections))
        return cut("section headers");
    for (const Shdr& section : sections)
        if (section.sh_type != SHT_NOBITS && !Inside(size, section.sh_offset, section.sh_size)) return cut("sections");
    return {};
}

// "" when the file at `path` can be handed to dlopen (or cannot be opened, which
// dlopen then says), else why not.
std::string CheckObjectFile(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    std::string why = Incomplete(fd);
    close(fd);
    return why;
}

#endif

}  // namespace

#ifdef _WIN32
Library* System::LoadLibraryFile(const std::string& path, std::string* error) {
    if (error) *error = path + ": not a loadable library (this program has its module built in)";
    return nullptr;
}
#else
Library* System::LoadLibraryFile(const std::string& path, std::string* error) {
    std::filesystem::path file(path);
    if (std::string why = CheckObjectFile(path); !why.empty()) {
        if (error) *error = path + ": " + why;
        return nullptr;
    }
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

#endif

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
    [[maybe_unused]] void* handle;  // always null on Windows
    {
        std::lock_guard lock(mutex);
        auto it =
            std::find_if(files.begin(), files.end(), [segList](const LoadedFile& f) { return f.segList == segList; });
        if (it == files.end()) return false;
        handle = it->handle;
        files.erase(it);
    }
#ifndef _WIN32
    if (handle) dlclose(handle);  // a resident linked into the program has no file
#endif
    return true;
}

}  // namespace sys
