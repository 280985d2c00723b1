#pragma once

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "formats/ImageFormatList.h"
#include "raster/PixelCode.h"
#include "raster/Raster2D.h"
#include "raster/UsageCount.h"

#include "WriterPictures.h"

// What a round trip through a writer and LoadImageFile must give back: the depths the writers are
// given, the tolerance of lossy formats, the widths of padding formats, and the comparison of the
// loaded picture with the saved one.

// Largest difference of a sample byte allowed for lossy formats; all others must be exact.
inline const struct {
    const char* extension;
    int tolerance;
} LossyFormats[] = {
    {".JPG", 24}, {".JPEG", 24}, {".WEBP", 24},
    {".AAI", 1}, // alpha 254 in a picture without 255 loads as opaque
};

// Formats whose writer pads rows to a multiple of a width; the loaded picture is that wide, and
// its first columns are the original.
inline const struct {
    const char* extension;
    uint32_t widthStep;
} PaddedWidthFormats[] = {
    {".PDB", 16},
};

inline uint32_t SavedWidth(const ImageFormatEntry& entry, uint32_t width)
{
    for (const auto& padded : PaddedWidthFormats)
        if (std::strcmp(padded.extension, entry.Extension) == 0)
            return (width + padded.widthStep - 1) / padded.widthStep * padded.widthStep;
    return width;
}

inline int ToleranceOf(const ImageFormatEntry& entry)
{
    for (const auto& lossy : LossyFormats)
        if (std::strcmp(lossy.extension, entry.Extension) == 0)
            return lossy.tolerance;
    return 0;
}

// GIF holds opacity as one transparent colour.
inline bool HoldsOneClearColour(const ImageFormatEntry& entry)
{
    return std::strcmp(entry.Extension, ".GIF") == 0;
}

// A picture with opacity as a format of one transparent colour holds it: pixels under half opacity
// (by their top byte) transparent black, the others opaque.
inline void MakeClearOrOpaque(Raster2DAbstract& raster)
{
    auto* colour = dynamic_cast<Raster2DAbstractRGB*>(&raster);
    if (!colour || raster.GetChannels() != 4 || raster.GetBitsPerPixel() <= 0)
        return;
    const int channelBits = raster.GetBitsPerPixel() / 4;
    const auto opaque = static_cast<uint32_t>((uint64_t {1} << channelBits) - 1);
    for (uint32_t y = 0; y < raster.Rows; ++y)
        for (uint32_t x = 0; x < raster.Size; ++x) {
            const bool clear = colour->GetPixelComponent(4 * x + 3, y) >> (channelBits - CHAR_BIT) < 128;
            for (uint32_t c = 0; c < 4; ++c)
                if (clear || c == 3)
                    colour->SetPixelComponent(4 * x + c, y, clear ? 0 : opaque);
        }
}

struct Depth {
    const char* name;
    bool colour;
    bool alpha;
    int pixelCode;
};

inline constexpr Depth Depths[] = {
    {"grey 1", false, false, Grey1Code},
    {"grey 2", false, false, Grey2Code},
    {"grey 4", false, false, Grey4Code},
    {"grey 8", false, false, Grey8Code},
    {"grey 16", false, false, Grey16Code},
    {"grey 24", false, false, Grey24Code},
    {"grey 32", false, false, Grey32Code},
    {"grey 64", false, false, Grey64Code},
    {"grey float", false, false, GreyFloatCode},
    {"grey double", false, false, GreyDoubleCode},
    {"RGB 565", true, false, Rgb565Code},
    {"RGB 8", true, false, Rgb8Code},
    {"RGB 16", true, false, Rgb16Code},
    {"RGB 32", true, false, Rgb32Code},
    {"RGB float", true, false, RgbFloatCode},
    {"RGBA 8", true, true, Rgb8Code},
    {"RGBA 16", true, true, Rgb16Code},
    {"RGBA 32", true, true, Rgb32Code},
    {"RGBA float", true, true, RgbFloatCode},
};

inline Raster2DAbstract* MakeRasterOf(const Depth& depth, uint32_t width, uint32_t height)
{
    if (depth.alpha)
        return MakeRaster2DRGBA(depth.pixelCode, width, height);
    if (depth.colour)
        return MakeRaster2DRGB(depth.pixelCode, width, height);
    return MakeRaster2D(depth.pixelCode, width, height);
}

// A line of the same class as `raster`, made through the factory of its depth.
inline Raster1DAbstract* MakeLineLike(const Raster2DAbstract& raster, uint32_t width)
{
    for (const Depth& depth : Depths) {
        Ref<Raster2DAbstract> probe(MakeRasterOf(depth, 1, 1));
        if (probe && probe->GetBitsPerPixel() == raster.GetBitsPerPixel()
            && probe->GetChannels() == raster.GetChannels()) {
            if (depth.alpha)
                return MakeRaster1DRGBA(depth.pixelCode, width);
            if (depth.colour)
                return MakeRaster1DRGB(depth.pixelCode, width);
            return MakeRaster1D(depth.pixelCode, width);
        }
    }
    return nullptr;
}

// Compares the meaningful bytes of two rows of `width` pixels of `bits` bits each (padding bits
// of the last byte ignored), allowing `tolerance` per byte; reports the first byte that differs
// more (one is enough, and a large picture stays quick) and returns false then.
inline bool ExpectRowsEqual(
    const uint8_t* expected, const uint8_t* actual, uint32_t width, int bits, int tolerance)
{
    const uint64_t totalBits = static_cast<uint64_t>(width) * static_cast<uint64_t>(std::abs(bits));
    const size_t wholeBytes = totalBits / CHAR_BIT;
    for (size_t i = 0; i < wholeBytes; ++i)
        if (std::abs(expected[i] - actual[i]) > tolerance) {
            ADD_FAILURE() << "byte " << i << " is " << int {actual[i]} << " for " << int {expected[i]};
            return false;
        }
    if (const int tailBits = static_cast<int>(totalBits % CHAR_BIT)) {
        const auto mask = static_cast<uint8_t>(0xFF << (CHAR_BIT - tailBits));
        EXPECT_EQ(expected[wholeBytes] & mask, actual[wholeBytes] & mask) << "last byte";
        return (expected[wholeBytes] & mask) == (actual[wholeBytes] & mask);
    }
    return true;
}

