/*
 * Prepares a picture for a module to draw in and starts an animation on it. MakeTarget allocates
 * the bitmap, the rast port, a screen if wanted and the records whose addresses go into a tag
 * list; CreateFor passes that list to the module and so needs a target that MakeTarget completed.
 * FreeTarget releases everything, including a target left half made by a failure.
 */
#include "host/core/session.h"

#include <algorithm>
#include <cmath>

#include "settings/table.h"

std::string LargestPicture() {
    return "the largest picture is " + std::to_string(sys::kMaxPictureSide) + " pixels a side and " +
           std::to_string(sys::kMaxPicturePixels) + " pixels in all";
}

// True when the size already fits and is left as it is; false when it was made smaller.
bool FitPicture(int32_t& width, int32_t& height) {
    if (sys::PictureFits(width, height)) return true;
    const double w = width, h = height, side = sys::kMaxPictureSide;
    // The smallest of three factors: one for each side and one for the area. Scaling both sides by
    // s scales the area by s * s, hence the square root: four times the allowed pixels gives 0.5.
    const double scale = std::min({side / w, side / h, std::sqrt(double(sys::kMaxPicturePixels) / (w * h))});
    // A very thin picture could round to 0 on its short side, so 1 is the least.
    width = std::clamp(int32_t(std::lround(w * scale)), int32_t(1), int32_t(sys::kMaxPictureSide));
    height = std::clamp(int32_t(std::lround(h * scale)), int32_t(1), int32_t(sys::kMaxPictureSide));
    // Rounding may leave a row or a column too many.
    while (!sys::PictureFits(width, height)) --(width > height ? width : height);
    return false;
}

bool MakeTarget(sys::System& system, int32_t width, int32_t height, bool withScreen, sys::Display* display,
                const SettingTags& settings, HostTarget& target, std::string* error, PictureMemory memory) {
    ExecBase* exec = system.exec();
    target.graphics = static_cast<GfxBase*>(exec->OpenLibrary("graphics.library", 0));
    // Set before the bitmap is made, so that FreeTarget chooses the release that matches how it
    // was made.
    target.onMemory = memory.pixels != nullptr;
    if (target.graphics && target.onMemory)
        target.bitMap =
            system.CreateBitMapOn(memory.pixels, uint32_t(width), uint32_t(height), memory.bytesPerRow, memory.use);
    else if (target.graphics)
        target.bitMap = target.graphics->AllocBitMap(uint32_t(width), uint32_t(height), 32, BMF_DISPLAYABLE, nullptr);
    if (!target.bitMap) {
        constexpr uint64_t kMiB = uint64_t(1) << 20;
        // Widened before multiplying, so that a large size does not overflow. The message rounds
        // up to whole MiB: 100x100 is 40000 bytes and shows as 1 MiB.
        const uint64_t bytes = uint64_t(width) * uint64_t(height) * 4;
        *error =
            "cannot make a " + std::to_string(width) + "x" + std::to_string(height) + " picture (" +
            (sys::PictureFits(width, height) ? "no memory for " + std::to_string((bytes + kMiB - 1) / kMiB) + " MiB"
                                             : LargestPicture()) +
            ")";
        FreeTarget(system, target);
        return false;
    }
    target.rastPort = system.CreateRastPort(target.bitMap);
    if (withScreen) target.screen = system.CreateScreen(display, width, height);
    target.drawTarget = static_cast<DrawTarget*>(exec->AllocVec(sizeof(DrawTarget), MEMF_CLEAR));
    target.errorCell = static_cast<be32*>(exec->AllocVec(sizeof(be32), MEMF_CLEAR));
    // Three entries beyond the settings: the target, the error cell and the closing TAG_DONE.
    // Another fixed tag below needs another entry here.
    target.tags = static_cast<TagItem*>(exec->AllocVec(uint32_t(sizeof(TagItem) * (settings.size() + 3)), MEMF_CLEAR));
    // One check for all the allocations above, since FreeTarget copes with those that failed.
    if (!target.rastPort || (withScreen && !target.screen) || !target.drawTarget || !target.errorCell || !target.tags) {
        *error = "out of memory";
        FreeTarget(system, target);
        return false;
    }
    target.drawTarget->rastPort = AddressOf(target.rastPort);
    target.drawTarget->screen = AddressOf(target.screen);
    target.drawTarget->width = uint32_t(width);
    target.drawTarget->height = uint32_t(height);
    TagItem* item = target.tags;
    auto put = [&item](uint32_t tag, uint32_t data) {
        item->ti_Tag = tag;
        item->ti_Data = data;
        ++item;
    };
    put(TargetTag, AddressOf(target.drawTarget));
    put(ErrorCodeTag, AddressOf(target.errorCell));
    for (const auto& [tag, value] : settings) put(tag, value);
    put(TAG_DONE, 0);
    return true;
}

// The screen and the rast port go before the bitmap the port draws on, and the graphics library is
// closed last because its FreeBitMap is needed until then.
void FreeTarget(sys::System& system, HostTarget& target) {
    ExecBase* exec = system.exec();
    exec->FreeVec(target.tags);
    exec->FreeVec(target.errorCell);
    exec->FreeVec(target.drawTarget);
    if (target.screen) system.DeleteScreen(target.screen);
    if (target.rastPort) system.DeleteRastPort(target.rastPort);
    if (target.onMemory) system.DeleteBitMapOn(target.bitMap);
    if (target.graphics) {
        if (!target.onMemory) target.graphics->FreeBitMap(target.bitMap);
        exec->CloseLibrary(target.graphics);
    }
    target = {};
}

int64_t UpdateIntervalFor(const SettingTags& settings) {
    const SettingRow& rate = SettingRowOf(Setting::UpdatesPerSecond);
    // The first setting with the rate's tag decides, brought into the row's range before it is
    // used as an index; without one the row's default is the index.
    for (const auto& [tag, value] : settings)
        if (tag == rate.tag) return UpdateIntervalTable[std::clamp(int32_t(value), rate.low, rate.high)];
    return UpdateIntervalTable[rate.intakeDefault];
}

void* CreateFor(sys::System& system, const OpenModule& module, HostTarget& target, std::string* error) {
    // The cell and the pending report may hold something from an earlier call on the same target
    // or system; both are emptied so that a failure shows only its own reasons.
    target.errorCell->set(0);
    system.TakeReport();
    // The tags carry the error cell's address, which is how the module can leave a code that is
    // read back below. A code of 0 is left out of the message.
    void* instance = BlankerVectorsOf(module.base)->CreateInstance(module.base, target.tags);
    if (!instance) {
        std::string report = system.TakeReport();
        uint32_t code = target.errorCell->get();
        *error = "the module could not start the animation" + (report.empty() ? "" : ": " + report) +
                 (code ? " (error code " + std::to_string(code) + ")" : "");
    }
    return instance;
}
