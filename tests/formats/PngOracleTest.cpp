/*
 * Checks the PNG and MNG code against outside tools run through RunOracle. For each Depths entry,
 * FrameOf builds a 7 x 3 frame from SampleAt. The writer test saves it, lets pngcheck verify it,
 * and compares ImageMagick's 16-bit RGBA dump with ExpectedRgba16. The reader test feeds
 * RawSamples to PIL or ImageMagick and compares the loaded file's LoadedSamples with
 * ExpectedSamples, both derived from SampleAt and PaletteEntry. The MNG and Exif tests compare our
 * reading with ImageMagick and exiftool, and each test returns without checks when RequireOracle
 * rejects a tool it needs.
 */
#include "formats/ImageFormatList.h"

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "raster/Palette.h"
#include "raster/PixelCode.h"
#include "raster/Property.h"
#include "raster/Raster2D.h"
#include "support/OracleRunner.h"
#include "support/TempFile.h"
#include "FormatEntry.h"

// Our PNG files checked by pngcheck and read by ImageMagick; files made by PIL and ImageMagick
// (PNG, interlaced PNG, MNG) read by us; the eXIf block against exiftool. Odd sizes throughout.

namespace {

using Bytes = std::vector<uint8_t>;

// These are the fixed tool paths; each test asks RequireOracle before using one.
const std::string Pngcheck = "/usr/bin/pngcheck";
const std::string Exiftool = "/usr/bin/exiftool";

// The sizes are odd so that low-depth rows end mid-byte: seven 1-bit samples use part of one byte.
constexpr uint32_t Width = 7;
constexpr uint32_t Height = 3;

enum class Layout { Grey, Palette, Rgb, Rgba };

struct Depth {
    const char* name;
    Layout layout;
    // Bits per sample, so RGBA 16 means 64 bits a pixel, the value the reader test expects from
    // GetBitsPerPixel.
    int bits; // per sample
};

constexpr Depth Depths[] = {
    {"grey 1", Layout::Grey, 1},
    {"grey 2", Layout::Grey, 2},
    {"grey 4", Layout::Grey, 4},
    {"grey 8", Layout::Grey, 8},
    {"grey 16", Layout::Grey, 16},
    {"palette 1", Layout::Palette, 1},
    {"palette 2", Layout::Palette, 2},
    {"palette 4", Layout::Palette, 4},
    {"palette 8", Layout::Palette, 8},
    {"RGB 8", Layout::Rgb, 8},
    {"RGB 16", Layout::Rgb, 16},
    {"RGBA 8", Layout::Rgba, 8},
    {"RGBA 16", Layout::Rgba, 16},
};

int ChannelsOf(Layout layout)
{
    // Grey and palette frames hold one sample a pixel; for palettes that sample is an index.
    return layout == Layout::Rgb ? 3 : layout == Layout::Rgba ? 4 : 1;
}

// Sample c of pixel (x, y): varied values over the depth's whole range.
uint32_t SampleAt(const Depth& depth, uint32_t x, uint32_t y, int c)
{
    // The result is reduced into 0..range. For grey 4, pixel (1, 0) channel 0 gives 2654435761 mod
    // 16 = 1.
    const uint32_t range = depth.bits == 32 ? 0xFFFFFFFF : (uint32_t {1} << depth.bits) - 1;
    return (x * 2654435761u + y * 40503u + static_cast<uint32_t>(c) * 9973u) % (range + 1);
}

// The palette of the palette depths: entry i is (i * 7, 255 - i, i * 3 + 1) modulo 256.
PixelRGB PaletteEntry(uint32_t i)
{
    // Each component is reduced to 0..255 and the fourth field is 0. PilPaletteMaker builds its
    // palette from the same formula.
    return {i * 7 % 256, (255 - i) % 256, (i * 3 + 1) % 256, 0};
}

ImageFrame FrameOf(const Depth& depth)
{
    ImageFrame frame;
    const int channels = ChannelsOf(depth.layout);
    if (depth.layout == Layout::Rgb)
        frame.AttachRaster(MakeRaster2DRGB(ColourCode(depth.bits), Width, Height));
    else if (depth.layout == Layout::Rgba)
        frame.AttachRaster(MakeRaster2DRGBA(ColourCode(depth.bits), Width, Height));
    else
        frame.AttachRaster(MakeRaster2D(GreyCode(depth.bits), Width, Height));
    // Colour rasters are set component by component, at index channels * x + c of the row. Grey
    // and palette rasters take one value a pixel through SetPixel, with the channel loop running
    // once.
    auto* colour = dynamic_cast<Raster2DAbstractRGB*>(frame.Raster);
    for (uint32_t y = 0; y < Height; ++y)
        for (uint32_t x = 0; x < Width; ++x)
            for (int c = 0; c < channels; ++c) {
                if (colour)
                    colour->SetPixelComponent(static_cast<uint32_t>(channels) * x + static_cast<uint32_t>(c),
                        y, SampleAt(depth, x, y, c));
                else
                    frame.Raster->SetPixel(y, x, SampleAt(depth, x, y, c));
            }
    if (depth.layout == Layout::Palette) {
        // 2^bits entries of 8-bit components, so every index SampleAt can yield has an entry.
        const uint32_t entries = uint32_t {1} << depth.bits;
        APalette* palette = BuildPalette(entries, 8);
        for (uint32_t i = 0; i < entries; ++i) {
            const PixelRGB entry = PaletteEntry(i);
            palette->SetRGB(i, &entry);
        }
        frame.AttachPalette(palette);
    }
    return frame;
}

// What ImageMagick's 16-bit RGBA dump must hold for pixel (x, y) of the depth.
std::vector<uint32_t> ExpectedRgba16(const Depth& depth, uint32_t x, uint32_t y)
{
    // Samples scale to 16 bits by value * 65535 / range, so a 4-bit 1 becomes 4369; even the
    // 16-bit products stay below 2^32. Palette components are 8-bit, and * 257 maps 255 to 65535.
    // Layouts without alpha expect 65535.
    const uint32_t range = (uint32_t {1} << depth.bits) - 1;
    auto scale = [&](uint32_t value) { return value * 65535 / range; };
    switch (depth.layout) {
    case Layout::Grey: {
        const uint32_t grey = scale(SampleAt(depth, x, y, 0));
        return {grey, grey, grey, 65535};
    }
    case Layout::Palette: {
        const PixelRGB entry = PaletteEntry(SampleAt(depth, x, y, 0));
        return {entry.R * 257, entry.G * 257, entry.B * 257, 65535};
    }
    case Layout::Rgb:
        return {scale(SampleAt(depth, x, y, 0)), scale(SampleAt(depth, x, y, 1)),
            scale(SampleAt(depth, x, y, 2)), 65535};
    case Layout::Rgba:
        return {scale(SampleAt(depth, x, y, 0)), scale(SampleAt(depth, x, y, 1)),
            scale(SampleAt(depth, x, y, 2)), scale(SampleAt(depth, x, y, 3))};
    }
    return {};
}

TEST(PngWriterOracle, FilesPassPngcheckAndImageMagickReadsTheSamples)
{
    if (!RequireOracle(Pngcheck) || !RequireOracle(ImageMagickConvert))
        return;
    TempDir dir;
    for (const Depth& depth : Depths) {
        SCOPED_TRACE(depth.name);
        ImageFrame frame = FrameOf(depth);
        // A 40-byte Exif property holding 1..40 must come out as an eXIf chunk, which pngcheck -v
        // has to list.
        auto* exif = new PropertyItem("Exif", 40);
        for (uint32_t i = 0; i < exif->Size; ++i)
            exif->Data[i] = static_cast<uint8_t>(i + 1);
        frame.AddProperty(exif);
        const std::string path = dir.File("ours.png");
        ASSERT_EQ(SaveWith(Format(".PNG"), path.c_str(), frame), SaveOk);
        const OracleResult check = RunOracle(Pngcheck, {"-v", path});
        EXPECT_EQ(check.exitCode, 0) << check.out;
        EXPECT_NE(check.out.find("eXIf"), std::string::npos) << check.out;
        EXPECT_NE(check.out.find("No errors detected"), std::string::npos) << check.out;
        const OracleResult dump
            = RunOracle(ImageMagickConvert, {path, "-depth", "16", "-endian", "MSB", "rgba:-"});
        ASSERT_EQ(dump.exitCode, 0) << dump.err;
        // 7 x 3 pixels of four 16-bit samples make 168 bytes.
        ASSERT_EQ(dump.out.size(), size_t {Width} * Height * 8);
        const auto* bytes = reinterpret_cast<const uint8_t*>(dump.out.data());
        for (uint32_t y = 0; y < Height; ++y)
            for (uint32_t x = 0; x < Width; ++x) {
                std::vector<uint32_t> actual;
                for (int c = 0; c < 4; ++c) {
                    const uint8_t* sample = bytes + 8 * (size_t {y} * Width + x) + 2 * c;
                    // Samples are read big-endian, as -endian MSB asked.
                    actual.push_back(uint32_t {sample[0]} << 8 | sample[1]);
                }
                EXPECT_EQ(actual, ExpectedRgba16(depth, x, y)) << "pixel " << x << ", " << y;
            }
    }
}

// The samples of the loaded frame, channel by channel, or colours for a palette image.
std::vector<uint32_t> LoadedSamples(const ImageFrame& frame, const Depth& depth)
{
    std::vector<uint32_t> samples;
    const int channels = ChannelsOf(depth.layout);
    auto* colour = dynamic_cast<Raster2DAbstractRGB*>(frame.Raster);
    for (uint32_t y = 0; y < Height; ++y)
        for (uint32_t x = 0; x < Width; ++x)
            for (int c = 0; c < channels; ++c) {
                // Palette frames compare each pixel's colour from GetPixelRGB rather than its
                // index, so the loaded palette order does not matter.
                if (depth.layout == Layout::Palette)
                    samples.push_back(frame.GetPixelRGB(y, x));
                else if (colour)
                    samples.push_back(colour->GetPixelComponent(
                        static_cast<uint32_t>(channels) * x + static_cast<uint32_t>(c), y));
                else
                    samples.push_back(frame.GetPixel(y, x));
            }
    return samples;
}

std::vector<uint32_t> ExpectedSamples(const Depth& depth)
{
    std::vector<uint32_t> samples;
    for (uint32_t y = 0; y < Height; ++y)
        for (uint32_t x = 0; x < Width; ++x)
            for (int c = 0; c < ChannelsOf(depth.layout); ++c) {
                if (depth.layout == Layout::Palette) {
                    const PixelRGB entry = PaletteEntry(SampleAt(depth, x, y, 0));
                    // Red goes in the low byte and blue in the high byte, the packing the
                    // GetPixelRGB values in LoadedSamples are compared against.
                    samples.push_back(entry.R | entry.G << 8 | entry.B << 16);
                } else {
                    samples.push_back(SampleAt(depth, x, y, c));
                }
            }
    return samples;
}

// Raw samples for a maker: 8-bit samples as bytes, 16-bit big-endian, one palette index a byte.
std::string RawSamples(const Depth& depth)
{
    std::string raw;
    for (uint32_t y = 0; y < Height; ++y)
        for (uint32_t x = 0; x < Width; ++x)
            for (int c = 0; c < ChannelsOf(depth.layout); ++c) {
                const uint32_t value = SampleAt(depth, x, y, c);
                // 16-bit samples are written high byte first. Lower colour depths are widened to 8
                // bits by 255 / range (85 for 2 bits, 17 for 4), making each value an exact
                // multiple that the tool's reduction to the file depth maps back to the expected
                // sample. Palette indices pass through unchanged.
                if (depth.bits == 16)
                    raw += static_cast<char>(value >> 8);
                raw += static_cast<char>(depth.bits == 16
                        ? value & 0xFF
                        : value * (depth.layout == Layout::Palette ? 1 : 255 / ((1u << depth.bits) - 1)));
            }
    return raw;
}

// PIL writes palette images of every depth from one index a byte on standard input.
constexpr const char* PilPaletteMaker = R"(
import sys
from PIL import Image
bits, w, h, path = int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
image = Image.frombytes('P', (w, h), sys.stdin.buffer.read())
image.putpalette([v for i in range(256) for v in ((i * 7) % 256, (255 - i) % 256, (i * 3 + 1) % 256)])
image.save(path, bits=bits)
)";

