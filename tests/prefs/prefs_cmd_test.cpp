// `lumitrail prefs`, run as a user runs it.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>

#include "../locale/scratch.h"
#include "catalogs/catalog_writer.h"

namespace {

struct Outcome {
    int status = -1;
    std::string out;
};

// The program with the language variables given and the others unset.
Outcome Lumitrail(const std::string& environment, const std::string& arguments) {
    const std::string command =
        "env -u LC_ALL -u LC_MESSAGES -u LANG " + environment + " " LUMITRAIL " " + arguments + " 2>&1";
    Outcome run;
    std::FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return run;
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) run.out.append(buffer, n);
    const int status = pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

bool Has(const Outcome& run, const std::string& text) { return run.out.find(text) != std::string::npos; }

// The pixel words of the swatch after a choice's label in the JSON output.
std::vector<std::string> SwatchPixels(const std::string& json, const std::string& label) {
    std::vector<std::string> pixels;
    size_t at = json.find("\"label\": \"" + label + "\", \"swatch\"");
    if (at == std::string::npos) return pixels;
    at = json.find("\"pixels\": [", at) + 11;
    const size_t end = json.find(']', at);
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
    EXPECT_TRUE(Has(run, "{\"value\": 0, \"label\": \"Kein Ausblenden\"}"));
}

TEST(PrefsCommand, ShowsEnglishForACatalogOfAnotherVersion) {
    ScratchFolder folder;
    std::filesystem::copy_file(LUMITRAIL_MODULE_FILE, folder.path / "Lumitrail.btd");
    folder.Write("catalogs/deutsch/Lumitrail_btd.catalog",
                 WriteCatalog({"$VER: Lumitrail_btd.catalog 2.0 (1.1.22)", "deutsch", 106, {{2, "Anzahl:"}}}));
    const Outcome run = Lumitrail("LANG=de_DE.UTF-8 LUMITRAIL_MODULE_PATH=" + folder.path.string(), "prefs --json");
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_TRUE(Has(run, "\"module\": \"" + (folder.path / "Lumitrail.btd").string() + "\""));
    EXPECT_TRUE(Has(run, "\"label\": \"Number of Particles:\""));
}

TEST(PrefsCommand, DecodesTheSwatchesFromTheirLabels) {
    const Outcome run = Lumitrail("LANG=C", "prefs --json");
    ASSERT_EQ(run.status, 0) << run.out;
    const std::vector<std::string> white = SwatchPixels(run.out, "White");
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
    const Outcome run = Lumitrail("LANG=../../etc", "prefs");
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_TRUE(Has(run, "Lumitrail: Vevudoredid Ididode\nby Lumitrail developers\n")) << run.out;
    EXPECT_TRUE(Has(run, " 1. Number of Particles:  (0x804254a8)\n"
                         "    integer, default 50 Particles, from 1 Particles to 300 Particles\n"));
    EXPECT_TRUE(Has(run, "10. Rotate Shapes (except Circles):  (0x804254b0)\n    boolean, default on\n"));
    EXPECT_TRUE(Has(run, "    choice, default 1 Black\n"));
    EXPECT_TRUE(Has(run, "      0  Random Colour  (swatch 17x10 at 0x"));
    EXPECT_TRUE(Has(run, "     11  0.05\n"));
    EXPECT_FALSE(Has(run, "\033"));  // no colour and no markup when not on a terminal
}

TEST(PrefsCommand, RefusesUnknownArguments) {
    const Outcome run = Lumitrail("", "prefs --xml");
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(Has(run, "unexpected argument '--xml'"));
}

}  // namespace
