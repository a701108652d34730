// host/outputs/: the commands that write files, render (pictures, a video, a trace)
// and replay (a trace drawn again), and the writers: PNG (this file) and video through
// ffmpeg (video.h). It uses host/program/, host/command_line/, host/core/, platform/,
// softgl/ and system/.
//
// Pictures in PNG files: written from ARGB32 bitmaps and pictures, read into pictures.
//
// Files are written as 8-bit RGB: the alpha byte of the ARGB words is not kept (the
// module's pictures leave it at whatever the blending made of the cleared 0). Files
// are read as 8-bit RGBA; a file without alpha gives 0xFF.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/graphics.h"

// 32-bit ARGB words in native byte order, alpha in the top byte, rows packed.
struct Picture {
    uint32_t width = 0, height = 0;
    std::vector<uint32_t> pixels;

    uint32_t at(uint32_t x, uint32_t y) const { return pixels[size_t(y) * width + x]; }
};

// The bitmap's pixels as a picture (the bitmap must have the ARGB32 layout).
Picture PictureOf(const BitMap& bitMap);

// False with a one-line message naming the file.
bool WritePng(const std::string& path, const Picture& picture, std::string* error);
bool WritePng(const std::string& path, const BitMap& bitMap, std::string* error);
bool ReadPng(const std::string& path, Picture* picture, std::string* error);
