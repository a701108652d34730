// locale.library: catalog files found by language in the catalog folders.
#include "system/locale.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef _WIN32
#include <windows.h>
#endif

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#include "system/catalog_file.h"
#include "system/exchange.h"
#include "system/internal.h"
#ifdef _WIN32
#include "system/wide.h"
#endif

// An open catalog: its texts, all in one block of exchange memory, by ascending id.
struct Catalog {
    // The pointers lead into block. GetCatalogStr searches by halves, so the ascending order must
    // hold; MakeCatalog keeps the order of the parsed file and does not sort.
    std::vector<std::pair<int32_t, const char*>> texts;
    char* block;
};

namespace sys {
namespace {

constexpr const char* kDefaultBuiltInLanguage = "english";
constexpr size_t kMaxNameBytes = 255;
#ifdef _WIN32
constexpr const char* kPathSeparators = "/\\:";  // ':' names a drive or a file's stream
#else
constexpr const char* kPathSeparators = "/";
#endif

// ISO 639-1 codes and the home system's names of the languages.
constexpr std::pair<const char*, const char*> kLanguageNames[] = {
    {"ca", "català"},    {"cs", "čeština"}, {"da", "dansk"},    {"de", "deutsch"},   {"el", "ελληνικά"},
    {"en", "english"},   {"es", "español"}, {"eu", "euskara"},  {"fi", "suomi"},     {"fr", "français"},
    {"hr", "hrvatski"},  {"hu", "magyar"},  {"it", "italiano"}, {"nb", "norsk"},     {"nl", "nederlands"},
    {"nn", "norsk"},     {"no", "norsk"},   {"pl", "polski"},   {"pt", "português"}, {"ru", "русский"},
    {"sl", "slovensko"}, {"sr", "srpski"},  {"sv", "svenska"},  {"tr", "türkçe"},
};

// Folds ASCII letters only, so the bytes of UTF-8 names such as "français" pass unchanged.
char Lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

// The loop ends at the shorter name, and the final comparison then holds only if both ended there:
// "eng" does not match "english".
bool SameName(const char* a, const char* b) {
    for (; *a && *b; ++a, ++b)
        if (Lower(*a) != Lower(*b)) return false;
    return *a == *b;
}

// The home system's name for a locale value "language[_territory][.codeset][@modifier]",
// or "" for an unknown language or a value that is not of that form.
std::string HomeLanguage(const char* value) {
    for (const char* p = value; *p; ++p) {
        const bool allowed =
            (*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z') || (*p >= '0' && *p <= '9') || std::strchr("_.@-", *p);
        if (!allowed) return "";
    }
    if (std::strstr(value, "..")) return "";
    std::string language(value, std::strcspn(value, "_.@"));
    for (char& c : language) c = Lower(c);
    for (const auto& [code, name] : kLanguageNames)
        if (language == code) return name;
    return "";
}

// A catalog name is a file name of a catalog folder, never a path.
bool UsableCatalogName(const char* name) {
    if (!name) return false;
    const size_t length = strnlen(name, kMaxNameBytes + 1);
    return length > 0 && length <= kMaxNameBytes && !std::strpbrk(name, kPathSeparators) &&
           std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0;
}

#ifdef _WIN32
int OpenForReading(const std::string& path) {
    const std::wstring wide = Wide(path);
    return wide.empty() ? -1 : _wopen(wide.c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
}
#else
int OpenForReading(const std::string& path) {
    // O_NONBLOCK: a FIFO in a catalog folder must not hang the open
    return open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
}
#endif

// The whole of a regular file of at most kMaxCatalogBytes.
bool ReadCatalogFile(const std::string& path, std::vector<uint8_t>& bytes) {
    const int fd = OpenForReading(path);
    if (fd < 0) return false;
    struct stat info {};
    bool ok = fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size <= off_t(kMaxCatalogBytes);
    if (ok) {
        bytes.resize(size_t(info.st_size));
        size_t got = 0;
        while (got < bytes.size()) {
            const ssize_t n = read(fd, bytes.data() + got, bytes.size() - got);
            if (n <= 0) break;
            got += size_t(n);
        }
        bytes.resize(got);  // a file that shrank meanwhile is read as it is now
    }
    close(fd);
    return ok;
}

class LocaleLibrary final : public LocaleBase {
public:
    // The ledger is held by reference and must outlive the library.
    LocaleLibrary(Ledger& ledger, std::function<std::vector<std::string>()> folders)
        : ledger_(ledger), folders_(std::move(folders)) {}

    Catalog* OpenCatalogA(Locale*, const char* name, const TagItem* tags) override {
        try {
            return Open(name, tags);
        } catch (const std::bad_alloc&) {
            return nullptr;  // nothing is thrown back into the caller's code
        }
    }

    const char* GetCatalogStr(const Catalog* catalog, int32_t id, const char* defaultText) override {
        if (!catalog) return defaultText;
        const auto it = std::lower_bound(catalog->texts.begin(), catalog->texts.end(), id,
                                         [](const auto& entry, int32_t key) { return entry.first < key; });
        // A search that ends on a larger id, or past the last one, means the id is absent.
        return it != catalog->texts.end() && it->first == id ? it->second : defaultText;
    }

    void CloseCatalog(Catalog* catalog) override {
        if (!catalog) return;
        // One Release covers both the text block and the record, since MakeCatalog acquires once
        // for the pair.
        ExchangeFree(catalog->block);
        delete catalog;
        ledger_.Release(Resource::Memory);
    }

private:
    Catalog* Open(const char* name, const TagItem* tags) {
        if (!UsableCatalogName(name)) return nullptr;
        const uint32_t version = utility_.GetTagData(OC_Version, 0, tags);
        const uint32_t builtInAddress = utility_.GetTagData(OC_BuiltInLanguage, 0, tags);
        const char* builtIn = builtInAddress ? AtAddress<const char>(builtInAddress) : kDefaultBuiltInLanguage;
        for (const std::string& language : LanguagesFromEnvironment()) {
            for (const std::string& folder : folders_()) {
                CatalogFile file;
                std::vector<uint8_t> bytes;
                if (!ReadCatalogFile(folder + "/" + language + "/" + name, bytes) ||
                    !ParseCatalog(bytes.data(), bytes.size(), &file) || (version != 0 && file.version != version))
                    continue;
                return MakeCatalog(file);
            }
            if (SameName(language.c_str(), builtIn)) return nullptr;  // the caller's own texts
        }
        return nullptr;
    }

    Catalog* MakeCatalog(const CatalogFile& file) {
        std::vector<std::pair<int32_t, const char*>> texts;
        // Reserving before Acquire means a bad_alloc here leaves nothing to undo, and the
        // emplace_back calls below need no further allocation that could throw while the block is
        // held.
        texts.reserve(file.texts.size());
        // Starts at 1 so that a catalog without texts still asks for a nonzero size. Each text
        // adds its terminator: "ab" and "" make 1 + 3 + 1 = 5 bytes.
        size_t total = 1;
        for (const CatalogText& t : file.texts) total += t.text.size() + 1;
        if (!ledger_.Acquire(Resource::Memory)) return nullptr;
        char* block = static_cast<char*>(ExchangeAlloc(total));
        if (!block) {
            ledger_.Release(Resource::Memory);
            return nullptr;
        }
        char* at = block;
        for (const CatalogText& t : file.texts) {
            std::memcpy(at, t.text.c_str(), t.text.size() + 1);
            texts.emplace_back(t.id, at);
            at += t.text.size() + 1;
        }
        auto* catalog = new (std::nothrow) Catalog{std::move(texts), block};
        // The nothrow form reports failure here, where the block and its ledger entry can still be
        // given back.
        if (!catalog) {
            ExchangeFree(block);
            ledger_.Release(Resource::Memory);
        }
        return catalog;
    }

    Ledger& ledger_;
    std::function<std::vector<std::string>()> folders_;
    UtilityLibrary utility_;
};

#ifdef _WIN32
// The user's display language, the one Windows shows its own texts in; "" when it has
// no catalog name.
std::string UserInterfaceLanguage() {
    wchar_t name[LOCALE_NAME_MAX_LENGTH];
    if (!LCIDToLocaleName(MAKELCID(GetUserDefaultUILanguage(), SORT_DEFAULT), name, LOCALE_NAME_MAX_LENGTH, 0))
        return "";
    std::string code;  // "de-DE": the ISO 639 code comes first
    for (const wchar_t* c = name; *c && *c != L'-'; ++c) code += *c < 128 ? char(*c) : '?';
    return HomeLanguage(code.c_str());
}
#endif

}  // namespace

std::vector<std::string> LanguagesFromEnvironment() {
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(variable);
        if (!value || !*value) continue;
        // The C locale asks for the caller's own texts, whatever LANGUAGE says.
        std::string base(value, std::strcspn(value, "_.@"));
        for (char& c : base) c = Lower(c);
        if (base == "c" || base == "posix") return {};
        std::string language = HomeLanguage(value);
        if (language.empty()) return {};
        // As gettext: LANGUAGE, a list separated by ':', comes first.
        const char* list = std::getenv("LANGUAGE");
        std::vector<std::string> languages;
        for (size_t at = 0; list;) {
            const std::string entry(list + at, std::strcspn(list + at, ":"));
            const std::string preferred = entry.empty() ? "" : HomeLanguage(entry.c_str());
            if (!preferred.empty() && std::find(languages.begin(), languages.end(), preferred) == languages.end())
                languages.push_back(preferred);
            if (!list[at + entry.size()]) break;
            at += entry.size() + 1;
        }
        if (std::find(languages.begin(), languages.end(), language) == languages.end()) languages.push_back(language);
        return languages;
    }
#ifdef _WIN32
    // Windows keeps the language in the user's settings; the variables above are set
    // there only by a person or a program that asks for another one.
    const std::string language = UserInterfaceLanguage();
    if (!language.empty()) return {language};
#endif
    return {};
}

std::unique_ptr<LocaleBase, void (*)(LocaleBase*)> MakeLocaleLibrary(
    Ledger& ledger, std::function<std::vector<std::string>()> folders) {
    // The deleter casts to the concrete class, so destruction does not rely on a virtual
    // destructor in LocaleBase.
    return {new LocaleLibrary(ledger, std::move(folders)),
            [](LocaleBase* base) { delete static_cast<LocaleLibrary*>(base); }};
}

}  // namespace sys
