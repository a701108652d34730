#include "host/display/x11_watch.h"

#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>

namespace {

// Xlib's error handlers take no context, so the last error has to live here.
int trappedError = 0;

int OnError(Display*, XErrorEvent* event) {
    trappedError = event->error_code;
    return 0;
}

[[noreturn]] int OnDisplayLost(Display*) {
    static const char message[] = "lumitrail: the display went away\n";
    ssize_t ignored = write(STDERR_FILENO, message, sizeof message - 1);
    (void)ignored;
    _exit(1);
}

// The connection GuardDisplayLoss watches, and the handlers of the faults it had.
volatile std::sig_atomic_t guarded = -1;
struct sigaction faultActions[2];
constexpr int kFaults[] = {SIGSEGV, SIGBUS};

// poll and sigaction are async-signal-safe. A connection whose server went away reads
// as hung up; a fault with the connection alive is given back to the handler it had
// (the default, or a sanitizer's), which takes it when the instruction runs again.
extern "C" void OnFault(int signal) {
    pollfd connection{guarded, POLLIN | POLLRDHUP, 0};
    if (poll(&connection, 1, 0) > 0 && (connection.revents & (POLLHUP | POLLERR | POLLRDHUP))) OnDisplayLost(nullptr);
    sigaction(signal, &faultActions[signal == SIGSEGV ? 0 : 1], nullptr);
}

}  // namespace

bool OpenXWatch(XWatch& watch, uint32_t window, std::string* error) {
    watch.display = XOpenDisplay(nullptr);
    if (!watch.display) {
        *error = "cannot open the X display";
        return false;
    }
    watch.window = window ? window : DefaultRootWindow(watch.display);
    trappedError = 0;
    XWindowAttributes attributes;
    Status found = XGetWindowAttributes(watch.display, watch.window, &attributes);
    if (found && !trappedError) XSelectInput(watch.display, watch.window, StructureNotifyMask);
    XSync(watch.display, False);
    if (!found || trappedError) {
        char text[64];
        std::snprintf(text, sizeof text, "there is no window 0x%lx on the display", watch.window);
        *error = text;
        CloseXWatch(watch);
        return false;
    }
    // Nothing can be drawn in an input-only window: every drawing call would be an X error.
    if (attributes.c_class == InputOnly) {
        char text[80];
        std::snprintf(text, sizeof text, "the window 0x%lx takes input only and cannot be drawn in", watch.window);
        *error = text;
        CloseXWatch(watch);
        return false;
    }
    watch.width = attributes.width;
    watch.height = attributes.height;
    return true;
}

void CloseXWatch(XWatch& watch) {
    if (watch.display) XCloseDisplay(watch.display);
    watch = {};
}

XChange PollXWatch(XWatch& watch) {
    XChange change = XChange::Nothing;
    while (XPending(watch.display) > 0) {
        XEvent event;
        XNextEvent(watch.display, &event);
        if (event.type == DestroyNotify && event.xdestroywindow.window == watch.window) return XChange::Gone;
        if (event.type == ConfigureNotify && event.xconfigure.window == watch.window &&
            (event.xconfigure.width != watch.width || event.xconfigure.height != watch.height)) {
            watch.width = event.xconfigure.width;
            watch.height = event.xconfigure.height;
            change = XChange::Resized;
        }
    }
    return change;
}

void HandleXErrors() {
    XSetErrorHandler(OnError);
    XSetIOErrorHandler(OnDisplayLost);
    // A request written to a server that has just gone would end us by SIGPIPE before
    // Xlib sees the lost connection; ignored, the write fails and the handler says so.
    std::signal(SIGPIPE, SIG_IGN);
}

void GuardDisplayLoss(_XDisplay* display) {
    if (!display || guarded >= 0) return;
    guarded = ConnectionNumber(display);
    struct sigaction action = {};
    action.sa_handler = OnFault;
    sigemptyset(&action.sa_mask);
    for (int i = 0; i < 2; ++i) sigaction(kFaults[i], &action, &faultActions[i]);
}

_XDisplay* SdlXConnection(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return nullptr;
    return info.info.x11.display;
}

bool XOffersGpu(_XDisplay* display) {
    int opcode, event, error;
    for (const char* name : {"DRI3", "DRI2", "NV-GLX"})
        if (XQueryExtension(display, name, &opcode, &event, &error)) return true;
    return false;
}

bool XWindowManaged(_XDisplay* display) {
    Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", True);
    if (check == 0) return false;
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    bool managed = XGetWindowProperty(display, DefaultRootWindow(display), check, 0, 1, False, XA_WINDOW, &type,
                                      &format, &count, &after, &data) == Success &&
                   count == 1;
    if (data) XFree(data);
    return managed;
}

bool XEventsRead(_XDisplay* display) { return XEventsQueued(display, QueuedAlready) > 0; }

bool XAwaitEvents(_XDisplay* display, std::chrono::steady_clock::time_point deadline) {
    pollfd connection{ConnectionNumber(display), POLLIN, 0};
    for (;;) {
        auto left = deadline - std::chrono::steady_clock::now();
        if (left <= left.zero()) return false;
        auto seconds = std::chrono::duration_cast<std::chrono::seconds>(left);
        timespec timeout{time_t(seconds.count()), long((left - seconds).count())};
        int ready = ppoll(&connection, 1, &timeout, nullptr);
        if (ready > 0 || (ready < 0 && errno != EINTR)) return true;  // a failure: look at it
    }
}
