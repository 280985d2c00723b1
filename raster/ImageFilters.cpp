/*
 * Implements whole-raster operations: moving one bit plane between rasters, rotating row pointers,
 * and the box, median, threshold, plane, grey and edge filters over image frames. Frame filters
 * start from ResultFrameFor, build a new raster of the wanted class, fill it row by row and attach
 * it only on success, so any failure leaves a result frame without a raster. Chain filters go
 * through FilterChain, which links one result per source frame in order. Many reads go through
 * SelectRow, so the source raster's selected line is shared state that these calls move. The
 * window filters keep per-column running state that is updated as the window slides down, so rows
 * must be produced in order from row 0.
 */
#include "raster/ImageFilters.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <optional>

#include "raster/ImageFrame.h"
#include "raster/Palette.h"
#include "raster/PixelCode.h"
#include "raster/PixelLine.h"
#include "raster/Raster2D.h"
#include "raster/RowArithmetic.h"
#include "raster/SampleMath.h"
#include "raster/UsageCount.h"

namespace {

constexpr int32_t OneBitDepth = 1;
constexpr int PlaneByteMask = 0xFF;
constexpr uint32_t RgbChannels = 3;
constexpr uint32_t RgbaChannels = 4;
constexpr uint32_t ByteMask = 0xFF;
constexpr uint32_t MaxPlaneShift = 0xFF;
constexpr int32_t MaxMedianBits = 16;
constexpr uint32_t EdgeMinimumSize = 10;
constexpr uint32_t GradientBias = 0x80000000U;
// Used with ScaleShift by EdgeFilter to map the output's maximum to 255 without division per
// pixel.
constexpr uint32_t ScaleNumerator = 0xFFFFFFFFU;
constexpr uint32_t ScaleShift = 24;
constexpr uint32_t MaxSmoothPasses = 0xFFFF;

} // namespace

void ExtractBitPlane2D(Raster2DAbstract* destination, Raster2DAbstract* source, int plane)
{
    // A raster onto itself could only copy plane 0 of a 1-bit raster over itself.
    if (!destination || !source || destination == source || destination->GetBitsPerPixel() != OneBitDepth
        || destination->Size != source->Size || plane < 0 || plane >= source->GetBitsPerPixel()
        || !source->RowData)
        return;
    // The rasters may differ in height; only rows present in both are touched.
    const uint32_t rows = std::min(destination->Rows, source->Rows);
    // Counting down with y-- > 0 visits rows-1 to 0 without unsigned wrap, and row 0 is the last
    // one selected.
    for (uint32_t y = rows; y-- > 0;) {
        uint8_t* packed = destination->GetRow(y);
        if (packed && source->SelectRow(y))
            source->GetBitPlane(packed, static_cast<uint8_t>(plane));
    }
}

void InsertBitPlane2D(int plane, Raster2DAbstract* destination, Raster2DAbstract* source)
{
    // Only the low byte of plane is used, so 257 acts as 1, and -1 becomes 255, which any integer
    // depth of up to 255 bits refuses.
    const int lowByte = plane & PlaneByteMask;
    if (!destination || !source || destination == source || lowByte >= destination->GetBitsPerPixel()
        || !destination->RowData || !source->RowData || source->GetBitsPerPixel() != OneBitDepth
        || source->Size < destination->Size)
        return;
    const uint32_t rows = std::min(destination->Rows, source->Rows);
    for (uint32_t y = rows; y-- > 0;) {
        const uint8_t* packed = source->GetRow(y);
        if (packed && destination->SelectRow(y))
            destination->SetBitPlane(packed, static_cast<uint8_t>(lowByte));
    }
}

