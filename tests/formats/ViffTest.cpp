/*
 * Checks the VIFF reader on files assembled in memory, and the writer by inspecting the bytes it
 * saves. ViffFile builds a 1024-byte header with the identifier in bytes 0 to 3, the machine
 * dependency in byte 4, and nine 32-bit fields at fixed offsets in the order ViffHeaderFields
 * lists them, then appends the data unchanged. ReadFromMemory hands the result to the VIF entry.
 * Reader tests cover each storage type and byte order, colour maps, short data and a list of
 * refused headers, each of which must give an empty frame. Writer tests compare header fields,
 * planar samples and the comment with fixed bytes, then check the refusal results.
 */
#include "formats/ImageFormatList.h"

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "raster/PixelCode.h"
#include "raster/Property.h"
#include "raster/Raster2D.h"
#include "raster/UsageCount.h"
#include "support/Bytes.h"
#include "support/TempFile.h"

#include "FormatTestImages.h"
#include "ReadFromMemory.h"
#include "FormatEntry.h"

namespace {

// Stores value in bytes at to at + 3, most significant byte first when bigEndian, so 0x01020304
// becomes 01 02 03 04, or 04 03 02 01 otherwise. There is no bounds check, so at + 3 must lie
// inside bytes.
void Put32(std::vector<uint8_t>& bytes, size_t at, uint32_t value, bool bigEndian)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = static_cast<uint8_t>(value >> (8 * (bigEndian ? 3 - i : i)));
}

// Brace lists in the tests fill these fields in declaration order, so {2, 10, 1, 1, 0} means
// big-endian, 10 wide, 1 high, one band, storage 0. The defaults give a big-endian 1 x 1 single
// band of bytes with no encoding and no map. Storage types used below are 0 bits, 1 bytes, 2
// 16-bit, 4 32-bit, 5 float and 9 double. mapRowSize counts planes and mapColumnSize counts
// entries.
struct ViffHeaderFields {
    uint8_t machineDependency = 2;
    uint32_t width = 1;
    uint32_t height = 1;
    uint32_t bands = 1;
    uint32_t storage = 1;
    uint32_t encoding = 0;
    uint32_t mapScheme = 0;
    uint32_t mapStorage = 0;
    uint32_t mapRowSize = 0;
    uint32_t mapColumnSize = 0;
};

std::vector<uint8_t> ViffFile(const ViffHeaderFields& f, const std::vector<uint8_t>& data)
{
    // The header is zero-filled, so every field not set below reads as 0, and the data start at
    // offset 1024.
    std::vector<uint8_t> bytes(1024);
    bytes[0] = 0xAB;
    bytes[1] = 1;
    bytes[2] = 1;
    bytes[3] = 3;
    bytes[4] = f.machineDependency;
    // Only dependencies 4 and 8 write little-endian fields; any other value, including the default
    // 2, writes big-endian.
    const bool bigEndian = f.machineDependency != 4 && f.machineDependency != 8;
    Put32(bytes, 520, f.width, bigEndian);
    Put32(bytes, 524, f.height, bigEndian);
    Put32(bytes, 560, f.bands, bigEndian);
    Put32(bytes, 564, f.storage, bigEndian);
    Put32(bytes, 568, f.encoding, bigEndian);
    Put32(bytes, 572, f.mapScheme, bigEndian);
    Put32(bytes, 576, f.mapStorage, bigEndian);
    Put32(bytes, 580, f.mapRowSize, bigEndian);
    Put32(bytes, 584, f.mapColumnSize, bigEndian);
    AppendBytes(bytes, data);
    return bytes;
}

// Looks up the comment property from cursor 0 and copies its Size bytes; when there is no such
// property the result is empty.
std::string CommentOf(const ImageFrame& frame)
{
    uint32_t cursor = 0;
    const PropertyItem* item = frame.Properties.Find(cursor, CommentProperty);
    return item ? std::string(reinterpret_cast<const char*>(item->Data), item->Size) : std::string();
}

