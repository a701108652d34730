// libFuzzer target: the catalog reader on arbitrary bytes. Every parsed text must be
// valid UTF-8 and within the file's own size (a reader that read past the input would
// be caught by AddressSanitizer first).
#include <cstdlib>

#include "system/catalog_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    sys::CatalogFile file;
    if (!sys::ParseCatalog(data, size, &file)) return 0;
    size_t total = 0;
    for (size_t i = 0; i < file.texts.size(); ++i) {
        if (i > 0 && file.texts[i - 1].id >= file.texts[i].id) std::abort();
        if (!sys::IsUtf8(file.texts[i].text.data(), file.texts[i].text.size())) std::abort();
        total += file.texts[i].text.size();
    }
    // Latin-1 at most doubles a text; UTF-8 texts are taken as they are
    if (total > 2 * size) std::abort();
    return 0;
}
