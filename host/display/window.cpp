#include "host/display/window.h"

#include <SDL.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "host/core/input.h"
#include "system/damage.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int32_t kDefaultWidth = 960, kDefaultHeight = 540;

std::string NoDisplay(const char* why) {
    return std::string("no display to show the animation on (") + why +
           "); render it to a file instead: lumitrail render --seconds 10 --out lumitrail.mp4";
}

bool Set(const char* variable) { return variable && variable[0]; }

std::string SdlError(const char* what) { return std::string(what) + ": " + SDL_GetError(); }

// SDL looks on the session bus for an input method, which the animation has no use
// for. Where there is no bus to find (no address given, no $XDG_RUNTIME_DIR/bus),
// libdbus would start one for the X display (dbus-launch --autolaunch) that outlives
// the program, one more at every start of a saver; an address of no known kind makes
// it give up at once.
void NoBusAutolaunch() {
    if (Set(std::getenv("DBUS_SESSION_BUS_ADDRESS"))) return;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    struct stat bus;
    if (Set(runtime) && stat((std::string(runtime) + "/bus").c_str(), &bus) == 0 && S_ISSOCK(bus.st_mode)) return;
    setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
}

// ---- the rate overlay: a 3x5 pixel font of the few characters it needs

struct Glyph {
    char c;
    const char* rows[5];
};

constexpr Glyph kGlyphs[] = {
    {'0', {"###", "#.#", "#.#", "#.#", "###"}}, {'1', {".#.", "##.", ".#.", ".#.", "###"}},
    {'2', {"###", "..#", "###", "#..", "###"}}, {'3', {"###", "..#", ".##", "..#", "###"}},
    {'4', {"#.#", "#.#", "###", "..#", "..#"}}, {'5', {"###", "#..", "###", "..#", "###"}},
    {'6', {"###", "#..", "###", "#.#", "###"}}, {'7', {"###", "..#", "..#", ".#.", ".#."}},
    {'8', {"###", "#.#", "###", "#.#", "###"}}, {'9', {"###", "#.#", "###", "..#", "###"}},
    {'.', {"...", "...", "...", "...", ".#."}}, {'F', {"###", "#..", "##.", "#..", "#.."}},
    {'P', {"##.", "#.#", "##.", "#..", "#.."}}, {'S', {".##", "#..", ".#.", "..#", "##."}},
    {'U', {"#.#", "#.#", "#.#", "#.#", "###"}}, {'D', {"##.", "#.#", "#.#", "#.#", "##."}},
    {'A', {".#.", "#.#", "###", "#.#", "#.#"}}, {'T', {"###", ".#.", ".#.", ".#.", ".#."}},
    {'E', {"###", "#..", "##.", "#..", "###"}},
};

constexpr int kTextScale = 3, kTextAdvance = 4 * kTextScale, kTextMargin = 2 * kTextScale;

// The box the text covers at the top left.
SDL_Rect TextBox(const std::string& text) {
    return {0, 0, int(text.size()) * kTextAdvance + 2 * kTextMargin - kTextScale, 5 * kTextScale + 2 * kTextMargin};
}

// The text in white on black at the top left, through `fill` (a box, white or not).
template <typename Fill>
void DrawText(const std::string& text, Fill fill) {
    fill(TextBox(text), false);
    for (size_t i = 0; i < text.size(); ++i) {
        const Glyph* glyph =
            std::find_if(std::begin(kGlyphs), std::end(kGlyphs), [&](const Glyph& g) { return g.c == text[i]; });
        if (glyph == std::end(kGlyphs)) continue;
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 3; ++x)
                if (glyph->rows[y][x] == '#') {
                    SDL_Rect pixel = {kTextMargin + int(i) * kTextAdvance + x * kTextScale,
                                      kTextMargin + y * kTextScale, kTextScale, kTextScale};
                    fill(pixel, true);
                }
    }
}

