/*
 * Copies a module's texts and settings out of its own records into ordinary C++ values.
 * ReadPublished follows the zero-terminated list of item addresses, ReadItem converts each record,
 * and TextAt fetches each string; a null descriptor gives an empty module and a zero address an
 * empty string.
 */
#include "host/items.h"

#include <cstring>

namespace {

// A longer text is cut at its first 1024 bytes; entries past the other two limits are left out.
constexpr size_t kMaxText = 1024;
constexpr size_t kMaxItems = 64;
constexpr size_t kMaxChoices = 256;

PublishedItem ReadItem(const PrefItem* record) {
    PublishedItem item;
    item.id = record->id;
    item.label = TextAt(record->label);
    item.kind = record->kind;
    item.defaultValue = int32_t(record->defaultValue.get());
    // The kind decides which larger record this really is, so it must be known before the cast.
    if (item.kind == PrefKindInteger) {
        const auto* integer = reinterpret_cast<const PrefIntegerItem*>(record);
        item.minValue = int32_t(integer->minValue.get());
        item.maxValue = int32_t(integer->maxValue.get());
        item.format = TextAt(integer->valueFormat);
    } else if (item.kind == PrefKindChoice) {
        const auto* choice = reinterpret_cast<const PrefChoiceItem*>(record);
        const be32* labels = AtAddress<const be32>(choice->choices);
        for (size_t i = 0; labels && labels[i] != 0 && i < kMaxChoices; ++i) item.choices.push_back(TextAt(labels[i]));
    }
    return item;
}

}  // namespace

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
