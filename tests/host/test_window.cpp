/*
 * Creates and changes an X window over a connection kept in the caller's struct, and looks at the
 * screen over short-lived ones. Making a window opens the connection that resizing and destroying
 * it then use. The pixel readers and the close request each open and close their own, so they need
 * only a window id or the root window.
 */
#include "tests/host/test_window.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <set>
#include <thread>

bool MakeTestXWindow(TestXWindow& window, int width, int height, bool inputOnly) {
    window.display = XOpenDisplay(nullptr);
    if (!window.display) return false;
    XSetWindowAttributes none = {};
    // An InputOnly window must have depth 0 and border 0, or the server refuses it.
    window.id = inputOnly ? XCreateWindow(window.display, DefaultRootWindow(window.display), 0, 0, unsigned(width),
                                          unsigned(height), 0, 0, InputOnly, CopyFromParent, 0, &none)
                          : XCreateSimpleWindow(window.display, DefaultRootWindow(window.display), 0, 0,
                                                unsigned(width), unsigned(height), 0, 0, 0);
    // The owner holds the button presses, as XScreenSaver does.
    XSelectInput(window.display, window.id, ButtonPressMask);
    XMapWindow(window.display, window.id);
    // Waits until the server has handled the requests, so that other connections can use the id at
    // once.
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
    // Clearing the struct makes a second call return at the null display.
    window = {};
}

namespace {

int Colours(Display* display, int width, int height) {
    XImage* image =
        XGetImage(display, DefaultRootWindow(display), 0, 0, unsigned(width), unsigned(height), AllPlanes, ZPixmap);
    std::set<unsigned long> colours;
    // A failed capture leaves the set empty and counts as 0 colours.
    for (int y = 0; image && y < height; ++y)
        for (int x = 0; x < width; ++x) colours.insert(XGetPixel(image, x, y));
    if (image) XDestroyImage(image);
    return int(colours.size());
}

}  // namespace

int RootColours(int width, int height) {
    Display* display = XOpenDisplay(nullptr);
    if (!display) return 0;
    int colours = Colours(display, width, height);
    XCloseDisplay(display);
    return colours;
}

bool AwaitRootColours(int minimum, int milliseconds) {
    Display* display = XOpenDisplay(nullptr);
    if (!display) return false;
    // What earlier tests drew there goes first.
    XClearWindow(display, DefaultRootWindow(display));
    // Without the round trip the clear could still sit in Xlib's buffer while time is being
    // counted.
    XSync(display, False);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    bool seen = false;
    // Looks before checking the clock, so even a wait of 0 ms gets one look.
    while (!(seen = Colours(display, 320, 240) >= minimum) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    XCloseDisplay(display);
    return seen;
}

bool ReadXWindow(unsigned long id, int width, int height, std::vector<uint32_t>& pixels) {
    Display* display = XOpenDisplay(nullptr);
    if (!display) return false;
    XImage* image = XGetImage(display, id, 0, 0, unsigned(width), unsigned(height), AllPlanes, ZPixmap);
    if (image) {
        pixels.assign(size_t(width) * size_t(height), 0);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                pixels[size_t(y) * size_t(width) + size_t(x)] = uint32_t(XGetPixel(image, x, y));
        XDestroyImage(image);
    }
    XCloseDisplay(display);
    // Only tells whether the capture succeeded; the image itself is already freed.
    return image != nullptr;
}

bool AskXWindowToClose(unsigned long id) {
    Display* display = XOpenDisplay(nullptr);
    if (!display) return false;
    XEvent event = {};
    event.xclient.type = ClientMessage;
    event.xclient.window = id;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = long(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    // With no event mask the event goes to the client that created the window, whatever it
    // selected. Nonzero means the event could be encoded, not that it was acted on.
    bool sent = XSendEvent(display, id, False, NoEventMask, &event) != 0;
    XCloseDisplay(display);  // flushes it
    return sent;
}
