/*
 * Builds a catalog in memory by appending to byte vectors: the chunk functions make bare payloads,
 * and IffForm adds the ids, sizes and even padding around them. WriteCatalog joins the two.
 * Numbers go out high byte first, whatever the byte order of the machine that runs this.
 */
#include "catalogs/catalog_writer.h"

namespace {

void PutWord(Bytes& out, uint32_t v) {
    out.push_back(uint8_t(v >> 24));
    out.push_back(uint8_t(v >> 16));
    out.push_back(uint8_t(v >> 8));
    out.push_back(uint8_t(v));
}

void PutText(Bytes& out, const std::string& text) { out.insert(out.end(), text.begin(), text.end()); }

}  // namespace

Bytes IffForm(const char* type, const std::vector<IffChunk>& chunks) {
    Bytes body;
    PutText(body, type);
    for (const IffChunk& chunk : chunks) {
        PutText(body, chunk.id);
        PutWord(body, uint32_t(chunk.data.size()));
        body.insert(body.end(), chunk.data.begin(), chunk.data.end());
        // The pad byte is not counted in the chunk's own size, but it is in the FORM's: 5 bytes of
        // data are stored as size 5 and take 6.
        if (chunk.data.size() & 1) body.push_back(0);
    }
    Bytes out;
    PutText(out, "FORM");
    PutWord(out, uint32_t(body.size()));
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

Bytes StringsChunk(const std::vector<CatalogEntry>& entries) {
    Bytes out;
    for (const CatalogEntry& entry : entries) {
        const size_t length = entry.text.size() + 1;
        PutWord(out, uint32_t(entry.id));
        PutWord(out, uint32_t(length));
        PutText(out, entry.text);
        // The length counts the NUL but not the padding: "abcd" has length 5, which rounds up to
        // 8, so 4 zero bytes follow the text.
        out.resize(out.size() + ((length + 3) & ~size_t(3)) - entry.text.size(), 0);
    }
    return out;
}

Bytes CharsetChunk(uint32_t charset) {
    Bytes out;
    PutWord(out, charset);
    out.resize(32, 0);
    return out;
}

Bytes TextChunk(const std::string& text) {
    Bytes out(text.begin(), text.end());
    out.push_back(0);
    return out;
}

Bytes WriteCatalog(const CatalogContents& contents) {
    return IffForm("CTLG", {{"FVER", TextChunk(contents.versionText)},
                            {"LANG", TextChunk(contents.language)},
                            {"CSET", CharsetChunk(contents.charset)},
                            {"STRS", StringsChunk(contents.entries)}});
}