namespace {

// An array of `count` elements from the C++ allocator, or null when memory runs out or the byte
// length passes the raster library's limit.
template <class T> std::unique_ptr<T[]> TryAllocate(uint64_t count)
{
    // The length is checked in bits per element, e.g. 32 for uint32_t.
    if (!CheckedByteLength(count, sizeof(T) * CHAR_BIT))
        return nullptr;
    // The () value-initialises the array to zeros; the box filter's column sums and the median
    // filter's per-column counts rely on starting at 0.
    return std::unique_ptr<T[]>(new (std::nothrow) T[count]());
}

// A raster of the source's class with the given size; null when that class has no factory code.
Ref<Raster2DAbstract> MakeRasterLike(const Raster2DAbstract& source, uint32_t width, uint32_t height)
{
    const int32_t bits = source.GetBitsPerPixel();
    const uint8_t channels = source.GetChannels();
    // The factory is chosen by channel count, with the depth split per channel, e.g. a 24-bit,
    // 3-channel raster asks for ColourCode(8). Any other channel count leaves the raster null.
    Raster2DAbstract* raster = nullptr;
    if (channels == 1)
        raster = MakeRaster2D(GreyCode(bits), width, height);
    else if (channels == RgbChannels)
        raster = MakeRaster2DRGB(ColourCode(bits / static_cast<int32_t>(RgbChannels)), width, height);
    else if (channels == RgbaChannels)
        raster = MakeRaster2DRGBA(ColourCode(bits / static_cast<int32_t>(RgbaChannels)), width, height);
    Ref<Raster2DAbstract> result(raster);
    // A raster whose depth, channel count or rows differ from the source's is discarded, so
    // callers can read and write both rasters with the same layout.
    if (result
        && (result->GetBitsPerPixel() != bits || result->GetChannels() != channels || !result->RowData))
        result.reset();
    return result;
}

// A frame for a filter's result: the source's placement and properties, and nothing shared.
ImageFrame ResultFrameFor(const ImageFrame& source)
{
    ImageFrame result(source, false);
    result.Clear();
    return result;
}

// One result frame per frame of the chain, in order; the chain ends early when memory runs out.
template <class FrameFilter> ImageFrame FilterChain(const ImageFrame& chain, FrameFilter filter)
{
    // The first result is the returned frame itself; later results are allocated with nothrow new,
    // so a failed allocation truncates the chain instead of throwing.
    ImageFrame head = filter(chain);
    ImageFrame* tail = &head;
    for (const ImageFrame* frame = chain.Next.get(); frame; frame = frame->Next.get()) {
        tail->Next.reset(new (std::nothrow) ImageFrame(filter(*frame)));
        if (!tail->Next)
            break;
        tail = tail->Next.get();
    }
    return head;
}

bool HasPicture(const ImageFrame& frame)
{
    return frame.GetKind() != ImageFrame::KindNone;
}

// Frames whose samples the window filters may combine: a picture whose samples are not indexes.
bool IsFilterable(const ImageFrame& frame)
{
    const int kind = frame.GetKind();
    return kind == ImageFrame::KindGrey || kind == ImageFrame::KindTrueColour;
}

bool IsValidWindow(uint32_t window)
{
    return window >= 1 && window <= FilterMaxWindow;
}

// The grey level (R + G + B) / 3 of a colour packed as R | G << 8 | B << 16.
uint32_t PackedGrey(uint32_t packed)
{
    // Example: 0x00FF8040 has R 0x40 (64), G 0x80 (128), B 0xFF (255), giving 447 / 3 = 149.
    return ((packed & ByteMask) + (packed >> CHAR_BIT & ByteMask) + (packed >> 2 * CHAR_BIT & ByteMask))
        / RgbChannels;
}

// The working line of the box filter: each row is converted (SetLine, GetLine) into a line of
// byte channels, 8-bit grey, 8-bit RGB or RGBA, or the three bytes of a 24-bit packed true-colour
// sample, whose byte planes are filtered and converted back.
Ref<Raster1DAbstract> MakeByteLine(const ImageFrame& frame)
{
    // Callers check IsFilterable first, so the frame has a raster here.
    const Raster2DAbstract& raster = *frame.Raster;
    const uint32_t width = raster.Size;
    Raster1DAbstract* line = nullptr;
    // Channel count is tested before kind: a 1-channel true-colour raster holds packed samples and
    // gets a 24-bit line, whose three byte planes are R, G and B.
    if (raster.GetChannels() == RgbaChannels)
        line = MakeRaster1DRGBA(Rgb8Code, width);
    else if (raster.GetChannels() == RgbChannels)
        line = MakeRaster1DRGB(Rgb8Code, width);
    else if (frame.GetKind() == ImageFrame::KindTrueColour)
        line = MakeRaster1D(Grey24Code, width);
    else
        line = MakeRaster1D(Grey8Code, width);
    Ref<Raster1DAbstract> result(line);
    // A line without a buffer counts as a failed allocation.
    if (result && !result->Data)
        result.reset();
    return result;
}

uint32_t BytePlaneCount(const Raster1DAbstract& byteLine)
{
    // Example: an RGBA line of 8-bit channels has 32 bits, so 4 planes; Grey24 gives 3; Grey8
    // gives 1.
    return static_cast<uint32_t>(byteLine.GetBitsPerPixel()) / CHAR_BIT;
}

// One row of the box filter: the rounded mean of `window` column sums around every column.
void BoxRow(const uint32_t* columnSums, uint32_t width, uint32_t window, uint8_t* out)
{
    // The running sum starts as columns -half to -half + window - 1, clamped, which is the window
    // of column 0.
    const int64_t half = window / 2;
    const uint64_t area = uint64_t {window} * window;
    uint64_t sum = 0;
    for (int64_t k = 0; k < window; ++k)
        sum += columnSums[ClampIndex(k - half, width)];
    // Each step adds the column entering at the right and drops the one leaving at the left. The
    // step after the last column still reads clamped indexes, so it stays inside the array.
    for (int64_t x = 0; x < width; ++x) {
        // Rounds to nearest: with window 3, area is 9, and a sum of 40 gives (40 + 4) / 9 = 4. A
        // column sum is at most 255 × 255, so 64 bits hold the row sum easily.
        out[x] = static_cast<uint8_t>((sum + area / 2) / area);
        sum += columnSums[ClampIndex(x - half + window, width)];
        sum -= columnSums[ClampIndex(x - half, width)];
    }
}

ImageFrame BoxFilterFrame(const ImageFrame& frame, uint32_t window)
{
    ImageFrame result = ResultFrameFor(frame);
    if (!IsFilterable(frame))
        return result;
    Raster2DAbstract& source = *frame.Raster;
    const uint32_t width = source.Size;
    const uint32_t height = source.Rows;
    Ref<Raster2DAbstract> filtered = MakeRasterLike(source, width, height);
    Ref<Raster1DAbstract> in = MakeByteLine(frame);
    Ref<Raster1DAbstract> out = MakeByteLine(frame);
    if (!filtered || !in || !out)
        return result;
    const uint32_t planes = BytePlaneCount(*in);
    // Plane-major layout: the sum of plane p, column x sits at p * width + x.
    auto columnSums = TryAllocate<uint32_t>(uint64_t {planes} * width);
    auto bytes = TryAllocate<uint8_t>(width);
    if (!columnSums || !bytes)
        return result;

    // Sums over the window's rows, kept per column and plane and moved down row by row.
    const auto addRow = [&](int64_t y, void (*update)(uint32_t*, const uint8_t*, size_t)) {
        // The row is clamped, so rows above or below the image repeat the edge row.
        if (!source.SelectRow(static_cast<uint32_t>(ClampIndex(y, height))))
            return;
        in->SetLine(&source);
        for (uint32_t p = 0; p < planes; ++p) {
            // Byte p of every sample lands in bytes, then its values are added to or subtracted
            // from that plane's column sums.
            in->GetBytePlane(bytes.get(), static_cast<uint8_t>(p * CHAR_BIT));
            update(columnSums.get() + uint64_t {p} * width, bytes.get(), width);
        }
    };
    const int64_t half = window / 2;
    // Primes the sums with the window of row 0. With window 3 the rows -1, 0, 1 clamp to 0, 0, 1,
    // so the top row counts twice.
    for (int64_t k = 0; k < window; ++k)
        addRow(k - half, AddBytesTo32);
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t p = 0; p < planes; ++p) {
            BoxRow(columnSums.get() + uint64_t {p} * width, width, window, bytes.get());
            out->SetBytePlane(bytes.get(), static_cast<uint8_t>(p * CHAR_BIT));
        }
        // A destination row that cannot be selected stays as MakeRasterLike left it.
        if (filtered->SelectRow(y))
            out->GetLine(filtered.get());
        // Removing row y - half and adding row y - half + window turns the sums into the window of
        // row y + 1. Nothing moves after the last row.
        if (y + 1 < height) {
            addRow(y - half, SubBytesFrom32);
            addRow(y - half + window, AddBytesTo32);
        }
    }
    result.AttachRaster(filtered.get());
    return result;
}