// The part of `box` inside the surface (empty: none).
SDL_Rect OnSurface(const SDL_Surface* surface, const SDL_Rect& box) {
    const SDL_Rect whole = {0, 0, surface->w, surface->h};
    SDL_Rect inside{};
    SDL_IntersectRect(&box, &whole, &inside);
    return inside;
}

// Swaps the pixels of `box` (inside the surface) with `pixels`, box.w of them a row.
void SwapBox(SDL_Surface* surface, const SDL_Rect& box, std::vector<uint32_t>& pixels) {
    for (int y = 0; y < box.h; ++y) {
        auto* row =
            reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(surface->pixels) + size_t(box.y + y) * surface->pitch) +
            box.x;
        std::swap_ranges(row, row + box.w, pixels.begin() + ptrdiff_t(y) * box.w);
    }
}

// Once a second: the vertical blanks and the new pictures of the last second. True
// when the text is new.
bool CountRates(HostWindow& w, Clock::time_point now) {
    double seconds = std::chrono::duration<double>(now - w.rateStart).count();
    if (seconds < 1.0) return false;
    char text[64];
    std::snprintf(text, sizeof text, "FPS %.1f  UPDATES %.1f", double(w.frames - w.rateFrames) / seconds,
                  double(w.updates - w.rateUpdates) / seconds);
    w.rateText = text;
    w.rateStart = now;
    w.rateFrames = w.frames;
    w.rateUpdates = w.updates;
    return true;
}

// Takes the picture's changes: into the texture, or kept for presenting the surface.
void Upload(HostWindow& w) {
    w.shownBlits = w.picture->blits;
    BitMap* bitMap = w.picture->bitMap;
    if (!bitMap || !bitMap->pixels || int32_t(bitMap->width) != w.width || int32_t(bitMap->rows) != w.height) return;
    std::vector<sys::DamageRect> rects;
    sys::TakeDamage(*bitMap, rects);
    for (const sys::DamageRect& r : rects) {
        SDL_Rect rect{r.x, r.y, r.width, r.height};
        if (w.texture)
            SDL_UpdateTexture(w.texture, &rect, bitMap->pixels + size_t(r.y) * bitMap->bytesPerRow + size_t(r.x) * 4,
                              int(bitMap->bytesPerRow));
        else w.changed.push_back(r);
    }
}

// The picture's own pixels back under the rate overlay, once the server has the
// pixels it was shown with.
void PutBackText(HostWindow& w) {
    if (w.aside.empty()) return;
    SwapBox(w.surface, {w.textBox.x, w.textBox.y, w.textBox.width, w.textBox.height}, w.aside);
    w.aside.clear();
}

