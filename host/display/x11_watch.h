// A foreign X window (XScreenSaver's, or the root window) watched on an X connection
// of our own. SDL selects no events on a window it did not make, so we select
// StructureNotify on it (many clients may; never ButtonPress, which its owner may
// hold) to learn of size changes and of its end.
//
// Kept apart from the rest of the host: Xlib's global names (Window, Screen, None)
// clash with ours.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

struct _XDisplay;
struct SDL_Window;

struct XWatch {
    _XDisplay* display = nullptr;
    unsigned long window = 0;
    int32_t width = 0, height = 0;
};

// Watches `window`, or the default screen's root window when it is 0. False with a
// one-line message when there is no display or no such window.
bool OpenXWatch(XWatch& watch, uint32_t window, std::string* error);
void CloseXWatch(XWatch& watch);

enum class XChange { Nothing, Resized, Gone };
// What happened to the window since the last call (Resized: width and height are new).
XChange PollXWatch(XWatch& watch);

// The X connection SDL reads the window's events from; null where it has none (Wayland).
_XDisplay* SdlXConnection(SDL_Window* window);
// Whether the server offers a GPU to draw with: a direct-rendering extension (DRI3,
// DRI2, or NVIDIA's own GLX). Without one, OpenGL on this display renders on the
// processor; asked of the server alone, without loading the GL library.
bool XOffersGpu(_XDisplay* display);
// Whether a window manager says it is there (as the window-manager specification
// has it: a window named on the root window's _NET_SUPPORTING_WM_CHECK).
bool XWindowManaged(_XDisplay* display);
// Whether Xlib holds events it has read. No call to the server.
bool XEventsRead(_XDisplay* display);
// Waits until `deadline` or until the server sends something, whichever is first;
// true for the latter, and when the connection cannot be waited on.
bool XAwaitEvents(_XDisplay* display, std::chrono::steady_clock::time_point deadline);

// From now on X errors do not end the process. A protocol error (such as drawing into
// a foreign window its owner has just destroyed) is let pass: the watch learns of the
// window's end from its events. A lost connection (the server went away) ends the
// process with a one-line message and exit status 1, instead of Xlib's report (or of
// SIGPIPE, which is ignored from then on).
void HandleXErrors();
// The same for a fault that follows the loss of the display: the GL library, driven by
// SDL on the display's connection, may fault when the server goes away under it (Mesa
// while a renderer is made or dropped). A fault while the connection holds stays a
// fault. For the process's first display connection; nothing for null.
void GuardDisplayLoss(_XDisplay* display);