TEST(ViffReader, ReadsEveryStorageTypeInBothByteOrders)
{
    // For the bits case, 0xA0 and 0x40 are 1010 0000 and 0100 0000, so eight pixels come from the
    // first byte, top bit first, and two from the top of the next. Bands are stored as planes:
    // three byte bands of 2 x 1 hold reds 1 2, greens 3 4 and blues 5 6, and the expected list
    // interleaves them as 1 3 5 2 4 6. Under dependency 8, the bytes 0x12 0x34 read as 0x3412.
    const struct {
        const char* name;
        ViffHeaderFields header;
        std::vector<uint8_t> data;
        int bitsPerPixel;
        std::vector<uint32_t> samples;
    } cases[] = {
        {"bits, first pixel in the top bit", {2, 10, 1, 1, 0}, {0xA0, 0x40}, 1,
            {1, 0, 1, 0, 0, 0, 0, 0, 0, 1}},
        {"bytes", {2, 2, 2, 1, 1}, {1, 2, 3, 4}, 8, {1, 2, 3, 4}},
        {"16-bit big-endian", {2, 2, 1, 1, 2}, {0x12, 0x34, 0xFF, 0x00}, 16, {0x1234, 0xFF00}},
        {"16-bit little-endian (dependency 8)", {8, 2, 1, 1, 2}, {0x12, 0x34, 0xFF, 0x00}, 16,
            {0x3412, 0x00FF}},
        {"32-bit little-endian (dependency 4)", {4, 1, 1, 1, 4}, {1, 2, 3, 4}, 32, {0x04030201}},
        {"three byte bands", {2, 2, 1, 3, 1}, {1, 2, 3, 4, 5, 6}, 24, {1, 3, 5, 2, 4, 6}},
        {"four bands with opacity", {2, 1, 1, 4, 1}, {1, 2, 3, 200}, 32, {1, 2, 3, 200}},
        {"three 16-bit bands", {2, 1, 1, 3, 2}, {0, 1, 0, 2, 1, 0}, 48, {1, 2, 256}},
        {"three 32-bit bands", {2, 1, 1, 3, 4}, {0, 0, 0, 1, 0, 0, 0, 2, 1, 0, 0, 0}, 96, {1, 2, 0x01000000}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ImageFrame frame = ReadFromMemory(Format(".VIF"), ViffFile(c.header, c.data));
        ASSERT_NE(frame.Raster, nullptr);
        EXPECT_EQ(frame.Raster->GetBitsPerPixel(), c.bitsPerPixel);
        // The expected lists run pixel by pixel with channels interleaved, which is why planar
        // data appear reordered.
        EXPECT_EQ(FrameSamples(frame), c.samples);
    }
    // Floats and doubles: big-endian 1.5 and -2.
    const ImageFrame floats
        = ReadFromMemory(Format(".VIF"), ViffFile({2, 2, 1, 1, 5}, {0x3F, 0xC0, 0, 0, 0xC0, 0, 0, 0}));
    ASSERT_NE(floats.Raster, nullptr);
    // Negative bits per pixel mark floating point: -32 for float and -64 for double.
    EXPECT_EQ(floats.Raster->GetBitsPerPixel(), -32);
    EXPECT_EQ(floats.Raster->GetPixelD(0, 0), 1.5);
    EXPECT_EQ(floats.Raster->GetPixelD(0, 1), -2.0);
    // Storage 9 read little-endian under dependency 8 must give 1.5.
    const ImageFrame doubles
        = ReadFromMemory(Format(".VIF"), ViffFile({8, 1, 1, 1, 9}, {0, 0, 0, 0, 0, 0, 0xF8, 0x3F}));
    ASSERT_NE(doubles.Raster, nullptr);
    EXPECT_EQ(doubles.Raster->GetBitsPerPixel(), -64);
    EXPECT_EQ(doubles.Raster->GetPixelD(0, 0), 1.5);
}

TEST(ViffReader, ColourMapsBecomeThePalette)
{
    // Three entries stored as planes: reds, greens, blues; then the index band.
    const ImageFrame colour = ReadFromMemory(Format(".VIF"),
        ViffFile({2, 3, 1, 1, 1, 0, 1, 1, 3, 3}, {10, 255, 0, 20, 0, 128, 30, 0, 255, 1, 2, 0}));
    ASSERT_NE(colour.Raster, nullptr);
    EXPECT_EQ(colour.GetKind(), ImageFrame::KindPalette);
    EXPECT_EQ(colour.GetPixelRGB(0, 0), 0x0000FFU);
    EXPECT_EQ(colour.GetPixelRGB(0, 1), 0xFF8000U);
    EXPECT_EQ(colour.GetPixelRGB(0, 2), 0x1E140AU);
    // One plane: grey entries; an index past the map is black.
    const ImageFrame grey
        = ReadFromMemory(Format(".VIF"), ViffFile({8, 2, 1, 1, 1, 0, 3, 1, 1, 1}, {77, 0, 5}));
    ASSERT_NE(grey.Raster, nullptr);
    EXPECT_EQ(grey.GetPixelRGB(0, 0), 0x4D4D4DU);
    EXPECT_EQ(grey.GetPixelRGB(0, 1), 0U);
}

TEST(ViffReader, TruncatedDataGiveTheRowsPresentInEveryBand)
{
    // 1 x 3, three bands: red and green complete, the top row of blue.
    const ImageFrame frame = ReadFromMemory(Format(".VIF"), ViffFile({2, 1, 3, 3, 1}, {1, 2, 3, 4, 5, 6, 7}));
    ASSERT_NE(frame.Raster, nullptr);
    EXPECT_EQ(frame.Raster->Rows, 1U);
    EXPECT_EQ(FrameSamples(frame), (std::vector<uint32_t> {1, 4, 7}));
}

TEST(ViffReader, RefusesMalformedAndUnreadFiles)
{
    // headerOnly is exactly 1024 bytes with no samples.
    const std::vector<uint8_t> headerOnly = ViffFile({}, {});
    std::vector<uint8_t> wrongIdentifier = ViffFile({}, {1});
    wrongIdentifier[0] = 0xAC;
    // The cut-short map needs 2 entries times 3 planes, 6 bytes, but has 3. The 257-entry map
    // carries all 771 map bytes plus one index, so only its entry count can be at fault. The last
    // case claims 65536 x 65536 x 4 bytes, which is 2^34, against 4 bytes of data.
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"empty", {}},
        {"wrong identifier", wrongIdentifier},
        {"header cut short", std::vector<uint8_t>(headerOnly.begin(), headerOnly.begin() + 700)},
        {"exactly the header", headerOnly},
        {"no bands", ViffFile({2, 1, 1, 0, 1}, {1})},
        {"two bands", ViffFile({2, 1, 1, 2, 1}, {1, 2})},
        {"floats in three bands", ViffFile({2, 1, 1, 3, 5}, std::vector<uint8_t>(12))},
        {"bits in three bands", ViffFile({2, 8, 1, 3, 0}, {1, 2, 3})},
        {"storage type 3", ViffFile({2, 1, 1, 1, 3}, std::vector<uint8_t>(8))},
        {"compressed data", ViffFile({2, 1, 1, 1, 1, 1}, {1})},
        {"a colour map of 16-bit entries", ViffFile({2, 1, 1, 1, 1, 0, 1, 2, 3, 1}, std::vector<uint8_t>(7))},
        {"a colour map of two planes", ViffFile({2, 1, 1, 1, 1, 0, 1, 1, 2, 1}, {1, 2, 3})},
        {"a colour map of 257 entries",
            ViffFile({2, 1, 1, 1, 1, 0, 1, 1, 3, 257}, std::vector<uint8_t>(772))},
        {"a colour map without entries", ViffFile({2, 1, 1, 1, 1, 0, 1, 1, 3, 0}, {1})},
        {"a colour map for three bands", ViffFile({2, 1, 1, 3, 1, 0, 1, 1, 3, 1}, std::vector<uint8_t>(6))},
        {"a colour map cut short", ViffFile({2, 1, 1, 1, 1, 0, 1, 1, 3, 2}, {1, 2, 3})},
        {"map scheme 2", ViffFile({2, 1, 1, 1, 1, 0, 2, 1, 3, 1}, {1, 2, 3, 0})},
        {"width 2^31", ViffFile({2, 0x80000000U, 1, 1, 1}, std::vector<uint8_t>(64))},
        {"zero height", ViffFile({2, 1, 0, 1, 1}, {1})},
        {"65536 x 65536 in 32-bit samples from a short file",
            ViffFile({2, 65536, 65536, 1, 4}, {1, 2, 3, 4})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Every refusal must give an empty frame, not a partial image.
        EXPECT_TRUE(ReadFromMemory(Format(".VIF"), c.bytes).IsEmpty());
    }
}

