/*
 * Tests the FITS reader and writer of the format registry, both on files built byte by byte and on
 * rasters saved and read back. Card, TextCard and ImageCards make 80-byte header cards. Unit packs
 * the cards and data into 2880-byte blocks, and Join chains units so that a primary header can be
 * followed by extensions. Each reader case goes through ReadFromMemory and is checked for depth,
 * size and samples listed top row first. Writer cases save with SaveWith into a temporary file,
 * parse the first header block with HeaderCards and ValueOf, check the data bytes and load the
 * file back with LoadWith.
 */
#include "formats/ImageFormatList.h"

#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "raster/PixelCode.h"
#include "raster/Raster2D.h"
#include "support/TempFile.h"

#include "FormatTestImages.h"
#include "ReadFromMemory.h"
#include "FormatEntry.h"

namespace {

// FITS files come in blocks of 2880 bytes, which is 36 cards of 80 bytes, and every header and
// data section is padded to a whole number of them.
constexpr size_t Block = 2880;

// The keyword is padded or cut to 8 columns, "= " fills columns 9 and 10, and the value follows as
// given, all padded to 80. Card("BITPIX", "8") gives "BITPIX  = 8" and 69 spaces. The value is
// left-justified here, unlike the fixed format that HeaderCards checks in the writer's output.
std::string Card(const std::string& keyword, const std::string& value)
{
    std::string card = keyword;
    card.resize(8, ' ');
    card += "= " + value;
    card.resize(80, ' ');
    return card;
}

// A card with no value indicator, as HISTORY and COMMENT use, padded or cut to 80 columns.
std::string TextCard(std::string text)
{
    text.resize(80, ' ');
    return text;
}

// A header of the cards and END, padded to a block, then the data padded with zeros.
std::vector<uint8_t> Unit(const std::vector<std::string>& cards, const std::vector<uint8_t>& data)
{
    std::string header;
    for (const std::string& card : cards)
        header += card;
    header += "END";
    // Rounds the header up to a multiple of Block with spaces. Four cards plus "END" (323 bytes)
    // become 2880, and a header already 2880 long stays as it is.
    header.resize((header.size() + Block - 1) / Block * Block, ' ');
    std::vector<uint8_t> bytes(header.begin(), header.end());
    bytes.insert(bytes.end(), data.begin(), data.end());
    // Pads header plus data with zero bytes to a whole block. Empty data leaves just the header
    // block, and 4 data bytes give a file of two blocks.
    bytes.resize((bytes.size() + Block - 1) / Block * Block, 0);
    return bytes;
}

// Primary-header cards for an image: SIMPLE = T, BITPIX, NAXIS with the axis count, then one
// NAXISn per axis, with NAXIS1 first. For example, {2, 2} gives five cards.
std::vector<std::string> ImageCards(int bitpix, std::vector<int> axes)
{
    std::vector<std::string> cards = {Card("SIMPLE", "T"), Card("BITPIX", std::to_string(bitpix)),
        Card("NAXIS", std::to_string(axes.size()))};
    for (size_t i = 0; i < axes.size(); ++i)
        cards.push_back(Card("NAXIS" + std::to_string(i + 1), std::to_string(axes[i])));
    return cards;
}

// Appends b to a copy of a, so that a primary unit can be followed by an extension unit.
std::vector<uint8_t> Join(std::vector<uint8_t> a, const std::vector<uint8_t>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(FitsReader, ReadsGreyAndColourImages)
{
    // Each case pairs a file with the expected bits per pixel, width, height and samples. The
    // 16-bit case stores 0x8000 and 0x7FFF, which with the sign bit flipped read as 0 and 0xFFFF.
    // The 64-bit case 0x8000000500000009 flips to 0x0000000500000009 and keeps its high 32 bits,
    // 5.
    const struct {
        const char* name;
        std::vector<uint8_t> file;
        int bitsPerPixel;
        uint32_t width;
        uint32_t height;
        std::vector<uint32_t> samples; // top row first
    } cases[] = {
        {"8 bits, bottom row first", Unit(ImageCards(8, {2, 2}), {1, 2, 3, 4}), 8, 2, 2, {3, 4, 1, 2}},
        {"16 bits big-endian with the sign bit flipped",
            Unit(ImageCards(16, {2, 1}), {0x80, 0x00, 0x7F, 0xFF}), 16, 2, 1, {0, 0xFFFF}},
        {"32 bits", Unit(ImageCards(32, {1, 1}), {0x81, 0x02, 0x03, 0x04}), 32, 1, 1, {0x01020304}},
        {"64 bits: the integer view is the high half",
            Unit(ImageCards(64, {1, 1}), {0x80, 0, 0, 5, 0, 0, 0, 9}), 64, 1, 1, {5}},
        {"little-endian data from XENDIAN",
            Unit(
                [] {
                    // XENDIAN 'LITTLE' makes the reader take bytes 04 03 02 81 as 0x81020304,
                    // which with the sign bit flipped is 0x01020304.
                    auto cards = ImageCards(32, {1, 1});
                    cards.push_back(Card("XENDIAN", "'LITTLE'"));
                    return cards;
                }(),
                {0x04, 0x03, 0x02, 0x81}),
            32, 1, 1, {0x01020304}},
        {"XENDIAN 'BIG' padded inside its quotes after 'LITTLE'",
            Unit(
                [] {
                    auto cards = ImageCards(16, {1, 1});
                    cards.push_back(Card("XENDIAN", "'LITTLE'"));
                    // The later XENDIAN card wins, and the spaces inside its quotes are ignored,
                    // so the data are read big-endian: 0x8102 with the sign bit flipped is 0x0102.
                    cards.push_back(Card("XENDIAN", "'BIG     '"));
                    return cards;
                }(),
                {0x81, 0x02}),
            16, 1, 1, {0x0102}},
        {"colour with the components on the first axis", Unit(ImageCards(8, {3, 2, 1}), {1, 2, 3, 4, 5, 6}),
            24, 2, 1, {1, 2, 3, 4, 5, 6}},
        {"16-bit colour", Unit(ImageCards(16, {3, 1, 1}), {0x80, 1, 0x80, 2, 0x81, 0}), 48, 1, 1,
            {1, 2, 0x100}},
        {"colour as three planes, bottom row first",
            Unit(ImageCards(8, {2, 2, 3}), {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}), 24, 2, 2,
            {3, 7, 11, 4, 8, 12, 1, 5, 9, 2, 6, 10}},
        {"three planes 3 wide", Unit(ImageCards(8, {3, 1, 3}), {1, 2, 3, 4, 5, 6, 7, 8, 9}), 24, 3, 1,
            {1, 4, 7, 2, 5, 8, 3, 6, 9}},
        {"16-bit colour as three planes", Unit(ImageCards(16, {1, 1, 3}), {0x80, 1, 0x80, 2, 0x81, 0}), 48, 1,
            1, {1, 2, 0x100}},
        {"a cut three-plane image keeps the rows of its last plane",
            [] {
                auto file = Unit(ImageCards(8, {2, 3, 3}), {});
                file.resize(Block);
                // NAXIS (2, 3, 3) declares three planes of 6 bytes, but only 15 bytes follow. Red
                // gets 1..6, green gets 7..12 and blue gets only 13..15, which is one whole row.
                // The picture keeps that one stored row: red 1,2, green 7,8, blue 13,14.
                file.insert(file.end(), {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15});
                return file;
            }(),
            24, 2, 1, {1, 7, 13, 2, 8, 14}},
        {"image extension after an empty primary header",
            Join(
                Unit({Card("SIMPLE", "T"), Card("BITPIX", "8"), Card("NAXIS", "0"), Card("EXTEND", "T")}, {}),
                Unit({Card("XTENSION", "'IMAGE   '"), Card("BITPIX", "8"), Card("NAXIS", "2"),
                         Card("NAXIS1", "1"), Card("NAXIS2", "1"), Card("PCOUNT", "0"), Card("GCOUNT", "1")},
                    {42})),
            8, 1, 1, {42}},
        {"a table extension does not replace the image",
            Join(Unit(
                     [] {
                         // EXTEND lets extensions follow. The BINTABLE after this 1x1 image must
                         // be passed over, leaving the pixel 7.
                         auto cards = ImageCards(8, {1, 1});
                         cards.push_back(Card("EXTEND", "T"));
                         return cards;
                     }(),
                     {7}),
                Unit({Card("XTENSION", "'BINTABLE'"), Card("BITPIX", "8"), Card("NAXIS", "2"),
                         Card("NAXIS1", "4"), Card("NAXIS2", "1"), Card("PCOUNT", "0"), Card("GCOUNT", "1")},
                    {1, 2, 3, 4})),
            8, 1, 1, {7}},
        {"a cut image keeps its bottom rows",
            [] {
                // NAXIS (2, 3) needs 6 bytes but 5 follow. The two whole stored rows {1,2} and
                // {3,4} survive, and since they are stored bottom first they read as top row {3,4}
                // over {1,2}.
                auto file = Unit(ImageCards(8, {2, 3}), {});
                file.resize(Block);
                file.insert(file.end(), {1, 2, 3, 4, 5});
                return file;
            }(),
            8, 2, 2, {3, 4, 1, 2}},
        {"history and comment cards",
            Unit({Card("SIMPLE", "T / x"), Card("BITPIX", "8"), TextCard("HISTORY a = b / c"),
                     TextCard("COMMENT"), Card("NAXIS", "2"), Card("NAXIS1", "1"), Card("NAXIS2", "1")},
                {9}),
            8, 1, 1, {9}},
    };
    // For the plane cases, NAXIS (2, 2, 3) with data 1..12 gives red 1..4, green 5..8 and blue
    // 9..12. The top row is the second stored row, so its first pixel is 3, 7, 11.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // ReadFromMemory feeds the bytes to the reader of the ".FITS" registry row. A null raster
        // fails ASSERT_NE, which ends the whole test, because later checks dereference it.
        const ImageFrame frame = ReadFromMemory(Format(".FITS"), c.file);
        ASSERT_NE(frame.Raster, nullptr);
        EXPECT_EQ(frame.Raster->GetBitsPerPixel(), c.bitsPerPixel);
        EXPECT_EQ(frame.Raster->Size, c.width);
        EXPECT_EQ(frame.Raster->Rows, c.height);
        EXPECT_EQ(FrameSamples(frame), c.samples);
    }
}

TEST(FitsReader, RefusesMalformedFiles)
{
    const struct {
        const char* name;
        std::vector<uint8_t> file;
    } cases[] = {
        {"empty", {}},
        {"one byte short of a block",
            [] {
                // The header of a valid 1x1 image, cut to 2879 bytes so that not even the first
                // block is whole.
                auto file = Unit(ImageCards(8, {1, 1}), {});
                file.resize(Block - 1);
                return file;
            }()},
        {"no SIMPLE",
            Unit({Card("BITPIX", "8"), Card("NAXIS", "2"), Card("NAXIS1", "1"), Card("NAXIS2", "1")}, {1})},
        {"SIMPLE F",
            Unit({Card("SIMPLE", "F"), Card("BITPIX", "8"), Card("NAXIS", "2"), Card("NAXIS1", "1"),
                     Card("NAXIS2", "1")},
                {1})},
        {"BITPIX 12", Unit(ImageCards(12, {1, 1}), {1, 2})},
        {"BITPIX 24", Unit(ImageCards(24, {1, 1}), {1, 2, 3})},
        {"BITPIX 264", Unit(ImageCards(264, {1, 1}), {1})},
        {"BITPIX -16", Unit(ImageCards(-16, {1, 1}), {1, 2})},
        {"BITPIX of the most negative 64-bit number",
            Unit({Card("SIMPLE", "T"), Card("BITPIX", "-9223372036854775808"), Card("NAXIS", "2"),
                     Card("NAXIS1", "1"), Card("NAXIS2", "1")},
                {1})},
        {"BITPIX not a number",
            Unit({Card("SIMPLE", "T"), Card("BITPIX", "8.5"), Card("NAXIS", "2"), Card("NAXIS1", "1"),
                     Card("NAXIS2", "1")},
                {1})},
        {"negative axis", Unit(ImageCards(8, {-5, 1}), {1})},
        {"axis of 10^12",
            Unit({Card("SIMPLE", "T"), Card("BITPIX", "8"), Card("NAXIS", "2"),
                     Card("NAXIS1", "1000000000000"), Card("NAXIS2", "1000000000000")},
                {1})},
        {"axis beyond 64 bits",
            Unit({Card("SIMPLE", "T"), Card("BITPIX", "8"), Card("NAXIS", "2"),
                     Card("NAXIS1", "99999999999999999999999"), Card("NAXIS2", "1")},
                {1})},
        {"zero height", Unit(ImageCards(8, {1, 0}), {1})},
        {"no data at all", Unit(ImageCards(16, {4000, 4000}), {})},
        {"no END",
            [] {
                // Cards for a 1x1 image with no END card, padded with spaces to a block and
                // followed by a block of 0x01 bytes, so END appears nowhere in the file.
                std::string header;
                for (const std::string& card : ImageCards(8, {1, 1}))
                    header += card;
                header.resize(Block, ' ');
                std::vector<uint8_t> bytes(header.begin(), header.end());
                bytes.resize(2 * Block, 1);
                return bytes;
            }()},
        {"five axes", Unit(ImageCards(8, {1, 1, 1, 1, 1}), {1})},
        {"colour of float samples", Unit(ImageCards(-32, {3, 1, 1}), std::vector<uint8_t>(12, 0x3F))},
        {"colour whose first axis is not 3", Unit(ImageCards(8, {4, 1, 1}), {1, 2, 3, 4})},
        {"four planes", Unit(ImageCards(8, {1, 1, 4}), {1, 2, 3, 4})},
        {"planes of float samples", Unit(ImageCards(-32, {1, 1, 3}), std::vector<uint8_t>(12, 0x3F))},
        {"extension size overflowing the seek",
            Join(Unit(
                     [] {
                         // A 64-bit 1x1 primary with no data that declares EXTEND and a GCOUNT of
                         // the largest signed 64-bit value. A section size computed from it would
                         // overflow the offset where the next extension is sought, and the file
                         // must be refused.
                         auto cards = ImageCards(64, {1, 1});
                         cards.push_back(Card("EXTEND", "T"));
                         cards.push_back(Card("GCOUNT", "9223372036854775807"));
                         return cards;
                     }(),
                     {}),
                {})},
    };
    // Besides truncation, the cases cover: BITPIX values outside those the other tests use, axes
    // that are negative, zero or too large to multiply, more than four axes, and colour layouts
    // other than three 8- or 16-bit components or planes.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Every malformed file must give an empty frame rather than a partial picture.
        EXPECT_TRUE(ReadFromMemory(Format(".FITS"), c.file).IsEmpty());
    }
}

