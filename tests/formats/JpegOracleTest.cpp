/*
 * Checks the JPEG reader and writer against outside tools used as oracles. cjpeg turns a generated
 * PPM picture into JPEGs, and djpeg or ImageMagick decode them; the raster our loader gives must
 * match theirs. Our saver's file is compared byte for byte with cjpeg's at the same quality and
 * coding options, and our Exif and XMP blocks are compared with exiftool's binary dumps, both on
 * loading and after saving. Each test returns early without failing when RequireOracle reports its
 * tool unavailable.
 */
#include "formats/ImageFormatList.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "raster/PixelCode.h"
#include "raster/Property.h"
#include "raster/Raster2D.h"
#include "support/Netpbm.h"
#include "support/OracleRunner.h"
#include "support/TempFile.h"
#include "FormatEntry.h"

// Our JPEG reader against djpeg and ImageMagick on files made by cjpeg and ImageMagick; our writer
// against cjpeg byte for byte; the Exif and XMP blocks against exiftool.

namespace {

using Bytes = std::vector<uint8_t>;

const std::string Cjpeg = "/usr/bin/cjpeg";
const std::string Djpeg = "/usr/bin/djpeg";
const std::string Exiftool = "/usr/bin/exiftool";

struct Size {
    uint32_t width;
    uint32_t height;
};
// None of these sides is a multiple of 8, so every picture has partly filled 8x8 blocks on its
// right and bottom edges; 1x1 is the smallest possible picture.
constexpr Size OddSizes[] = {{1, 1}, {17, 9}, {33, 5}};

// A smooth RGB picture with some detail, row after row.
Bytes Picture(Size size)
{
    Bytes rgb(size_t {size.width} * size.height * 3);
    for (uint32_t y = 0; y < size.height; ++y)
        for (uint32_t x = 0; x < size.width; ++x) {
            uint8_t* pixel = rgb.data() + 3 * (size_t {y} * size.width + x);
            // Red ramps from 0 to 255 across the row; std::max keeps the divisor at 1 for a width
            // of 1, where width - 1 is 0. Example: at width 17, x = 8 gives 8*255/16 = 127.
            pixel[0] = static_cast<uint8_t>(x * 255 / std::max(1u, size.width - 1));
            pixel[1] = static_cast<uint8_t>(y * 255 / std::max(1u, size.height - 1));
            // Blue adds detail that is not smooth, so blocks carry AC data. Example: x = 3, y = 2
            // gives (111 + 22) % 256 = 133.
            pixel[2] = static_cast<uint8_t>((x * 37 + y * 11) % 256);
        }
    return rgb;
}

std::string RawText(const Bytes& bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

std::string PpmText(Size size, const Bytes& rgb)
{
    // A binary PPM with maxval 255, header then raw samples, given to the tool as its input.
    return "P6\n" + std::to_string(size.width) + " " + std::to_string(size.height) + "\n255\n" + RawText(rgb);
}

ImageFrame RgbFrame(Size size, const Bytes& rgb)
{
    ImageFrame frame;
    frame.AttachRaster(MakeRaster2DRGB(Rgb8Code, size.width, size.height));
    for (uint32_t y = 0; y < size.height; ++y)
        std::memcpy(frame.Raster->GetRow(y), rgb.data() + size_t {y} * size.width * 3, size.width * 3);
    return frame;
}

// Fails when any single sample differs by more than tolerance, so 0 demands exact equality. The
// ASSERTs return early on a size mismatch, before the loop could index past rgb.
void ExpectRasterEquals(const ImageFrame& frame, Size size, const Bytes& rgb, int tolerance)
{
    ASSERT_NE(frame.Raster, nullptr);
    ASSERT_EQ(frame.Raster->Size, size.width);
    ASSERT_EQ(frame.Raster->Rows, size.height);
    ASSERT_EQ(rgb.size(), size_t {size.width} * size.height * 3);
    int worst = 0;
    for (uint32_t y = 0; y < size.height; ++y)
        for (uint32_t x = 0; x < 3 * size.width; ++x)
            worst = std::max(
                worst, std::abs(frame.Raster->GetRow(y)[x] - rgb[size_t {y} * size.width * 3 + x]));
    EXPECT_LE(worst, tolerance);
}

TEST(JpegReaderOracle, DecodesAsDjpegDoes)
{
    if (!RequireOracle(Cjpeg) || !RequireOracle(Djpeg))
        return;
    TempDir dir;
    const struct {
        const char* name;
        std::vector<std::string> options;
    } kinds[] = {
        {"baseline", {}},
        {"grey", {"-grayscale"}},
        {"progressive", {"-progressive"}},
        {"arithmetic", {"-arithmetic"}},
        {"no chroma subsampling", {"-sample", "1x1"}},
    };
    // 3 sizes times 5 kinds gives 15 runs. The same made.jpg path is rewritten by each run, and
    // SCOPED_TRACE names the failing one.
    for (const Size size : OddSizes)
        for (const auto& kind : kinds) {
            SCOPED_TRACE(std::string(kind.name) + " " + std::to_string(size.width) + "x"
                + std::to_string(size.height));
            const std::string path = dir.File("made.jpg");
            std::vector<std::string> args = kind.options;
            args.insert(args.end(), {"-outfile", path});
            const OracleResult made = RunOracle(Cjpeg, args, PpmText(size, Picture(size)));
            ASSERT_EQ(made.exitCode, 0) << made.err;
            // djpeg's RGB PPM output is the reference. A tolerance of 0 means our reader must
            // match djpeg's decoding exactly, including chroma upsampling.
            const OracleResult decoded = RunOracle(Djpeg, {"-rgb", "-ppm", path});
            ASSERT_EQ(decoded.exitCode, 0) << decoded.err;
            const NetpbmImage expected = ParseNetpbm(decoded.out);
            ExpectRasterEquals(LoadWith(Format(".JPG"), path.c_str()), size,
                Bytes(expected.samples.begin(), expected.samples.end()), 0);
        }
}

TEST(JpegReaderOracle, ConvertsCmykAsImageMagickDoes)
{
    if (!RequireOracle(ImageMagickConvert))
        return;
    TempDir dir;
    const Size size {13, 7};
    const std::string path = dir.File("cmyk.jpg");
    const OracleResult made = RunOracle(ImageMagickConvert,
        {"-size", "13x7", "-depth", "8", "rgb:-", "-colorspace", "CMYK", "-quality", "95", path},
        RawText(Picture(size)));
    ASSERT_EQ(made.exitCode, 0) << made.err;
    const OracleResult info = RunOracle(ImageMagickIdentify, {"-format", "%[colorspace]", path});
    // Confirms the file really is CMYK before its conversion is compared.
    ASSERT_EQ(info.out, "CMYK");
    const OracleResult decoded
        = RunOracle(ImageMagickConvert, {path, "-colorspace", "sRGB", "-depth", "8", "rgb:-"});
    ASSERT_EQ(decoded.exitCode, 0) << decoded.err;
    ExpectRasterEquals(
        LoadWith(Format(".JPG"), path.c_str()), size, Bytes(decoded.out.begin(), decoded.out.end()), 2);
}

TEST(JpegWriterOracle, WritesTheBytesCjpegWrites)
{
    if (!RequireOracle(Cjpeg) || !RequireOracle(Djpeg))
        return;
    TempDir dir;
    const struct {
        const char* name;
        // The "defaults" case has no QUALITY property and expects our writer to match cjpeg at
        // quality 75.
        int32_t quality; // 0: no property
        bool optimize;
        std::vector<std::string> cjpegOptions;
    } cases[] = {
        {"defaults", 0, false, {"-quality", "75", "-baseline"}},
        {"quality 92", 92, false, {"-quality", "92", "-baseline"}},
        {"quality 30 optimised", 30, true, {"-quality", "30", "-baseline", "-optimize"}},
    };
    for (const Size size : OddSizes)
        for (const auto& c : cases) {
            SCOPED_TRACE(
                std::string(c.name) + " " + std::to_string(size.width) + "x" + std::to_string(size.height));
            const Bytes rgb = Picture(size);
            ImageFrame frame = RgbFrame(size, rgb);
            if (c.quality)
                frame.AddProperty(new PropertyItemInt("QUALITY", c.quality));
            if (c.optimize) {
                // A one-byte property whose value is 1 turns optimised Huffman coding on.
                auto* optimize = new PropertyItem("jpeg:optimize-coding", 1);
                optimize->Data[0] = 1;
                frame.AddProperty(optimize);
            }
            const std::string ours = dir.File("ours.jpg");
            ASSERT_EQ(SaveWith(Format(".JPG"), ours.c_str(), frame), SaveOk);
            const std::string theirs = dir.File("theirs.jpg");
            std::vector<std::string> args = c.cjpegOptions;
            args.insert(args.end(), {"-outfile", theirs});
            ASSERT_EQ(RunOracle(Cjpeg, args, PpmText(size, rgb)).exitCode, 0);
            // Whole-file byte equality, so markers, tables and coded data must all match cjpeg's.
            EXPECT_EQ(ReadFileBytes(ours), ReadFileBytes(theirs));
            // Checks only that djpeg can decode our file, comparing its width and its sample
            // count.
            const OracleResult decoded = RunOracle(Djpeg, {"-ppm", ours});
            ASSERT_EQ(decoded.exitCode, 0) << decoded.err;
            const NetpbmImage decodedImage = ParseNetpbm(decoded.out);
            EXPECT_EQ(decodedImage.width, size.width);
            EXPECT_EQ(decodedImage.samples.size(), rgb.size());
        }
}

std::vector<const PropertyItem*> Blocks(const ImageFrame& frame, const char* name)
{
    std::vector<const PropertyItem*> found;
    uint32_t cursor = 0;
    // Gathers every property of that name in order; the loop ends only when Find returns null.
    while (const PropertyItem* item = frame.Properties.Find(cursor, name))
        found.push_back(item);
    return found;
}

TEST(JpegOracle, ExifAndXmpBlocksMatchExiftool)
{
    if (!RequireOracle(Exiftool) || !RequireOracle(Cjpeg))
        return;
    TempDir dir;
    const Size size {9, 7};
    const std::string tagged = dir.File("tagged.jpg");
    // A plain cjpeg file, into which exiftool then writes two Exif tags and one XMP tag in place.
    ASSERT_EQ(RunOracle(Cjpeg, {"-outfile", tagged}, PpmText(size, Picture(size))).exitCode, 0);
    const OracleResult tagging = RunOracle(Exiftool,
        {"-q", "-overwrite_original", "-EXIF:Artist=Pelorin Tester", "-EXIF:ImageDescription=odd size",
            "-XMP:Creator=Somebody", tagged});
    ASSERT_EQ(tagging.exitCode, 0) << tagging.err;

    // Reading: the blocks are what exiftool finds in the file.
    const ImageFrame loaded = LoadWith(Format(".JPG"), tagged.c_str());
    ASSERT_NE(loaded.Raster, nullptr);
    const auto exif = Blocks(loaded, "Exif");
    const auto xmp = Blocks(loaded, "XMP");
    ASSERT_EQ(exif.size(), 1u);
    ASSERT_EQ(xmp.size(), 1u);
    const std::string exifBytes(reinterpret_cast<const char*>(exif[0]->Data), exif[0]->Size);
    // Our Exif block must hold exactly the bytes exiftool extracts as the Exif block.
    EXPECT_EQ(exifBytes, RunOracle(Exiftool, {"-b", "-EXIF", tagged}).out);
    const std::string xmpBytes(reinterpret_cast<const char*>(xmp[0]->Data), xmp[0]->Size);
    // The XMP block keeps its 29-byte APP1 signature, 28 characters and a NUL, ahead of the
    // packet. The rest must equal exiftool's XMP dump.
    EXPECT_EQ(xmpBytes.substr(0, 29), std::string("http://ns.adobe.com/xap/1.0/\0", 29));
    EXPECT_EQ(xmpBytes.substr(29), RunOracle(Exiftool, {"-b", "-XMP", tagged}).out);

    // Writing: exiftool reads our Exif block back.
    const std::string saved = dir.File("saved.jpg");
    // Saves the loaded frame with its properties, so the Exif block read above is written back.
    ASSERT_EQ(SaveWith(Format(".JPG"), saved.c_str(), loaded), SaveOk);
    EXPECT_EQ(RunOracle(Exiftool, {"-b", "-EXIF", saved}).out, exifBytes);
    EXPECT_EQ(RunOracle(Exiftool, {"-s3", "-Artist", "-ImageDescription", saved}).out,
        "Pelorin Tester\nodd size\n");
    // exiftool's validation warnings must contain no "Error"; any output is shown on failure.
    const OracleResult check = RunOracle(Exiftool, {"-validate", "-warning", "-s3", saved});
    EXPECT_EQ(check.out.find("Error"), std::string::npos) << check.out;
}

} // namespace
