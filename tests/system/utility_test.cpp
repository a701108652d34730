/*
 * Checks tag lookup by GetTagData and FindTagItem on lists built in exchange memory. The table
 * runs both on the same list and expects them to agree; the tests after it follow TAG_MORE from
 * list to list and round a loop, and pass no list at all.
 */
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "platform/utility.h"
#include "system/system.h"

namespace {

constexpr uint32_t A = TAG_USER + 1;
constexpr uint32_t B = TAG_USER + 2;
constexpr uint32_t C = TAG_USER + 3;
// Doubles as the table's mark for not found, so no case may expect 99 as the data of a found item.
constexpr uint32_t kDefault = 99;

using Items = std::vector<std::pair<uint32_t, uint32_t>>;

class TagLists : public ::testing::Test {
protected:
    // A list in exchange memory, so that TAG_MORE can name it by address.
    TagItem* List(const Items& items) {
        // No terminator is added, so the items must bring their own TAG_DONE or TAG_MORE. The
        // caller frees the list with FreeVec.
        auto* list = static_cast<TagItem*>(exec->AllocVec(uint32_t(sizeof(TagItem) * items.size()), MEMF_CLEAR));
        for (size_t i = 0; i < items.size(); ++i) {
            list[i].ti_Tag = items[i].first;
            list[i].ti_Data = items[i].second;
        }
        return list;
    }

    sys::System system;
    ExecBase* exec = system.exec();
    UtilityBase* utility = static_cast<UtilityBase*>(exec->OpenLibrary("utility.library", 51));
};

struct TagCase {
    const char* name;
    Items items;
    uint32_t tag;
    uint32_t expected;
};

// In SkipPassesItsCount, TAG_SKIP with 2 passes itself and the two items after it, so the first A
// seen holds 5. In IgnoreIsPassed the ignored item carries A as data, which must not be taken for
// a tag.
const TagCase kTagCases[] = {
    {"FirstOfRepeatedWins", {{A, 1}, {B, 2}, {A, 3}, {TAG_DONE, 0}}, A, 1},
    {"LaterTag", {{A, 1}, {B, 2}, {TAG_DONE, 0}}, B, 2},
    {"Missing", {{A, 1}, {TAG_DONE, 0}}, C, kDefault},
    {"EndsAtDone", {{TAG_DONE, 0}, {A, 1}}, A, kDefault},
    {"IgnoreIsPassed", {{TAG_IGNORE, A}, {A, 4}, {TAG_DONE, 0}}, A, 4},
    {"SkipPassesItsCount", {{TAG_SKIP, 2}, {A, 1}, {B, 2}, {A, 5}, {TAG_DONE, 0}}, A, 5},
    {"SkipZeroPassesItself", {{TAG_SKIP, 0}, {A, 6}, {TAG_DONE, 0}}, A, 6},
    {"MoreWithNullEnds", {{TAG_MORE, 0}, {A, 1}, {TAG_DONE, 0}}, A, kDefault},
    {"ControlTagsNeverMatch", {{TAG_IGNORE, 1}, {TAG_SKIP, 0}, {TAG_DONE, 0}}, TAG_SKIP, kDefault},
};

class TagCases : public TagLists, public ::testing::WithParamInterface<TagCase> {};

TEST_P(TagCases, GetTagDataAndFindTagItemAgree) {
    const TagCase& c = GetParam();
    TagItem* list = List(c.items);
    EXPECT_EQ(utility->GetTagData(c.tag, kDefault, list), c.expected);
    const TagItem* item = utility->FindTagItem(c.tag, list);
    if (c.expected == kDefault) {
        EXPECT_EQ(item, nullptr);
    } else {
        ASSERT_NE(item, nullptr);
        EXPECT_GE(item, list);  // found in place
        EXPECT_EQ(item->ti_Data.get(), c.expected);
    }
    exec->FreeVec(list);
}

INSTANTIATE_TEST_SUITE_P(Controls, TagCases, ::testing::ValuesIn(kTagCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(TagLists, MoreChainsAreFollowedAndTheFirstMatchWins) {
    // Built from the last list to the first, since each TAG_MORE needs the address of a list that
    // exists.
    TagItem* third = List({{C, 3}, {A, 30}, {TAG_DONE, 0}});
    TagItem* second = List({{B, 2}, {TAG_MORE, AddressOf(third)}});
    TagItem* first = List({{A, 1}, {TAG_IGNORE, 0}, {TAG_MORE, AddressOf(second)}, {C, 99}});
    EXPECT_EQ(utility->GetTagData(A, kDefault, first), 1u);
    EXPECT_EQ(utility->GetTagData(B, kDefault, first), 2u);
    EXPECT_EQ(utility->GetTagData(C, kDefault, first), 3u);  // the item after TAG_MORE is never read
    EXPECT_EQ(utility->FindTagItem(C, first), &third[0]);
    for (TagItem* list : {first, second, third}) exec->FreeVec(list);
}

TEST_F(TagLists, CyclicMoreChainEnds) {
    TagItem* list = List({{A, 1}, {TAG_MORE, 0}});
    // The list's address is known only after allocation, so TAG_MORE is filled in here. B is not
    // in the list, so the lookup must enter the loop instead of stopping at a match.
    list[1].ti_Data = AddressOf(list);
    EXPECT_EQ(utility->GetTagData(B, kDefault, list), kDefault);
    exec->FreeVec(list);
}

TEST_F(TagLists, NullListHasNoItems) {
    EXPECT_EQ(utility->GetTagData(A, kDefault, nullptr), kDefault);
    EXPECT_EQ(utility->FindTagItem(A, nullptr), nullptr);
}

}  // namespace
