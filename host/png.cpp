// PNG files through libpng's simplified interface, which reports errors by result.
#include "host/png.h"

#include <png.h>

#include <cstring>

// Moves pictures between memory, where each pixel is a 32-bit number 0xAARRGGBB, and PNG files. A
// bitmap to be written passes through PictureOf, which drops the padding at the end of its rows,
// and then through the Picture overload, which packs plain RGB for libpng. Reading asks libpng for
// RGBA and packs it back into the same numbers. A failure returns false with a message naming the
// path.
Picture PictureOf(const BitMap& bitMap) {
    Picture p;
    p.width = bitMap.width;
    p.height = bitMap.rows;
    p.pixels.resize(size_t(p.width) * p.height);
    for (uint32_t y = 0; y < p.height; ++y)
        std::memcpy(&p.pixels[size_t(y) * p.width], bitMap.pixels + size_t(y) * bitMap.bytesPerRow,
                    size_t(p.width) * 4);
    return p;
}

bool WritePng(const std::string& path, const Picture& picture, std::string* error) {
    if (picture.width == 0 || picture.height == 0 || picture.pixels.size() != size_t(picture.width) * picture.height) {
        *error = "no picture to write to " + path;
        return false;
    }
    // Three bytes a pixel, alpha left out: 0x80112233 is stored as 11 22 33.
    std::vector<uint8_t> rgb(picture.pixels.size() * 3);
    for (size_t i = 0; i < picture.pixels.size(); ++i) {
        const uint32_t v = picture.pixels[i];
        rgb[i * 3] = uint8_t(v >> 16);
        rgb[i * 3 + 1] = uint8_t(v >> 8);
        rgb[i * 3 + 2] = uint8_t(v);
    }
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = picture.width;
    image.height = picture.height;
    image.format = PNG_FORMAT_RGB;
    // The first 0 says that the samples are 8-bit already, the second that rows follow each other
    // without padding, as rgb is filled.
    if (!png_image_write_to_file(&image, path.c_str(), 0, rgb.data(), 0, nullptr)) {
        *error = "cannot write " + path + ": " + image.message;
        return false;
    }
    return true;
}

bool WritePng(const std::string& path, const BitMap& bitMap, std::string* error) {
    if (bitMap.layout != PixelLayout::ARGB32 || !bitMap.pixels) {
        *error = "cannot write " + path + ": the bitmap is not ARGB32";
        return false;
    }
    return WritePng(path, PictureOf(bitMap), error);
}

bool ReadPng(const std::string& path, Picture* picture, std::string* error) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) {
        *error = "cannot read " + path + ": " + image.message;
        return false;
    }
    // Setting the format between the two read calls makes libpng convert whatever the file holds
    // to 8-bit RGBA. PNG_IMAGE_SIZE depends on it, so the buffer is sized after this.
    image.format = PNG_FORMAT_RGBA;
    std::vector<uint8_t> rgba(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr)) {
        *error = "cannot read " + path + ": " + image.message;
        png_image_free(&image);
        return false;
    }
    picture->width = image.width;
    picture->height = image.height;
    picture->pixels.resize(size_t(image.width) * image.height);
    for (size_t i = 0; i < picture->pixels.size(); ++i) {
        const uint8_t* p = &rgba[i * 4];
        picture->pixels[i] = uint32_t(p[3]) << 24 | uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
    }
    return true;
}