void Present(HostWindow& w) {
    bool text = w.options.showFps && !w.rateText.empty();
    if (w.renderer) {
        SDL_RenderCopy(w.renderer, w.texture, nullptr, nullptr);
        if (text)
            DrawText(w.rateText, [&](const SDL_Rect& r, bool white) {
                uint8_t level = white ? 255 : 0;
                SDL_SetRenderDrawColor(w.renderer, level, level, level, 255);
                SDL_RenderFillRect(w.renderer, &r);
            });
        SDL_RenderPresent(w.renderer);
    } else if (w.surface) {
        // The text is in the surface, which is the target picture, only while it is sent
        // to the server: the target stays a copy of the module's picture for the next
        // blit, which then copies only what changed. What goes to the server beside the
        // picture's changes is the text's box, and the box it had before, which a shorter
        // text no longer covers.
        const SDL_Rect box = text ? OnSurface(w.surface, TextBox(w.rateText)) : SDL_Rect{};
        w.aside.assign(size_t(box.w) * size_t(box.h), 0);  // black, the text's ground
        SwapBox(w.surface, box, w.aside);
        if (text) DrawRateOverlay(w.surface, w.rateText);
        const SDL_Rect before = {w.textBox.x, w.textBox.y, w.textBox.width, w.textBox.height};
        for (const SDL_Rect& r : {box, OnSurface(w.surface, before)})
            if (r.w > 0 && r.h > 0) w.changed.push_back({r.x, r.y, r.w, r.h});
        w.textBox = {box.x, box.y, box.w, box.h};
        if (w.shared.parts) {
            std::vector<XBox> boxes;
            if (w.redraw) boxes.push_back({0, 0, w.shared.width, w.shared.height});
            else
                for (const sys::DamageRect& r : w.changed) boxes.push_back({r.x, r.y, r.width, r.height});
            // The text stays until the server has taken it (the beam puts it back).
            PutXPicture(w.shared, boxes.data(), boxes.size());
        } else {
            if (w.redraw) {
                SDL_UpdateWindowSurface(w.sdl);
            } else if (!w.changed.empty()) {
                std::vector<SDL_Rect> rects;
                for (const sys::DamageRect& r : w.changed) rects.push_back({r.x, r.y, r.width, r.height});
                SDL_UpdateWindowSurfaceRects(w.sdl, rects.data(), int(rects.size()));
            }
            PutBackText(w);  // SDL has waited for the server to take the pixels
        }
    }
    w.changed.clear();
}

// Whether presenting waits for the display's blank (a GPU renderer with vsync).
bool PresentWaits(const HostWindow& w) {
    SDL_RendererInfo info;
    return w.renderer && SDL_GetRendererInfo(w.renderer, &info) == 0 && (info.flags & SDL_RENDERER_PRESENTVSYNC);
}

// Presenting with vsync has waited for the blank already: a quarter of a refresh of
// slack keeps a real vsync that comes a little early from costing a second blank.
// Otherwise wait for the next refresh on the clock, unless this call ran past the one
// it was for: its picture is shown already, and the next step may be due at once.
void WaitForBlank(HostWindow& w, bool vsync) {
    Clock::time_point now = Clock::now();
    if (!vsync) {
        const bool overran = now >= w.nextBlank;
        w.nextBlank = BlankAfter(w.nextBlank, now, w.refresh);
        if (overran) return;
    }
    if (now + (vsync ? w.refresh / 4 : std::chrono::nanoseconds(0)) < w.nextBlank) {
        // Waiting on the X connection tells PollWindow whether SDL has events to read.
        w.quiet = w.events && !XAwaitEvents(w.events, w.nextBlank);
        std::this_thread::sleep_until(w.nextBlank);
        now = w.nextBlank;
    }
    w.nextBlank = now + w.refresh;
}

// The surface goes: ours with the shared picture under it, once the server has taken
// its pixels; the window's own with the window.
void DropSurface(HostWindow& w) {
    if (w.shared.parts) {
        SDL_FreeSurface(w.surface);
        CloseXPicture(w.shared);
    }
    w.surface = nullptr;
}

void DropRenderer(HostWindow& w) {
    DropSurface(w);
    if (w.texture) SDL_DestroyTexture(w.texture);
    if (w.renderer) SDL_DestroyRenderer(w.renderer);
    if (w.sdl) SDL_DestroyWindow(w.sdl);
    w.texture = nullptr;
    w.renderer = nullptr;
    w.sdl = nullptr;
}

// The target picture on the surface leaves it, and the module's picture drawn on it
// with it: the surface is about to go.
void DetachPicture(HostWindow& w) {
    AwaitXPicture(w.shared);
    PutBackText(w);
    if (w.surface && w.picture && w.picture->bitMap) w.system->LeaveMemory(w.picture->bitMap);
    DropSurface(w);
    w.changed.clear();
}

