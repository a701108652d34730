#include "tests/host/test_window.h"

#include <X11/Xlib.h>

bool MakeTestXWindow(TestXWindow& window, int width, int height, bool inputOnly) {
    window.display = XOpenDisplay(nullptr);
    if (!window.display) return false;
    XSetWindowAttributes none = {};
    window.id = inputOnly ? XCreateWindow(window.display, DefaultRootWindow(window.display), 0, 0, unsigned(width),
                                          unsigned(height), 0, 0, InputOnly, CopyFromParent, 0, &none)
                          : XCreateSimpleWindow(window.display, DefaultRootWindow(window.display), 0, 0,
                                                unsigned(width), unsigned(height), 0, 0, 0);
    // The owner holds the button presses, as XScreenSaver does.
    XSelectInput(window.display, window.id, ButtonPressMask);
    XMapWindow(window.display, window.id);
    XSync(window.display, False);
    return true;
}

void ResizeTestXWindow(TestXWindow& window, int width, int height) {
    XResizeWindow(window.display, window.id, unsigned(width), unsigned(height));
    XSync(window.display, False);
}

void DestroyTestXWindow(TestXWindow& window) {
    if (!window.display) return;
    if (window.id) XDestroyWindow(window.display, window.id);
    XCloseDisplay(window.display);
    window = {};
}
