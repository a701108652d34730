// The opener's preferences: its strings, the background swatch labels, the eleven
// preference items and the descriptor that hosts read in place.
//
// PrefsData is a plain record that lives in the opener's data block (cleared exchange
// memory), so every record, array and text that a host reads through a 32-bit
// address is a member of it or comes from the opener's pool: the English texts and
// the fixed choice texts are copied in, catalog texts come from the locale library's
// exchange memory. A zero-filled PrefsData is empty.
//
// Order of use, per opener: OpenStringCatalog, BuildPrefs, then Descriptor and
// GetLocalizedString as often as needed; ReleasePrefs, CloseStringCatalog.
//
// Translations are outside input: a catalog text is used only where it could stand
// for the English text (prefs/translation_check.h); otherwise the English one is.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/blanker.h"
#include "platform/locale.h"
#include "prefs/swatches.h"

constexpr const char* kModuleName = "Lumitrail";
constexpr const char* kModuleMaker = "Lumitrail developers";

constexpr int32_t kStringCount = 91;
constexpr int kColourNameCount = 35;        // the colour table's names, "Random Colour" first
constexpr int kBackgroundChoiceCount = 34;  // all but the last colour
constexpr size_t kEnglishTextCapacity = 1536;
constexpr int kFixedTextCount = 16;  // "30", "25", .. "0.05"

struct PrefsData {
    // ---- read by hosts in place
    ModuleDescriptor descriptor;
    be32 items[12];  // the eleven records and a null end
    PrefIntegerItem particleCount;
    PrefIntegerItem clearInterval;
    PrefChoiceItem updatesPerSecond;
    PrefChoiceItem backgroundColour;
    PrefChoiceItem fadeTime;
    PrefChoiceItem movementSpeed;
    PrefChoiceItem colourScheme;
    PrefChoiceItem shape;
    PrefChoiceItem shapeSize;
    PrefItem rotateShapes;
    PrefChoiceItem fillShapes;
    // choice label addresses, each list ended by 0
    be32 updateChoices[6];
    be32 fadeChoices[13];
    be32 speedChoices[8];
    be32 schemeChoices[8];
    be32 shapeChoices[9];
    be32 sizeChoices[7];
    be32 fillChoices[5];
    char name[10];
    char author[24];
    char fixedTexts[kFixedTextCount][5];
    char englishTexts[kEnglishTextCapacity];

    // ---- read by the locale library in place
    TagItem catalogTags[3];
    char builtInLanguage[8];

    // ---- the opener's own
    LocaleBase* locale;  // null when locale.library is not open
    Catalog* catalog;    // null when no catalog is open
    const char* builtInStrings[kStringCount];
    const char* colourNames[kColourNameCount];
    be32* backgroundLabels;  // from the pool: the labels' addresses and a null end
    SwatchLabel swatches[kBackgroundChoiceCount];
};

// Opens locale.library and the catalog for the user's language, if there is one, and
// fills the built-in English strings.
void OpenStringCatalog(PrefsData& data, ExecBase* exec);
// Colour names, swatch labels (from the pool), items, item array, descriptor. False
// when an allocation failed, after giving back what it made.
bool BuildPrefs(PrefsData& data, ExecBase* exec, void* pool);
ModuleDescriptor* Descriptor(PrefsData& data);
// Gives back the labels, their images and the label array.
void ReleasePrefs(PrefsData& data, ExecBase* exec, void* pool);
void CloseStringCatalog(PrefsData& data, ExecBase* exec);

// The text of a string id: the catalog's, when it has a usable one, else the fallback,
// which is the English text when null. An unknown id gives the fallback, or "".
const char* GetLocalizedString(const PrefsData& data, int32_t id, const char* fallback);

// String 1 ("Could not open %s v%ld") for a library and version, at most 200
// bytes and a NUL, cut to `size` before a character that would not fit whole.
void FormatOpenFailure(const PrefsData& data, char* out, size_t size, const char* library, int32_t version);
