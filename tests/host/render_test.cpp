#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "host/outputs/video.h"
#include "host/program/commands.h"
#include "tests/fixture/scratch.h"
#include "tests/host/args.h"
#include "tests/host/test_files.h"

namespace {

int Render(const std::string& line) {
    Args args(line);
    return RunRender(args.argc(), args.data());
}

std::string Probe(const std::string& path) {
    std::string command =
        "ffprobe -v error -count_frames -select_streams v:0 -show_entries "
        "stream=width,height,nb_read_frames:format=duration -of default=noprint_wrappers=1 '" +
        path + "'";
    std::FILE* pipe = popen(command.c_str(), "r");
    std::string out;
    char buffer[256];
    while (pipe && std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
    if (pipe) pclose(pipe);
    return out;
}

TEST(Render, AReproducibleRunGivesTheSameTraceAndPictureEveryTime) {
    const std::string common = " --clock 17000:600:1234 --calls 40 --size 64x48 --set shape=stars --tag 0x804254B0=1";
    std::string trace[2], picture[2];
    for (int run = 0; run < 2; ++run) {
        trace[run] = TempPath("run" + std::to_string(run) + ".trace");
        picture[run] = TempPath("run" + std::to_string(run) + ".png");
        ASSERT_EQ(Render(common + " --trace " + trace[run] + " --out " + picture[run]), 0);
    }
    std::string text = ReadFile(trace[0]);
    EXPECT_EQ(text.rfind("# create\n", 0), 0u);
    EXPECT_NE(text.find("\n# call 40\n"), std::string::npos);
    EXPECT_NE(text.find("\n# end\ncontext.unbind\n"), std::string::npos);
    EXPECT_EQ(text, ReadFile(trace[1]));
    EXPECT_FALSE(ReadFile(picture[0]).empty());
    EXPECT_EQ(ReadFile(picture[0]), ReadFile(picture[1]));
}

TEST(Render, VideosHoldOneFramePerCallAtTheFrameRate) {
    if (std::system("ffprobe -version > /dev/null 2>&1") != 0) GTEST_SKIP() << "no ffprobe";
    struct Case {
        const char* file;
        const char* options;
        const char* expected;
    } const cases[] = {
        {"a.mp4", "--seconds 1 --rate 24 --size 64x48", "width=64\nheight=48\nnb_read_frames=24\nduration=1.000000\n"},
        {"b.webm", "--calls 10 --size 33x21", "width=34\nheight=22\nnb_read_frames=10\n"},  // padded to even sides
    };
    for (const Case& c : cases) {
        std::string path = TempPath(c.file);
        ASSERT_EQ(Render(std::string("--clock 17000:600:0 --out ") + path + " " + c.options), 0) << c.file;
        std::string probe = Probe(path);
        EXPECT_EQ(probe.rfind(c.expected, 0), 0u) << c.file << ":\n" << probe;
    }
}

// ffmpeg's conversion of a w x h bitmap (which the frames went through before),
// padded with black to even sides.
std::string FfmpegYuv(const std::vector<uint32_t>& pixels, int w, int h) {
    const std::string in = TempPath("in.raw"), out = TempPath("out.yuv");
    std::ofstream(in, std::ios::binary).write(reinterpret_cast<const char*>(pixels.data()), long(pixels.size() * 4));
    const std::string command = "ffmpeg -loglevel error -y -f rawvideo -pix_fmt bgra -video_size " + std::to_string(w) +
                                "x" + std::to_string(h) + " -i " + in +
                                " -vf 'pad=ceil(iw/2)*2:ceil(ih/2)*2' -f rawvideo -pix_fmt yuv420p " + out;
    return std::system(command.c_str()) == 0 ? ReadFile(out) : "";
}

// Our conversion against ffmpeg's: luma within 1 everywhere (noise, odd sides padded
// with black); chroma within 2 where colours change only along rows (ffmpeg filters
// chroma down the columns with a wider filter than our mean of 2 x 2 pixels).
TEST(Render, FramesAreConvertedAsFfmpegConvertsThem) {
    if (std::system("ffmpeg -version > /dev/null 2>&1") != 0) GTEST_SKIP() << "no ffmpeg";
    const int sizes[][2] = {{34, 22}, {33, 21}, {2, 2}, {1, 1}};
    const uint32_t solid[] = {0xFF000000, 0xFFFFFFFF, 0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFF808080, 0xFF12E4A0};
    for (const auto& size : sizes) {
        const int w = size[0], h = size[1];
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        std::vector<uint32_t> noise(size_t(w) * h), columns(size_t(w) * h);
        uint32_t state = 12345;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                state = state * 1103515245 + 12345;
                noise[size_t(y) * w + x] = 0xFF000000 | state >> 8;
                columns[size_t(y) * w + x] = solid[(x / 4) % 7];
            }
        for (const auto* pixels : {&noise, &columns}) {
            BitMap bitMap{uint32_t(w) * 4,     uint32_t(w),
                          uint32_t(h),         32,
                          PixelLayout::ARGB32, reinterpret_cast<uint8_t*>(const_cast<uint32_t*>(pixels->data()))};
            YuvFrame ours;
            ConvertToYuv420(bitMap, ours);
            ASSERT_EQ(ours.width, w + w % 2);
            ASSERT_EQ(ours.height, h + h % 2);
            const std::string theirs = FfmpegYuv(*pixels, w, h);
            ASSERT_EQ(theirs.size(), ours.bytes.size());
            const size_t luma = size_t(ours.width) * ours.height, cw = size_t(ours.width) / 2;
            int lumaMost = 0, chromaMost = 0;
            for (size_t i = 0; i < theirs.size(); ++i) {
                const int d = std::abs(int(uint8_t(theirs[i])) - int(ours.bytes[i]));
                if (i < luma) {
                    lumaMost = std::max(lumaMost, d);
                    continue;
                }
                const size_t row = (i - luma) % (luma / 4) / cw;
                // ffmpeg's filter reaches the black row of an odd height from the row above too.
                if (pixels == &columns && (h % 2 == 0 || int(2 * row + 3) < h)) chromaMost = std::max(chromaMost, d);
            }
            EXPECT_LE(lumaMost, 1);
            EXPECT_LE(chromaMost, 2);
        }
    }
}

// A stand-in for ffmpeg, found on PATH by OpenVideo only.
struct StandInEncoder {
    std::string folder = TempPath("encoder-" + std::to_string(serial++));