// ImageMagick's arguments for a PNG of exactly this layout and depth.
std::vector<std::string> ImageMagickPngArgs(const Depth& depth, bool interlaced, const std::string& path)
{
    const std::string size = std::to_string(Width) + "x" + std::to_string(Height);
    const char* input = depth.layout == Layout::Grey ? "gray:-"
        : depth.layout == Layout::Rgb                ? "rgb:-"
                                                     : "rgba:-";
    // Colour type 0, 2 or 6 and png:bit-depth pin the written layout, so the tool cannot choose
    // another. -depth only states the input sample size, 16 or 8.
    const int colourType = depth.layout == Layout::Grey ? 0 : depth.layout == Layout::Rgb ? 2 : 6;
    return {"-size", size, "-depth", depth.bits == 16 ? "16" : "8", "-endian", "MSB", input, "-interlace",
        interlaced ? "PNG" : "None", "-define", "png:bit-depth=" + std::to_string(depth.bits), "-define",
        "png:color-type=" + std::to_string(colourType), "PNG:" + path};
}

TEST(PngReaderOracle, ReadsFilesOfPilAndImageMagick)
{
    if (!RequireOracle(SystemPython) || !RequireOracle(ImageMagickConvert))
        return;
    TempDir dir;
    const std::string path = dir.File("theirs.png");
    for (const Depth& depth : Depths) {
        for (const bool interlaced : {false, true}) {
            SCOPED_TRACE(std::string(depth.name) + (interlaced ? " interlaced" : ""));
            if (depth.layout == Layout::Palette && interlaced)
                continue; // PIL writes no interlaced files
            // Palette files come from PIL, given bit depth, size and path as arguments and one
            // index a byte on standard input. The others come from ImageMagick, with the raw
            // samples on standard input.
            const OracleResult made = depth.layout == Layout::Palette
                ? RunOracle(SystemPython,
                    {"-c", PilPaletteMaker, std::to_string(depth.bits), std::to_string(Width),
                        std::to_string(Height), path},
                    RawSamples(depth))
                : RunOracle(
                    ImageMagickConvert, ImageMagickPngArgs(depth, interlaced, path), RawSamples(depth));
            ASSERT_EQ(made.exitCode, 0) << made.err;
            const ImageFrame frame = LoadWith(Format(".PNG"), path.c_str());
            ASSERT_NE(frame.Raster, nullptr);
            ASSERT_EQ(frame.Raster->Size, Width);
            ASSERT_EQ(frame.Raster->Rows, Height);
            // For palette depths channels is 1, so the expected value is the index depth.
            EXPECT_EQ(frame.Raster->GetBitsPerPixel(), depth.bits * ChannelsOf(depth.layout));
            EXPECT_EQ(LoadedSamples(frame, depth), ExpectedSamples(depth));
        }
    }
}