// How the median filter splits a picture's samples into 16-bit channel values.
enum class ChannelSplit {
    Raw, // one channel: the raw sample
    PackedBytes, // three channels: the bytes of a 24-bit packed true-colour sample
    Colour, // R, G, B (and A) of a colour raster
};

struct ChannelLayout {
    ChannelSplit split;
    uint32_t channels;
};

// The layout for a frame, or none when its values do not fit the 16-bit window.
std::optional<ChannelLayout> MedianLayout(const ImageFrame& frame)
{
    if (!IsFilterable(frame))
        return std::nullopt;
    const Raster2DAbstract& raster = *frame.Raster;
    const int32_t bits = raster.GetBitsPerPixel();
    const uint32_t channels = raster.GetChannels();
    if (bits <= 0)
        return std::nullopt;
    if (channels >= RgbChannels) {
        // Example: 48-bit RGB gives 16 bits per channel and is taken; 96-bit RGB gives 32 and is
        // refused.
        if (bits / static_cast<int32_t>(channels) > MaxMedianBits)
            return std::nullopt;
        return ChannelLayout {ChannelSplit::Colour, channels};
    }
    // A single-channel true-colour sample is split into its three low bytes.
    if (frame.GetKind() == ImageFrame::KindTrueColour)
        return ChannelLayout {ChannelSplit::PackedBytes, RgbChannels};
    if (bits > MaxMedianBits)
        return std::nullopt;
    return ChannelLayout {ChannelSplit::Raw, 1};
}

