// Lumitrail.scr: the screen saver for Windows, the module built in. Windows starts it
// with one of
//   /s         full screen, until a key, a click or a real move of the mouse
//   /c[:HWND]  the settings (no argument: the same)
//   /p HWND    the preview inside the panel's little picture (also /p:HWND)
//   /a HWND    the old password change, which means nothing any more
//
// Full screen is one picture over the whole virtual desktop, not one per monitor: the
// trains cross from one monitor to the next as over one wall, one instance draws them
// all and one wait paces them. What that costs is the parts of the desktop's bounding
// box that no monitor shows (where monitors differ in height), drawn for no one.
// /s and /p draw with the user's settings (the module's defaults where they cannot be
// read), which /c sets in the settings dialog (windows/dialog.h).
#include <windows.h>
// After windows.h, whose types they use.
#include <dwmapi.h>
#include <windowsx.h>

#include <algorithm>
#include <cstdlib>
#include <cwctype>
#include <string>
#include <vector>

#include "host/command_line/user_settings.h"
#include "host/core/animation.h"
#include "host/core/input.h"
#include "softgl/softgl.h"
#include "system/damage.h"
#include "windows/dialog.h"

extern "C" const Resident ResidentDescription;

namespace {

enum class Mode { FullScreen, Settings, Preview, Ignored };

struct Arguments {
    Mode mode = Mode::Settings;
    HWND window = nullptr;  // the one given after the mode: the preview's parent, the dialog's owner
};

// A window handle in decimal, as Windows gives it; null for anything else.
HWND HandleOf(const wchar_t* text) {
    if (!text || !*text) return nullptr;
    wchar_t* end = nullptr;
    const unsigned long long value = std::wcstoull(text, &end, 10);
    return *end ? nullptr : reinterpret_cast<HWND>(uintptr_t(value));
}

// The mode of the first argument, in any case, with '/' or '-', and the handle that
// follows it, either after a ':' or as the next argument.
Arguments ArgumentsOf(int count, wchar_t** arguments) {
    Arguments result;
    const wchar_t* first = count > 1 ? arguments[1] : nullptr;
    if (!first || (first[0] != L'/' && first[0] != L'-')) return result;
    switch (std::towlower(first[1])) {
    case L's': result.mode = Mode::FullScreen; break;
    case L'p': result.mode = Mode::Preview; break;
    case L'a': result.mode = Mode::Ignored; break;
    default: break;
    }
    if (first[1] && first[2] == L':') result.window = HandleOf(first + 3);
    else if (count > 2) result.window = HandleOf(arguments[2]);
    return result;
}

// The window's picture: a DIB section whose bits are the target's pixels, so a frame
// reaches the screen with one BitBlt and no copy of our own.
struct Picture {
    HDC memory = nullptr;
    HBITMAP bitmap = nullptr;
    HGDIOBJ previous = nullptr;
    uint8_t* bits = nullptr;
    int width = 0, height = 0;

    Picture() = default;
    Picture(const Picture&) = delete;
    Picture& operator=(const Picture&) = delete;
    ~Picture() { Free(); }

    bool Make(int w, int h) {
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof info.bmiHeader;
        info.bmiHeader.biWidth = w;
        info.bmiHeader.biHeight = -h;  // top-down, as the target's rows are
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;  // B, G, R, X bytes: the ARGB words of the target
        info.bmiHeader.biCompression = BI_RGB;
        void* pixels = nullptr;
        HDC screen = GetDC(nullptr);
        bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &pixels, nullptr, 0);
        memory = bitmap ? CreateCompatibleDC(screen) : nullptr;
        ReleaseDC(nullptr, screen);
        if (!memory) return false;
        previous = SelectObject(memory, bitmap);
        bits = static_cast<uint8_t*>(pixels);
        width = w;
        height = h;
        return true;
    }
    void Free() {
        if (memory) {
            SelectObject(memory, previous);
            DeleteDC(memory);
        }
        if (bitmap) DeleteObject(bitmap);
        memory = nullptr;
        bitmap = nullptr;
        bits = nullptr;
        width = height = 0;
    }
    void Show(HDC window, const sys::DamageRect& r) const {
        BitBlt(window, r.x, r.y, r.width, r.height, memory, r.x, r.y, SRCCOPY);
    }
    void ShowAll(HDC window) const {
        if (memory) Show(window, {0, 0, width, height});
    }
};