TEST(MngReaderOracle, ReadsEveryImageImageMagickPutsIntoAnMng)
{
    if (!RequireOracle(ImageMagickConvert))
        return;
    TempDir dir;
    const std::string size = std::to_string(Width) + "x" + std::to_string(Height);
    // Three 7 x 3 PNG24 sources are made, the plasma one fixed by -seed 5 so runs repeat.
    // Converting all of them to one .mng gives each a frame.
    const char* pictures[] = {"gradient:red-blue", "xc:green", "plasma:fractal"};
    std::vector<std::string> args;
    std::vector<std::string> sources;
    for (size_t i = 0; i < std::size(pictures); ++i) {
        sources.push_back(dir.File("source" + std::to_string(i) + ".png"));
        ASSERT_EQ(RunOracle(ImageMagickConvert,
                      {"-size", size, "-seed", "5", pictures[i], "PNG24:" + sources.back()})
                      .exitCode,
            0);
        args.push_back(sources.back());
    }
    const std::string mng = dir.File("three.mng");
    args.push_back(mng);
    const OracleResult made = RunOracle(ImageMagickConvert, args);
    ASSERT_EQ(made.exitCode, 0) << made.err;
    const ImageFrame chain = LoadWith(Format(".MNG"), mng.c_str());
    const ImageFrame* frame = &chain;
    for (const std::string& source : sources) {
        SCOPED_TRACE(source);
        ASSERT_NE(frame, nullptr);
        ASSERT_NE(frame->Raster, nullptr);
        // Each MNG frame must match its source as our own PNG reader loads it, pixel by pixel.
        // After three frames the chain must end.
        const ImageFrame expected = LoadWith(Format(".PNG"), source.c_str());
        ASSERT_NE(expected.Raster, nullptr);
        for (uint32_t y = 0; y < Height; ++y)
            for (uint32_t x = 0; x < Width; ++x)
                EXPECT_EQ(frame->GetPixelRGB(y, x), expected.GetPixelRGB(y, x)) << x << ", " << y;
        frame = frame->Next.get();
    }
    EXPECT_EQ(frame, nullptr);
}