    explicit StandInEncoder(const std::string& script) {
        WriteFile(folder + "/ffmpeg", "#!/bin/sh\n" + script + "\n");
        chmod((folder + "/ffmpeg").c_str(), 0755);
    }
    bool Open(VideoWriter& video, const std::string& out, int32_t w, int32_t h, std::string* error) const {
        const std::string path = std::getenv("PATH");
        setenv("PATH", folder.c_str(), 1);
        const bool opened = OpenVideo(video, out, w, h, "30", error);
        setenv("PATH", path.c_str(), 1);
        return opened;
    }
    static inline int serial = 0;
};

TEST(Render, AWriterWhoseFfmpegStopsTakingFramesSaysSo) {
    StandInEncoder encoder("exit 0");
    VideoWriter video;
    std::string error;
    ASSERT_TRUE(encoder.Open(video, "x.mp4", 640, 480, &error)) << error;
    std::vector<uint32_t> pixels(640 * 480);
    BitMap bitMap{640 * 4, 640, 480, 32, PixelLayout::ARGB32, reinterpret_cast<uint8_t*>(pixels.data())};
    bool ok = true;
    for (int i = 0; i < 100 && ok; ++i) ok = WriteVideoFrame(video, bitMap, &error);
    EXPECT_FALSE(ok);
    EXPECT_EQ(error, "x.mp4: ffmpeg stopped taking frames");
    CloseVideo(video, &error);
}

// The frames are converted ahead and handed to the pipe by their pages on a thread of
// their own: each must reach ffmpeg whole, once and in order, and no slot may be
// converted into while the pipe still holds a part of it. Frames of several times the
// pipe, of a part of it, and so small that every slot is in the pipe at once; each
// frame different.
TEST(Render, FramesReachTheEncoderWholeAndInOrder) {
    struct Case {
        int32_t w, h, frames;
    };
    for (const Case c : {Case{1920, 1080, 8}, Case{640, 480, 40}, Case{64, 48, 200}}) {
        const std::string captured = TempPath("captured.yuv");
        // Read in small pieces, so that the writer is still on a frame while the next are converted.
        StandInEncoder encoder("exec /bin/dd bs=512 status=none of='" + captured + "'");
        VideoWriter video;
        std::string error;
        ASSERT_TRUE(encoder.Open(video, TempPath("order.mp4"), c.w, c.h, &error)) << error;
        std::vector<uint32_t> pixels(size_t(c.w) * size_t(c.h));
        BitMap bitMap{uint32_t(c.w * 4),   uint32_t(c.w),
                      uint32_t(c.h),       32,
                      PixelLayout::ARGB32, reinterpret_cast<uint8_t*>(pixels.data())};
        std::string expected;
        for (int frame = 0; frame < c.frames; ++frame) {
            for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = 0xFF000000 | uint32_t(frame * 0x0A0B0C + i * 7);
            YuvFrame yuv;
            ConvertToYuv420(bitMap, yuv);
            expected.append(reinterpret_cast<const char*>(yuv.bytes.data()), yuv.bytes.size());
            ASSERT_TRUE(WriteVideoFrame(video, bitMap, &error)) << error;
        }
        int64_t frames = -1;
        EXPECT_FALSE(CloseVideo(video, &error, &frames));  // cat writes no video
        EXPECT_EQ(frames, c.frames);
        EXPECT_TRUE(ReadFile(captured) == expected)
            << c.w << "x" << c.h << ": the stream differs from the frames as written";
    }
}

// A video dropped without being closed (a run that fails on the way) must not end the
// program for a thread still running, wait on an encoder that takes nothing, or leave
// the encoder or its file behind.
TEST(Render, AVideoDroppedUnclosedEndsItsEncoderAndLeavesNoFile) {
    const std::string pidFile = TempPath("stand-in.pid"), out = TempPath("dropped/v.mp4");
    ASSERT_EQ(mkdir(TempPath("dropped").c_str(), 0755), 0);
    StandInEncoder encoder("trap '' TERM INT HUP\necho $$ > '" + pidFile + "'\nexec /bin/sleep 30");
    std::vector<uint32_t> pixels(640 * 480);
    BitMap bitMap{640 * 4, 640, 480, 32, PixelLayout::ARGB32, reinterpret_cast<uint8_t*>(pixels.data())};
    {
        VideoWriter video;
        std::string error;
        ASSERT_TRUE(encoder.Open(video, out, 640, 480, &error)) << error;
        // More than the pipe holds: the writer thread waits for an encoder that never reads.
        for (int frame = 0; frame < 4; ++frame) ASSERT_TRUE(WriteVideoFrame(video, bitMap, &error)) << error;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (ReadFile(pidFile).empty() && std::chrono::steady_clock::now() < deadline) poll(nullptr, 0, 5);
    }
    const pid_t pid = pid_t(std::atol(ReadFile(pidFile).c_str()));
    ASSERT_GT(pid, 0);
    EXPECT_EQ(kill(pid, 0), -1);  // ended and reaped
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(TempPath("dropped")), {}), 0);
}

