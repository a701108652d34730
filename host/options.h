// Command-line options of `lumitrail render`.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "host/session.h"
#include "platform/dos.h"

// A whole number, decimal or 0x-hex, optionally negative; nothing else on the text.
std::optional<int64_t> ParseInteger(const std::string& text);

struct RenderOptions {
    std::optional<DateStamp> clock;  // a virtual run starting at this reading
    int64_t calls = 1;
    std::optional<int64_t> interval;  // default: the update delay the settings choose
    int32_t width = 640, height = 480;
    SettingTags tags;
    bool noScreen = false;
    std::string trace;  // "-" is standard output
    std::string out;
};

// Fills `options` from argv[1..]; false with a one-line message.
bool ParseRenderOptions(int argc, char** argv, RenderOptions& options, std::string* error);
