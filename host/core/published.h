// The descriptor and preference items a module publishes, read in place through their
// 32-bit addresses as a foreign host reads them. Reads are bounded (text lengths, item
// and choice counts), so a broken module shows as truncated data rather than a
// runaway read. Texts are as the module stored them, label markup included.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/blanker.h"

struct PublishedItem {
    uint32_t id = 0;
    std::string label;
    uint32_t kind = 0;  // PrefKindBoolean, PrefKindInteger or PrefKindChoice
    int32_t defaultValue = 0;
    int32_t minValue = 0, maxValue = 0;  // integer items
    std::string format;                  // integer items: the value format
    std::vector<std::string> choices;    // choice items: the labels
};

struct PublishedModule {
    std::string name, description, author;
    std::vector<PublishedItem> items;
};

struct Swatch {
    uint32_t address = 0;  // 0: none
    uint32_t width = 0, height = 0;
    std::vector<uint32_t> pixels;  // ARGB, rows from the top
};

// A choice label split at its text display markup: ESC "l" (left) and ESC "A[hex]" (an
// image) before the text, which then starts after one space.
struct MarkedLabel {
    std::string text;  // as stored, control characters and all
    Swatch swatch;
};
MarkedLabel DecodeLabel(const std::string& label);

// The value put into an integer item's format at its "%ld"; "%%" is a percent sign,
// anything else is text (the module's text never reaches printf).
std::string ApplyFormat(const std::string& format, int32_t value);

// The NUL-ended text at an address, at most 1024 bytes ("" for 0).
std::string TextAt(uint32_t address);
// Everything behind a descriptor (nothing for null).
PublishedModule ReadPublished(const ModuleDescriptor* descriptor);
