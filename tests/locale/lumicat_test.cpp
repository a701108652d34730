// The catalog compiler: what it makes of good sources, and that it refuses bad ones.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <fstream>
#include <iterator>

#include "catalogs/catalog_writer.h"
#include "scratch.h"
#include "system/catalog_file.h"

namespace {

// The file holds a doubled backslash and a backslash-e in its second text, which stand for one
// backslash and an escape character, so the header test can see both converted. The texts are
// numbered 0 and 1 in order, and the first fixes the placeholders a translation must keep: %s,
// then %ld.
const std::string kDescription =
    "; two texts\n"
    "#language english\n"
    "#version 2\n"
    "MSG_OPEN (0//)\n"
    "Could not open %s v%ld\n"
    ";\n"
    "MSG_WHITE (1//)\n"
    "White \\\\ \\e\n";

// The texts go in as given, so a backslash in an argument reaches the compiler as an escape of the
// source. The default version 2.1 agrees with the description's "#version 2" in its major number,
// while the 1.0 passed below does not.
std::string Translation(const std::string& codeset, const std::string& open, const std::string& white,
                        const std::string& version = "2.1") {
    return "## version $VER: Test.catalog " + version + " (1.1.22)\n## language deutsch\n## codeset " + codeset +
           "\n; comment\nMSG_OPEN\n" + open + "\n; Could not open %s v%ld\n;\nMSG_WHITE\n" + white + "\n";
}

Bytes AsBytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

// The shell runs the tool with its messages dropped, so only the exit status tells a refusal from
// success. A run that ends without exiting gives -1, which matches none of the expected statuses.
// Arguments are not quoted, so a path with a space would split.
int RunLumicat(const std::string& arguments) {
    const int status = std::system((std::string(LUMICAT) + " " + arguments + " 2>/dev/null").c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A file that cannot be opened reads as empty.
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
    EXPECT_NE(text.find("kCatalogName[] = \"Test.catalog\""), std::string::npos);
    EXPECT_NE(text.find("kCatalogVersion = 2;"), std::string::npos);
    EXPECT_NE(text.find("MSG_WHITE = 1,"), std::string::npos);
    EXPECT_NE(text.find("\"White \\\\ \\033\\0\""), std::string::npos) << text;  // escapes survive as octal

    for (const char* codeset : {"4", "106"}) {
        // The literal is split after \xB6 because a hex escape takes every hex digit that follows,
        // and the "ff" of the word would join it.
        const auto ct = scratch.Write("deutsch.ct", AsBytes(Translation(codeset, "%s v%ld: nicht zu \xC3\xB6" "ffnen",
                                                                        "Wei\xC3\x9F")));
        const auto out = scratch.path / "out.catalog";
        ASSERT_EQ(RunLumicat("catalog " + cd.string() + " " + ct.string() + " " + out.string()), 0) << codeset;
        const Bytes catalog = ReadAll(out);
        sys::CatalogFile file;
        ASSERT_TRUE(sys::ParseCatalog(catalog.data(), catalog.size(), &file));
        EXPECT_EQ(file.version, 2u);
        ASSERT_EQ(file.texts.size(), 2u);
        EXPECT_EQ(file.texts[1].text, "Wei\xC3\x9F");
        // the charset word follows "CSET" and its length
        const std::string bytes(catalog.begin(), catalog.end());
        const size_t cset = bytes.find("CSET");
        ASSERT_NE(cset, std::string::npos);
        // Four bytes of "CSET" and four of length put the charset word at offset 8. It is
        // big-endian, so its low byte is at 8 + 3 = 11, and both 4 and 106 fit in that byte.
        EXPECT_EQ(uint8_t(bytes[cset + 11]), std::stoi(codeset));
    }
}

TEST(Lumicat, RefusesBadTranslations) {
    ScratchFolder scratch;
    const auto cd = scratch.Write("Test.cd", AsBytes(kDescription));
    // Each source departs from an acceptable one in the way its label says, so a status of 1 can
    // be put down to that fault. The last added entries follow a complete translation, which keeps
    // a missing text from being the cause.
    const struct {
        const char* what;
        std::string ct;
    } cases[] = {
        {"placeholders swapped", Translation("4", "v%ld %s", "Weiss")},
        {"a placeholder more", Translation("4", "%s%s%n", "Weiss")},
        {"a placeholder in a label", Translation("4", "%s v%ld", "Weiss %d")},
        {"a control character", Translation("4", "%s v%ld", "Wei\\ess")},
        {"too long", Translation("4", "%s v%ld", std::string(201, 'w'))},
        {"not in ISO-8859-1", Translation("4", "%s v%ld", "\xE2\x82\xAC")},
        {"an unknown codeset", Translation("5", "%s v%ld", "Weiss")},
        {"another version", Translation("4", "%s v%ld", "Weiss", "1.0")},
        {"a text missing", "## version $VER: Test.catalog 2.0\n## language deutsch\n## codeset 4\nMSG_OPEN\n%s v%ld\n"},
        {"an unknown name", Translation("4", "%s v%ld", "Weiss") + "MSG_BLACK\nSchwarz\n"},
        {"a name twice", Translation("4", "%s v%ld", "Weiss") + "MSG_WHITE\nWeiss\n"},
        {"an empty text", Translation("4", "%s v%ld", "")},
    };
    for (const auto& c : cases) {
        const auto ct = scratch.Write("bad.ct", AsBytes(c.ct));
        EXPECT_EQ(RunLumicat("catalog " + cd.string() + " " + ct.string() + " " + (scratch.path / "bad.catalog").string()), 1)
            << c.what;
    }
    // The only text is numbered 1, leaving no text 0. Bad input like this gives 1, a command the
    // tool does not know gives 2.
    const auto gap = scratch.Write("Gap.cd", AsBytes("#language english\n#version 1\nMSG_A (1//)\nA\n"));
    EXPECT_EQ(RunLumicat("header " + gap.string() + " " + (scratch.path / "gap.h").string()), 1);
    EXPECT_EQ(RunLumicat("nonsense"), 2);
}

}  // namespace
