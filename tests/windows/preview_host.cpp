// A preview host, as the Screen Saver Settings panel is one: it makes a window, starts
// the saver with /p and that window's handle, and checks the preview's lifecycle. The
// child must appear at the window's client size, follow it when it is resized and end
// when the window goes; a handle that is not a window, or one that goes at once, must
// end the saver quietly. wine shows nothing of another process's child, so pixels are
// not looked at.
//   preview_host SAVER.scr
// Ends with "preview host: every case passed" and 0, else a line per failure and 1.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <string>

namespace {

int failures = 0;

void Fail(const char* what, const std::wstring& command) {
    std::printf("FAILED: %s (%ls)\n", what, command.c_str());
    ++failures;
}

struct Process {
    PROCESS_INFORMATION info{};
    bool started = false;
    ~Process() {
        if (!started) return;
        if (WaitForSingleObject(info.hProcess, 0) == WAIT_TIMEOUT) TerminateProcess(info.hProcess, 99);
        CloseHandle(info.hProcess);
        CloseHandle(info.hThread);
    }
};

bool Start(const std::wstring& command, Process& process) {
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    std::wstring line = command;
    process.started =
        CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process.info);
    return process.started;
}

// Handles this thread's messages (the saver's child sends its parent some as it is
// made) until `done` holds or `milliseconds` have passed; whether it held.
template <typename Done>
bool PumpUntil(Done done, DWORD milliseconds) {
    const ULONGLONG end = GetTickCount64() + milliseconds;
    while (!done()) {
        const ULONGLONG now = GetTickCount64();
        if (now >= end) return false;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, DWORD(std::min<ULONGLONG>(end - now, 10)), QS_ALLINPUT);
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
    }
    return true;
}

bool Ended(const Process& process) { return WaitForSingleObject(process.info.hProcess, 0) == WAIT_OBJECT_0; }

DWORD ExitCode(const Process& process) {
    DWORD code = 0;
    GetExitCodeProcess(process.info.hProcess, &code);
    return code;
}

SIZE ClientSize(HWND window) {
    RECT r{};
    GetClientRect(window, &r);
    return {r.right - r.left, r.bottom - r.top};
}

bool SameSize(SIZE a, SIZE b) { return a.cx == b.cx && a.cy == b.cy; }

HWND MakePane(int width, int height) {
    RECT r{0, 0, width, height};
    AdjustWindowRect(&r, WS_OVERLAPPEDWINDOW, FALSE);
    HWND pane = CreateWindowExW(0, L"Static", L"preview", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 10, 10, r.right - r.left,
                                r.bottom - r.top, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    PumpUntil([] { return false; }, 50);
    return pane;
}

std::wstring Command(const std::wstring& saver, const std::wstring& arguments) {
    return L"\"" + saver + L"\" " + arguments;
}

// The whole lifecycle with the handle given as `form` (a printf format for it).
void Lifecycle(const std::wstring& saver, const wchar_t* form) {
    HWND pane = MakePane(152, 112);
    wchar_t arguments[64];
    std::swprintf(arguments, 64, form, unsigned(uintptr_t(pane)));
    const std::wstring command = Command(saver, arguments);
    Process process;
    if (!pane || !Start(command, process)) return Fail("could not start the saver on a pane", command);
    HWND child = nullptr;
    if (!PumpUntil([&] { return (child = GetWindow(pane, GW_CHILD)) != nullptr || Ended(process); }, 10000) || !child) {
        DestroyWindow(pane);
        return Fail("no child window in the pane", command);
    }
    if (!SameSize(ClientSize(child), ClientSize(pane))) Fail("the child is not the pane's size", command);
    SetWindowPos(pane, nullptr, 0, 0, 400, 300, SWP_NOMOVE | SWP_NOZORDER);
    if (!PumpUntil([&] { return SameSize(ClientSize(child), ClientSize(pane)); }, 5000))
        Fail("the child did not follow the pane's new size", command);
    if (Ended(process)) Fail("the saver ended while its pane was there", command);
    DestroyWindow(pane);
    if (!PumpUntil([&] { return Ended(process); }, 5000)) return Fail("the saver outlived its pane", command);
    if (ExitCode(process) != 0) Fail("the saver ended with a failure after its pane went", command);
}

// A saver that has nothing to draw in ends quietly, with 0, and makes no window.
void EndsQuietly(const std::wstring& saver, const std::wstring& arguments) {
    const std::wstring command = Command(saver, arguments);
    Process process;
    if (!Start(command, process)) return Fail("could not start the saver", command);
    if (!PumpUntil([&] { return Ended(process); }, 10000)) return Fail("the saver did not end", command);
    if (ExitCode(process) != 0) Fail("the saver ended with a failure", command);
}

// A pane that goes as soon as the saver has been started.
void PaneGoesAtOnce(const std::wstring& saver) {
    HWND pane = MakePane(152, 112);
    const std::wstring command = Command(saver, L"/p " + std::to_wstring(uintptr_t(pane)));
    Process process;
    if (!pane || !Start(command, process)) return Fail("could not start the saver on a pane", command);
    DestroyWindow(pane);
    if (!PumpUntil([&] { return Ended(process); }, 10000)) return Fail("the saver outlived its pane", command);
    if (ExitCode(process) != 0) Fail("the saver ended with a failure", command);
}

}  // namespace

int wmain(int count, wchar_t** arguments) {
    if (count != 2) {
        std::printf("usage: preview_host SAVER.scr\n");
        return 2;
    }
    const std::wstring saver = arguments[1];
    for (const wchar_t* form : {L"/p %u", L"/p:%u", L"-P %u"}) Lifecycle(saver, form);
    // A handle no window has (window handles are even), none, and one that is not a number.
    for (const wchar_t* bad : {L"/p 1001", L"/p", L"/p:", L"/p 12ab"}) EndsQuietly(saver, bad);
    PaneGoesAtOnce(saver);
    if (failures) {
        std::printf("preview host: %d failures\n", failures);
        return 1;
    }
    std::printf("preview host: every case passed\n");
    return 0;
}
