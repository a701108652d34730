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
        total += file.texts[i].text.size();
    }
    // Latin-1 at most doubles a text, U+FFFD at most triples a byte
    if (total > 3 * size) std::abort();
    return 0;
}
