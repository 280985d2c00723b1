#include "platform/mjpeg/MjpegDecode.h"

#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>

namespace {

constexpr int BgrBytesPerPixel = 3;

struct ErrorManager {
    jpeg_error_mgr base;
    std::jmp_buf jump;
};

void ErrorExit(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<ErrorManager*>(info->err)->jump, 1);
}

// Counts warnings (damaged data the library could work around) and prints nothing.
void CountWarning(j_common_ptr info, int level)
{
    if (level < 0)
        ++info->err->num_warnings;
}

// The setjmp frame: `info` and `errors` live in the caller, nothing here changes after setjmp
// but through the library.
bool Decode(jpeg_decompress_struct& info, ErrorManager& errors, const uint8_t* data, size_t length, int width,
    int height, uint8_t* out)
{
    if (setjmp(errors.jump))
        return false;
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, data, static_cast<unsigned long>(length));
    if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK)
        return false;
    if (info.image_width != static_cast<JDIMENSION>(width)
        || info.image_height != static_cast<JDIMENSION>(height))
        return false;
    info.out_color_space = JCS_EXT_BGR;
    jpeg_start_decompress(&info);
    if (info.output_width != static_cast<JDIMENSION>(width) || info.output_components != BgrBytesPerPixel)
        return false;
    const size_t rowBytes = static_cast<size_t>(width) * BgrBytesPerPixel;
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = out + rowBytes * (static_cast<size_t>(height) - 1 - info.output_scanline);
        if (jpeg_read_scanlines(&info, &row, 1) != 1)
            return false;
    }
    jpeg_finish_decompress(&info);
    return info.err->num_warnings == 0;
}

} // namespace

bool DecodeMjpegFrame(const uint8_t* data, size_t length, int width, int height, uint8_t* out)
{
    if (data == nullptr || out == nullptr || length == 0 || width <= 0 || height <= 0)
        return false;
    jpeg_decompress_struct info {};
    ErrorManager errors {};
    info.err = jpeg_std_error(&errors.base);
    errors.base.error_exit = ErrorExit;
    errors.base.emit_message = CountWarning;
    const bool decoded = Decode(info, errors, data, length, width, height, out);
    jpeg_destroy_decompress(&info);
    return decoded;
}
