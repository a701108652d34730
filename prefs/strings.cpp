// The string catalog: the English texts, the catalog of the user's language, and the
// checks that decide whether a catalog text may be used.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "prefs/Lumitrail_btd_strings.h"
#include "prefs/prefs.h"
#include "prefs/translation_check.h"

static_assert(kCatalogStringCount == kStringCount);
static_assert(sizeof kEnglishTexts <= kEnglishTextCapacity);
static_assert(sizeof kCatalogBuiltInLanguage <= sizeof PrefsData::builtInLanguage);

namespace {

constexpr size_t kMaxOpenFailureText = 200;

void SetTag(TagItem& item, uint32_t tag, uint32_t value) {
    item.ti_Tag = tag;
    item.ti_Data = value;
}

void FillEnglish(PrefsData& data) {
    std::memcpy(data.englishTexts, kEnglishTexts, sizeof kEnglishTexts);
    for (int32_t id = 0; id < kStringCount; ++id) data.builtInStrings[id] = data.englishTexts + kEnglishTextOffsets[id];
}

// Drops the last character of a UTF-8 text that was cut to `length` bytes if the
// cut went through it.
void DropCutCharacter(char* text, size_t length) {
    size_t start = length;
    while (start > 0 && (static_cast<unsigned char>(text[start - 1]) & 0xC0) == 0x80) --start;
    if (start == 0) return;
    const unsigned char lead = static_cast<unsigned char>(text[start - 1]);
    const size_t needed = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    if (length - (start - 1) < needed) text[start - 1] = '\0';
}

}  // namespace

void OpenStringCatalog(PrefsData& data, ExecBase* exec) {
    data.catalog = nullptr;
    data.locale = static_cast<LocaleBase*>(exec->OpenLibrary("locale.library", 0));
    if (data.locale) {
        std::memcpy(data.builtInLanguage, kCatalogBuiltInLanguage, sizeof kCatalogBuiltInLanguage);
        SetTag(data.catalogTags[0], OC_Version, uint32_t(kCatalogVersion));
        SetTag(data.catalogTags[1], OC_BuiltInLanguage, AddressOf(data.builtInLanguage));
        SetTag(data.catalogTags[2], TAG_DONE, 0);
        data.catalog = data.locale->OpenCatalogA(nullptr, kCatalogName, data.catalogTags);
    }
    FillEnglish(data);
}

void CloseStringCatalog(PrefsData& data, ExecBase* exec) {
    if (!data.locale) return;
    data.locale->CloseCatalog(data.catalog);
    data.catalog = nullptr;
    exec->CloseLibrary(data.locale);
    data.locale = nullptr;
}

const char* GetLocalizedString(const PrefsData& data, int32_t id, const char* fallback) {
    if (id < 0 || id >= kStringCount) return fallback ? fallback : "";
    const char* english = data.builtInStrings[id];
    if (!fallback) fallback = english;
    if (!data.catalog) return fallback;
    const char* text = data.locale->GetCatalogStr(data.catalog, id, fallback);
    return text == fallback || CheckTranslation(text, english, kTextUses[id]) == TranslationFault::None ? text
                                                                                                        : fallback;
}

void FormatOpenFailure(const PrefsData& data, char* out, size_t size, const char* library, int32_t version) {
    if (!out || size == 0) return;
    const char* format = GetLocalizedString(data, MSG_OPEN_FAILED, nullptr);
    if (!format) format = kEnglishTexts + kEnglishTextOffsets[MSG_OPEN_FAILED];
    // the format has exactly one %s and then one %ld: English, or a translation that
    // passed the check above
    const size_t room = std::min(size, kMaxOpenFailureText + 1);
    const int length = std::snprintf(out, room, format, library ? library : "", long(version));
    if (length >= 0 && size_t(length) >= room) DropCutCharacter(out, room - 1);
}
