// `lumitrail prefs`, run as a user runs it.
#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "catalogs/catalog_writer.h"
#include "tests/fixture/scratch.h"

namespace {

using Outcome = CommandRun;

// The program with the language variables given and the others unset.
Outcome Lumitrail(const std::string& environment, const std::string& arguments) {
    // env -u takes away LC_ALL and LC_MESSAGES, which would outrank LANG, and LANG itself; the
    // variables in environment, parted by spaces, are then set for this one run. An empty
    // environment leaves the language unset. 2>&1 puts error messages into out too, so tests can
    // compare them. Nothing is quoted for the shell, so a value must hold no spaces.
    return RunCommand("env -u LC_ALL -u LC_MESSAGES -u LANG " + environment + " " LUMITRAIL " " + arguments + " 2>&1");
}

bool Has(const Outcome& run, const std::string& text) { return run.out.find(text) != std::string::npos; }

std::vector<uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

// The pixel words of the swatch after a choice's label in the JSON output.
std::vector<std::string> SwatchPixels(const std::string& json, const std::string& label) {
    std::vector<std::string> pixels;
    // Asking for the swatch key right after the label passes over an item, or a choice without a
    // swatch, that has the same label.
    size_t at = json.find("\"label\": \"" + label + "\", \"swatch\"");
    if (at == std::string::npos) return pixels;
    // The 11 is the length of the searched text, so at lands on the quote before the first pixel
    // word.
    at = json.find("\"pixels\": [", at) + 11;
    const size_t end = json.find(']', at);
    // One entry takes 12 characters: a quote, 8 hex digits, a quote, a comma and a space; at + 1
    // skips the opening quote. The last entry has no comma and space, but a step of 12 from it
    // still passes the bracket and ends the loop.
    for (; at < end; at += 12) pixels.push_back(json.substr(at + 1, 8));
    return pixels;
}

TEST(PrefsCommand, ShowsTheGermanLabels) {
    const Outcome run = Lumitrail("LANG=de_DE.UTF-8", "prefs --json");
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_TRUE(Has(run, "\"label\": \"Anzahl der Partikel:\", \"kind\": \"integer\", \"default\": 50")) << run.out;
    EXPECT_TRUE(Has(run, "\"min\": 1, \"max\": 300, \"format\": \"%ld Partikel\", \"defaultText\": \"50 Partikel\""));
    EXPECT_TRUE(Has(run, "\"maxText\": \"3000 Sekunden\""));
    EXPECT_TRUE(Has(run, "{\"value\": 2, \"label\": \"Wei\xC3\x9F\", \"swatch\""));
    // The brace straight after the label shows that this choice carries no swatch.
    EXPECT_TRUE(Has(run, "{\"value\": 0, \"label\": \"Kein Ausblenden\"}"));
}

// The description, the labels (of items and choices) and the formats, in the order
// the JSON output gives them.
std::vector<std::string> Texts(const std::string& json) {
    // The second group is the text, still with its JSON escapes. A backslash is taken together
    // with the character after it, so an escaped quote does not end the text. The quote right
    // after the key keeps "labels" out.
    static const std::regex field("\"(description|label|format)\": \"((?:[^\"\\\\]|\\\\.)*)\"");
    std::vector<std::string> texts;
    for (auto it = std::sregex_iterator(json.begin(), json.end(), field); it != std::sregex_iterator(); ++it)
        texts.push_back((*it)[2]);
    return texts;
}

// Under each language with a catalog, every text differs from the English one but
// for the numeric choices, which are never translated, and the words listed here.
TEST(PrefsCommand, ShowsEveryTextTranslated) {
    const struct {
        // The two letters LANG starts with, or empty for a word that stays the same in every
        // language.
        const char* language;
        const char* text;
        const char* why;
    } sameWords[] = {
        {"", "Vevudoredid Ididode", "the module's description is a name"},
        {"de", "Beige", "the German colour word"},
        {"de", "Khaki", "the German colour word"},
        {"de", "Cyan", "the German colour word"},
        {"de", "Chartreuse", "the German colour word, after the liqueur"},
        {"de", "Fuchsia", "the German colour word"},
        {"de", "Mauve", "the German colour word, from French"},
        {"de", "Indigo", "the German colour word"},
        {"de", "Normal", "German for normal size and speed"},
        {"de", "Winter", "German for winter"},
        {"fr", "Beige", "the French colour word"},
        {"fr", "Cyan", "the French colour word"},
        {"fr", "Olive", "the French colour word"},
        {"fr", "Chartreuse", "the French colour word, after the liqueur"},
        {"fr", "Fuchsia", "the French colour word"},
        {"fr", "Puce", "the French colour word, which English took from French"},
        {"fr", "Mauve", "the French colour word, which English took from French"},
        {"fr", "Indigo", "the French colour word"},
        {"fr", "Monochrome", "French for monochrome"},
        {"fr", "Triangles", "French for triangles"},
        {"es", "Beige", "the Spanish colour word"},
        {"es", "Coral", "the Spanish colour word"},
        {"es", "Normal", "Spanish for normal size and speed"},
        {"es", "No", "Spanish for no"},
        {"it", "Beige", "the Italian colour word"},
        {"it", "No", "Italian for no"},
        {"nl", "Beige", "the Dutch colour word"},
        {"nl", "Fuchsia", "the Dutch colour word"},
        {"nl", "Indigo", "the Dutch colour word"},
        {"nl", "Winter", "Dutch for winter"},
        {"pl", "Khaki", "the Polish colour word"},
    };
    const std::vector<std::string> english = Texts(Lumitrail("LANG=C", "prefs --json").out);
    // A failed or shortened English run would leave little to compare, so the baseline must hold a
    // good number of texts.
    ASSERT_GT(english.size(), 80u);
    for (const char* language :
         {"de_DE.UTF-8", "fr_FR.UTF-8", "es_ES.UTF-8", "it_IT.UTF-8", "nl_NL.UTF-8", "pl_PL.UTF-8"}) {
        const std::string code(language, 2);
        const Outcome run = Lumitrail(std::string("LANG=") + language, "prefs --json");
        ASSERT_EQ(run.status, 0) << run.out;
        const std::vector<std::string> texts = Texts(run.out);
        ASSERT_EQ(texts.size(), english.size()) << language;
        std::set<std::string> sameSeen;
        for (size_t i = 0; i < texts.size(); ++i) {
            // Skips the translated texts and those made up only of digits and dots, such as
            // "0.05".
            if (texts[i] != english[i] || english[i].find_first_not_of("0123456789.") == std::string::npos) continue;
            bool listed = false;
            for (const auto& same : sameWords)
                listed |= (same.language == code || !*same.language) && english[i] == same.text;
            EXPECT_TRUE(listed) << language << ": \"" << texts[i] << "\" is the English text";
            sameSeen.insert(texts[i]);
        }
        // The reverse check: a word listed for this language that is now translated, or gone from
        // the output, fails as a stale entry. The row with the empty language equals no code, so
        // it is not held to this.
        for (const auto& same : sameWords)  // the list says only what is so
            EXPECT_TRUE(same.language != code || sameSeen.count(same.text)) << language << ": " << same.text;
    }
}

TEST(PrefsCommand, ShowsEnglishForACatalogOfAnotherVersion) {
    ScratchFolder folder;
    std::filesystem::copy_file(LUMITRAIL_MODULE_FILE, folder.path / "Lumitrail.btd");
    // The version is 2.0, where the failure text test has its 1.1 catalog accepted. If this one
    // were accepted too, the particle label would read "Anzahl:".
    folder.Write("catalogs/deutsch/Lumitrail_btd.catalog",
                 WriteCatalog({"$VER: Lumitrail_btd.catalog 2.0 (1.1.22)", "deutsch", 106, {{2, "Anzahl:"}}}));
    const Outcome run = Lumitrail("LANG=de_DE.UTF-8 LUMITRAIL_MODULE_PATH=" + folder.path.string(), "prefs --json");
    ASSERT_EQ(run.status, 0) << run.out;
    // Confirms that the module came from the scratch folder, so the label below is decided with
    // the 2.0 catalog beside it.
    EXPECT_TRUE(Has(run, "\"module\": \"" + (folder.path / "Lumitrail.btd").string() + "\""));
    EXPECT_TRUE(Has(run, "\"label\": \"Number of Particles:\""));
}

TEST(PrefsCommand, DecodesTheSwatchesFromTheirLabels) {
    const Outcome run = Lumitrail("LANG=C", "prefs --json");
    ASSERT_EQ(run.status, 0) << run.out;
    const std::vector<std::string> white = SwatchPixels(run.out, "White");
    // 17 x 10 pixels, row by row: pixel (x, y) is at y * 17 + x, so index 18 is (1, 1) and 8 * 17
    // + 8 = 144 is (8, 8).
    ASSERT_EQ(white.size(), 170u);
    EXPECT_EQ(white[0], "ff000000");
    EXPECT_EQ(white[18], "ffffffff");  // (1, 1)
    const std::vector<std::string> random = SwatchPixels(run.out, "Random Colour");
    ASSERT_EQ(random.size(), 170u);
    EXPECT_EQ(random[17 + 8], "ff808080");      // Gray in row 1
    EXPECT_EQ(random[8 * 17 + 8], "ffb57edc");  // Lavender in row 8
    EXPECT_TRUE(SwatchPixels(run.out, "Crimson").empty());
}

TEST(PrefsCommand, PrintsEachItemAsText) {
    // A LANG that looks like a path matches no language here: the run must still succeed and print
    // English.
    const Outcome run = Lumitrail("LANG=../../etc", "prefs --records");
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_TRUE(Has(run, "Lumitrail: Vevudoredid Ididode\nby Lumitrail developers\n")) << run.out;
    EXPECT_TRUE(Has(run,
                    " 1. Number of Particles:  (0x804254a8)\n"
                    "    integer, default 50 Particles, from 1 Particles to 300 Particles\n"));
    EXPECT_TRUE(Has(run, "10. Rotate Shapes (except Circles):  (0x804254b0)\n    boolean, default on\n"));
    EXPECT_TRUE(Has(run, "    choice, default 1 Black\n"));
    EXPECT_TRUE(Has(run, "      0  Random Colour  (swatch 17x10 at 0x"));
    EXPECT_TRUE(Has(run, "     11  0.05\n"));
    EXPECT_FALSE(Has(run, "\033"));  // no colour and no markup when not on a terminal
}

TEST(PrefsCommand, RefusesUnknownArguments) {
    const Outcome run = Lumitrail("", "prefs --xml");
    EXPECT_EQ(run.status, 2);
    // Compares the whole output, so nothing may be printed beside this one line.
    EXPECT_EQ(run.out, "lumitrail prefs: unknown option '--xml' (--help lists the options)\n");
}

// The answer first: a row per setting with its value, where that came from, and the
// label (in the user's language) with what it takes; no records.
TEST(PrefsCommand, ShowsTheSettingsAsATable) {
    ScratchFolder home;
    home.Write("lumitrail/settings", Bytes("shape = stars\n"));
    const std::string environment = "XDG_CONFIG_HOME=" + home.path.string() + " ";
    const struct {
        const char* language;
        // Regular expressions: " +" takes column padding of whatever width, and literal
        // parentheses are escaped. A row that ends in a line break fixes the end of the line; the
        // others leave open what follows.
        std::vector<const char*> rows;
    } cases[] = {
        {"LANG=C",
         {"  particles +80 +command line +Number of Particles: 1 to 300\n", "  shape +Stars +file +Shape to use: ",
          "  fade +25 +default +Fade-Time in Seconds: No Fade, 25, ", "  colour +Random +default +Colour Sheme: "}},
        // English readers get the English catalog's corrections.
        {"LANG=en_GB.UTF-8",
         {"  colour +Random +default +Colour Scheme: ", "  fade +25 +default +Fade Time in Seconds: "}},
        {"LANG=de_DE.UTF-8",
         {"  particles +80 +command line +Anzahl der Partikel: 1 to 300\n",
          "  shape +Stars \\(Sterne\\) +file +Zu verwendende Form: Circles, "}},
        {"LANG=fr_FR.UTF-8", {"  shape +Stars \\(\xC3\x89toiles\\) +file +Forme \xC3\xA0 utiliser\xC2\xA0: Circles, "}},
    };
    for (const auto& c : cases) {
        // particles comes from the command line, shape from the file in home, fade and colour from
        // the defaults, so one run shows three sources in the FROM column.
        const Outcome run = Lumitrail(environment + c.language, "prefs --set particles=80");
        ASSERT_EQ(run.status, 0) << run.out;
        EXPECT_EQ(run.out.rfind("Settings (--set NAME=VALUE tries one, --save keeps it in ", 0), 0u) << run.out;
        EXPECT_TRUE(std::regex_search(run.out, std::regex("\n  NAME +VALUE +FROM +SETTING: WHAT IT TAKES\n")));
        for (const char* row : c.rows)
            EXPECT_TRUE(std::regex_search(run.out, std::regex(row))) << row << "\n" << run.out;
        // Neither preference ids nor swatch addresses, both of which --records prints, may appear
        // in the table.
        EXPECT_FALSE(Has(run, "0x")) << run.out;
    }
}

// One line per setting, for scripts: the names and values the command line takes,
// the preference id, where the value came from.
TEST(PrefsCommand, GivesTheSettingsAsJson) {
    ScratchFolder home;
    home.Write("lumitrail/settings", Bytes("shape = stars\n"));
    const Outcome run = Lumitrail("XDG_CONFIG_HOME=" + home.path.string() + " LANG=de_DE.UTF-8", "prefs --json");
    ASSERT_EQ(run.status, 0) << run.out;
    // The line breaks at both ends hold the setting to one line. The label has no colon here,
    // unlike the item's label in the same output, and text is the bare "50", not "50 Partikel".
    EXPECT_TRUE(Has(run,
                    "\n    {\"name\": \"particles\", \"option\": \"particles\", \"id\": \"0x804254a8\", "
                    "\"kind\": \"integer\", \"label\": \"Anzahl der Partikel\", \"value\": 50, \"text\": \"50\", "
                    "\"from\": \"default\", \"default\": 50, \"min\": 1, \"max\": 300},\n"))
        << run.out;
    // value is the place in values counted from 0: circles 0, triangles 1, squares 2, hexagons 3,
    // stars 4. text stays "Stars" under a German LANG, while label is translated.
    EXPECT_TRUE(Has(run,
                    "{\"name\": \"shape\", \"option\": \"shape\", \"id\": \"0x804254af\", \"kind\": \"choice\", "
                    "\"label\": \"Zu verwendende Form\", \"value\": 4, \"text\": \"Stars\", \"from\": \"file\""));
    EXPECT_TRUE(Has(run, "\"values\": [\"circles\", \"triangles\", \"squares\", \"hexagons\", \"stars\", "));
    EXPECT_TRUE(Has(run, "\"values\": [\"off\", \"on\"], \"labels\": []}"));
}

}  // namespace
