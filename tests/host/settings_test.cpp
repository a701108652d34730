/*
 * These tests send setting values through the command line, the settings file, a prefs save and
 * the page's query, and hold the results against expected values, messages and file bytes. Items()
 * is the common thread: a setting's position in that list is its index in SettingValues, where an
 * empty entry means nothing was chosen. The tests that look for settings by environment first
 * point XDG_CONFIG_HOME or HOME at values of their own, which the whole process shares. The file
 * tests compare complete file contents, so a changed space or line ending fails them.
 */
#include "host/command_line/user_settings.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "module/settings.h"
#include "settings/table.h"
#include "tests/fixture/scratch.h"
#include "tests/host/test_files.h"
#include "web/query.h"

namespace {

namespace fs = std::filesystem;

// A name that is not found records a failure without stopping the test, and the first item is
// returned because a reference has to refer to something. Checks after such a miss are made on the
// wrong item, so read the "no setting" message first.
const SettingItem& Item(const std::string& name) {
    for (const SettingItem& item : Items())
        if (item.name == name) return item;
    ADD_FAILURE() << "no setting " << name;
    return Items().front();
}

// The order is pinned as well as the names. Other tests here use bare indexes that depend on it: 0
// is particles, 7 is shape and 9 is rotate, so moving a setting means changing those too.
TEST(SettingNames, ComeFromTheEnglishLabelsAndStayUnique) {
    std::vector<std::string> names;
    for (const SettingItem& item : Items()) names.push_back(item.name);
    EXPECT_EQ(names, (std::vector<std::string>{"particles", "clear", "updates", "background", "fade", "movement",
                                               "colour", "shape", "size", "rotate", "fill"}));
    EXPECT_EQ(Item("particles").id, PrefParticleCount);
    EXPECT_EQ(Item("size").id, PrefShapeSize);
    EXPECT_EQ(Item("background").choices[1], "Black");  // markup and swatch gone

    // The second argument holds names already in use. "Shape size:" gives "size" when "shape" is
    // taken, while plain "Shape" then has no word left and gives an empty name. "Number of:" is
    // empty even with nothing taken.
    EXPECT_EQ(SettingName("Fade-Time in Seconds:", {}), "fade");
    EXPECT_EQ(SettingName("Shape size:", {"shape"}), "size");
    EXPECT_EQ(SettingName("Number of:", {}), "");
    EXPECT_EQ(SettingName("Shape", {"shape"}), "");
}

// The names are the host's; what stands behind each is the settings table's row.
TEST(SettingNames, StandForTheSettingsTableRowByRow) {
    // This must stop the test on a mismatch, because the loop indexes Items() up to kSettingCount
    // without a check of its own.
    ASSERT_EQ(Items().size(), size_t(kSettingCount));
    for (int32_t i = 0; i < kSettingCount; ++i) {
        const SettingRow& row = kSettingTable[i];
        const SettingItem& item = Items()[i];
        SCOPED_TRACE(item.name);
        EXPECT_EQ(item.id, row.tag);
        EXPECT_EQ(item.defaultValue, row.itemDefault);
        switch (row.kind) {
        case SettingKind::Integer:  // what the item offers and the module keeps
            EXPECT_EQ(item.kind, PrefKindInteger);
            // For a clamped row the range is where the item's limits and the module's overlap: the
            // larger low and the smaller high. The clear interval's item goes to 3000 and the
            // module's limit is 300, so 300 is what is offered.
            EXPECT_EQ(item.minValue, row.clamped ? std::max(row.itemLow, row.low) : row.itemLow);
            EXPECT_EQ(item.maxValue, row.clamped ? std::min(row.itemHigh, row.high) : row.itemHigh);
            break;
        case SettingKind::Choice:
            EXPECT_EQ(item.kind, PrefKindChoice);
            // A choice's value is its label's position from 0, so the highest value is one less
            // than the number of labels: shape has eight labels and takes 0 to 7.
            EXPECT_EQ(item.maxValue + 1, int32_t(item.choices.size()));
            break;
        case SettingKind::Boolean: EXPECT_EQ(item.kind, PrefKindBoolean); break;
        }
    }
}

// What the one check makes of a value, and so what every place a value comes from does.
enum class Outcome { Taken, OutOfRange, NotAValue, UnknownSetting };

// One row serves the --set, switch, file, prefs and query checks alike. value is compared for
// Taken and OutOfRange only; the other rows just hold 0 there.
struct ValueCase {
    const char* name;
    const char* text;
    Outcome outcome;
    int32_t value;  // taken, or the nearest one in range
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ValueCase. Without it the trace of a failing row would show raw bytes instead of
// "particles=301".
void PrintTo(const ValueCase& c, std::ostream* out) { *out << c.name << "=" << c.text; }

// clang-format off
const ValueCase kValueCases[] = {
    // Values each setting takes.
    {"particles", "120", Outcome::Taken, 120},      {"particles", " 0x20 ", Outcome::Taken, 32},
    {"clear", "300", Outcome::Taken, 300},          {"updates", "20", Outcome::Taken, 2},
    {"background", "navy blue", Outcome::Taken, 11}, {"background", "random-colour", Outcome::Taken, 0},
    {"fade", "0.5", Outcome::Taken, 8},             {"fade", "no fade", Outcome::Taken, 0},
    {"movement", "Incredibly_Fast", Outcome::Taken, 6}, {"colour", "WINTER", Outcome::Taken, 3},
    {"shape", "Random per Clear", Outcome::Taken, 6}, {"size", "huge", Outcome::Taken, 4},
    {"rotate", "off", Outcome::Taken, 0},           {"rotate", "Yes", Outcome::Taken, 1},
    {"fill", "random-for-each-train", Outcome::Taken, 2},
    // Numbers out of range: on the command line refused, in the file clamped.
    {"particles", "301", Outcome::OutOfRange, 300}, {"particles", "0", Outcome::OutOfRange, 1},
    {"particles", "-7", Outcome::OutOfRange, 1},    {"particles", "99999999999999999999", Outcome::OutOfRange, 300},
    {"clear", "1771", Outcome::OutOfRange, 300},    {"background", "99", Outcome::OutOfRange, 33},
    {"movement", "-1", Outcome::OutOfRange, 0},     {"colour", "7", Outcome::OutOfRange, 6},
    {"shape", "9", Outcome::OutOfRange, 7},         {"size", "6", Outcome::OutOfRange, 5},
    {"rotate", "2", Outcome::OutOfRange, 1},        {"fill", "4", Outcome::OutOfRange, 3},
    // The wrong kind of value.
    {"particles", "many", Outcome::NotAValue, 0},   {"particles", "1.5", Outcome::NotAValue, 0},
    {"particles", "", Outcome::NotAValue, 0},       {"clear", "soon", Outcome::NotAValue, 0},
    {"updates", "fast", Outcome::NotAValue, 0},     {"background", "blob", Outcome::NotAValue, 0},
    {"fade", "slow", Outcome::NotAValue, 0},        {"movement", "octagons", Outcome::NotAValue, 0},
    {"colour", "blue", Outcome::NotAValue, 0},      {"shape", "octagons", Outcome::NotAValue, 0},
    {"size", "enormous", Outcome::NotAValue, 0},    {"rotate", "maybe", Outcome::NotAValue, 0},
    {"fill", "half", Outcome::NotAValue, 0},
    // Where labels are numbers a number is a label or nothing, never a position.
    {"fade", "3", Outcome::Taken, 5},               {"fade", "25.0", Outcome::Taken, 1},
    {"fade", "4", Outcome::NotAValue, 0},           {"fade", "6", Outcome::NotAValue, 0},
    {"fade", "-5", Outcome::NotAValue, 0},          {"fade", "0x3", Outcome::NotAValue, 0},
    {"updates", "10", Outcome::Taken, 4},           {"updates", "4", Outcome::NotAValue, 0},
    {"updates", "5", Outcome::NotAValue, 0},        {"updates", "0", Outcome::NotAValue, 0},
    // Where they are words, a number is a position from 0.
    {"shape", "4", Outcome::Taken, 4},              {"movement", "0x3", Outcome::Taken, 3},
    {"nosuch", "1", Outcome::UnknownSetting, 0},
};
// clang-format on

size_t IndexOf(const std::string& name) {
    for (size_t i = 0; i < Items().size(); ++i)
        if (Items()[i].name == name) return i;
    // An unknown name gives the list's size, which is not a valid index. The caller tests known
    // before it uses the result on Items() or on values.
    return Items().size();
}

TEST(SettingValues, EveryPlaceAValueComesFromTakesItTheSameWay) {
    ScratchFolder folder;
    const std::string file = (folder.path / "settings").string();
    // ShowSettings works out its own path from the environment, so this keeps its saves inside the
    // scratch folder and away from the settings of whoever runs the tests.
    setenv("XDG_CONFIG_HOME", (folder.path / "config").c_str(), 1);
    const std::string saved = (folder.path / "config/lumitrail/settings").string();
    for (const ValueCase& c : kValueCases) {
        SCOPED_TRACE(testing::PrintToString(c));
        const size_t index = IndexOf(c.name);
        const bool known = c.outcome != Outcome::UnknownSetting, taken = c.outcome == Outcome::Taken;
        const std::string assignment = std::string(c.name) + "=" + c.text;
        // A refusal on a command line names the option, what was given and what is taken.
        const std::string takes = known ? ValueRange(Items()[index]) : "";
        // The --set check and the prefs check share this text, so both must word a refusal alike.
        // particles=301 gives "bad value 'particles=301' for --set (particles takes 1 to 300)".
        // The name 'nosuch' is written out because the table has just one unknown row.
        const std::string setRefusal = "bad value '" + assignment + "' for --set (" +
                                       (known ? c.name + std::string(" takes ") + takes
                                              : "no setting is named 'nosuch'; lumitrail prefs lists them") +
                                       ")";

        // The switch (an on/off setting's has no value), then --set: the same value or a usage error.
        std::vector<std::vector<std::string>> lines = {{"--set", assignment}};
        if (known && Items()[index].kind != PrefKindBoolean) lines.push_back({"--" + Items()[index].option, c.text});
        else if (known && taken) lines.push_back({std::string(c.value ? "--" : "--no-") + Items()[index].option});
        for (const std::vector<std::string>& line : lines) {
            std::vector<std::string> words = {"render"};
            words.insert(words.end(), line.begin(), line.end());
            // The pointers lead into the strings of words, so words must be complete before they
            // are taken and must not grow or go away until parsing is done.
            std::vector<char*> argv;
            for (std::string& word : words) argv.push_back(word.data());
            RenderOptions options;
            SettingValues gathered;
            std::string said;
            std::optional<int32_t> value;
            // Either step may refuse, and both put their reason in said. value is filled only when
            // both succeed, so an empty value means a refusal whichever step made it.
            if (ParseRenderOptions(int(argv.size()), argv.data(), Items(), options, &said) &&
                GatherSettings(options.settings, SettingsFileUse::None, Items(), gathered, &said))
                value = gathered.at(index);
            EXPECT_EQ(value, taken ? std::optional(c.value) : std::nullopt) << line[0] << ": " << said;
            if (taken) continue;
            EXPECT_EQ(said, line[0] == "--set"
                                ? setRefusal
                                : "bad value '" + line[1] + "' for " + line[0] + " (expected " + takes + ")");
        }

        // A line of the settings file: the value, clamped, or passed over, said with file and line.
        WriteFile(file, "# mine\n" + std::string(c.name) + " = " + c.text + "\n");
        // It starts empty, and the reader has to size it even when no line is taken: the at()
        // below throws for an index past the end.
        SettingValues values;
        std::string error;
        std::vector<std::string> warnings;
        ASSERT_TRUE(ReadSettingsFile(file, Items(), values, &error, &warnings)) << error;
        EXPECT_EQ(
            known ? values.at(index) : std::nullopt,
            c.outcome == Outcome::Taken || c.outcome == Outcome::OutOfRange ? std::optional(c.value) : std::nullopt);
        ASSERT_EQ(warnings.size(), taken ? 0u : 1u);
        if (!taken) {
            EXPECT_EQ(warnings[0].rfind(file + ":2: ", 0), 0u) << warnings[0];
            EXPECT_NE(warnings[0].find(c.outcome == Outcome::OutOfRange ? "; using " : "; the line is passed over"),
                      std::string::npos)
                << warnings[0];
        }

        // prefs --set --save: saved, or a usage error before anything is written.
        fs::remove_all(folder.path / "config");
        // Both streams are captured around the call. The listing on stdout is fetched and dropped,
        // since fetching is what ends a capture; the messages on stderr are kept for comparison.
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        const int status = ShowSettings({assignment}, true);
        testing::internal::GetCapturedStdout();
        const std::string prefsSaid = testing::internal::GetCapturedStderr();
        EXPECT_EQ(status, taken ? 0 : 2) << prefsSaid;
        // Cleared so that the value read from the other file cannot pass for the saved one. After
        // a refusal there is no saved file, and reading a missing file succeeds with no value
        // chosen.
        values.clear();
        ASSERT_TRUE(ReadSettingsFile(saved, Items(), values, &error, &warnings)) << error;
        EXPECT_EQ(known ? values.at(index) : std::nullopt, taken ? std::optional(c.value) : std::nullopt);
        if (!taken) {
            EXPECT_EQ(prefsSaid, "lumitrail prefs: " + setRefusal + "\n");
            EXPECT_FALSE(fs::exists(saved));
        }

        // The page's query: the value, or left out with a note that points at its panel.
        std::string encoded;
        // Spaces are the only characters in the table that need encoding. " 0x20 " becomes
        // "%200x20%20", which must decode as a space, "0x20" and a space, since an escape takes
        // exactly two digits.
        for (char ch : assignment) encoded += ch == ' ' ? std::string("%20") : std::string(1, ch);
        PageQuery query = ReadPageQuery("?" + encoded, Items());
        EXPECT_EQ(known ? query.values.at(IndexOf(c.name)) : std::nullopt,
                  taken ? std::optional(c.value) : std::nullopt);
        ASSERT_EQ(query.notes.size(), taken ? 0u : 1u);
        if (!taken) {
            EXPECT_EQ(query.notes[0].rfind(assignment + " is left out: ", 0), 0u) << query.notes[0];
            EXPECT_NE(query.notes[0].find("the settings panel"), std::string::npos) << query.notes[0];
            EXPECT_EQ(query.notes[0].find("lumitrail prefs"), std::string::npos) << query.notes[0];
        }
    }
    unsetenv("XDG_CONFIG_HOME");
}

// The hosts offer what the module keeps, not what its item offers.
TEST(SettingValues, TheClearIntervalIsOfferedAsTheModuleKeepsIt) {
    const SettingItem& clear = Item("clear");
    // This pins the wider limit of the item itself. If it ever came down to 300 the checks below
    // would pass without any narrowing having taken place.
    EXPECT_EQ(SettingRowOf(Setting::ClearInterval).itemHigh, 3000);
    EXPECT_EQ(clear.minValue, 1);
    EXPECT_EQ(clear.maxValue, 300);
    EXPECT_EQ(ValueRange(clear), "1 to 300");
}

TEST(SettingValues, AssignmentsNameKnownSettings) {
    size_t index;
    // Spaces around the name and the value are dropped and case is ignored. The index is 7 for
    // shape, and the value is 3 because Hexagons comes after Circles, Triangles and Squares.
    CheckedValue checked = CheckAssignment(Items(), " shape = Hexagons ", index);
    EXPECT_EQ(checked.check, ValueCheck::Taken);
    EXPECT_EQ(index, 7u);
    EXPECT_EQ(checked.value, 3);
    checked = CheckAssignment(Items(), "shapes=stars", index);
    EXPECT_EQ(checked.check, ValueCheck::UnknownSetting);
    EXPECT_EQ(checked.problem, "no setting is named 'shapes'");
    // Text without an equals sign is NotAValue even when it is the name of a setting. The index is
    // then the list's size, so callers must look at the check before they use it.
    EXPECT_EQ(CheckAssignment(Items(), "shape", index).check, ValueCheck::NotAValue);
    EXPECT_EQ(index, Items().size());
}

TEST(SettingTags, RawTagsComeFirstThenTheChosenValuesOrTheDefaults) {
    SettingValues values(Items().size());
    values[0] = 120;
    // The first argument is a raw tag with its number, the second an assignment in text. The
    // assignment adds no tag of its own: particles is passed on once, from values[0], and comes
    // after the raw tag although it too was an argument.
    std::vector<SettingArgument> arguments = {{true, PrefShape, 4, {}}, {false, 0, 0, "particles=120"}};
    SettingTags chosen = TagsFor(Items(), values, arguments, false);
    EXPECT_EQ(chosen, (SettingTags{{PrefShape, 4}, {PrefParticleCount, 120}}));
    SettingTags all = TagsFor(Items(), values, arguments, true);
    // With the last argument true each setting gets a tag, on top of the one raw tag. Shape
    // therefore appears twice, first as the raw 4 and later by its default, and clear, which
    // nobody chose, comes with its default of 15.
    ASSERT_EQ(all.size(), 1 + Items().size());
    EXPECT_EQ(all[1], (std::pair<uint32_t, uint32_t>{PrefParticleCount, 120}));
    EXPECT_EQ(all[2], (std::pair<uint32_t, uint32_t>{PrefClearInterval, 15}));
}

TEST(SettingsFile, RoundTripsTheChosenValues) {
    std::string path = TempPath("settings/round-trip");
    SettingValues values(Items().size());
    values[0] = 77;
    values[7] = 6;
    // Zero is a real choice here, rotate off, and has to come back as 0 and not as an empty entry.
    values[9] = 0;
    std::string error;
    ASSERT_TRUE(WriteSettingsFile(path, Items(), values, &error)) << error;
    // Choices are written by label and not by number, so position 6 of shape appears in words.
    EXPECT_NE(ReadFile(path).find("shape = Random per Clear\n"), std::string::npos);
    SettingValues read;
    std::vector<std::string> warnings;
    ASSERT_TRUE(ReadSettingsFile(path, Items(), read, &error, &warnings)) << error;
    // Vectors of different lengths are never equal, so both are brought to one entry per setting
    // before the comparison.
    read.resize(Items().size());
    EXPECT_EQ(read, values);
    EXPECT_TRUE(warnings.empty());
}

TEST(SettingsFile, BadLinesAreNamedAndPassedOverAndOutOfRangeValuesClamped) {
    // Bad lines never make the read itself fail; they only add warnings. Blank lines, trailing
    // comments and a carriage return before the newline add none. Control bytes and bytes beyond
    // ASCII are shown as \x and two digits, so that text from the file cannot send commands to the
    // terminal.
    struct Case {
        const char* text;
        std::vector<std::string> warnings;  // after "FILE:"
        // What particles holds after the whole file. A bad line does not undo an earlier good one:
        // 10 followed by "ten" leaves 10.
        std::optional<int32_t> particles;
    } const cases[] = {
        {"", {}, std::nullopt},
        {"# only a comment\n\n   \n", {}, std::nullopt},
        {"particles = 20  # a comment\nshape=stars\r\n", {}, 20},
        {"particles = 9999\n", {"1: 'particles = 9999': out of range (1 to 300); using 300"}, 300},
        {"particles\n", {"1: 'particles': not NAME = VALUE; the line is passed over"}, std::nullopt},
        {"\nfoo = 1\nparticles = 7\n", {"2: 'foo = 1': no setting is named 'foo'; the line is passed over"}, 7},
        {"shape = blob\n",
         {"1: 'shape = blob': not one of Circles, Triangles, Squares, Hexagons, Stars, Ribbons, "
          "Random per Clear, Random per Train; the line is passed over"},
         std::nullopt},
        {"particles = 10\nparticles = ten\n",
         {"2: 'particles = ten': not a whole number (1 to 300); the line is passed over"},
         10},
        {"\x01\x02\xff = \xfe\n",
         {"1: '\\x01\\x02\\xff = \\xfe': no setting is named '\\x01\\x02\\xff'; the line is passed over"},
         std::nullopt},
        {"\033]0;owned\007 = 1\n",
         {"1: '\\x1b]0;owned\\x07 = 1': no setting is named '\\x1b]0;owned\\x07'; the line is passed over"},
         std::nullopt},
    };
    std::string path = TempPath("settings-cases");
    for (const Case& c : cases) {
        WriteFile(path, c.text);
        SettingValues values;
        std::string error;
        std::vector<std::string> warnings;
        ASSERT_TRUE(ReadSettingsFile(path, Items(), values, &error, &warnings)) << c.text;
        std::vector<std::string> expected;
        for (const std::string& warning : c.warnings) expected.push_back(path + ":" + warning);
        EXPECT_EQ(warnings, expected);
        EXPECT_EQ(values.at(0), c.particles) << c.text;
    }
    SettingValues values;
    std::string error;
    std::vector<std::string> warnings;
    // A missing file is not an error and the read still returns true, so a user who never saved
    // anything can run every command.
    EXPECT_TRUE(ReadSettingsFile(TempPath("no-such-file"), Items(), values, &error, &warnings));
}

// prefs follows the file's rule as run and render do, and a save of a setting mends its
// bad lines; a bad line of another setting stays, named every time.
TEST(SettingsFile, PrefsWarnsOfBadLinesAndASaveMendsThoseOfTheSettingItSets) {
    ScratchFolder folder;
    setenv("XDG_CONFIG_HOME", folder.path.c_str(), 1);
    std::string why;
    const std::string path = SettingsPath(&why).value_or("");
    EXPECT_EQ(path, (folder.path / "lumitrail/settings").string());
    const std::string mine = "shape = octagons  # eight corners\nfade = 4\nparticles = 9999\nshape=blob\n";
    WriteFile(path, mine);
    auto prefs = [](const std::vector<std::string>& assignments, bool save, std::string& said) {
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        const int status = ShowSettings(assignments, save);
        testing::internal::GetCapturedStdout();
        said = testing::internal::GetCapturedStderr();
        return status;
    };
    std::string said;
    // Bad lines are reported, but a plain listing still ends with status 0.
    EXPECT_EQ(prefs({}, false, said), 0);
    for (const char* line : {":1: 'shape = octagons'", ":2: 'fade = 4'", ":3: 'particles = 9999'", ":4: 'shape=blob'"})
        EXPECT_NE(said.find("lumitrail: warning: " + path + line), std::string::npos) << said;

    EXPECT_EQ(prefs({"shape=stars"}, true, said), 0) << said;
    // Both shape lines are mended because both were bad, and the first keeps its trailing comment.
    // The blob line also gets the usual spacing around the equals sign. A good earlier line of the
    // same setting would have been left alone.
    EXPECT_EQ(ReadFile(path), "shape = Stars  # eight corners\nfade = 4\nparticles = 9999\nshape = Stars\n");
    EXPECT_NE(said.find(path + ":2: 'fade = 4'"), std::string::npos) << said;
    EXPECT_NE(said.find(path + ":3: 'particles = 9999'"), std::string::npos) << said;
    // An out-of-range line is mended by a save of its setting, even to the value it was clamped to.
    EXPECT_EQ(prefs({"particles=300", "fade=3"}, true, said), 0) << said;
    EXPECT_EQ(ReadFile(path), "shape = Stars  # eight corners\nfade = 3\nparticles = 300\nshape = Stars\n");
    EXPECT_EQ(said, "saved in " + path + "\n");  // and no warning
    // A save that sets nothing new changes nothing.
    EXPECT_EQ(prefs({"shape=stars"}, true, said), 0) << said;
    EXPECT_EQ(ReadFile(path), "shape = Stars  # eight corners\nfade = 3\nparticles = 300\nshape = Stars\n");
    // Refused on the command line: a usage error, the file as it was.
    EXPECT_EQ(prefs({"nonsense=1"}, true, said), 2);
    EXPECT_EQ(said,
              "lumitrail prefs: bad value 'nonsense=1' for --set (no setting is named 'nonsense'; "
              "lumitrail prefs lists them)\n");
    unsetenv("XDG_CONFIG_HOME");
}

// A save keeps every byte of the lines it does not change, and never writes a file the
// next read would refuse.
TEST(SettingsFile, ASaveKeepsOtherLinesByteForByteAndStaysWithinTheReadLimits) {
    ScratchFolder folder;
    const std::string path = (folder.path / "settings").string();
    // Only particles is chosen. The empty entries mean "leave that setting's lines as they are",
    // not "remove them", which is why fade and shape survive the save below.
    SettingValues particles(Items().size());
    particles[0] = 42;
    std::string error;
    using namespace std::string_literals;
    // The s suffix is needed because the text contains NUL characters: built from a plain literal,
    // the string would end at the first one.
    const std::string odd = "\xEF\xBB\xBF# a NUL \0 inside\r\nfade = 3\r\n\tshape = stars # \0\n"s;
    WriteFile(path, odd);
    ASSERT_TRUE(WriteSettingsFile(path, Items(), particles, &error)) << error;
    // A setting the file did not have is added at the end, after a blank line and a comment with
    // its label and range. The new lines end in a plain newline even though some lines above use
    // carriage returns.
    EXPECT_EQ(ReadFile(path), odd + "\n# Number of Particles (1 to 300)\nparticles = 42\n");

    // Near the read's limit: a save that would pass it is refused and the file stays.
    std::string nearlyFull;
    // Each line is 1024 bytes with its newline, so 1023 of them make 1047552; the last line adds
    // 1004 for 1048556. The block a save would append is 49 bytes long, which gives the 1048605 of
    // the expected message.
    for (int i = 0; i < 1023; ++i) nearlyFull += "# " + std::string(1021, 'x') + "\n";
    nearlyFull += "# " + std::string(1001, 'x') + "\n";  // 20 bytes short of 1 MiB
    // In the second case the line is exactly 4096 bytes before its newline, 17 up to the x's and
    // 4079 of them. Changing 5 to 42 adds one byte and passes the limit.
    struct Case {
        std::string file;
        std::string error;  // after the path
    } const cases[] = {
        {nearlyFull,
         ": the settings would take 1048605 bytes, more than a settings file may hold (1048576); "
         "nothing was saved"},
        {"particles = 5  # " + std::string(4079, 'x') + "\n",
         ":1: the line would be longer than 4096 bytes, more than a settings file may hold; nothing was saved"},
    };
    for (const Case& c : cases) {
        WriteFile(path, c.file);
        SettingValues values;
        std::vector<std::string> warnings;
        // The file must read well before the save, which shows that the refusal comes from what
        // the save would add and not from the file as it stands.
        ASSERT_TRUE(ReadSettingsFile(path, Items(), values, &error, &warnings)) << error;
        EXPECT_FALSE(WriteSettingsFile(path, Items(), particles, &error));
        EXPECT_EQ(error, path + c.error);
        EXPECT_EQ(ReadFile(path), c.file);
        // One entry in the folder means that the refused save left no temporary file beside the
        // settings.
        EXPECT_EQ(std::distance(fs::directory_iterator(folder.path), fs::directory_iterator()), 1);
    }
}

// A save waits for another program's for a bounded time, says so after a moment, then names the holder.
TEST(SettingsFile, ALockHeldElsewhereIsWaitedForBoundedlyAndItsHolderNamed) {
    ScratchFolder folder;
    const std::string path = (folder.path / "lumitrail/settings").string();
    fs::create_directories(folder.path / "lumitrail");
    // The child reports through this pipe once it has tried the lock, and the parent's read waits
    // for that. Without it the parent could ask first and find the lock free.
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t holder = fork();
    if (holder == 0) {
        // The lock is taken on the folder and not on the settings file, so the folder has to exist
        // before the fork. The child opens it itself, so the lock belongs to the child alone and
        // ends with it.
        int fd = open((folder.path / "lumitrail").c_str(), O_RDONLY | O_DIRECTORY);
        bool locked = fd >= 0 && flock(fd, LOCK_EX) == 0;
        (void)!write(ready[1], &locked, 1);
        pause();
        // If pause() ever returned, this ends the child at once, without running the test
        // program's exit handlers or flushing output buffers copied by the fork.
        _exit(0);
    }
    bool locked = false;
    ASSERT_EQ(read(ready[0], &locked, 1), 1);
    ASSERT_TRUE(locked);
    std::string error;
    testing::internal::CaptureStderr();
    {
        SettingsLock lock;
        // The limit of 400 ms is the "0.4 s" of the message. The notice about waiting must come
        // before that limit, since it is expected on stderr even though the lock is never
        // obtained.
        EXPECT_FALSE(lock.Take(path, std::chrono::milliseconds(400), &error));
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "lumitrail prefs: waiting for another program saving settings...\n");
    EXPECT_EQ(error.rfind((folder.path / "lumitrail").string() +
                              ": another program has been saving settings for 0.4 s (held by process " +
                              std::to_string(holder) + ", ",
                          0),
              0u)
        << error;
    EXPECT_NE(error.find("); nothing was saved"), std::string::npos) << error;
    kill(holder, SIGKILL);
    // The kernel drops the lock when the killed child's descriptor is closed. Waiting for the
    // child makes sure of that before the next attempt, which expects a free lock and no notice.
    waitpid(holder, nullptr, 0);
    close(ready[0]);
    close(ready[1]);
    // Once it is free the lock is taken at once, without a word.
    testing::internal::CaptureStderr();
    SettingsLock lock;
    EXPECT_TRUE(lock.Take(path, std::chrono::milliseconds(200), &error)) << error;
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// Settings never follow the current folder: a relative variable is no base, and
// without HOME the password database gives the home folder.
TEST(SettingsFile, ThePathComesFromAbsoluteFoldersOnly) {
    const char* oldHome = std::getenv("HOME");
    // The text is copied because setenv below may invalidate the pointer from getenv. Afterwards
    // oldHome serves only to tell whether HOME was set at all.
    const std::string home = oldHome ? oldHome : "";
    const passwd* entry = getpwuid(getuid());
    ASSERT_TRUE(entry && entry->pw_dir[0] == '/');
    const std::string database = entry->pw_dir;
    struct Case {
        // A null pointer stands for a variable that is not set, an empty string for one set to
        // nothing. Both must lead to the next place to look.
        const char *config, *home;
        std::string path;
    } const cases[] = {
        {"/xdg", "/home/me", "/xdg/lumitrail/settings"},
        {"xdg", "/home/me", "/home/me/.config/lumitrail/settings"},
        {"", "/home/me", "/home/me/.config/lumitrail/settings"},
        {nullptr, "home", database + "/.config/lumitrail/settings"},
        {"./xdg", nullptr, database + "/.config/lumitrail/settings"},
        {nullptr, nullptr, database + "/.config/lumitrail/settings"},
    };
    for (const Case& c : cases) {
        if (c.config) setenv("XDG_CONFIG_HOME", c.config, 1);
        else unsetenv("XDG_CONFIG_HOME");
        if (c.home) setenv("HOME", c.home, 1);
        else unsetenv("HOME");
        std::string why;
        EXPECT_EQ(SettingsPath(&why).value_or(""), c.path)
            << (c.config ? c.config : "-") << " " << (c.home ? c.home : "-");
    }
    unsetenv("XDG_CONFIG_HOME");
    // HOME needs restoring only if it was set before: the last case unsets it, which is already
    // the right state otherwise.
    if (oldHome) setenv("HOME", home.c_str(), 1);
}

TEST(SettingsFile, OnlyARegularFileIsReadAndWhatItHoldsIsShownEscaped) {
    ScratchFolder folder;
    const std::string fifo = (folder.path / "fifo").string(), dir = (folder.path / "dir").string();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
    const std::string bom = (folder.path / "bom").string(), longLine = (folder.path / "long").string();
    // The three bytes of the byte order mark must be skipped, or they would count as part of the
    // name and particles would not be recognised.
    WriteFile(bom, "\xEF\xBB\xBFparticles = 12\n");
    // At 5002 characters this passes the 4096-byte limit. Though it is only a comment, it fails
    // the whole read, where a line with a bad value would merely be passed over.
    WriteFile(longLine, "# " + std::string(5000, 'x') + "\n");
    struct Case {
        std::string path, error;
    } const cases[] = {
        {fifo, fifo + ": cannot be read (not a regular file)"},  // a FIFO no longer blocks every command
        {dir, dir + ": cannot be read (Is a directory)"},
        {bom, ""},
        {longLine, longLine + ":1: line too long"},
    };
    for (const Case& c : cases) {
        SettingValues values;
        std::string error;
        std::vector<std::string> warnings;
        EXPECT_EQ(ReadSettingsFile(c.path, Items(), values, &error, &warnings), c.error.empty()) << c.path;
        EXPECT_EQ(error, c.error);
        if (c.error.empty()) {
            EXPECT_EQ(values.at(0), 12);
        } else if (c.path == fifo || c.path == longLine) {  // nothing is saved over a file that does not read
            EXPECT_FALSE(WriteSettingsFile(c.path, Items(), values, &error));
        }
    }
}

TEST(SettingsFile, SavingKeepsTheUsersCommentsOrderModeAndLink) {
    ScratchFolder folder;
    fs::create_directories(folder.path / "dotfiles");
    const fs::path real = folder.path / "dotfiles/lumitrail", link = folder.path / "settings";
    const std::string mine = "# my settings\nshape = stars   # the best\n\n# fast\nparticles=20\nparticles = 30\n";
    WriteFile(real, mine);
    // A mode narrower than the usual default, so that a save which replaces the file without
    // carrying its permissions over is noticed at the end.
    chmod(real.c_str(), 0600);
    fs::create_symlink(real, link);
    // A link left where an older version wrote its temporary file leads nowhere now.
    WriteFile((folder.path / "victim").string(), "untouched");
    fs::create_symlink(folder.path / "victim", folder.path / "settings.new");
    // One such link lies beside the settings link and one beside the real file, so a save that
    // wrote through either name would change "victim".
    fs::create_symlink(folder.path / "victim", folder.path / "dotfiles/lumitrail.new");
    SettingValues values;
    std::string error;
    std::vector<std::string> warnings;
    ASSERT_TRUE(ReadSettingsFile(link, Items(), values, &error, &warnings)) << error;
    values.resize(Items().size());
    values[0] = 40;  // particles: its last line changes
    values[9] = 0;   // rotate: new, added at the end
    ASSERT_TRUE(WriteSettingsFile(link, Items(), values, &error)) << error;
    // The shape line keeps its small "stars" and its spacing, because the value to save equals
    // what it already says. Of the two particles lines the last one counts, so 30 becomes 40 and
    // the 20 stays.
    EXPECT_EQ(ReadFile(real),
              "# my settings\nshape = stars   # the best\n\n# fast\nparticles=20\nparticles = 40\n\n"
              "# Rotate Shapes (except Circles) (on or off)\nrotate = off\n");
    // The save has to reach the file behind the link. Renaming a new file over the link would
    // leave the dotfiles copy behind unchanged.
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(fs::status(real).permissions(), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(ReadFile((folder.path / "victim").string()), "untouched");
}

}  // namespace
