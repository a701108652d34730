// The locale library: languages from the environment, where catalogs are looked for,
// and what it hands out.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "catalogs/catalog_writer.h"
#include "system/catalog_file.h"
#include "system/exchange.h"
#include "system/ledger.h"
#include "system/locale.h"
#include "tests/fixture/scratch.h"

namespace {

// Catalogs are written into a scratch folder, the language variables are set for one scope, and
// the tests check which catalog opens and what text it gives. The first two tests look only at the
// list of languages; the fixture's tests go on to the folders, versions and names that decide an
// open. White() is the usual path through them: build the tags, open, read id 9, close, then
// demand an empty ledger. A ScopedLanguage has to be in place before the open, because one library
// object is used under several settings and must follow the current one.
constexpr const char* kName = "Lumitrail_btd.catalog";

// Only ids 9 and 47 exist, so a test can ask for id 10 as a missing text. `white` is given as
// bytes of `charset`, and `version` reaches the catalog only through its $VER string: 2 becomes
// "2.0".
Bytes CatalogBytes(const std::string& white, uint32_t version = 1, uint32_t charset = sys::kCharsetLatin1) {
    return WriteCatalog({"$VER: Lumitrail_btd.catalog " + std::to_string(version) + ".0 (18.03.22)",
                         "deutsch",
                         charset,
                         {{9, white}, {47, "Nein"}}});
}

#ifdef _WIN32
// With no variable set, Windows's display language; the tests' wine prefix shows English.
const std::vector<std::string> kNoneSet = {"english"};
#else
const std::vector<std::string> kNoneSet = {};
#endif

TEST(Languages, ComeFromTheFirstLocaleVariableThatIsSet) {
    // A null leaves the variable unset, and an empty string counts the same: with "" for `all`,
    // "es_ES@euro" in `messages` decides. What follows the language code is dropped and its case
    // is ignored, so "DE_at" gives deutsch.
    const struct {
        const char *all, *messages, *lang;
        std::vector<std::string> languages;
    } cases[] = {
        {nullptr, nullptr, "de_DE.UTF-8", {"deutsch"}},
        {"fr_CA.UTF-8", "es_ES", "de_DE", {"français"}},
        {"", "es_ES@euro", "de_DE", {"español"}},
        {nullptr, nullptr, "DE_at", {"deutsch"}},
        {nullptr, nullptr, "pt_BR.UTF-8", {"português"}},
        {nullptr, nullptr, "it", {"italiano"}},
        {"C", nullptr, "de_DE", {}},  // the caller's own texts
        {"POSIX", nullptr, nullptr, {}},
        {nullptr, "C.UTF-8", "de_DE", {}},
        {nullptr, nullptr, "en_GB.UTF-8", {"english"}},
        {nullptr, nullptr, "xx_YY", {}},
        {nullptr, nullptr, "../../etc", {}},
        {nullptr, nullptr, "de_DE/../../etc", {}},
        {nullptr, nullptr, "de..", {}},
        {"de DE", nullptr, "fr_FR", {}},  // a set value decides, even a broken one
        {nullptr, nullptr, nullptr, kNoneSet},
        {"", "", "", kNoneSet},
    };
    for (const auto& c : cases) {
        ScopedLanguage language(c.all, c.messages, c.lang);
        EXPECT_EQ(sys::LanguagesFromEnvironment(), c.languages)
            << (c.all ? c.all : "-") << " " << (c.messages ? c.messages : "-") << " " << (c.lang ? c.lang : "-");
    }
}

TEST(Languages, LanguageComesFirstExceptInTheCLocale) {
    // The entries of `language` keep their order and the one from `lang` goes last, without
    // repeats: "es_ES:de:es" with de_DE gives español, deutsch. Unknown, empty and path-like
    // entries are skipped, and without `lang` the list is not consulted.
    const struct {
        const char *lang, *language;
        std::vector<std::string> languages;
    } cases[] = {
        {"de_DE.UTF-8", "fr:es", {"français", "español", "deutsch"}},
        {"de_DE.UTF-8", "es_ES:de:es", {"español", "deutsch"}},
        {"fr_FR", "xx:../etc::it", {"italiano", "français"}},
        {"de_DE", "", {"deutsch"}},
        {"en_GB", "de", {"deutsch", "english"}},
        {"C", "de", {}},
        {"C.UTF-8", "de:fr", {}},
        {nullptr, "de", kNoneSet},
    };
    for (const auto& c : cases) {
        ScopedLanguage language(nullptr, nullptr, c.lang, c.language);
        EXPECT_EQ(sys::LanguagesFromEnvironment(), c.languages) << (c.lang ? c.lang : "-") << " " << c.language;
    }
}

// The open tags in exchange memory, where the library reads them.
struct OpenTags {
    // One block holds three tags and, right behind them, 32 bytes for the language's name, so a
    // single free releases both. A name longer than 31 characters is cut.
    TagItem* items = static_cast<TagItem*>(sys::ExchangeAlloc(3 * sizeof(TagItem) + 32));
    OpenTags(uint32_t version, const char* builtIn) {
        char* name = reinterpret_cast<char*>(items + 3);
        std::snprintf(name, 32, "%s", builtIn);
        items[0].ti_Tag = OC_Version;
        items[0].ti_Data = version;
        items[1].ti_Tag = OC_BuiltInLanguage;
        items[1].ti_Data = AddressOf(name);
        items[2].ti_Tag = TAG_DONE;
    }
    ~OpenTags() { sys::ExchangeFree(items); }
};

// The order of the members matters: `folders` is built from `scratch`, and `locale`, declared
// last, is destroyed while the ledger and folders it refers to still exist.
class LocaleLibrary : public testing::Test {
protected:
    ScratchFolder scratch;
    sys::Ledger ledger;
    std::vector<std::string> folders{(scratch.path / "beside").string(), (scratch.path / "installed").string()};
    // The callback reads `folders` when it is called, so a test may replace the list after the
    // library has been made.
    std::unique_ptr<LocaleBase, void (*)(LocaleBase*)> locale =
        sys::MakeLocaleLibrary(ledger, [this] { return folders; });

