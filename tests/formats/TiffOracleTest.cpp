/*
 * Checks our TIFF reader and writer against libtiff's tools, netpbm, ImageMagick, vips and PIL on
 * a 7 x 3 image; each test returns early when RequireOracle rejects a tool. Our saved files must
 * pass tiffinfo and tiffdump, and tifftopnm, ImageMagick and PIL then decode them for comparison,
 * after Scaled16 and ScaledPlain scale every sample to 16 bits. Files the tools write are loaded
 * with LoadWith and compared sample by sample; these include both byte orders, several strip
 * heights, both fill orders, associated alpha and several pages. Compressed, planar and signed
 * files must load as nothing.
 */
#include "formats/ImageFormatList.h"

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "raster/Palette.h"
#include "raster/PixelCode.h"
#include "raster/Raster2D.h"
#include "support/OracleRunner.h"
#include "support/TempFile.h"

#include "SampleImages.h"
#include "FormatEntry.h"

// Our TIFF files read by libtiff's tools, netpbm, ImageMagick and PIL, and theirs (both byte
// orders, several strips) read by us, on an odd size.

namespace {

// Absolute paths of libtiff's, netpbm's and vips's programs, all checked by RequireTools.
const std::string TiffInfo = "/usr/bin/tiffinfo";
const std::string TiffDump = "/usr/bin/tiffdump";
const std::string TiffCopy = "/usr/bin/tiffcp";
const std::string TiffToPnm = "/usr/bin/tifftopnm";
const std::string PnmToTiff = "/usr/bin/pnmtotiff";
const std::string PnmToPlain = "/usr/bin/pnmtoplainpnm";
const std::string Vips = "/usr/bin/vips";

constexpr uint32_t Width = 7;
constexpr uint32_t Height = 3;

bool RequireTools()
{
    for (const std::string& tool : {TiffInfo, TiffDump, TiffCopy, TiffToPnm, PnmToTiff, PnmToPlain,
             std::string(ImageMagickConvert), std::string(SystemPython), Vips})
        if (!RequireOracle(tool))
            return false;
    return true;
}

// One image kind for PatternFrame, with the mode PIL must report for the written file.
struct WriterCase {
    const char* name;
    int pixelCode;
    uint32_t channels; // 1 grey, 3 RGB, 4 RGBA
    uint32_t maxSample;
    bool palette;
    const char* pilMode; // empty: PIL does not read this depth
};

// Grey of 2, 4 and 32 bits and 16-bit colour have no PIL mode here, so only libtiff, netpbm and
// ImageMagick check them.
const WriterCase WriterCases[] = {
    {"grey 1", Grey1Code, 1, 1, false, "1"},
    {"grey 2", Grey2Code, 1, 3, false, ""},
    {"grey 4", Grey4Code, 1, 15, false, ""},
    {"grey 8", Grey8Code, 1, 255, false, "L"},
    {"grey 16", Grey16Code, 1, 65535, false, "I;16"},
    {"RGB 8", Rgb8Code, 3, 255, false, "RGB"},
    {"grey 32", Grey32Code, 1, 0xFFFFFFFF, false, ""},
    {"RGB 16", Rgb16Code, 3, 65535, false, ""},
    {"RGBA 16", Rgb16Code, 4, 65535, false, ""},
    {"RGBA 8", Rgb8Code, 4, 255, false, "RGBA"},
    {"palette 8", Grey8Code, 1, 255, true, "P"},
};

// The frame's samples scaled to 16 bits: colours of palette entries, `channels` of each pixel.
std::vector<uint32_t> Scaled16(const ImageFrame& frame, const WriterCase& c, uint32_t channels)
{
    // For palette frames each sample is an index whose entry's components are looked up and
    // widened from 8 to 16 bits by 257, so 255 becomes 65535.
    const ToolImage ours = OurImage(frame);
    std::vector<uint32_t> scaled;
    for (size_t i = 0; i < ours.samples.size(); ++i) {
        const uint32_t sample = ours.samples[i];
        if (c.palette) {
            for (uint32_t k = 0; k < 3; ++k)
                scaled.push_back(frame.Palette->GetComponent(3 * sample + k) * 257);
        } else if (i % c.channels < channels) {
            // Other samples are rescaled by 65535 / maxSample in 64 bits, because a 32-bit sample
            // times 65535 overflows 32 bits; a 4-bit 8 becomes 34952. Samples past the first
            // `channels` of a pixel, such as alpha, are dropped.
            scaled.push_back(static_cast<uint32_t>(uint64_t {sample} * 65535 / c.maxSample));
        }
    }
    return scaled;
}

// Reads a plain PNM's magic, size and maxval (1 for P1, which has none), reports maxval through
// the out-parameter, and returns the samples scaled to 16 bits.
std::vector<uint32_t> ScaledPlain(const std::string& text, uint32_t& maxval)
{
    std::istringstream header(text);
    std::string magic;
    uint32_t width = 0;
    uint32_t height = 0;
    header >> magic >> width >> height;
    maxval = 1;
    if (magic != "P1")
        header >> maxval;
    ToolImage plain = ParsePlainPnm(text);
    for (uint32_t& sample : plain.samples)
        sample = magic == "P1" ? (1 - sample) * 65535
                               : static_cast<uint32_t>(uint64_t {sample} * 65535 / maxval);
    return plain.samples;
}

// Equal samples, or within `tolerance` where a tool rounds wider samples down to 16 bits its own way.
void ExpectSamplesNear(const std::vector<uint32_t>& actual, const std::vector<uint32_t>& expected,
    uint32_t tolerance, const char* tool)
{
    ASSERT_EQ(actual.size(), expected.size()) << tool;
    // The difference is taken as max minus min so that unsigned samples never wrap below zero.
    for (size_t i = 0; i < actual.size(); ++i)
        EXPECT_LE(std::max(actual[i], expected[i]) - std::min(actual[i], expected[i]), tolerance)
            << tool << ", sample " << i;
}

TEST(TiffOracle, ToolsReadOurFiles)
{
    if (!RequireTools())
        return;
    TempDir dir;
    const std::string path = dir.File("ours.tif");
    for (const WriterCase& c : WriterCases) {
        SCOPED_TRACE(c.name);
        const ImageFrame frame = PatternFrame(c.pixelCode, c.channels, c.maxSample, c.palette, Width, Height);
        ASSERT_EQ(SaveWith(Format(".TIF"), path.c_str(), frame), SaveOk);

        // -d makes tiffinfo read and print the image data as well, so a problem in it reaches
        // stderr, which must stay empty.
        const OracleResult info = RunOracle(TiffInfo, {"-d", path});
        EXPECT_EQ(info.exitCode, 0) << info.err;
        EXPECT_EQ(info.err, "") << "libtiff warns of nothing";
        const OracleResult dump = RunOracle(TiffDump, {path});
        EXPECT_EQ(dump.exitCode, 0) << dump.err;

        // Grey stays one channel; palettes and colour with or without alpha are compared as three
        // colour channels, because the PNM outputs carry no alpha.
        const uint32_t colourChannels = c.channels == 1 && !c.palette ? 1 : 3;
        // Row by row: the other path reduces 16-bit samples and misreads alpha.
        const OracleResult netpbm = RunOracle(TiffToPnm, {"-byrow", path});
        ASSERT_EQ(netpbm.exitCode, 0) << netpbm.err;
        const OracleResult plain = RunOracle(PnmToPlain, {}, netpbm.out);
        uint32_t maxval = 0;
        // Only 32-bit grey may be off by 1 once the tools bring it down to 16 bits.
        const uint32_t tolerance = c.maxSample > 65535 ? 1 : 0;
        ExpectSamplesNear(
            ScaledPlain(plain.out, maxval), Scaled16(frame, c, colourChannels), tolerance, "tifftopnm");

        const OracleResult magick = RunOracle(ImageMagickConvert,
            {path, "-depth", "16", "-compress", "none", colourChannels == 1 ? "pgm:-" : "ppm:-"});
        ASSERT_EQ(magick.exitCode, 0) << magick.err;
        ExpectSamplesNear(
            ScaledPlain(magick.out, maxval), Scaled16(frame, c, colourChannels), tolerance, "ImageMagick");

        // An empty pilMode marks depths PIL is not asked about.
        if (*c.pilMode == '\0')
            continue;
        const ToolImage pil = PilRead(path);
        EXPECT_EQ(pil.mode, c.pilMode);
        EXPECT_EQ(pil.width, Width);
        EXPECT_EQ(pil.height, Height);
        std::vector<uint32_t> expected;
        if (c.palette) {
            // Palette colours return to 8 bits by dividing the 16-bit values by 257.
            for (const uint32_t sample : Scaled16(frame, c, 3))
                expected.push_back(sample / 257);
        } else {
            expected = OurImage(frame).samples;
            // 1-bit images are expected from PIL as 0 and 255.
            if (c.maxSample == 1)
                for (uint32_t& sample : expected)
                    sample *= 255;
        }
        EXPECT_EQ(pil.samples, expected) << "PIL";
    }
}

// A plain PNM source for the tools to convert, described by its PNM type and the maxval of its
// samples.
struct SourceCase {
    const char* name;
    int pnmType; // 1 bitmap, 2 grey, 3 colour
    uint32_t maxval;
};

const SourceCase SourceCases[] = {
    {"bitmap", 1, 1},
    {"grey 8", 2, 255},
    {"grey 16", 2, 65535},
    {"RGB 8", 3, 255},
    {"RGB 16", 3, 65535},
};

// What our raster must hold for a plain PNM source: bitmaps 1 = white, other samples as given.
std::vector<uint32_t> RasterSamples(const SourceCase& c, const std::vector<uint32_t>& samples)
{
    std::vector<uint32_t> expected = samples;
    // Bitmap samples are inverted, because PBM's 1 is black and the raster's 1 is white.
    if (c.pnmType == 1)
        for (uint32_t& sample : expected)
            sample = 1 - sample;
    return expected;
}

TEST(TiffOracle, WeReadFilesOfImageMagickNetpbmAndLibtiff)
{
    if (!RequireTools())
        return;
    TempDir dir;
    for (const SourceCase& c : SourceCases) {
        SCOPED_TRACE(c.name);
        const uint32_t channels = c.pnmType == 3 ? 3 : 1;
        std::vector<uint32_t> samples;
        for (uint32_t i = 0; i < channels * Width * Height; ++i)
            samples.push_back(PatternSample(i, c.maxval));
        const std::string source = dir.File("source.pnm");
        WriteFileText(source, PlainPnmText(c.pnmType, Width, Height, c.maxval, samples));

        // Five files per source: ImageMagick's and pnmtotiff's uncompressed output, then tiffcp
        // copies made big-endian with 2-row strips, little-endian with 1-row strips, and with
        // lsb2msb fill order; vips adds a sixth for sources other than bitmaps.
        const std::string magick = dir.File("magick.tif");
        ASSERT_EQ(RunOracle(ImageMagickConvert, {source, "-compress", "none", magick}).exitCode, 0);
        const std::string netpbm = dir.File("netpbm.tif");
        // pnmtotiff writes the TIFF to standard output; -truecolor asks it not to turn colour into
        // a palette.
        const OracleResult converted = RunOracle(PnmToTiff, {"-none", "-truecolor", source});
        ASSERT_EQ(converted.exitCode, 0) << converted.err;
        WriteFileText(netpbm, converted.out);
        const std::string bigEndian = dir.File("big-endian.tif");
        ASSERT_EQ(RunOracle(TiffCopy, {"-B", "-c", "none", "-r", "2", magick, bigEndian}).exitCode, 0);
        const std::string littleStrips = dir.File("strips.tif");
        ASSERT_EQ(RunOracle(TiffCopy, {"-L", "-c", "none", "-r", "1", netpbm, littleStrips}).exitCode, 0);
        const std::string lsbFirst = dir.File("lsb-first.tif");
        ASSERT_EQ(RunOracle(TiffCopy, {"-c", "none", "-f", "lsb2msb", magick, lsbFirst}).exitCode, 0);
        std::vector<std::string> paths = {magick, netpbm, bigEndian, littleStrips, lsbFirst};
        // vips shows a bitmap as 8-bit grey of 0 and 1, and writes it so.
        if (c.pnmType != 1) {
            paths.push_back(dir.File("vips.tif"));
            ASSERT_EQ(RunOracle(Vips, {"copy", source, paths.back()}).exitCode, 0);
        }

        for (const std::string& path : paths) {
            SCOPED_TRACE(path);
            const ImageFrame frame = LoadWith(Format(".TIF"), path.c_str());
            ASSERT_NE(frame.Raster, nullptr);
            // The channel count must match the source: 3 for PPM, 1 for PGM and PBM.
            EXPECT_EQ(frame.Raster->GetChannels(), channels);
            const ToolImage ours = OurImage(frame);
            EXPECT_EQ(ours.width, Width);
            EXPECT_EQ(ours.height, Height);
            EXPECT_EQ(ours.samples, RasterSamples(c, samples));
        }
        const std::vector<uint8_t> big = ReadFileBytes(bigEndian);
        ASSERT_GE(big.size(), 2U);
        // A big-endian TIFF begins with MM, so the first byte shows that tiffcp honoured -B.
        EXPECT_EQ(big[0], 'M') << "tiffcp -B wrote a big-endian file";
    }
}

TEST(TiffOracle, WeReadFilesOfPil)
{
    if (!RequireTools())
        return;
    const struct {
        const char* mode;
        uint32_t channels;
        uint32_t maxSample;
    } cases[]
        = {{"1", 1, 1}, {"L", 1, 255}, {"I;16", 1, 65535}, {"RGB", 3, 255}, {"RGBA", 4, 255}, {"P", 1, 15}};
    TempDir dir;
    const std::string path = dir.File("pil.tif");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        ToolImage image {c.mode, Width, Height, {}};
        for (uint32_t i = 0; i < c.channels * Width * Height; ++i)
            image.samples.push_back(PatternSample(i, c.maxSample) * (c.maxSample == 1 ? 255 : 1));
        std::vector<uint32_t> palette;
        // 768 components are 256 entries of R, G and B; the indexes reach only 15, so 16 entries
        // are compared.
        for (uint32_t i = 0; *c.mode == 'P' && i < 768; ++i)
            palette.push_back(PatternSample(i + 7, 255));
        ASSERT_TRUE(PilWrite(path, image, "", palette));
        const ImageFrame frame = LoadWith(Format(".TIF"), path.c_str());
        ASSERT_NE(frame.Raster, nullptr);
        std::vector<uint32_t> expected = image.samples;
        if (c.maxSample == 1)
            for (uint32_t& sample : expected)
                sample /= 255;
        EXPECT_EQ(OurImage(frame).samples, expected);
        if (*c.mode == 'P') {
            ASSERT_NE(frame.Palette, nullptr);
            // PIL stores a colour byte b as b << 8.
            for (uint32_t i = 0; i < 3 * 16; ++i)
                EXPECT_EQ(frame.Palette->GetComponent(i) >> 8, palette[i]) << "component " << i;
        }
    }
}