TEST(ViffWriter, WritesBigEndianPlanesAndTheComment)
{
    ImageFrame frame;
    // A 1 x 2 raster of four 16-bit channels; as the expected data below show, the loop gives band
    // k the values 0x0102 + k and 0x0A0B + k.
    Raster2DAbstractRGBA* rgba = MakeRaster2DRGBA(Rgb16Code, 1, 2);
    frame.AttachRaster(rgba);
    for (uint32_t i = 0; i < 4; ++i) {
        rgba->SetPixelComponent(i, 0, 0x0102 + i);
        rgba->SetPixelComponent(i, 1, 0x0A0B + i);
    }
    auto comment = new PropertyItem(CommentProperty, 0);
    // 600 characters, more than the 512 header bytes at offsets 8 to 519 that hold the comment.
    const std::string text(600, 'c');
    ASSERT_TRUE(comment->AddData(text.data(), static_cast<uint32_t>(text.size())));
    frame.AddProperty(comment);
    TempDir dir;
    const std::string path = dir.File("out.viff");
    ASSERT_EQ(SaveWith(Format(".VIF"), path.c_str(), frame), SaveOk);
    const std::vector<uint8_t> bytes = ReadFileBytes(path);
    // 1024 header bytes plus 4 bands x 2 pixels x 2 bytes.
    ASSERT_EQ(bytes.size(), 1024U + 16);
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 8),
        (std::vector<uint8_t> {0xAB, 1, 1, 3, 2, 0, 0, 0}));
    EXPECT_EQ(std::string(bytes.begin() + 8, bytes.begin() + 520), text.substr(0, 512));
    // The 32-bit fields start at offset 520; fields[40] is file offset 560, where ViffFile also
    // puts the band count.
    const std::vector<uint8_t> fields(bytes.begin() + 520, bytes.begin() + 620);
    // Width, height, then bands 4, storage 2 and colour space 15.
    EXPECT_EQ(std::vector<uint8_t>(fields.begin(), fields.begin() + 8),
        (std::vector<uint8_t> {0, 0, 0, 1, 0, 0, 0, 2}));
    EXPECT_EQ(std::vector<uint8_t>(fields.begin() + 40, fields.begin() + 48),
        (std::vector<uint8_t> {0, 0, 0, 4, 0, 0, 0, 2}));
    // fields[83] is file offset 603, the low byte of the big-endian field at 600.
    EXPECT_EQ(fields[83], 15);
    // The data are planar and big-endian: band 0 holds 0x0102 then 0x0A0B, and so on up to band 3.
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 1024, bytes.end()),
        (std::vector<uint8_t> {1, 2, 0x0A, 0x0B, 1, 3, 0x0A, 0x0C, 1, 4, 0x0A, 0x0D, 1, 5, 0x0A, 0x0E}));
    const ImageFrame loaded = LoadWith(Format(".VIF"), path.c_str());
    EXPECT_EQ(FrameSamples(loaded), FrameSamples(frame));
    // All 512 comment bytes are written, but only 511 come back on load.
    EXPECT_EQ(CommentOf(loaded), text.substr(0, 511));
}

TEST(ViffWriter, RefusesDepthsWithoutAStorageType)
{
    TempDir dir;
    const std::string path = dir.File("refused.viff");
    // Each of these grey depths must be refused with -6, and so must the two colour codes below.
    for (const int code : {Grey2Code, Grey4Code, Grey24Code, Grey64Code}) {
        ImageFrame grey;
        grey.AttachRaster(MakeRaster2D(code, 2, 2));
        EXPECT_EQ(SaveWith(Format(".VIF"), path.c_str(), grey), -6) << code;
    }
    for (const int code : {Rgb565Code, RgbFloatCode}) {
        ImageFrame colour;
        colour.AttachRaster(MakeRaster2DRGB(code, 2, 2));
        EXPECT_EQ(SaveWith(Format(".VIF"), path.c_str(), colour), -6) << code;
    }
    // None of the refused saves may leave a file at path.
    EXPECT_FALSE(std::filesystem::exists(path));
    ImageFrame grey;
    grey.AttachRaster(MakeRaster2D(Grey8Code, 3, 3));
    // /dev/full opens but fails every write, and that failure must surface as -3.
    EXPECT_EQ(SaveWith(Format(".VIF"), "/dev/full", grey), -3);
}

} // namespace