// The window's surface, where its pixels are the target's layout (32-bit, x8r8g8b8
// in native order); null otherwise.
SDL_Surface* PictureSurface(SDL_Window* window) {
    SDL_Surface* surface = SDL_GetWindowSurface(window);
    if (!surface || surface->format->BytesPerPixel != 4 || surface->pitch % 4 != 0 || surface->w <= 0 ||
        surface->h <= 0 ||
        (surface->format->format != SDL_PIXELFORMAT_RGB888 && surface->format->format != SDL_PIXELFORMAT_ARGB8888))
        return nullptr;
    return surface;
}

// The picture a renderer's output shows: as large as the output, or where that is
// larger than the system makes, the largest of its shape, stretched over it.
bool RendererPicture(HostWindow& w) {
    if (SDL_GetRendererOutputSize(w.renderer, &w.width, &w.height) != 0) return false;
    FitPicture(w.width, w.height);
    return true;
}

// A surface on a shared picture of the window's, where the server offers one.
SDL_Surface* SharedSurface(HostWindow& w, int width, int height) {
    if (!OpenXPicture(w.shared, SdlXConnection(w.sdl), SdlXWindow(w.sdl), width, height)) return nullptr;
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(w.shared.pixels, width, height, 32, int(w.shared.pitch),
                                                              SDL_PIXELFORMAT_RGB888);
    if (!surface) CloseXPicture(w.shared);
    return surface;
}

// No GPU: a surface of our own in the server's shared memory, else the window's own,
// where it suits and is no larger than a picture can be; else SDL's software renderer.
bool UseSurface(HostWindow& w) {
    int width = 0, height = 0;
    SDL_GetWindowSizeInPixels(w.sdl, &width, &height);
    if (sys::PictureFits(width, height)) {
        w.surface = SharedSurface(w, width, height);
        if (!w.surface) w.surface = PictureSurface(w.sdl);
    }
    if (w.surface) {
        w.width = w.surface->w;
        w.height = w.surface->h;
        return true;
    }
    w.renderer = SDL_CreateRenderer(w.sdl, -1, SDL_RENDERER_SOFTWARE);
    return w.renderer && RendererPicture(w);
}

// SDL on the foreign window, at its present size. Software rendering: the window's
// visual is its owner's choice and need not suit OpenGL.
bool AttachForeign(HostWindow& w, std::string* error) {
    w.sdl = SDL_CreateWindowFrom(reinterpret_cast<void*>(uintptr_t(w.watch.window)));
    if (!w.sdl) {
        *error = SdlError("cannot draw into the window");
        return false;
    }
    if (!UseSurface(w)) {
        *error = SdlError("cannot draw into the window");
        DropRenderer(w);
        return false;
    }
    return true;
}

// A GL that renders on the processor (Mesa's llvmpipe, as under Xvfb) has no vsync to
// offer and costs several times the processor time of SDL's own software renderer.
bool SoftwareGL(SDL_Renderer* renderer) {
    SDL_RendererInfo info;
    if (SDL_GetRendererInfo(renderer, &info) != 0 || std::strncmp(info.name, "opengl", 6) != 0) return false;
    constexpr unsigned kGlRenderer = 0x1F01;
    using GetString = const unsigned char* (*)(unsigned);
    auto getString = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
    const char* name = getString ? reinterpret_cast<const char*>(getString(kGlRenderer)) : nullptr;
    return name && (std::strstr(name, "llvmpipe") || std::strstr(name, "softpipe") || std::strstr(name, "Software"));
}

// The screen area a window of our own covers: one display's, or all of them together.
bool CoveredArea(const WindowOptions& options, SDL_Rect& area, std::string* error) {
    int displays = SDL_GetNumVideoDisplays();
    int first = std::max(options.monitor, 0);
    if (first >= displays) {
        *error = "there is no display " + std::to_string(first) + " (there " +
                 (displays == 1 ? "is 1, display 0)" : "are " + std::to_string(displays) + ", from 0)");
        return false;
    }
    if (SDL_GetDisplayBounds(first, &area) != 0) {
        *error = SdlError("cannot find the display's size");
        return false;
    }
    for (int i = 0; options.allDisplays && i < displays; ++i) {
        SDL_Rect bounds;
        if (SDL_GetDisplayBounds(i, &bounds) == 0) SDL_UnionRect(&area, &bounds, &area);
    }
    return true;
}

