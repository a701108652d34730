// The files of Windows: wide paths; the temporary file open sharing neither writes nor
// deletes while it is written (the writer's lock: nobody else changes or removes it),
// flushed with FlushFileBuffers, then put in place by one MoveFileExW over the old file.
// ReplaceFileW is not used: where it fails to move the new file in it can leave the old
// one gone.
#include <windows.h>
// After windows.h, which it needs.
#include <bcrypt.h>
#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>

#include "host/core/files.h"
#include "host/core/files_platform.h"
#include "system/wide.h"

namespace {

// The errno of a Windows error, for the callers that tell reasons apart (a file or
// folder missing, one there already).
int ErrnoOf(DWORD code) {
    switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH: return ENOENT;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: return EEXIST;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION: return EACCES;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return ENOSPC;
    case ERROR_FILENAME_EXCED_RANGE: return ENAMETOOLONG;
    case ERROR_INVALID_NAME: return EINVAL;
    default: return EIO;
    }
}

// With "/" between names, as the host's paths are split.
std::string Slashed(std::string path) {
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

int64_t Ticks(const FILETIME& time) { return int64_t(uint64_t(time.dwHighDateTime) << 32 | time.dwLowDateTime); }

// Removes the temporary files of ours that killed programs left in `folder`: files with
// our names unchanged for kStaleSeconds. A writer's own file stays, stopped or not: it
// is open without sharing deletes, so DeleteFileW fails while the writer lives.
// Windows' permissions decide whose files may go.
void RemoveStaleTemporaries(const std::string& folder) {
    WIN32_FIND_DATAW found;
    HANDLE search =
        FindFirstFileExW(sys::Wide(folder + "/*").c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, 0);
    if (search == INVALID_HANDLE_VALUE) return;
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    constexpr int64_t kTicksPerSecond = 10000000;  // FILETIME counts 100 ns
    do {
        const std::string name = sys::Utf8(found.cFileName);
        if (IsTemporaryName(name) &&
            !(found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) &&
            Ticks(now) - Ticks(found.ftLastWriteTime) >= kStaleSeconds * kTicksPerSecond)
            DeleteFileW(sys::Wide(folder + "/" + name).c_str());
    } while (FindNextFileW(search, &found));
    FindClose(search);
}

// A new file beside `target` that nobody else has (CREATE_NEW, which also refuses a link
// of that name), shared for reading only while it is written (and writing, for a
// program that writes it by name). INVALID_HANDLE_VALUE with the error in *code.
HANDLE CreateTemporary(const std::string& target, OutputFile::Use use, std::string& name, DWORD* code) {
    const size_t slash = target.rfind('/');
    const std::string folder = slash == std::string::npos ? "" : target.substr(0, slash + 1);
    std::string stem = folder + "." + target.substr(slash + 1);
    const DWORD share = FILE_SHARE_READ | (use == OutputFile::Use::ByName ? FILE_SHARE_WRITE : 0);
    for (int attempt = 0; attempt < 100; ++attempt) {
        unsigned char random[kRandomLetters];
        if (!BCRYPT_SUCCESS(BCryptGenRandom(nullptr, random, sizeof random, BCRYPT_USE_SYSTEM_PREFERRED_RNG))) {
            *code = ERROR_GEN_FAILURE;
            return INVALID_HANDLE_VALUE;
        }
        name = TemporaryName(stem, random);
        HANDLE file = CreateFileW(sys::Wide(name).c_str(), GENERIC_WRITE, share, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE) return file;
        *code = GetLastError();
        if (*code == ERROR_FILE_EXISTS || *code == ERROR_ALREADY_EXISTS) continue;
        // A name near the longest a path may be leaves no room for ours: the short one then.
        if (*code != ERROR_FILENAME_EXCED_RANGE || stem == folder) return INVALID_HANDLE_VALUE;
        stem = folder;
    }
    return INVALID_HANDLE_VALUE;
}

// Puts `from` in the place of `to`. A file open elsewhere cannot be replaced on Windows,
// whatever it shares: a reader of the old file (ours reads for a moment; a virus
// scanner looks at new files) is waited for, a second at most.
bool Replace(const std::string& from, const std::string& to) {
    constexpr int kTries = 100;
    for (int tries = 1;; ++tries) {
        if (MoveFileExW(sys::Wide(from).c_str(), sys::Wide(to).c_str(),
                        MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
            return true;
        const DWORD code = GetLastError();
        if ((code != ERROR_ACCESS_DENIED && code != ERROR_SHARING_VIOLATION) || tries == kTries) return false;
        Sleep(10);
    }
}

bool Failed(OutputFile& file, DWORD code, std::string* error) {
    *error = "cannot write " + file.path() + ": " + sys::ErrorText(code);
    file.Discard();
    errno = ErrnoOf(code);
    return false;
}

}  // namespace

bool OutputFile::Open(const std::string& path, Use use, std::string* error) {
    Discard();
    path_ = path;
    target_ = Slashed(path);
    const DWORD attributes = GetFileAttributesW(sys::Wide(target_).c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) return Fail(EISDIR, error);
    RemoveStaleTemporaries(FolderOf(target_));
    DWORD code = 0;
    HANDLE file = CreateTemporary(target_, use, temporary_, &code);
    if (file == INVALID_HANDLE_VALUE) {
        temporary_.clear();  // the last name tried, which may be another's
        return Failed(*this, code, error);
    }
    fd_ = _open_osfhandle(intptr_t(file), _O_WRONLY | _O_BINARY);
    if (fd_ < 0) {
        CloseHandle(file);
        return Fail(errno, error);
    }
    if (use == Use::Stream) {
        stream_ = _fdopen(fd_, "wb");
        if (!stream_) return Fail(errno, error);
    }
    errno = 0;  // where a failed write of the stream leaves its reason
    return true;
}

bool OutputFile::Commit(std::string* error) {
    if (stream_ && (std::fflush(stream_) != 0 || std::ferror(stream_))) return Fail(errno ? errno : EIO, error);
    // The user's only copy: on the disk before it replaces the old one.
    if (fd_ >= 0 && !FlushFileBuffers(HANDLE(_get_osfhandle(fd_)))) return Failed(*this, GetLastError(), error);
    // The stream closes its descriptor, and the descriptor the file's handle.
    const int closed = stream_ ? std::fclose(stream_) : fd_ >= 0 ? _close(fd_) : 0;
    stream_ = nullptr;
    fd_ = -1;
    if (closed != 0) return Fail(errno, error);
    if (temporary_.empty()) return true;
    if (!Replace(temporary_, target_)) return Failed(*this, GetLastError(), error);
    temporary_.clear();
    return true;
}

void OutputFile::Discard() {
    if (stream_) std::fclose(stream_);
    else if (fd_ >= 0) _close(fd_);
    stream_ = nullptr;
    fd_ = -1;
    writeError_ = 0;
    if (!temporary_.empty()) DeleteFileW(sys::Wide(temporary_).c_str());
    temporary_.clear();
}

int OpenRegularFile(const std::string& path) {
    // Shared for deletes too, so that a writer can put a new file in its place meanwhile.
    HANDLE file =
        CreateFileW(sys::Wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        errno = ErrnoOf(GetLastError());
        return -1;
    }
    BY_HANDLE_FILE_INFORMATION info;
    int reason = 0;
    if (GetFileType(file) != FILE_TYPE_DISK) reason = ENODEV;
    else if (!GetFileInformationByHandle(file, &info)) reason = ErrnoOf(GetLastError());
    else if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) reason = EISDIR;
    const int fd = reason ? -1 : _open_osfhandle(intptr_t(file), _O_RDONLY | _O_BINARY);
    if (fd < 0) {
        if (!reason) reason = errno;
        CloseHandle(file);
        errno = reason;
    }
    return fd;
}

bool MakeFolders(const std::string& path, std::string* error) {
    const std::string slashed = Slashed(path);
    // A share's folders begin after "//server/share/", which cannot be made.
    size_t at = 1;
    if (slashed.starts_with("//")) {
        const size_t server = slashed.find('/', 2);
        at = server == std::string::npos ? slashed.size() : slashed.find('/', server + 1);
    }
    for (; at != std::string::npos && (at = slashed.find('/', at)) != std::string::npos; ++at) {
        const std::string folder = slashed.substr(0, at);
        const std::wstring wide = sys::Wide(folder);
        // A drive ("C:") is there without being made.
        const DWORD attributes = GetFileAttributesW(wide.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) continue;
        if (!CreateDirectoryW(wide.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
            const DWORD code = GetLastError();
            *error = folder + ": cannot be made (" + sys::ErrorText(code) + ")";
            errno = ErrnoOf(code);
            return false;
        }
    }
    return true;
}