// Strips spaces at both ends, so "  ab  " gives "ab". An all-space string gives "" because
// find_first_not_of returns npos.
std::string Trimmed(const std::string& text)
{
    const size_t first = text.find_first_not_of(' ');
    return first == std::string::npos ? "" : text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// The cards of the first header block, keyword to value; a value that fits must end in column 30
// (fixed format).
std::vector<std::pair<std::string, std::string>> HeaderCards(const std::vector<uint8_t>& file)
{
    std::vector<std::pair<std::string, std::string>> cards;
    // Steps through 80-byte cards but never past the first block or the end of the file, so a
    // short file yields only its whole cards.
    for (size_t at = 0; at + 80 <= std::min(Block, file.size()); at += 80) {
        const std::string card(
            file.begin() + static_cast<long>(at), file.begin() + static_cast<long>(at + 80));
        const std::string keyword = Trimmed(card.substr(0, 8));
        // "= " in columns 9 and 10 marks a value card. The value is everything after it, trimmed,
        // including any "/" comment.
        if (card.substr(8, 2) == "= ") {
            const std::string value = Trimmed(card.substr(10));
            // A value of up to 20 characters must be right-justified so that it ends in column 30
            // (index 29), as in "SIMPLE  =" followed by 19 spaces and "T".
            if (value.size() <= 20) {
                EXPECT_NE(card[29], ' ') << card;
            }
            cards.emplace_back(keyword, value);
        } else {
            // Any other card, such as END, HISTORY or COMMENT, is kept as its trimmed text with an
            // empty value.
            cards.emplace_back(Trimmed(card), "");
        }
        // Stops at END so that the padding after it adds no empty cards.
        if (keyword == "END")
            break;
    }
    return cards;
}

// Returns the value of the first card with the keyword. The marker "(none)" stands for an absent
// keyword, which the cases expect, for example, for BZERO on 8-bit and float data.
std::string ValueOf(const std::vector<std::pair<std::string, std::string>>& cards, const std::string& keyword)
{
    for (const auto& [key, value] : cards)
        if (key == keyword)
            return value;
    return "(none)";
}

// kind 4 makes an RGBA raster and 3 an RGB one; any other kind gives a grey raster of the code.
Raster2DAbstract* MakeOf(int kind, int code, uint32_t width, uint32_t height)
{
    if (kind == 4)
        return MakeRaster2DRGBA(code, width, height);
    if (kind == 3)
        return MakeRaster2DRGB(code, width, height);
    return MakeRaster2D(code, width, height);
}

TEST(FitsWriter, WritesEachDepthInItsLayout)
{
    // Grey 1 and RGB 565 are written as 8-bit samples and grey 24 as 32-bit samples. RGBA loses
    // its alpha and loads as 24-bit RGB, and RGB 32 and RGB float go out as one grey plane.
    // Integer depths above 8 bits carry BZERO = 2^(BITPIX-1), and every integer DATAMAX is
    // 2^BITPIX - 1 (255, 65535 and so on).
    const struct {
        const char* name;
        int channels;
        int code;
        const char* bitpix;
        std::vector<std::string> axes;
        const char* bzero;
        const char* datamax;
        int loadedBits;
    } cases[] = {
        {"grey 1", 1, Grey1Code, "8", {"7", "3"}, "(none)", "255", 8},
        {"grey 8", 1, Grey8Code, "8", {"7", "3"}, "(none)", "255", 8},
        {"grey 16", 1, Grey16Code, "16", {"7", "3"}, "32768", "65535", 16},
        {"grey 24", 1, Grey24Code, "32", {"7", "3"}, "2147483648", "4294967295", 32},
        {"grey 64", 1, Grey64Code, "64", {"7", "3"}, "9223372036854775808", "18446744073709551615", 64},
        {"float", 1, GreyFloatCode, "-32", {"7", "3"}, "(none)", "0.000000", -32},
        {"double", 1, GreyDoubleCode, "-64", {"7", "3"}, "(none)", "0.000000", -64},
        {"RGB 8", 3, Rgb8Code, "8", {"7", "3", "3"}, "(none)", "255", 24},
        {"RGB 16", 3, Rgb16Code, "16", {"7", "3", "3"}, "32768", "65535", 48},
        {"RGB 565", 3, Rgb565Code, "8", {"7", "3", "3"}, "(none)", "255", 24},
        {"RGBA 8 drops alpha", 4, Rgb8Code, "8", {"7", "3", "3"}, "(none)", "255", 24},
        {"RGB 32 as grey", 3, Rgb32Code, "64", {"7", "3"}, "9223372036854775808", "18446744073709551615", 64},
        {"RGB float as grey", 3, RgbFloatCode, "-32", {"7", "3"}, "(none)", "0.000000", -32},
    };
    // One temporary file is overwritten by every case.
    TempDir dir;
    const std::string path = dir.File("x.fits");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ImageFrame frame;
        frame.AttachRaster(MakeOf(c.channels, c.code, 7, 3));
        ASSERT_EQ(SaveWith(Format(".FITS"), path.c_str(), frame), SaveOk);
        const std::vector<uint8_t> file = ReadFileBytes(path);
        // Every save must end on a block boundary.
        EXPECT_EQ(file.size() % Block, 0U);
        const auto cards = HeaderCards(file);
        ASSERT_GE(cards.size(), 4U);
        EXPECT_EQ(cards[0], std::make_pair(std::string("SIMPLE"), std::string("T")));
        EXPECT_EQ(cards[1], std::make_pair(std::string("BITPIX"), std::string(c.bitpix)));
        EXPECT_EQ(cards[2], std::make_pair(std::string("NAXIS"), std::to_string(c.axes.size())));
        // The NAXISn cards must come in order right after NAXIS, starting at the fourth card.
        for (size_t i = 0; i < c.axes.size(); ++i)
            EXPECT_EQ(cards[3 + i], std::make_pair("NAXIS" + std::to_string(i + 1), c.axes[i]));
        EXPECT_EQ(ValueOf(cards, "BZERO"), c.bzero);
        EXPECT_EQ(ValueOf(cards, "DATAMAX"), c.datamax);
        EXPECT_EQ(cards.back().first, "END");
        // Loading the saved file checks that the reader accepts the writer's layout, with the bits
        // per pixel given in the case.
        const ImageFrame loaded = LoadWith(Format(".FITS"), path.c_str());
        ASSERT_NE(loaded.Raster, nullptr);
        EXPECT_EQ(loaded.Raster->GetBitsPerPixel(), c.loadedBits);
    }
}

