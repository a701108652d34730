// Whether a translated text may stand in for its English original.
//
// Translations are outside input. Every text goes to a host's text display, where
// control characters are markup (ESC names images by address), and some texts reach
// printf-style formatters: the module's own failure message and the hosts' value
// formats, and the failure reports, which a host may show through a formatter of
// its own. Those are formats and keep exactly the English conversions; every other
// text is shown as it stands, so a percent sign there is just a percent sign. The
// catalog compiler applies the same check to our own translations.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr size_t kMaxTranslationBytes = 200;

enum class TextUse : uint8_t {
    Shown,   // shown as it stands
    Format,  // handed to a formatter
};

enum class TranslationFault : uint8_t {
    None,
    Missing,           // no text at all
    TooLong,           // more than kMaxTranslationBytes bytes
    ControlCharacter,  // C0, DEL or, in UTF-8, C1
    OtherConversions,  // a format whose printf conversions are not the English ones
};

// What keeps `text` from standing in for `english`, or None. A format must have
// exactly the printf conversions of `english`, in the same order and spelled the same
// ("%%" is plain text).
TranslationFault CheckTranslation(const char* text, const char* english, TextUse use);

// The reason in a few words, for the catalog compiler's messages.
const char* DescribeFault(TranslationFault fault);