TEST(PngOracle, ExifBlockMatchesExiftool)
{
    if (!RequireOracle(Exiftool) || !RequireOracle(ImageMagickConvert))
        return;
    TempDir dir;
    const std::string tagged = dir.File("tagged.png");
    // An orange 5 x 3 PNG gets an EXIF Artist tag written by exiftool in place.
    ASSERT_EQ(RunOracle(ImageMagickConvert, {"-size", "5x3", "xc:orange", "PNG24:" + tagged}).exitCode, 0);
    const OracleResult tagging
        = RunOracle(Exiftool, {"-q", "-overwrite_original", "-EXIF:Artist=Pelorin Tester", tagged});
    ASSERT_EQ(tagging.exitCode, 0) << tagging.err;
    const ImageFrame loaded = LoadWith(Format(".PNG"), tagged.c_str());
    ASSERT_NE(loaded.Raster, nullptr);
    uint32_t cursor = 0;
    const PropertyItem* exif = loaded.Properties.Find(cursor, "Exif");
    ASSERT_NE(exif, nullptr);
    // The loaded Exif property must equal, byte for byte, what exiftool -b -EXIF prints.
    const std::string exifBytes(reinterpret_cast<const char*>(exif->Data), exif->Size);
    EXPECT_EQ(exifBytes, RunOracle(Exiftool, {"-b", "-EXIF", tagged}).out);

    const std::string saved = dir.File("saved.png");
    // Saving the loaded frame must carry the block over: exiftool reads the same Artist back and
    // pngcheck accepts the file.
    ASSERT_EQ(SaveWith(Format(".PNG"), saved.c_str(), loaded), SaveOk);
    EXPECT_EQ(RunOracle(Exiftool, {"-s3", "-Artist", saved}).out, "Pelorin Tester\n");
    EXPECT_EQ(RunOracle(Pngcheck, {saved}).exitCode, 0);
}

} // namespace
