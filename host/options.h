// Command-line options of `lumitrail render` and `lumitrail run`.
//
// Every option may be written with one leading dash or two (`-fps` is `--fps`), as
// screen-saver hacks are called. Settings (`--set NAME=VALUE`) are kept as written
// here; they are checked against the module's items once the module is open.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/session.h"
#include "platform/dos.h"

// A whole number, decimal or 0x-hex, optionally negative; nothing else on the text.
std::optional<int64_t> ParseInteger(const std::string& text);

// "WxH" with both sides 1..16384; false for anything else.
bool ParseSize(const std::string& text, int32_t& width, int32_t& height);

// One raw tag or one setting, in the order given on the command line.
struct SettingArgument {
    bool raw = false;    // --tag ID=VALUE
    uint32_t tag = 0;    // raw only
    uint32_t value = 0;  // raw only
    std::string text;    // --set NAME=VALUE
};

struct RenderOptions {
    std::optional<DateStamp> clock;  // a reproducible run starting at this reading
    std::optional<int64_t> calls;    // default 1, or from --seconds
    std::optional<double> seconds;
    std::optional<int64_t> interval;  // default: the update delay the settings choose
    std::optional<int32_t> fps;       // video frame rate: the virtual display refresh
    int32_t width = 640, height = 480;
    std::vector<SettingArgument> settings;
    bool noScreen = false;
    std::string trace;  // "-" is standard output
    std::vector<std::string> outs;
};

// Fills `options` from argv[1..]; false with a one-line message.
bool ParseRenderOptions(int argc, char** argv, RenderOptions& options, std::string* error);

struct RunOptions {
    bool fullscreen = false;
    int32_t width = 0, height = 0;  // 0: a size that suits the display
    bool root = false;              // draw into the root window (or XSCREENSAVER_WINDOW)
    uint32_t windowId = 0;          // draw into this X window
    bool showFps = false;
    std::optional<int64_t> calls;  // stop after this many animation calls
    std::optional<double> seconds;  // stop after this much real time
    std::string display;            // the X display to use instead of $DISPLAY
    std::vector<SettingArgument> settings;
};

// Fills `options` from argv[1..]; false with a one-line message.
bool ParseRunOptions(int argc, char** argv, RunOptions& options, std::string* error);

// The X window to draw into: --window-id, else XSCREENSAVER_WINDOW (the text of the
// variable, or null), else none (0; with --root the caller takes the root window).
// False with a message when the variable holds no window id.
bool ForeignWindow(const RunOptions& options, const char* environment, uint32_t& window, std::string* error);
