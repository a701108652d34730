// Host input at its extremes: every setting tag at the edges of 32 bits and of its
// range, alone and all at once, on targets from one pixel to the largest bitmap the
// system makes, and drawing targets that no bitmap can back. Every instance that
// comes up animates 200 calls; the sanitizer build watches memory and arithmetic, the
// ledger watches that everything is given back.
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <string>
#include <vector>

#include "module/settings.h"
#include "tests/fixture/module_system.h"

namespace {

struct Size {
    int32_t width, height;
};

// Per setting, the values at the top of what the module keeps or its item offers.
const struct {
    uint32_t tag;
    std::vector<int32_t> top;
} kSettings[] = {
    {PrefParticleCount, {300, 301}},
    {PrefClearInterval, {300, 301, 3000, 3001}},
    {PrefBackgroundColour, {33, 34, 35}},
    {PrefFillShapes, {3, 4}},
    {PrefShape, {5, 6, 7, 8}},
    {PrefColourScheme, {6, 7}},
    {PrefMovementSpeed, {6, 7}},
    {PrefRotateShapes, {2}},
    {PrefShapeSize, {4, 5, 6}},
    {PrefUpdatesPerSecond, {5, 6}},
    {PrefFadeTime, {11, 12}},
};
const int32_t kEdges[] = {INT32_MIN, -1, 0, 1, INT32_MAX};

std::vector<SettingTags> OneSettingAtATime() {
    std::vector<SettingTags> cases;
    for (const auto& setting : kSettings) {
        for (int32_t value : kEdges) cases.push_back({{setting.tag, uint32_t(value)}});
        for (int32_t value : setting.top) cases.push_back({{setting.tag, uint32_t(value)}});
    }
    return cases;
}

// Every setting at one edge, and every setting at its top and just above it.
std::vector<SettingTags> AllSettingsAtOnce() {
    std::vector<SettingTags> cases;
    for (int32_t value : kEdges) {
        SettingTags tags;
        for (const auto& setting : kSettings) tags.emplace_back(setting.tag, uint32_t(value));
        cases.push_back(tags);
    }
    for (int32_t above : {0, 1}) {
        SettingTags tags;
        for (const auto& setting : kSettings) tags.emplace_back(setting.tag, uint32_t(setting.top[0] + above));
        cases.push_back(tags);
    }
    return cases;
}

std::string Describe(Size size, const SettingTags& tags) {
    std::string text = std::to_string(size.width) + "x" + std::to_string(size.height);
    char item[32];
    for (const auto& [tag, value] : tags) {
        std::snprintf(item, sizeof item, " %x=%d", tag, int32_t(value));
        text += item;
    }
    return text;
}

// Creates one instance, animates 200 calls `interval` apart and ends it.
void AnimateOne(ModuleSystem& rig, Library* base, Size size, const SettingTags& tags, uint64_t interval) {
    const std::string what = Describe(size, tags);
    const std::string before = rig.ledger().summary();
    {
        Target screen(rig, size.width, size.height, tags);
        ASSERT_TRUE(screen.made) << what;
        BlankerInstance* instance = Create(base, screen);
        ASSERT_NE(instance, nullptr) << what;
        int steps = 0;
        for (int call = 0; call < 200; ++call) steps += Animate(rig, base, instance, interval) == Call::Step;
        EXPECT_GT(steps, 0) << what;
        End(base, instance);
    }
    EXPECT_EQ(rig.ledger().summary(), before) << what;
}

class BadInput : public ::testing::Test {
protected:
    void TearDown() override {
        rig.exec()->CloseLibrary(base);
        EXPECT_TRUE(rig.Unload());
        EXPECT_TRUE(rig.ledger().empty()) << rig.ledger().summary();
    }
    ModuleSystem rig;
    Library* base = rig.Open();
};

class SmallTarget : public BadInput, public ::testing::WithParamInterface<Size> {};
class LargeTarget : public BadInput, public ::testing::WithParamInterface<Size> {};

TEST_P(SmallTarget, EverySettingAtItsExtremes) {
    ASSERT_NE(base, nullptr);
    std::vector<SettingTags> cases = OneSettingAtATime();
    for (const SettingTags& tags : AllSettingsAtOnce()) cases.push_back(tags);
    for (const SettingTags& tags : cases) AnimateOne(rig, base, GetParam(), tags, 10000);
}

// The largest pictures the system makes, with every setting at once at its extremes;
// calls come 1 ms apart, so that a few steps happen without the run taking minutes.
TEST_P(LargeTarget, AllSettingsAtTheirExtremes) {
    ASSERT_NE(base, nullptr);
    for (const SettingTags& tags : AllSettingsAtOnce()) AnimateOne(rig, base, GetParam(), tags, 1000);
}

std::string SizeName(const ::testing::TestParamInfo<Size>& info) {
    return std::to_string(info.param.width) + "x" + std::to_string(info.param.height);
}

INSTANTIATE_TEST_SUITE_P(Sizes, SmallTarget,
                         ::testing::Values(Size{1, 1}, Size{2, 1}, Size{1, 2}, Size{3, 2}, Size{61, 47}, Size{1, 16384},
                                           Size{16384, 1}),
                         SizeName);
INSTANTIATE_TEST_SUITE_P(Sizes, LargeTarget,
                         ::testing::Values(Size{640, 480}, Size{16384, 4096}, Size{4096, 16384}, Size{8192, 8192}),
                         SizeName);

// Drawing targets whose area is empty or larger than any bitmap fail creation cleanly
// (code 2 when the bitmap is what cannot be had); one whose area differs from its
// picture's is drawn as given, clipped to the picture.
TEST_F(BadInput, DrawTargetAreas) {
    ASSERT_NE(base, nullptr);
    const struct {
        Size claimed;
        bool works;
        uint32_t code;
    } cases[] = {
        {{0, 1}, false, 0},
        {{1, 0}, false, 0},
        {{-1, 5}, false, 0},
        {{5, -1}, false, 0},
        {{INT32_MIN, 5}, false, 0},
        {{5, INT32_MIN}, false, 0},
        {{INT32_MIN, INT32_MIN}, false, 0},
        {{16385, 1}, false, 2},
        {{1, 16385}, false, 2},
        {{8193, 8192}, false, 2},
        {{46341, 46341}, false, 2},
        {{65536, 65536}, false, 2},
        {{INT32_MAX, 1}, false, 2},
        {{INT32_MAX, INT32_MAX}, false, 2},
        {{640, 480}, true, 0},
        {{3, 2}, true, 0},
    };
    const std::string before = rig.ledger().summary();
    for (const auto& c : cases) {
        const std::string what = Describe(c.claimed, {});
        {
            Target screen(rig, 8, 8, {{PrefParticleCount, 300}, {PrefShapeSize, 4}});
            screen.target.drawTarget->width = uint32_t(c.claimed.width);
            screen.target.drawTarget->height = uint32_t(c.claimed.height);
            BlankerInstance* instance = Create(base, screen);
            EXPECT_EQ(instance != nullptr, c.works) << what;
            EXPECT_EQ(screen.errorCode(), c.code) << what;
            if (instance) {
                for (int call = 0; call < 200; ++call) Animate(rig, base, instance, 10000);
                End(base, instance);
            }
        }
        EXPECT_EQ(rig.ledger().summary(), before) << what;
    }
}

}  // namespace
