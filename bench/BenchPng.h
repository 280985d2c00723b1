#pragma once

#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include <png.h>

// 8-bit RGB rows (top row first) through libpng with the least code, as a user of the library
// would call it: stdio files, default compression. libpng jumps back into these functions on an
// error; no object with a destructor lives in them.

inline constexpr int PngRgbBitDepth = 8;
inline constexpr size_t PngRgbChannels = 3;

// False when the file cannot be written.
inline bool WritePngRgb(const char* path, const uint8_t* rgb, uint32_t width, uint32_t height)
{
    std::FILE* file = std::fopen(path, "wb");
    if (!file)
        return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    bool written = false;
    if (info && setjmp(png_jmpbuf(png)) == 0) {
        png_init_io(png, file);
        png_set_IHDR(png, info, width, height, PngRgbBitDepth, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
            PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        for (uint32_t y = 0; y < height; ++y)
            png_write_row(png, rgb + size_t {y} * width * PngRgbChannels);
        png_write_end(png, nullptr);
        written = true;
    }
    png_destroy_write_struct(&png, &info);
    return std::fclose(file) == 0 && written;
}

// The rows of a width x height 8-bit RGB file in a new buffer (freed with std::free), or null
// when the file holds another picture or cannot be read.
inline uint8_t* ReadPngRgb(const char* path, uint32_t width, uint32_t height)
{
    std::FILE* file = std::fopen(path, "rb");
    if (!file)
        return nullptr;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    uint8_t* rgb = static_cast<uint8_t*>(std::malloc(size_t {width} * height * PngRgbChannels));
    bool read = false;
    if (info && rgb && setjmp(png_jmpbuf(png)) == 0) {
        png_init_io(png, file);
        png_read_info(png, info);
        if (png_get_image_width(png, info) == width && png_get_image_height(png, info) == height
            && png_get_color_type(png, info) == PNG_COLOR_TYPE_RGB
            && png_get_bit_depth(png, info) == PngRgbBitDepth) {
            for (uint32_t y = 0; y < height; ++y)
                png_read_row(png, rgb + size_t {y} * width * PngRgbChannels, nullptr);
            png_read_end(png, nullptr);
            read = true;
        }
    }
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(file);
    if (!read)
        std::free(rgb);
    return read ? rgb : nullptr;
}
