#include "host/outputs/video.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <initializer_list>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "host/core/files.h"
#include "host/program/stop_signal.h"
#include "softgl/softgl.h"

extern char** environ;

using Clock = std::chrono::steady_clock;

// Frames converted ahead of the one being written: enough that a slow drawing (a
// fade, a clear) never lets the pipe run dry, few enough to stay small (12 MiB at
// 1920x1080).
constexpr size_t kFramesAhead = 4;

struct Encoder {
    pid_t process = -1;
    std::string path;
    std::unique_ptr<OutputFile> file;
    // The writer thread alone uses these until it has ended.
    int pipe = -1;                              // ffmpeg's standard input
    int messages = -1;                          // ffmpeg's standard error
    std::string said;                           // the last few KiB of what ffmpeg wrote there
    std::optional<Clock::time_point> stopped;   // when a stop signal was seen
    uint64_t given = 0;                         // the bytes handed to the pipe so far
    std::array<uint64_t, kFramesAhead> ends{};  // where each frame given ends among them

    // The frames held, oldest first: frames[first], frames[first + 1], ... (modulo
    // their number). The first `inPipe` of them were handed to the pipe whole, which
    // holds their pages, not a copy, until ffmpeg has read them; the writer hands over
    // the next one, and the caller converts into the slot after them. None is touched
    // by the other side, and a slot is converted into again only once ffmpeg has read
    // all of the frame it held.
    std::mutex mutex;
    std::condition_variable changed;
    std::array<YuvFrame, kFramesAhead> frames;
    size_t first = 0, held = 0, inPipe = 0;
    bool closing = false;               // no more frames come
    bool ended = false;                 // the writer has ended
    std::string error;                  // why it ended before the frames did
    int64_t written = 0;                // frames ffmpeg was given whole
    std::atomic<bool> dropped = false;  // the video is given up: the writer ends at once
    std::thread writer;

    ~Encoder() {
        if (writer.joinable()) {
            dropped = true;
            {
                std::lock_guard lock(mutex);
                closing = true;
            }
            changed.notify_all();
            writer.join();
        }
        for (int fd : {pipe, messages})
            if (fd >= 0) close(fd);
        // Dropped before it was closed (the run failed on the way): nothing waits for
        // its video, so ffmpeg is ended now rather than left to encode into a file that
        // is gone.
        if (process > 0) {
            kill(-process, SIGKILL);
            while (waitpid(process, nullptr, 0) < 0 && errno == EINTR) {
            }
        }
    }
};

