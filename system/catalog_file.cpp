#include "system/catalog_file.h"

#include <algorithm>
#include <cstring>
#include <unordered_set>

namespace sys {
namespace {

uint32_t Word(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

bool IsId(const uint8_t* p, const char* id) { return std::memcmp(p, id, 4) == 0; }

// A span of the file; offsets are checked against the file's size before use.
struct Span {
    const uint8_t* data = nullptr;
    size_t size = 0;
};

std::string FromLatin1(const uint8_t* p, size_t n) {
    std::string out;
    out.reserve(2 * n);
    for (size_t i = 0; i < n; ++i) {
        if (p[i] < 0x80) {
            out += char(p[i]);
        } else {
            out += char(0xC0 | p[i] >> 6);
            out += char(0x80 | (p[i] & 0x3F));
        }
    }
    return out;
}

// The length of the valid UTF-8 sequence at p (at most n bytes), or 0.
size_t Utf8SequenceLength(const uint8_t* p, size_t n) {
    const uint8_t b = p[0];
    if (b < 0x80) return 1;
    size_t length;
    uint32_t code, min;
    if ((b & 0xE0) == 0xC0) {
        length = 2, code = b & 0x1F, min = 0x80;
    } else if ((b & 0xF0) == 0xE0) {
        length = 3, code = b & 0x0F, min = 0x800;
    } else if ((b & 0xF8) == 0xF0) {
        length = 4, code = b & 0x07, min = 0x10000;
    } else {
        return 0;
    }
    if (length > n) return 0;
    for (size_t i = 1; i < length; ++i) {
        if ((p[i] & 0xC0) != 0x80) return 0;
        code = code << 6 | (p[i] & 0x3F);
    }
    // overlong forms, surrogates and values past Unicode are not UTF-8
    if (code < min || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) return 0;
    return length;
}

bool ReadStrings(Span strs, uint32_t charset, std::vector<CatalogText>& texts) {
    size_t at = 0;
    while (at < strs.size) {
        if (strs.size - at < 8) return false;
        const int32_t id = int32_t(Word(strs.data + at));
        const uint32_t length = Word(strs.data + at + 4);
        at += 8;
        if (length > strs.size - at) return false;
        const uint8_t* text = strs.data + at;
        const size_t n = strnlen(reinterpret_cast<const char*>(text), length);
        // a text in another character set than the catalog's is left out: its id
        // reads as missing, so its user falls back to the built-in text
        if (charset == kCharsetLatin1) texts.push_back({id, FromLatin1(text, n)});
        else if (IsUtf8(reinterpret_cast<const char*>(text), n)) texts.push_back({id, std::string(text, text + n)});
        // the padding of the last entry may be missing
        at += std::min<size_t>((size_t(length) + 3) & ~size_t(3), strs.size - at);
    }
    return true;
}

}  // namespace

bool IsUtf8(const char* text, size_t size) {
    const auto* p = reinterpret_cast<const uint8_t*>(text);
    for (size_t i = 0; i < size;) {
        const size_t length = Utf8SequenceLength(p + i, size - i);
        if (length == 0) return false;
        i += length;
    }
    return true;
}

uint32_t VersionOfText(const char* text, size_t length) {
    const char* p = text;
    const char* end = text + strnlen(text, length);
    const auto skip = [&](bool space) {
        while (p < end && (*p == ' ') == space) ++p;
    };
    skip(true);
    if (end - p < 5 || std::memcmp(p, "$VER:", 5) != 0) return 0;
    p += 5;
    skip(true);
    skip(false);  // the name
    skip(true);
    uint32_t version = 0;
    for (int digits = 0; p < end && *p >= '0' && *p <= '9' && digits < 9; ++p, ++digits)
        version = version * 10 + uint32_t(*p - '0');
    return version;
}

bool ParseCatalog(const uint8_t* bytes, size_t size, CatalogFile* out) {
    if (!bytes || size < 12 || size > kMaxCatalogBytes) return false;
    if (!IsId(bytes, "FORM") || !IsId(bytes + 8, "CTLG")) return false;
    const uint32_t formSize = Word(bytes + 4);
    if (formSize < 4 || formSize > size - 8) return false;
    const size_t end = 8 + size_t(formSize);

    Span fver, cset, strs;
    bool haveFver = false, haveCset = false, haveStrs = false;
    size_t at = 12;
    while (at < end) {
        if (end - at < 8) return false;
        const uint8_t* id = bytes + at;
        const uint32_t length = Word(bytes + at + 4);
        at += 8;
        if (length > end - at) return false;
        const Span chunk{bytes + at, length};
        const auto take = [&](const char* name, Span& span, bool& have) {
            if (!IsId(id, name)) return true;
            if (have) return false;
            span = chunk;
            have = true;
            return true;
        };
        if (!take("FVER", fver, haveFver) || !take("CSET", cset, haveCset) || !take("STRS", strs, haveStrs))
            return false;
        at += std::min<size_t>(size_t(length) + (length & 1), end - at);
    }

    uint32_t charset = kCharsetLatin1;
    if (haveCset) {
        if (cset.size != 32) return false;
        charset = Word(cset.data);
        if (charset == 0) charset = kCharsetLatin1;
        if (charset != kCharsetLatin1 && charset != kCharsetUtf8) return false;
    }

    CatalogFile file;
    if (haveFver) file.version = VersionOfText(reinterpret_cast<const char*>(fver.data), fver.size);
    if (haveStrs && !ReadStrings(strs, charset, file.texts)) return false;
    // The first text of an id wins; the rest, all ids different, by ascending id. (Not
    // std::stable_sort, which in libstdc++ 12 reaches a deprecated get_temporary_buffer.)
    std::unordered_set<int32_t> seen;
    std::erase_if(file.texts, [&seen](const CatalogText& t) { return !seen.insert(t.id).second; });
    std::sort(file.texts.begin(), file.texts.end(),
              [](const CatalogText& a, const CatalogText& b) { return a.id < b.id; });
    *out = std::move(file);
    return true;
}

}  // namespace sys
