// Reading what the module publishes as a foreign host does: raw big-endian words and
// NUL-ended texts at 32-bit addresses.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/types.h"

inline uint32_t WordAt(uint32_t address, uint32_t offset = 0) {
    const uint8_t* p = AtAddress<const uint8_t>(address) + offset;
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

inline std::string TextAt(uint32_t address) { return address ? AtAddress<const char>(address) : "<null>"; }

// The words of a null-ended array of addresses, without the null.
inline std::vector<uint32_t> AddressList(uint32_t address) {
    std::vector<uint32_t> list;
    for (uint32_t offset = 0; WordAt(address, offset) != 0 && list.size() < 1000; offset += 4)
        list.push_back(WordAt(address, offset));
    return list;
}

inline std::vector<std::string> TextList(uint32_t address) {
    std::vector<std::string> texts;
    for (uint32_t text : AddressList(address)) texts.push_back(TextAt(text));
    return texts;
}

// A swatch label: ESC "l" ESC "A[" eight hex digits "] " name.
struct SwatchLabelParts {
    bool wellFormed = false;
    uint32_t image = 0;
    std::string name;
};

inline SwatchLabelParts SplitSwatchLabel(const std::string& label) {
    SwatchLabelParts parts;
    if (label.size() < 15 || label.compare(0, 5, "\033l\033A[") != 0 || label.compare(13, 2, "] ") != 0) return parts;
    const std::string digits = label.substr(5, 8);
    if (digits.find_first_not_of("0123456789abcdef") != std::string::npos) return parts;
    parts.wellFormed = true;
    parts.image = uint32_t(std::strtoul(digits.c_str(), nullptr, 16));
    parts.name = label.substr(15);
    return parts;
}

inline uint32_t SwatchPixelAt(uint32_t image, uint32_t x, uint32_t y) { return WordAt(image, 16 + 4 * (y * 17 + x)); }