// Colour and grey with alpha from vips, which gives BitsPerSample and SampleFormat a value a sample.
TEST(TiffOracle, WeReadFilesOfVips)
{
    if (!RequireTools())
        return;
    const struct {
        const char* mode;
        uint32_t channels;
    } cases[] = {{"LA", 2}, {"RGB", 3}, {"RGBA", 4}};
    TempDir dir;
    const std::string png = dir.File("pil.png");
    const std::string path = dir.File("vips.tif");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        ToolImage image {c.mode, Width, Height, {}};
        for (uint32_t i = 0; i < c.channels * Width * Height; ++i)
            image.samples.push_back(PatternSample(i, 255));
        ASSERT_TRUE(PilWrite(png, image, ""));
        // vips copy picks the formats from the file extensions: PNG in, TIFF out.
        ASSERT_EQ(RunOracle(Vips, {"copy", png, path}).exitCode, 0);
        std::vector<uint32_t> expected;
        // LA pixels are expected as grey repeated three times, then alpha, as the RGBA raster
        // holds them; RGB and RGBA pixels pass unchanged.
        for (size_t i = 0; i < image.samples.size(); i += c.channels) {
            const uint32_t* pixel = image.samples.data() + i;
            if (c.channels == 2)
                expected.insert(expected.end(), {pixel[0], pixel[0], pixel[0], pixel[1]});
            else
                expected.insert(expected.end(), pixel, pixel + c.channels);
        }
        const ImageFrame frame = LoadWith(Format(".TIF"), path.c_str());
        ASSERT_NE(frame.Raster, nullptr);
        EXPECT_EQ(OurImage(frame).samples, expected);
    }
}

