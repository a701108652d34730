/*
 * Converts text between UTF-8 and UTF-16, and reads environment variables and error messages
 * through the wide calls. Each conversion asks Windows for the length first, then fills a string
 * of that size.
 */
#include "system/wide.h"

#include <windows.h>

#include <cstdio>

namespace sys {

std::wstring Wide(const std::string& text) {
    // Invalid UTF-8 makes this call return 0, so the result is empty, as it is for empty text.
    const int length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), int(text.size()), nullptr, 0);
    std::wstring wide(size_t(length > 0 ? length : 0), L'\0');
    if (length > 0) MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), wide.data(), length);
    return wide;
}

std::string Utf8(const std::wstring& text) {
    const int length = WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0, nullptr, nullptr);
    std::string narrow(size_t(length > 0 ? length : 0), '\0');
    if (length > 0)
        WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), narrow.data(), length, nullptr, nullptr);
    return narrow;
}

std::optional<std::string> Environment(const char* name) {
    const std::wstring wide = Wide(name);
    const DWORD length = GetEnvironmentVariableW(wide.c_str(), nullptr, 0);
    std::wstring value(length, L'\0');
    // The first call counts the closing NUL, the second does not: "de" gives 3, then 2. Any other
    // result, such as a value that grew in between, counts as not set.
    if (length == 0 || GetEnvironmentVariableW(wide.c_str(), value.data(), length) != length - 1) return std::nullopt;
    value.pop_back();
    return Utf8(value);
}

std::string ErrorText(unsigned long code) {
    wchar_t* text = nullptr;
    const DWORD length =
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    // On failure text is null and length 0, so words stays empty and the hex form below is used.
    std::wstring words(text ? text : L"", length);
    LocalFree(text);
    while (!words.empty() &&
           (words.back() == L'\n' || words.back() == L'\r' || words.back() == L' ' || words.back() == L'.'))
        words.pop_back();
    if (!words.empty()) return Utf8(words);
    char hex[32];
    std::snprintf(hex, sizeof hex, "error 0x%lx", code);
    return hex;
}

}  // namespace sys