// The size of a window of our own over `area`.
void OwnSize(const WindowOptions& options, const SDL_Rect& area, int32_t& width, int32_t& height) {
    width = options.width;
    height = options.height;
    SDL_Rect usable;
    if (options.fullscreen) {
        // The whole screen from the start, for a display without a window manager to
        // make the window full screen.
        width = area.w;
        height = area.h;
    } else if (!width && SDL_GetDisplayUsableBounds(std::max(options.monitor, 0), &usable) == 0) {
        // The default size, made smaller to fit a small screen.
        double scale = std::min({1.0, 0.9 * usable.w / kDefaultWidth, 0.9 * usable.h / kDefaultHeight});
        width = std::max(1, int32_t(kDefaultWidth * scale));
        height = std::max(1, int32_t(kDefaultHeight * scale));
    } else if (!width) {
        width = kDefaultWidth;
        height = kDefaultHeight;
    }
}

bool OpenOwn(HostWindow& w, const WindowOptions& options, std::string* error) {
    SDL_Rect area;
    if (!CoveredArea(options, area, error)) return false;
    int32_t width, height;
    OwnSize(options, area, width, height);
    int x = SDL_WINDOWPOS_CENTERED_DISPLAY(std::max(options.monitor, 0)), y = x;
    // Pixels at the display's own density; the picture is made at the renderer's size.
    uint32_t flags = SDL_WINDOW_ALLOW_HIGHDPI;
    if (options.allDisplays) {
        // Full screen covers one display; a window without borders covers them all.
        flags |= SDL_WINDOW_BORDERLESS | SDL_WINDOW_ALWAYS_ON_TOP;
        x = area.x;
        y = area.y;
    } else {
        flags |= SDL_WINDOW_RESIZABLE | (options.fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
    }
    // On X a full-screen window is made hidden, and shown once it is known whether a
    // window manager is there to make it full screen: without one SDL would wait 100 ms
    // for its answer, and the window covers the screen already.
    const bool askManager =
        options.fullscreen && !options.allDisplays && std::strcmp(SDL_GetCurrentVideoDriver(), "x11") == 0;
    if (askManager) flags = (flags & ~SDL_WINDOW_FULLSCREEN_DESKTOP) | SDL_WINDOW_HIDDEN;
    // A GL renderer on Mesa's llvmpipe is dropped below, but its thread pool would stay,
    // idle, for the life of the process; without one it starts none (the user's choice
    // stands).
    setenv("LP_NUM_THREADS", "0", 0);
    // SDL makes no window as large as some screens (its limit is the largest picture's
    // side too): such a window is made at the largest picture's size, at the corner of
    // what it is to cover, and made larger afterwards.
    const int32_t coverWidth = width, coverHeight = height;
    if (!FitPicture(width, height)) {
        x = area.x;
        y = area.y;
    }
    w.sdl = SDL_CreateWindow("Lumitrail", x, y, width, height, flags);
    if (!w.sdl) {
        *error = SdlError("cannot open a window");
        return false;
    }
    if (width != coverWidth || height != coverHeight) SDL_SetWindowSize(w.sdl, coverWidth, coverHeight);
    // A screen saver shows no pointer.
    if (options.fullscreen) SDL_ShowCursor(SDL_DISABLE);
    _XDisplay* x11 = SdlXConnection(w.sdl);
    GuardDisplayLoss(x11);
    if (askManager) {
        if (x11 && XWindowManaged(x11)) SDL_SetWindowFullscreen(w.sdl, SDL_WINDOW_FULLSCREEN_DESKTOP);
        else SDL_SetWindowBordered(w.sdl, SDL_FALSE);
        SDL_ShowWindow(w.sdl);
    }
    // A renderer named in SDL_RENDER_DRIVER is the user's choice, kept whatever it costs.
    // Only X has a window surface of its own to fall back on: elsewhere (Wayland) SDL
    // shows the surface through a GL texture anyway, one of the window's size in points,
    // which a scaled display would then blow up; the renderer draws at its pixels.
    // An X server without a GPU gets the surface at once: the GL renderer would load
    // Mesa's compiler (most of the process's memory, and its start-up) only to be dropped.
    bool chosen = Set(std::getenv("SDL_RENDER_DRIVER"));
    if (chosen || !x11 || XOffersGpu(x11)) w.renderer = SDL_CreateRenderer(w.sdl, -1, SDL_RENDERER_PRESENTVSYNC);
    if (w.renderer && x11 && SoftwareGL(w.renderer) && !chosen) {
        SDL_DestroyRenderer(w.renderer);
        w.renderer = nullptr;
    }
    if (w.renderer ? !RendererPicture(w) : !UseSurface(w)) {
        *error = SdlError("cannot draw into the window");
        DropRenderer(w);
        return false;
    }
    return true;
}

// Input that ends a screen saver: a key, a button, the wheel, a touch, or the mouse
// moved further than a hand resting on it does. Motion without a relative move only
// says where the pointer is: SDL's first report after the pointer entered the window
// (a window that opens under it, or a compositor's leave and enter as it makes the
// window full screen, where the same pointer lands pixels away in the window). Where
// the window moved or changed size the pointer is looked for anew, since its place in
// the window changed without a move.
bool IsInput(HostWindow& w, const SDL_Event& event) {
    switch (event.type) {
    case SDL_KEYDOWN:
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEWHEEL:
    case SDL_FINGERDOWN: return true;
    case SDL_WINDOWEVENT:
        switch (event.window.event) {
        case SDL_WINDOWEVENT_ENTER:
        case SDL_WINDOWEVENT_LEAVE:
        case SDL_WINDOWEVENT_MOVED:
        case SDL_WINDOWEVENT_SIZE_CHANGED: w.pointerSeen = false; break;
        default: break;
        }
        return false;
    case SDL_MOUSEMOTION: {
        if (!w.pointerSeen || (event.motion.xrel == 0 && event.motion.yrel == 0)) {
            w.pointerSeen = true;
            w.pointerX = event.motion.x;
            w.pointerY = event.motion.y;
            return false;
        }
        return std::abs(event.motion.x - w.pointerX) > kPointerJitter ||
               std::abs(event.motion.y - w.pointerY) > kPointerJitter;
    }
    default: return false;
    }
}

// SDL's pump asks the X server for events several times a call, tens of microseconds
// that an idle step would spend at every vertical blank. It is left out when the wait
// for the blank heard nothing from the server and neither Xlib nor SDL holds events.
bool EventsWaiting(HostWindow& w) {
    bool quiet = w.quiet;
    w.quiet = false;
    return !quiet || XEventsRead(w.events) ||
           SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0;
}

}  // namespace

