// Reading catalog files: IFF FORM CTLG in the home system's layout.
//
// Chunks: FVER (a version text "$VER: name V.R (date)"), LANG (the language name),
// CSET (32 bytes, first word an IANA MIBenum: 0 or 4 ISO-8859-1, 106 UTF-8) and
// STRS (entries of id, length, text padded with NULs to a multiple of 4). Integers are
// big-endian; chunks are padded to an even size. Writers store an entry's length with
// or without its NUL, so a reader advances by (length + 3) & ~3 and ends the text at
// its first NUL or at its length. The file is outside input: nothing here reads past
// the bytes it is given, whatever they hold.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace sys {

// Larger files are not taken for catalogs.
constexpr size_t kMaxCatalogBytes = 1 << 20;

constexpr uint32_t kCharsetLatin1 = 4;
constexpr uint32_t kCharsetUtf8 = 106;

struct CatalogText {
    int32_t id;
    std::string text;  // UTF-8
};

struct CatalogFile {
    uint32_t version = 0;            // from FVER; 0 when it names none
    std::vector<CatalogText> texts;  // ascending ids, each id once (its first entry)
};

// False when the bytes are not a catalog this reader takes: not FORM CTLG, more
// than kMaxCatalogBytes, a chunk or an entry that runs past its end, a repeated
// chunk, a CSET chunk that is not 32 bytes, or a character set other than those above.
// A text that is not in the catalog's character set (invalid UTF-8 in a UTF-8
// catalog) is left out, as if the catalog lacked it.
bool ParseCatalog(const uint8_t* bytes, size_t size, CatalogFile* out);

// Whether the bytes are UTF-8: no overlong forms, surrogates or values past Unicode.
bool IsUtf8(const char* text, size_t size);

// The version number of a "$VER: name V.R (date)" text, 0 when it has none.
uint32_t VersionOfText(const char* text, size_t length);

}  // namespace sys
