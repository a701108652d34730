// The largest picture the system makes or draws into: the bitmaps of graphics.library
// and those made on a host's memory have no side longer than kMaxPictureSide and no
// more than kMaxPicturePixels in all; softgl binds to nothing with a longer side.
#pragma once

#include <cstdint>

namespace sys {

constexpr uint32_t kMaxPictureSide = 16384;
constexpr uint64_t kMaxPicturePixels = uint64_t(64) << 20;

constexpr bool PictureFits(int64_t width, int64_t height) {
    return width >= 1 && height >= 1 && width <= kMaxPictureSide && height <= kMaxPictureSide &&
           uint64_t(width * height) <= kMaxPicturePixels;
}

}  // namespace sys
