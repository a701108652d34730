// Placeholder until the catalog reader lands: no catalog is ever found.
#include "system/locale.h"

namespace sys {
namespace {
struct NoCatalogs final : LocaleBase {
    Catalog* OpenCatalogA(Locale*, const char*, const TagItem*) override { return nullptr; }
    const char* GetCatalogStr(const Catalog*, int32_t, const char* defaultText) override { return defaultText; }
    void CloseCatalog(Catalog*) override {}
};
}  // namespace

std::vector<std::string> LanguagesFromEnvironment() { return {}; }

std::unique_ptr<LocaleBase, void (*)(LocaleBase*)> MakeLocaleLibrary(Ledger&, std::function<std::vector<std::string>()>) {
    auto* base = new NoCatalogs;
    base->name = "locale.library";
    base->version = 51;
    return {base, [](LocaleBase* b) { delete static_cast<NoCatalogs*>(b); }};
}
}  // namespace sys
