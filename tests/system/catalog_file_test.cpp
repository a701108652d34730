// The catalog reader on real, broken and hostile catalog files.
#include <gtest/gtest.h>

#include "catalogs/catalog_writer.h"
#include "system/catalog_file.h"

namespace {

// The entries stand in the order 2, 9, 1, 47, so a reader that kept the file's order would fail
// the check for ascending ids. The ö is written in octal because a hex escape has no length limit:
// the two letters f after it would be read as more hex digits.
CatalogContents German() {
    return {"$VER: Lumitrail_btd.catalog 1.0 (18.03.22)",
            "deutsch",
            sys::kCharsetLatin1,
            {{2, "Anzahl der Partikel:"}, {9, "Wei\xDF"}, {1, "Konnte %s v%ld nicht \366ffnen"}, {47, "Nein"}}};
}

bool Parse(const Bytes& bytes, sys::CatalogFile& file) { return sys::ParseCatalog(bytes.data(), bytes.size(), &file); }

std::string TextOf(const sys::CatalogFile& file, int32_t id) {
    for (const sys::CatalogText& t : file.texts)
        if (t.id == id) return t.text;
    return "<none>";
}

// A catalog whose STRS chunk holds exactly these bytes.
Bytes WithStrings(const Bytes& strs, uint32_t charset = sys::kCharsetLatin1) {
    return IffForm(
        "CTLG", {{"FVER", TextChunk("$VER: x.catalog 1.0 (1.1.22)")}, {"CSET", CharsetChunk(charset)}, {"STRS", strs}});
}

// Writes the id and the length as big-endian 32-bit words, then the text as given. The length is
// not derived from the text, so a case can claim a wrong one: Entry(1, 9, "Nein") yields 00 00 00
// 01 00 00 00 09 and just four bytes of text.
Bytes Entry(int32_t id, uint32_t length, const std::string& paddedText) {
    Bytes out;
    for (uint32_t word : {uint32_t(id), length})
        for (int shift = 24; shift >= 0; shift -= 8) out.push_back(uint8_t(word >> shift));
    out.insert(out.end(), paddedText.begin(), paddedText.end());
    return out;
}

Bytes Join(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

TEST(CatalogFile, ReadsAWrittenCatalogInUtf8) {
    sys::CatalogFile file;
    ASSERT_TRUE(Parse(WriteCatalog(German()), file));
    EXPECT_EQ(file.version, 1u);
    ASSERT_EQ(file.texts.size(), 4u);
    EXPECT_EQ(file.texts[0].id, 1);  // ascending ids
    EXPECT_EQ(file.texts[0].text, "Konnte %s v%ld nicht öffnen");
    EXPECT_EQ(TextOf(file, 9), "Wei\xC3\x9F");
    EXPECT_EQ(TextOf(file, 47), "Nein");

    CatalogContents utf8 = German();
    utf8.charset = sys::kCharsetUtf8;
    // a lone lead byte, a surrogate, an impossible byte, an overlong form and Latin-1
    utf8.entries = {{9, "Wei\xC3\x9F"}, {10, "bad \xC3 end"}, {11, "\xED\xA0\x80"},
                    {12, "\xF8"},       {13, "\xC0\xAF"},     {14, "Wei\xDF"}};
    // The same object is parsed into again, so the count of 1 below also shows that the four
    // German texts were replaced, not added to.
    ASSERT_TRUE(Parse(WriteCatalog(utf8), file));
    EXPECT_EQ(TextOf(file, 9), "Wei\xC3\x9F");
    // texts that are not in the catalog's character set are left out, the rest stays
    EXPECT_EQ(file.texts.size(), 1u);
    for (int32_t id = 10; id <= 14; ++id) EXPECT_EQ(TextOf(file, id), "<none>") << id;
}

TEST(CatalogFile, EveryTruncationIsRejected) {
    const Bytes whole = WriteCatalog(German());
    sys::CatalogFile file;
    // Stops one byte short of the whole file, so the cuts run from no bytes at all through those
    // that fall exactly between two chunks.
    for (size_t size = 0; size < whole.size(); ++size) {
        Bytes cut(whole.begin(), whole.begin() + long(size));
        EXPECT_FALSE(Parse(cut, file)) << size;
    }
}

TEST(CatalogFile, BrokenFilesAreRejected) {
    using namespace std::string_literals;
    const Bytes good = WriteCatalog(German());
    const auto patched = [&](size_t at, std::initializer_list<uint8_t> bytes) {
        Bytes b = good;
        for (uint8_t v : bytes) b[at++] = v;
        return b;
    };
    // The FORM header takes 12 bytes, so CSET starts at 12 + 52 + 16 = 80 = 0x50. The 44 bytes are
    // the 42 characters of the version text, a NUL and one byte of padding; a longer text in
    // German() moves the chunk.
    const size_t cset = 0x50;  // FVER (8 + 44) and LANG (8 + 8) come first
    // Without this check a moved chunk would let the patches below hit other bytes, and a case
    // could be rejected for the wrong reason.
    ASSERT_EQ(std::string(good.begin() + cset, good.begin() + cset + 4), "CSET");
    // In the case near 4 GiB, rounding 0xFFFFFFFF up to a multiple of 4 in 32 bits would give 0,
    // and the entry would seem to fit. The half header leaves 4 bytes where an id and a length
    // need 8.
    const struct {
        const char* what;
        Bytes bytes;
    } cases[] = {
        {"not FORM", patched(0, {'F', 'O', 'R', 'N'})},
        {"not CTLG", patched(8, {'C', 'T', 'L', 'X'})},
        {"form longer than the file", patched(4, {0, 0, 0x7F, 0xFF})},
        {"form size below its type", patched(4, {0, 0, 0, 2})},
        {"chunk past the form", patched(cset + 4, {0, 1, 0, 0})},
        {"short charset chunk", IffForm("CTLG", {{"CSET", Bytes(31, 0)}})},
        {"long charset chunk", IffForm("CTLG", {{"CSET", Bytes(33, 0)}})},
        {"unknown charset", patched(cset + 8, {0, 0, 0, 5})},
        {"two strings chunks", IffForm("CTLG", {{"STRS", {}}, {"STRS", {}}})},
        {"text past its chunk", WithStrings(Entry(1, 9, "Nein"))},
        {"length near 4 GiB", WithStrings(Entry(1, 0xFFFFFFFF, "Nein"))},
        {"half an entry header", WithStrings(Join({Entry(1, 3, "Ja\0\0"s), Bytes{0, 0, 0, 2}}))},
        {"larger than any catalog", Bytes(sys::kMaxCatalogBytes + 1, 0)},
    };
    for (const auto& c : cases) {
        sys::CatalogFile file;
        EXPECT_FALSE(Parse(c.bytes, file)) << c.what;
    }
}

TEST(CatalogFile, OddEntriesAreReadSafely) {
    using namespace std::string_literals;
    // The s suffix keeps embedded NULs: "Ja\0\0"s has four characters, where a plain literal would
    // end after two. Texts are padded to multiples of four, so a length of 2 or 3 is followed by
    // filling, while the 4 of "Nein" is followed at once by the next id.
    const struct {
        const char* what;
        Bytes strs;
        std::vector<std::pair<int32_t, std::string>> texts;
    } cases[] = {
        {"length without the NUL", Join({Entry(1, 2, "Ja\0\0"s), Entry(2, 3, "Oui\0"s)}), {{1, "Ja"}, {2, "Oui"}}},
        {"no NUL at all", Join({Entry(1, 4, "Nein"), Entry(2, 2, "Si\0\0"s)}), {{1, "Nein"}, {2, "Si"}}},
        {"padding of the last entry missing", Entry(1, 5, "Hallo"), {{1, "Hallo"}}},
        {"text ends at its first NUL", Entry(1, 8, "ab\0cdef\0"s), {{1, "ab"}}},
        {"empty text", Entry(1, 0, ""), {{1, ""}}},
        {"ids far out of range",
         Join({Entry(-1, 2, "A\0\0\0"s), Entry(0x7FFFFFFF, 2, "B\0\0\0"s)}),
         {{-1, "A"}, {0x7FFFFFFF, "B"}}},
        {"a repeated id keeps its first text", Join({Entry(3, 2, "A\0\0\0"s), Entry(3, 2, "B\0\0\0"s)}), {{3, "A"}}},
        {"... also out of order",
         Join({Entry(5, 2, "A\0\0\0"s), Entry(2, 2, "B\0\0\0"s), Entry(5, 2, "C\0\0\0"s), Entry(1, 2, "D\0\0\0"s)}),
         {{1, "D"}, {2, "B"}, {5, "A"}}},
    };
    for (const auto& c : cases) {
        sys::CatalogFile file;
        ASSERT_TRUE(Parse(WithStrings(c.strs), file)) << c.what;
        ASSERT_EQ(file.texts.size(), c.texts.size()) << c.what;
        for (size_t i = 0; i < c.texts.size(); ++i) {
            EXPECT_EQ(file.texts[i].id, c.texts[i].first) << c.what;
            EXPECT_EQ(file.texts[i].text, c.texts[i].second) << c.what;
        }
    }
}

TEST(CatalogFile, VersionComesFromTheVersionText) {
    // The number is read after the name and stops at the dot, so 12.3 gives 12. In the last case
    // \000 uses up three octal digits, which leaves a NUL and then the character 5; the explicit
    // 10 keeps both in the string, and the 5 must not count as a version.
    const struct {
        std::string text;
        uint32_t version;
    } cases[] = {
        {"$VER: Lumitrail_btd.catalog 1.0 (18.03.22)", 1},
        {"$VER: x.catalog 12.3", 12},
        {"  $VER:   x.catalog   2", 2},
        {"$VER: x.catalog", 0},
        {"$VER:", 0},
        {"Lumitrail_btd.catalog 1.0", 0},
        {"$VER: x 99999999999999", 999999999},  // at most nine digits
        {std::string("$VER: x \0005", 10), 0},
    };
    for (const auto& c : cases) EXPECT_EQ(sys::VersionOfText(c.text.data(), c.text.size()), c.version) << c.text;
}

}  // namespace
