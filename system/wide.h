// Windows: text between the UTF-8 the system's code and the module use and the UTF-16
// the wide calls take. The narrow calls read paths in the ANSI code page, which cannot
// name every folder ("français" is lost on some systems), so every path goes wide.
#pragma once

#include <string>

namespace sys {

// Empty for text that is not UTF-8.
std::wstring Wide(const std::string& text);
std::string Utf8(const std::wstring& text);

}  // namespace sys