// The display's pace. Where the desktop is composed, DwmFlush returns when the
// compositor has shown its next frame. Where it is not (Windows 7's basic themes, and
// wine, whose DwmFlush returns at once), a waitable timer wakes at the next boundary of
// the display's refresh period; Windows before 10 has no high-resolution timer, and an
// ordinary one keeps to the display's rate only with the system's timer at 1 ms.
class Pacer {
    // CREATE_WAITABLE_TIMER_HIGH_RESOLUTION, of Windows 10 1803 and later, newer than
    // the headers of mingw-w64 10.
    static constexpr DWORD kHighResolution = 0x2;

public:
    Pacer() {
        timer_ = CreateWaitableTimerExW(nullptr, nullptr, kHighResolution, TIMER_ALL_ACCESS);
        if (!timer_) {
            timer_ = CreateWaitableTimerExW(nullptr, nullptr, 0, TIMER_ALL_ACCESS);
            coarse_ = timeBeginPeriod(1) == TIMERR_NOERROR;
        }
        LARGE_INTEGER frequency;
        QueryPerformanceFrequency(&frequency);
        ticksPerSecond_ = frequency.QuadPart;
        FollowDisplay();
    }
    ~Pacer() {
        if (coarse_) timeEndPeriod(1);
        if (timer_) CloseHandle(timer_);
    }
    Pacer(const Pacer&) = delete;
    Pacer& operator=(const Pacer&) = delete;

    // The refresh rate of the display as it is now (60 Hz where it says none), at the
    // start and at every change of the display.
    void FollowDisplay() {
        DEVMODEW mode{};
        mode.dmSize = sizeof mode;
        const bool known = EnumDisplaySettingsW(nullptr, ENUM_CURRENT_SETTINGS, &mode) && mode.dmDisplayFrequency > 1;
        hertz_ = known ? mode.dmDisplayFrequency : 60;
    }

    void Wait() const {
        BOOL composed = FALSE;
        if (SUCCEEDED(DwmIsCompositionEnabled(&composed)) && composed && SUCCEEDED(DwmFlush())) return;
        LARGE_INTEGER now;
        QueryPerformanceCounter(&now);
        // The next boundary of the period, in timer units of 100 ns from now.
        const int64_t frame = now.QuadPart * hertz_ / ticksPerSecond_ + 1;
        const int64_t next = frame * ticksPerSecond_ / hertz_ + (frame * ticksPerSecond_ % hertz_ != 0);
        LARGE_INTEGER due;
        due.QuadPart = -std::max<int64_t>(1, (next - now.QuadPart) * 10000000 / ticksPerSecond_);
        if (timer_ && SetWaitableTimer(timer_, &due, 0, nullptr, nullptr, FALSE)) WaitForSingleObject(timer_, INFINITE);
        else Sleep(1000 / hertz_);
    }

private:
    HANDLE timer_ = nullptr;
    bool coarse_ = false;
    int64_t ticksPerSecond_ = 1;
    int64_t hertz_ = 60;
};

struct Saver;

// Where the module's screen waits, once a frame: the tiles the frame changed go to the
// window, then the display's pace holds the next frame back.
struct Beam final : sys::Display {
    Saver* saver = nullptr;
    void WaitBeamBottom() override;
};