// Row y of the raster as channel values: channel c of pixel x at values[c * width + x].
// Colour rasters are read through their line, which this moves.
void ReadChannels(Raster2DAbstract& raster, const ChannelLayout& layout, uint32_t y, uint16_t* values)
{
    const uint32_t width = raster.Size;
    // Only colour rasters need the row selected; the other paths read by (y, x) through GetPixel.
    if (layout.split == ChannelSplit::Colour && !raster.SelectRow(y))
        return;
    for (uint32_t x = 0; x < width; ++x) {
        if (layout.split == ChannelSplit::Colour) {
            PixelRGB pixel;
            raster.GetRGB(x, &pixel);
            const uint32_t components[] = {pixel.R, pixel.G, pixel.B, pixel.A};
            for (uint32_t c = 0; c < layout.channels; ++c)
                values[c * width + x] = static_cast<uint16_t>(components[c]);
            continue;
        }
        const uint32_t sample = raster.GetPixel(y, x);
        for (uint32_t c = 0; c < layout.channels; ++c)
            values[c * width + x] = static_cast<uint16_t>(
                layout.split == ChannelSplit::Raw ? sample : sample >> (c * CHAR_BIT) & ByteMask);
    }
}

// The inverse of ReadChannels.
void WriteChannels(Raster2DAbstract& raster, const ChannelLayout& layout, uint32_t y, const uint16_t* values)
{
    const uint32_t width = raster.Size;
    if (layout.split == ChannelSplit::Colour && !raster.SelectRow(y))
        return;
    for (uint32_t x = 0; x < width; ++x) {
        if (layout.split == ChannelSplit::Colour) {
            // Zero-filled so that a 3-channel write sets A to 0.
            uint32_t components[RgbaChannels] = {};
            for (uint32_t c = 0; c < layout.channels; ++c)
                components[c] = values[c * width + x];
            const PixelRGB pixel {components[0], components[1], components[2], components[3]};
            raster.SetRGB(x, &pixel);
            continue;
        }
        uint32_t sample = 0;
        for (uint32_t c = 0; c < layout.channels; ++c)
            sample |= uint32_t {values[c * width + x]} << (c * CHAR_BIT);
        raster.SetPixel(y, x, sample);
    }
}

