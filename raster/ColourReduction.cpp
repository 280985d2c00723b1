/*
 * Implements ReduceColours. A true-colour frame is scanned with a bitmap of all 2^24 packed
 * colours and, when few enough are found, rewritten as a 4- or 8-bit index raster with a sorted
 * palette. A paletted frame of 5 to 8 bits using at most 16 entries is renumbered into a 4-bit
 * raster. Both paths build a new raster and palette and hand them to Replace, which attaches them
 * only when both exist.
 */
#include "raster/ColourReduction.h"

#include <algorithm>
#include <array>
#include <new>
#include <vector>

#include "raster/ImageFrame.h"
#include "raster/Palette.h"
#include "raster/PixelCode.h"
#include "raster/Raster2D.h"
#include "raster/UsageCount.h"

namespace {

constexpr uint32_t PackedColours = 1u << 24; // every R | G << 8 | B << 16
constexpr uint32_t MaxPaletteColours = 256;
constexpr uint32_t MaxNibbleColours = 16;
constexpr int NibbleIndexBits = 4;
constexpr int ByteIndexBits = 8;
constexpr int PaletteChannelBits = 8;
constexpr int MinIndexBits = 5; // indexed rasters of 5 to 8 bits per pixel are packed
constexpr int MaxIndexBits = 8;
constexpr uint32_t IndexCount = 256;
constexpr int PackedSampleBits = 24; // 8-bit RGB, or a 24-bit sample read as packed colour
constexpr int Packed565Bits = 16;
constexpr int ColourChannels = 3;

// Rasters whose packed values hold their colours exactly: 8-bit RGB, 5-6-5, and 24-bit samples
// (which count as true colour).
bool PackedValueIsExact(const Raster2DAbstract& raster)
{
    const int bits = raster.GetBitsPerPixel();
    const int channels = raster.GetChannels();
    // 24 bits count whatever the channel count; 16 bits only with three channels.
    return bits == PackedSampleBits || (channels == ColourChannels && bits == Packed565Bits);
}

// A new grey raster of `bits` per pixel and the source's size, pixel (y, x) = index(source pixel).
template <class IndexOf>
Raster2DAbstract* IndexedCopy(const Raster2DAbstract& source, int bits, IndexOf indexOf)
{
    const uint32_t width = source.GetPixelCount();
    Raster2DAbstract* indexed = MakeRaster2D(GreyCode(bits), width, source.Rows);
    // A failed allocation returns null and skips the loop.
    for (uint32_t y = 0; indexed && y < source.Rows; ++y)
        for (uint32_t x = 0; x < width; ++x)
            indexed->SetPixel(y, x, indexOf(source.GetPixel(y, x)));
    return indexed;
}

// Attaches the new raster and palette; when either is missing both are dropped and the frame stays.
void Replace(ImageFrame& frame, Raster2DAbstract* raster, APalette* palette)
{
    Ref<Raster2DAbstract> rasterHold(raster);
    Ref<APalette> paletteHold(palette);
    if (!raster || !palette)
        return;
    frame.AttachPalette(palette);
    frame.AttachRaster(raster);
}

uint32_t ReduceTrueColour(ImageFrame& frame, uint32_t maxColours)
{
    const Raster2DAbstract& raster = *frame.Raster;
    if (!PackedValueIsExact(raster))
        return 0;
    std::vector<bool> seen;
    try {
        // The bool vector is bit-packed (about 2 MiB); if even that fails, the frame is left as it
        // is.
        seen.resize(PackedColours);
    } catch (const std::bad_alloc&) {
        return 0;
    }
    uint32_t found = 0;
    std::array<uint32_t, MaxPaletteColours> colours {}; // the first ones found
    const uint32_t width = raster.GetPixelCount();
    // Stops as soon as the count reaches maxColours and returns that count without touching the
    // frame; with maxColours 3 and five colours, it returns 3 at the third new one.
    for (uint32_t y = raster.Rows; y-- > 0;) {
        for (uint32_t x = 0; x < width; ++x) {
            // Bits above the 24 colour bits are ignored.
            const uint32_t colour = raster.GetPixel(y, x) & (PackedColours - 1);
            if (seen[colour])
                continue;
            seen[colour] = true;
            if (found < MaxPaletteColours)
                colours[found] = colour;
            if (++found == maxColours)
                return maxColours;
        }
    }
    // Only the first 256 colours were kept, so a larger count can only be reported.
    if (found > MaxPaletteColours)
        return found;

    const auto end = colours.begin() + found;
    std::sort(colours.begin(), end);
    // 16 colours give 4 bits and a 16-entry palette; 17 give 8 bits and 256 entries.
    const int bits = found <= MaxNibbleColours ? NibbleIndexBits : ByteIndexBits;
    APalette* palette = BuildPalette(1u << bits, PaletteChannelBits);
    for (uint32_t i = 0; palette && i < found; ++i)
        palette->SetValue(i, colours[i]);
    Raster2DAbstract* indexed = IndexedCopy(raster, bits, [&](uint32_t colour) {
        // Every pixel colour is in the sorted distinct list, so the binary search lands on its own
        // entry.
        return static_cast<uint32_t>(std::lower_bound(colours.begin(), end, colour) - colours.begin());
    });
    Replace(frame, indexed, palette);
    return found;
}

void PackPaletteIndexes(ImageFrame& frame, uint32_t maxColours)
{
    const Raster2DAbstract& raster = *frame.Raster;
    std::array<bool, IndexCount> used {};
    const uint32_t width = raster.GetPixelCount();
    for (uint32_t y = 0; y < raster.Rows; ++y)
        for (uint32_t x = 0; x < width; ++x)
            used[raster.GetPixel(y, x) % IndexCount] = true;
    std::array<uint32_t, IndexCount> newIndex {};
    uint32_t usedCount = 0;
    // Used entries keep their order: indexes 3, 7 and 200 become 0, 1 and 2.
    for (uint32_t index = 0; index < IndexCount; ++index)
        if (used[index])
            newIndex[index] = usedCount++;
    if (usedCount > MaxNibbleColours)
        return;

    // At least one entry per used colour, whatever the maximum; the old channel width is kept.
    const APalette& old = *frame.Palette;
    APalette* palette
        = BuildPalette(std::max(maxColours, usedCount), old.GetBitsPerPixel() / old.GetChannels());
    for (uint32_t index = 0; palette && index < IndexCount; ++index) {
        if (!used[index])
            continue;
        PixelRGB colour;
        old.GetRGB(index, &colour);
        palette->SetRGB(newIndex[index], &colour);
    }
    Raster2DAbstract* packed
        = IndexedCopy(raster, NibbleIndexBits, [&](uint32_t index) { return newIndex[index % IndexCount]; });
    Replace(frame, packed, palette);
}

} // namespace

uint32_t ReduceColours(ImageFrame* frame, uint32_t maxColours)
{
    if (frame == nullptr || maxColours == 0 || frame->Raster == nullptr)
        return 0;
    if (frame->GetKind() == ImageFrame::KindTrueColour)
        return ReduceTrueColour(*frame, maxColours);
    const int bits = frame->Raster->GetBitsPerPixel();
    // Only single-channel rasters of 5 to 8 bits with a palette are renumbered; this path always
    // returns 0.
    if (frame->Palette && frame->Raster->GetChannels() == 1 && bits >= MinIndexBits && bits <= MaxIndexBits)
        PackPaletteIndexes(*frame, maxColours);
    return 0;
}