struct Saver {
    Mode mode = Mode::FullScreen;
    HWND parent = nullptr;  // the preview's
    HWND window = nullptr;
    RECT area{};  // where the window is, in its parent's client area or on the desktop
    Picture picture;
    Pacer pacer;
    Beam beam;
    Animation animation;
    std::vector<sys::DamageRect> changed;
    bool pointerSeen = false;
    POINT pointer{};
    bool done = false;
};

void Beam::WaitBeamBottom() {
    // Only the tiles the frame changed: a step of a few trains touches a few of them.
    saver->changed.clear();
    sys::TakeDamage(*saver->animation.target.bitMap, saver->changed);
    if (!saver->changed.empty()) {
        HDC dc = GetDC(saver->window);
        for (const sys::DamageRect& r : saver->changed) saver->picture.Show(dc, r);
        ReleaseDC(saver->window, dc);
        GdiFlush();  // done with the bits before the module draws into them again
    }
    saver->pacer.Wait();
}

// Whether a pointer position is a real move: the first one only says where it is (a
// window that opens under the pointer gets one).
bool Moved(Saver& saver, POINT at) {
    if (!saver.pointerSeen) {
        saver.pointerSeen = true;
        saver.pointer = at;
        return false;
    }
    return std::abs(at.x - saver.pointer.x) > kPointerJitter || std::abs(at.y - saver.pointer.y) > kPointerJitter;
}

