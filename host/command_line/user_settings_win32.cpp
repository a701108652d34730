// The settings' file on Windows: %APPDATA%\Lumitrail\settings, in the format of every
// system, and the lock file beside it, held with LockFileEx.
#include <windows.h>
// After windows.h, which they need.
#include <knownfolders.h>
#include <shlobj.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "host/command_line/user_settings.h"
#include "host/core/files.h"
#include "system/wide.h"

namespace {

// A folder that does not depend on the current one: on a drive ("C:\...") or a share
// ("\\server\...").
bool IsAbsoluteFolder(const std::wstring& path) {
    const auto slash = [&](size_t i) { return path[i] == L'\\' || path[i] == L'/'; };
    return (path.size() >= 3 && path[1] == L':' && slash(2)) || (path.size() >= 2 && slash(0) && slash(1));
}

// The user's roaming application data folder. APPDATA comes first, as XDG_CONFIG_HOME
// does on Linux: Windows sets it from the same profile, and a person (or a test) may
// point it elsewhere; the known folder serves a program started without it.
std::wstring ApplicationDataFolder() {
    std::wstring folder = sys::Wide(sys::Environment("APPDATA").value_or(""));
    if (IsAbsoluteFolder(folder)) return folder;
    wchar_t* known = nullptr;
    if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_RoamingAppData, KF_FLAG_DEFAULT, nullptr, &known)) && known)
        folder = known;
    CoTaskMemFree(known);
    return IsAbsoluteFolder(folder) ? folder : std::wstring();
}

// The lock is one byte far past what the file holds, so that the holder's name at its
// start stays readable to those who wait.
constexpr DWORD kLockOffsetHigh = 0x40000000;

// Written by the holder once it has the lock: Windows does not say who holds one.
void SayHolder(HANDLE file) {
    std::wstring program(32768, L'\0');
    const DWORD length = GetModuleFileNameW(nullptr, program.data(), DWORD(program.size()));
    program.resize(length < program.size() ? length : 0);
    const std::string text = "held by process " + std::to_string(GetCurrentProcessId()) + ", " + sys::Utf8(program);
    DWORD written;
    if (WriteFile(file, text.data(), DWORD(text.size()), &written, nullptr)) SetEndOfFile(file);
}

std::string Holder(HANDLE file) {
    char text[600];
    DWORD length = 0;
    OVERLAPPED start{};  // from the file's start
    if (!ReadFile(file, text, sizeof text, &length, &start) || length == 0)
        return "Windows does not say which program holds it";
    return Printable(std::string_view(text, length));
}

}  // namespace

BuiltInLanguage::BuiltInLanguage(const char* locale) {
    if (const char* value = std::getenv("LC_ALL")) saved_ = value;
    _putenv(("LC_ALL=" + std::string(locale)).c_str());
}

BuiltInLanguage::~BuiltInLanguage() {
    _putenv(("LC_ALL=" + saved_.value_or("")).c_str());  // "LC_ALL=" removes it
}

std::optional<std::string> SettingsPath(std::string* why) {
    const std::wstring folder = ApplicationDataFolder();
    if (folder.empty()) {
        *why =
            "no settings file: APPDATA is not an absolute folder, and Windows names no application data folder "
            "for this user";
        return std::nullopt;
    }
    std::string path = sys::Utf8(folder);
    std::replace(path.begin(), path.end(), '\\', '/');
    if (path.back() == '/') path.pop_back();
    return path + "/Lumitrail/settings";
}

SettingsLock::~SettingsLock() {
    if (!file_) return;
    // No holder to name once it is released.
    SetFilePointer(file_, 0, nullptr, FILE_BEGIN);
    SetEndOfFile(file_);
    CloseHandle(file_);  // which releases the lock
}

bool SettingsLock::Take(const std::string& path, std::chrono::milliseconds wait, std::string* error) {
    if (!MakeFolders(path, error)) return false;
    const std::string name = path + ".lock";
    HANDLE file = CreateFileW(sys::Wide(name).c_str(), GENERIC_READ | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        *error = name + ": cannot be locked (" + sys::ErrorText(GetLastError()) + ")";
        return false;
    }
    // LockFileEx waits without a bound, or not at all: it is tried a few times a second.
    constexpr std::chrono::milliseconds kTick{50};
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        OVERLAPPED at{};
        at.OffsetHigh = kLockOffsetHigh;
        if (LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
            file_ = file;
            SayHolder(file);
            return true;
        }
        const DWORD code = GetLastError();
        if (code != ERROR_LOCK_VIOLATION) {
            *error = name + ": cannot be locked (" + sys::ErrorText(code) + ")";
            CloseHandle(file);
            return false;
        }
        if (std::chrono::steady_clock::now() - start >= wait) break;
        std::this_thread::sleep_for(std::min<std::chrono::milliseconds>(kTick, wait));
    }
    char waited[32];
    std::snprintf(waited, sizeof waited, "%g s", double(wait.count()) / 1000);
    *error = name + ": another program has been saving settings for " + waited + " (" + Holder(file) +
             "); nothing was saved";
    CloseHandle(file);
    return false;
}
