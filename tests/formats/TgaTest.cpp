/*
 * Unit tests of the TGA reader and writer on hand-built bytes. Tga assembles an 18-byte header
 * from a Header, then appends the ID and a body, and ReadFromMemory decodes the result, so each
 * case states the exact bytes along with the depth, size and samples expected. The reader tests
 * cover row order, mirroring, bit depths, colour maps, run-length packets, chains of images, and
 * malformed or cut-short input. The writer tests build rasters with GreyRaster or ColourRaster,
 * save them with SaveWith, then check selected header bytes, the first pixel bytes and a reload.
 */
#include "formats/ImageFormatList.h"

#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "raster/Palette.h"
#include "raster/PixelCode.h"
#include "raster/Raster2D.h"
#include "support/Bytes.h"
#include "support/TempFile.h"

#include "FormatTestImages.h"
#include "ReadFromMemory.h"
#include "FormatEntry.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The positional initialisers below rely on this field order; Tga writes the 16-bit fields
// little-endian, and `id` supplies both the ID field and its length byte.
struct Header {
    uint8_t mapType = 0;
    uint8_t imageType = 0;
    uint16_t mapFirst = 0;
    uint16_t mapLength = 0;
    uint8_t mapEntryBits = 0;
    uint16_t width = 0;
    uint16_t height = 0;
    uint8_t pixelBits = 0;
    uint8_t descriptor = 0;
    std::string id;
};

// A TGA image: header, ID, then `body` (colour map and pixels).
Bytes Tga(const Header& h, std::initializer_list<uint8_t> body)
{
    // Byte layout: 0 ID length, 1 map type, 2 image type, 3-4 first map entry, 5-6 map length, 7
    // entry bits, 8-11 origin left at zero, 12-13 width, 14-15 height, 16 pixel bits, 17
    // descriptor. The ID length is the ID's size cut to one byte.
    Bytes file = {static_cast<uint8_t>(h.id.size()), h.mapType, h.imageType, static_cast<uint8_t>(h.mapFirst),
        static_cast<uint8_t>(h.mapFirst >> 8), static_cast<uint8_t>(h.mapLength),
        static_cast<uint8_t>(h.mapLength >> 8), h.mapEntryBits, 0, 0, 0, 0, static_cast<uint8_t>(h.width),
        static_cast<uint8_t>(h.width >> 8), static_cast<uint8_t>(h.height),
        static_cast<uint8_t>(h.height >> 8), h.pixelBits, h.descriptor};
    AppendBytes(file, Bytes(h.id.begin(), h.id.end()));
    AppendBytes(file, body);
    return file;
}

