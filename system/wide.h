// Windows: text between the UTF-8 the system's code and the module use and the UTF-16
// the wide calls take. The narrow calls read paths in the ANSI code page, which cannot
// name every folder ("français" is lost on some systems), so every path goes wide.
#pragma once

#include <optional>
#include <string>

namespace sys {

// Empty for text that is not UTF-8.
std::wstring Wide(const std::string& text);
std::string Utf8(const std::wstring& text);
// Windows' own words for an error code (GetLastError's), in the user's language,
// without the closing full stop; the code in hex when Windows has none.
std::string ErrorText(unsigned long code);
// An environment variable, read wide (the narrow getenv goes through the ANSI code
// page); none when it is not set.
std::optional<std::string> Environment(const char* name);

}  // namespace sys
