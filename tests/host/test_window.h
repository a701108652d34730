// A plain X window of another client, for the foreign-window tests (Xlib kept out of
// the test itself, whose names it would clash with).
#pragma once

struct _XDisplay;

struct TestXWindow {
    _XDisplay* display = nullptr;
    unsigned long id = 0;
};

// An input-only window when asked: one nothing can be drawn in.
bool MakeTestXWindow(TestXWindow& window, int width, int height, bool inputOnly = false);
void ResizeTestXWindow(TestXWindow& window, int width, int height);
void DestroyTestXWindow(TestXWindow& window);
