// The module loaded from a folder of its own with catalogs beside it, as hosts load it:
// which translations it takes, and which it leaves for the English texts.
#include <gtest/gtest.h>

#include <iterator>

#include "catalogs/catalog_writer.h"
#include "in_place.h"
#include "platform/blanker.h"
#include "system/system.h"
#include "tests/fixture/scratch.h"

namespace {

sys::SystemOptions Virtual() {
    sys::SystemOptions options;
    options.virtualTime = true;
    return options;
}

// A file that can't be opened gives empty bytes rather than an error, so a missing catalog shows
// up later, as English text where German is expected.
Bytes ReadAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// The version goes into the version string only, so version 2 gives "2.0" there and leaves the
// rest of the catalog as it would be for version 1, the version whose strings the module takes.
Bytes GermanCatalog(uint32_t version, const std::vector<CatalogEntry>& entries) {
    return WriteCatalog(
        {"$VER: Lumitrail_btd.catalog " + std::to_string(version) + ".0 (18.03.22)", "deutsch", 106, entries});
}

class ModuleInFolder : public testing::Test {
protected:
    // Members are built in this order and destroyed in reverse: the language is set before the
    // system exists, and the system is gone before the folder and then the language are given up.
    ScopedLanguage language{"de_DE.UTF-8"};
    ScratchFolder folder;
    sys::System system{Virtual()};
    Library* pub = nullptr;
    Library* base = nullptr;

    // The opened base is closed before the module is unloaded, and the ledger is read last, when
    // both should have given everything back. The null checks cover an Open that stopped halfway,
    // for example with pub set and base still null.
    void TearDown() override {
        if (base) system.exec()->CloseLibrary(base);
        if (pub) {
            EXPECT_TRUE(system.UnloadLibrary(pub));
        }
        EXPECT_TRUE(system.ledger().empty()) << system.ledger().summary();
    }
    void AddCatalog(const Bytes& bytes) { folder.Write("catalogs/deutsch/Lumitrail_btd.catalog", bytes); }
    // Each test adds its catalog first and then calls this once; a second call would throw,
    // because copy_file refuses an existing target. The module is copied so that the catalogs
    // folder lies beside it.
    void Open() {
        std::filesystem::copy_file(LUMITRAIL_MODULE_FILE, folder.path / "Lumitrail.btd");
        std::string error;
        pub = system.LoadLibraryFile((folder.path / "Lumitrail.btd").string(), &error);
        ASSERT_NE(pub, nullptr) << error;
        base = system.exec()->OpenLibrary(pub->name, 0);
        ASSERT_NE(base, nullptr);
    }

