/*
 * Checks the host's settings from the names made out of labels, through the parsing of values and
 * the tag lists built from them, to the file that keeps what was chosen. The tests share the list
 * that Items() loads, and a SettingValues vector runs parallel to it, where an entry left unset
 * means nothing was chosen. Fixed positions follow the list's order, so 0 is particles, 7 is shape
 * and 9 is rotate. The file tests make real files, links and a FIFO and compare exact text, so a
 * reworded message or file layout in the host shows up here.
 */
#include "host/settings.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "module/settings.h"
#include "settings/table.h"
#include "tests/fixture/scratch.h"
#include "tests/host/test_files.h"

namespace {

namespace fs = std::filesystem;

// The reference points into the list Items() keeps for the whole run. An unknown name records a
// failure without stopping the test, so the first item is returned to give the caller something
// valid; that needs a list that is not empty.
const SettingItem& Item(const std::string& name) {
    for (const SettingItem& item : Items())
        if (item.name == name) return item;
    ADD_FAILURE() << "no setting " << name;
    return Items().front();
}

TEST(SettingNames, ComeFromTheEnglishLabelsAndStayUnique) {
    std::vector<std::string> names;
    for (const SettingItem& item : Items()) names.push_back(item.name);
    // Compares order as well as spelling, because tests below reach settings by position: a
    // setting inserted before shape would shift values[7] and values[9] there.
    EXPECT_EQ(names, (std::vector<std::string>{"particles", "clear", "updates", "background", "fade", "movement",
                                               "colour", "shape", "size", "rotate", "fill"}));
    EXPECT_EQ(Item("particles").id, PrefParticleCount);
    EXPECT_EQ(Item("size").id, PrefShapeSize);
    EXPECT_EQ(Item("background").choices[1], "Black");  // markup and swatch gone

    // The second argument holds names already taken. "Shape size:" skips the taken "shape" and
    // becomes "size", while a label with no usable word left, such as "Number of:", gives an empty
    // name.
    EXPECT_EQ(SettingName("Fade-Time in Seconds:", {}), "fade");
    EXPECT_EQ(SettingName("Shape size:", {"shape"}), "size");
    EXPECT_EQ(SettingName("Number of:", {}), "");
    EXPECT_EQ(SettingName("Shape", {"shape"}), "");
}

// The names are the host's; what stands behind each is the settings table's row.
TEST(SettingNames, StandForTheSettingsTableRowByRow) {
    // Has to stop the test on a mismatch, since the loop indexes both lists with the same i and
    // would run past the end of the shorter one.
    ASSERT_EQ(Items().size(), size_t(kSettingCount));
    for (int32_t i = 0; i < kSettingCount; ++i) {
        const SettingRow& row = kSettingTable[i];
        const SettingItem& item = Items()[i];
        SCOPED_TRACE(item.name);
        EXPECT_EQ(item.id, row.tag);
        EXPECT_EQ(item.defaultValue, row.itemDefault);
        switch (row.kind) {
        case SettingKind::Integer:
            EXPECT_EQ(item.kind, PrefKindInteger);
            EXPECT_EQ(item.minValue, row.itemLow);
            EXPECT_EQ(item.maxValue, row.itemHigh);
            break;
        case SettingKind::Choice:
            EXPECT_EQ(item.kind, PrefKindChoice);
            // A choice's value is an index from 0, so the highest value is one less than the
            // number of choices: shape ends at 7 and has 8.
            EXPECT_EQ(item.maxValue + 1, int32_t(item.choices.size()));
            break;
        case SettingKind::Boolean: EXPECT_EQ(item.kind, PrefKindBoolean); break;
        }
    }
}

// Text is matched to a choice's label without regard to case, and spaces, hyphens and underscores
// are interchangeable. A number is not handled alike everywhere: for shape, 4 is the index 4 and 9
// is clamped to 7, but for fade, 25 gives index 1 and 0.5 gives index 8. Out-of-range numbers
// succeed with a warning; text that fits nothing is refused.
TEST(SettingValues, TableOfGoodBadAndClampedInput) {
    struct Case {
        const char* name;
        const char* text;
        bool ok;
        // Compared only when ok is true; the 0 in the refused rows is a filler.
        int32_t value;
        bool clamped;
    } const cases[] = {
        {"particles", "120", true, 120, false},
        {"particles", " 0x20 ", true, 32, false},
        {"particles", "500", true, 300, true},
        {"particles", "0", true, 1, true},
        {"particles", "-7", true, 1, true},
        {"particles", "many", false, 0, false},
        {"particles", "", false, 0, false},
        {"particles", "1.5", false, 0, false},
        {"shape", "Stars", true, 4, false},
        {"shape", "stars", true, 4, false},
        {"shape", "STARS", true, 4, false},
        {"shape", "Random per Clear", true, 6, false},
        {"shape", "random-per-clear", true, 6, false},
        {"shape", "random_per_train", true, 7, false},
        {"shape", "4", true, 4, false},
        {"shape", "9", true, 7, true},
        {"shape", "blob", false, 0, false},
        {"fade", "0.5", true, 8, false},
        {"fade", "25", true, 1, false},
        {"fade", "no fade", true, 0, false},
        {"fade", "-5", true, 0, true},
        {"updates", "25", true, 1, false},
        {"updates", "0", true, 0, false},
        {"background", "navy blue", true, 11, false},
        {"background", "random-colour", true, 0, false},
        {"rotate", "off", true, 0, false},
        {"rotate", "Yes", true, 1, false},
        {"rotate", "2", true, 1, true},
        {"rotate", "maybe", false, 0, false},
    };
    for (const Case& c : cases) {
        // No row expects -99, so a parse that reports success without storing a value is caught.
        // The strings are made anew for each row, or a warning from one row would count against
        // the next.
        int32_t value = -99;
        std::string error, warning;
        bool ok = ParseSettingValue(Item(c.name), c.text, value, &error, &warning);
        EXPECT_EQ(ok, c.ok) << c.name << "=" << c.text;
        if (ok) {
            EXPECT_EQ(value, c.value) << c.name << "=" << c.text;
        }
        // Runs for refused input too, so a failed parse must leave the warning empty and report
        // through the error alone.
        EXPECT_EQ(!warning.empty(), c.clamped) << c.name << "=" << c.text << ": " << warning;
        if (!ok) {
            EXPECT_NE(error.find(c.name), std::string::npos) << error;
        }
    }
}

TEST(SettingValues, AssignmentsNameKnownSettings) {
    SettingValues values(Items().size());
    std::string error, warning;
    EXPECT_TRUE(ApplySetting(Items(), "shape=Hexagons", values, &error, &warning));
    // Entry 7 is shape, and Hexagons is its choice with index 3.
    EXPECT_EQ(values[7], 3);
    EXPECT_FALSE(ApplySetting(Items(), "shapes=stars", values, &error, &warning));
    EXPECT_EQ(error, "unknown setting 'shapes' (lumitrail prefs lists them)");
    // Text without an equals sign is refused even though shape is a known name.
    EXPECT_FALSE(ApplySetting(Items(), "shape", values, &error, &warning));
}

TEST(SettingTags, RawTagsComeFirstThenTheChosenValuesOrTheDefaults) {
    SettingValues values(Items().size());
    values[0] = 120;
    // The first argument is a raw tag with its value; the second is a NAME=VALUE text, whose
    // result already stands in values[0]. It adds no tag of its own, as the list of exactly two
    // tags below shows.
    std::vector<SettingArgument> arguments = {{true, PrefShape, 4, {}}, {false, 0, 0, "particles=120"}};
    SettingTags chosen = TagsFor(Items(), values, arguments, false);
    EXPECT_EQ(chosen, (SettingTags{{PrefShape, 4}, {PrefParticleCount, 120}}));
    // With the last argument true, settings without a chosen value are listed too, with their
    // defaults: one raw tag, then one tag per setting in list order. So all[1] is particles with
    // the chosen 120 and all[2] is clear with its default 15.
    SettingTags all = TagsFor(Items(), values, arguments, true);
    ASSERT_EQ(all.size(), 1 + Items().size());
    EXPECT_EQ(all[1], (std::pair<uint32_t, uint32_t>{PrefParticleCount, 120}));
    EXPECT_EQ(all[2], (std::pair<uint32_t, uint32_t>{PrefClearInterval, 15}));
}

TEST(SettingsFile, RoundTripsTheChosenValues) {
    std::string path = TempPath("settings/round-trip");
    SettingValues values(Items().size());
    values[0] = 77;
    values[7] = 6;
    // Zero is a real choice here (rotate off) and must come back as 0, not as an unset entry.
    values[9] = 0;
    std::string error;
    ASSERT_TRUE(WriteSettingsFile(path, Items(), values, &error)) << error;
    // A choice is saved by its label, not its index: the 6 stored above appears as text.
    EXPECT_NE(ReadFile(path).find("shape = Random per Clear\n"), std::string::npos);
    SettingValues read;
    std::vector<std::string> warnings;
    ASSERT_TRUE(ReadSettingsFile(path, Items(), read, &error, &warnings)) << error;
    // Brings the vector to one entry per setting, so that the comparison is about which entries
    // are set and to what, and not about its length.
    read.resize(Items().size());
    EXPECT_EQ(read, values);
    EXPECT_TRUE(warnings.empty());
}

// The first bad line ends the reading with an error of the form path:line: reason, blank and
// comment lines being counted, so foo on the second line is reported as :2:. A number out of range
// is no error: 9999 reads, with one warning.
TEST(SettingsFile, MalformedLinesAreNamedAndOutOfRangeValuesClamped) {
    struct Case {
        const char* text;
        const char* error;  // "" when the file reads
        size_t warnings;
    } const cases[] = {
        {"", "", 0},
        {"# only a comment\n\n   \n", "", 0},
        {"particles = 20  # a comment\nshape=stars\r\n", "", 0},
        {"particles = 9999\n", "", 1},
        {"particles\n", ":1: 'particles' is not NAME=VALUE", 0},
        {"\nfoo = 1\n", ":2: unknown setting 'foo'", 0},
        {"shape = blob\n", ":1: 'blob' is not a value of shape", 0},
        {"particles = 10\nparticles = ten\n", ":2: 'ten' is not a value of particles", 0},
        {"\x01\x02\xff = \xfe\n", ":1: unknown setting", 0},
    };
    std::string path = TempPath("settings-cases");
    for (const Case& c : cases) {
        WriteFile(path, c.text);
        SettingValues values;
        std::string error;
        std::vector<std::string> warnings;
        bool ok = ReadSettingsFile(path, Items(), values, &error, &warnings);
        EXPECT_EQ(ok, c.error[0] == 0) << c.text;
        if (!ok) {
            // rfind with position 0 matches only at the start, so this is a prefix test; an error
            // may go on after the text given in the table.
            EXPECT_EQ(error.rfind(path + c.error, 0), 0u) << error;
        }
        EXPECT_EQ(warnings.size(), c.warnings) << c.text;
    }
    SettingValues values;
    std::string error;
    std::vector<std::string> warnings;
    // A file that does not exist counts as one with nothing chosen, not as an error.
    EXPECT_TRUE(ReadSettingsFile(TempPath("no-such-file"), Items(), values, &error, &warnings));
}

TEST(SettingsFile, ANewSettingIsSavedButAMalformedFileIsNeverOverwritten) {
    std::string config = TempPath("config");
    // Must precede SettingsPath and ShowSettings, which find the file through this variable.
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    std::string path = SettingsPath();
    EXPECT_EQ(path, config + "/lumitrail/settings");
    EXPECT_EQ(ShowSettings({"shape=stars", "particles=80"}, true), 0);
    // Names only fade, yet the checks below still find particles and shape: a save merges the new
    // assignment into what the file already holds.
    EXPECT_EQ(ShowSettings({"fade=0.5"}, true), 0);
    std::string saved = ReadFile(path);
    EXPECT_NE(saved.find("particles = 80\n"), std::string::npos);
    EXPECT_NE(saved.find("shape = Stars\n"), std::string::npos);
    EXPECT_NE(saved.find("fade = 0.5\n"), std::string::npos);

    WriteFile(path, "shape = stars\nthis line is broken\n");
    // The assignment itself is good; the broken second line of the file makes the call fail, and
    // the file must keep its bytes.
    EXPECT_EQ(ShowSettings({"particles=90"}, true), 1);
    EXPECT_EQ(ReadFile(path), "shape = stars\nthis line is broken\n");
    EXPECT_EQ(ShowSettings({"nonsense=1"}, true), 1);
    // The environment belongs to the whole process, so the variable would otherwise reach later
    // tests. The checks above are all EXPECTs, which let the test run on to this line after a
    // failure.
    unsetenv("XDG_CONFIG_HOME");
}

TEST(SettingsFile, OnlyARegularFileIsReadAndWhatItHoldsIsShownEscaped) {
    ScratchFolder folder;
    const std::string fifo = (folder.path / "fifo").string(), dir = (folder.path / "dir").string();
    // Nobody opens the other end, so a plain blocking open for reading would hang the test instead
    // of failing it.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
    const std::string bom = (folder.path / "bom").string(), escape = (folder.path / "escape").string(),
                      longLine = (folder.path / "long").string();
    WriteFile(bom, "\xEF\xBB\xBFparticles = 12\n");
    // Printed raw, these bytes are a terminal sequence that sets the window title. The error must
    // show the escape and bell bytes as \x1b and \x07.
    WriteFile(escape, "\033]0;owned\007 = 1\n");
    // The line is 5002 characters long, and being a comment does not exempt it from the length
    // limit.
    WriteFile(longLine, "# " + std::string(5000, 'x') + "\n");
    struct Case {
        std::string path, error;
    } const cases[] = {
        {fifo, fifo + ": cannot be read (not a regular file)"},  // a FIFO no longer blocks every command
        {dir, dir + ": cannot be read (Is a directory)"},
        {bom, ""},
        {escape, escape + ":1: unknown setting '\\x1b]0;owned\\x07' (lumitrail prefs lists them)"},
        {longLine, longLine + ":1: line too long"},
    };
    for (const Case& c : cases) {
        SettingValues values;
        std::string error;
        std::vector<std::string> warnings;
        EXPECT_EQ(ReadSettingsFile(c.path, Items(), values, &error, &warnings), c.error.empty()) << c.path;
        // Also checked for the file that reads, where the error must stay empty.
        EXPECT_EQ(error, c.error);
        if (c.error.empty()) {
            // The value arrives only if the three byte-order-mark bytes are skipped; otherwise
            // they would become part of the first name.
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
    // Owner-only access differs from what a newly created file usually gets, so a save that loses
    // the mode is noticed below.
    chmod(real.c_str(), 0600);
    fs::create_symlink(real, link);
    // A link left where an older version wrote its temporary file leads nowhere now.
    WriteFile((folder.path / "victim").string(), "untouched");
    // Both links sit at the saved path plus ".new", once beside the link and once beside the real
    // file. A save that opened either name and followed it would overwrite victim.
    fs::create_symlink(folder.path / "victim", folder.path / "settings.new");
    fs::create_symlink(folder.path / "victim", folder.path / "dotfiles/lumitrail.new");
    SettingValues values;
    std::string error;
    std::vector<std::string> warnings;
    ASSERT_TRUE(ReadSettingsFile(link, Items(), values, &error, &warnings)) << error;
    // Makes entry 9 exist before it is assigned, whatever length the reader left.
    values.resize(Items().size());
    values[0] = 40;  // particles: its last line changes
    values[9] = 0;   // rotate: new, added at the end
    ASSERT_TRUE(WriteSettingsFile(link, Items(), values, &error)) << error;
    // Unchanged lines keep their bytes, including the lower-case "stars", which a fresh save would
    // write as "Stars". Of the two particles lines the last one changes, from 30 to 40, and takes
    // the writer's spacing. The new setting follows a blank line and a comment with its label and
    // permitted values.
    EXPECT_EQ(ReadFile(real),
              "# my settings\nshape = stars   # the best\n\n# fast\nparticles=20\nparticles = 40\n\n"
              "# Rotate Shapes (except Circles) (on or off)\nrotate = off\n");
    // Replacing the link itself by a regular file would leave the real file behind with the old
    // settings.
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(fs::status(real).permissions(), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(ReadFile((folder.path / "victim").string()), "untouched");
}

}  // namespace
