#include "app/PreviewBitmap.h"

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstring>
#include <vector>

#include <cairo.h>

#include <wx/bitmap.h>
#include <wx/dc.h>
#include <wx/graphics.h>

#include "raster/Raster1D.h"

namespace {

constexpr int FixedPointShift = 16;
constexpr uint32_t ByteMax = 255;
constexpr cairo_format_t PictureFormat = CAIRO_FORMAT_RGB24; // 32 bits: unused, R, G, B from the top
constexpr uint32_t OpaqueBits = 0xFF000000u; // the unused byte, set as the drawing layer sets it
constexpr int RedShift = 16;
constexpr int GreenShift = 8;
constexpr uint32_t GreyToPixel = 0x010101u; // one byte into R, G and B
constexpr int PixelBytes = 4;

uint32_t PackPixel(uint32_t red, uint32_t green, uint32_t blue)
{
    return OpaqueBits | red << RedShift | green << GreenShift | blue;
}

// One colour component of `bits` bits as a byte: deeper samples keep their top bits, shallower ones
// repeat their bits, so the largest value gives 255.
uint32_t ComponentByte(uint32_t value, int bits)
{
    if (bits <= 0 || bits == CHAR_BIT)
        return std::min(value, ByteMax);
    if (bits > CHAR_BIT)
        return std::min(value >> std::min(bits - CHAR_BIT, 31), ByteMax);
    const uint32_t largest = (1u << bits) - 1;
    return std::min(value, largest) * ByteMax / largest;
}

bool HasPicture(const Raster2DAbstract& raster)
{
    return raster.Size != 0 && raster.Rows != 0 && raster.RowData;
}

// For each of `width` output pixels, the byte offset in a source row of `sourceWidth` pixels of
// `pixelBytes` bytes of the pixel it shows: nearest neighbour in 16.16 fixed-point steps.
std::vector<uint32_t> SourceOffsets(uint32_t sourceWidth, int width, uint32_t pixelBytes)
{
    const uint64_t step
        = (static_cast<uint64_t>(sourceWidth) << FixedPointShift) / static_cast<uint64_t>(width);
    std::vector<uint32_t> offsets(static_cast<size_t>(width));
    uint64_t position = 0;
    for (uint32_t& offset : offsets) {
        offset = static_cast<uint32_t>(position >> FixedPointShift) * pixelBytes;
        position += step;
    }
    return offsets;
}

// Writes the raster scaled to width x height as PictureFormat pixels, rows `rowStride` bytes apart
// from `pixels` (4-byte aligned). The raster has rows (HasPicture). Columns come from a table made
// once; an output row showing the same source row as the one above is a copy of it.
void ScaleRasterRows(Raster2DAbstract& raster, int width, int height, uint8_t* pixels, ptrdiff_t rowStride)
{
    const uint64_t yStep
        = (static_cast<uint64_t>(raster.Rows) << FixedPointShift) / static_cast<uint64_t>(height);
    const int bits = raster.GetBitsPerPixel();
    const int channels = std::max<int>(raster.GetChannels(), 1);
    const int componentBits = bits > 0 ? bits / channels : CHAR_BIT;
    // Rows read directly: 8-bit grey and R, G, B bytes; every other kind through its line.
    const bool grey8 = bits == CHAR_BIT && channels == 1;
    const bool rgb24 = bits == 3 * CHAR_BIT && channels == 3;
    const std::vector<uint32_t> offsets = SourceOffsets(raster.Size, width, rgb24 ? 3 : 1);
    const uint64_t sourceRowBytes = static_cast<uint64_t>(raster.Size) * 3;
    const auto wideEnd = std::partition_point(offsets.begin(), offsets.end(),
        [&](uint32_t offset) { return offset + uint64_t {sizeof(uint32_t)} <= sourceRowBytes; });
    const size_t outputRowBytes = static_cast<size_t>(width) * PixelBytes;
    uint32_t previousY = UINT32_MAX;
    for (int j = 0; j < height; ++j, pixels += rowStride) {
        const auto y = static_cast<uint32_t>((static_cast<uint64_t>(j) * yStep) >> FixedPointShift);
        if (y == previousY) {
            std::memcpy(pixels, pixels - rowStride, outputRowBytes);
            continue;
        }
        previousY = y;
        const uint8_t* row = raster.GetRow(y);
        auto* out = reinterpret_cast<uint32_t*>(pixels);
        if (grey8) {
            for (const uint32_t offset : offsets)
                *out++ = OpaqueBits | row[offset] * GreyToPixel;
        } else if (rgb24) {
            // One 4-byte load per pixel (R, G, B and the next byte), except where it would pass
            // the row's end.
            for (auto offset = offsets.begin(); offset != wideEnd; ++offset) {
                uint32_t bytes;
                std::memcpy(&bytes, row + *offset, sizeof bytes);
                *out++ = OpaqueBits | __builtin_bswap32(bytes) >> CHAR_BIT;
            }
            for (auto offset = wideEnd; offset != offsets.end(); ++offset) {
                const uint8_t* source = row + *offset;
                *out++ = PackPixel(source[0], source[1], source[2]);
            }
        } else {
            Raster1DAbstract* line = raster.SelectRow(y);
            for (const uint32_t x : offsets) {
                PixelRGB pixel;
                line->GetRGB(x, &pixel);
                *out++ = PackPixel(ComponentByte(pixel.R, componentBits),
                    ComponentByte(pixel.G, componentBits), ComponentByte(pixel.B, componentBits));
            }
        }
    }
}

} // namespace

