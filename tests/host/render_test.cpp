#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "host/commands.h"
#include "host/video.h"
#include "tests/host/args.h"
#include "tests/locale/scratch.h"

namespace {

// Files in a folder of this process's own, removed when it ends.
std::string TempPath(const std::string& name) {
    static const ScratchFolder folder;
    return (folder.path / name).string();
}

std::string ReadFile(const std::string& path) {
    std::ostringstream text;
    text << std::ifstream(path, std::ios::binary).rdbuf();
    return text.str();
}

int Render(const std::string& line) {
    Args args(line);
    return RunRender(args.argc(), args.data());
}

std::string Probe(const std::string& path) {
    std::string command = "ffprobe -v error -count_frames -select_streams v:0 -show_entries "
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

TEST(Render, BadOutputsGiveAMessageAndNoRun) {
    EXPECT_EQ(Render("--out picture.bmp"), 2);
    EXPECT_EQ(Render("--clock 1:1:1"), 2);  // nothing to write
    EXPECT_EQ(Render("--seconds 3"), 2);
    EXPECT_EQ(Render("--out " + TempPath("no-such-folder/x.png") + " --clock 1:1:1"), 1);
    EXPECT_EQ(Render("--set nonsense=1 --clock 1:1:1 --out " + TempPath("x.png")), 1);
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