std::chrono::nanoseconds StepBudget(std::chrono::nanoseconds interval, std::chrono::nanoseconds refresh) {
    constexpr std::chrono::milliseconds kTimerStart(1);
    return refresh * ((interval + kTimerStart) / refresh + 1);
}

void TimeStep(StepTimes& times, std::chrono::nanoseconds took, std::chrono::nanoseconds refresh) {
    const bool started = times.started;
    times.started = true;
    if (!started || times.interval <= std::chrono::nanoseconds(0) || refresh <= std::chrono::nanoseconds(0)) return;
    times.took = took;
    times.budget = StepBudget(times.interval, refresh);
    if (took <= times.budget) return;
    ++times.late;
    times.missed += uint64_t((took - times.budget + refresh - std::chrono::nanoseconds(1)) / refresh);
}

Clock::time_point BlankAfter(Clock::time_point blank, Clock::time_point now, std::chrono::nanoseconds refresh) {
    if (blank > now) return blank;
    return blank + refresh * ((now - blank) / refresh + 1);
}

// A new picture's step is timed from the blank it began after (or the end of the call
// before, where that ran late) until its picture is with the display: the present
// too, unless it waits for the blank.
void WindowBeam::WaitBeamBottom() {
    HostWindow& w = *window;
    const Clock::time_point begun = w.nextBlank - w.refresh;
    const bool vsync = PresentWaits(w);
    bool update = w.picture && w.picture->blits != w.shownBlits;
    if (update) {
        Upload(w);
        ++w.updates;
    }
    ++w.frames;
    Clock::time_point presented = Clock::now();
    const bool newRates = w.options.showFps && CountRates(w, presented);
    if (w.redraw || update || newRates) {
        Present(w);
        w.redraw = false;
        if (!vsync) presented = Clock::now();
    }
    if (update) TimeStep(w.steps, presented - begun, w.refresh);
    WaitForBlank(w, vsync);
    // The module may draw on the shared picture once this returns.
    AwaitXPicture(w.shared);
    PutBackText(w);
}