// A PAM file of `depth` samples a pixel (2 grey and alpha, 4 RGBA), big-endian above maxval 255.
std::string PamText(
    uint32_t width, uint32_t height, uint32_t depth, uint32_t maxval, const std::vector<uint32_t>& samples)
{
    // Header lines in PAM order, then binary samples, two bytes high byte first when maxval
    // exceeds 255.
    std::string text = "P7\nWIDTH " + std::to_string(width) + "\nHEIGHT " + std::to_string(height)
        + "\nDEPTH " + std::to_string(depth) + "\nMAXVAL " + std::to_string(maxval) + "\nTUPLTYPE "
        + (depth == 2 ? "GRAYSCALE_ALPHA" : "RGB_ALPHA") + "\nENDHDR\n";
    for (const uint32_t sample : samples) {
        if (maxval > 255)
            text += static_cast<char>(sample >> 8);
        text += static_cast<char>(sample);
    }
    return text;
}

// ImageMagick's files of associated alpha (colours stored premultiplied by it) load with the
// straight colours ImageMagick and PIL show, to the last bit: PIL truncates 8-bit quotients,
// ImageMagick too, and rounds 16-bit ones. PIL reads no grey with associated alpha and reduces
// 16-bit samples before dividing, so it is asked about 8-bit colour only.
TEST(TiffOracle, AssociatedAlphaLoadsAsImageMagickAndPilShowIt)
{
    if (!RequireTools())
        return;
    const struct {
        const char* name;
        uint32_t depth; // samples a pixel in the file
        uint32_t maxval;
        bool pil;
    } cases[] = {
        {"RGBA 8", 4, 255, true},
        {"RGBA 16", 4, 65535, false},
        {"grey and alpha 8", 2, 255, false},
        {"grey and alpha 16", 2, 65535, false},
    };
    // Enough pixels that 16-bit quotients of exactly one half occur, which ImageMagick rounds
    // either way.
    constexpr uint32_t PictureWidth = 64;
    constexpr uint32_t PictureHeight = 8;
    TempDir dir;
    const std::string source = dir.File("straight.pam");
    const std::string path = dir.File("associated.tif");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Alpha cycles through clear, opaque, nearly clear, varied and widened 8-bit values.
        std::vector<uint32_t> samples;
        for (uint32_t i = 0; i < c.depth * PictureWidth * PictureHeight; ++i) {
            // The last sample of each pixel is alpha, picked from `alphas` by pixel index mod 5;
            // the other samples come from the pattern. The widened entry multiplies an 8-bit value
            // by maxval / 255, which is 257 at 16 bits and 1 at 8 bits.
            const uint32_t pixel = i / c.depth;
            const uint32_t alphas[] = {
                0, c.maxval, 1, PatternSample(pixel, c.maxval), PatternSample(pixel, 255) * (c.maxval / 255)};
            samples.push_back(i % c.depth + 1 < c.depth ? PatternSample(i, c.maxval) : alphas[pixel % 5]);
        }
        WriteFileText(source, PamText(PictureWidth, PictureHeight, c.depth, c.maxval, samples));
        // tiff:alpha=associated asks ImageMagick to store premultiplied colours, and tiffinfo must
        // then report the extra sample as associated alpha.
        const OracleResult written = RunOracle(ImageMagickConvert,
            {source, "-define", "tiff:alpha=associated", "-compress", "none", "-depth",
                c.maxval > 255 ? "16" : "8", path});
        ASSERT_EQ(written.exitCode, 0) << written.err;
        const OracleResult info = RunOracle(TiffInfo, {path});
        EXPECT_NE(info.out.find("Extra Samples: 1<assoc-alpha>"), std::string::npos) << info.out;

        // ImageMagick's own reading of the file, as PAM at the file's depth, gives the expected
        // straight colours.
        const OracleResult shown
            = RunOracle(ImageMagickConvert, {path, "-depth", c.maxval > 255 ? "16" : "8", "pam:-"});
        ASSERT_EQ(shown.exitCode, 0) << shown.err;
        const NetpbmImage magick = ParseNetpbm(shown.out);
        ASSERT_EQ(magick.depth, c.depth);
        std::vector<uint32_t> expected; // as our RGBA raster holds it
        for (size_t i = 0; i < magick.samples.size(); i += c.depth) {
            const uint32_t* pixel = magick.samples.data() + i;
            if (c.depth == 2)
                expected.insert(expected.end(), {pixel[0], pixel[0], pixel[0], pixel[1]});
            else
                expected.insert(expected.end(), pixel, pixel + 4);
        }
        const ImageFrame frame = LoadWith(Format(".TIF"), path.c_str());
        ASSERT_NE(frame.Raster, nullptr);
        const std::vector<uint32_t> ours = OurImage(frame).samples;
        EXPECT_EQ(ours, expected) << "ImageMagick";
        if (c.pil) {
            // PIL is asked only about the cases flagged pil, that is 8-bit RGBA.
            EXPECT_EQ(ours, PilRead(path).samples) << "PIL";
        }
    }
}

