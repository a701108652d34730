// The settings table against what is made from it: the preference items a host reads,
// and the notes that say where item and intake part.
#include <gtest/gtest.h>

#include <string>

#include "host/items.h"
#include "prefs/prefs.h"
#include "settings/table.h"
#include "system/system.h"

namespace {

std::string Tag(const SettingRow& row) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", row.tag);
    return text;
}

uint32_t KindOf(SettingKind kind) {
    switch (kind) {
    case SettingKind::Integer: return PrefKindInteger;
    case SettingKind::Choice: return PrefKindChoice;
    case SettingKind::Boolean: return PrefKindBoolean;
    }
    return 0;
}

// The items as an opener builds them, read in place as a host reads them.
PublishedModule BuildAndRead() {
    sys::SystemOptions options;
    options.virtualTime = true;
    sys::System system(options);
    ExecBase* exec = system.exec();
    void* pool = exec->CreatePool(MEMF_PUBLIC | MEMF_CLEAR, 4096, 256);
    auto* data = static_cast<PrefsData*>(exec->AllocVec(sizeof(PrefsData), MEMF_PUBLIC | MEMF_CLEAR));
    OpenStringCatalog(*data, exec);
    EXPECT_TRUE(BuildPrefs(*data, exec, pool));
    PublishedModule published = ReadPublished(Descriptor(*data));
    ReleasePrefs(*data, exec, pool);
    CloseStringCatalog(*data, exec);
    exec->FreeVec(data);
    exec->DeletePool(pool);
    return published;
}

TEST(SettingTable, ThePreferenceItemsAreMadeFromIt) {
    const PublishedModule published = BuildAndRead();
    ASSERT_EQ(int32_t(published.items.size()), kSettingCount);
    for (int32_t i = 0; i < kSettingCount; ++i) {
        const SettingRow& row = kSettingTable[i];
        const PublishedItem& item = published.items[size_t(i)];
        SCOPED_TRACE(Tag(row) + " " + item.label);
        EXPECT_EQ(item.id, row.tag);
        EXPECT_EQ(item.kind, KindOf(row.kind));
        EXPECT_EQ(item.defaultValue, row.itemDefault);
        if (row.kind == SettingKind::Integer) {
            EXPECT_EQ(item.minValue, row.itemLow);
            EXPECT_EQ(item.maxValue, row.itemHigh);
        }
        // Every value the item offers reaches the animation as it is.
        if (row.kind == SettingKind::Choice && row.clamped) {
            EXPECT_GE(row.high, int32_t(item.choices.size()) - 1);
            EXPECT_LE(row.low, 0);
        }
    }
}

TEST(SettingTable, ANoteSaysWhereItemAndIntakePart) {
    for (const SettingRow& row : kSettingTable) {
        SCOPED_TRACE(Tag(row));
        const bool part = row.intakeDefault != row.itemDefault ||
                          (row.kind == SettingKind::Integer && (row.low != row.itemLow || row.high != row.itemHigh));
        if (part) {
            EXPECT_NE(row.note, nullptr);
        }
        if (row.clamped) {
            EXPECT_LE(row.low, row.intakeDefault);
            EXPECT_GE(row.high, row.intakeDefault);
        }
    }
}

}  // namespace
