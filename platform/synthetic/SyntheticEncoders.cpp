/*
 * Turns an RGB picture into the bytes of a raw camera frame. Layouts that write each pixel
 * independently use a table of per-pixel writers, packed and planar 4:2:2 and 4:2:0 go through
 * libyuv, V210 is packed here by hand, and MJPG is compressed with libjpeg. EncodePicture checks
 * the size, allocates a zero-filled frame and hands every row to EncodeRows. EncodeRows can also
 * re-encode just a band of rows into an existing frame, so a caller can patch only the rows that
 * changed. Dvsd frames are left zero-filled.
 */
#include "platform/synthetic/SyntheticEncoders.h"

#include <algorithm>
#include <climits>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <jpeglib.h>
#include <libyuv.h>

#include "jpeg/JpegErrorManager.h"

namespace {

constexpr int JpegQuality = 90;
constexpr uint8_t OpaqueAlpha = 255;
constexpr uint32_t TenBitAlpha = 3;
constexpr int V210PixelsPerGroup = 6;
constexpr int V210BytesPerGroup = 16;
constexpr int V210PixelsPerBlock = 48;
constexpr int V210BytesPerBlock = 128;

struct Yuv {
    int y, u, v;
};

// Example for white (255, 255, 255): Y = (56100 + 4224) >> 8 = 235, and U and V both come to
// 0x8080 >> 8 = 128.
uint8_t Clamp8(int value)
{
    return static_cast<uint8_t>(std::clamp(value, 0, 255));
}

// Limited-range BT.601 as libyuv computes it for the layouts it encodes.
Yuv ToYuv(const uint8_t* rgb)
{
    const int r = rgb[0], g = rgb[1], b = rgb[2];
    return {Clamp8((66 * r + 129 * g + 25 * b + 0x1080) >> 8),
        Clamp8((112 * b - 74 * g - 38 * r + 0x8080) >> 8), Clamp8((112 * r - 94 * g - 18 * b + 0x8080) >> 8)};
}

// The full-range luma of the luma-only layout.
uint8_t FullRangeLuma(const uint8_t* rgb)
{
    return Clamp8((77 * rgb[0] + 150 * rgb[1] + 29 * rgb[2] + 128) >> 8);
}

// 8 bits widened to 10 and 16 by repeating the top bits, so 255 becomes the largest value.
uint32_t Widen10(int value)
{
    // Example: 255 gives 1020 | 3 = 1023, and 0 stays 0.
    return (static_cast<uint32_t>(value) << 2) | (static_cast<uint32_t>(value) >> 6);
}
uint16_t Widen16(uint8_t value)
{
    // 257 repeats the byte in both halves, so 255 becomes 65535 and 128 becomes 0x8080.
    return static_cast<uint16_t>(value * 257);
}

void PutLE16(uint8_t* out, uint16_t value)
{
    out[0] = static_cast<uint8_t>(value);
    out[1] = static_cast<uint8_t>(value >> 8);
}
void PutLE32(uint8_t* out, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out[i] = static_cast<uint8_t>(value >> (8 * i));
}
void PutBE32(uint8_t* out, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out[i] = static_cast<uint8_t>(value >> (24 - 8 * i));
}

// Per-pixel layouts: bytes per pixel and how one pixel is written from its R, G, B.
struct PixelLayout {
    RawLayout layout;
    int bytesPerPixel;
    void (*write)(uint8_t* out, const uint8_t* rgb);
};

// Each writer reads R, G, B from the picture and writes bytesPerPixel bytes in the layout's order.
// FindPixelLayout searches this table, so a layout listed here never reaches the libyuv, V210 or
// JPEG paths.
const PixelLayout pixelLayouts[] = {
    {RawLayout::Rgb24, 3,
        [](uint8_t* o, const uint8_t* p) {
            o[0] = p[2];
            o[1] = p[1];
            o[2] = p[0];
        }},
    {RawLayout::Rgb32, 4,
        [](uint8_t* o, const uint8_t* p) {
            o[0] = p[2];
            o[1] = p[1];
            o[2] = p[0];
            o[3] = 0;
        }},
    {RawLayout::Argb32, 4,
        [](uint8_t* o, const uint8_t* p) {
            o[0] = p[2];
            o[1] = p[1];
            o[2] = p[0];
            o[3] = OpaqueAlpha;
        }},
    {RawLayout::Rgb565, 2,
        [](uint8_t* o, const uint8_t* p) {
            // Keeps the top 5, 6 and 5 bits. Example: (255, 128, 0) gives (31 << 11) | (32 << 5) |
            // 0 = 0xFC00.
            PutLE16(o, static_cast<uint16_t>(((p[0] >> 3) << 11) | ((p[1] >> 2) << 5) | (p[2] >> 3)));
        }},
    {RawLayout::Rgb555, 2,
        [](uint8_t* o, const uint8_t* p) {
            PutLE16(o, static_cast<uint16_t>(((p[0] >> 3) << 10) | ((p[1] >> 3) << 5) | (p[2] >> 3)));
        }},
    {RawLayout::Rgb8, 1,
        [](uint8_t* o, const uint8_t* p) {
            // Keeps the top 3 bits of red and green and the top 2 of blue, so the byte indexes the
            // palette that Rgb8Palette builds.
            o[0] = static_cast<uint8_t>(((p[0] >> 5) << 5) | ((p[1] >> 5) << 2) | (p[2] >> 6));
        }},
    {RawLayout::Ayuv, 4,
        [](uint8_t* o, const uint8_t* p) {
            const Yuv c = ToYuv(p);
            o[0] = static_cast<uint8_t>(c.v);
            o[1] = static_cast<uint8_t>(c.u);
            o[2] = static_cast<uint8_t>(c.y);
            o[3] = OpaqueAlpha;
        }},
    {RawLayout::R210, 4,
        [](uint8_t* o, const uint8_t* p) {
            PutBE32(o, (Widen10(p[0]) << 20) | (Widen10(p[1]) << 10) | Widen10(p[2]));
        }},
    {RawLayout::A2R10G10B10, 4,
        [](uint8_t* o, const uint8_t* p) {
            PutLE32(o, (TenBitAlpha << 30) | (Widen10(p[0]) << 20) | (Widen10(p[1]) << 10) | Widen10(p[2]));
        }},
    {RawLayout::A2B10G10R10, 4,
        [](uint8_t* o, const uint8_t* p) {
            PutLE32(o, (TenBitAlpha << 30) | (Widen10(p[2]) << 20) | (Widen10(p[1]) << 10) | Widen10(p[0]));
        }},
    {RawLayout::Br16, 6,
        [](uint8_t* o, const uint8_t* p) {
            for (int i = 0; i < 3; ++i)
                PutLE16(o + 2 * i, Widen16(p[i]));
        }},
    {RawLayout::Rb16, 6,
        [](uint8_t* o, const uint8_t* p) {
            for (int i = 0; i < 3; ++i)
                PutLE16(o + 2 * i, Widen16(p[2 - i]));
        }},
    {RawLayout::Ab16, 8,
        [](uint8_t* o, const uint8_t* p) {
            for (int i = 0; i < 3; ++i)
                PutLE16(o + 2 * i, Widen16(p[i]));
            PutLE16(o + 6, Widen16(OpaqueAlpha));
        }},
    {RawLayout::Ar16, 8,
        [](uint8_t* o, const uint8_t* p) {
            for (int i = 0; i < 3; ++i)
                PutLE16(o + 2 * i, Widen16(p[2 - i]));
            PutLE16(o + 6, Widen16(OpaqueAlpha));
        }},
    {RawLayout::Y800, 1, [](uint8_t* o, const uint8_t* p) { o[0] = FullRangeLuma(p); }},
};

const PixelLayout* FindPixelLayout(RawLayout layout)
{
    for (const PixelLayout& entry : pixelLayouts)
        if (entry.layout == layout)
            return &entry;
    return nullptr;
}

bool IsRgbLayout(RawLayout layout)
{
    // Relies on the enum declaring Rgb24 through Rgb8 together; only these layouts honour
    // RowOrder::BottomUp.
    return layout >= RawLayout::Rgb24 && layout <= RawLayout::Rgb8;
}

// The rows [first, end) of a picture.
struct RowBand {
    int first;
    int end;
    int Rows() const { return end - first; }
};

const uint8_t* PixelAt(const RgbPicture& picture, int x, int y)
{
    // Three bytes per pixel with no row padding, as RgbPicture requires.
    return &picture.rgb[(static_cast<size_t>(y) * picture.width + x) * 3];
}

size_t V210RowBytes(int width)
{
    // Rows are padded to whole 128-byte blocks of 48 pixels. Example: width 1280 needs 27 blocks,
    // so 3456 bytes per row.
    return static_cast<size_t>((width + V210PixelsPerBlock - 1) / V210PixelsPerBlock) * V210BytesPerBlock;
}

int Average(int a, int b)
{
    return (a + b + 1) / 2;
}

void EncodePixels(
    const PixelLayout& pixel, const RgbPicture& picture, bool bottomUp, RowBand band, uint8_t* out)
{
    const size_t rowBytes = static_cast<size_t>(picture.width) * pixel.bytesPerPixel;
    for (int y = band.first; y < band.end; ++y) {
        // Bottom-up output places picture row y at frame row height - 1 - y, so a band lands in
        // the same place as it would in a whole-picture encode.
        uint8_t* row = out + rowBytes * (bottomUp ? picture.height - 1 - y : y);
        for (int x = 0; x < picture.width; ++x)
            pixel.write(row + static_cast<size_t>(x) * pixel.bytesPerPixel, PixelAt(picture, x, y));
    }
}

// The band's rows as libyuv's ARGB (bytes B, G, R, A).
std::vector<uint8_t> ArgbRows(const RgbPicture& picture, RowBand band)
{
    const int w = picture.width;
    std::vector<uint8_t> argb(static_cast<size_t>(w) * 4 * band.Rows());
    // RAW is libyuv's name for R, G, B byte order, which matches the picture; only the band's rows
    // are converted.
    libyuv::RAWToARGB(PixelAt(picture, 0, band.first), 3 * w, argb.data(), 4 * w, w, band.Rows());
    return argb;
}

// Packed 4:2:2 through libyuv; YVYU is YUY2 with U and V exchanged.
void EncodePacked422(RawLayout layout, const RgbPicture& picture, RowBand band, uint8_t* out)
{
    const int w = picture.width;
    const std::vector<uint8_t> argb = ArgbRows(picture, band);
    // Packed 4:2:2 uses 2 bytes per pixel, so the band starts at row first times 2w bytes.
    uint8_t* rows = out + static_cast<size_t>(band.first) * 2 * w;
    if (layout == RawLayout::Uyvy) {
        libyuv::ARGBToUYVY(argb.data(), 4 * w, rows, 2 * w, w, band.Rows());
        return;
    }
    libyuv::ARGBToYUY2(argb.data(), 4 * w, rows, 2 * w, w, band.Rows());
    // Swapping bytes 1 and 3 of each 4-byte group turns Y0 U Y1 V into Y0 V Y1 U.
    if (layout == RawLayout::Yvyu)
        for (size_t i = 0; i < static_cast<size_t>(w) * 2 * band.Rows(); i += 4)
            std::swap(rows[i + 1], rows[i + 3]);
}

// 4:2:0 through libyuv; the band starts and ends on even rows.
void EncodePlanar420(RawLayout layout, const RgbPicture& picture, RowBand band, uint8_t* out)
{
    const int w = picture.width, h = picture.height;
    const size_t lumaBytes = static_cast<size_t>(w) * h;
    uint8_t* luma = out + static_cast<size_t>(band.first) * w;
    // Each chroma row covers two luma rows. EncodeRows makes band.first even, so band.first / 2 is
    // exact.
    const size_t chromaRow = static_cast<size_t>(band.first / 2);
    if (layout == RawLayout::Nv12) {
        const std::vector<uint8_t> argb = ArgbRows(picture, band);
        // NV12's interleaved U V plane follows the luma plane and has a stride of w bytes.
        libyuv::ARGBToNV12(argb.data(), 4 * w, luma, w, out + lumaBytes + chromaRow * w, w, w, band.Rows());
        return;
    }
    const size_t chromaBytes = lumaBytes / 4;
    // I420 stores U then V and Yv12 stores V then U, each plane a quarter of the luma bytes with a
    // stride of w / 2. Example: 640x480 has 307200 luma bytes and 76800 per chroma plane.
    uint8_t* uPlane = out + lumaBytes + (layout == RawLayout::Yv12 ? chromaBytes : 0);
    uint8_t* vPlane = out + lumaBytes + (layout == RawLayout::Yv12 ? 0 : chromaBytes);
    const int half = w / 2;
    libyuv::RAWToI420(PixelAt(picture, 0, band.first), 3 * w, luma, w, uPlane + chromaRow * half, half,
        vPlane + chromaRow * half, half, w, band.Rows());
}

void EncodeV210(const RgbPicture& picture, RowBand band, uint8_t* out)
{
    const int w = picture.width;
    const size_t rowBytes = V210RowBytes(w);
    for (int y = band.first; y < band.end; ++y) {
        uint8_t* row = out + rowBytes * y;
        // Each group of 6 pixels takes 16 bytes. Example: width 1280 has 214 groups, and the last
        // group holds only pixels 1278 and 1279.
        for (int group = 0; group * V210PixelsPerGroup < w; ++group) {
            // Samples in stream order Cb0 Y0 Cr0 Y1 Cb1 Y2 Cr1 Y3 Cb2 Y4 Cr2 Y5; pairs past
            // the width (the width is even) stay 0.
            uint32_t samples[12] = {};
            for (int pair = 0; pair < 3; ++pair) {
                const int x = group * V210PixelsPerGroup + 2 * pair;
                if (x >= w)
                    break;
                const Yuv a = ToYuv(PixelAt(picture, x, y));
                const Yuv b = ToYuv(PixelAt(picture, x + 1, y));
                // The two pixels of a pair share one chroma sample, the rounded mean of their U
                // and of their V.
                samples[4 * pair] = Widen10(Average(a.u, b.u));
                samples[4 * pair + 1] = Widen10(a.y);
                samples[4 * pair + 2] = Widen10(Average(a.v, b.v));
                samples[4 * pair + 3] = Widen10(b.y);
            }
            // Each little-endian word holds three 10-bit samples at bits 0, 10 and 20; the top 2
            // bits stay 0.
            for (int word = 0; word < 4; ++word)
                PutLE32(row + group * V210BytesPerGroup + 4 * word,
                    samples[3 * word] | (samples[3 * word + 1] << 10) | (samples[3 * word + 2] << 20));
        }
    }
}

// Compresses into `*buffer` (malloc'd by libjpeg); false on a library error.
bool CompressJpeg(const RgbPicture& picture, unsigned char** buffer, unsigned long* size)
{
    jpeg_compress_struct info {};
    JpegErrorManager errors {};
    info.err = UseJpegErrorManager(errors);
    // A libjpeg error returns here through the error manager's jump buffer. Destroying the
    // compressor releases the library's state, and EncodeJpeg frees any output buffer in either
    // case.
    if (setjmp(errors.jump)) {
        jpeg_destroy_compress(&info);
        return false;
    }
    jpeg_create_compress(&info);
    jpeg_mem_dest(&info, buffer, size);
    info.image_width = static_cast<JDIMENSION>(picture.width);
    info.image_height = static_cast<JDIMENSION>(picture.height);
    info.input_components = 3;
    // The picture's R, G, B triplets match JCS_RGB with 3 components, so rows are passed straight
    // from the picture without copying.
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, JpegQuality, TRUE);
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        // libjpeg takes non-const rows but only reads them during compression.
        JSAMPROW row = const_cast<JSAMPROW>(PixelAt(picture, 0, static_cast<int>(info.next_scanline)));
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    return true;
}