// The input that ends the full screen; the preview lets the panel have it.
bool Ends(Saver& saver, UINT message, LPARAM lParam) {
    if (saver.mode != Mode::FullScreen) return false;
    switch (message) {
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
    case WM_XBUTTONDOWN:
    case WM_MOUSEWHEEL:
    case WM_MOUSEHWHEEL: return true;
    case WM_MOUSEMOVE: return Moved(saver, {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
    default: return false;
    }
}

LRESULT CALLBACK SaverProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE)
        SetWindowLongPtrW(window, GWLP_USERDATA,
                          LONG_PTR(reinterpret_cast<const CREATESTRUCTW*>(lParam)->lpCreateParams));
    auto* saver = reinterpret_cast<Saver*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (!saver) return DefWindowProcW(window, message, wParam, lParam);
    if (Ends(*saver, message, lParam)) {
        saver->done = true;
        return 0;
    }
    switch (message) {
    case WM_CLOSE:
    case WM_DESTROY: saver->done = true; return 0;  // the preview's parent went, or we are told to go
    case WM_SETCURSOR:
        if (saver->mode != Mode::FullScreen) break;
        SetCursor(nullptr);
        return TRUE;
    case WM_SYSCOMMAND:
        if ((wParam & 0xFFF0) == SC_SCREENSAVE) return 0;  // we are the screen saver already
        break;
    case WM_PAINT: {
        PAINTSTRUCT paint;
        HDC dc = BeginPaint(window, &paint);
        saver->picture.ShowAll(dc);
        EndPaint(window, &paint);
        return 0;
    }
    case WM_ERASEBKGND: return 1;  // the picture covers it all
    case WM_DISPLAYCHANGE: saver->pacer.FollowDisplay(); break;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

// Where the window is to be: over the virtual desktop, or over the preview pane's
// client area. Empty when there is nothing to draw on: no display, or no pane.
RECT WantedArea(const Saver& saver) {
    RECT area{};
    if (saver.mode == Mode::Preview) {
        if (!IsWindow(saver.parent) || !GetClientRect(saver.parent, &area)) return {};
        return area;
    }
    area.left = GetSystemMetrics(SM_XVIRTUALSCREEN);
    area.top = GetSystemMetrics(SM_YVIRTUALSCREEN);
    area.right = area.left + GetSystemMetrics(SM_CXVIRTUALSCREEN);
    area.bottom = area.top + GetSystemMetrics(SM_CYVIRTUALSCREEN);
    return area;
}

bool Empty(const RECT& r) { return r.right <= r.left || r.bottom <= r.top; }

// The picture and the instance made anew for the window's new place and size (the
// instance ended before the picture it draws on goes); false when they cannot be.
bool Remake(Saver& saver, const RECT& area) {
    const int width = area.right - area.left, height = area.bottom - area.top;
    StopAnimation(saver.animation);
    saver.picture.Free();
    saver.area = area;
    SetWindowPos(saver.window, nullptr, area.left, area.top, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
    if (!saver.picture.Make(width, height)) return false;
    saver.animation.memory = {saver.picture.bits, uint32_t(width) * 4};
    std::string error;
    return StartAnimation(saver.animation, width, height, &error);
}

// Draws until the input that ends it, the preview's parent going or a display that
// cannot be drawn on any more. The status is 0 when it ended as it should.
int Draw(Saver& saver) {
    while (!saver.done) {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
        if (saver.done) break;
        // Monitors come and go, the resolution changes and the pane is resized, with or
        // without a WM_DISPLAYCHANGE or a message from the other process: the window
        // follows what it covers, found anew at each frame.
        const RECT area = WantedArea(saver);
        if (Empty(area)) return saver.mode == Mode::Preview ? 0 : 1;
        if (!EqualRect(&area, &saver.area) && !Remake(saver, area)) return 1;
        Animate(saver.animation);  // presents the frame and waits for the display
    }
    return 0;
}

int Run(HINSTANCE instance, Saver& saver) {
    // A preview handle that is not a window, or that went already: nothing to draw in.
    const RECT area = WantedArea(saver);
    if (Empty(area)) return saver.mode == Mode::Preview ? 0 : 1;

    WNDCLASSW type{};
    type.lpfnWndProc = SaverProcedure;
    type.hInstance = instance;
    type.lpszClassName = L"LumitrailSaver";
    if (!RegisterClassW(&type)) return 1;
    const bool preview = saver.mode == Mode::Preview;
    saver.window = CreateWindowExW(
        preview ? 0 : WS_EX_TOPMOST, type.lpszClassName, L"Lumitrail", preview ? WS_CHILD | WS_VISIBLE : WS_POPUP,
        area.left, area.top, area.right - area.left, area.bottom - area.top, saver.parent, nullptr, instance, &saver);
    if (!saver.window) return preview ? 0 : 1;

    sys::System system;
    softgl::Threads threads;
    threads.goal = softgl::ThreadGoal::LeastProcessor;  // the display paces the steps
    softgl::SoftGL soft(&system.ledger(), threads);
    system.SetGL(&soft);
    OpenModule module;
    std::string error;
    // Without catalogs beside the program the module speaks English.
    const std::string catalogs = FindProgramFolders().modules + "/catalogs";
    int status = 1;
    if (OpenLinkedModule(system, &ResidentDescription, catalogs, module, &error)) {
        saver.beam.saver = &saver;
        // The user's settings; a store that cannot be read leaves the defaults, and no one to tell.
        saver.animation = {&system, &module, true, &saver.beam, StoredSettingTags(&ResidentDescription, catalogs)};
        if (Remake(saver, area)) {
            if (!preview) ShowWindow(saver.window, SW_SHOW);
            status = Draw(saver);
        }
        StopAnimation(saver.animation);
        CloseBlankerModule(system, module);
    }
    if (IsWindow(saver.window)) DestroyWindow(saver.window);
    return status;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
    int count = 0;
    wchar_t** list = CommandLineToArgvW(GetCommandLineW(), &count);
    const Arguments arguments = ArgumentsOf(list ? count : 0, list);
    LocalFree(list);
    switch (arguments.mode) {
    case Mode::FullScreen:
    case Mode::Preview: {
        Saver saver;
        saver.mode = arguments.mode;
        saver.parent = arguments.window;
        return Run(instance, saver);
    }
    case Mode::Settings: return RunSettingsDialog(instance, arguments.window);
    case Mode::Ignored: return 0;
    }
    return 0;
}
