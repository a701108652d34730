// The blit copies only what changed: a run whose target keeps the damage-tracked path
// shows, after every call, the very picture of a run that is made to copy the whole
// picture each time; so does a run whose picture is drawn in place on its host's
// memory, where the blit copies nothing.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "module/settings.h"
#include "system/damage.h"
#include "tests/fixture/module_system.h"

namespace {

enum class Presenting { Copied, InPlace };

// Rows of a window's memory may be longer than the picture.
constexpr int32_t kRowPadding = 5;

struct Shown {
    Harness h;
    std::vector<uint32_t> memory;  // the host's, for a picture drawn in place
    Target t;
    BlankerInstance* inst;
    Shown(int32_t width, int32_t height, const SettingTags& tags, Presenting how = Presenting::Copied)
        : memory(how == Presenting::InPlace ? size_t(width + kRowPadding) * size_t(height) : 0),
          t(h, width, height, tags, true, HostMemory(width)),
          inst(Create(h.base, t)) {}
    ~Shown() { End(h.base, inst); }
    PictureMemory HostMemory(int32_t width) {
        if (memory.empty()) return {};
        return {reinterpret_cast<uint8_t*>(memory.data()), uint32_t(width + kRowPadding) * 4,
                sys::MemoryUse::DrawnInPlace};
    }
    BitMap& picture() { return *t.target.bitMap; }
    BitMap& drawn() { return *inst->res.offscreenBitMap; }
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
        Shown tracked(scene.width, scene.height, scene.tags), whole(scene.width, scene.height, scene.tags),
            inPlace(scene.width, scene.height, scene.tags, Presenting::InPlace);
        ASSERT_TRUE(tracked.inst && whole.inst && inPlace.inst);
        ASSERT_EQ(inPlace.drawn().pixels, inPlace.picture().pixels) << "not drawn in place";
        ASSERT_NE(tracked.drawn().pixels, tracked.picture().pixels);
        std::vector<sys::DamageRect> rects;
        int lessThanAll[2] = {};
        for (int call = 0; call < 150; ++call) {
            sys::ForgetCopy(whole.picture());  // the next blit cannot rely on what is there
            for (Shown* run : {&tracked, &whole, &inPlace}) run->Call();
            int k = 0;
            for (Shown* run : {&tracked, &inPlace}) {
                ASSERT_TRUE(SamePictures(run->picture(), whole.picture())) << "call " << call;
                rects.clear();
                sys::TakeDamage(run->picture(), rects);
                int64_t area = 0;
                for (const auto& r : rects) area += int64_t(r.width) * r.height;
                EXPECT_LE(area, int64_t(scene.width) * scene.height);
                if (area < int64_t(scene.width) * scene.height) ++lessThanAll[k];
                ++k;
            }
        }
        // Otherwise the test would not show that the damage path was taken.
        if (!scene.fadesEveryStep) {
            EXPECT_GT(lessThanAll[0], 50);
            EXPECT_GT(lessThanAll[1], 50);
        }
    }
}

// The host's memory goes mid-run (a window's surface replaced or gone): the module
// draws on, on memory of its own, the very pictures of a run that never had any
// (the sanitizer build catches a write through the memory that went).
TEST(Presentation, APictureDrawnInPlaceGoesOnWhenTheMemoryGoes) {
    const Scene& scene = kScenes[1];  // fades on every step, clears each second
    Shown inPlace(scene.width, scene.height, scene.tags, Presenting::InPlace),
        whole(scene.width, scene.height, scene.tags);
    ASSERT_TRUE(inPlace.inst && whole.inst);
    for (int call = 0; call < 100; ++call) {
        if (call == 40) {
            inPlace.h.system.LeaveMemory(&inPlace.picture());
            std::vector<uint32_t>().swap(inPlace.memory);
            ASSERT_NE(inPlace.drawn().pixels, nullptr);
        }
        inPlace.Call();
        whole.Call();
        ASSERT_TRUE(SamePictures(inPlace.drawn(), whole.drawn())) << "call " << call;
    }
}

}  // namespace