void PreviewBitmap::SurfaceRelease::operator()(cairo_surface_t* surface) const
{
    cairo_surface_destroy(surface);
}

PreviewBitmap::PreviewBitmap() = default;
PreviewBitmap::~PreviewBitmap() = default;
PreviewBitmap::PreviewBitmap(PreviewBitmap&&) noexcept = default;
PreviewBitmap& PreviewBitmap::operator=(PreviewBitmap&&) noexcept = default;

wxSize PreviewBitmap::GetSize() const
{
    if (!surface_)
        return {0, 0};
    return {cairo_image_surface_get_width(surface_.get()), cairo_image_surface_get_height(surface_.get())};
}

const uint8_t* PreviewBitmap::Pixels() const
{
    return surface_ ? cairo_image_surface_get_data(surface_.get()) : nullptr;
}

void PreviewBitmap::Reset()
{
    surface_.reset();
}

bool PreviewBitmap::Prepare(int width, int height)
{
    if (GetSize() == wxSize(width, height)) {
        cairo_surface_flush(surface_.get()); // drawing still pending on it ends before pixels change
        return true;
    }
    surface_.reset(cairo_image_surface_create(PictureFormat, width, height));
    if (cairo_surface_status(surface_.get()) != CAIRO_STATUS_SUCCESS)
        surface_.reset();
    return IsOk();
}

void PreviewBitmap::Draw(wxDC& dc) const
{
    if (!surface_)
        return;
    wxGraphicsContext* context = dc.GetGraphicsContext();
    auto* cairo = context ? static_cast<cairo_t*>(context->GetNativeContext()) : nullptr;
    if (!cairo) {
        // A device context that does not draw through the drawing layer gets a toolkit bitmap.
        dc.DrawBitmap(wxBitmap(ConvertToImage()), 0, 0, false);
        return;
    }
    Draw(cairo);
}

void PreviewBitmap::Draw(cairo_t* cairo) const
{
    if (!surface_)
        return;
    cairo_save(cairo); // the source is restored, so the context keeps no hold on the surface
    cairo_set_source_surface(cairo, surface_.get(), 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cairo), CAIRO_FILTER_NEAREST);
    cairo_paint(cairo);
    cairo_restore(cairo);
}

wxImage PreviewBitmap::ConvertToImage() const
{
    if (!surface_)
        return {};
    cairo_surface_t* surface = surface_.get();
    cairo_surface_flush(surface);
    const wxSize size = GetSize();
    wxImage image(size, false);
    if (!image.IsOk())
        return {};
    const uint8_t* row = cairo_image_surface_get_data(surface);
    const ptrdiff_t stride = cairo_image_surface_get_stride(surface);
    unsigned char* out = image.GetData();
    for (int y = 0; y < size.y; ++y, row += stride)
        for (int x = 0; x < size.x; ++x) {
            uint32_t pixel;
            std::memcpy(&pixel, row + static_cast<ptrdiff_t>(x) * PixelBytes, sizeof pixel);
            *out++ = static_cast<unsigned char>(pixel >> RedShift);
            *out++ = static_cast<unsigned char>(pixel >> GreenShift);
            *out++ = static_cast<unsigned char>(pixel);
        }
    return image;
}

void RasterToBitmap(Raster2DAbstract* raster, PreviewBitmap& bitmap, int width, int height)
{
    if (!raster || width <= 0 || height <= 0 || !HasPicture(*raster) || !bitmap.Prepare(width, height)) {
        bitmap.Reset();
        return;
    }
    cairo_surface_t* surface = bitmap.surface_.get();
    ScaleRasterRows(*raster, width, height, cairo_image_surface_get_data(surface),
        cairo_image_surface_get_stride(surface));
    cairo_surface_mark_dirty(surface);
}