namespace {

// The pipe holds this much, where the system lets it (its default is 64 KiB, a small
// part of a frame).
constexpr int kPipeBytes = 1 << 20;

int32_t Even(int32_t n) { return n + (n & 1); }

// VP9 splits a picture into tile columns at least 256 pixels wide (up to 64, a power
// of two) and at the realtime speed gains nothing from more threads than columns: a
// thread a column encoded 640, 1920 and 3840 pixels wide as fast as a thread a core
// (15 of them), or 3-28 % faster on a busy machine, with less processor time and the
// same bytes. With fewer cores than columns, a thread a core.
int32_t Vp9Threads(int32_t width) {
    const int32_t superblocks = (width + 63) / 64;
    int32_t columns = 1;
    while (columns < 64 && superblocks / (2 * columns) >= 4) columns *= 2;
    return std::min(columns, int32_t(softgl::UsableCores()));
}

// ffmpeg writes to `name` (a temporary file beside `path`), so the format is named.
// The frames come padded to the even sides that 4:2:0 pictures need.
std::vector<std::string> FfmpegArguments(const std::string& path, const std::string& name, int32_t width,
                                         int32_t height, const std::string& frameRate) {
    const std::string size = std::to_string(Even(width)) + "x" + std::to_string(Even(height));
    // ffmpeg before 6.1 reads its only input on the thread that encodes, so that every
    // frame's way down the pipe (three fills of it at 1920x1080) would wait for the
    // encoder and the encoder for it. With a second input, an empty one of which
    // nothing is used, each input is read on a thread of its own, one frame ahead.
    std::vector<std::string> args = {
        "ffmpeg",   "-hide_banner",       "-loglevel", "error",       "-y",    "-f",
        "rawvideo", "-pix_fmt",           "yuv420p",   "-video_size", size,    "-framerate",
        frameRate,  "-thread_queue_size", "1",         "-i",          "pipe:0"};
    args.insert(args.end(), {"-f", "rawvideo", "-pix_fmt", "gray", "-video_size", "2x2", "-i", "/dev/null"});
    args.insert(args.end(), {"-map", "0:v"});
    const bool webm = OutputKindOf(path) == OutputKind::Webm;
    if (webm) {
        args.insert(args.end(), {"-c:v", "libvpx-vp9", "-deadline", "realtime", "-cpu-used", "8", "-row-mt", "1",
                                 "-b:v", "0", "-crf", "32", "-threads", std::to_string(Vp9Threads(Even(width)))});
    } else {
        args.insert(args.end(), {"-c:v", "libx264", "-preset", "veryfast", "-crf", "18", "-movflags", "+faststart"});
    }
    // "file:" keeps a name that starts with "-" from reading as an option.
    args.insert(args.end(), {"-pix_fmt", "yuv420p", "-f", webm ? "webm" : "mp4", "file:" + name});
    return args;
}

constexpr size_t kMessageTail = 4096;
constexpr int kPollMilliseconds = 20;
constexpr int kReadPollMilliseconds = 1;
// After a stop signal ffmpeg gets this long to take the frame begun and finish the
// file, then SIGTERM, then SIGKILL.
constexpr auto kFinishGrace = std::chrono::milliseconds(400);
constexpr auto kTerminateGrace = std::chrono::milliseconds(500);

std::string StopMessage(const std::string& path) { return path + ": stopped"; }

// Takes what ffmpeg has written to its standard error, keeping the last few KiB; at
// its end the descriptor is closed.
void TakeMessages(Encoder& encoder) {
    char buffer[4096];
    while (encoder.messages >= 0) {
        ssize_t n = read(encoder.messages, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return;  // EAGAIN: nothing more for now
        if (n == 0) {
            close(encoder.messages);
            encoder.messages = -1;
            return;
        }
        encoder.said.append(buffer, size_t(n));
        if (encoder.said.size() > 2 * kMessageTail) encoder.said.erase(0, encoder.said.size() - kMessageTail);
    }
}

// Waits until ffmpeg says something or `fd` has `events` (the frame pipe takes more,
// ffmpeg has exited), for `milliseconds` at most; gives what came on `fd`.
short Wait(Encoder& encoder, int fd, short events, int milliseconds = kPollMilliseconds) {
    pollfd fds[2] = {{encoder.messages, POLLIN, 0}, {fd, events, 0}};
    poll(fds, 2, milliseconds);
    TakeMessages(encoder);
    return fds[1].revents;
}

// The time of the stop signal, once one came.
std::optional<Clock::time_point> StopSeen(Encoder& encoder) {
    if (StopRequested() && !encoder.stopped) encoder.stopped = Clock::now();
    return encoder.stopped;
}

// Frees the slots of the frames ffmpeg has read to their end: all the bytes given but
// those still in the pipe. With the mutex held.
void FreeFramesRead(Encoder& encoder) {
    int unread = 0;
    if (ioctl(encoder.pipe, FIONREAD, &unread) != 0) return;
    const uint64_t read = encoder.given - uint64_t(unread);
    const size_t held = encoder.held;
    for (; encoder.inPipe > 0 && encoder.ends[encoder.first] <= read; --encoder.inPipe, --encoder.held)
        encoder.first = (encoder.first + 1) % kFramesAhead;
    if (encoder.held != held) encoder.changed.notify_all();
}

// Hands all the bytes to the pipe unless ffmpeg stops taking them or the video is
// dropped. The pipe takes the pages themselves (vmsplice), which ffmpeg's read then
// copies: one copy of each frame instead of two, none of them while the pipe is locked
// against that read, and no page of the pipe's own to clear. After a stop signal a
// frame that has begun is finished if ffmpeg takes it in time (half a frame would make
// the video unreadable), else it is given up.
bool HandOver(Encoder& encoder, const uint8_t* bytes, size_t size, std::string* error) {
    while (size > 0) {
        iovec piece = {const_cast<uint8_t*>(bytes), size};
        ssize_t n = vmsplice(encoder.pipe, &piece, 1, SPLICE_F_NONBLOCK);
        if (n > 0) {
            bytes += n;
            size -= size_t(n);
            encoder.given += uint64_t(n);
        } else if (n < 0 && errno == EAGAIN) {
            if (encoder.dropped) return false;
            if (const auto stopped = StopSeen(encoder); stopped && Clock::now() - *stopped >= kFinishGrace) {
                *error = StopMessage(encoder.path);
                return false;
            }
            Wait(encoder, encoder.pipe, POLLOUT);
            std::lock_guard lock(encoder.mutex);
            FreeFramesRead(encoder);
        } else if (!(n < 0 && errno == EINTR)) {
            *error = encoder.path + ": ffmpeg stopped taking frames";
            return false;
        }
    }
    return true;
}

// The writer thread: the frames in the order they came, until they end, ffmpeg stops
// taking them, a stop signal comes or the video is dropped. After a stop no frame is
// begun.
void WriteFrames(Encoder& encoder) {
    std::unique_lock lock(encoder.mutex);
    for (;;) {
        encoder.changed.wait(
            lock, [&] { return encoder.inPipe < encoder.held || encoder.closing || encoder.held == kFramesAhead; });
        if (encoder.dropped) break;
        if (encoder.inPipe == encoder.held) {
            if (encoder.closing) break;
            // Every slot holds a frame in the pipe (small frames): the caller waits
            // for ffmpeg to read one, which no poll reports, so it is looked for often.
            lock.unlock();
            const bool gone = Wait(encoder, encoder.pipe, 0, kReadPollMilliseconds) & POLLERR;
            lock.lock();
            if (gone) {
                encoder.error = encoder.path + ": ffmpeg stopped taking frames";
                break;
            }
            FreeFramesRead(encoder);
            continue;
        }
        if (StopSeen(encoder)) {
            encoder.error = StopMessage(encoder.path);
            break;
        }
        const size_t slot = (encoder.first + encoder.inPipe) % kFramesAhead;
        const YuvFrame& frame = encoder.frames[slot];
        lock.unlock();
        std::string error;
        const bool ok = HandOver(encoder, frame.bytes.data(), frame.bytes.size(), &error);
        lock.lock();
        if (!ok) {
            encoder.error = error;
            break;
        }
        encoder.ends[slot] = encoder.given;
        ++encoder.inPipe;
        ++encoder.written;
        FreeFramesRead(encoder);
    }
    encoder.ended = true;
    encoder.changed.notify_all();
}

int32_t Luma(int32_t r, int32_t g, int32_t b) { return ((66 * r + 129 * g + 25 * b + 128) >> 8) + 16; }
// From the sums of four pixels' channels.
int32_t ChromaU(int32_t r, int32_t g, int32_t b) { return ((-38 * r - 74 * g + 112 * b + 512) >> 10) + 128; }
int32_t ChromaV(int32_t r, int32_t g, int32_t b) { return ((112 * r - 94 * g - 18 * b + 512) >> 10) + 128; }

// The loops below are plain so that the compiler turns them into vector code (this
// file is built with the vectoriser on), once as they are and once for AVX2, taken
// where the processor has it. On one thread the conversion of a frame takes a small
// part of the encoder's time for it, and hides behind it.

// One row of luma; past the bitmap's `width` pixels (or all of it without a row) black.
[[gnu::always_inline]] inline void LumaRow(const uint32_t* pixels, int32_t width, int32_t frameWidth, uint8_t* luma) {
    int32_t x = 0;
    if (pixels)
        for (; x < width; ++x) {
            const uint32_t p = pixels[x];
            luma[x] = uint8_t(Luma(int32_t(p >> 16 & 255), int32_t(p >> 8 & 255), int32_t(p & 255)));
        }
    for (; x < frameWidth; ++x) luma[x] = uint8_t(Luma(0, 0, 0));
}

// Chroma of `n` blocks of 2 x 2 pixels, the pixels of both rows side by side. Red and
// blue are summed in the two halves of one word (each sum stays below 2^16).
[[gnu::always_inline]] inline void ChromaRow(const uint32_t* top, const uint32_t* bottom, int32_t n, uint8_t* u,
                                             uint8_t* v) {
    for (int32_t i = 0; i < n; ++i) {
        const uint32_t a = top[2 * i], b = top[2 * i + 1], c = bottom[2 * i], d = bottom[2 * i + 1];
        const uint32_t redBlue = (a & 0xFF00FF) + (b & 0xFF00FF) + (c & 0xFF00FF) + (d & 0xFF00FF);
        const int32_t r = int32_t(redBlue >> 16), bl = int32_t(redBlue & 0xFFFF),
                      g = int32_t((a >> 8 & 255) + (b >> 8 & 255) + (c >> 8 & 255) + (d >> 8 & 255));
        u[i] = uint8_t(ChromaU(r, g, bl));
        v[i] = uint8_t(ChromaV(r, g, bl));
    }
}

[[gnu::always_inline]] inline void ConvertFrame(const BitMap& bitMap, YuvFrame& frame) {
    frame.width = Even(int32_t(bitMap.width));
    frame.height = Even(int32_t(bitMap.rows));
    frame.bytes.resize(size_t(frame.width) * size_t(frame.height) * 3 / 2);
    const int32_t w = int32_t(bitMap.width), h = int32_t(bitMap.rows), cw = frame.width / 2;
    const size_t lumaSize = size_t(frame.width) * size_t(frame.height);
    const size_t chromaSize = size_t(cw) * size_t(frame.height / 2);
    // The row under the last of an odd height is black.
    const std::vector<uint32_t> blackRow(h % 2 ? w : 0);
    auto row = [&](int32_t y) {
        return y < h ? reinterpret_cast<const uint32_t*>(bitMap.pixels + size_t(y) * bitMap.bytesPerRow) : nullptr;
    };
    for (int32_t j = 0; j < frame.height / 2; ++j) {
        const uint32_t *top = row(2 * j), *bottom = row(2 * j + 1);
        uint8_t* luma0 = frame.bytes.data() + size_t(2 * j) * size_t(frame.width);
        uint8_t* u = frame.bytes.data() + lumaSize + size_t(j) * size_t(cw);
        uint8_t* v = u + chromaSize;
        LumaRow(top, w, frame.width, luma0);
        LumaRow(bottom, w, frame.width, luma0 + frame.width);
        if (!bottom) bottom = blackRow.data();
        ChromaRow(top, bottom, w / 2, u, v);
        if (w % 2) {
            // The last column of an odd width pairs with black.
            const uint32_t last[2][2] = {{top[w - 1], 0}, {bottom[w - 1], 0}};
            ChromaRow(last[0], last[1], 1, u + w / 2, v + w / 2);
        }
    }
}

void ConvertPlain(const BitMap& bitMap, YuvFrame& frame) { ConvertFrame(bitMap, frame); }

#if defined(__x86_64__)
// Chosen by a test of the processor rather than by the loader (target_clones), whose
// choice runs before a sanitizer's runtime is ready.
[[gnu::target("avx2")]] void ConvertAvx2(const BitMap& bitMap, YuvFrame& frame) { ConvertFrame(bitMap, frame); }
#endif

// The last line of what ffmpeg said, safe to show, naming the video where ffmpeg
// names the temporary file. A line that ends in "--" points back to the reason on the
// line before ("Could not write header ...: No space left on device").
std::string LastLine(std::string text, const std::string& name, const std::string& path) {
    std::string line;
    for (;;) {
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
        size_t newline = text.find_last_of('\n');
        line = text.substr(newline == std::string::npos ? 0 : newline + 1);
        if (newline == std::string::npos || !line.ends_with("--")) break;
        text.resize(newline);
    }
    for (size_t at; (at = line.find("file:" + name)) != std::string::npos;) line.replace(at, name.size() + 5, path);
    return Printable(line);
}

uint64_t BigEndian(const uint8_t* bytes, size_t n) {
    uint64_t value = 0;
    for (size_t i = 0; i < n; ++i) value = value << 8 | bytes[i];
    return value;
}

// An MP4 file is a chain of boxes to its last byte, the index ("moov") among them; a
// file whose trailer could not be written has none.
bool CompleteMp4(int fd, uint64_t fileSize) {
    bool index = false;
    for (uint64_t at = 0; at < fileSize;) {
        uint8_t head[16];
        if (pread(fd, head, sizeof head, off_t(at)) < 8) return false;
        uint64_t size = BigEndian(head, 4);
        if (size == 1) size = BigEndian(head + 8, 8);
        else if (size == 0) size = fileSize - at;
        if (size < 8 || size > fileSize - at) return false;
        index = index || std::memcmp(head + 4, "moov", 4) == 0;
        at += size;
    }
    return index;
}

// An EBML variable-size number at `bytes`: its length in bytes, 0 when malformed.
size_t ReadVint(const uint8_t* bytes, size_t room, uint64_t* value) {
    size_t length = size_t(std::countl_zero(bytes[0])) + 1;
    if (length > 8 || length > room) return 0;
    *value = BigEndian(bytes, length) & ((uint64_t(1) << (7 * length)) - 1);
    return length;
}

// A WebM file is an EBML header and one Segment whose size, written with the trailer,
// reaches exactly to the end of the file (an unfinished one has "unknown" there).
bool CompleteWebm(int fd, uint64_t fileSize) {
    uint8_t head[12];
    uint64_t headerSize, segmentSize;
    if (pread(fd, head, sizeof head, 0) != sizeof head || BigEndian(head, 4) != 0x1A45DFA3) return false;
    size_t n = ReadVint(head + 4, 8, &headerSize);
    const uint64_t segmentAt = 4 + n + headerSize;
    if (!n || pread(fd, head, sizeof head, off_t(segmentAt)) != sizeof head || BigEndian(head, 4) != 0x18538067)
        return false;
    n = ReadVint(head + 4, 8, &segmentSize);
    return n && segmentSize != (uint64_t(1) << (7 * n)) - 1 && segmentAt + 4 + n + segmentSize == fileSize;
}

// Whether the file ffmpeg wrote is readable as what its name says.
bool CompleteVideo(const std::string& name, const std::string& path) {
    // A FIFO there (ffmpeg's word is all there is to go by) must not block the open.
    int fd = open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat info;
    bool complete = fstat(fd, &info) == 0;
    if (complete && S_ISREG(info.st_mode))
        complete = OutputKindOf(path) == OutputKind::Webm ? CompleteWebm(fd, uint64_t(info.st_size))
                                                          : CompleteMp4(fd, uint64_t(info.st_size));
    close(fd);
    return complete;
}

// Waits for ffmpeg to finish the file from the frames it has, and gives its wait
// status (-1 should the wait fail). After a stop signal it gets a moment for that, then
// is ended, so that we end within a second whatever it does. Its descriptor wakes the
// wait the moment it exits (glibc 2.36's header for pidfd_open lacks C linkage, hence
// the system call).
int AwaitFfmpeg(Encoder& encoder) {
    const int gone = int(syscall(SYS_pidfd_open, encoder.process, 0));
    int status = -1;
    bool terminated = false, killed = false;
    for (;;) {
        pid_t done = waitpid(encoder.process, &status, WNOHANG);
        if (done == encoder.process || (done < 0 && errno != EINTR)) {
            encoder.process = -1;
            break;
        }
        if (const auto stopped = StopSeen(encoder)) {
            const auto now = Clock::now();
            if (now - *stopped >= kFinishGrace && !terminated) terminated = kill(-encoder.process, SIGTERM) == 0;
            if (now - *stopped >= kTerminateGrace && !killed) killed = kill(-encoder.process, SIGKILL) == 0;
        }
        Wait(encoder, gone, POLLIN);
    }
    if (gone >= 0) close(gone);
    return status;
}

}  // namespace

void ConvertToYuv420(const BitMap& bitMap, YuvFrame& frame) {
#if defined(__x86_64__)
    if (__builtin_cpu_supports("avx2")) return ConvertAvx2(bitMap, frame);
#endif
    ConvertPlain(bitMap, frame);
}

bool IsVideoPath(const std::string& path) {
    const OutputKind kind = OutputKindOf(path);
    return kind == OutputKind::Mp4 || kind == OutputKind::Webm;
}

VideoWriter::VideoWriter() = default;
VideoWriter::~VideoWriter() = default;
VideoWriter::VideoWriter(VideoWriter&&) noexcept = default;
VideoWriter& VideoWriter::operator=(VideoWriter&&) noexcept = default;

namespace {

// The writer waits for frames; the stop signals stay with the main thread, whose
// blocked calls they must end.
bool StartWriter(Encoder& encoder, std::string* error) {
    sigset_t stops, old;
    StopSignalSet(&stops);
    pthread_sigmask(SIG_BLOCK, &stops, &old);
    try {
        encoder.writer = std::thread(WriteFrames, std::ref(encoder));
    } catch (const std::system_error& failure) {
        *error = encoder.path + ": cannot start ffmpeg (" + std::strerror(failure.code().value()) + ")";
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    return encoder.writer.joinable();
}

// The frames' pipe and the messages' pipe, each as {read end, write end}.
bool OpenPipes(int frames[2], int messages[2], const std::string& path, std::string* error) {
    bool piped = pipe2(frames, O_CLOEXEC) == 0;
    if (piped && pipe2(messages, O_CLOEXEC) != 0) {
        close(frames[0]);
        close(frames[1]);
        piped = false;
    }
    if (!piped) {
        *error = path + ": cannot start ffmpeg (" + std::strerror(errno) + ")";
        return false;
    }
    // With standard input, output or error closed, a pipe gets one of their numbers and
    // the child's own 0-2 would overwrite it.
    for (int* fd : {&frames[0], &frames[1], &messages[0], &messages[1]}) *fd = AboveStandardStreams(*fd);
    return true;
}

// ffmpeg reading frames from the pipe and writing its messages into the other; 0 or
// the reason it could not start.
int SpawnFfmpeg(Encoder& encoder, const int frames[2], const int messages[2], int32_t width, int32_t height,
                const std::string& frameRate) {
    if (frames[0] < 0 || frames[1] < 0 || messages[0] < 0 || messages[1] < 0) return EMFILE;
    std::vector<std::string> args = FfmpegArguments(encoder.path, encoder.file->name(), width, height, frameRate);
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, frames[0], STDIN_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, messages[1], STDERR_FILENO);
    // A group of its own, so that Ctrl-C reaches only us and we decide how it ends.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    int status = posix_spawnp(&encoder.process, "ffmpeg", &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    return status;
}

}  // namespace

bool OpenVideo(VideoWriter& video, const std::string& path, int32_t width, int32_t height, const std::string& frameRate,
               std::string* error) {
    video = {};
    auto encoder = std::make_unique<Encoder>();
    encoder->file = std::make_unique<OutputFile>();
    if (!encoder->file->Open(path, OutputFile::Use::ByName, error)) return false;
    encoder->path = path;
    int frames[2], messages[2];
    if (!StartWriter(*encoder, error) || !OpenPipes(frames, messages, path, error)) return false;
    // A write after ffmpeg has gone then fails with EPIPE instead of ending us.
    std::signal(SIGPIPE, SIG_IGN);
    const int status = SpawnFfmpeg(*encoder, frames, messages, width, height, frameRate);
    for (int fd : {frames[0], messages[1]})
        if (fd >= 0) close(fd);
    if (status != 0) {
        for (int fd : {frames[1], messages[0]})
            if (fd >= 0) close(fd);
        encoder->process = -1;
        if (status == ENOENT) {
            *error = path +
                     ": writing a video needs ffmpeg, which is not installed (apt-get install ffmpeg), "
                     "or write a picture with --out FILE.png";
        } else {
            *error = path + ": cannot start ffmpeg (" + std::strerror(status) + ")";
        }
        return false;
    }
    // Neither end blocks us: a stalled ffmpeg is waited for in polls that see a stop.
    fcntl(frames[1], F_SETFL, O_NONBLOCK);
    fcntl(frames[1], F_SETPIPE_SZ, kPipeBytes);
    fcntl(messages[0], F_SETFL, O_NONBLOCK);
    encoder->pipe = frames[1];
    encoder->messages = messages[0];
    video.path = path;
    video.encoder = std::move(encoder);
    return true;
}

bool WriteVideoFrame(VideoWriter& video, const BitMap& bitMap, std::string* error) {
    Encoder& encoder = *video.encoder;
    std::unique_lock lock(encoder.mutex);
    // Waits in short steps, so that a stop signal ends the wait.
    while (encoder.held == kFramesAhead && !encoder.ended && !StopRequested())
        encoder.changed.wait_for(lock, std::chrono::milliseconds(kPollMilliseconds));
    if (encoder.ended) {
        *error = encoder.error.empty() ? encoder.path + ": ffmpeg stopped taking frames" : encoder.error;
        return false;
    }
    if (StopRequested()) {
        *error = StopMessage(encoder.path);
        return false;
    }
    YuvFrame& frame = encoder.frames[(encoder.first + encoder.held) % kFramesAhead];
    lock.unlock();
    ConvertToYuv420(bitMap, frame);
    lock.lock();
    ++encoder.held;
    encoder.changed.notify_all();
    return true;
}

bool CloseVideo(VideoWriter& video, std::string* error, int64_t* frames) {
    if (frames) *frames = 0;
    if (!video.encoder) return true;
    std::unique_ptr<Encoder> owned = std::move(video.encoder);
    Encoder& encoder = *owned;
    video = {};
    {
        std::lock_guard lock(encoder.mutex);
        encoder.closing = true;
    }
    encoder.changed.notify_all();
    encoder.writer.join();
    if (frames) *frames = encoder.written;
    close(encoder.pipe);
    encoder.pipe = -1;
    const int status = AwaitFfmpeg(encoder);
    TakeMessages(encoder);
    const std::string& path = encoder.path;
    const std::string said = LastLine(encoder.said, encoder.file->name(), path);
    const bool exited = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    // ffmpeg may exit 0 after failing to write the file's end (a full disk), so what it
    // said and what it wrote count too; a video without a frame (stopped before the
    // first) is no video.
    if (exited && said.empty() && encoder.written > 0 && CompleteVideo(encoder.file->name(), path))
        return encoder.file->Commit(error);
    if (encoder.stopped) *error = StopMessage(path);
    else if (!said.empty()) *error = path + ": ffmpeg failed: " + said;
    else if (!exited)
        *error = path + ": ffmpeg failed" +
                 (WIFEXITED(status) ? " (exit " + std::to_string(WEXITSTATUS(status)) + ")"
                                    : std::string(" (ended by a signal)"));
    else *error = path + ": ffmpeg wrote no complete video";
    return false;
}
