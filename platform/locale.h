// locale.library: translation catalogs.
//
// OpenCatalogA finds "<name>" for the user's preferred languages (taken from the
// environment) in the system's catalog folders. A catalog whose version differs from
// OC_Version is not used; when the preferred language is the built-in one no catalog
// is opened. GetCatalogStr gives the catalog's text for an id, or the default text.
// A catalog is outside input: the system reads it safely whatever it holds.
#pragma once

#include "platform/utility.h"

constexpr uint32_t OC_TagBase = TAG_USER + 0x90000;
constexpr uint32_t OC_BuiltInLanguage = OC_TagBase + 1;  // ti_Data: address of the name
constexpr uint32_t OC_Version = OC_TagBase + 3;

struct Locale;
struct Catalog;

struct LocaleBase : Library {
    // Null when no catalog of that name and version is found for the user's languages.
    virtual Catalog* OpenCatalogA(Locale* locale, const char* name, const TagItem* tags) = 0;
    virtual const char* GetCatalogStr(const Catalog* catalog, int32_t id, const char* defaultText) = 0;
    virtual void CloseCatalog(Catalog* catalog) = 0;  // null is ignored

protected:
    ~LocaleBase() = default;
};