ImageFrame MedianFilterFrame(const ImageFrame& frame, uint32_t window)
{
    ImageFrame result = ResultFrameFor(frame);
    const std::optional<ChannelLayout> layout = MedianLayout(frame);
    if (!layout)
        return result;
    Raster2DAbstract& source = *frame.Raster;
    const uint32_t width = source.Size;
    const uint32_t height = source.Rows;
    const uint64_t values = uint64_t {layout->channels} * width;
    // Each sorted block has SortedFirstValue header slots before its values: columns hold window
    // values, the window array holds window × window.
    const uint64_t columnBlock = SortedFirstValue + window;
    const uint64_t windowBlock = SortedFirstValue + uint64_t {window} * window;
    Ref<Raster2DAbstract> filtered = MakeRasterLike(source, width, height);
    auto columns = TryAllocate<uint16_t>(values * columnBlock);
    auto sorted = TryAllocate<uint16_t>(windowBlock);
    auto rowValues = TryAllocate<uint16_t>(values);
    auto dropped = TryAllocate<uint16_t>(values);
    if (!filtered || !columns || !sorted || !rowValues || !dropped)
        return result;

    // One sorted array per channel and column holds the column's values in the window's rows.
    const auto column = [&](uint64_t channel, int64_t x) {
        // Clamping x makes columns outside the image reuse the edge column's array.
        return columns.get() + (channel * width + static_cast<uint64_t>(ClampIndex(x, width))) * columnBlock;
    };
    for (uint64_t i = 0; i < values; ++i)
        columns[i * columnBlock + SortedCapacitySlot] = static_cast<uint16_t>(window);
    const int64_t half = window / 2;
    // Fills each column array with the rows of row 0's window, edge rows repeated as in the box
    // filter.
    for (int64_t k = 0; k < window; ++k) {
        ReadChannels(source, *layout, static_cast<uint32_t>(ClampIndex(k - half, height)), rowValues.get());
        for (uint64_t i = 0; i < values; ++i)
            SortedInsert(columns.get() + i * columnBlock, rowValues[i]);
    }

    // Index of the picked value: window 3 gives 4, the fifth of nine, the median. Window 2 gives
    // 2, the upper of the two middle values among four.
    const uint16_t middle = static_cast<uint16_t>(uint64_t {window} * window / 2);
    for (uint32_t y = 0; y < height; ++y) {
        // The window moves along the row a column at a time: out goes one column, in comes the next.
        for (uint32_t c = 0; c < layout->channels; ++c) {
            // The window array is rebuilt for each row and channel from the current column arrays.
            sorted[SortedCapacitySlot] = static_cast<uint16_t>(windowBlock - SortedFirstValue);
            sorted[SortedCountSlot] = 0;
            for (int64_t k = 0; k < window; ++k)
                SortedMerge(sorted.get(), column(c, k - half));
            for (int64_t x = 0; x < width; ++x) {
                // rowValues is used here as the output row; it is not refilled from the source
                // until WriteChannels has stored it.
                rowValues[c * width + x] = sorted[SortedFirstValue + middle];
                // The leaving column's values are removed and the entering column's merged in,
                // keeping window × window values.
                SortedRemoveAll(sorted.get(), column(c, x - half));
                SortedMerge(sorted.get(), column(c, x - half + window));
            }
        }
        WriteChannels(*filtered, *layout, y, rowValues.get());
        if (y + 1 < height) {
            // Each column array drops one value of the leaving row and gains one of the entering
            // row, so it keeps exactly window values. At the edges both rows clamp.
            const auto leaving = static_cast<uint32_t>(ClampIndex(y - half, height));
            const auto entering = static_cast<uint32_t>(ClampIndex(y - half + window, height));
            ReadChannels(source, *layout, leaving, dropped.get());
            ReadChannels(source, *layout, entering, rowValues.get());
            for (uint64_t i = 0; i < values; ++i) {
                SortedRemove(columns.get() + i * columnBlock, dropped[i]);
                SortedInsert(columns.get() + i * columnBlock, rowValues[i]);
            }
        }
    }
    result.AttachRaster(filtered.get());
    return result;
}

