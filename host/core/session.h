// host/core/: what every host of the module builds on, the program's, the page's and
// the Windows programs': finding and opening the module (open_module.h), the items it
// publishes, read in place (published.h), a session around one instance (this file),
// one animation call (animation.h), files written whole or not at all (files.h) and
// the input that ends a saver (input.h). It uses platform/, settings/ and system/ only.
//
// What a host builds around one instance: the target picture, its rastport and
// screen, the DrawTarget record, the error cell and the create tag list, all in
// exchange memory so the module can read them by 32-bit address.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "host/core/open_module.h"
#include "system/limits.h"

using SettingTags = std::vector<std::pair<uint32_t, uint32_t>>;

// Pixels of the target picture that someone else owns (a window's), 4 bytes a pixel,
// and whether the module may draw on them in place (system/system.h).
struct PictureMemory {
    uint8_t* pixels = nullptr;
    uint32_t bytesPerRow = 0;
    sys::MemoryUse use = sys::MemoryUse::TargetOnly;
};

struct HostTarget {
    GfxBase* graphics = nullptr;
    BitMap* bitMap = nullptr;
    bool onMemory = false;  // made on PictureMemory
    RastPort* rastPort = nullptr;
    Screen* screen = nullptr;
    DrawTarget* drawTarget = nullptr;
    be32* errorCell = nullptr;
    TagItem* tags = nullptr;
};

// "the largest picture is 16384 pixels a side and 67108864 pixels in all", from the
// system's limits (system/limits.h).
std::string LargestPicture();

// Makes width x height (both from 1) the largest size of the same shape that the
// system's limits allow; false when it had to be made smaller.
bool FitPicture(int32_t& width, int32_t& height);

// A width x height target, on `memory` when it has pixels; with `withScreen` its
// screen waits on `display`.
bool MakeTarget(sys::System& system, int32_t width, int32_t height, bool withScreen, sys::Display* display,
                const SettingTags& settings, HostTarget& target, std::string* error, PictureMemory memory = {});
void FreeTarget(sys::System& system, HostTarget& target);

// The microseconds between updates for an update-rate setting (the module's
// "Updates per Second" choices, clamped as the module clamps them).
int64_t UpdateIntervalFor(const SettingTags& settings);

// The instance made for a target, or null with the module's report in *error.
void* CreateFor(sys::System& system, const OpenModule& module, HostTarget& target, std::string* error);
