// libFuzzer target: the create tag list, around a valid drawing target.
//
// Input: width, height, number of calls, call interval and where the target goes,
// one byte each; then items of five bytes, a selector and a 32-bit big-endian value.
// The selector picks a tag the module knows, a near miss, a control tag or a raw tag,
// so the list stays one the platform can walk: TAG_MORE continues in a list of its
// own, TAG_SKIP skips only items that are there. Each input runs on a fresh system,
// so the seed the module draws from the clock is the same every time. A creation fails
// with code 0 or 2, or gives an instance that animates and ends; either way the ledger
// must come back empty.
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "module/settings.h"
#include "tests/fixture/module_system.h"

namespace {

constexpr size_t kHeader = 5;
constexpr size_t kItemBytes = 5;
constexpr size_t kMaxItems = 64;

enum Selector : uint8_t { kTarget, kErrorCell, kNoErrorCell, kIgnore, kSkip, kMore, kDone, kRaw, kKnown };

const uint32_t kKnownTags[] = {
    PrefParticleCount, PrefClearInterval, PrefBackgroundColour, PrefFillShapes,   PrefUpdatesPerSecond, PrefFadeTime,
    PrefShape,         PrefRotateShapes,  PrefShapeSize,        PrefColourScheme, PrefMovementSpeed,    0x804254AE,
    0x804254B4,        0x804254A7,        HostInfoTag,          TAG_USER,
};

uint32_t Word(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

// One item as the input gives it; the target and the error cell get their
// addresses when the list is made.
struct Item {
    Selector kind;
    uint32_t tag, value;
};

// A raw tag with some data; the tags whose data is an address get a valid one, and
// the control tags that jump get none.
Item Raw(uint32_t tag) {
    if (tag == TargetTag) return {kTarget, 0, 0};
    if (tag == ErrorCodeTag) return {kErrorCell, 0, 0};
    if (tag == TAG_MORE || tag == TAG_SKIP) return {kIgnore, TAG_IGNORE, tag};
    return {kRaw, tag, ~tag};
}

Item ItemFrom(const uint8_t* bytes) {
    constexpr size_t kSelectors = kKnown + std::size(kKnownTags);
    const size_t selector = bytes[0] % kSelectors;
    const uint32_t value = Word(bytes + 1);
    switch (Selector(std::min<size_t>(selector, kKnown))) {
    case kIgnore: return {kIgnore, TAG_IGNORE, value};
    case kSkip: return {kSkip, TAG_SKIP, value};
    case kDone: return {kDone, TAG_DONE, value};
    case kRaw: return Raw(value);
    case kKnown: return {kKnown, kKnownTags[selector - kKnown], value};
    default: return {Selector(selector), 0, 0};
    }
}

// The lists one input makes: items in segments, each but the last ended by TAG_MORE.
struct Lists {
    std::vector<std::vector<Item>> segments{1};
    std::vector<TagItem*> made;
};

TagItem* Build(ExecBase* exec, Lists& lists, uint32_t target, uint32_t cell) {
    const size_t count = lists.segments.size();
    for (const auto& items : lists.segments) {
        lists.made.push_back(
            static_cast<TagItem*>(exec->AllocVec(uint32_t((items.size() + 1) * sizeof(TagItem)), MEMF_CLEAR)));
        if (!lists.made.back()) std::abort();
    }
    for (size_t s = 0; s < count; ++s) {
        const auto& items = lists.segments[s];
        TagItem* list = lists.made[s];
        for (size_t i = 0; i < items.size(); ++i) {
            auto [kind, tag, value] = items[i];
            if (kind == kTarget) tag = TargetTag, value = target;
            else if (kind == kErrorCell) tag = ErrorCodeTag, value = cell;
            else if (kind == kNoErrorCell) tag = ErrorCodeTag, value = 0;
            else if (kind == kSkip) value %= uint32_t(items.size() - i);  // lands on this list's end at most
            list[i].ti_Tag = tag;
            list[i].ti_Data = value;
        }
        list[items.size()].ti_Tag = s + 1 < count ? TAG_MORE : TAG_DONE;
        list[items.size()].ti_Data = s + 1 < count ? AddressOf(lists.made[s + 1]) : 0;
    }
    return lists.made[0];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < kHeader) return 0;
    const int32_t width = 1 + data[0] % 64, height = 1 + data[1] % 48;
    const int calls = data[2] % 40;
    const uint64_t interval = uint64_t(data[3]) * 4000;  // up to 1.02 s: steps and clears
    const size_t targetAt = data[4];

    Lists lists;
    const size_t items = std::min((size - kHeader) / kItemBytes, kMaxItems);
    for (size_t i = 0; i <= items; ++i) {
        if (i == targetAt % (items + 1)) lists.segments.back().push_back({kTarget, 0, 0});
        if (i == items) break;
        const Item item = ItemFrom(data + kHeader + i * kItemBytes);
        if (item.kind == kMore) lists.segments.emplace_back();
        else lists.segments.back().push_back(item);
    }

    {
        ModuleSystem rig;
        Library* base = rig.Open();
        if (!base) std::abort();
        {
            Target screen(rig, width, height);
            if (!screen.made) std::abort();
            TagItem* tags =
                Build(rig.exec(), lists, AddressOf(screen.target.drawTarget), AddressOf(screen.target.errorCell));
            auto* instance = static_cast<BlankerInstance*>(BlankerVectorsOf(base)->CreateInstance(base, tags));
            const uint32_t code = screen.errorCode();
            if (instance ? code != 0 : code != 0 && code != 2) std::abort();
            if (instance) {
                for (int call = 0; call < calls; ++call) Animate(rig, base, instance, interval);
                End(base, instance);
            }
            for (TagItem* list : lists.made) rig.exec()->FreeVec(list);
        }
        rig.exec()->CloseLibrary(base);
        if (!rig.Unload() || !rig.ledger().empty()) std::abort();
    }
    return 0;
}
