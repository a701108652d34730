/*
 * Encodes frames by feeding raw 32-bit pixels through a pipe to a child ffmpeg process. Opening
 * starts the child and keeps its process id, the pipe's write end and a memory file for its error
 * output in the VideoWriter. Each frame is then written to the pipe, and closing ends the input,
 * waits for the child and turns its exit status and last message into the result. A successful
 * open needs one close, with the frames in between.
 */
#include "host/video.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <bit>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <vector>

extern char** environ;

namespace {

// Only the text is folded to lower case, so the suffix must be given in lower case: "CLIP.MP4"
// ends with ".mp4".
bool EndsWith(const std::string& text, const char* suffix) {
    size_t n = std::strlen(suffix);
    if (text.size() < n) return false;
    for (size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(text[text.size() - n + i])) != suffix[i]) return false;
    return true;
}

// The ARGB32 words as bytes in memory: B, G, R, A on a little-endian machine.
const char* RawPixelFormat() { return std::endian::native == std::endian::little ? "bgra" : "argb"; }

std::vector<std::string> FfmpegArguments(const std::string& path, int32_t width, int32_t height,
                                         const std::string& frameRate) {
    // ffmpeg applies options to the next file named, so the raw format, size and rate must stand
    // before -i and the encoder's options after it. The padding rounds odd sides up: 641 x 481
    // becomes 642 x 482.
    std::vector<std::string> args = {"ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-f", "rawvideo",
                                     "-pix_fmt", RawPixelFormat(), "-video_size",
                                     std::to_string(width) + "x" + std::to_string(height), "-framerate", frameRate,
                                     "-i", "pipe:0"};
    // The encoders' 4:2:0 pictures need even sides.
    if (width % 2 || height % 2) args.insert(args.end(), {"-vf", "pad=ceil(iw/2)*2:ceil(ih/2)*2"});
    if (EndsWith(path, ".webm"))
        args.insert(args.end(), {"-c:v", "libvpx-vp9", "-deadline", "realtime", "-cpu-used", "8", "-row-mt", "1",
                                 "-b:v", "0", "-crf", "32"});
    else
        args.insert(args.end(), {"-c:v", "libx264", "-preset", "veryfast", "-crf", "18", "-movflags", "+faststart"});
    // "file:" keeps a name that starts with "-" from reading as an option.
    args.insert(args.end(), {"-pix_fmt", "yuv420p", "file:" + path});
    return args;
}

// A pipe may take only part of a buffer, so this advances by what was accepted until nothing is
// left.
bool WriteAll(int fd, const uint8_t* bytes, size_t size) {
    while (size > 0) {
        ssize_t n = write(fd, bytes, size);
        // A signal caught before any byte went out gives EINTR; trying again keeps the frame
        // whole.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes += n;
        size -= size_t(n);
    }
    return true;
}

// The last line of text in a file, without control characters.
std::string LastLine(int fd) {
    std::string text;
    char buffer[4096];
    // The child shares this file's offset and leaves it at the end of its output, so reading goes
    // by explicit positions from 0.
    for (off_t at = 0;;) {
        ssize_t n = pread(fd, buffer, sizeof buffer, at);
        if (n <= 0) break;
        text.append(buffer, size_t(n));
        at += n;
    }
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    // With trailing line ends gone, "a\nb\n" gives "b", and text without a line break is taken
    // whole.
    std::string line = text.substr(text.find_last_of('\n') == std::string::npos ? 0 : text.find_last_of('\n') + 1);
    for (char& c : line)
        if (static_cast<unsigned char>(c) < 0x20) c = ' ';
    return line;
}

}  // namespace

bool IsVideoPath(const std::string& path) { return EndsWith(path, ".mp4") || EndsWith(path, ".webm"); }

bool OpenVideo(VideoWriter& video, const std::string& path, int32_t width, int32_t height,
               const std::string& frameRate, std::string* error) {
    int ends[2];
    // A memory file takes any number of messages without a reader, so ffmpeg cannot block on its
    // error output while we are busy writing frames.
    video.messages = memfd_create("ffmpeg-messages", MFD_CLOEXEC);
    if (video.messages < 0 || pipe2(ends, O_CLOEXEC) != 0) {
        if (video.messages >= 0) close(video.messages);
        video.messages = -1;
        *error = path + ": cannot start ffmpeg (" + std::strerror(errno) + ")";
        return false;
    }
    // A write after ffmpeg has gone then fails with EPIPE instead of ending us.
    std::signal(SIGPIPE, SIG_IGN);
    std::vector<std::string> args = FfmpegArguments(path, width, height, frameRate);
    std::vector<char*> argv;
    // These pointers lead into the strings of args, which must stay unchanged until the spawn call
    // returns.
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The duplicates lose the close-on-exec flag, while the originals, the pipe's write end among
    // them, close in ffmpeg. If it kept that end open, it would never see the end of its input.
    posix_spawn_file_actions_adddup2(&actions, ends[0], STDIN_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, video.messages, STDERR_FILENO);
    // A group of its own, so that Ctrl-C reaches only us and we finish the file.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    int status = posix_spawnp(&video.process, "ffmpeg", &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    // Our copy of the read end must go, or writes after ffmpeg's death would fill the pipe and
    // block instead of failing.
    close(ends[0]);
    // The spawn call returns its error number rather than setting errno.
    if (status != 0) {
        close(ends[1]);
        close(video.messages);
        video.messages = -1;
        video.process = -1;
        *error = status == ENOENT ? path + ": writing a video needs ffmpeg, which is not installed "
                                           "(apt-get install ffmpeg), or write a picture with --out FILE.png"
                                  : path + ": cannot start ffmpeg (" + std::strerror(status) + ")";
        return false;
    }
    video.pipe = ends[1];
    video.path = path;
    return true;
}

// Raw video has no frame marks, so the bitmap must have the size given at opening. Rows go out
// without padding: at width 100 a row is 400 bytes, and with 416 bytes per row the last 16 are
// skipped.
bool WriteVideoFrame(VideoWriter& video, const BitMap& bitMap, std::string* error) {
    size_t rowBytes = size_t(bitMap.width) * 4;
    bool ok = true;
    if (bitMap.bytesPerRow == rowBytes) {
        ok = WriteAll(video.pipe, bitMap.pixels, rowBytes * bitMap.rows);
    } else {
        for (uint32_t y = 0; y < bitMap.rows && ok; ++y)
            ok = WriteAll(video.pipe, bitMap.pixels + size_t(y) * bitMap.bytesPerRow, rowBytes);
    }
    if (!ok) *error = video.path + ": ffmpeg stopped taking frames";
    return ok;
}

// Returns true at once when no process is running, as after a failed open or an earlier close.
bool CloseVideo(VideoWriter& video, std::string* error) {
    if (video.process < 0) return true;
    // Closing the pipe comes before the wait, because ffmpeg finishes only once its input ends.
    close(video.pipe);
    int status = 0;
    while (waitpid(video.process, &status, 0) < 0 && errno == EINTR) {
    }
    // Message and path are copied out before the writer is reset below.
    std::string message = LastLine(video.messages), path = video.path;
    close(video.messages);
    video = {};
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return true;
    *error = path + ": ffmpeg failed" +
             (message.empty() ? WIFEXITED(status) ? " (exit " + std::to_string(WEXITSTATUS(status)) + ")"
                                                  : std::string(" (ended by a signal)")
                              : ": " + message);
    return false;
}