TEST(FitsWriter, StoresSamplesBottomRowFirstWithZeroAsTheLeastNumber)
{
    ImageFrame grey;
    grey.AttachRaster(MakeRaster2D(Grey16Code, 2, 2));
    // SetPixel takes the row first. Row 0 holds 0xFFFF and 0x1234, and row 1 holds 1 in column 1;
    // the expected bytes take its unset column 0 as 0.
    grey.Raster->SetPixel(0, 0, 0xFFFF);
    grey.Raster->SetPixel(0, 1, 0x1234);
    grey.Raster->SetPixel(1, 1, 1);
    ImageFrame colour;
    colour.AttachRaster(MakeRaster2DRGB(Rgb16Code, 2, 2));
    auto& raster = dynamic_cast<Raster2DAbstractRGB&>(*colour.Raster);
    for (uint32_t i = 0; i < 12; ++i)
        raster.SetPixelComponent(i % 6, i / 6, 0x0101 * (i + 1));
    // Data are stored bottom row first, each 16-bit value minus 32768 and big-endian, so 0 becomes
    // 80 00 and 0x1234 becomes 92 34. Colour goes out as whole red, green and blue planes; red is
    // 0x0707, 0x0A0A, 0x0101, 0x0404.
    const struct {
        const char* name;
        const ImageFrame& frame;
        std::vector<uint8_t> data;
    } cases[] = {
        {"grey: 16-bit zero as -32768", grey, {0x80, 0x00, 0x80, 0x01, 0x7F, 0xFF, 0x92, 0x34}},
        {"colour as three planes", colour,
            {0x87, 0x07, 0x8A, 0x0A, 0x81, 0x01, 0x84, 0x04, // red
                0x88, 0x08, 0x8B, 0x0B, 0x82, 0x02, 0x85, 0x05, // green
                0x89, 0x09, 0x8C, 0x0C, 0x83, 0x03, 0x86, 0x06}}, // blue
    };
    TempDir dir;
    const std::string path = dir.File("x.fits");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(SaveWith(Format(".FITS"), path.c_str(), c.frame), SaveOk);
        const std::vector<uint8_t> file = ReadFileBytes(path);
        // One header block plus one data block, since 8 or 24 data bytes fit in a single padded
        // block.
        ASSERT_EQ(file.size(), 2 * Block);
        // Only the leading data bytes are compared, because the rest of the block is zero padding.
        const std::vector<uint8_t> data(file.begin() + Block, file.begin() + Block + c.data.size());
        EXPECT_EQ(data, c.data);
        EXPECT_EQ(FrameSamples(LoadWith(Format(".FITS"), path.c_str())), FrameSamples(c.frame));
    }
}