// ffmpeg makes a file of a video given no frame (a render stopped before its first):
// it holds no stream and is never put in place of the old one.
TEST(Render, AVideoGivenNoFrameIsNeverKept) {
    if (std::system("ffmpeg -version > /dev/null 2>&1") != 0) GTEST_SKIP() << "no ffmpeg";
    for (const char* name : {"v.mp4", "v.webm"}) {
        const std::string folder = TempPath(std::string("empty-") + name), out = folder + "/" + name;
        WriteFile(out, "old");
        VideoWriter video;
        std::string error;
        ASSERT_TRUE(OpenVideo(video, out, 64, 48, "30", &error)) << error;
        int64_t frames = -1;
        EXPECT_FALSE(CloseVideo(video, &error, &frames)) << name;
        EXPECT_EQ(frames, 0);
        EXPECT_EQ(ReadFile(out), "old") << name;
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}), 1) << name;
    }
}

TEST(Render, BadOutputsGiveAMessageAndNoRun) {
    EXPECT_EQ(Render("--out picture.bmp"), 2);
    EXPECT_EQ(Render("--clock 1:1:1"), 2);  // nothing to write
    EXPECT_EQ(Render("--seconds 3"), 2);
    EXPECT_EQ(Render("--out " + TempPath("no-such-folder/x.png") + " --clock 1:1:1"), 1);
    EXPECT_EQ(Render("--set nonsense=1 --clock 1:1:1 --out " + TempPath("x.png")), 2);  // a wrong command line
    // Refused before the run, not after it: a folder where the picture goes, a video
    // without frames.
    ASSERT_EQ(mkdir(TempPath("folder.png").c_str(), 0755), 0);
    EXPECT_EQ(Render("--clock 1:1:1 --calls 100000000 --out " + TempPath("folder.png")), 1);
    EXPECT_EQ(Render("--clock 1:1:1 --calls 0 --out " + TempPath("empty.mp4")), 1);
    EXPECT_FALSE(std::ifstream(TempPath("empty.mp4")));
}