ImageFrame ThresholdFrame(const ImageFrame& frame, uint32_t level)
{
    ImageFrame result = ResultFrameFor(frame);
    if (!HasPicture(frame))
        return result;
    const Raster2DAbstract& source = *frame.Raster;
    const bool trueColour = frame.GetKind() == ImageFrame::KindTrueColour;
    Ref<Raster2DAbstract> bits(MakeRaster2D(Grey1Code, source.Size, source.Rows));
    if (!bits || !bits->RowData)
        return result;
    for (uint32_t y = 0; y < source.Rows; ++y)
        for (uint32_t x = 0; x < source.Size; ++x) {
            const uint32_t sample = source.GetPixel(y, x);
            // A true-colour sample is read as packed RGB. Example: level 100 and sample 0x00FF8040
            // give grey 149 > 100, so the bit is 1.
            bits->SetPixel(y, x, (trueColour ? PackedGrey(sample) : sample) > level ? 1 : 0);
        }
    result.AttachRaster(bits.get());
    return result;
}

// Fills a new raster of the frame's size, one row at a time, from the source row selected first.
template <class FillRow> ImageFrame PlaneImage(const ImageFrame& frame, int pixelCode, FillRow fillRow)
{
    ImageFrame result = ResultFrameFor(frame);
    if (!HasPicture(frame))
        return result;
    Raster2DAbstract& source = *frame.Raster;
    Ref<Raster2DAbstract> plane(MakeRaster2D(pixelCode, source.Size, source.Rows));
    if (!plane || !plane->RowData)
        return result;
    for (uint32_t y = 0; y < source.Rows; ++y)
        if (source.SelectRow(y))
            fillRow(source, plane->GetRow(y));
    result.AttachRaster(plane.get());
    // The new raster takes the source's palette.
    result.AttachPalette(frame.Palette);
    return result;
}

} // namespace

void RotateRowsUp(Raster2DAbstract* raster)
{
    // Only the pointers move, not pixel data: rows A, B, C become B, C, A.
    if (raster && raster->RowData && raster->Rows > 1)
        std::rotate(raster->RowData, raster->RowData + 1, raster->RowData + raster->Rows);
}

ImageFrame BitPlaneImage(const ImageFrame& frame, uint8_t plane)
{
    return PlaneImage(frame, Grey1Code,
        [plane](const Raster1DAbstract& row, uint8_t* out) { row.GetBitPlane(out, plane); });
}

ImageFrame BytePlaneImage(const ImageFrame& frame, uint8_t n)
{
    // n = 31 gives shift 248, the last one that fits the uint8_t parameter; n = 32 gives 256,
    // which would wrap, so it is skipped.
    const uint32_t shift = uint32_t {n} * CHAR_BIT;
    return PlaneImage(frame, Grey8Code, [shift](const Raster1DAbstract& row, uint8_t* out) {
        // No sample is that wide: the plane stays 0.
        if (shift <= MaxPlaneShift)
            row.GetBytePlane(out, static_cast<uint8_t>(shift));
    });
}

ImageFrame BoxFilter(const ImageFrame& chain, uint32_t window)
{
    // A window of 0 or above FilterMaxWindow gives a default frame, not a chain.
    if (!IsValidWindow(window))
        return ImageFrame();
    return FilterChain(chain, [window](const ImageFrame& frame) { return BoxFilterFrame(frame, window); });
}