// Pages after the first leave out tags at their defaults (PIL) or a colour map (ImageMagick).
TEST(TiffOracle, EveryPageOfPilAndImageMagickFilesLoadsAsItsOwn)
{
    if (!RequireTools())
        return;
    TempDir dir;
    const std::string pil = dir.File("pil-pages.tif");
    // The script writes a 7 x 3 RGB page, then appends L and 1 pages with save_all; the lists
    // below rebuild the same values, with the 1-bit page as 1 where i % 3 is 0.
    const std::string script
        = "import sys\nfrom PIL import Image\n"
          "rgb = Image.new('RGB', (7, 3)); rgb.putdata([(i, 2 * i, 3 * i) for i in range(21)])\n"
          "grey = Image.new('L', (7, 3)); grey.putdata([10 * i for i in range(21)])\n"
          "bits = Image.new('1', (7, 3)); bits.putdata([255 * (i % 3 == 0) for i in range(21)])\n"
          "rgb.save(sys.argv[1], save_all=True, append_images=[grey, bits])\n";
    ASSERT_EQ(RunOracle(SystemPython, {"-c", script, pil}).exitCode, 0);
    std::vector<std::vector<uint32_t>> pilPages(3);
    for (uint32_t i = 0; i < 21; ++i) {
        pilPages[0].insert(pilPages[0].end(), {i, 2 * i, 3 * i});
        pilPages[1].push_back(10 * i);
        pilPages[2].push_back(i % 3 == 0 ? 1 : 0);
    }

    const std::string colours = dir.File("colours.ppm");
    const std::string grey = dir.File("grey.pgm");
    std::vector<uint32_t> colourSamples;
    std::vector<uint32_t> greySamples;
    for (uint32_t i = 0; i < Width * Height; ++i) {
        // Only six combinations of red and green, with blue always 50, so -type Palette can map
        // them.
        colourSamples.insert(colourSamples.end(), {i % 3 * 120, i % 2 * 200, 50});
        greySamples.push_back(PatternSample(i, 255));
    }
    WriteFileText(colours, PlainPnmText(3, Width, Height, 255, colourSamples));
    WriteFileText(grey, PlainPnmText(2, Width, Height, 255, greySamples));
    const std::string palette = dir.File("palette.tif");
    const std::string magick = dir.File("magick-pages.tif");
    ASSERT_EQ(
        RunOracle(ImageMagickConvert, {colours, "-type", "Palette", "-compress", "none", palette}).exitCode,
        0);
    // The palette page comes first and the grey page second, so the grey page follows a page that
    // has a colour map.
    ASSERT_EQ(RunOracle(ImageMagickConvert, {palette, grey, "-compress", "none", magick}).exitCode, 0);

    const struct {
        std::string path;
        std::vector<std::vector<uint32_t>> pages; // samples of each page after the first
    } cases[] = {{pil, {pilPages[1], pilPages[2]}}, {magick, {greySamples}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const ImageFrame loaded = LoadWith(Format(".TIF"), c.path.c_str());
        const ImageFrame* frame = &loaded;
        // Follows Next once per expected page; each later page must have a raster, no palette and
        // its own samples.
        for (const std::vector<uint32_t>& samples : c.pages) {
            ASSERT_NE(frame->Next, nullptr);
            frame = frame->Next.get();
            ASSERT_NE(frame->Raster, nullptr);
            EXPECT_EQ(frame->Palette, nullptr);
            EXPECT_EQ(OurImage(*frame).samples, samples);
        }
    }
    // The first PIL page is checked on a fresh load, because the loop above starts past it.
    EXPECT_EQ(OurImage(LoadWith(Format(".TIF"), pil.c_str())).samples, pilPages[0]);
}

// Compressed strips, planar samples and signed samples: no image rather than a wrong one.
TEST(TiffOracle, FilesWeDoNotReadGiveNoImage)
{
    if (!RequireTools())
        return;
    TempDir dir;
    const std::string source = dir.File("source.ppm");
    std::vector<uint32_t> samples;
    for (uint32_t i = 0; i < 3 * Width * Height; ++i)
        samples.push_back(PatternSample(i, 255));
    WriteFileText(source, PlainPnmText(3, Width, Height, 255, samples));
    const std::string plain = dir.File("plain.tif");
    ASSERT_EQ(RunOracle(ImageMagickConvert, {source, "-compress", "none", plain}).exitCode, 0);
    // The uncompressed copy must load, so a refusal below comes from the tiffcp option alone.
    ASSERT_NE(LoadWith(Format(".TIF"), plain.c_str()).Raster, nullptr);
    const std::vector<std::vector<std::string>> variants
        = {{"-c", "lzw"}, {"-c", "packbits"}, {"-c", "zip"}, {"-c", "none", "-p", "separate"}};
    for (const std::vector<std::string>& options : variants) {
        // The last option names each variant: lzw, packbits, zip or separate.
        SCOPED_TRACE(options.back());
        const std::string path = dir.File("variant.tif");
        std::vector<std::string> arguments = options;
        arguments.insert(arguments.end(), {plain, path});
        ASSERT_EQ(RunOracle(TiffCopy, arguments).exitCode, 0);
        EXPECT_TRUE(LoadWith(Format(".TIF"), path.c_str()).IsEmpty());
    }
    const std::string signedSamples = dir.File("signed.tif");
    ToolImage image {"I", Width, Height, {}};
    for (uint32_t i = 0; i < Width * Height; ++i)
        image.samples.push_back(PatternSample(i, 1000));
    ASSERT_TRUE(PilWrite(signedSamples, image, ""));
    EXPECT_TRUE(LoadWith(Format(".TIF"), signedSamples.c_str()).IsEmpty());
}

} // namespace
