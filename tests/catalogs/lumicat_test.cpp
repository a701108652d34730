// The catalog compiler: what it makes of good sources, and that it refuses bad ones.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "catalogs/catalog_writer.h"
#include "system/catalog_file.h"
#include "tests/fixture/scratch.h"

namespace {

// The good description the tests compile. MSG_OPEN carries the word format, so its printf
// conversions count, while MSG_WHITE has no such word and is plain text. The C++ escapes leave a
// doubled backslash and a backslash-e in the file, for the compiler to decode.
const std::string kDescription =
    "; two texts\n"
    "#language english\n"
    "#version 2\n"
    "MSG_OPEN (0//) format\n"
    "Could not open %s v%ld\n"
    ";\n"
    "MSG_WHITE (1//)\n"
    "White \\\\ \\e\n";

// Builds a complete translation around the parts a case varies. The default version 2.1 fits the
// description's version 2.
std::string Translation(const std::string& codeset, const std::string& open, const std::string& white,
                        const std::string& version = "2.1") {
    return "## version $VER: Test.catalog " + version + " (1.1.22)\n## language deutsch\n## codeset " + codeset +
           "\n; comment\nMSG_OPEN\n" + open + "\n; Could not open %s v%ld\n;\nMSG_WHITE\n" + white + "\n";
}

// Copies byte for byte, so deliberately broken UTF-8 such as a lone 0xDF reaches the file
// unchanged.
Bytes AsBytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

// lumicat's status and what it wrote to standard error.
CommandRun Lumicat(const std::string& arguments) {
    // The order of the redirections matters: standard error is first pointed at the captured
    // output, then standard output alone is discarded. The other way round, both would be lost and
    // no message could be checked.
    return RunCommand(std::string(LUMICAT) + " " + arguments + " 2>&1 >/dev/null");
}

int RunLumicat(const std::string& arguments) { return Lumicat(arguments).status; }

// Binary mode keeps every byte as written. A file that cannot be opened reads as empty.
Bytes ReadAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

TEST(Lumicat, WritesTheStringTableAndCatalogs) {
    ScratchFolder scratch;
    const auto cd = scratch.Write("Test.cd", AsBytes(kDescription));
    ASSERT_EQ(RunLumicat("header " + cd.string() + " " + (scratch.path / "strings.h").string()), 0);
    const Bytes header = ReadAll(scratch.path / "strings.h");
    const std::string text(header.begin(), header.end());
    // The description holds no catalog name, so this one has to come from the file name Test.cd.
    EXPECT_NE(text.find("kCatalogName[] = \"Test.catalog\""), std::string::npos);
    EXPECT_NE(text.find("kCatalogVersion = 2;"), std::string::npos);
    EXPECT_NE(text.find("MSG_WHITE = 1,"), std::string::npos);
    EXPECT_NE(text.find("\"White \\\\ \\033\\0\""), std::string::npos) << text;  // escapes survive as octal
    // The use follows the word after the id: format gives Format, no word gives Shown.
    EXPECT_NE(text.find("TextUse::Format,  // MSG_OPEN\n"), std::string::npos) << text;
    EXPECT_NE(text.find("TextUse::Shown,  // MSG_WHITE\n"), std::string::npos) << text;

    // Codeset 4 is ISO-8859-1 and 106 is UTF-8. The source is UTF-8 both times, and reading the
    // catalog back must give the same UTF-8 text whichever way it was stored.
    for (const char* codeset : {"4", "106"}) {
        const auto ct =
            scratch.Write("deutsch.ct", AsBytes(Translation(codeset, "%s v%ld: nicht zu öffnen", "Wei\xC3\x9F")));
        const auto out = scratch.path / "out.catalog";
        ASSERT_EQ(RunLumicat("catalog " + cd.string() + " " + ct.string() + " " + out.string()), 0) << codeset;
        const Bytes catalog = ReadAll(out);
        sys::CatalogFile file;
        ASSERT_TRUE(sys::ParseCatalog(catalog.data(), catalog.size(), &file));
        // Only the number before the dot counts: 2.1 in the translation matches version 2.
        EXPECT_EQ(file.version, 2u);
        ASSERT_EQ(file.texts.size(), 2u);
        EXPECT_EQ(file.texts[1].text, "Wei\xC3\x9F");
        // the charset word follows "CSET" and its length
        const std::string bytes(catalog.begin(), catalog.end());
        // Four bytes of name and four of length put the big-endian charset word at offsets 8 to
        // 11, so its low byte is at 11. Both 4 and 106 fit in that byte.
        const size_t cset = bytes.find("CSET");
        ASSERT_NE(cset, std::string::npos);
        EXPECT_EQ(uint8_t(bytes[cset + 11]), std::stoi(codeset));
    }
}

// Texts that are not formats are shown as they stand: a percent sign is just text.
// Polish needs UTF-8.
TEST(Lumicat, TakesPercentSignsOutsideFormats) {
    ScratchFolder scratch;
    const auto cd = scratch.Write("Test.cd", AsBytes(kDescription));
    // The cases vary the label, and each MSG_OPEN keeps %s and %ld in the English order, since
    // that text is a format and would be refused otherwise.
    const struct {
        const char* what;
        std::string ct, white;
    } cases[] = {
        {"a conversion in a label", Translation("4", "%s v%ld", "Weiss %d"), "Weiss %d"},
        {"a percent sign in a label", Translation("4", "%s v%ld", "100 % Weiss"), "100 % Weiss"},
        {"two percent signs in a label", Translation("4", "%s v%ld", "100%% Weiss"), "100%% Weiss"},
        {"Polish in UTF-8", Translation("106", "Nie mo\xC5\xBCna otworzy\xC4\x87 %s v%ld", "Bia\xC5\x82y"),
         "Bia\xC5\x82y"},
    };
    for (const auto& c : cases) {
        const auto ct = scratch.Write("good.ct", AsBytes(c.ct));
        const auto out = scratch.path / "good.catalog";
        const CommandRun run = Lumicat("catalog " + cd.string() + " " + ct.string() + " " + out.string());
        ASSERT_EQ(run.status, 0) << c.what << ": " << run.out;
        const Bytes catalog = ReadAll(out);
        sys::CatalogFile file;
        ASSERT_TRUE(sys::ParseCatalog(catalog.data(), catalog.size(), &file)) << c.what;
        ASSERT_EQ(file.texts.size(), 2u) << c.what;
        // The text must come back unchanged; in particular the doubled percent sign is not folded
        // into one.
        EXPECT_EQ(file.texts[1].text, c.white) << c.what;
    }
}

// Every refusal names the file, the line, the text and the reason.
TEST(Lumicat, RefusesBadTranslations) {
    ScratchFolder scratch;
    const auto cd = scratch.Write("Test.cd", AsBytes(kDescription));
    const auto polish = [](const std::string& codeset) {
        std::string ct = Translation(codeset, "Nie mo\xC5\xBCna otworzy\xC4\x87 %s v%ld", "Bia\xC5\x82y");
        return ct.replace(ct.find("deutsch"), 7, "polski");
    };
    // Each case spoils one thing in an otherwise good translation. A message that starts with a
    // number names the line at fault; one that starts with a space has no line to name, because
    // something is absent from the whole file. The length case uses 201 bytes, one over the limit
    // of 200.
    const struct {
        const char* what;
        std::string ct;
        std::string message;  // after "bad.ct:"
    } cases[] = {
        {"placeholders swapped", Translation("4", "v%ld %s", "Weiss"),
         "6: MSG_OPEN: printf conversions other than the English text's"},
        {"a placeholder more", Translation("4", "%s%s%n", "Weiss"), "6: MSG_OPEN: printf conversions other"},
        {"a placeholder less", Translation("4", "%s nicht zu öffnen", "Weiss"),
         "6: MSG_OPEN: printf conversions other"},
        {"a lone percent sign in a format", Translation("4", "%s v%ld (100 %)", "Weiss"),
         "6: MSG_OPEN: printf conversions other"},
        {"a control character", Translation("4", "%s v%ld", "Wei\\ess"), "10: MSG_WHITE: a control character"},
        {"too long", Translation("4", "%s v%ld", std::string(201, 'w')), "10: MSG_WHITE: longer than 200 bytes"},
        {"not in ISO-8859-1", Translation("4", "%s v%ld", "\xE2\x82\xAC"),
         "10: MSG_WHITE: a character that ISO-8859-1 lacks"},
        {"Polish in ISO-8859-1", polish("4"), "6: MSG_OPEN: a character that ISO-8859-1 lacks"},
        {"not UTF-8", Translation("106", "%s v%ld", "Wei\xDF"), "10: MSG_WHITE: not UTF-8"},
        {"an unknown codeset", Translation("5", "%s v%ld", "Weiss"), "3: ## codeset must be 4"},
        {"another version", Translation("4", "%s v%ld", "Weiss", "1.0"), "1: ## version must name version 2"},
        {"a text missing", "## version $VER: Test.catalog 2.0\n## language deutsch\n## codeset 4\nMSG_OPEN\n%s v%ld\n",
         " MSG_WHITE is not translated"},
        {"no version", Translation("4", "%s v%ld", "Weiss").substr(Translation("4", "%s v%ld", "Weiss").find('\n') + 1),
         " ## version must name version 2"},
        {"an unknown name", Translation("4", "%s v%ld", "Weiss") + "MSG_BLACK\nSchwarz\n",
         "11: MSG_BLACK is not in the description"},
        {"a name twice", Translation("4", "%s v%ld", "Weiss") + "MSG_WHITE\nWeiss\n",
         "11: MSG_WHITE is translated twice"},
        {"an empty text", Translation("4", "%s v%ld", ""), "10: the text is empty"},
    };
    for (const auto& c : cases) {
        // Every case reuses the name bad.ct, so one prefix serves for all the expected messages.
        const auto ct = scratch.Write("bad.ct", AsBytes(c.ct));
        const CommandRun run =
            Lumicat("catalog " + cd.string() + " " + ct.string() + " " + (scratch.path / "bad.catalog").string());
        EXPECT_EQ(run.status, 1) << c.what;
        // A search for part of the output, so a case may give just the start of a long message.
        EXPECT_NE(run.out.find("bad.ct:" + c.message), std::string::npos) << c.what << ": " << run.out;
    }
    // Descriptions are checked too: the word after the id must be format exactly, and formatted is
    // refused.
    const auto marked =
        scratch.Write("Marked.cd", AsBytes("#language english\n#version 1\nMSG_A (0//) formatted\nA\n"));
    EXPECT_EQ(RunLumicat("header " + marked.string() + " " + (scratch.path / "marked.h").string()), 1);
    // Here the first id is 1, which leaves id 0 without a text.
    const auto gap = scratch.Write("Gap.cd", AsBytes("#language english\n#version 1\nMSG_A (1//)\nA\n"));
    EXPECT_EQ(RunLumicat("header " + gap.string() + " " + (scratch.path / "gap.h").string()), 1);
    // Status 2 marks a command that is not known, apart from status 1 for a source that was
    // refused.
    EXPECT_EQ(RunLumicat("nonsense"), 2);
}

}  // namespace
