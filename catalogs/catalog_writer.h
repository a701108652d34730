// Writing catalog files in the home system's IFF layout (see system/catalog_file.h).
//
// The catalog compiler writes its catalogs with these; tests use them to make real
// catalogs and, from the pieces, broken ones.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

using Bytes = std::vector<uint8_t>;

struct CatalogEntry {
    int32_t id;
    std::string text;  // already in the catalog's character set
};

struct CatalogContents {
    std::string versionText;  // "$VER: name V.R (date)"
    std::string language;     // in the catalog's character set
    uint32_t charset;         // MIBenum
    std::vector<CatalogEntry> entries;
};

struct IffChunk {
    std::string id;  // four characters
    Bytes data;
};

// FORM <type> with the chunks, each padded to an even size.
Bytes IffForm(const char* type, const std::vector<IffChunk>& chunks);
// A STRS payload: per entry its id, its length with the NUL, and the text padded with
// NULs to a multiple of 4.
Bytes StringsChunk(const std::vector<CatalogEntry>& entries);
// A CSET payload: the MIBenum and 28 reserved bytes.
Bytes CharsetChunk(uint32_t charset);
// A NUL-ended text as chunk data.
Bytes TextChunk(const std::string& text);

// FORM CTLG with FVER, LANG, CSET and STRS, in that order.
Bytes WriteCatalog(const CatalogContents& contents);
