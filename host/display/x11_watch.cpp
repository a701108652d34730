#include "host/display/x11_watch.h"

#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <poll.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>

#include <bit>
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

struct XPictureParts {
    Display* display;
    XShmSegmentInfo segment;
    XImage* image;
    GC gc;
    unsigned long window;
    int completion;  // the completion event's type
    bool putting;    // a put the server has not said it took
};

namespace {

// Whether the window's pixels are what the picture holds: 32-bit x8r8g8b8 (a depth of
// 24, or 32 with alpha) in the order of this machine. The visual's class may be
// DirectColor too (Xvfb's default), whose default colour map is the identity, as
// SDL's own framebuffer takes it.
bool TakesOurPixels(Display* display, const XWindowAttributes& window, const XImage& image) {
    const Visual* v = window.visual;
    const int order = std::endian::native == std::endian::little ? LSBFirst : MSBFirst;
    return v && (v->c_class == TrueColor || v->c_class == DirectColor) && v->red_mask == 0xFF0000 &&
           v->green_mask == 0xFF00 && v->blue_mask == 0xFF && (window.depth == 24 || window.depth == 32) &&
           image.bits_per_pixel == 32 && image.byte_order == order && ImageByteOrder(display) == order;
}

// A segment the server has attached, gone from the system's list at once (it lasts
// while either side has it attached), so that none is left behind however the
// process ends. Readable and writable by this user alone.
bool AttachSegment(Display* display, XShmSegmentInfo& segment, size_t bytes) {
    segment.shmid = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (segment.shmid < 0) return false;
    segment.shmaddr = static_cast<char*>(shmat(segment.shmid, nullptr, 0));
    bool attached = segment.shmaddr != reinterpret_cast<char*>(-1);
    if (attached) {
        segment.readOnly = True;
        trappedError = 0;
        attached = XShmAttach(display, &segment);
        XSync(display, False);  // a server that cannot reach the segment says so
        attached = attached && !trappedError;
        if (!attached) shmdt(segment.shmaddr);
    }
    shmctl(segment.shmid, IPC_RMID, nullptr);
    return attached;
}

}  // namespace

bool OpenXPicture(XPicture& picture, _XDisplay* onDisplay, unsigned long window, int32_t width, int32_t height) {
    if (!onDisplay || width <= 0 || height <= 0) return false;
    Display* display = XOpenDisplay(DisplayString(onDisplay));
    if (!display) return false;
    auto giveUp = [&] {
        XCloseDisplay(display);
        return false;
    };
    XWindowAttributes attributes;
    trappedError = 0;
    if (!XShmQueryExtension(display) || !XGetWindowAttributes(display, window, &attributes) || trappedError)
        return giveUp();
    auto* parts = new XPictureParts{display, {}, nullptr, nullptr, window, 0, false};
    parts->image = XShmCreateImage(display, attributes.visual, unsigned(attributes.depth), ZPixmap, nullptr,
                                   &parts->segment, unsigned(width), unsigned(height));
    if (!parts->image || !TakesOurPixels(display, attributes, *parts->image) ||
        !AttachSegment(display, parts->segment, size_t(parts->image->bytes_per_line) * size_t(height))) {
        if (parts->image) XDestroyImage(parts->image);
        delete parts;
        return giveUp();
    }
    parts->image->data = parts->segment.shmaddr;
    parts->gc = XCreateGC(display, window, 0, nullptr);
    parts->completion = XShmGetEventBase(display) + ShmCompletion;
    picture = {reinterpret_cast<uint8_t*>(parts->segment.shmaddr), uint32_t(parts->image->bytes_per_line), width,
               height, parts};
    return true;
}

void PutXPicture(XPicture& picture, const XBox* boxes, size_t count) {
    XPictureParts& p = *picture.parts;
    for (size_t i = 0; i < count; ++i) {
        const XBox& b = boxes[i];
        // Only the last says when the server is done: it takes the puts in order.
        XShmPutImage(p.display, p.window, p.gc, p.image, b.x, b.y, b.x, b.y, unsigned(b.width), unsigned(b.height),
                     i + 1 == count);
    }
    if (count == 0) return;
    p.putting = true;
    XFlush(p.display);
}

void AwaitXPicture(XPicture& picture) {
    XPictureParts* p = picture.parts;
    if (!p || !p->putting) return;
    XEvent event;
    if (!XCheckTypedEvent(p->display, p->completion, &event)) XSync(p->display, False);
    while (XCheckTypedEvent(p->display, p->completion, &event)) {
    }
    p->putting = false;
}

void CloseXPicture(XPicture& picture) {
    XPictureParts* p = picture.parts;
    if (!p) return;
    AwaitXPicture(picture);
    XShmDetach(p->display, &p->segment);
    XDestroyImage(p->image);
    XFreeGC(p->display, p->gc);
    XCloseDisplay(p->display);  // after the server has let go of the segment
    shmdt(p->segment.shmaddr);
    delete p;
    picture = {};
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

namespace {

bool SdlX11Info(SDL_Window* window, SDL_SysWMinfo& info) {
    SDL_VERSION(&info.version);
    return SDL_GetWindowWMInfo(window, &info) && info.subsystem == SDL_SYSWM_X11;
}

}  // namespace

_XDisplay* SdlXConnection(SDL_Window* window) {
    SDL_SysWMinfo info;
    return SdlX11Info(window, info) ? info.info.x11.display : nullptr;
}

unsigned long SdlXWindow(SDL_Window* window) {
    SDL_SysWMinfo info;
    return SdlX11Info(window, info) ? info.info.x11.window : 0;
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
