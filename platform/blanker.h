// The blanker host's interface: what a blanker module offers and what a host hands it.
//
// A blanker module is a library whose vectors continue after the standard four with
// Describe, CreateInstance, EndInstance and AnimateFrame. The host reads the module's
// descriptor and preference items in place (32-bit big-endian words, 32-bit addresses),
// keeps the user's values under the items' ids, and passes them back as a tag list.
#pragma once

#include "platform/utility.h"

struct BlankerVectors {
    LibraryVectors library;
    struct ModuleDescriptor* (*Describe)(Library* base);
    // An animation for the tag list, or null.
    void* (*CreateInstance)(Library* base, const TagItem* tags);
    int32_t (*EndInstance)(Library* base, void* instance);   // always 0
    int32_t (*AnimateFrame)(Library* base, void* instance);  // always 0
};

inline const BlankerVectors* BlankerVectorsOf(const Library* base) {
    return reinterpret_cast<const BlankerVectors*>(base->vectors);
}

// Tags the host adds to the settings in the create tag list.
constexpr uint32_t TargetTag = 0x80425445;     // ti_Data: address of the DrawTarget
constexpr uint32_t ErrorCodeTag = 0x80425446;  // ti_Data: address of a 32-bit error cell
constexpr uint32_t HostInfoTag = 0x80425448;   // the host's own; modules ignore it

// Where to draw; 24 bytes, big-endian.
struct DrawTarget {
    be32 rastPort;  // address of the RastPort
    be32 screen;    // address of the Screen whose view paces the display, or 0
    be32 reserved1;
    be32 reserved2;
    be32 width;   // signed
    be32 height;  // signed
};
static_assert(sizeof(DrawTarget) == 24);

struct ModuleDescriptor {
    be32 headerCode;  // 7
    be32 signature;   // 'MAGL'
    be32 name;
    be32 description;
    be32 author;
    be32 typeCode;   // 5
    be32 prefItems;  // address of a null-ended array of item addresses
    be32 tailWord;   // 0
};
static_assert(sizeof(ModuleDescriptor) == 32);

constexpr uint32_t kDescriptorHeader = 7;
constexpr uint32_t kDescriptorSignature = 0x4D41474C;
constexpr uint32_t kDescriptorType = 5;

constexpr uint32_t PrefKindBoolean = 1;
constexpr uint32_t PrefKindInteger = 2;
constexpr uint32_t PrefKindChoice = 3;

// Every preference item starts with these words; the kind says what follows.
struct PrefItem {
    be32 id;
    be32 label;
    be32 kind;
    be32 defaultValue;
};
struct PrefIntegerItem {
    PrefItem item;
    be32 minValue;
    be32 maxValue;
    be32 sliderParam;  // 1
    be32 valueFormat;  // address of a text with one %ld
    be32 sliderExtra;  // 0
};
struct PrefChoiceItem {
    PrefItem item;
    be32 choices;  // address of a null-ended array of label addresses
};
static_assert(sizeof(PrefItem) == 16 && sizeof(PrefIntegerItem) == 36 && sizeof(PrefChoiceItem) == 20);

// Markup of the host's text display inside labels: ESC 'l', then ESC "A[address]"
// names an image to show (address in hex digits, of a SwatchImage).
struct SwatchImage {
    be32 width;
    be32 height;
    be32 reserved[2];
    be32 pixels[1];  // width x height ARGB words, rows from the top
};