ImageFrame MedianFilter(const ImageFrame& frame, uint32_t window)
{
    if (!IsValidWindow(window))
        return ImageFrame();
    // Unlike BoxFilter, only this frame is filtered; its Next chain is not followed.
    return MedianFilterFrame(frame, window);
}

ImageFrame ThresholdImage(const ImageFrame& chain, uint32_t level)
{
    return FilterChain(chain, [level](const ImageFrame& frame) { return ThresholdFrame(frame, level); });
}

void ConvertToGrey(ImageFrame& chain)
{
    for (ImageFrame* frame = &chain; frame; frame = frame->Next.get()) {
        const int kind = frame->GetKind();
        if (kind == ImageFrame::KindPalette || kind == ImageFrame::KindTrueColour) {
            // Frames of these kinds have a raster.
            const Raster2DAbstract& source = *frame->Raster;
            Ref<Raster2DAbstract> grey(MakeRaster2D(Grey8Code, source.Size, source.Rows));
            if (!grey || !grey->RowData)
                continue;
            for (uint32_t y = 0; y < source.Rows; ++y)
                for (uint32_t x = 0; x < source.Size; ++x) {
                    const uint32_t sample = source.GetPixel(y, x);
                    const uint32_t colour
                        = kind == ImageFrame::KindPalette ? frame->Palette->GetValue(sample) : sample;
                    grey->SetPixel(y, x, PackedGrey(colour));
                }
            frame->AttachRaster(grey.get());
        }
        // Runs for every frame that is not skipped, including frames already grey.
        frame->AttachPalette(nullptr);
    }
}

namespace {

// Row y of a width x height image of 32-bit values, with y clamped into the image.
uint32_t* ImageRow(uint32_t* image, int64_t y, uint32_t width, uint32_t height)
{
    // Clamping makes row -1 read row 0 and row height read row height - 1, which gives the
    // smoothing and gradients their edge rows.
    return image + static_cast<uint64_t>(ClampIndex(y, height)) * width;
}

// Combines the two biased gradients of one row into the output of an edge mode.
void EdgeRow(EdgeMode mode, uint32_t width, const uint32_t* gx, const uint32_t* gy, const uint32_t* bias,
    uint32_t* out)
{
    switch (mode) {
    case EdgeMode::GradientX:
        std::copy(gx, gx + width, out);
        break;
    case EdgeMode::GradientY:
        std::copy(gy, gy + width, out);
        break;
    case EdgeMode::AbsGradientX:
        AbsDiff32(width, out, bias, gx);
        break;
    case EdgeMode::AbsGradientY:
        AbsDiff32(width, out, bias, gy);
        break;
    case EdgeMode::AbsGradientSum:
        // Each gradient is at most 2^31 - 1 away from the bias, so the sum fits.
        for (uint32_t x = 0; x < width; ++x)
            out[x] = (gx[x] > GradientBias ? gx[x] - GradientBias : GradientBias - gx[x])
                + (gy[x] > GradientBias ? gy[x] - GradientBias : GradientBias - gy[x]);
        break;
    case EdgeMode::Magnitude:
        for (uint32_t x = 0; x < width; ++x) {
            // The bias is taken off as doubles, so negative gradients square correctly: dx 3 and
            // dy 4 give 5.
            const double dx = static_cast<double>(gx[x]) - GradientBias;
            const double dy = static_cast<double>(gy[x]) - GradientBias;
            out[x] = TruncLow32(std::round(std::sqrt(dx * dx + dy * dy)));
        }
        break;
    case EdgeMode::Smoothed:
        // EdgeFilter uses the smoothed picture directly in this mode and never calls this function
        // with it.
        break;
    }
}

} // namespace