std::vector<uint8_t> EncodeJpeg(const RgbPicture& picture)
{
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    std::vector<uint8_t> frame;
    if (CompressJpeg(picture, &buffer, &size))
        frame.assign(buffer, buffer + size);
    // The memory destination allocates the buffer, so it is freed here after the copy, also on
    // failure, when the frame stays empty.
    std::free(buffer);
    return frame;
}

} // namespace

bool HalvesChromaWidth(RawLayout layout)
{
    switch (layout) {
    case RawLayout::Yuy2:
    case RawLayout::Uyvy:
    case RawLayout::Yvyu:
    case RawLayout::I420:
    case RawLayout::Yv12:
    case RawLayout::Nv12:
    // V210 also pairs its chroma horizontally, so it needs an even width but no even height.
    case RawLayout::V210:
        return true;
    default:
        return false;
    }
}

bool HalvesChromaHeight(RawLayout layout)
{
    return layout == RawLayout::I420 || layout == RawLayout::Yv12 || layout == RawLayout::Nv12;
}

bool LayoutAcceptsSize(RawLayout layout, int width, int height)
{
    // Example: 640x480 passes for every layout, while 641x480 fails for Yuy2 and I420 and 640x481
    // fails for I420, Yv12 and Nv12.
    constexpr int LargestSide = 16384;
    if (width <= 0 || height <= 0 || width > LargestSide || height > LargestSide)
        return false;
    if (HalvesChromaWidth(layout) && width % 2 != 0)
        return false;
    return !HalvesChromaHeight(layout) || height % 2 == 0;
}

