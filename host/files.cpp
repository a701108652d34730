#include "host/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

constexpr size_t kReadBlock = 65536;

// A new file beside `target` that nobody else has: "FOLDER/.NAME.XXXXXX", created with
// O_EXCL (which also refuses a link of that name). The umask applies to its mode.
int CreateTemporary(const std::string& target, std::string& name) {
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    size_t slash = target.rfind('/');
    std::string prefix =
        slash == std::string::npos ? "." + target : target.substr(0, slash + 1) + "." + target.substr(slash + 1);
    for (int attempt = 0; attempt < 100; ++attempt) {
        unsigned char random[6];
        if (getentropy(random, sizeof random) != 0) return -1;
        name = prefix + ".";
        for (unsigned char r : random) name += kLetters[r % (sizeof kLetters - 1)];
        int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

}  // namespace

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

bool OutputFile::Fail(const std::string& reason, std::string* error) {
    *error = "cannot write " + path_ + ": " + reason;
    Discard();
    return false;
}

bool OutputFile::Open(const std::string& path, Use use, std::string* error) {
    Discard();
    path_ = target_ = path;
    struct stat info;
    if (lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
        char* resolved = realpath(path.c_str(), nullptr);
        if (!resolved) return Fail(std::strerror(errno), error);
        target_ = resolved;
        std::free(resolved);
    }
    const bool exists = stat(target_.c_str(), &info) == 0;
    if (exists && S_ISDIR(info.st_mode)) return Fail(std::strerror(EISDIR), error);
    if (exists && !S_ISREG(info.st_mode)) {
        if (use == Use::ByName) return true;
        // A FIFO's open waits for its reader; a stop signal ends the wait with EINTR.
        fd_ = open(target_.c_str(), O_WRONLY | O_CLOEXEC);
        if (fd_ < 0) return Fail(std::strerror(errno), error);
    } else {
        fd_ = CreateTemporary(target_, temporary_);
        if (fd_ < 0) return Fail(std::strerror(errno), error);
        if (exists) fchmod(fd_, info.st_mode & 07777);
    }
    if (use == Use::Stream) {
        stream_ = fopencookie(this, "w", {nullptr, WriteToFile, nullptr, nullptr});
        if (!stream_) return Fail(std::strerror(errno), error);
    }
    return true;
}

bool OutputFile::Commit(std::string* error) {
    if (stream_ && (std::fflush(stream_) != 0 || std::ferror(stream_)))
        return Fail(std::strerror(writeError_ ? writeError_ : EIO), error);
    // The user's only copy: on the disk before it replaces the old one.
    if (fd_ >= 0 && !temporary_.empty() && fsync(fd_) != 0) return Fail(std::strerror(errno), error);
    if (stream_) std::fclose(stream_);  // its writes are done; the descriptor is ours
    stream_ = nullptr;
    int closed = fd_ >= 0 ? close(fd_) : 0;
    fd_ = -1;
    if (closed != 0) return Fail(std::strerror(errno), error);
    if (temporary_.empty()) return true;
    if (std::rename(temporary_.c_str(), target_.c_str()) != 0) return Fail(std::strerror(errno), error);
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
    if (fd_ >= 0) close(fd_);
    stream_ = nullptr;
    fd_ = -1;
    writeError_ = 0;
    if (!temporary_.empty()) unlink(temporary_.c_str());
    temporary_.clear();
}

LineReader::LineReader(int fd, size_t limit) : fd_(fd), limit_(limit), buffer_(std::max(kReadBlock, limit + 1)) {}

LineReader::Result LineReader::Next(std::string_view& line) {
    for (size_t searched = begin_;;) {
        const void* newline = std::memchr(buffer_.data() + searched, '\n', end_ - searched);
        if (newline) {
            const char* at = static_cast<const char*>(newline);
            line = std::string_view(buffer_.data() + begin_, size_t(at - buffer_.data()) - begin_);
            begin_ = size_t(at - buffer_.data()) + 1;
            return line.size() > limit_ ? Result::TooLong : Result::Line;
        }
        if (end_ - begin_ > limit_) return Result::TooLong;
        if (begin_ > 0) {
            std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
            end_ -= begin_;
            begin_ = 0;
        }
        searched = end_;
        ssize_t n = read(fd_, buffer_.data() + end_, buffer_.size() - end_);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return Result::Failed;
        if (n == 0) {
            if (begin_ == end_) return Result::End;
            line = std::string_view(buffer_.data() + begin_, end_ - begin_);
            begin_ = end_;
            return Result::Line;
        }
        end_ += size_t(n);
    }
}

std::string FolderOf(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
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

std::string Printable(std::string_view text) {
    std::string out;
    for (char c : text) {
        unsigned char u = static_cast<unsigned char>(c);
        if (u >= 0x20 && u != 0x7f) {
            out += c;
            continue;
        }
        char escape[5];
        std::snprintf(escape, sizeof escape, "\\x%02x", u);
        out += escape;
    }
    return out;
}

int AboveStandardStreams(int fd) {
    if (fd < 0 || fd > STDERR_FILENO) return fd;
    int moved = fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    int saved = errno;
    close(fd);
    errno = saved;
    return moved;
}
