#include "host/options.h"

#include <gtest/gtest.h>

#include "tests/host/args.h"

namespace {

struct Case {
    const char* line;
    bool ok;
    const char* error;  // a part of the message when not ok
};

TEST(RenderOptions, TableOfGoodAndBadInput) {
    const Case cases[] = {
        {"", true, ""},
        {"--calls 10 --size 320x240 --clock 17000:600:1234 --tag 0x804254AF=4 --trace - --out a.png", true, ""},
        {"--seconds 2.5 --fps 60 --out a.mp4 --out a.png --set shape=stars", true, ""},
        {"-seconds 10 -out demo.mp4", true, ""},
        {"--interval 0 --no-screen", true, ""},
        {"--size 0x0", false, "bad value '0x0' for --size"},
        {"--size -5x10", false, "bad value"},
        {"--size 100000x100000", false, "bad value"},
        {"--size 640", false, "bad value"},
        {"--calls -1", false, "bad value"},
        {"--calls ten", false, "bad value"},
        {"--seconds 0", false, "bad value"},
        {"--seconds nan", false, "bad value"},
        {"--seconds 1e400", false, "bad value"},
        {"--fps 0", false, "bad value"},
        {"--fps 1001", false, "bad value"},
        {"--clock 1:1440:0", false, "bad value"},
        {"--tag 5", false, "bad value"},
        {"--set shape", false, "bad value"},
        {"--calls 5 --seconds 5", false, "not both"},
        {"--fps 30 --interval 100", false, "not both"},
        {"--calls", false, "--calls needs a value"},
        {"--frobnicate 3", false, "unknown option '--frobnicate'"},
        {"stray", false, "unexpected argument 'stray'"},
    };
    for (const Case& c : cases) {
        Args args(c.line);
        RenderOptions options;
        std::string error;
        EXPECT_EQ(ParseRenderOptions(args.argc(), args.data(), options, &error), c.ok) << c.line;
        if (!c.ok) {
            EXPECT_NE(error.find(c.error), std::string::npos) << c.line << ": " << error;
        }
        EXPECT_EQ(error.find('\n'), std::string::npos) << c.line;
    }
}

TEST(RenderOptions, KeepTagsAndSettingsInTheirOrder) {
    Args args("--tag 0x804254AF=-1 --set shape=stars --out a.png --tag 1=2 --out b.mp4 --seconds 2.5 --fps 24");
    RenderOptions options;
    std::string error;
    ASSERT_TRUE(ParseRenderOptions(args.argc(), args.data(), options, &error)) << error;
    ASSERT_EQ(options.settings.size(), 3u);
    EXPECT_TRUE(options.settings[0].raw);
    EXPECT_EQ(options.settings[0].tag, 0x804254AFu);
    EXPECT_EQ(options.settings[0].value, 0xFFFFFFFFu);
    EXPECT_EQ(options.settings[1].text, "shape=stars");
    EXPECT_EQ(options.settings[2].tag, 1u);
    EXPECT_EQ(options.outs, (std::vector<std::string>{"a.png", "b.mp4"}));
    EXPECT_EQ(options.seconds, 2.5);
    EXPECT_EQ(options.fps, 24);
}

TEST(RunOptions, TableOfGoodAndBadInput) {
    const Case cases[] = {
        {"", true, ""},
        {"--fullscreen --fps --set particles=100 --seconds 3", true, ""},
        {"-root -fps -delay 20000", true, ""},
        {"--root --window", true, ""},
        {"-window-id 0x2a00007", true, ""},
        {"--window-id 44040199 --calls 10", true, ""},
        {"--size 800x600 --display :1", true, ""},
        {"--window-id 0", false, "bad value"},
        {"--window-id 0x100000000", false, "bad value"},
        {"--window-id window", false, "bad value"},
        {"--delay soon", false, "bad value"},
        {"--size 0x0", false, "bad value"},
        {"--root --size 800x600", false, "--size is for a window of our own"},
        {"--window-id 7 --fullscreen", false, "--fullscreen is for a window of our own"},
        {"--calls 1 --seconds 1", false, "not both"},
        {"--mono", false, "unknown option '--mono'"},
        {"--fps 30", false, "unexpected argument '30'"},
    };
    for (const Case& c : cases) {
        Args args(c.line);
        RunOptions options;
        std::string error;
        EXPECT_EQ(ParseRunOptions(args.argc(), args.data(), options, &error), c.ok) << c.line;
        if (!c.ok) {
            EXPECT_NE(error.find(c.error), std::string::npos) << c.line << ": " << error;
        }
    }
}

TEST(RunOptions, TheWindowIdComesFromTheOptionThenTheEnvironment) {
    struct WindowCase {
        const char* line;
        const char* environment;
        bool ok;
        uint32_t window;
    } const cases[] = {
        {"", nullptr, true, 0},           {"--root", "0x600008", true, 0x600008}, {"", "6291464", true, 6291464},
        {"--window-id 5", "0x600008", true, 5}, {"--root", "junk", false, 0},      {"", "0", false, 0},
    };
    for (const WindowCase& c : cases) {
        Args args(c.line);
        RunOptions options;
        std::string error;
        ASSERT_TRUE(ParseRunOptions(args.argc(), args.data(), options, &error)) << c.line;
        uint32_t window = 0;
        EXPECT_EQ(ForeignWindow(options, c.environment, window, &error), c.ok) << c.line;
        if (c.ok) {
            EXPECT_EQ(window, c.window) << c.line;
        }
    }
}

}  // namespace
