/*
 * Copies what a module publishes into ordinary strings and vectors, following 32-bit addresses
 * from the descriptor to its items and from an item to its choices. Labels keep their markup until
 * DecodeLabel splits them, and only then is the image they name read, so the module's memory must
 * still be there at that time. ApplyFormat works on copied text alone.
 */
#include "host/core/published.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>

namespace {

constexpr size_t kMaxText = 1024;
constexpr size_t kMaxItems = 64;
constexpr size_t kMaxChoices = 256;
constexpr uint32_t kMaxSwatchSide = 64;

// The common fields are read first; the kind then tells which longer record the same address
// holds. Another kind keeps just the common fields.
PublishedItem ReadItem(const PrefItem* record) {
    PublishedItem item;
    item.id = record->id;
    item.label = TextAt(record->label);
    item.kind = record->kind;
    item.defaultValue = int32_t(record->defaultValue.get());
    if (item.kind == PrefKindInteger) {
        const auto* integer = reinterpret_cast<const PrefIntegerItem*>(record);
        item.minValue = int32_t(integer->minValue.get());
        item.maxValue = int32_t(integer->maxValue.get());
        item.format = TextAt(integer->valueFormat);
    } else if (item.kind == PrefKindChoice) {
        const auto* choice = reinterpret_cast<const PrefChoiceItem*>(record);
        const be32* labels = AtAddress<const be32>(choice->choices);
        // The list ends at the first 0 address, and at most kMaxChoices labels are taken.
        for (size_t i = 0; labels && labels[i] != 0 && i < kMaxChoices; ++i) item.choices.push_back(TextAt(labels[i]));
    }
    return item;
}

Swatch ReadSwatch(uint32_t address) {
    Swatch swatch;
    const auto* image = AtAddress<const SwatchImage>(address);
    const uint32_t width = image->width, height = image->height;
    // Checked before the sides are multiplied, so at most 64 * 64 = 4096 pixels are copied. A
    // refused image keeps address 0, which means none.
    if (width == 0 || height == 0 || width > kMaxSwatchSide || height > kMaxSwatchSide) return swatch;
    swatch.address = address;
    swatch.width = width;
    swatch.height = height;
    const auto* pixels =
        reinterpret_cast<const be32*>(reinterpret_cast<const uint8_t*>(image) + offsetof(SwatchImage, pixels));
    for (uint32_t i = 0; i < width * height; ++i) swatch.pixels.push_back(pixels[i]);
    return swatch;
}

}  // namespace

// ESC "l" ESC "A[1f00] Red" gives the image at 0x1f00 and the text "Red". Markup that is not
// understood stops the loop with `at` still on its ESC, so it stays in the text.
MarkedLabel DecodeLabel(const std::string& text) {
    MarkedLabel marked;
    size_t at = 0;
    while (at + 1 < text.size() && text[at] == '\033') {
        if (text[at + 1] == 'l') {
            at += 2;
            continue;
        }
        const size_t close = text.find(']', at);
        // The order matters: once "A[" is matched, `close` is at + 3 or later and the subtraction
        // cannot wrap.
        if (text.compare(at + 1, 2, "A[") != 0 || close == std::string::npos || close - at - 3 > 16) break;
        const std::string digits = text.substr(at + 3, close - at - 3);
        char* end = nullptr;
        const unsigned long long address = std::strtoull(digits.c_str(), &end, 16);
        if (digits.empty() || *end || address == 0 || address > 0xFFFFFFFFull) break;
        marked.swatch = ReadSwatch(uint32_t(address));
        at = close + 1;
        if (at < text.size() && text[at] == ' ') ++at;
    }
    marked.text = text.substr(at);
    return marked;
}

// Only the first "%ld" is replaced: "%ld of 100%%" with 5 gives "5 of 100%". A second one is
// copied as text.
std::string ApplyFormat(const std::string& format, int32_t value) {
    std::string out;
    bool substituted = false;
    for (size_t i = 0; i < format.size(); ++i) {
        if (format.compare(i, 3, "%ld") == 0 && !substituted) {
            out += std::to_string(value);
            substituted = true;
            i += 2;
        } else if (format.compare(i, 2, "%%") == 0) {
            out += '%';
            ++i;
        } else {
            out += format[i];
        }
    }
    return out;
}

std::string TextAt(uint32_t address) {
    if (!address) return {};
    const char* text = AtAddress<const char>(address);
    return std::string(text, strnlen(text, kMaxText));
}

PublishedModule ReadPublished(const ModuleDescriptor* descriptor) {
    PublishedModule module;
    if (!descriptor) return module;
    module.name = TextAt(descriptor->name);
    module.description = TextAt(descriptor->description);
    module.author = TextAt(descriptor->author);
    const be32* items = AtAddress<const be32>(descriptor->prefItems);
    for (size_t i = 0; items && items[i] != 0 && i < kMaxItems; ++i)
        module.items.push_back(ReadItem(AtAddress<const PrefItem>(items[i])));
    return module;
}
