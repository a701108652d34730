// A plain X window of another client, for the foreign-window tests (Xlib kept out of
// the test itself, whose names it would clash with).
#pragma once

struct _XDisplay;

struct TestXWindow {
    _XDisplay* display = nullptr;
    unsigned long id = 0;
};

bool MakeTestXWindow(TestXWindow& window, int width, int height);
void ResizeTestXWindow(TestXWindow& window, int width, int height);
void DestroyTestXWindow(TestXWindow& window);
