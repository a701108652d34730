// A plain X window of another client, for the foreign-window tests (Xlib kept out of
// the test itself, whose names it would clash with).
#pragma once

#include <cstdint>
#include <vector>

struct _XDisplay;

struct TestXWindow {
    _XDisplay* display = nullptr;
    unsigned long id = 0;
};

// An input-only window when asked: one nothing can be drawn in.
bool MakeTestXWindow(TestXWindow& window, int width, int height, bool inputOnly = false);
void ResizeTestXWindow(TestXWindow& window, int width, int height);
void DestroyTestXWindow(TestXWindow& window);

// The number of different colours in the top-left width x height pixels of the root window.
int RootColours(int width, int height);
// Clears the root window, then says whether the top-left 320 x 240 pixels of the
// screen come to show at least `minimum` colours (an animation running there),
// waiting at most `milliseconds`.
bool AwaitRootColours(int minimum, int milliseconds);
// What the X server shows of a window's top left width x height pixels, one 24-bit
// pixel value each (the test servers' visual is x8r8g8b8).
bool ReadXWindow(unsigned long id, int width, int height, std::vector<uint32_t>& pixels);
// Asks a window to close, from a connection of another client, as a window manager
// does when the user closes it (WM_DELETE_WINDOW).
bool AskXWindowToClose(unsigned long id);
