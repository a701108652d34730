// Whether a translated text may stand in for its English original.
//
// Translations are outside input. Some texts are handed to printf-style formatters
// (the module's own failure message, the hosts' value formats), and every label goes
// to a host's text display, where control characters are markup (ESC names images by
// address). The catalog compiler applies the same check to our own translations.
#pragma once

#include <cstddef>

constexpr size_t kMaxTranslationBytes = 200;

// True when `text` is at most kMaxTranslationBytes bytes, holds no control character
// (C0, DEL or, in UTF-8, C1) and has exactly the printf conversions of `english`, in the
// same order and spelled the same ("%%" is plain text).
bool UsableTranslation(const char* text, const char* english);
