// `lumitrail replay`: a recorded trace drawn again gives the recorded picture; --at
// stops at a call marker; every line that is not a trace call is an error naming its
// line; PNG files round-trip.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "host/outputs/png.h"
#include "host/program/commands.h"
#include "softgl/recorder.h"
#include "tests/fixture/scratch.h"
#include "tests/softgl/canvas.h"
#include "tests/softgl/shapes.h"
#ifdef SOFTGL_HAVE_MESA
#include "softgl/mesa.h"
#endif

namespace softgl_test {
namespace {

// A file name of this test's own, in a folder of this process's own removed when it ends.
std::string TempPath(const std::string& suffix) {
    static const ScratchFolder folder;
    const auto* info = testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "_" + info->name() + suffix;
    for (char& ch : name)
        if (ch == '/') ch = '_';
    return (folder.path / name).string();
}

int Replay(std::vector<std::string> args, std::string* errors = nullptr, TinyGLBase* gl = nullptr) {
    std::vector<char*> argv;
    args.insert(args.begin(), "replay");
    for (std::string& a : args) argv.push_back(a.data());
    testing::internal::CaptureStderr();
    const int status =
        gl ? RunReplayThrough(*gl, int(argv.size()), argv.data()) : RunReplay(int(argv.size()), argv.data());
    const std::string text = testing::internal::GetCapturedStderr();
    if (errors) *errors = text;
    return status;
}

void WriteFile(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// What the host writes: markers, the module's calls through the recorder, the blits.
std::vector<uint32_t> RecordRun(const std::string& path, int calls, int width = 96, int height = 64) {
    std::FILE* f = std::fopen(path.c_str(), "w");
    sys::Trace trace(f);
    softgl::SoftGL soft;
    softgl::Recorder gl(soft, trace);
    Canvas canvas(width, height);
    trace.Line("# create");
    GLContext* c = gl.CreateContext();
    gl.BindContext(c, &canvas.bitMap);
    SetUpDrawingState(gl, c, width, height, 0.1f, 0.2f, 0.3f);
    std::vector<uint32_t> picture;
    for (int n = 1; n <= calls; ++n) {
        trace.Format("# call %d", n);
        DrawStep(gl, c, width, height, MakeTrains(width, height, SizeClass::Normal, uint32_t(n), 30));
        trace.Format("BltBitMapRastPort 0 0 0 0 %d %d 0xc0", width, height);
        trace.Line("WaitBOVP");
        if (n == calls - 1) picture = canvas.Pixels();
    }
    trace.Line("# end");
    gl.UnbindContext(c);
    gl.DestroyContext(c);
    std::fclose(f);
    return calls == 1 ? canvas.Pixels() : picture;
}

void ExpectSameColours(const Picture& p, const std::vector<uint32_t>& pixels) {
    ASSERT_EQ(p.pixels.size(), pixels.size());
    for (size_t i = 0; i < pixels.size(); ++i) ASSERT_EQ(p.pixels[i] & 0xFFFFFF, pixels[i] & 0xFFFFFF) << i;
}

TEST(Replay, DrawsTheRecordedPicture) {
    const std::string trace = TempPath(".trace"), png = TempPath(".png");
    const std::vector<uint32_t> recorded = RecordRun(trace, 1);
    ASSERT_EQ(Replay({trace, "--out", png}), 0);
    Picture picture;
    std::string error;
    ASSERT_TRUE(ReadPng(png, &picture, &error)) << error;
    EXPECT_EQ(picture.width, 96u);
    EXPECT_EQ(picture.height, 64u);
    ExpectSameColours(picture, recorded);
}

// Every thread count draws the same picture, byte for byte in the file.
TEST(Replay, AnyThreadCountWritesTheSameFile) {
    const std::string trace = TempPath(".trace"), first = TempPath("_1.png"), png = TempPath(".png");
    RecordRun(trace, 3, 320, 400);
    ASSERT_EQ(Replay({trace, "--out", first, "--threads", "1"}), 0);
    auto bytes = [](const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    for (int n = 2; n <= 16; ++n) {
        ASSERT_EQ(Replay({trace, "--out", png, "--threads", std::to_string(n)}), 0) << n;
        EXPECT_EQ(bytes(png), bytes(first)) << n << " threads";
    }
}

// --at N replays up to the marker of call N: the picture call N started from.
TEST(Replay, StopsAtTheCallMarker) {
    const std::string trace = TempPath(".trace"), png = TempPath(".png");
    const std::vector<uint32_t> beforeLast = RecordRun(trace, 3);
    ASSERT_EQ(Replay({trace, "--out", png, "--at", "3"}), 0);
    Picture picture;
    std::string error;
    ASSERT_TRUE(ReadPng(png, &picture, &error)) << error;
    ExpectSameColours(picture, beforeLast);
    EXPECT_EQ(Replay({trace, "--out", png, "--at", "4"}, &error), 1);
    EXPECT_NE(error.find("# call 4"), std::string::npos) << error;
}

TEST(Replay, MesaDrawsTheSameTrace) {
#ifdef SOFTGL_HAVE_MESA
    const std::string trace = TempPath(".trace"), png = TempPath(".png");
    RecordRun(trace, 2);
    softgl::MesaGL mesa;
    ASSERT_EQ(Replay({trace, "--out", png}, nullptr, &mesa), 0);
    Picture picture;
    std::string error;
    ASSERT_TRUE(ReadPng(png, &picture, &error)) << error;
    EXPECT_EQ(picture.width, 96u);
#else
    GTEST_SKIP() << "built without Mesa (-DLUMITRAIL_MESA=ON)";
#endif
}

// Each bad line replaces line 4 of a good trace.
TEST(Replay, BadLinesNameTheirLine) {
    const std::vector<std::string> bad = {
        "glFrobnicate 1",
        "",
        "glVertex3f 1 2",
        "glVertex3f 1 2 3 4",
        "glVertex3f 1  2 3",
        "glVertex3f 1 2 three",
        "glVertex3f 1 2 0x3",
        "glColor4f 1 1 1 1e",
        "glBegin GL_QUADZ",
        "glBegin 7",
        "glEnable GL_QUADS",
        "context.bind 0 10",
        "context.bind 100000 10",
        "context.bind -5 5",
        "context.bind 10",
        "context.create",
        "BltBitMapRastPort 0 0 0 0 96 64 192",
        "WaitBOVP now",
        " glEnd",
        "glEnd ",
        "glOrtho 0 1 2 3 4",
        std::string("glEnd\0x", 7),
        "glVertex3f 1 2 3\r",
        "\033]0;title\007\033[2J",          // shown escaped, not obeyed
        "# " + std::string(16 << 20, 'x'),  // refused once 4 KiB are read, not read whole
    };
    const std::string trace = TempPath(".trace"), png = TempPath(".png");
    for (const std::string& line : bad) {
        WriteFile(trace, "# create\ncontext.create\ncontext.bind 8 8\n" + line + "\ncontext.finish\n");
        std::string errors;
        EXPECT_EQ(Replay({trace, "--out", png}, &errors), 1) << line;
        EXPECT_NE(errors.find(trace + ":4: "), std::string::npos) << line.substr(0, 40) << " gave: " << errors;
        EXPECT_EQ(errors.find('\033'), std::string::npos) << errors;
    }
}

// Numbers are read as strtod reads them: a leading +, and values beyond a float's
// range (infinity or zero, which the GL then ignores or takes).
TEST(Replay, ReadsNumbersAsStrtodDoes) {
    const std::string trace = TempPath(".trace"), png = TempPath(".png");
    WriteFile(trace,
              "context.create\ncontext.bind 8 8\nglLineWidth +2\nglColor4f 1e-50 +0.5 1 1\n"
              "glBegin GL_TRIANGLES\nglVertex3f 1e39 0 0\nglVertex3f -1e39 +inf 0\nglVertex3f 0 1e-46 0\nglEnd\n");
    std::string errors;
    EXPECT_EQ(Replay({trace, "--out", png}, &errors), 0) << errors;
}

TEST(Replay, RefusesBadUse) {
    const std::string trace = TempPath(".trace"), png = TempPath(".png");
    WriteFile(trace, "glEnd\n");
    std::string errors;
    EXPECT_EQ(Replay({trace, "--out", png}, &errors), 1);
    EXPECT_NE(errors.find(":1: no context"), std::string::npos) << errors;
    WriteFile(trace, "context.create\n# end\n");
    EXPECT_EQ(Replay({trace, "--out", png}), 1);  // nothing was ever bound
    // A usage error.
    EXPECT_EQ(Replay({trace}), 2);
    EXPECT_EQ(Replay({trace, "--out", png, "--gl", "glide"}), 2);
    EXPECT_EQ(Replay({trace, "--out", png, "--at", "0"}), 2);
    EXPECT_EQ(Replay({trace, trace, "--out", png}), 2);
    for (const char* threads : {"0", "-1", "four", ""}) {
        std::string errors;
        EXPECT_EQ(Replay({trace, "--out", png, "--threads", threads}, &errors), 2) << threads;
        EXPECT_NE(errors.find("for --threads (expected --threads N)"), std::string::npos) << errors;
    }
    EXPECT_EQ(Replay({trace, "--out", png, "--threads"}), 2);
    EXPECT_EQ(Replay({TempPath(".missing"), "--out", png}), 1);
}

// Whatever the bytes, replay ends with a message, not a crash.
TEST(Replay, SurvivesGarbage) {
    const std::string trace = TempPath(".trace"), png = TempPath(".png");
    uint32_t state = 12345;
    for (int round = 0; round < 50; ++round) {
        std::string text = "context.create\ncontext.bind 16 16\n";
        const char* words[] = {"glBegin GL_POLYGON\n", "glVertex3f nan 1e38 -inf\n", "glEnd\n",
                               "glVertex3f 1 2 0\n",   "glLineWidth 1e30\n",         "glPopMatrix\n",
                               "context.unbind\n",     "context.destroy\n"};
        for (int i = 0; i < 40; ++i) {
            state = state * 1664525u + 1013904223u;
            if (state >> 28 == 0) text += char(state >> 16);
            else text += words[(state >> 8) % 8];
        }
        WriteFile(trace, text);
        const int status = Replay({trace, "--out", png});
        EXPECT_TRUE(status == 0 || status == 1);
    }
}

TEST(Png, RoundTrip) {
    const std::string png = TempPath(".png");
    Picture p{3, 2, {0xFF112233, 0x00FFFFFF, 0x80000000, 0xFF010203, 0xFFABCDEF, 0xFF7F8081}};
    std::string error;
    ASSERT_TRUE(WritePng(png, p, &error)) << error;
    Picture q;
    ASSERT_TRUE(ReadPng(png, &q, &error)) << error;
    ASSERT_EQ(q.width, 3u);
    ASSERT_EQ(q.height, 2u);
    for (size_t i = 0; i < 6; ++i) EXPECT_EQ(q.pixels[i], 0xFF000000u | (p.pixels[i] & 0xFFFFFF));
    EXPECT_FALSE(ReadPng(TempPath(".missing"), &q, &error));
    EXPECT_FALSE(WritePng("/nonexistent-folder/x.png", p, &error));
}

// A write that fails part way says so; the file is removed only if it is a plain file.
TEST(Png, AFailedWriteIsReportedAndLeavesDevicesAlone) {
    struct stat status;
    if (stat("/dev/full", &status) != 0) GTEST_SKIP() << "no /dev/full here";
    // Noise, so that libpng itself meets the full device before the file is closed.
    Picture noise{256, 256, std::vector<uint32_t>(256 * 256)};
    for (size_t i = 0; i < noise.pixels.size(); ++i) noise.pixels[i] = uint32_t(i * 2654435761u);
    std::string error;
    EXPECT_FALSE(WritePng("/dev/full", noise, &error));
    EXPECT_NE(error.find("cannot write /dev/full"), std::string::npos) << error;
    EXPECT_EQ(stat("/dev/full", &status), 0);
}

}  // namespace
}  // namespace softgl_test
