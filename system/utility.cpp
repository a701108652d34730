// utility.library: tag lists, read in place.
#include "system/internal.h"

namespace sys {
namespace {

// A chain of TAG_MORE links longer than this is taken to be a cycle and ends the list.
constexpr int kMaxMoreLinks = 1000;

}  // namespace

const TagItem* UtilityLibrary::FindTagItem(uint32_t tag, const TagItem* list) {
    int links = 0;
    const TagItem* item = list;
    while (item) {
        uint32_t itemTag = item->ti_Tag;
        switch (itemTag) {
        case TAG_DONE: return nullptr;
        case TAG_IGNORE: ++item; break;
        case TAG_MORE: item = ++links > kMaxMoreLinks ? nullptr : AtAddress<const TagItem>(item->ti_Data); break;
        case TAG_SKIP: item += 1 + size_t(item->ti_Data.get()); break;
        default:
            if (itemTag == tag) return item;
            ++item;
        }
    }
    return nullptr;
}

uint32_t UtilityLibrary::GetTagData(uint32_t tag, uint32_t defaultValue, const TagItem* list) {
    const TagItem* item = FindTagItem(tag, list);
    return item ? item->ti_Data.get() : defaultValue;
}

}  // namespace sys
