#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "formats/ImageFormatList.h"
#include "raster/Palette.h"
#include "raster/PixelCode.h"
#include "raster/Raster2D.h"
#include "raster/UsageCount.h"

// Small pictures of every kind the writers are given (black and white, grey levels, palettes,
// colour with and without opacity, float), what a frame shows of them, and which writers saving
// by extension uses.

inline constexpr uint32_t PictureWidth = 13;
inline constexpr uint32_t PictureHeight = 6;
inline constexpr uint32_t Opaque = 255;

// A pixel as it is shown: 8-bit red, green, blue and opacity.
using Shown = std::array<uint32_t, 4>;

// What row y of the frame shows: palette colours, grey as equal channels, opaque where the frame
// has no alpha channel.
inline std::vector<Shown> ShownRow(const ImageFrame& frame, uint32_t y)
{
    const Raster2DAbstract& raster = *frame.Raster;
    std::vector<Shown> row(raster.Size);
    // Palette colours, and 24-bit samples that show red, green and blue bytes.
    if (frame.GetKind() == ImageFrame::KindPalette
        || (frame.GetKind() == ImageFrame::KindTrueColour && raster.GetChannels() == 1)) {
        for (uint32_t x = 0; x < raster.Size; ++x) {
            const uint32_t packed = frame.GetPixelRGB(y, x);
            row[x] = {packed & 0xFF, packed >> 8 & 0xFF, packed >> 16 & 0xFF, Opaque};
        }
        return row;
    }
    Ref<Raster1DAbstract> rgba(MakeRaster1DRGBA(Rgb8Code, raster.Size));
    rgba->SetLine(frame.Raster->SelectRow(y));
    const bool alpha = raster.GetChannels() == 4;
    for (uint32_t x = 0; x < raster.Size; ++x)
        row[x] = {rgba->Data[4 * x], rgba->Data[4 * x + 1], rgba->Data[4 * x + 2],
            alpha ? rgba->Data[4 * x + 3] : Opaque};
    return row;
}

// A smooth value of 0..255 over the picture, different for each channel, so that lossy formats
// keep it and a channel swap shows.
inline uint32_t Smooth(uint32_t x, uint32_t y, uint32_t channel)
{
    const uint32_t across = 12 * x, down = 25 * y;
    switch (channel) {
    case 0:
        return std::min<uint32_t>(across + 10, 255);
    case 1:
        return std::min<uint32_t>(down + 30, 255);
    default:
        return std::min<uint32_t>(200 - across / 2 + down / 4, 255);
    }
}

struct Picture {
    const char* name;
    std::function<ImageFrame()> make;
};

inline ImageFrame GreyPicture(int bits)
{
    ImageFrame frame;
    frame.AttachRaster(MakeRaster2D(GreyCode(bits), PictureWidth, PictureHeight));
    const double top = bits >= 32 ? 4294967295.0 : static_cast<double>((uint64_t {1} << bits) - 1);
    for (uint32_t y = 0; y < PictureHeight; ++y)
        for (uint32_t x = 0; x < PictureWidth; ++x) {
            // Different down the picture as well as across, so that a file upside down shows.
            const uint32_t level
                = bits == 1 ? (x / 3 + y / 2 + y / 5) % 2 * 255 : (Smooth(x, y, 0) + Smooth(x, y, 1)) / 2;
            frame.Raster->SetPixel(y, x, static_cast<uint32_t>(level / 255.0 * top + 0.5));
        }
    return frame;
}

// Indexes of `indexBits` bits into a palette of `colours` entries with channels of `channelBits`.
inline ImageFrame PalettePicture(int indexBits, uint32_t colours, int channelBits)
{
    ImageFrame frame;
    frame.AttachRaster(MakeRaster2D(GreyCode(indexBits), PictureWidth, PictureHeight));
    Ref<APalette> palette(BuildPalette(colours, channelBits));
    const uint32_t scale = channelBits == 16 ? 257 : 1;
    for (uint32_t i = 0; i < colours; ++i)
        for (uint32_t c = 0; c < 3; ++c) // bright colours, far from their indexes
            palette->SetComponent(
                3 * i + c, (Smooth(i % PictureWidth, i / PictureWidth % PictureHeight, c) / 2 + 100) * scale);
    frame.AttachPalette(palette.get());
    for (uint32_t y = 0; y < PictureHeight; ++y)
        for (uint32_t x = 0; x < PictureWidth; ++x)
            frame.Raster->SetPixel(y, x, (x / 3 + y / 2 * PictureWidth) % colours);
    return frame;
}