    uint32_t descriptor() { return AddressOf(BlankerVectorsOf(base)->Describe(base)); }
    // Descriptor, item table and items are read as raw 32-bit words at byte offsets. The word at
    // 24 leads to the table, whose entries are 4 bytes each, so item(9) is the word at byte 36 of
    // it.
    uint32_t item(int n) { return WordAt(WordAt(descriptor(), 24), uint32_t(4 * n)); }
    std::string label(int n) { return TextAt(WordAt(item(n), 4)); }
    std::string format(int n) { return TextAt(WordAt(item(n), 28)); }
    // The word at 16 of an item leads to its own table of text addresses: choice(4, 1) reads the
    // word at byte 4 of item 4's table.
    std::string choice(int n, int k) { return TextAt(WordAt(WordAt(item(n), 16), uint32_t(4 * k))); }
    // Colours are the choices of item 3. Their texts hold more than the name, so the label is
    // split and only the name compared.
    std::string colour(int k) { return SplitSwatchLabel(choice(3, k)).name; }
    // The text CreateInstance reports when it cannot open a library.
    std::string openFailure() {
        // The refused library makes creation fail, and the report then shows which text the module
        // uses for string 1, with the library name and version filled in.
        system.Withhold("cybergraphics.library");
        EXPECT_EQ(BlankerVectorsOf(base)->CreateInstance(base, nullptr), nullptr);
        return system.TakeReport();
    }
};

TEST_F(ModuleInFolder, TheGermanCatalogMakesEverythingGerman) {
    AddCatalog(ReadAll(std::filesystem::path(LUMITRAIL_BUILD_CATALOGS) / "deutsch/Lumitrail_btd.catalog"));
    Open();
    EXPECT_EQ(TextAt(WordAt(descriptor(), 12)), "Vevudoredid Ididode");
    EXPECT_EQ(label(0), "Anzahl der Partikel:");
    EXPECT_EQ(format(0), "%ld Partikel");
    EXPECT_EQ(label(9), "Formen drehen (außer Kreisen):");
    EXPECT_EQ(choice(4, 0), "Kein Ausblenden");
    EXPECT_EQ(choice(4, 1), "25");  // fixed texts stay
    EXPECT_EQ(colour(0), "Zuf\xC3\xA4llige Farbe");
    EXPECT_EQ(colour(2), "Wei\xC3\x9F");
    EXPECT_EQ(openFailure(), "cybergraphics.library v0 konnte nicht geöffnet werden");
}

TEST_F(ModuleInFolder, ACatalogOfAnotherVersionIsNotUsed) {
    // Both strings would be acceptable in a version 1 catalog, so the English results come from
    // the version alone.
    AddCatalog(GermanCatalog(2, {{2, "Anzahl der Partikel:"}, {9, "Wei\xC3\x9F"}}));
    Open();
    EXPECT_EQ(label(0), "Number of Particles:");
    EXPECT_EQ(colour(2), "White");
}

TEST_F(ModuleInFolder, ABrokenCatalogIsNotUsed) {
    Bytes bytes = GermanCatalog(1, {{2, "Anzahl der Partikel:"}, {9, "Wei\xC3\x9F"}});
    // Only the last three bytes are missing, yet the label from string 2 is expected in English
    // too: a damaged catalog is dropped whole, not string by string.
    bytes.resize(bytes.size() - 3);
    AddCatalog(bytes);
    Open();
    EXPECT_EQ(label(0), "Number of Particles:");
    EXPECT_EQ(openFailure(), "Could not open cybergraphics.library v0");
}

// Labels and colour names are never formatted, so a percent sign in them is text;
// the formats keep their conversions or give way to English, each on its own.
TEST_F(ModuleInFolder, PercentSignsAreTextOutsideFormats) {
    // Strings 2 and 3 are the label and format of item 0, string 5 is the format of item 1, and
    // colour k is string 7 + k, so 9 and 10 are colours 2 and 3. String 1 is the open failure
    // text, which needs a place for the version as well as the name.
    AddCatalog(GermanCatalog(1, {
                                    {1, "Konnte %s nicht öffnen"},
                                    {2, "Anzahl (100 % = alle):"},
                                    {3, "%ld Partikel"},
                                    {5, "%ld Sekunden (100 %)"},
                                    {9, "100%% Farbe"},
                                    {10, "Elfenbein 50 %"},
                                }));
    Open();
    const struct {
        const char* what;
        std::string seen, expected;
    } cases[] = {
        {"label with a percent sign", label(0), "Anzahl (100 % = alle):"},
        {"colour name with two percent signs", colour(2), "100%% Farbe"},
        {"colour name with a percent sign at its end", colour(3), "Elfenbein 50 %"},
        {"format that keeps its conversion", format(0), "%ld Partikel"},
        {"format with a lone percent sign", format(1), "%ld Seconds"},
        {"string 1 without %ld", openFailure(), "Could not open cybergraphics.library v0"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.seen, c.expected) << c.what;
}

TEST_F(ModuleInFolder, UnusableTranslationsLeaveTheEnglishText) {
    // These two sit on either side of the length limit: 200 bytes are taken, 201 are not.
    const std::string long200(200, 'b'), long201(201, 'e');
    // Each string is judged by itself, so good ones such as 4 and 8 are used although their
    // neighbours are refused. The escapes before "A" and "braun" are octal because a hex escape
    // would swallow those letters as further digits. Strings -3 and 5000 have no expected text;
    // they only must not disturb the others.
    AddCatalog(GermanCatalog(1, {
                                    {1, "%s%s%n"},
                                    {2, "Anzahl %% der Partikel:"},
                                    {3, "%ld %ld Partikel"},
                                    {4, "L\xC3\xB6schintervall:"},
                                    {5, "%s Sekunden"},
                                    {8, "Schwarz"},
                                    {9, "\033A[00001000] Wei\xC3\x9F"},
                                    {10, long201},
                                    {11, long200},
                                    {12, "Weizen\x7F"},
                                    {13, "Gelb\302\233braun"},
                                    {46, "Kein %d"},
                                    {-3, "nobody asks"},
                                    {5000, "nobody asks"},
                                }));
    Open();
    // The initialisers run from top to bottom, so the failed creation comes first and the
    // descriptor texts are read after it.
    const struct {
        const char* what;
        std::string seen, expected;
    } cases[] = {
        {"open failure with %s%s%n", openFailure(), "Could not open cybergraphics.library v0"},
        {"label with %% (shown as it stands)", label(0), "Anzahl %% der Partikel:"},
        {"format with two %ld", format(0), "%ld Particles"},
        {"label", label(1), "L\xC3\xB6schintervall:"},
        {"format with %s", format(1), "%ld Seconds"},
        {"colour name", colour(1), "Schwarz"},
        {"colour name with markup", colour(2), "White"},
        {"colour name of 201 bytes", colour(3), "Ivory"},
        {"colour name of 200 bytes", colour(4), long200},
        {"colour name with DEL", colour(5), "Wheat"},
        {"colour name with a C1 control", colour(6), "Tan"},
        {"choice with a conversion (shown as it stands)", choice(4, 0), "Kein %d"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.seen, c.expected) << c.what;
}

}  // namespace