int LayoutBitsPerPixel(RawLayout layout)
{
    // Table layouts count whole bytes per pixel, so Rgb565 gives 16 and Ab16 gives 64.
    if (const PixelLayout* pixel = FindPixelLayout(layout))
        return pixel->bytesPerPixel * CHAR_BIT;
    switch (layout) {
    case RawLayout::I420:
    case RawLayout::Yv12:
    case RawLayout::Nv12:
        return 12;
    case RawLayout::Yuy2:
    case RawLayout::Uyvy:
    case RawLayout::Yvyu:
    case RawLayout::Dvsd:
        return 16;
    case RawLayout::V210:
        return 20; // 128 bytes per 48 pixels, rounded down as capture formats state it
    default:
        return 24; // Mjpg
    }
}

size_t LayoutFrameBytes(RawLayout layout, int width, int height)
{
    if (!LayoutAcceptsSize(layout, width, height))
        return 0;
    const size_t pixels = static_cast<size_t>(width) * height;
    switch (layout) {
    case RawLayout::V210:
        return V210RowBytes(width) * height;
    case RawLayout::Dvsd:
        return DvFrameBytes;
    case RawLayout::Mjpg:
        // MJPG has no fixed size; three bytes per pixel serves as the bound a compressed frame is
        // given.
        return pixels * 3;
    default:
        // Example: I420 at 640x480 is 307200 * 12 / 8 = 460800 bytes.
        return pixels * LayoutBitsPerPixel(layout) / CHAR_BIT;
    }
}

