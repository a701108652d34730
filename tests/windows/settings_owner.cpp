// An owner for the settings dialog, as the Screen Saver Settings panel is one: it makes
// a window and starts the saver with /c:HWND of it. The dialog must be owned by that
// window and keep it disabled while it is open (it is modal to it), and the window must
// be enabled again once the saver has ended. The dialog is closed by the caller
// (tests/windows/dialog.sh) with a key once this says it is open.
//   settings_owner SAVER.scr
// Ends with "settings owner: passed" and 0, else a line per failure and 1.
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

struct Found {
    DWORD process = 0;
    HWND window = nullptr;
};

// The visible top-level window of a process, when it has one.
HWND WindowOf(DWORD process) {
    Found found{process, nullptr};
    EnumWindows(
        [](HWND window, LPARAM data) -> BOOL {
            auto* f = reinterpret_cast<Found*>(data);
            DWORD owner = 0;
            GetWindowThreadProcessId(window, &owner);
            if (owner != f->process || !IsWindowVisible(window)) return TRUE;
            f->window = window;
            return FALSE;
        },
        LPARAM(&found));
    return found.window;
}

void Pump() {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 2) return 2;
    std::setvbuf(stdout, nullptr, _IONBF, 0);  // each line in the file as it is said
    WNDCLASSW type{};
    type.lpfnWndProc = DefWindowProcW;
    type.lpszClassName = L"SettingsOwner";
    RegisterClassW(&type);
    HWND owner = CreateWindowExW(0, type.lpszClassName, L"Settings owner", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 900,
                                 700, nullptr, nullptr, nullptr, nullptr);
    std::wstring line = L"\"" + std::wstring(argv[1]) + L"\" /c:" + std::to_wstring(uintptr_t(owner));
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION saver{};
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &saver)) {
        std::printf("FAILED: the saver did not start\n");
        return 1;
    }
    int failures = 0;
    HWND dialog = nullptr;
    // Up to 20 s for the dialog to open and, after the caller's key, for the saver to end.
    for (int tick = 0; tick < 2000 && WaitForSingleObject(saver.hProcess, 10) == WAIT_TIMEOUT; ++tick) {
        Pump();
        if (dialog || !(dialog = WindowOf(saver.dwProcessId))) continue;
        if (GetWindow(dialog, GW_OWNER) != owner)
            std::printf("FAILED: the dialog is not owned by the window given\n"), ++failures;
        if (IsWindowEnabled(owner)) std::printf("FAILED: the owner is enabled while the dialog is open\n"), ++failures;
        std::printf("settings owner: the dialog is open\n");
    }
    Pump();
    if (!dialog) std::printf("FAILED: no dialog\n"), ++failures;
    if (WaitForSingleObject(saver.hProcess, 0) == WAIT_TIMEOUT) {
        std::printf("FAILED: the saver did not end\n");
        TerminateProcess(saver.hProcess, 99);
        ++failures;
    } else if (!IsWindowEnabled(owner)) {
        std::printf("FAILED: the owner is still disabled after the dialog\n");
        ++failures;
    }
    if (!failures) std::printf("settings owner: passed\n");
    return failures ? 1 : 0;
}
