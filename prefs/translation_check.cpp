/*
 * Decides in a fixed order whether a translation can be used: present, short enough, free of
 * control characters and, for a format, with the same conversions as the English text. The
 * conversion test walks both texts in step, one conversion at a time, and ignores the words
 * between them.
 */
#include "prefs/translation_check.h"

#include <cstring>

namespace {

// The next conversion of a printf format at or after p: its start and length, 0 at
// the end of the text, -1 when the text ends inside one or it is no conversion.
int NextConversion(const char*& p) {
    for (; *p; ++p) {
        if (*p != '%') continue;
        if (p[1] == '%') {
            ++p;
            continue;
        }
        // Takes flags, width, precision and length together: in "%-5ld" it spans three characters,
        // and the function returns 5. A space is a flag, so "100% of" holds the conversion "% o".
        const size_t modifiers = std::strspn(p + 1, "-+ #0123456789.*hlLqjzt");
        const char conversion = p[1 + modifiers];
        // The NUL is tested separately because strchr would find it at the end of its list.
        if (conversion == '\0' || !std::strchr("diouxXeEfFgGaAcspn", conversion)) return -1;
        return int(modifiers) + 2;
    }
    return 0;
}

bool SameConversions(const char* text, const char* english) {
    for (;;) {
        const int a = NextConversion(text);
        const int b = NextConversion(english);
        // Differing results also cover one text running out of conversions before the other.
        if (a != b || a < 0) return false;
        if (a == 0) return true;
        if (std::strncmp(text, english, size_t(a)) != 0) return false;
        text += a;
        english += a;
    }
}

bool HasControlCharacter(const char* text) {
    // Unsigned bytes keep UTF-8 bytes from 0x80 up from comparing as negative, and so as below
    // 0x20.
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
        if (*p < 0x20 || *p == 0x7F) return true;
        if (*p == 0xC2 && p[1] >= 0x80 && p[1] <= 0x9F) return true;  // U+0080..U+009F
    }
    return false;
}

}  // namespace

TranslationFault CheckTranslation(const char* text, const char* english, TextUse use) {
    if (!text || !english) return TranslationFault::Missing;
    // Comes before the scans below, so they run only on a text known to end within 200 bytes.
    if (strnlen(text, kMaxTranslationBytes + 1) > kMaxTranslationBytes) return TranslationFault::TooLong;
    if (HasControlCharacter(text)) return TranslationFault::ControlCharacter;
    if (use == TextUse::Format && !SameConversions(text, english)) return TranslationFault::OtherConversions;
    return TranslationFault::None;
}

static_assert(kMaxTranslationBytes == 200, "the description below names the limit");

const char* DescribeFault(TranslationFault fault) {
    switch (fault) {
    case TranslationFault::None: return "usable";
    case TranslationFault::Missing: return "no text";
    case TranslationFault::TooLong: return "longer than 200 bytes";
    case TranslationFault::ControlCharacter: return "a control character";
    case TranslationFault::OtherConversions: return "printf conversions other than the English text's";
    }
    return "";
}