TEST(Render, AMissingOrFailingFfmpegGivesOneLineThatSaysWhy) {
    std::string path = std::getenv("PATH"), folder = TempPath("bin");
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    setenv("PATH", folder.c_str(), 1);
    VideoWriter video;
    std::string error;
    EXPECT_FALSE(OpenVideo(video, "x.mp4", 64, 48, "30", &error));
    EXPECT_NE(error.find("needs ffmpeg"), std::string::npos) << error;
    EXPECT_NE(error.find("--out FILE.png"), std::string::npos) << error;

    // A failure is a failure whether ffmpeg exits 3, says so and exits 0 (as it does
    // when the file's end could not be written), or quietly writes no whole video; the
    // old file stays and no temporary file is left.
    const std::string out = TempPath("x.mp4");
    std::ofstream(out) << "old";
    struct Case {
        const char* script;
        std::string error;
    } const cases[] = {
        {"echo first >&2\necho 'bad things' >&2\nexit 3", out + ": ffmpeg failed: bad things"},
        {"eval last=\\${$#}\necho \"Error writing trailer of $last: No space left on device\" >&2\nexit 0",
         out + ": ffmpeg failed: Error writing trailer of " + out + ": No space left on device"},
        {"/bin/cat > /dev/null\nexit 0", out + ": ffmpeg wrote no complete video"},
        {"exit 7", out + ": ffmpeg failed (exit 7)"},
        // Much said: only the end is kept, and nothing waits on a full pipe.
        {"/usr/bin/head -c 30000000 /dev/zero | /usr/bin/tr '\\0' 'x' >&2\necho >&2\necho 'the end' >&2\nexit 1",
         out + ": ffmpeg failed: the end"},
    };
    for (const Case& c : cases) {
        std::ofstream(folder + "/ffmpeg") << "#!/bin/sh\n" << c.script << "\n";
        chmod((folder + "/ffmpeg").c_str(), 0755);
        ASSERT_TRUE(OpenVideo(video, out, 64, 48, "30", &error)) << error;
        EXPECT_FALSE(CloseVideo(video, &error));
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(ReadFile(out), "old");
    }
    setenv("PATH", path.c_str(), 1);
    size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(out).parent_path()))
        files += entry.path().filename().string().find("x.mp4") != std::string::npos;
    EXPECT_EQ(files, 1u);
}

}  // namespace
