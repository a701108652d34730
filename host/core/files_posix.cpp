// The files of a POSIX system (Linux, and the page's): links followed as the kernel
// would, devices and descriptors written directly, the temporary file locked by flock.
#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "host/core/files.h"
#include "host/core/files_platform.h"

namespace {

// The file system of the kernel's own links, such as /proc/self/fd/1 behind /dev/stdout
// (PROC_SUPER_MAGIC).
constexpr long kProcFileSystem = 0x9fa0;
// As many links as the kernel follows in one path.
constexpr int kMaxLinks = 40;

// Removes the temporary files of ours that killed programs left in `folder`: regular
// files of our user with our names, unchanged for kStaleSeconds and locked by no writer
// (each holds a lock on its file while it writes, so that a stopped one keeps its file).
void RemoveStaleTemporaries(const std::string& folder) {
    DIR* dir = opendir(folder.c_str());
    if (!dir) return;
    const time_t now = std::time(nullptr);
    while (const dirent* entry = readdir(dir)) {
        struct stat info, still;
        // Only a regular file is opened: opening a device can do things.
        if (!IsTemporaryName(entry->d_name) || fstatat(dirfd(dir), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISREG(info.st_mode) || info.st_uid != geteuid() || now - info.st_mtime < kStaleSeconds)
            continue;
        int fd = openat(dirfd(dir), entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) continue;
        if (flock(fd, LOCK_EX | LOCK_NB) == 0 && fstat(fd, &info) == 0 &&
            fstatat(dirfd(dir), entry->d_name, &still, AT_SYMLINK_NOFOLLOW) == 0 && still.st_ino == info.st_ino &&
            still.st_dev == info.st_dev)
            unlinkat(dirfd(dir), entry->d_name, 0);
        close(fd);
    }
    closedir(dir);
}

// A new file beside `target` that nobody else has, created with O_EXCL (which also
// refuses a link of that name) and locked while it is written. The umask applies to
// its mode.
int CreateTemporary(const std::string& target, std::string& name) {
    const size_t slash = target.rfind('/');
    const std::string folder = slash == std::string::npos ? "" : target.substr(0, slash + 1);
    std::string stem = folder + "." + target.substr(slash + 1);
    for (int attempt = 0; attempt < 100; ++attempt) {
        unsigned char random[kRandomLetters];
        if (getentropy(random, sizeof random) != 0) return -1;
        name = TemporaryName(stem, random);
        int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0) {
            flock(fd, LOCK_EX | LOCK_NB);
            return fd;
        }
        if (errno == EEXIST) continue;
        if (errno != ENAMETOOLONG || stem == folder) return -1;
        // A name near the longest the folder takes leaves no room for ours: the short
        // one then, unless the name itself is too long (found now, not at the rename).
        const long longest = pathconf(folder.empty() ? "." : folder.c_str(), _PC_NAME_MAX);
        errno = ENAMETOOLONG;
        if (longest > 0 && target.size() - folder.size() > size_t(longest)) return -1;
        stem = folder;
    }
    return -1;
}

}  // namespace

OutputKind OutputKindOf(const std::string& path) {
    static constexpr struct {
        std::string_view extension;
        OutputKind kind;
    } kExtensions[] = {{".png", OutputKind::Picture}, {".mp4", OutputKind::Mp4}, {".webm", OutputKind::Webm}};
    for (const auto& known : kExtensions) {
        const size_t n = known.extension.size();
        if (path.size() >= n &&
            std::equal(path.end() - long(n), path.end(), known.extension.begin(),
                       [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; }))
            return known.kind;
    }
    OutputTarget target;
    std::string unused;
    struct stat info;
    const bool device = (FindOutputTarget(path, &target, &unused) && target.descriptor) ||
                        (stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode));
    return device ? OutputKind::Picture : OutputKind::Unknown;
}