// An 8-bit RGBA picture of the colours `pixel` gives (red, green, blue, opacity) in a raster of
// `pixelCode` with or without alpha.
template <class PixelOf>
ImageFrame RgbaPicture(int pixelCode, bool alpha, uint32_t width, uint32_t height, PixelOf pixel)
{
    ImageFrame frame;
    Raster2DAbstractRGB* raster
        = alpha ? MakeRaster2DRGBA(pixelCode, width, height) : MakeRaster2DRGB(pixelCode, width, height);
    frame.AttachRaster(raster);
    Ref<Raster1DAbstract> rgba(MakeRaster1DRGBA(Rgb8Code, width));
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            const std::array<uint32_t, 4> channels = pixel(x, y);
            for (uint32_t c = 0; c < 4; ++c)
                rgba->Data[4 * x + c] = static_cast<uint8_t>(channels[c]);
        }
        raster->SelectRow(y)->SetLine(rgba.get());
    }
    return frame;
}

// Colour of `channelBits` bits a channel; with alpha, a fully transparent corner and a ramp of
// opacity beside opaque pixels.
inline ImageFrame ColourPicture(
    int pixelCode, bool alpha, uint32_t width = PictureWidth, uint32_t height = PictureHeight)
{
    return RgbaPicture(pixelCode, alpha, width, height, [](uint32_t x, uint32_t y) {
        const uint32_t opacity = x < 4 && y < 3 ? 0 : x > 8 ? 40 + 50 * y : Opaque;
        return std::array<uint32_t, 4> {Smooth(x, y, 0), Smooth(x, y, 1), Smooth(x, y, 2), opacity};
    });
}

// Opaque black beside white, transparent black, and colours over a soft ramp of opacity.
inline ImageFrame BlackPicture()
{
    return RgbaPicture(Rgb8Code, true, PictureWidth, PictureHeight, [](uint32_t x, uint32_t y) {
        if (x < 4) {
            const uint32_t level = (x + y) % 2 * 255;
            return std::array<uint32_t, 4> {level, level, level, Opaque};
        }
        if (x < 8)
            return std::array<uint32_t, 4> {0, 0, 0, 0};
        return std::array<uint32_t, 4> {
            Smooth(x, y, 0), Smooth(x, y, 1), Smooth(x, y, 2), 5 + 35 * (x - 8) + 6 * y};
    });
}

inline ImageFrame FloatPicture()
{
    ImageFrame frame;
    frame.AttachRaster(MakeRaster2D(GreyFloatCode, PictureWidth, PictureHeight));
    for (uint32_t y = 0; y < PictureHeight; ++y)
        for (uint32_t x = 0; x < PictureWidth; ++x)
            frame.Raster->SetPixelD(y, x, (Smooth(x, y, 0) + Smooth(x, y, 1)) / 2 / 255.0);
    return frame;
}

inline const Picture Pictures[] = {
    {"black and white", [] { return GreyPicture(1); }},
    {"grey 2", [] { return GreyPicture(2); }},
    {"grey 4", [] { return GreyPicture(4); }},
    {"grey 8", [] { return GreyPicture(8); }},
    {"grey 16", [] { return GreyPicture(16); }},
    {"grey 32", [] { return GreyPicture(32); }},
    {"2 colours", [] { return PalettePicture(1, 2, 8); }},
    {"16 colours", [] { return PalettePicture(4, 16, 8); }},
    {"256 colours", [] { return PalettePicture(8, 256, 8); }},
    {"16-bit palette", [] { return PalettePicture(8, 256, 16); }},
    {"16-bit indexes", [] { return PalettePicture(16, 300, 8); }},
    {"RGB 8", [] { return ColourPicture(Rgb8Code, false); }},
    {"RGB 16", [] { return ColourPicture(Rgb16Code, false); }},
    {"RGB 565", [] { return ColourPicture(Rgb565Code, false); }},
    {"RGBA 8", [] { return ColourPicture(Rgb8Code, true); }},
    {"RGBA 16", [] { return ColourPicture(Rgb16Code, true); }},
    {"RGBA black", BlackPicture},
    {"3 wide", [] { return ColourPicture(Rgb8Code, false, 3, 5); }},
    {"1 high", [] { return ColourPicture(Rgb8Code, true, 7, 1); }},
    {"float", [] { return FloatPicture(); }},
};

// True when an entry earlier in the list has a writer for the same extension, which saving by
// extension uses instead.
inline bool WriterIsShadowed(const ImageFormatEntry& entry)
{
    for (const ImageFormatEntry* earlier = ImageFormatList; earlier != &entry; earlier = earlier->Next)
        if (earlier->Save && std::strcmp(earlier->Extension, entry.Extension) == 0)
            return true;
    return false;
}

inline std::string Describe(const ImageFormatEntry& entry)
{
    return std::string(entry.Extension) + (entry.Variant ? std::string(" ") + entry.Variant : "");
}
