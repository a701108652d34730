// The user's files: every file the program writes is written whole or not at all, and
// text files are read with a bound on their lines.
//
// An OutputFile writes to a temporary file beside its destination (a name of its own,
// made with O_EXCL, so never through a link someone left there) and replaces the
// destination only when every write, the flush to disk and the close succeeded; on any
// failure, and when it is dropped uncommitted, the temporary file is removed and the
// old file stays as it was. Temporary files that a killed program left are removed at
// a later write in their folder. A destination that is a link is replaced at the
// link's target (the link stays), where the kernel would follow the link (see
// FindOutputTarget); an existing file keeps its permissions. A destination that is a
// device or a pipe (/dev/null, a FIFO) has nothing to replace and is written directly;
// so is an open file named by its descriptor (/dev/stdout), at its end, and cut back
// to its old length on a failure.
//
// On Windows (files_win32.cpp) paths are UTF-8 with "/" or "\" between names and are
// opened wide; the temporary file is opened sharing no write or delete, so that nobody
// else removes or changes it while it is written, flushed with FlushFileBuffers and put
// in place by one MoveFileExW (write-through). Links, devices and descriptors are
// POSIX's: OutputKindOf, FindOutputTarget and AboveStandardStreams are not built there.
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

    // False with "cannot write PATH: reason" and errno the reason: EINTR when a signal
    // ended a wait (for a FIFO's reader), which a caller may report as a stop.
    bool Open(const std::string& path, Use use, std::string* error);
    std::FILE* stream() const { return stream_; }
    // Where a program writing by name writes.
    const std::string& name() const { return temporary_.empty() ? target_ : temporary_; }
    const std::string& path() const { return path_; }
    // Flushes, checks, syncs and closes, then puts the file in place. False with
    // "cannot write PATH: reason" and errno the reason, as for Open (the temporary file
    // is then gone).
    bool Commit(std::string* error);
    // Removes what was written (nothing for a device or pipe, where what is still
    // buffered is dropped rather than waited for).
    void Discard();
    int fd() const { return fd_; }

private:
    static ssize_t WriteToFile(void* cookie, const char* bytes, size_t size);
    bool Fail(int reason, std::string* error);

    std::string path_, target_, temporary_;
    std::FILE* stream_ = nullptr;
    int fd_ = -1;
    int writeError_ = 0;    // errno of the stream's first failed write
    off_t keepBytes_ = -1;  // the old length of a file written through its descriptor
};

// What a named output holds, as its name's extension says (.png, .mp4, .webm, in any
// case). A device, a pipe or an open file's descriptor (/dev/null, a FIFO, /dev/stdout),
// whose name says nothing, takes a picture. Every command that writes named outputs goes by this.
enum class OutputKind { Unknown, Picture, Mp4, Webm };
OutputKind OutputKindOf(const std::string& path);

// Where a write to a path lands, past the links at its end.
struct OutputTarget {
    std::string name;
    bool descriptor = false;  // the kernel's link to an open file (/dev/stdout, /proc/self/fd/N)
};

// Follows the links at the end of `path` one by one, each only where the kernel follows
// links with fs.protected_symlinks set (whatever this system sets): a link in a sticky
// folder that everyone may write (/tmp) only when it is ours or the folder owner's, so
// that another user's link there never turns our write onto a file of ours. Links on
// the way to the last name are the kernel's to follow. False with "cannot write PATH:
// reason" and errno (EACCES for a link not followed, ELOOP).
bool FindOutputTarget(const std::string& path, OutputTarget* target, std::string* error);

// Lines of a file descriptor, each at most `limit` bytes: a longer line is refused as
// soon as that many bytes have been read without its end, never read whole.
class LineReader {
public:
    enum class Result { Line, End, TooLong, Failed };

    LineReader(int fd, size_t limit);
    // The next line without its "\n" (valid until the next call); the last line may
    // lack one. Failed leaves errno: EINTR when a stop signal ended a wait for input.
    Result Next(std::string_view& line);

private:
    int fd_;
    size_t limit_;
    std::vector<char> buffer_;
    size_t begin_ = 0, end_ = 0;
};

// The folder a path names a file in ("." for a bare name).
std::string FolderOf(const std::string& path);

// Makes the folders on the way to the file `path` names, those there already kept.
// False with "FOLDER: cannot be made (reason)".
bool MakeFolders(const std::string& path, std::string* error);

// Opens a file to read, refusing anything but a regular file (a FIFO or a device there
// would block or never end). -1 with errno (ENODEV for the wrong kind).
int OpenRegularFile(const std::string& path);

// Text from a file as it may be shown on a terminal: control characters (C0, DEL and
// C1, also as UTF-8) and bytes that are not UTF-8 as \xNN, so that escape sequences in
// a file are not obeyed; other UTF-8 text as it is.
std::string Printable(std::string_view text);

// A descriptor moved above standard input, output and error, so that a child's
// descriptors 0-2 never collide with it when those were closed. Keeps close-on-exec.
int AboveStandardStreams(int fd);