bool FindOutputTarget(const std::string& path, OutputTarget* target, std::string* error) {
    *target = {path, false};
    for (int links = 0;; ++links) {
        struct stat link, folderInfo;
        if (lstat(target->name.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) return true;
        const std::string folder = FolderOf(target->name);
        struct statfs system;
        if (statfs(folder.c_str(), &system) == 0 && system.f_type == kProcFileSystem) {
            target->descriptor = true;
            return true;
        }
        const mode_t shared = S_ISVTX | S_IWOTH;
        if (stat(folder.c_str(), &folderInfo) == 0 && (folderInfo.st_mode & shared) == shared &&
            link.st_uid != geteuid() && link.st_uid != folderInfo.st_uid) {
            *error = "cannot write " + path + ": " + (target->name == path ? "" : target->name + " is ") +
                     "another user's link in a shared folder, not followed";
            errno = EACCES;
            return false;
        }
        char text[PATH_MAX];
        const ssize_t n = links < kMaxLinks ? readlink(target->name.c_str(), text, sizeof text) : -1;
        if (n < 0 || size_t(n) == sizeof text) {
            const int reason = links == kMaxLinks ? ELOOP : n < 0 ? errno : ENAMETOOLONG;
            *error = "cannot write " + path + ": " + std::strerror(reason);
            errno = reason;
            return false;
        }
        const std::string next(text, size_t(n));
        target->name = next[0] == '/' ? next : (folder == "/" ? "" : folder) + "/" + next;
    }
}

// The stream's writes, which keep the reason of the first failure: errno has long
// changed by the time the stream's error flag is looked at. A short count is taken by
// the stream as a failure, so a partial write is continued (a full disk or a file size
// limit then gives the reason). EINTR is a failure: only a stop signal interrupts.
ssize_t OutputFile::WriteToFile(void* cookie, const char* bytes, size_t size) {
    auto* file = static_cast<OutputFile*>(cookie);
    size_t done = 0;
    while (done < size) {
        ssize_t n = write(file->fd_, bytes + done, size - done);
        if (n <= 0) {
            if (!file->writeError_) file->writeError_ = n < 0 ? errno : EIO;
            return done ? ssize_t(done) : -1;
        }
        done += size_t(n);
    }
    return ssize_t(done);
}

bool OutputFile::Open(const std::string& path, Use use, std::string* error) {
    Discard();
    path_ = path;
    OutputTarget target;
    if (!FindOutputTarget(path, &target, error)) return false;
    target_ = target.name;
    struct stat info;
    const bool exists = stat(target_.c_str(), &info) == 0;
    if (exists && S_ISDIR(info.st_mode)) return Fail(EISDIR, error);
    if (target.descriptor || (exists && !S_ISREG(info.st_mode))) {
        if (use == Use::ByName) return true;
        // A FIFO's open waits for its reader; a stop signal ends the wait with EINTR. An
        // open file (a shell's "> FILE" or ">> FILE") is added to, as a write there would be.
        fd_ = open(target_.c_str(), O_WRONLY | O_CLOEXEC | (target.descriptor ? O_APPEND : 0));
        if (fd_ < 0) return Fail(errno, error);
        struct stat opened;
        if (target.descriptor && fstat(fd_, &opened) == 0 && S_ISREG(opened.st_mode)) keepBytes_ = opened.st_size;
    } else {
        RemoveStaleTemporaries(FolderOf(target_));
        fd_ = CreateTemporary(target_, temporary_);
        if (fd_ < 0) return Fail(errno, error);
        if (exists) fchmod(fd_, info.st_mode & 07777);
    }
    if (use == Use::Stream) {
        stream_ = fopencookie(this, "w", {nullptr, WriteToFile, nullptr, nullptr});
        if (!stream_) return Fail(errno, error);
    }
    return true;
}

bool OutputFile::Commit(std::string* error) {
    if (stream_ && (std::fflush(stream_) != 0 || std::ferror(stream_)))
        return Fail(writeError_ ? writeError_ : EIO, error);
    // The user's only copy: on the disk before it replaces the old one.
    if (fd_ >= 0 && !temporary_.empty() && fsync(fd_) != 0) return Fail(errno, error);
    if (stream_) std::fclose(stream_);  // its writes are done; the descriptor is ours
    stream_ = nullptr;
    int closed = fd_ >= 0 ? close(fd_) : 0;
    fd_ = -1;
    keepBytes_ = -1;
    if (closed != 0) return Fail(errno, error);
    if (temporary_.empty()) return true;
    if (std::rename(temporary_.c_str(), target_.c_str()) != 0) return Fail(errno, error);
    temporary_.clear();
    int folder = open(FolderOf(target_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        fsync(folder);  // the rename itself; a failure here loses nothing that was there
        close(folder);
    }
    return true;
}

void OutputFile::Discard() {
    if (fd_ >= 0 && temporary_.empty()) fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) | O_NONBLOCK);
    if (stream_) std::fclose(stream_);
    // A file behind a descriptor gets back the length it had.
    [[maybe_unused]] const bool cut = fd_ >= 0 && keepBytes_ >= 0 && ftruncate(fd_, keepBytes_) == 0;
    if (fd_ >= 0) close(fd_);
    stream_ = nullptr;
    fd_ = -1;
    keepBytes_ = -1;
    writeError_ = 0;
    if (!temporary_.empty()) unlink(temporary_.c_str());
    temporary_.clear();
}

int OpenRegularFile(const std::string& path) {
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat info;
    const bool known = fstat(fd, &info) == 0;
    if (!known || !S_ISREG(info.st_mode)) {
        int reason = !known ? errno : S_ISDIR(info.st_mode) ? EISDIR : ENODEV;
        close(fd);
        errno = reason;
        return -1;
    }
    return fd;
}

bool MakeFolders(const std::string& path, std::string* error) {
    for (size_t at = 1; (at = path.find('/', at)) != std::string::npos; ++at) {
        std::string folder = path.substr(0, at);
        if (mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST) {
            *error = folder + ": cannot be made (" + std::strerror(errno) + ")";
            return false;
        }
    }
    return true;
}

int AboveStandardStreams(int fd) {
    if (fd < 0 || fd > STDERR_FILENO) return fd;
    int moved = fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    int saved = errno;
    close(fd);
    errno = saved;
    return moved;
}
