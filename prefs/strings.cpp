// The string catalog: the English texts, the catalog of the user's language, and the
// checks that decide whether a catalog text may be used.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "catalogs/Lumitrail_btd_strings.h"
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
    return text == fallback || UsableTranslation(text, english) ? text : fallback;
}

void FormatOpenFailure(const PrefsData& data, char* out, size_t size, const char* library, int32_t version) {
    if (!out || size == 0) return;
    const char* format = GetLocalizedString(data, MSG_OPEN_FAILED, nullptr);
    if (!format) format = kEnglishTexts + kEnglishTextOffsets[MSG_OPEN_FAILED];
    // the format has exactly one %s and then one %ld: English, or a translation that
    // passed the check above
    std::snprintf(out, std::min(size, kMaxOpenFailureText + 1), format, library ? library : "", long(version));
}
