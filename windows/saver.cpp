// Lumitrail.scr: the screen saver for Windows, the module built in. Windows starts it
// with one of
//   /s         full screen, until a key, a click or a real move of the mouse
//   /c[:HWND]  the settings (no argument: the same)
//   /p HWND    the preview inside the panel's little picture (also /p:HWND)
//   /a HWND    the old password change, which means nothing any more
// So far /s draws, over the whole virtual desktop as one picture, with the module's
// own defaults; the others end quietly.
#include <windows.h>
#include <windowsx.h>

#include <cstdlib>
#include <cwctype>
#include <string>
#include <vector>

#include "host/core/animation.h"
#include "host/core/input.h"
#include "softgl/softgl.h"
#include "system/damage.h"

extern "C" const Resident ResidentDescription;

namespace {

enum class Mode { FullScreen, Settings, Preview, Ignored };

// The mode of the first argument, in any case, with '/' or '-'.
Mode ModeOf(const wchar_t* argument) {
    if (!argument || (argument[0] != L'/' && argument[0] != L'-')) return Mode::Settings;
    switch (std::towlower(argument[1])) {
    case L's': return Mode::FullScreen;
    case L'p': return Mode::Preview;
    case L'a': return Mode::Ignored;
    default: return Mode::Settings;
    }
}

// The window's picture: a DIB section whose bits are the target's pixels, so a frame
// reaches the screen with one BitBlt and no copy of our own.
struct Picture {
    HDC memory = nullptr;
    HBITMAP bitmap = nullptr;
    HGDIOBJ previous = nullptr;
    uint8_t* bits = nullptr;
    int width = 0, height = 0;

    bool Make(HDC screen, int w, int h) {
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof info.bmiHeader;
        info.bmiHeader.biWidth = w;
        info.bmiHeader.biHeight = -h;  // top-down, as the target's rows are
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;  // B, G, R, X bytes: the ARGB words of the target
        info.bmiHeader.biCompression = BI_RGB;
        void* pixels = nullptr;
        bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &pixels, nullptr, 0);
        memory = bitmap ? CreateCompatibleDC(screen) : nullptr;
        if (!memory) return false;
        previous = SelectObject(memory, bitmap);
        bits = static_cast<uint8_t*>(pixels);
        width = w;
        height = h;
        return true;
    }
    ~Picture() {
        if (memory) {
            SelectObject(memory, previous);
            DeleteDC(memory);
        }
        if (bitmap) DeleteObject(bitmap);
    }
    void Show(HDC window, const sys::DamageRect& r) const {
        BitBlt(window, r.x, r.y, r.width, r.height, memory, r.x, r.y, SRCCOPY);
    }
    void ShowAll(HDC window) const { Show(window, {0, 0, width, height}); }
};

struct Saver {
    Picture picture;
    bool pointerSeen = false;
    POINT pointer{};
    bool done = false;
};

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

LRESULT CALLBACK SaverProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* saver = reinterpret_cast<Saver*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    switch (message) {
    case WM_CREATE:
        SetWindowLongPtrW(window, GWLP_USERDATA,
                          LONG_PTR(reinterpret_cast<const CREATESTRUCTW*>(lParam)->lpCreateParams));
        return 0;
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
    case WM_XBUTTONDOWN:
    case WM_MOUSEWHEEL:
    case WM_MOUSEHWHEEL:
    case WM_CLOSE: saver->done = true; return 0;
    case WM_MOUSEMOVE:
        if (Moved(*saver, {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)})) saver->done = true;
        return 0;
    case WM_SETCURSOR: SetCursor(nullptr); return TRUE;
    case WM_SYSCOMMAND:
        if ((wParam & 0xFFF0) == SC_SCREENSAVE) return 0;  // we are the screen saver already
        break;
    case WM_PAINT: {
        PAINTSTRUCT paint;
        HDC dc = BeginPaint(window, &paint);
        if (saver) saver->picture.ShowAll(dc);
        EndPaint(window, &paint);
        return 0;
    }
    case WM_ERASEBKGND: return 1;  // the picture covers it all
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

int RunFullScreen(HINSTANCE instance) {
    const int x = GetSystemMetrics(SM_XVIRTUALSCREEN), y = GetSystemMetrics(SM_YVIRTUALSCREEN);
    const int width = GetSystemMetrics(SM_CXVIRTUALSCREEN), height = GetSystemMetrics(SM_CYVIRTUALSCREEN);
    if (width <= 0 || height <= 0) return 1;

    Saver saver;
    HDC screen = GetDC(nullptr);
    const bool made = saver.picture.Make(screen, width, height);
    ReleaseDC(nullptr, screen);
    if (!made) return 1;

    WNDCLASSW type{};
    type.lpfnWndProc = SaverProcedure;
    type.hInstance = instance;
    type.lpszClassName = L"LumitrailSaver";
    if (!RegisterClassW(&type)) return 1;
    HWND window = CreateWindowExW(WS_EX_TOPMOST, type.lpszClassName, L"Lumitrail", WS_POPUP, x, y, width, height,
                                  nullptr, nullptr, instance, &saver);
    if (!window) return 1;

    sys::System system;
    softgl::Threads threads;
    threads.goal = softgl::ThreadGoal::LeastProcessor;  // the display paces the steps
    softgl::SoftGL soft(&system.ledger(), threads);
    system.SetGL(&soft);
    OpenModule module;
    std::string error;
    // Without catalogs beside the program the module speaks English.
    if (!OpenLinkedModule(system, &ResidentDescription, FindProgramFolders().modules + "/catalogs", module, &error))
        return 1;
    Animation animation{
        &system, &module, true, nullptr, {}, nullptr, {}, nullptr, {saver.picture.bits, uint32_t(width) * 4}};
    if (!StartAnimation(animation, width, height, &error)) {
        CloseBlankerModule(system, module);
        return 1;
    }
    ShowWindow(window, SW_SHOW);
    std::vector<sys::DamageRect> changed;
    while (!saver.done) {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
        if (saver.done) break;
        Animate(animation);  // waits for the next picture of the display
        // Only the tiles the frame changed: a step of a few trains touches a few of them.
        changed.clear();
        sys::TakeDamage(*animation.target.bitMap, changed);
        if (changed.empty()) continue;
        HDC dc = GetDC(window);
        for (const sys::DamageRect& r : changed) saver.picture.Show(dc, r);
        ReleaseDC(window, dc);
        GdiFlush();  // done with the bits before the module draws into them again
    }
    StopAnimation(animation);
    CloseBlankerModule(system, module);
    DestroyWindow(window);
    return 0;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
    int count = 0;
    wchar_t** arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    const Mode mode = ModeOf(arguments && count > 1 ? arguments[1] : nullptr);
    LocalFree(arguments);
    return mode == Mode::FullScreen ? RunFullScreen(instance) : 0;
}