inline bool IsGreyOnly(const ImageFrame& frame)
{
    return frame.GetKind() == ImageFrame::KindGrey;
}

// Channel bits of what the frame can show, at most 8.
inline int ShownBits(const ImageFrame& frame)
{
    const Raster2DAbstract& raster = *frame.Raster;
    if (frame.GetKind() == ImageFrame::KindPalette || raster.GetBitsPerPixel() < 0)
        return CHAR_BIT;
    return std::min(CHAR_BIT, raster.GetBitsPerPixel() / std::max(1, static_cast<int>(raster.GetChannels())));
}

// The loaded picture shows the original as far as the loaded depth can: the same colours (grey
// levels for a grey file: the mean of the channels, the luminance), the same opacity where the
// file holds opacity, colours not compared where the original is fully transparent.
inline void ExpectSamePicture(
    const ImageFrame& original, const ImageFrame& loaded, uint32_t savedWidth, int tolerance)
{
    ASSERT_EQ(loaded.Raster->Size, savedWidth);
    ASSERT_EQ(loaded.Raster->Rows, original.Raster->Rows);
    const bool greyFile = IsGreyOnly(loaded);
    const bool alphaFile = loaded.Raster->GetChannels() == 4;
    const int bits = ShownBits(loaded);
    // Narrowing to `bits` keeps the top bits: values differ by less than one step.
    const int step = bits >= CHAR_BIT ? 1 : 255 / ((1 << bits) - 1);
    const int colourTolerance = tolerance + step + (greyFile && !IsGreyOnly(original) ? 24 : 0);
    const auto far
        = [](uint32_t a, uint32_t b, int limit) { return std::abs(static_cast<int>(a - b)) > limit; };
    for (uint32_t y = 0; y < original.Raster->Rows; ++y) {
        const std::vector<Shown> expected = ShownRow(original, y);
        const std::vector<Shown> actual = ShownRow(loaded, y);
        for (uint32_t x = 0; x < original.Raster->Size; ++x) {
            const Shown& e = expected[x];
            const Shown& a = actual[x];
            const uint32_t grey = (e[0] + e[1] + e[2]) / 3;
            bool differs = alphaFile && far(a[3], e[3], 1);
            for (uint32_t c = 0; c < 3 && !(alphaFile && e[3] == 0); ++c)
                differs = differs || far(a[c], greyFile ? grey : e[c], colourTolerance);
            if (differs) { // the first differing pixel tells enough
                ADD_FAILURE() << "pixel " << x << ", " << y << " shows " << a[0] << " " << a[1] << " " << a[2]
                              << " opacity " << a[3] << " for " << e[0] << " " << e[1] << " " << e[2]
                              << " opacity " << e[3];
                return;
            }
        }
    }
}

// What the loaded raster must hold: the original's samples when the file kept its depth, else the
// original converted to the loaded depth by the raster library's rules.
inline void ExpectSamePixels(
    const ImageFrame& originalFrame, const ImageFrame& loadedFrame, uint32_t savedWidth, int tolerance)
{
    Raster2DAbstract& original = *originalFrame.Raster;
    const Raster2DAbstract& loaded = *loadedFrame.Raster;
    ASSERT_EQ(loaded.Size, savedWidth);
    ASSERT_EQ(loaded.Rows, original.Rows);
    const bool sameDepth = loaded.GetBitsPerPixel() == original.GetBitsPerPixel()
        && loaded.GetChannels() == original.GetChannels();
    // A file that shows the picture in another form (palette colours, opacity added, colour as
    // 24-bit samples) is compared by what it shows.
    const int loadedKind = loadedFrame.GetKind();
    if (loadedKind == ImageFrame::KindPalette
        || (loadedKind == ImageFrame::KindTrueColour && loaded.GetChannels() == 1
            && original.GetChannels() > 1)) {
        ExpectSamePicture(originalFrame, loadedFrame, savedWidth, tolerance);
        return;
    }
    Ref<Raster1DAbstract> converted(MakeLineLike(loaded, original.Size));
    ASSERT_TRUE(converted);
    for (uint32_t y = 0; y < original.Rows; ++y) {
        SCOPED_TRACE("row " + std::to_string(y));
        const uint8_t* expected = original.GetRow(y);
        int bits = original.GetBitsPerPixel();
        if (!sameDepth) {
            converted->SetLine(original.SelectRow(y));
            if (loaded.GetChannels() == 4 && original.GetChannels() != 4 && loaded.GetBitsPerPixel() > 0) {
                // A picture without alpha is written opaque: integer alpha of all one bits.
                const size_t pixelBytes = static_cast<size_t>(loaded.GetBitsPerPixel()) / CHAR_BIT;
                for (size_t x = 0; x < original.Size; ++x)
                    std::memset(converted->Data + pixelBytes * x + pixelBytes * 3 / 4, 0xFF, pixelBytes / 4);
            }
            expected = converted->Data;
            bits = loaded.GetBitsPerPixel();
        }
        if (!ExpectRowsEqual(expected, loaded.GetRow(y), original.Size, bits, tolerance))
            return; // the first differing row tells enough
    }
}