bool OpenWindow(HostWindow& window, const WindowOptions& options, std::string* error) {
    window.options = options;
    // A hack that kept the screen saver away would be broken.
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
    // SIGINT, SIGTERM and SIGHUP are ours (host/program/stop_signal.h).
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    const bool foreign = IsHack(options);
    const char* x = std::getenv("DISPLAY");
    bool wayland = Set(std::getenv("WAYLAND_DISPLAY")) && !foreign;
    // Without a display SDL would still start, on a driver that shows nothing.
    if (!Set(x) && !wayland && !Set(std::getenv("SDL_VIDEODRIVER"))) {
        *error = NoDisplay("DISPLAY is not set");
        return false;
    }
    // Only X where there is no Wayland, so a missing X server is not also looked for there.
    if (!wayland && !Set(std::getenv("SDL_VIDEODRIVER"))) SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
    NoBusAutolaunch();
    // Before SDL opens its connection, so that a server lost while SDL starts is
    // reported as such; again below, over the handlers SDL sets.
    HandleXErrors();
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        const std::string why = SDL_GetError();
        *error =
            NoDisplay(Set(x) ? ("cannot open the display " + std::string(x) + (why.empty() ? "" : ": " + why)).c_str()
                             : why.c_str());
        return false;
    }
    const char* driver = SDL_GetCurrentVideoDriver();
    if (!driver || std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0) {
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        *error = NoDisplay("SDL found none");
        return false;
    }
    // On X the software renderer puts its pictures straight into the window, not
    // through a GL texture, which needs a visual that suits GL and costs more time.
    // Elsewhere (Wayland) there is no such way, and the hint would leave no renderer.
    if (std::strcmp(driver, "x11") == 0) SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    HandleXErrors();
    bool opened = foreign ? OpenXWatch(window.watch, options.foreign, error) && AttachForeign(window, error)
                          : OpenOwn(window, options, error);
    if (!opened) {
        CloseWindow(window);
        return false;
    }
    window.events = SdlXConnection(window.sdl);
    SDL_DisplayMode mode;
    int display = SDL_GetWindowDisplayIndex(window.sdl);
    if (display >= 0 && SDL_GetCurrentDisplayMode(display, &mode) == 0 && mode.refresh_rate > 0)
        window.refresh = std::chrono::nanoseconds(1000000000 / mode.refresh_rate);
    window.rateStart = Clock::now();
    window.nextBlank = window.rateStart;
    return true;
}

