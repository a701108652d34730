// host/display/: the animation on a screen: run's window of its own or a foreign one
// (this file), the watch on a foreign X window (x11_watch.h), and what the XScreenSaver
// hack needs beside it, its settings file (xscreensaver.h). It uses host/program/,
// host/command_line/, host/core/, softgl/ and system/.
//
// The animation on the screen through SDL2: a window of our own (resizable, or full
// screen) or a foreign X window, such as the one XScreenSaver gives a hack.
//
// The target's screen waits on the window's beam: the module's WaitBOVP presents the
// picture, only the parts a blit changed, and returns after the next vertical blank.
// Where presenting does not wait for one (no vsync, no GPU), the beam waits for the
// next refresh on the clock instead, the refreshes keeping their times as a display's
// do: after a step that ran past one, the next step, when due, begins at once, and
// otherwise waits for the next refresh.
//
// Without a GPU renderer the target picture is a surface in memory the X server shares
// (x11_watch.h's XPicture; where it has no such memory, the window's own surface, SDL's
// framebuffer), and the module draws its picture on that very memory: its blit copies
// nothing, and the changed parts go to the server. The surface is shown only between
// the module's steps, and not drawn on until the server has taken its pixels (which
// the beam makes sure of before it returns; the rate overlay is put back then), so it
// never shows a half-drawn picture. With a GPU renderer the changed parts are uploaded
// into a streaming texture that the GPU draws.
//
// A window larger than the largest picture the system makes shows the largest picture
// of its shape, stretched over it by a renderer (SDL's software one without a GPU).
//
// A foreign window is watched on an X connection of our own (host/display/x11_watch.h) and
// drawn into by SDL, which is made anew for it whenever its size changes.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/core/session.h"
#include "host/display/x11_watch.h"
#include "system/damage.h"
#include "system/system.h"

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;
struct SDL_Surface;

struct WindowOptions {
    bool fullscreen = false;
    int32_t width = 0, height = 0;  // a window of our own; 0: a size that suits the display
    uint32_t foreign = 0;           // an X window to draw into (0: none)
    bool root = false;              // with no foreign window: the screen's root window
    bool showFps = false;           // frames and updates per second in a corner
    bool quitOnInput = false;       // any key, click or movement of the mouse ends it
    int32_t monitor = -1;           // the display to open on (-1: the first)
    bool allDisplays = false;       // one window over all of them
};

// A screen-saver hack draws into a window it is given (the saver's, or the root).
inline bool IsHack(const WindowOptions& options) { return options.foreign || options.root; }

// How the pictures of the module's steps kept to its interval on the display.
struct StepTimes {
    std::chrono::nanoseconds interval{0};  // between the module's steps (0: not known, nothing is timed)
    uint64_t late = 0;                     // pictures presented after the blank at which the next step was due
    uint64_t missed = 0;                   // blanks that showed no new picture because of them
    // The last picture's step: how long it took (none since taken), of its budget.
    std::optional<std::chrono::nanoseconds> took;
    std::chrono::nanoseconds budget{0};
    bool started = false;  // false until an instance's first picture, which start-up slows, is shown
};

// The time a step has from the blank it begins after to the one at which the next is
// due: the first refresh that ends after the interval, counted from a little (up to a
// millisecond) after the blank, where the module's timer starts.
std::chrono::nanoseconds StepBudget(std::chrono::nanoseconds interval, std::chrono::nanoseconds refresh);
// Counts a picture whose step took `took` from its blank to its presenting.
void TimeStep(StepTimes& times, std::chrono::nanoseconds took, std::chrono::nanoseconds refresh);
// The first blank after `now`, where blanks come `refresh` apart from `blank`.
std::chrono::steady_clock::time_point BlankAfter(std::chrono::steady_clock::time_point blank,
                                                 std::chrono::steady_clock::time_point now,
                                                 std::chrono::nanoseconds refresh);

struct HostWindow;

struct WindowBeam final : sys::Display {
    HostWindow* window = nullptr;
    void WaitBeamBottom() override;
};

struct HostWindow {
    WindowOptions options;
    SDL_Window* sdl = nullptr;
    SDL_Renderer* renderer = nullptr;  // null: shown from `surface`
    SDL_Texture* texture = nullptr;
    SDL_Surface* surface = nullptr;  // which the target picture is made on: `shared`'s, or the window's own
    XPicture shared;                 // a picture of our own in the server's shared memory, where it has some
    int32_t width = 0, height = 0;   // the picture the window shows, in pixels
    XWatch watch;                    // a foreign window (display null: a window of our own)
    _XDisplay* events = nullptr;     // SDL's X connection, where it has one
    bool quiet = false;              // a wait since events were last taken heard nothing on it

    sys::System* system = nullptr;  // the picture's
    RastPort* picture = nullptr;
    uint32_t shownBlits = 0;
    std::vector<sys::DamageRect> changed;  // of the picture, not yet presented
    bool redraw = true;                    // present all of it, changed or not

    bool pointerSeen = false;  // where the pointer was first seen, for --quit-on-input
    int pointerX = 0, pointerY = 0;

    std::chrono::nanoseconds refresh{16666667};
    std::chrono::steady_clock::time_point nextBlank{};

    uint64_t frames = 0, updates = 0;  // vertical blanks waited, pictures uploaded
    StepTimes steps;
    std::chrono::steady_clock::time_point rateStart{};
    uint64_t rateFrames = 0, rateUpdates = 0;
    std::string rateText;
    sys::DamageRect textBox{};    // where the surface showed the text last (empty: nowhere)
    std::vector<uint32_t> aside;  // the picture's pixels under the text while it is shown there

    WindowBeam beam;

    HostWindow() { beam.window = this; }
    HostWindow(const HostWindow&) = delete;
    HostWindow& operator=(const HostWindow&) = delete;
};

// Opens SDL's video and the window. False with a one-line message: when there is no
// display it says how to render to a file instead.
bool OpenWindow(HostWindow& window, const WindowOptions& options, std::string* error);
void CloseWindow(HostWindow& window);
// CloseWindow for the end of the process. A window of our own is left to go with the
// display connection as the process exits, at once: SDL's own teardown waits for a
// window manager (leaving full screen, up to 100 ms at a time); only the shared picture
// is let go of, which waits for nobody. A foreign window is let go of as CloseWindow
// does.
void LeaveWindow(HostWindow& window);

// The frame-rate overlay: `text` in white on black at the top left of a surface in the
// target's pixel layout, clipped to it.
void DrawRateOverlay(SDL_Surface* surface, const std::string& text);

// The memory the target picture is to be made on: the window's surface when the
// window is shown from it, else none (the picture is the host's own).
PictureMemory WindowMemory(const HostWindow& window);

// From now on the window shows the target picture behind `rastPort`, a picture of
// `system`, which is window.width x window.height pixels (on WindowMemory's memory,
// where it gives some).
void ShowPicture(HostWindow& window, sys::System& system, RastPort* rastPort);

enum class WindowEvent { Nothing, Resized, Quit, Gone };
// What happened since the last call: Resized when window.width and height changed
// (the picture must be made anew, on the new WindowMemory: until then blits into the
// old one do nothing, and the module's picture drawn on it has memory of its own),
// Quit for Escape, q or closing the window (and with quitOnInput any key, click or
// movement of the mouse beyond a pixel or two), Gone when the foreign window or the
// display went away (*error says which).
WindowEvent PollWindow(HostWindow& window, std::string* error);
