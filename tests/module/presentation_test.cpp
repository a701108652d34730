// The blit copies only what changed: a run whose target keeps the damage-tracked path
// shows, after every call, the very picture of a run that is made to copy the whole
// picture each time.
#include <gtest/gtest.h>

#include <cstring>

#include "module/settings.h"
#include "system/damage.h"
#include "tests/fixture/module_system.h"

namespace {

struct Shown {
    Harness h;
    Target t;
    BlankerInstance* inst;
    Shown(int32_t width, int32_t height, const SettingTags& tags)
        : t(h, width, height, tags), inst(Create(h.base, t)) {}
    ~Shown() { End(h.base, inst); }
    BitMap& picture() { return *t.target.bitMap; }
    void Call() {
        h.system.Advance(30000);
        h.vectors()->AnimateFrame(h.base, inst);
        h.buffer.Take();
    }
};

bool SamePictures(const BitMap& a, const BitMap& b) {
    for (uint32_t y = 0; y < a.rows; ++y)
        if (std::memcmp(a.pixels + y * a.bytesPerRow, b.pixels + y * b.bytesPerRow, a.width * 4) != 0) return false;
    return true;
}

struct Scene {
    const char* name;
    int32_t width, height;
    SettingTags tags;
    bool fadesEveryStep;  // then every step changes every tile
};

// Fades on every step and every third, clears each second, trains that wrap at the
// edges of sizes that are no whole number of tiles, and a picture smaller than a tile.
// clang-format off
const Scene kScenes[] = {
    {"defaults", 200, 150, {}, false},
    {"fast fade, clears every second", 131, 97,
     {{PrefFadeTime, 9}, {PrefClearInterval, 1}, {PrefParticleCount, 40}, {PrefMovementSpeed, 6}}, true},
    {"huge ribbons wrapping", 150, 70,
     {{PrefShape, 5}, {PrefShapeSize, 4}, {PrefMovementSpeed, 6}, {PrefFadeTime, 4}, {PrefClearInterval, 2}}, true},
    {"smaller than a tile", 20, 9, {{PrefFadeTime, 6}, {PrefClearInterval, 1}, {PrefMovementSpeed, 6}}, true},
    {"no fade", 300, 200, {{PrefFadeTime, 0}, {PrefClearInterval, 1}, {PrefMovementSpeed, 6}}, false},
};
// clang-format on

TEST(Presentation, CopyingWhatChangedShowsWhatCopyingAllShows) {
    for (const Scene& scene : kScenes) {
        SCOPED_TRACE(scene.name);
        Shown tracked(scene.width, scene.height, scene.tags), whole(scene.width, scene.height, scene.tags);
        ASSERT_TRUE(tracked.inst && whole.inst);
        std::vector<sys::DamageRect> rects;
        int lessThanAll = 0;
        for (int call = 0; call < 150; ++call) {
            sys::ForgetCopy(whole.picture());  // the next blit cannot rely on what is there
            tracked.Call();
            whole.Call();
            ASSERT_TRUE(SamePictures(tracked.picture(), whole.picture())) << "call " << call;
            rects.clear();
            sys::TakeDamage(tracked.picture(), rects);
            int64_t area = 0;
            for (const auto& r : rects) area += int64_t(r.width) * r.height;
            EXPECT_LE(area, int64_t(scene.width) * scene.height);
            if (area < int64_t(scene.width) * scene.height) ++lessThanAll;
        }
        // Otherwise the test would not show that the damage path was taken.
        if (!scene.fadesEveryStep) {
            EXPECT_GT(lessThanAll, 50);
        }
    }
}

}  // namespace
