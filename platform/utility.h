// utility.library: tag lists.
//
// A tag list is an array of TagItem pairs in exchange memory, read in place. It must
// end with TAG_DONE: the functions below walk it item by item and stop only at the
// end tag (or at a TAG_MORE with a null address). Control tags:
//   TAG_DONE   end of the list
//   TAG_IGNORE this item is skipped
//   TAG_MORE   the list goes on at the address in ti_Data (this item is the last here)
//   TAG_SKIP   this item and the next ti_Data items are skipped
#pragma once

#include "platform/exec.h"

constexpr uint32_t TAG_DONE = 0;
constexpr uint32_t TAG_END = 0;
constexpr uint32_t TAG_IGNORE = 1;
constexpr uint32_t TAG_MORE = 2;
constexpr uint32_t TAG_SKIP = 3;
constexpr uint32_t TAG_USER = 0x80000000u;

struct TagItem {
    be32 ti_Tag;
    be32 ti_Data;
};
static_assert(sizeof(TagItem) == 8);

struct UtilityBase : Library {
    // The first item with `tag`, or null. A null list has no items.
    virtual const TagItem* FindTagItem(uint32_t tag, const TagItem* list) = 0;
    // The data of the first item with `tag`, or `defaultValue`.
    virtual uint32_t GetTagData(uint32_t tag, uint32_t defaultValue, const TagItem* list) = 0;

protected:
    ~UtilityBase() = default;
};
