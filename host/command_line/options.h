// Command-line options of `lumitrail render` and `lumitrail run` (also the command line
// of the XScreenSaver hack), each command's options in one table (host/command_line/command_line.h)
// that gives both its parser and its --help.
//
// Besides its own options each command takes one switch per setting, in the form
// screen-saver hacks use: `--particles N`, `--shape stars`, `--rotate` / `--no-rotate`
// (SettingItem::option names it), and `--set NAME=VALUE`. Settings are kept as
// "NAME=VALUE" texts in the order given; their values were checked against the items.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/core/session.h"
#include "platform/dos.h"

struct SettingItem;

// A whole number, decimal or 0x-hex, optionally negative; nothing else on the text.
std::optional<int64_t> ParseInteger(const std::string& text);

// "WxH" with both sides from 1; false for anything else. Whether the system can make a
// picture of that size is for SizeProblem to say.
bool ParseSize(const std::string& text, int32_t& width, int32_t& height);
// "" when a picture of width x height can be made, else the message for --size.
std::string SizeProblem(int32_t width, int32_t height);

// --threads N: a count from 1 (the cores bound it later); false for anything else.
bool ParseThreads(const std::string& text, std::optional<int32_t>& threads);

// The threads softgl draws on: --threads (`option`) when given, else LUMITRAIL_THREADS
// (`environment`, the variable's text, or null; empty is as unset), else 0 (softgl
// chooses by the picture and the frame). Counts above the usable cores are taken as the
// cores; false with a message when the variable holds no count from 1.
bool DrawingThreads(std::optional<int32_t> option, const char* environment, int cores, int& threads,
                    std::string* error);

// One raw tag or one setting, in the order given on the command line.
struct SettingArgument {
    bool raw = false;    // --tag ID=VALUE
    uint32_t tag = 0;    // raw only
    uint32_t value = 0;  // raw only
    std::string text;    // NAME=VALUE
};

struct RenderOptions {
    bool help = false, version = false;
    std::optional<DateStamp> clock;  // a reproducible run starting at this reading
    std::optional<int64_t> calls;    // default 1, or from --seconds
    std::optional<double> seconds;
    std::optional<int64_t> interval;  // default: the update delay the settings choose
    std::optional<int32_t> rate;      // video frame rate: the virtual display refresh
    std::optional<int32_t> threads;   // softgl's drawing threads, see DrawingThreads
    int32_t width = 640, height = 480;
    std::vector<SettingArgument> settings;
    bool noScreen = false;
    std::string trace;  // "-" is standard output
    std::vector<std::string> outs;
};

// Fills `options` from argv[1..], the setting switches those of `items`; false with a
// one-line message (a usage error).
bool ParseRenderOptions(int argc, char** argv, const std::vector<SettingItem>& items, RenderOptions& options,
                        std::string* error);
std::string RenderHelp(const std::vector<SettingItem>& items);

struct RunOptions {
    bool help = false, version = false;
    bool fullscreen = false;
    int32_t width = 0, height = 0;                  // 0: a size that suits the display
    int32_t geometryWidth = 0, geometryHeight = 0;  // -geometry's size, taken when --size is not given
    bool root = false;                              // draw into the root window (or XSCREENSAVER_WINDOW)
    uint32_t windowId = 0;                          // draw into this X window
    bool showFps = false;
    bool stats = false;               // at the end: pictures shown and late, processor time, one picture's copy
    std::optional<bool> quitOnInput;  // default: when full screen
    int32_t monitor = -1;             // --display N (-1: the first)
    bool allDisplays = false;
    std::optional<int64_t> calls;   // stop after this many animation calls
    std::optional<double> seconds;  // stop after this much real time
    std::string display;            // the X display to use instead of $DISPLAY (--display HOST:N)
    std::vector<SettingArgument> settings;
    // Options of XScreenSaver versions to come, and words that are no options: a
    // hack warns about them, a window of our own refuses them with `refusal`.
    std::vector<std::string> unknown;
    std::string refusal;
    // A hack's settings that do not fit (a window of our own refuses them): what
    // became of each, to be said.
    std::vector<std::string> settingWarnings;
};

// Fills `options` from argv[1..]; false with a one-line message (a usage error).
bool ParseRunOptions(int argc, char** argv, const std::vector<SettingItem>& items, RunOptions& options,
                     std::string* error);
std::string RunHelp(const std::vector<SettingItem>& items);

// The names of the commands' own options, which no setting switch may take.
bool IsCommandOption(const std::string& name);

// The X window to draw into: --window-id, else with --root XSCREENSAVER_WINDOW (the
// text of the variable, or null), else none (0; with --root the caller takes the root
// window). XScreenSaver and the savers that share its hacks start a hack as
// `lumitrail --root` with the variable set; without --root the variable is what a
// user's own run inherited from a session and is ignored. False with a message when
// the variable holds no window id.
bool ForeignWindow(const RunOptions& options, const char* environment, uint32_t& window, std::string* error);