void CloseWindow(HostWindow& window) {
    DropRenderer(window);
    if (window.watch.display) CloseXWatch(window.watch);
    window.picture = nullptr;
    window.events = nullptr;
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

void LeaveWindow(HostWindow& window) {
    if (window.watch.display) CloseWindow(window);
    else DropSurface(window);
    window.picture = nullptr;
}

void DrawRateOverlay(SDL_Surface* surface, const std::string& text) {
    DrawText(text, [&](const SDL_Rect& r, bool white) {
        SDL_FillRect(surface, &r, white ? SDL_MapRGB(surface->format, 255, 255, 255) : 0);
    });
}

PictureMemory WindowMemory(const HostWindow& window) {
    if (!window.surface) return {};
    return {static_cast<uint8_t*>(window.surface->pixels), uint32_t(window.surface->pitch),
            sys::MemoryUse::DrawnInPlace};
}

void ShowPicture(HostWindow& window, sys::System& system, RastPort* rastPort) {
    window.system = &system;
    if (window.texture) SDL_DestroyTexture(window.texture);
    window.texture = nullptr;
    if (window.renderer) {
        window.texture = SDL_CreateTexture(window.renderer, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING,
                                           window.width, window.height);
        if (window.texture) SDL_SetTextureBlendMode(window.texture, SDL_BLENDMODE_NONE);
    }
    window.picture = rastPort;
    window.changed.clear();
    window.textBox = {};
    window.aside.clear();
    // The texture or the window holds nothing of it yet: the first upload is whole.
    if (BitMap* bitMap = rastPort->bitMap) sys::MarkAllChanged(*bitMap);
    Upload(window);
    window.redraw = true;
    // The next picture's step is timed from here, the one after it from its blank.
    window.nextBlank = Clock::now() + window.refresh;
    window.steps.started = false;
}

WindowEvent PollWindow(HostWindow& window, std::string* error) {
    WindowEvent result = WindowEvent::Nothing;
    SDL_Event event;
    bool waiting = EventsWaiting(window);
    while (waiting && SDL_PollEvent(&event)) {
        if (event.type == SDL_QUIT) return WindowEvent::Quit;
        if (event.type == SDL_KEYDOWN && (event.key.keysym.sym == SDLK_ESCAPE || event.key.keysym.sym == SDLK_q))
            return WindowEvent::Quit;
        if (window.options.quitOnInput && IsInput(window, event)) return WindowEvent::Quit;
        if (event.type != SDL_WINDOWEVENT) continue;
        if (event.window.event == SDL_WINDOWEVENT_EXPOSED) window.redraw = true;
        int width = 0, height = 0;
        if (event.window.event != SDL_WINDOWEVENT_SIZE_CHANGED || window.watch.display) continue;
        if (window.renderer) SDL_GetRendererOutputSize(window.renderer, &width, &height);
        else SDL_GetWindowSizeInPixels(window.sdl, &width, &height);
        if (width <= 0 || height <= 0) continue;
        // A surface of another size is another surface, whatever picture it would show.
        const bool newSurface = window.surface && (width != window.surface->w || height != window.surface->h);
        FitPicture(width, height);
        if (newSurface || width != window.width || height != window.height) {
            window.width = width;
            window.height = height;
            result = WindowEvent::Resized;
        }
    }
    if (result == WindowEvent::Resized && !window.renderer) {
        // The surface of the old size goes when the new one is asked for.
        DetachPicture(window);
        if (!UseSurface(window)) {
            *error = SdlError("cannot draw into the window");
            return WindowEvent::Gone;
        }
    }
    if (!window.watch.display) return result;
    XChange change = PollXWatch(window.watch);
    if (change == XChange::Gone) {
        DetachPicture(window);
        *error = "the window went away";
        return WindowEvent::Gone;
    }
    if (change == XChange::Resized) {
        DetachPicture(window);
        DropRenderer(window);
        if (!AttachForeign(window, error)) return WindowEvent::Gone;
        result = WindowEvent::Resized;
    }
    return result;
}
