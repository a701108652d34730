// One instance of a module on a target of its own, as the host's commands run it:
// started at a size, animated call by call, and restarted at a new size (the instance
// ended and its target freed, then both made anew) when the window changes.
#pragma once

#include <cstdint>
#include <string>

#include "host/core/session.h"
#include "system/trace.h"

struct Animation {
    sys::System* system = nullptr;
    const OpenModule* module = nullptr;
    bool withScreen = true;
    sys::Display* display = nullptr;  // where the screen waits (null: the system's own pacing)
    SettingTags tags{};
    sys::Trace* trace = nullptr;  // gets the "# create" and "# end" markers
    HostTarget target{};
    void* instance = nullptr;
    PictureMemory memory{};  // where the target's pixels are to be (none: its own)
};

// A target of width x height and an instance on it; false with a one-line message
// (the module's report and code when it could not create the instance), having
// freed what it made.
bool StartAnimation(Animation& animation, int32_t width, int32_t height, std::string* error);
void Animate(Animation& animation);
// Ends the instance and frees the target; nothing happens when there is none.
void StopAnimation(Animation& animation);
bool RestartAnimation(Animation& animation, int32_t width, int32_t height, std::string* error);