TEST(FitsWriter, FloatSamplesSurviveExactlyAndGiveTheirExtremes)
{
    // Besides ordinary values, the arrays hold a float below the normal range, a NaN, the smallest
    // double denormal and a double infinity.
    const float singles[] = {0.1F, -3.5e30F, 1e-40F, 123.456F, std::numeric_limits<float>::quiet_NaN(), 7};
    const double doubles[] = {0.1, -1e300, 5e-324, 2.5, std::numeric_limits<double>::infinity(), 7};
    TempDir dir;
    const std::string path = dir.File("x.fits");
    for (const int code : {GreyFloatCode, GreyDoubleCode}) {
        SCOPED_TRACE(code);
        ImageFrame frame;
        frame.AttachRaster(MakeRaster2D(code, 3, 2));
        for (uint32_t i = 0; i < 6; ++i) {
            // Row i / 3 and column i % 3 of the 3x2 raster receive each value's raw bytes, so
            // exact bit patterns are saved.
            uint8_t* row = frame.Raster->GetRow(i / 3);
            if (code == GreyFloatCode)
                std::memcpy(row + 4 * (i % 3), &singles[i], 4);
            else
                std::memcpy(row + 8 * (i % 3), &doubles[i], 8);
        }
        ASSERT_EQ(SaveWith(Format(".FITS"), path.c_str(), frame), SaveOk);
        const auto cards = HeaderCards(ReadFileBytes(path));
        const double low = std::stod(ValueOf(cards, "DATAMIN"));
        if (code == GreyFloatCode)
            EXPECT_EQ(static_cast<float>(low), -3.5e30F); // the shortest text of the single sample
        else
            EXPECT_EQ(low, -1e300);
        // The expected maxima, 123.456 and 7, leave out the NaN and the infinity.
        EXPECT_NEAR(std::stod(ValueOf(cards, "DATAMAX")), code == GreyFloatCode ? 123.456 : 7.0, 1e-3);
        EXPECT_EQ(ValueOf(cards, "BZERO"), "(none)");
        const ImageFrame loaded = LoadWith(Format(".FITS"), path.c_str());
        ASSERT_NE(loaded.Raster, nullptr);
        // Each row holds three samples of 4 or 8 bytes. memcmp compares bits, so the NaN, infinity
        // and denormals must come back unchanged.
        const size_t rowBytes = code == GreyFloatCode ? 12 : 24;
        for (uint32_t y = 0; y < 2; ++y)
            EXPECT_EQ(std::memcmp(loaded.Raster->GetRow(y), frame.Raster->GetRow(y), rowBytes), 0);
    }
}

TEST(FitsWriter, DataFillingWholeBlocksGetNoPadding)
{
    TempDir dir;
    const std::string path = dir.File("x.fits");
    // 48 one-byte pixels times 60 rows is 2880 bytes, exactly one data block, so the file is 2
    // blocks with the header. 61 rows need 2928 bytes and a second data block, 3 blocks in all.
    for (const auto& [height, blocks] : {std::pair(60U, 2U), std::pair(61U, 3U)}) {
        ImageFrame frame;
        frame.AttachRaster(MakeRaster2D(Grey8Code, 48, height));
        ASSERT_EQ(SaveWith(Format(".FITS"), path.c_str(), frame), SaveOk);
        EXPECT_EQ(ReadFileBytes(path).size(), blocks * Block);
    }
}

} // namespace
