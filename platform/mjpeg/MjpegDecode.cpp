/*
 * Decodes one JPEG frame with libjpeg into a caller's bottom-up BGR buffer. DecodeMjpegFrame
 * checks its arguments and installs the error manager whose jump buffer lets library errors return
 * into Decode. It destroys the decompressor after Decode whatever the outcome.
 */
#include "platform/mjpeg/MjpegDecode.h"

#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>

#include "jpeg/JpegErrorManager.h"

namespace {

constexpr int BgrBytesPerPixel = 3;

// The setjmp frame: `info` and `errors` live in the caller, nothing here changes after setjmp
// but through the library.
bool Decode(jpeg_decompress_struct& info, JpegErrorManager& errors, const uint8_t* data, size_t length,
    int width, int height, uint8_t* out)
{
    // A library error jumps back here and Decode returns false; the caller still destroys the
    // decompressor.
    if (setjmp(errors.jump))
        return false;
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, data, static_cast<unsigned long>(length));
    if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK)
        return false;
    if (info.image_width != static_cast<JDIMENSION>(width)
        || info.image_height != static_cast<JDIMENSION>(height))
        return false;
    // JCS_EXT_BGR is a libjpeg-turbo extension that writes each pixel as B, G, R bytes.
    info.out_color_space = JCS_EXT_BGR;
    jpeg_start_decompress(&info);
    if (info.output_width != static_cast<JDIMENSION>(width) || info.output_components != BgrBytesPerPixel)
        return false;
    const size_t rowBytes = static_cast<size_t>(width) * BgrBytesPerPixel;
    while (info.output_scanline < info.output_height) {
        // Scanline 0 is the top row and lands in the last output row: for height 480 it goes to
        // offset rowBytes * 479, which makes the rows bottom-up.
        JSAMPROW row = out + rowBytes * (static_cast<size_t>(height) - 1 - info.output_scanline);
        if (jpeg_read_scanlines(&info, &row, 1) != 1)
            return false;
    }
    jpeg_finish_decompress(&info);
    // A frame the library only warned about still counts as failed.
    return info.err->num_warnings == 0;
}

} // namespace

bool DecodeMjpegFrame(const uint8_t* data, size_t length, int width, int height, uint8_t* out)
{
    if (data == nullptr || out == nullptr || length == 0 || width <= 0 || height <= 0)
        return false;
    jpeg_decompress_struct info {};
    JpegErrorManager errors {};
    info.err = UseJpegErrorManager(errors);
    const bool decoded = Decode(info, errors, data, length, width, height, out);
    jpeg_destroy_decompress(&info);
    return decoded;
}
