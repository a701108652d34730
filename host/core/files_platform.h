// What files.cpp shares with each system's writer (files_posix.cpp, files_win32.cpp):
// the names of temporary files, so that those a killed program left are told apart and
// removed on either.
#pragma once

#include <ctime>
#include <string>
#include <string_view>

// A temporary file of ours left this long, and held by no writer, was left by a program
// that was killed.
constexpr time_t kStaleSeconds = 10 * 60;
constexpr size_t kRandomLetters = 6;

// Our temporary files are ".NAME.lumitrail-XXXXXX", or ".lumitrail-XXXXXX" beside a
// name too long for that: a pattern no other program's files have. `stem` is the
// folder's part with ".NAME" or without; `random` gives the letters.
std::string TemporaryName(const std::string& stem, const unsigned char (&random)[kRandomLetters]);
bool IsTemporaryName(std::string_view name);
