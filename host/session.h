// What a host builds around one instance: the target picture, its rastport and
// screen, the DrawTarget record, the error cell and the create tag list, all in
// exchange memory so the module can read them by 32-bit address.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "host/loader.h"

using SettingTags = std::vector<std::pair<uint32_t, uint32_t>>;

struct HostTarget {
    GfxBase* graphics = nullptr;
    BitMap* bitMap = nullptr;
    RastPort* rastPort = nullptr;
    Screen* screen = nullptr;
    DrawTarget* drawTarget = nullptr;
    be32* errorCell = nullptr;
    TagItem* tags = nullptr;
};

// A width x height target; with `withScreen` its screen waits on `display`.
bool MakeTarget(sys::System& system, int32_t width, int32_t height, bool withScreen, sys::Display* display,
                const SettingTags& settings, HostTarget& target, std::string* error);
void FreeTarget(sys::System& system, HostTarget& target);

// The microseconds between updates for an update-rate setting (the module's
// "Updates per Second" choices, clamped as the module clamps them).
int64_t UpdateIntervalFor(const SettingTags& settings);

// The instance made for a target, or null with the module's report in *error.
void* CreateFor(sys::System& system, const OpenModule& module, HostTarget& target, std::string* error);