    // The tags are freed on return, so the catalog must not depend on them afterwards.
    Catalog* Open(uint32_t version = 1, const char* builtIn = "english", const char* name = kName) {
        OpenTags tags(version, builtIn);
        return locale->OpenCatalogA(nullptr, name, tags.items);
    }
    // The text of id 9 from the catalog that opens, or "-" when none does.
    std::string White(uint32_t version = 1, const char* builtIn = "english", const char* name = kName) {
        Catalog* catalog = Open(version, builtIn, name);
        // The text is copied before the close, which ends the catalog's own strings. "?" would
        // mean a catalog that opened without id 9, unlike "-" for none.
        std::string text = catalog ? locale->GetCatalogStr(catalog, 9, "?") : "-";
        locale->CloseCatalog(catalog);
        EXPECT_TRUE(ledger.empty()) << ledger.summary();
        return text;
    }
};

TEST_F(LocaleLibrary, LooksBesideTheModuleFirstThenInTheInstall) {
    ScopedLanguage language("de_DE.UTF-8");
    EXPECT_EQ(White(), "-");
    scratch.Write("installed/deutsch/Lumitrail_btd.catalog", CatalogBytes("installiert"));
    EXPECT_EQ(White(), "installiert");
    scratch.Write("beside/deutsch/Lumitrail_btd.catalog", CatalogBytes("daneben"));
    EXPECT_EQ(White(), "daneben");
    EXPECT_EQ(White(0), "daneben");  // version 0 asks for any

    // a catalog of another version, or a broken one, is passed over
    scratch.Write("beside/deutsch/Lumitrail_btd.catalog", CatalogBytes("daneben", 2));
    // The version must match exactly: 2 does not serve a request for 1, so the search goes on to
    // the second folder.
    EXPECT_EQ(White(), "installiert");
    EXPECT_EQ(White(2), "daneben");
    Bytes cut = CatalogBytes("daneben");
    // One missing byte is enough to make the catalog broken.
    cut.resize(cut.size() - 1);
    scratch.Write("beside/deutsch/Lumitrail_btd.catalog", cut);
    EXPECT_EQ(White(), "installiert");
    scratch.Write("installed/deutsch/Lumitrail_btd.catalog", CatalogBytes("installiert", 3));
    EXPECT_EQ(White(), "-");
}

// The built-in language's own texts serve unless a catalog of it corrects them; the
// languages after it are never looked at, and the C locale takes the own texts.
TEST_F(LocaleLibrary, TheBuiltInLanguageTakesACatalogOnlyToCorrectItsTexts) {
    scratch.Write("beside/deutsch/Lumitrail_btd.catalog", CatalogBytes("Wei\xDF"));
    {
        ScopedLanguage language(nullptr, nullptr, "en_US.UTF-8", "en:de");
        // The languages are english, then deutsch. With no english catalog yet, the search stops
        // at the built-in language, although a deutsch one lies ready.
        EXPECT_EQ(White(), "-");
        scratch.Write("beside/english/Lumitrail_btd.catalog", CatalogBytes("White"));
        EXPECT_EQ(White(), "White");
        EXPECT_EQ(White(2), "-");  // a catalog of another version corrects nothing
    }
    {
        ScopedLanguage language("C");
        EXPECT_EQ(White(), "-");
    }
    ScopedLanguage language("de_DE");
    EXPECT_EQ(White(1, "Deutsch"), "Wei\xC3\x9F");
    std::filesystem::remove(scratch.path / "beside/deutsch/Lumitrail_btd.catalog");
    scratch.Write("installed/english/Lumitrail_btd.catalog", CatalogBytes("White"));
    // The english catalog is no fallback: the list holds only deutsch, whichever language is built
    // in.
    EXPECT_EQ(White(1, "deutsch"), "-");
    EXPECT_EQ(White(1, "english"), "-");
}

TEST_F(LocaleLibrary, NamesAndLanguagesNeverLeaveTheCatalogFolders) {
    // a catalog where "../../etc" would lead from the first folder
    folders = {(scratch.path / "a/b/catalogs").string()};
    // Joined unchecked to a/b/catalogs, "../../etc" would reach this file and White() would return
    // "outside".
    scratch.Write("a/etc/Lumitrail_btd.catalog", CatalogBytes("outside"));
    scratch.Write("a/b/catalogs/deutsch/Lumitrail_btd.catalog", CatalogBytes("inside"));
    for (const char* value : {"../../etc", "../../etc/", "/etc", "de_DE/../../../etc"}) {
        ScopedLanguage language(nullptr, nullptr, value);
        EXPECT_EQ(White(), "-") << value;
    }
    ScopedLanguage language("de_DE");
    EXPECT_EQ(White(), "inside");
    // The first name leads back to the existing deutsch catalog, so "-" there shows that the name
    // was refused, not that the file was absent.
    for (const char* name : {"../deutsch/Lumitrail_btd.catalog", "", ".", "..", "/etc/passwd"})
        EXPECT_EQ(White(1, "english", name), "-") << name;
    EXPECT_EQ(White(1, "english", nullptr), "-");
    EXPECT_EQ(White(1, "english", std::string(300, 'x').c_str()), "-");
}

TEST_F(LocaleLibrary, FilesThatAreNoCatalogsOpenNothing) {
    ScopedLanguage language("de_DE");
    const std::filesystem::path file = scratch.path / "beside/deutsch/Lumitrail_btd.catalog";
    scratch.Write("beside/deutsch/Lumitrail_btd.catalog", {});
    EXPECT_EQ(White(), "-");
    std::filesystem::remove(file);
    std::filesystem::create_directory(file);
    EXPECT_EQ(White(), "-");
#ifndef _WIN32
    std::filesystem::remove(file);
    ASSERT_EQ(mkfifo(file.c_str(), 0600), 0);
    EXPECT_EQ(White(), "-");  // and does not wait for a writer
#endif
    // The pipe has to go first, since opening it to write would wait for a reader.
    std::filesystem::remove(file);
    scratch.Write("beside/deutsch/Lumitrail_btd.catalog", Bytes(sys::kMaxCatalogBytes + 1, 0));
    EXPECT_EQ(White(), "-");
}

TEST_F(LocaleLibrary, TextsAreUtf8InExchangeMemoryUntilTheClose) {
    ScopedLanguage language("de_DE");
    scratch.Write("beside/deutsch/Lumitrail_btd.catalog", CatalogBytes("Wei\xDF"));
    Catalog* catalog = Open();
    ASSERT_NE(catalog, nullptr);
    EXPECT_EQ(ledger.live(sys::Resource::Memory), 1);
    const char* white = locale->GetCatalogStr(catalog, 9, nullptr);
    ASSERT_NE(white, nullptr);
    // The byte DF is ß in Latin-1; in UTF-8 it becomes the two bytes C3 9F.
    EXPECT_STREQ(white, "Wei\xC3\x9F");
    EXPECT_TRUE(FitsAddress(white));
    const char* fallback = "fallback";
    // This compares pointers: the caller's own fallback comes back, not a copy of it.
    EXPECT_EQ(locale->GetCatalogStr(catalog, 10, fallback), fallback);
    EXPECT_EQ(locale->GetCatalogStr(nullptr, 9, fallback), fallback);
    locale->CloseCatalog(catalog);
    locale->CloseCatalog(nullptr);
    EXPECT_TRUE(ledger.empty()) << ledger.summary();
}

TEST_F(LocaleLibrary, ARefusedCatalogOpensNothing) {
    ScopedLanguage language("de_DE");
    scratch.Write("beside/deutsch/Lumitrail_btd.catalog", CatalogBytes("Wei\xDF"));
    // The file itself is good, so the null can only come from the refused memory, and nothing may
    // stay on the ledger.
    ledger.FailEvery(sys::Resource::Memory);
    EXPECT_EQ(Open(), nullptr);
    EXPECT_TRUE(ledger.empty()) << ledger.summary();
}

TEST_F(LocaleLibrary, TheBuiltCatalogsHaveEveryText) {
    folders = {LUMITRAIL_BUILD_CATALOGS};
    // The translations keep %s before %ld, as the arguments are matched by position.
    const struct {
        const char* lang;
        const char* white;
        const char* openFailure;
    } cases[] = {
        {"de_DE.UTF-8", "Wei\xC3\x9F", "%s v%ld konnte nicht geöffnet werden"},
        {"fr_FR.UTF-8", "Blanc", "Impossible d'ouvrir %s v%ld"},
        {"es_ES.UTF-8", "Blanco", "No se pudo abrir %s v%ld"},
        {"it_IT.UTF-8", "Bianco", "Impossibile aprire %s v%ld"},
        {"nl_NL.UTF-8", "Wit", "Kan %s v%ld niet openen"},
        {"pl_PL.UTF-8", "Bia\xC5\x82y", "Nie mo\xC5\xBCna otworzy\xC4\x87 %s v%ld"},
    };
    for (const auto& c : cases) {
        ScopedLanguage language(c.lang);
        Catalog* catalog = Open();
        ASSERT_NE(catalog, nullptr) << c.lang;
        EXPECT_STREQ(locale->GetCatalogStr(catalog, 9, nullptr), c.white);
        EXPECT_STREQ(locale->GetCatalogStr(catalog, 1, nullptr), c.openFailure);
        // the 84 texts of the items and descriptor, then the seven failure texts
        for (int32_t id = 0; id < 91; ++id) EXPECT_NE(locale->GetCatalogStr(catalog, id, nullptr), nullptr) << id;
        // Ids run from 0 to 90 (84 + 7 = 91 texts), so 91 is the first without one and gives the
        // null fallback. Adding a text means raising both this id and the loop's bound.
        EXPECT_EQ(locale->GetCatalogStr(catalog, 91, nullptr), nullptr);
        locale->CloseCatalog(catalog);
    }
}

}  // namespace
