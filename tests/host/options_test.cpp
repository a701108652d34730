/*
 * Runs command lines, written as plain text, through the parsers of the render and run commands
 * and checks the options or the error message that come out. Args splits each line into an
 * argument vector, and Items supplies the settings whose switches the parsers accept beside their
 * own options. Settings from the line are kept as a list in order, which GatherSettings later
 * turns into values. DrawingThreads and ForeignWindow work on parsed options together with an
 * environment value, which the tests pass as an argument instead of changing the process's
 * environment.
 */
#include "host/command_line/options.h"

#include <gtest/gtest.h>

#include "host/command_line/user_settings.h"
#include "tests/host/args.h"
#include "tests/host/test_files.h"

namespace {

// A row of the good-and-bad tables. For a good line the error is left empty and is not looked at.
struct Case {
    const char* line;
    bool ok;
    const char* error;  // a part of the message when not ok
};

// Rendering is strict: an unknown option, a stray word or a setting out of range fails the whole
// line, and the message quotes the offending text and says what was expected or which option was
// probably meant.
TEST(RenderOptions, TableOfGoodAndBadInput) {
    // Size has two limits, on each side and on the total. 16384x4096 is exactly 67108864 pixels
    // and passes, 16384x8192 is twice that and fails, and 16385x3 has few pixels but one side too
    // long. Numbers may be hexadecimal: 0x12d is 301, one above the 300 that particles allows, and
    // the message repeats it as typed. 1e400 is refused because it is beyond the range of a
    // double.
    const Case cases[] = {
        {"--out a.png", true, ""},
        {"--calls 10 --size 320x240 --clock 17000:600:1234 --tag 0x804254AF=4 --trace - --out a.png", true, ""},
        {"--seconds 2.5 --rate 60 --out a.mp4 --out a.png --set shape=stars", true, ""},
        {"-seconds 10 -out demo.mp4", true, ""},
        {"--size=64x48 --out=a.png", true, ""},
        {"--interval 0 --no-screen --trace t", true, ""},
        {"--particles 120 --shape stars --no-rotate --shape-size big --out a.png", true, ""},
        {"--help", true, ""},
        {"", true, ""},  // that there is something to write is the command's to check
        {"--out a.png --size 64x48x", false, "bad value '64x48x' for --size (expected --size WxH)"},
        {"--out a.png --size=", false, "bad value '' for --size (expected --size WxH)"},
        {"--out a.png --size -5x10", false, "bad value"},
        {"--out a.png --size 100000x100000", false,
         "--size 100000x100000 is too large: the largest picture is 16384 pixels a side and 67108864 pixels in all"},
        {"--out a.png --size 16384x8192", false,
         "--size 16384x8192 is too large: the largest picture is 16384 pixels a side and 67108864 pixels in all"},
        {"--out a.png --size 16385x3", false,
         "--size 16385x3 is too large: the largest picture is 16384 pixels a side and 67108864 pixels in all"},
        {"--out a.png --size 16384x4096", true, ""},
        {"--out a.png --size 1x16384", true, ""},
        {"--out a.png --size 640", false, "bad value"},
        {"--out a.png --calls -1", false, "bad value '-1' for --calls (expected --calls N)"},
        {"--out a.png --calls ten", false, "bad value"},
        {"--out a.png --seconds 0", false, "bad value"},
        {"--out a.png --seconds nan", false, "bad value"},
        {"--out a.png --seconds 1e400", false, "bad value"},
        {"--out a.png --rate 0", false, "bad value '0' for --rate (expected --rate FPS)"},
        {"--out a.png --rate 1001", false, "bad value"},
        {"--out a.png --clock 1:1440:0", false, "(expected --clock DAYS:MINUTES:TICKS)"},
        {"--out a.png --tag 5", false, "bad value"},
        {"--out a.png --set shape", false, "bad value"},
        {"--out a.png --particles ten", false, "bad value 'ten' for --particles (expected 1 to 300)"},
        {"--out a.png --particles 301", false, "bad value '301' for --particles (expected 1 to 300)"},
        {"--out a.png --set particles=301", false, "bad value 'particles=301' for --set (particles takes 1 to 300)"},
        {"--out a.png --particles=0x12d", false, "bad value '0x12d' for --particles (expected 1 to 300)"},
        {"--out a.png --clear 301", false, "bad value '301' for --clear (expected 1 to 300)"},
        {"--out a.png --set nosuch=1", false,
         "bad value 'nosuch=1' for --set (no setting is named 'nosuch'; lumitrail prefs lists them)"},
        {"--out a.png --shape octagons", false, "bad value 'octagons' for --shape (expected Circles, Triangles"},
        {"--out a.png --fade 4", false, "bad value '4' for --fade (expected No Fade, 25, 15, 10, 5, 3, 2, 1, 0.5"},
        {"--out a.png --updates 5", false, "bad value '5' for --updates (expected 30, 25, 20, 15, 10)"},
        {"--out a.png --rotate=on", false, "--rotate takes no value"},
        {"--out a.png --threads 4", true, ""},
        {"--out a.png --threads 10000", true, ""},
        {"--out a.png --threads 0", false, "bad value '0' for --threads (expected --threads N)"},
        {"--out a.png --threads -1", false, "bad value"},
        {"--out a.png --threads many", false, "bad value"},
        {"--out a.png --threads", false, "--threads N needs a value"},
        {"--out a.png --calls 5 --seconds 5", false, "not both"},
        {"--out a.png --rate 30 --interval 100", false, "not both"},
        {"--out a.png --calls", false, "--calls N needs a value"},
        {"--out a.png --frobnicate 3", false, "unknown option '--frobnicate'"},
        {"--out a.png -V", true, ""},  // the version
        {"--out a.png --color autumn", false, "unknown option '--color' (did you mean --colour?)"},
        {"--out a.png --partciles 5", false, "unknown option '--partciles' (did you mean --particles?)"},
        {"--out a.png --zoom 5", false, "unknown option '--zoom' (--help lists the options)"},
        {"--out a.png --size huge", false,
         "bad value 'huge' for --size (expected --size WxH; did you mean --shape-size huge?)"},
        {"--out a.png --size 0x0", false, "bad value '0x0' for --size (expected --size WxH)"},
        {"--out a.png --size tiny --shape-size huge", false, "did you mean --shape-size tiny?"},
        {"--out a.png --s 3", false, "option '--s' is ambiguous"},
        {"--out a.png stray", false, "unexpected argument 'stray'"},
        {"--out a.png -- --calls", false, "unexpected argument '--calls'"},
    };
    for (const Case& c : cases) {
        Args args(c.line);
        // Fresh options for each row, so nothing set by one line can carry over into the next.
        RenderOptions options;
        std::string error;
        EXPECT_EQ(ParseRenderOptions(args.argc(), args.data(), Items(), options, &error), c.ok) << c.line;
        if (!c.ok) {
            EXPECT_NE(error.find(c.error), std::string::npos) << c.line << ": " << error;
        }
        // Checked for good lines too: a message must fit on one line, as the commands print it
        // after their own name.
        EXPECT_EQ(error.find('\n'), std::string::npos) << c.line;
    }
}

// Raw tags, --set and the settings' own switches share one list in the order typed, because a
// later entry may override an earlier one. The pictures and videos to write go to a list of their
// own.
TEST(RenderOptions, KeepTagsAndSettingsInTheirOrder) {
    Args args(
        "--tag 0x804254AF=-1 --set shape=stars --out a.png --tag 1=2 --out=b.mp4 --seconds 2.5 --rate 24 "
        "-particles 7 --no-rotate");
    RenderOptions options;
    std::string error;
    ASSERT_TRUE(ParseRenderOptions(args.argc(), args.data(), Items(), options, &error)) << error;
    ASSERT_EQ(options.settings.size(), 5u);
    EXPECT_TRUE(options.settings[0].raw);
    EXPECT_EQ(options.settings[0].tag, 0x804254AFu);
    // Values are kept as 32 unsigned bits, so -1 becomes 0xFFFFFFFF.
    EXPECT_EQ(options.settings[0].value, 0xFFFFFFFFu);
    EXPECT_EQ(options.settings[1].text, "shape=stars");
    EXPECT_EQ(options.settings[2].tag, 1u);
    // A switch is stored in the same name=value form as --set, so -particles 7 becomes particles=7
    // and --no-rotate becomes rotate=off.
    EXPECT_EQ(options.settings[3].text, "particles=7");
    EXPECT_EQ(options.settings[4].text, "rotate=off");
    EXPECT_EQ(options.outs, (std::vector<std::string>{"a.png", "b.mp4"}));
    EXPECT_EQ(options.seconds, 2.5);
    EXPECT_EQ(options.rate, 24);
}

// --threads, else LUMITRAIL_THREADS, else softgl's choice (0); at most the cores.
TEST(RenderOptions, DrawingThreadsComeFromTheOptionThenTheEnvironment) {
    // A null environment means the variable is unset, and an empty one counts the same: both give
    // 0. The variable is judged only when the option is absent, so "junk" does no harm beside
    // --threads 3. The machine is said to have 8 cores, so 10000 is lowered to 8 from either
    // source, while 0 and negative numbers are refused.
    struct ThreadsCase {
        const char* line;
        const char* environment;
        bool ok;
        int threads;
    } const cases[] = {
        {"", nullptr, true, 0},
        {"--threads 3", nullptr, true, 3},
        {"--threads 3", "5", true, 3},
        {"--threads 3", "junk", true, 3},
        {"", "5", true, 5},
        {"", "0x6", true, 6},
        {"--threads 10000", nullptr, true, 8},
        {"", "10000", true, 8},
        {"", "0", false, 0},
        {"", "-1", false, 0},
        {"", "four", false, 0},
        {"", "", true, 0},
    };
    for (const ThreadsCase& c : cases) {
        Args args(c.line);
        RenderOptions options;
        std::string error;
        // Parsing succeeds in each row, even with 10000 threads, so a refusal further down can
        // only come from DrawingThreads.
        ASSERT_TRUE(ParseRenderOptions(args.argc(), args.data(), Items(), options, &error)) << c.line;
        // Starts at a value that no row expects, so a result left unset is not mistaken for the
        // valid 0.
        int threads = -1;
        EXPECT_EQ(DrawingThreads(options.threads, c.environment, 8, threads, &error), c.ok) << c.line;
        if (c.ok) {
            EXPECT_EQ(threads, c.threads) << c.line;
        } else {
            // The refused rows all take their number from the environment, so the message must
            // name the variable and not the option.
            EXPECT_NE(error.find("LUMITRAIL_THREADS"), std::string::npos) << error;
        }
    }
}

// This parser is more lenient than the render one: options it does not know pass, since a screen
// saver may hand a hack switches of its own. Known options are still checked, and options that
// shape a window of our own are refused beside --root or --window-id.
TEST(RunOptions, TableOfGoodAndBadInput) {
    // A window's number may be decimal or hexadecimal: 0x2a00007 and 44040199 are the same one. It
    // must be above 0 and fit in 32 bits, so 0x100000000 is one too many. The bad --clear 1771 is
    // refused here because the line has no --root; with it the value would be clamped.
    const Case cases[] = {
        {"", true, ""},
        {"--fullscreen --fps --set particles=100 --seconds 3", true, ""},
        {"-root -fps -delay 20000", true, ""},
        {"--root --window", true, ""},
        {"-window-id 0x2a00007", true, ""},
        {"--window-id 44040199 --calls 10", true, ""},
        {"--size 800x600 --display :1", true, ""},
        {"--fullscreen --display 1 --no-quit-on-input", true, ""},
        {"--all-displays --quit-on-input", true, ""},
        // Everything XScreenSaver may give a hack, and its settings as switches.
        {"-root -mono -install -noinstall -visual default -fps -no-fps -pair -delay 10000 -window", true, ""},
        {"-root -particles 120 -shape stars -no-rotate -colour night -fade no-fade -shape-size huge", true, ""},
        {"--root --mystery-option", true, ""},
        {"--window-id 0", false, "bad value '0' for --window-id (expected --window-id ID)"},
        {"--window-id 0x100000000", false, "bad value"},
        {"--window-id window", false, "bad value"},
        {"--delay soon", false, "bad value 'soon' for --delay (expected --delay USECS)"},
        {"--display -1", false, "bad value '-1' for --display (expected --display N)"},
        {"--size 0x0", false, "bad value"},
        {"--size 20000x10", false,
         "--size 20000x10 is too large: the largest picture is 16384 pixels a side and 67108864 pixels in all"},
        {"--root --size 800x600", false, "--size is for a window of our own"},
        {"--window-id 7 --fullscreen", false, "--fullscreen is for a window of our own"},
        {"--root --all-displays", false, "--all-displays is for a window of our own"},
        {"--calls 1 --seconds 1", false, "not both"},
        {"--fps=30", false, "--fps takes no value"},
        {"--visual", false, "--visual VISUAL needs a value"},
        {"-shape blob", false, "bad value 'blob' for --shape (expected Circles"},
        {"--clear 1771 --fps", false, "bad value '1771' for --clear (expected 1 to 300)"},
        {"--set nosuch=1", false, "bad value 'nosuch=1' for --set (no setting is named 'nosuch'"},
    };
    for (const Case& c : cases) {
        Args args(c.line);
        RunOptions options;
        std::string error;
        EXPECT_EQ(ParseRunOptions(args.argc(), args.data(), Items(), options, &error), c.ok) << c.line;
        if (!c.ok) {
            EXPECT_NE(error.find(c.error), std::string::npos) << c.line << ": " << error;
        }
    }
}

// X programs' -geometry sizes a window of our own; a hack's window is given.
TEST(RunOptions, GeometrySizesAWindowOfOurOwn) {
    // The position after the size, as in +10-20, does not disturb the width and height. An
    // explicit --size wins over -geometry. Beside -root the geometry is ignored without an error,
    // where --size would be refused, and 0 by 0 means that no size was asked for.
    const struct {
        const char* line;
        int32_t width, height;
    } cases[] = {
        {"-geometry 320x240", 320, 240},
        {"-geometry 320x240+10-20", 320, 240},
        {"-geometry 320x240 --size 800x600", 800, 600},
        {"-root -geometry 320x240", 0, 0},
    };
    for (const auto& c : cases) {
        Args args(c.line);
        RunOptions options;
        std::string error;
        ASSERT_TRUE(ParseRunOptions(args.argc(), args.data(), Items(), options, &error)) << c.line << ": " << error;
        EXPECT_EQ(options.width, c.width) << c.line;
        EXPECT_EQ(options.height, c.height) << c.line;
    }
}

// What a window of our own says of the options a hack would let pass.
TEST(RunOptions, KeepTheRefusalOfWhatAHackLetsPass) {
    // Parsing succeeds even for these lines. The message that a strict parser would give is stored
    // in options.refusal, so the caller can refuse once it knows that the window is its own. It
    // stays empty when there is nothing to refuse.
    const struct {
        const char* line;
        const char* refusal;
    } cases[] = {
        {"--colr night", "unknown option '--colr' (did you mean --colour?)"},
        {"--mystery-option", "unknown option '--mystery-option' (--help lists the options)"},
        {"stray", "unexpected argument 'stray'"},
        {"", ""},
    };
    for (const auto& c : cases) {
        Args args(c.line);
        RunOptions options;
        std::string error;
        ASSERT_TRUE(ParseRunOptions(args.argc(), args.data(), Items(), options, &error)) << c.line << ": " << error;
        EXPECT_EQ(options.refusal, c.refusal) << c.line;
    }
}

// Options and plain words that mean nothing to the parser go into one list in the order typed, and
// parsing carries on behind them: --fps is the last word here and still takes effect.
TEST(RunOptions, UnknownOptionsAndWordsAreKeptForTheCallerToJudge) {
    Args args("--root --future-option stray --fps");
    RunOptions options;
    std::string error;
    ASSERT_TRUE(ParseRunOptions(args.argc(), args.data(), Items(), options, &error)) << error;
    EXPECT_EQ(options.unknown, (std::vector<std::string>{"--future-option", "stray"}));
    EXPECT_TRUE(options.root);
    EXPECT_TRUE(options.showFps);
}

// XScreenSaver keeps a hack's settings on its command line, perhaps from an older
// dialog: there a value that does not fit is taken as a settings file's line is.
TEST(RunOptions, AHacksSettingsThatDoNotFitAreSaidAndClampedOrPassedOver) {
    // The -root that makes this a hack's line comes near its end, after several bad values, so how
    // those are treated depends on the whole line and not on what was read before them.
    Args args("--clear 1771 -shape blob --set fade=4 --particles 20 --set nosuch=1 -root --set clear=20");
    RunOptions options;
    std::string error;
    ASSERT_TRUE(ParseRunOptions(args.argc(), args.data(), Items(), options, &error)) << error;
    std::vector<std::string> kept;
    for (const SettingArgument& argument : options.settings) kept.push_back(argument.text);
    // A number out of range is clamped, so 1771 becomes 300. A choice or a name that does not
    // exist has no nearest value and is dropped. Both entries for clear are kept, in order.
    EXPECT_EQ(kept, (std::vector<std::string>{"clear=300", "particles=20", "clear=20"}));
    EXPECT_EQ(options.settingWarnings,
              (std::vector<std::string>{
                  "bad value '1771' for --clear (expected 1 to 300); using 300",
                  "bad value 'blob' for --shape (expected Circles, Triangles, Squares, Hexagons, Stars, Ribbons, "
                  "Random per Clear, Random per Train); passed over",
                  "bad value 'fade=4' for --set (fade takes No Fade, 25, 15, 10, 5, 3, 2, 1, 0.5, 0.2, 0.1, 0.05); "
                  "passed over",
                  "bad value 'nosuch=1' for --set (no setting is named 'nosuch'; lumitrail prefs lists them); passed "
                  "over"}));
    // What was kept must be acceptable to GatherSettings, which would fail on a value out of
    // range: the clamped text has to be a valid setting in its own right.
    SettingValues values;
    ASSERT_TRUE(GatherSettings(options.settings, SettingsFileUse::None, Items(), values, &error)) << error;
    EXPECT_EQ(values[1], 20);
}

// Settings and commands share one set of switch names, so a new setting must clash with no command
// option, either as --name or as --no-name.
TEST(Options, EverySettingSwitchIsFreeAndTheHelpListsIt) {
    std::string run = RunHelp(Items()), render = RenderHelp(Items());
    for (const SettingItem& item : Items()) {
        EXPECT_FALSE(IsCommandOption(item.option)) << item.option;
        EXPECT_FALSE(IsCommandOption("no-" + item.option)) << item.option;
        // Both helps must list each setting at the start of an indented line. A boolean shows its
        // --no- form after a comma, and the other kinds have a space before their value.
        for (const std::string* help : {&run, &render})
            EXPECT_NE(help->find("  --" + item.option + (item.kind == PrefKindBoolean ? ", --no-" : " ")),
                      std::string::npos)
                << item.option;
    }
    // The setting named size is the one whose switch differs from its name.
    for (const SettingItem& item : Items())
        if (item.name == "size") {
            EXPECT_EQ(item.option, "shape-size");  // --size is the picture's size
        }
    EXPECT_NE(run.find("  --size WxH "), std::string::npos) << run;
    EXPECT_NE(render.find("  --rate FPS "), std::string::npos) << render;
}

// The variable is the saver's word to the hack it starts (`lumitrail --root`); a user's
// own run that inherited it stays a window of its own.
TEST(RunOptions, TheWindowIdComesFromTheOptionThenTheEnvironmentOfAHack) {
    // The environment's number counts only with --root, and --window-id goes before it. 0x600008
    // and 6291464 are the same window. For a hack, junk, 0 and even an empty variable are errors,
    // unlike the empty LUMITRAIL_THREADS, which counts as unset. Without --root the variable is
    // not even checked, so junk passes there.
    struct WindowCase {
        const char* line;
        const char* environment;
        bool ok;
        uint32_t window;
    } const cases[] = {
        {"", nullptr, true, 0},
        {"--root", "0x600008", true, 0x600008},
        {"--root", "6291464", true, 6291464},
        {"--window-id 5", "0x600008", true, 5},
        {"--root", "junk", false, 0},
        {"--root", "0", false, 0},
        {"--root", "", false, 0},
        {"", "6291464", true, 0},
        {"", "junk", true, 0},
        {"--fullscreen", "", true, 0},
    };
    for (const WindowCase& c : cases) {
        Args args(c.line);
        RunOptions options;
        std::string error;
        ASSERT_TRUE(ParseRunOptions(args.argc(), args.data(), Items(), options, &error)) << c.line;
        // 0 is also the answer for no foreign window, in which case the program opens a window of
        // its own.
        uint32_t window = 0;
        EXPECT_EQ(ForeignWindow(options, c.environment, window, &error), c.ok) << c.line;
        // After a refusal the window's value is not looked at.
        if (c.ok) {
            EXPECT_EQ(window, c.window) << c.line;
        }
    }
}

}  // namespace