void EdgeFilter(Raster2DAbstract* raster, int mode, uint16_t levelCount)
{
    // The mode range is checked against the enum's first and last values, 0 to 6.
    if (!raster || !raster->RowData || raster->Size < EdgeMinimumSize || raster->Rows < EdgeMinimumSize
        || mode < static_cast<int>(EdgeMode::Smoothed) || mode > static_cast<int>(EdgeMode::AbsGradientSum))
        return;
    const auto edgeMode = static_cast<EdgeMode>(mode);
    const uint32_t width = raster->Size;
    const uint32_t height = raster->Rows;
    const uint64_t pixels = uint64_t {width} * height;
    auto image = TryAllocate<uint32_t>(pixels);
    auto work = TryAllocate<uint32_t>(pixels);
    auto rowsX = TryAllocate<uint32_t>(width);
    auto rowsY = TryAllocate<uint32_t>(width);
    auto bias = TryAllocate<uint32_t>(width);
    // Rows are read as 32-bit grey through wide and written back as 8-bit through bytes.
    Ref<Raster1DAbstract> wide(MakeRaster1D(Grey32Code, width));
    Ref<Raster1DAbstract> bytes(MakeRaster1D(Grey8Code, width));
    if (!image || !work || !rowsX || !rowsY || !bias || !wide || !wide->Data || !bytes || !bytes->Data)
        return;

    for (uint32_t y = 0; y < height; ++y) {
        // A row that cannot be selected ends the call before anything is written, so the raster
        // stays unchanged.
        if (!raster->SelectRow(y))
            return;
        wide->SetLine(raster);
        std::memcpy(ImageRow(image.get(), y, width, height), wide->Data, width * sizeof(uint32_t));
    }

    // Example: GradientX with levelCount 0 gives 1 pass; levelCount 65535 plus 1 is capped at
    // 65535.
    const uint32_t passes = std::min<uint32_t>(
        uint32_t {levelCount} + (edgeMode == EdgeMode::Smoothed ? 0 : 1), MaxSmoothPasses);
    for (uint32_t y = 0; y < height; ++y)
        SmoothLine121(static_cast<uint16_t>(passes), ImageRow(image.get(), y, width, height), width);
    for (uint32_t pass = 0; pass < passes; ++pass) {
        for (int64_t y = 0; y < height; ++y)
            SmoothLines121(width, ImageRow(image.get(), y - 1, width, height),
                ImageRow(work.get(), y, width, height), ImageRow(image.get(), y, width, height),
                ImageRow(image.get(), y + 1, width, height));
        std::swap(image, work);
    }

    // After the swaps the smoothed picture is in image, so work is free to take the gradients.
    uint32_t* output = image.get();
    if (edgeMode != EdgeMode::Smoothed) {
        std::fill(bias.get(), bias.get() + width, GradientBias);
        for (int64_t y = 0; y < height; ++y) {
            // The horizontal gradient comes from the row itself; the vertical one is half the
            // difference of the rows below and above, clamped at the edges.
            GradientLine32(width, rowsX.get(), ImageRow(image.get(), y, width, height));
            HalfDifference32(rowsY.get(), ImageRow(image.get(), y + 1, width, height),
                ImageRow(image.get(), y - 1, width, height), width);
            EdgeRow(edgeMode, width, rowsX.get(), rowsY.get(), bias.get(),
                ImageRow(work.get(), y, width, height));
        }
        output = work.get();
    }

    // The image is at least 10 × 10, so the range is never empty.
    const uint32_t maximum = *std::max_element(output, output + pixels);
    // Example: maximum 1000 gives scale 4294967; 1000 × 4294967 >> 24 is 255, and 500 gives 127.
    // Since row[x] ≤ maximum, the product never passes 0xFFFFFFFF and every byte is at most 255.
    const uint32_t scale = maximum == 0 ? 0 : ScaleNumerator / maximum;
    for (uint32_t y = 0; y < height; ++y) {
        const uint32_t* row = ImageRow(output, y, width, height);
        for (uint32_t x = 0; x < width; ++x)
            bytes->Data[x] = static_cast<uint8_t>(uint64_t {row[x]} * scale >> ScaleShift);
        if (raster->SelectRow(y))
            raster->SetLine(bytes.get());
    }
}
