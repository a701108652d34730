// A foreign X window (XScreenSaver's, or the root window) watched on an X connection
// of our own. SDL selects no events on a window it did not make, so we select
// StructureNotify on it (many clients may; never ButtonPress, which its owner may
// hold) to learn of size changes and of its end.
//
// Kept apart from the rest of the host: Xlib's global names (Window, Screen, None)
// clash with ours.
#pragma once

#include <chrono>
#include <cstddef>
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
// The window's X window; 0 where it is none.
unsigned long SdlXWindow(SDL_Window* window);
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

// A picture of our own in memory shared with the X server (MIT-SHM), put into a window
// on a connection of our own. A put does not wait for the server to take the pixels:
// the server says when it has (a completion event, read on this connection alone, so
// that the wait for the next blank on SDL's hears nothing of it), and the picture is
// not drawn on again until then. What XSync would cost at every picture, a wake-up as
// the server answers, is saved: by the next blank the answer is there to read.
// A part of the picture, as sys::DamageRect is (whose header this file cannot take:
// the names it brings clash with Xlib's).
struct XBox {
    int32_t x, y, width, height;
};

struct XPicture {
    uint8_t* pixels = nullptr;  // width x height pixels, 32-bit x8r8g8b8 in native order
    uint32_t pitch = 0;         // bytes a row
    int32_t width = 0, height = 0;
    struct XPictureParts* parts = nullptr;  // the connection, the segment, the image
};

// A width x height picture for `window` on the display `onDisplay` is connected to.
// False, with nothing made, where the server offers no shared memory or refuses ours
// (a display on another machine), or the window's pixels are not 32-bit x8r8g8b8.
bool OpenXPicture(XPicture& picture, _XDisplay* onDisplay, unsigned long window, int32_t width, int32_t height);
// Sends these parts of the picture to the window.
void PutXPicture(XPicture& picture, const XBox* boxes, size_t count);
// Returns once the server has taken the pixels of the last put: at once when it
// has said so, else after asking it (a put into a window that went is answered by an
// error, not by a completion).
void AwaitXPicture(XPicture& picture);
// Awaits the last put, then lets go of the picture.
void CloseXPicture(XPicture& picture);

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