std::vector<uint8_t> EncodePicture(RawLayout layout, const RgbPicture& picture, RowOrder order)
{
    const size_t bytes = LayoutFrameBytes(layout, picture.width, picture.height);
    // The picture must hold exactly width * height triplets; otherwise the result is empty.
    if (bytes == 0 || picture.rgb.size() != static_cast<size_t>(picture.width) * picture.height * 3)
        return {};
    if (layout == RawLayout::Mjpg)
        return EncodeJpeg(picture);
    std::vector<uint8_t> frame(bytes);
    EncodeRows(layout, picture, order, 0, picture.height, frame.data());
    return frame;
}

void EncodeRows(
    RawLayout layout, const RgbPicture& picture, RowOrder order, int first, int end, uint8_t* frame)
{
    // The band is clipped to the picture. For I420, Yv12 and Nv12 it is then widened to even
    // bounds so each encoded chroma row covers both of its luma rows. Example: [3, 7) becomes [2,
    // 8).
    RowBand band {std::max(first, 0), std::min(end, picture.height)};
    if (HalvesChromaHeight(layout))
        band = {band.first & ~1, (band.end + 1) & ~1};
    if (band.Rows() <= 0)
        return;
    if (const PixelLayout* pixel = FindPixelLayout(layout))
        EncodePixels(*pixel, picture, IsRgbLayout(layout) && order == RowOrder::BottomUp, band, frame);
    else if (layout == RawLayout::Yuy2 || layout == RawLayout::Uyvy || layout == RawLayout::Yvyu)
        EncodePacked422(layout, picture, band, frame);
    else if (HalvesChromaHeight(layout))
        EncodePlanar420(layout, picture, band, frame);
    else if (layout == RawLayout::V210)
        EncodeV210(picture, band, frame);
    // Dvsd: the zero-filled dummy
}

std::array<uint8_t, 256 * 4> Rgb8Palette()
{
    std::array<uint8_t, 256 * 4> palette {};
    for (int index = 0; index < 256; ++index) {
        // Bit fields of the index: the low 2 bits scale blue over 0..255, bits 2 to 4 scale green
        // and bits 5 to 7 scale red. Example: index 255 gives (255, 255, 255, 0).
        palette[4 * index] = static_cast<uint8_t>((index & 3) * 255 / 3);
        palette[4 * index + 1] = static_cast<uint8_t>(((index >> 2) & 7) * 255 / 7);
        palette[4 * index + 2] = static_cast<uint8_t>((index >> 5) * 255 / 7);
    }
    return palette;
}
