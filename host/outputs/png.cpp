// PNG files through libpng: read with its simplified interface, which reports errors by
// result, and written with the full one, which lets zlib's level be chosen.
#include "host/outputs/png.h"

#include <png.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "host/core/files.h"
#include "host/program/stop_signal.h"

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

namespace {

constexpr int kMessageSize = 200;

void OnError(png_structp png, png_const_charp text) {
    std::snprintf(static_cast<char*>(png_get_error_ptr(png)), kMessageSize, "%s", text);
    png_longjmp(png, 1);
}

void OnWarning(png_structp, png_const_charp) {}

// ARGB32 rows of any stride, as the RGB bytes of a PNG row.
struct Rows {
    const uint8_t* pixels;
    size_t bytesPerRow;
    uint32_t width, height;

    void Row(uint32_t y, uint8_t* rgb) const {
        const uint8_t* row = pixels + size_t(y) * bytesPerRow;
        for (uint32_t x = 0; x < width; ++x) {
            uint32_t v;
            std::memcpy(&v, row + size_t(x) * 4, 4);
            rgb[x * 3] = uint8_t(v >> 16);
            rgb[x * 3 + 1] = uint8_t(v >> 8);
            rgb[x * 3 + 2] = uint8_t(v);
        }
    }
};

// libpng reports a failure by a long jump back here, so this frame holds nothing that
// needs destroying (the row buffer belongs to the caller). zlib's level 2 writes a
// 1080p picture of the animation about five times faster than its default, for files
// about a tenth larger; one filter for every row (each row against the one above)
// instead of trying all five takes a further third off, for files within 1 % of the
// same size. Rows are converted one at a time, so a picture costs one row of memory.
bool WriteRows(FILE* file, const Rows& rows, uint8_t* rgb, char* message) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, message, OnError, OnWarning);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, rows.width, rows.height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_compression_level(png, 2);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_UP);
    png_write_info(png, info);
    for (uint32_t y = 0; y < rows.height; ++y) {
        // A stop signal drops the picture now rather than after the rest of its rows.
        if (StopRequested()) png_error(png, std::strerror(EINTR));
        rows.Row(y, rgb);
        png_write_row(png, rgb);
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

bool Write(const std::string& path, const Rows& rows, std::string* error) {
    OutputFile file;
    if (!file.Open(path, OutputFile::Use::Stream, error)) return false;
    std::vector<uint8_t> rgb(size_t(rows.width) * 3);
    char message[kMessageSize] = "libpng failed";
    if (!WriteRows(file.stream(), rows, rgb.data(), message)) {
        // A failed write of the stream says more than libpng's "Write Error": the commit
        // gives its reason.
        if (std::ferror(file.stream())) return file.Commit(error);
        *error = "cannot write " + path + ": " + message;
        return false;
    }
    return file.Commit(error);
}

}  // namespace

bool WritePng(const std::string& path, const Picture& picture, std::string* error) {
    if (picture.width == 0 || picture.height == 0 || picture.pixels.size() != size_t(picture.width) * picture.height) {
        *error = "no picture to write to " + path;
        return false;
    }
    return Write(path,
                 {reinterpret_cast<const uint8_t*>(picture.pixels.data()), size_t(picture.width) * 4, picture.width,
                  picture.height},
                 error);
}

bool WritePng(const std::string& path, const BitMap& bitMap, std::string* error) {
    if (bitMap.layout != PixelLayout::ARGB32 || !bitMap.pixels) {
        *error = "cannot write " + path + ": the bitmap is not ARGB32";
        return false;
    }
    return Write(path, {bitMap.pixels, bitMap.bytesPerRow, bitMap.width, bitMap.rows}, error);
}

bool ReadPng(const std::string& path, Picture* picture, std::string* error) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) {
        *error = "cannot read " + path + ": " + image.message;
        return false;
    }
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
