// The user's files: every file the program writes is written whole or not at all, and
// text files are read with a bound on their lines.
//
// An OutputFile writes to a temporary file beside its destination (a name of its own,
// made with O_EXCL, so never through a link someone left there) and replaces the
// destination only when every write, the flush to disk and the close succeeded; on any
// failure, and when it is dropped uncommitted, the temporary file is removed and the
// old file stays as it was. A destination that is a link is replaced at the link's
// target (the link stays); an existing file keeps its permissions. A destination that
// is a device or a pipe (/dev/null, a FIFO) has nothing to replace and is written
// directly.
#pragma once

#include <sys/types.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

class OutputFile {
public:
    // How the data gets there: through stream(), or by a program that is given name().
    enum class Use { Stream, ByName };

    OutputFile() = default;
    ~OutputFile() { Discard(); }
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // False with "cannot write PATH: reason".
    bool Open(const std::string& path, Use use, std::string* error);
    std::FILE* stream() const { return stream_; }
    // Where a program writing by name writes.
    const std::string& name() const { return temporary_.empty() ? target_ : temporary_; }
    const std::string& path() const { return path_; }
    // Flushes, checks, syncs and closes, then puts the file in place. False with
    // "cannot write PATH: reason" (the temporary file is then gone).
    bool Commit(std::string* error);
    // Removes what was written (nothing for a device or pipe, where what is still
    // buffered is dropped rather than waited for).
    void Discard();
    int fd() const { return fd_; }

private:
    static ssize_t WriteToFile(void* cookie, const char* bytes, size_t size);
    bool Fail(const std::string& reason, std::string* error);

    std::string path_, target_, temporary_;
    std::FILE* stream_ = nullptr;
    int fd_ = -1;
    int writeError_ = 0;  // errno of the stream's first failed write
};

// Lines of a file descriptor, each at most `limit` bytes: a longer line is refused as
// soon as that many bytes have been read without its end, never read whole.
class LineReader {
public:
    enum class Result { Line, End, TooLong, Failed };

    LineReader(int fd, size_t limit);
    // The next line without its "\n" (valid until the next call); the last line may
    // lack one. Failed leaves errno.
    Result Next(std::string_view& line);

private:
    int fd_;
    size_t limit_;
    std::vector<char> buffer_;
    size_t begin_ = 0, end_ = 0;
};

// The folder a path names a file in ("." for a bare name).
std::string FolderOf(const std::string& path);

// Opens a file to read, refusing anything but a regular file (a FIFO or a device there
// would block or never end). -1 with errno (ENODEV for the wrong kind).
int OpenRegularFile(const std::string& path);

// Text from a file as it may be shown on a terminal: control characters and DEL as
// \xNN, so that escape sequences in a file are not obeyed.
std::string Printable(std::string_view text);

// A descriptor moved above standard input, output and error, so that a child's
// descriptors 0-2 never collide with it when those were closed. Keeps close-on-exec.
int AboveStandardStreams(int fd);