Bytes Joined(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// R, G and B of the first `entries` palette entries; empty when the frame has no palette.
std::vector<uint32_t> PaletteComponents(const ImageFrame& frame, uint32_t entries)
{
    std::vector<uint32_t> components;
    for (uint32_t i = 0; frame.Palette && i < 3 * entries; ++i)
        components.push_back(frame.Palette->GetComponent(i));
    return components;
}

// Plain 8-bit grey, 3 wide and 2 high, with descriptor 0, so the first stored row is the bottom
// one.
const Header Grey3x2 {0, 3, 0, 0, 0, 3, 2, 8, 0, ""};

TEST(TgaReader, ReadsEveryImageType)
{
    Header topFirst = Grey3x2;
    // 0x20 marks rows stored top first; 0x10 marks pixels stored right to left.
    topFirst.descriptor = 0x20;
    Header mirrored = Grey3x2;
    mirrored.descriptor = 0x10;
    Header withId = Grey3x2;
    withId.id = "name";
    // Worked cases: bottom-first storage of 1..6 puts 4, 5, 6 on top; mirrored storage also
    // reverses each row, giving 6..1; 1-bit bytes 0xA5 and 0xC0, read most significant bit first,
    // give 1,0,1,0,0,1,0,1 then 1,1; 16-bit words 0x7C1F and 0x03E0 split into 5-bit red, green
    // and blue as 31,0,31 and 0,31,0, each 31 widened to 255.
    const struct {
        const char* name;
        Bytes file;
        // In the true-colour image with a colour map, the two 24-bit entries (six 9s) are skipped
        // and only the last three bytes form the pixel.
        int bitsPerPixel;
        uint32_t channels;
        uint32_t width;
        uint32_t height;
        // In a run-length packet header the top bit marks a run of one repeated pixel and the low
        // seven bits hold the count minus one, so 0x82 is three copies and 0x00 is one raw pixel;
        // a run may carry on past a row end.
        std::vector<uint32_t> samples;
    } cases[] = {
        {"grey, first stored row at the bottom", Tga(Grey3x2, {1, 2, 3, 4, 5, 6}), 8, 1, 3, 2,
            {4, 5, 6, 1, 2, 3}},
        {"grey stored top first", Tga(topFirst, {1, 2, 3, 4, 5, 6}), 8, 1, 3, 2, {1, 2, 3, 4, 5, 6}},
        {"grey mirrored", Tga(mirrored, {1, 2, 3, 4, 5, 6}), 8, 1, 3, 2, {6, 5, 4, 3, 2, 1}},
        {"ID field skipped", Tga(withId, {1, 2, 3, 4, 5, 6}), 8, 1, 3, 2, {4, 5, 6, 1, 2, 3}},
        {"1-bit grey", Tga({0, 3, 0, 0, 0, 10, 1, 1, 0x20, ""}, {0xA5, 0xC0}), 1, 1, 10, 1,
            {1, 0, 1, 0, 0, 1, 0, 1, 1, 1}},
        {"24-bit colour, blue first", Tga({0, 2, 0, 0, 0, 2, 1, 24, 0, ""}, {1, 2, 3, 4, 5, 6}), 24, 3, 2, 1,
            {3, 2, 1, 6, 5, 4}},
        {"32-bit colour keeps alpha", Tga({0, 2, 0, 0, 0, 1, 1, 32, 8, ""}, {1, 2, 3, 200}), 32, 4, 1, 1,
            {3, 2, 1, 200}},
        {"16-bit colour is 5-5-5", Tga({0, 2, 0, 0, 0, 2, 1, 16, 0, ""}, {0x1F, 0x7C, 0xE0, 0x03}), 24, 3, 2,
            1, {255, 0, 255, 0, 255, 0}},
        {"colour map on a true-colour image is skipped",
            Tga({1, 2, 0, 2, 24, 1, 1, 24, 0, ""}, {9, 9, 9, 9, 9, 9, 1, 2, 3}), 24, 3, 1, 1, {3, 2, 1}},
        {"run-length colour, packets across row ends",
            Tga({0, 10, 0, 0, 0, 2, 2, 24, 0x20, ""}, {0x82, 1, 2, 3, 0x00, 4, 5, 6}), 24, 3, 2, 2,
            {3, 2, 1, 3, 2, 1, 3, 2, 1, 6, 5, 4}},
        {"run-length grey, raw and run packets", Tga({0, 11, 0, 0, 0, 3, 1, 8, 0, ""}, {0x01, 7, 8, 0x80, 9}),
            8, 1, 3, 1, {7, 8, 9}},
        {"run-length indexes", Tga({0, 9, 0, 0, 0, 4, 1, 8, 0, ""}, {0x83, 2}), 8, 1, 4, 1, {2, 2, 2, 2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ImageFrame frame = ReadFromMemory(Format(".TGA"), c.file);
        ASSERT_NE(frame.Raster, nullptr);
        EXPECT_EQ(frame.Raster->GetBitsPerPixel(), c.bitsPerPixel);
        EXPECT_EQ(frame.Raster->GetChannels(), c.channels);
        EXPECT_EQ(frame.Raster->Size, c.width);
        EXPECT_EQ(frame.Raster->Rows, c.height);
        EXPECT_EQ(FrameSamples(frame), c.samples);
        // A buffer holding one image yields no chained frame.
        EXPECT_EQ(frame.Next, nullptr);
    }
}

TEST(TgaReader, RunLengthAndPlainFormsOfAnImageAgree)
{
    // Six pixels of a 3 x 2 image: in the packed form, a run of two, one raw pixel, then a run of
    // three.
    const Bytes plain
        = Tga({0, 2, 0, 0, 0, 3, 2, 24, 0, ""}, {1, 2, 3, 1, 2, 3, 4, 5, 6, 7, 8, 9, 7, 8, 9, 7, 8, 9});
    const Bytes packed
        = Tga({0, 10, 0, 0, 0, 3, 2, 24, 0, ""}, {0x81, 1, 2, 3, 0x00, 4, 5, 6, 0x82, 7, 8, 9});
    EXPECT_EQ(FrameSamples(ReadFromMemory(Format(".TGA"), packed)),
        FrameSamples(ReadFromMemory(Format(".TGA"), plain)));
}

TEST(TgaReader, ColourMapsBecomePalettes)
{
    // Palettes have 256 entries for 8-bit indexes and 2 for 1-bit ones, however many entries the
    // map holds. Entries are placed from mapFirst on, so in the 16-bit case entry 0 stays 0 while
    // 0x7C00 and 0x001F become red and blue. 32-bit entries are read B, G, R with the fourth byte
    // dropped, and the 1-bit index byte 0x40 gives pixels 0 and 1.
    const struct {
        const char* name;
        Bytes file;
        uint32_t paletteSize;
        std::vector<uint32_t> firstEntries; // R, G, B of entries 0..2
        std::vector<uint32_t> samples;
    } cases[] = {
        {"24-bit entries, blue first",
            Tga({1, 1, 0, 3, 24, 2, 1, 8, 0, ""}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 2, 0}), 256,
            {3, 2, 1, 6, 5, 4, 9, 8, 7}, {2, 0}},
        {"16-bit entries from the first index on",
            Tga({1, 1, 1, 2, 16, 1, 1, 8, 0, ""}, {0x00, 0x7C, 0x1F, 0x00, 1}), 256,
            {0, 0, 0, 255, 0, 0, 0, 0, 255}, {1}},
        {"15-bit entries take two bytes", Tga({1, 1, 0, 1, 15, 1, 1, 8, 0, ""}, {0xE0, 0x03, 0}), 256,
            {0, 255, 0, 0, 0, 0, 0, 0, 0}, {0}},
        {"32-bit entries", Tga({1, 1, 0, 1, 32, 1, 1, 8, 0, ""}, {1, 2, 3, 4, 0}), 256,
            {3, 2, 1, 0, 0, 0, 0, 0, 0}, {0}},
        {"1-bit indexes", Tga({1, 1, 0, 2, 24, 2, 1, 1, 0, ""}, {0, 0, 0, 9, 8, 7, 0x40}), 2,
            {0, 0, 0, 7, 8, 9}, {0, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ImageFrame frame = ReadFromMemory(Format(".TGA"), c.file);
        ASSERT_NE(frame.Raster, nullptr);
        ASSERT_NE(frame.Palette, nullptr);
        EXPECT_EQ(frame.Palette->Size, c.paletteSize);
        EXPECT_EQ(PaletteComponents(frame, static_cast<uint32_t>(c.firstEntries.size() / 3)), c.firstEntries);
        EXPECT_EQ(FrameSamples(frame), c.samples);
    }
    // Entries past the palette's end are dropped: 250 + 20 entries on a 256-entry palette.
    Bytes map(size_t {20} * 3, 7);
    Bytes file = Tga({1, 1, 250, 20, 24, 1, 1, 8, 0, ""}, {});
    file.insert(file.end(), map.begin(), map.end());
    file.push_back(255);
    const ImageFrame frame = ReadFromMemory(Format(".TGA"), file);
    ASSERT_NE(frame.Palette, nullptr);
    // Entry 255 received 7; entry 249 comes before mapFirst and stays 0.
    EXPECT_EQ(frame.Palette->GetComponent(3 * 255), 7U);
    EXPECT_EQ(frame.Palette->GetComponent(3 * 249), 0U);
    EXPECT_EQ(FrameSamples(frame), std::vector<uint32_t> {255});
}

TEST(TgaReader, ImagesOneAfterAnotherFormAChain)
{
    const Bytes first = Tga(Grey3x2, {1, 2, 3, 4, 5, 6});
    const Bytes second = Tga({0, 2, 0, 0, 0, 1, 1, 24, 0, ""}, {1, 2, 3});
    const ImageFrame frame
        = ReadFromMemory(Format(".TGA"), Joined({first, second, Bytes {0xFF, 0xFF, 0xFF}}));
    ASSERT_EQ(ChainLength(frame), 2U);
    EXPECT_EQ(FrameSamples(*frame.Next), (std::vector<uint32_t> {3, 2, 1}));
}

TEST(TgaReader, MalformedFilesGiveWhatCompletedOrNothing)
{
    // 65535 x 65535 headers whose pixels cannot be in the file; the second header is followed by a
    // single 32-bit run packet of 128 pixels.
    const Bytes hugeHeader = Tga({0, 2, 0, 0, 0, 65535, 65535, 24, 0, ""}, {});
    const Bytes hugePacked = Tga({0, 10, 0, 0, 0, 65535, 65535, 32, 0, ""}, {0xFF, 1, 2, 3, 4});
    // Row counts follow from the data: a 2 x 4 image with five bytes begins three rows; raw packet
    // 0x03 promises four pixels but holds two, one full row; run 0xFF repeats 9 128 times but
    // stops after the image's four pixels; 0x7F on a 1 x 1 image reads its one pixel; 0x80
    // followed by one byte lacks the rest of a 24-bit pixel; the huge run's 128 pixels begin only
    // the first 65535-wide row.
    const struct {
        const char* name;
        Bytes file;
        uint32_t rows; // 0: no image
    } cases[] = {
        {"empty", {}, 0},
        {"header cut short", Bytes(17, 0), 0},
        {"colour-map type 2", Tga({2, 3, 0, 0, 0, 1, 1, 8, 0, ""}, {1}), 0},
        {"image type 0", Tga({0, 0, 0, 0, 0, 1, 1, 8, 0, ""}, {1}), 0},
        {"image type 4", Tga({0, 4, 0, 0, 0, 1, 1, 8, 0, ""}, {1}), 0},
        {"zero width", Tga({0, 3, 0, 0, 0, 0, 1, 8, 0, ""}, {1}), 0},
        {"zero height", Tga({0, 3, 0, 0, 0, 1, 0, 8, 0, ""}, {1}), 0},
        {"true colour of 8 bits", Tga({0, 2, 0, 0, 0, 1, 1, 8, 0, ""}, {1}), 0},
        {"grey of 16 bits (grey and alpha)", Tga({0, 3, 0, 0, 0, 1, 1, 16, 0, ""}, {1, 2}), 0},
        {"indexes of 16 bits", Tga({1, 1, 0, 1, 24, 1, 1, 16, 0, ""}, {1, 2, 3, 0, 0}), 0},
        {"run-length 1-bit pixels", Tga({0, 11, 0, 0, 0, 8, 1, 1, 0, ""}, {0x80, 0xFF}), 0},
        {"colour map of 8-bit entries", Tga({1, 1, 0, 1, 8, 1, 1, 8, 0, ""}, {1, 0}), 0},
        {"colour map of 65535 entries past the end", Tga({1, 2, 0, 65535, 24, 1, 1, 24, 0, ""}, {1, 2, 3}),
            0},
        {"ID field past the end", Tga({0, 3, 0, 0, 0, 1, 1, 8, 0, "xyz"}, {}), 0},
        {"65535 x 65535 header without pixels", hugeHeader, 0},
        {"65535 x 65535 from one packet: rows the packet can fill", hugePacked, 1},
        {"plain rows cut short keep the rows begun", Tga({0, 3, 0, 0, 0, 2, 4, 8, 0, ""}, {1, 2, 3, 4, 5}),
            3},
        {"packets cut mid-packet keep the rows reached", Tga({0, 11, 0, 0, 0, 2, 2, 8, 0, ""}, {0x03, 1, 2}),
            1},
        {"run past the image end stops at the end", Tga({0, 11, 0, 0, 0, 2, 2, 8, 0, ""}, {0xFF, 9}), 2},
        {"raw packet past the image end", Tga({0, 11, 0, 0, 0, 1, 1, 8, 0, ""}, {0x7F, 1, 2, 3}), 1},
        {"packet header without its whole pixel", Tga({0, 10, 0, 0, 0, 1, 1, 24, 0, ""}, {0x80, 1}), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ImageFrame frame = ReadFromMemory(Format(".TGA"), c.file);
        // A row count of 0 means the frame must be empty, with no raster to check.
        if (c.rows == 0) {
            EXPECT_TRUE(frame.IsEmpty());
            continue;
        }
        ASSERT_NE(frame.Raster, nullptr);
        EXPECT_EQ(frame.Raster->Rows, c.rows);
    }
    // A cut-short plain image holds the rows that were stored, bottom-most first.
    const ImageFrame cut
        = ReadFromMemory(Format(".TGA"), Tga({0, 3, 0, 0, 0, 2, 4, 8, 0, ""}, {1, 2, 3, 4, 5}));
    // Stored rows 1 2, then 3 4, then the half row 5 fill from the bottom up, so the top row reads
    // 5 and a 0 for its missing pixel.
    EXPECT_EQ(FrameSamples(cut), (std::vector<uint32_t> {5, 0, 3, 4, 1, 2}));
    const ImageFrame overrun
        = ReadFromMemory(Format(".TGA"), Tga({0, 11, 0, 0, 0, 2, 2, 8, 0, ""}, {0xFF, 9}));
    // The run of 128 nines fills all four pixels and no more.
    EXPECT_EQ(FrameSamples(overrun), (std::vector<uint32_t> {9, 9, 9, 9}));
}

// Attaches the raster and the palette, which may be null, to a new frame.
ImageFrame FrameOf(Raster2DAbstract* raster, APalette* palette = nullptr)
{
    ImageFrame frame;
    frame.AttachRaster(raster);
    frame.AttachPalette(palette);
    return frame;
}

// A 3 x 2 raster with the samples given row by row.
Raster2DAbstract* GreyRaster(int pixelCode, std::initializer_list<uint32_t> samples)
{
    // Sample i goes to row i / 3, column i % 3, so the first three samples form the top row.
    Raster2DAbstract* raster = MakeRaster2D(pixelCode, 3, 2);
    uint32_t i = 0;
    for (const uint32_t sample : samples) {
        raster->SetPixel(i / 3, i % 3, sample);
        ++i;
    }
    return raster;
}

Raster2DAbstract* ColourRaster(int pixelCode, bool alpha, std::initializer_list<uint32_t> components)
{
    // Two pixels; component i is channel i % channels of pixel i / channels, so components are
    // given pixel by pixel.
    Raster2DAbstractRGB* raster
        = alpha ? MakeRaster2DRGBA(pixelCode, 1, 2) : MakeRaster2DRGB(pixelCode, 1, 2);
    const uint32_t channels = alpha ? 4 : 3;
    uint32_t i = 0;
    for (const uint32_t component : components) {
        raster->SetPixelComponent(i % channels, i / channels, component);
        ++i;
    }
    return raster;
}

APalette* TwoColourPalette()
{
    // 256 entries of 8 bits, with entry 1 set to 10, 11, 12 and entry 15 to 20, 21, 22; 3 * 15 + c
    // addresses component c of entry 15.
    APalette* palette = BuildPalette(256, 8);
    for (uint32_t c = 0; c < 3; ++c) {
        palette->SetComponent(3 + c, 10 + c);
        palette->SetComponent(3 * 15 + c, 20 + c);
    }
    return palette;
}

TEST(TgaWriter, DepthsAreWrittenAsTheFormatHasThem)
{
    TempDir dir;
    const std::string path = dir.File("out.tga");
    // Header bytes are map type, image type, map length low and high, entry bits, pixel bits and
    // descriptor; 0x20 is the top-first flag, and 0x28 adds 8 alpha bits. Pixels are stored B, G,
    // R, then A: colour 1,2,3 is written 3,2,1; 4-bit grey is widened by 17 (2 becomes 34); 16-bit
    // samples keep their top byte (0x1234 becomes 0x12); a 16-bit index is written as the colour
    // of its palette entry.
    const struct {
        const char* name;
        ImageFrame frame;
        Bytes header; // bytes 1, 2, 5, 6, 7, 16, 17
        Bytes pixels; // the first pixel bytes written (top row first)
        std::vector<uint32_t> loaded;
    } cases[] = {
        {"1-bit grey widened to 8 bits", FrameOf(GreyRaster(Grey1Code, {1, 0, 1, 0, 1, 1})),
            {0, 3, 0, 0, 0, 8, 0x20}, {255, 0, 255, 0, 255, 255}, {255, 0, 255, 0, 255, 255}},
        {"1-bit palette, one byte an index",
            FrameOf(GreyRaster(Grey1Code, {1, 0, 1, 0, 1, 1}), TwoColourPalette()), {1, 1, 0, 1, 24, 8, 0x20},
            {1, 0, 1, 0, 1, 1}, {1, 0, 1, 0, 1, 1}},
        {"16-bit indexes as their colours",
            FrameOf(GreyRaster(Grey16Code, {1, 15, 0, 0, 0, 1}), TwoColourPalette()),
            {0, 2, 0, 0, 0, 24, 0x20}, {12, 11, 10, 22, 21, 20},
            {10, 11, 12, 20, 21, 22, 0, 0, 0, 0, 0, 0, 0, 0, 0, 10, 11, 12}},
        {"4-bit grey widened to 8 bits", FrameOf(GreyRaster(Grey4Code, {0, 15, 1, 2, 3, 4})),
            {0, 3, 0, 0, 0, 8, 0x20}, {0, 255, 17, 34, 51, 68}, {0, 255, 17, 34, 51, 68}},
        {"16-bit grey to its top byte", FrameOf(GreyRaster(Grey16Code, {0x1234, 0xFFFF, 0, 1, 2, 0xAB00})),
            {0, 3, 0, 0, 0, 8, 0x20}, {0x12, 0xFF, 0, 0, 0, 0xAB}, {0x12, 0xFF, 0, 0, 0, 0xAB}},
        {"8-bit palette", FrameOf(GreyRaster(Grey8Code, {1, 15, 0, 0, 0, 1}), TwoColourPalette()),
            {1, 1, 0, 1, 24, 8, 0x20}, {1, 15, 0, 0, 0, 1}, {1, 15, 0, 0, 0, 1}},
        {"4-bit palette, one byte an index",
            FrameOf(GreyRaster(Grey4Code, {1, 15, 0, 0, 0, 1}), TwoColourPalette()),
            {1, 1, 0, 1, 24, 8, 0x20}, {1, 15, 0, 0, 0, 1}, {1, 15, 0, 0, 0, 1}},
        {"8-bit colour, blue first", FrameOf(ColourRaster(Rgb8Code, false, {1, 2, 3, 4, 5, 6})),
            {0, 2, 0, 0, 0, 24, 0x20}, {3, 2, 1, 6, 5, 4}, {1, 2, 3, 4, 5, 6}},
        {"8-bit RGBA with alpha bits", FrameOf(ColourRaster(Rgb8Code, true, {1, 2, 3, 4, 5, 6, 7, 8})),
            {0, 2, 0, 0, 0, 32, 0x28}, {3, 2, 1, 4, 7, 6}, {1, 2, 3, 4, 5, 6, 7, 8}},
        {"16-bit colour to 8 bits",
            FrameOf(ColourRaster(Rgb16Code, false, {0x100, 0x200, 0x300, 0x400, 0x500, 0xFFFF})),
            {0, 2, 0, 0, 0, 24, 0x20}, {3, 2, 1, 0xFF, 5, 4}, {1, 2, 3, 4, 5, 0xFF}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint32_t> original = FrameSamples(c.frame);
        ASSERT_EQ(SaveWith(Format(".TGA"), path.c_str(), c.frame), SaveOk);
        EXPECT_EQ(FrameSamples(c.frame), original) << "the raster is left as it was";
        const Bytes file = ReadFileBytes(path);
        ASSERT_GE(file.size(), 18U);
        EXPECT_EQ((Bytes {file[1], file[2], file[5], file[6], file[7], file[16], file[17]}), c.header);
        // Map length comes from bytes 5 and 6; every palette case writes 24-bit entries of three
        // bytes and no case has an ID, so pixels start right after the header and map.
        const size_t mapBytes = size_t {file[5]} + 256 * size_t {file[6]};
        const size_t start = 18 + 3 * mapBytes;
        ASSERT_GE(file.size(), start + c.pixels.size());
        EXPECT_EQ(Bytes(file.begin() + static_cast<std::ptrdiff_t>(start),
                      file.begin() + static_cast<std::ptrdiff_t>(start + c.pixels.size())),
            c.pixels);
        const ImageFrame loaded = LoadWith(Format(".TGA"), path.c_str());
        EXPECT_EQ(FrameSamples(loaded), c.loaded);
        if (loaded.Palette) {
            ASSERT_NE(loaded.Palette, nullptr);
            // The first 16 entries, which include entries 1 and 15 set by TwoColourPalette, must
            // survive the round trip.
            EXPECT_EQ(PaletteComponents(loaded, 16), PaletteComponents(c.frame, 16));
        }
    }
}

TEST(TgaWriter, WritesEveryFrameOfAChain)
{
    TempDir dir;
    const std::string path = dir.File("chain.tga");
    // A chain of three frames whose middle one has no raster; only the two with rasters are
    // written, so two frames load back.
    ImageFrame frame = FrameOf(GreyRaster(Grey8Code, {1, 2, 3, 4, 5, 6}));
    frame.Next = std::make_unique<ImageFrame>();
    frame.Next->Next
        = std::make_unique<ImageFrame>(FrameOf(ColourRaster(Rgb8Code, false, {1, 2, 3, 4, 5, 6})));
    ASSERT_EQ(SaveWith(Format(".TGA"), path.c_str(), frame), SaveOk);
    const ImageFrame loaded = LoadWith(Format(".TGA"), path.c_str());
    ASSERT_EQ(ChainLength(loaded), 2U);
    EXPECT_EQ(FrameSamples(loaded), FrameSamples(frame));
    EXPECT_EQ(FrameSamples(*loaded.Next), FrameSamples(*frame.Next->Next));
}

TEST(TgaWriter, ReportsWhatItCannotWrite)
{
    TempDir dir;
    const std::string wide = dir.File("wide.tga");
    // 65536 does not fit the 16-bit width field, so the save is refused as nothing to write.
    EXPECT_EQ(SaveWith(Format(".TGA"), wide.c_str(), FrameOf(MakeRaster2D(Grey8Code, 65536, 1))),
        SaveNothingToWrite);
    EXPECT_FALSE(std::filesystem::exists(wide)) << "refused before the file is made";
    // An empty frame is refused the same way.
    EXPECT_EQ(SaveWith(Format(".TGA"), wide.c_str(), ImageFrame()), SaveNothingToWrite);
    // /dev/full opens but fails every write, and that failure must come back as a negative result.
    EXPECT_LT(SaveWith(Format(".TGA"), "/dev/full", FrameOf(GreyRaster(Grey8Code, {1, 2, 3, 4, 5, 6}))), 0);
}

} // namespace
