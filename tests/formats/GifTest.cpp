/*
 * Builds GIF files byte by byte and checks what the reader makes of them and what the writer puts
 * out. PackCodes turns a list of (code, width) pairs into LZW bytes. GifFile and ScreenFile wrap
 * those bytes in a header, a colour table, an optional graphic control extension and sub-blocks,
 * and ReadFromMemory hands the result to the format from Format(".GIF"). Reader tests compare
 * pixels, sizes, channel counts and chain lengths through the helpers of FormatTestImages.h, and
 * the memory test resets LastLoadHighestCharge() before each load. Writer tests save through
 * SaveWith into a TempDir, then read the raw bytes and load the file back.
 */
#include "formats/ImageFormatList.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "formats/internal/LoadBudget.h"
#include "raster/Palette.h"
#include "raster/PixelCode.h"
#include "raster/Raster2D.h"
#include "support/TempFile.h"

#include "FormatTestImages.h"
#include "ReadFromMemory.h"
#include "FormatEntry.h"

// GIF files built byte by byte: LZW streams that end early or break the rules, interlaced rows,
// comments, and the writer's refusals.

namespace {

// Codes packed least significant bit first, each with its width.
std::vector<uint8_t> PackCodes(const std::vector<std::pair<uint32_t, unsigned>>& codes)
{
    std::vector<uint8_t> bytes;
    // Holds the bits not yet written out, and bits counts them; after each code fewer than 8
    // remain, so 64 bits leave room for any code of up to 12 bits.
    uint64_t buffer = 0;
    unsigned bits = 0;
    for (const auto& [code, width] : codes) {
        buffer |= uint64_t {code} << bits;
        bits += width;
        // Worked example: clear 4, 1 and end 5, each 3 bits wide, make buffer 4 | 1 << 3 | 5 << 6
        // = 332 after nine bits. The full byte 0x4C goes out, leaving 1 in a single bit.
        for (; bits >= 8; bits -= 8, buffer >>= 8)
            bytes.push_back(static_cast<uint8_t>(buffer));
    }
    // The last partial byte keeps its unused high bits 0. A reader that expects more codes takes
    // them as code 0, which the clear-codes-only case relies on.
    if (bits > 0)
        bytes.push_back(static_cast<uint8_t>(buffer));
    return bytes;
}

// A file of one image with a 4-entry global table: minimum code size byte, data in sub-blocks.
std::vector<uint8_t> GifFile(uint16_t width, uint16_t height, uint8_t imageFlags, uint8_t minCodeSize,
    const std::vector<uint8_t>& data, bool terminate = true)
{
    std::vector<uint8_t> file;
    // Byte by byte: GCC 12 at -O3 warns falsely about inserting a braced list after a reallocation.
    const auto append = [&file](std::initializer_list<uint8_t> bytes) {
        for (const uint8_t byte : bytes)
            file.push_back(byte);
    };
    // Header: signature, screen width and height little-endian, and flags 0x81, a global table
    // whose size field 1 means 2^(1+1) = 4 entries. Background index and aspect byte are 0.
    append({'G', 'I', 'F', '8', '9', 'a', static_cast<uint8_t>(width), static_cast<uint8_t>(width >> 8),
        static_cast<uint8_t>(height), static_cast<uint8_t>(height >> 8), 0x81, 0, 0});
    // Entries 0 to 3 are the greys 0, 80, 160 and 240, the colours Opaque gives.
    for (uint8_t i = 0; i < 4; ++i)
        append({static_cast<uint8_t>(i * 80), static_cast<uint8_t>(i * 80), static_cast<uint8_t>(i * 80)});
    // Image descriptor at 0, 0, as large as the screen. imageFlags may set interlacing or a local
    // table; the caller then has to insert that table itself.
    append({',', 0, 0, 0, 0, static_cast<uint8_t>(width), static_cast<uint8_t>(width >> 8),
        static_cast<uint8_t>(height), static_cast<uint8_t>(height >> 8), imageFlags, minCodeSize});
    // Splits the data into sub-blocks of at most 255 bytes, each led by its length, so 300 bytes
    // become 255 and 45. Empty data give no sub-block.
    for (size_t at = 0; at < data.size(); at += 255) {
        const size_t length = std::min<size_t>(255, data.size() - at);
        file.push_back(static_cast<uint8_t>(length));
        file.insert(file.end(), data.begin() + static_cast<std::ptrdiff_t>(at),
            data.begin() + static_cast<std::ptrdiff_t>(at + length));
    }
    // Without terminate, neither the zero-length block that ends the image data nor the trailer is
    // written, so the file stops right after the data.
    if (terminate)
        append({0, ';'});
    return file;
}

// Minimum code size 2: clear 4, end 5, first free code 6, codes of 3 bits.
TEST(GifReader, LzwStreamsDecodeAndBadOnesStopSafely)
{
    // Trace of "plain": 1 and 2 are root codes, and reading 2 adds entry 6 = 1 2, so code 6 gives
    // 1, 2. Reading 6 adds entry 7, which makes the next free code 8 = 2^3, so the end code has to
    // be written in 4 bits.
    const struct {
        const char* name;
        std::vector<std::pair<uint32_t, unsigned>> codes;
        std::vector<uint32_t> pixels; // 4 x 1; none: the data give no pixel, so no frame
    } cases[] = {
        {"plain", {{4, 3}, {1, 3}, {2, 3}, {6, 3}, {5, 4}}, {1, 2, 1, 2}},
        {"repeat of the next free code", {{4, 3}, {3, 3}, {6, 3}, {3, 3}, {5, 4}}, {3, 3, 3, 3}},
        {"no clear code first", {{1, 3}, {1, 3}, {6, 3}, {5, 3}}, {1, 1, 1, 1}},
        {"code past the table", {{4, 3}, {2, 3}, {7, 3}, {1, 3}, {5, 3}}, {2, 0, 0, 0}},
        {"next free code right after a clear", {{4, 3}, {6, 3}, {1, 3}}, {}},
        {"data end before the end code", {{4, 3}, {3, 3}}, {3, 0, 0, 0}},
        {"clear codes only", {{4, 3}, {4, 3}, {4, 3}, {4, 3}},
            {0, 0, 0, 0}}, // the last byte's padding reads as 0
    };
    // In "repeat of the next free code", code 6 is read before it is in the table, so it stands
    // for the previous string 3 plus its first value: 3 3. In "code past the table", 7 arrives
    // while 6 is the next free code, so decoding stops after pixel 2 and the rest stays 0.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case is a 4 x 1 image with minimum code size 2 and no flags. A case that gives no
        // pixel yields a frame without a raster, and FramePixels then returns an empty list.
        const ImageFrame frame = ReadFromMemory(Format(".GIF"), GifFile(4, 1, 0, 2, PackCodes(c.codes)));
        EXPECT_EQ(FramePixels(frame), c.pixels);
    }
}

TEST(GifReader, FullTableWithoutClearCodeStopsAddingEntries)
{
    // Code size 2 grows to 12 bits; 5000 codes of the repeated next-free-code pattern fill the
    // table, then codes keep coming without a clear code.
    std::vector<std::pair<uint32_t, unsigned>> codes = {{4, 3}, {1, 3}};
    // next is the code the reader assigns next. Sending it every time makes each new string one 1
    // longer than the last, so code k decodes to k - 4 ones: 6 is 1 1.
    uint32_t next = 6;
    unsigned width = 3;
    for (int i = 0; i < 5000; ++i) {
        // Once next has reached 4096 the table is full, and the code sent stays 4095, the last
        // entry, in 12 bits.
        codes.push_back({std::min<uint32_t>(next, 4095), width});
        // The width grows when the next free code reaches 2^width and stops at 12. next climbs 6,
        // 8 (4 bits), 16 (5 bits) and so on up to 4096, where width 12 stays.
        if (next < 4096 && ++next == (1U << width) && width < 12)
            ++width;
    }
    // The first 4090 strings hold about 8.4 million ones, the 910 after the table is full about
    // 3.7 million more; the rest of the 16 million pixels stays 0.
    const ImageFrame frame = ReadFromMemory(Format(".GIF"), GifFile(4000, 4000, 0, 2, PackCodes(codes)));
    ASSERT_NE(frame.Raster, nullptr);
    EXPECT_EQ(frame.GetPixel(0, 0), 1U);
    // Row 2500 starts at pixel 2500 x 4000 = 10,000,000, inside the roughly 12.1 million ones. The
    // last pixel of the 16 million lies past them.
    EXPECT_EQ(frame.GetPixel(2500, 0), 1U);
    EXPECT_EQ(frame.GetPixel(3999, 3999), 0U);
}

TEST(GifReader, MalformedFilesGiveWhatCompleted)
{
    // good is 41 bytes: 13 of header, 12 of table, 11 of descriptor with the code size byte, a
    // sub-block of length 2 holding 0x4C 0x01, then 0 and ';'. Dropping its last 4 bytes leaves a
    // length byte of 2 with no data after it.
    const std::vector<uint8_t> good = GifFile(4, 1, 0, 2, PackCodes({{4, 3}, {1, 3}, {5, 3}}));
    // "short colour table" keeps only 2 of the 12 table bytes. "code size 12" would start its
    // codes at 13 bits. "unterminated" has complete codes up to the missing end code, so it still
    // gives a frame.
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
        bool raster;
    } cases[] = {
        {"empty", {}, false},
        {"wrong signature", {'G', 'I', 'X', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0}, false},
        {"zero screen size", {'G', 'I', 'F', '8', '9', 'a', 0, 0, 1, 0, 0, 0, 0}, false},
        {"short colour table", std::vector<uint8_t>(good.begin(), good.begin() + 15), false},
        {"code size 12", GifFile(4, 1, 0, 12, {0xFF, 0xFF}), false},
        {"code size 255", GifFile(4, 1, 0, 255, {0xFF, 0xFF}), false},
        {"code size 0", GifFile(4, 1, 0, 0, {0xFF}), false},
        {"zero image width", GifFile(0, 1, 0, 2, {0x0C}), false},
        {"truncated data", std::vector<uint8_t>(good.begin(), good.end() - 4), false},
        {"unterminated", GifFile(4, 1, 0, 2, PackCodes({{4, 3}, {1, 3}}), false), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ImageFrame frame = ReadFromMemory(Format(".GIF"), c.bytes);
        // No case holds more than one image, so none may give a second frame.
        EXPECT_EQ(frame.Raster != nullptr, c.raster);
        EXPECT_EQ(frame.Next, nullptr);
    }
}

TEST(GifReader, InterlacedRowsFollowThePasses)
{
    // Ten rows of one pixel each, stored row after row with values 0..9 in code size 4 (codes
    // of 5 bits: clear 16, end 17); every value is a root code.
    std::vector<std::pair<uint32_t, unsigned>> codes = {{16, 5}};
    // Ten values add entries 18 to 26. The next free code stays below 32, so every code fits in 5
    // bits.
    for (uint32_t value = 0; value < 10; ++value)
        codes.push_back({value, 5});
    codes.push_back({17, 5});
    // 0x40 sets interlacing, and 0x83 sets a local table with size field 3, which means 2^(3+1) =
    // 16 entries.
    std::vector<uint8_t> file = GifFile(1, 10, 0x40 | 0x83, 4, PackCodes(codes));
    // A local table of 16 entries follows the descriptor (flags 0x83).
    const size_t tableAt = 13 + 12 + 10;
    // Inserts 16 x 3 = 48 zero bytes between the descriptor's flags byte and the minimum code size
    // byte: 13 header bytes, 12 global table bytes and 10 descriptor bytes up to the flags.
    file.insert(file.begin() + static_cast<std::ptrdiff_t>(tableAt), 48, 0);
    const ImageFrame frame = ReadFromMemory(Format(".GIF"), file);
    ASSERT_NE(frame.Raster, nullptr);
    // Stored order 0, 8, 4, 2, 6, 1, 3, 5, 7, 9: row r holds the position of r in that order.
    EXPECT_EQ(FramePixels(frame), (std::vector<uint32_t> {0, 5, 3, 6, 2, 7, 4, 8, 1, 9}));
}

// An image of a file: where it lies, a transparent index from a graphic control extension, codes
// of minimum code size `codeSize` and `padding` bytes of sub-blocks after them.
struct PlacedImage {
    // Position of the image on the screen, in pixels from the left and the top.
    uint16_t left;
    uint16_t top;
    uint16_t width;
    uint16_t height;
    std::vector<std::pair<uint32_t, unsigned>> codes;
    int transparent = -1; // none
    // Bit 0 is the transparent-colour flag. 0 still writes the extension, but with that flag off.
    uint8_t controlFlags = 1; // of the extension, when `transparent` is set
    // The minimum code size byte of the image data. 8 gives clear 256 and end 257 in 9-bit codes.
    uint8_t codeSize = 2;
    // Zero bytes appended after the packed codes, inside the image's sub-blocks.
    size_t padding = 0;
};

// A file of a `width` x `height` screen with a global table of 2^tableBits entries (entry i grey
// 80 i) and these images.
std::vector<uint8_t> ScreenFile(
    uint16_t width, uint16_t height, const std::vector<PlacedImage>& images, unsigned tableBits = 2)
{
    std::vector<uint8_t> file = {'G', 'I', 'F', '8', '9', 'a'};
    const auto put16 = [&file](uint16_t value) {
        file.push_back(static_cast<uint8_t>(value));
        file.push_back(static_cast<uint8_t>(value >> 8));
    };
    put16(width);
    put16(height);
    // Flags 0x80 | (tableBits - 1) announce a global table of 2^tableBits entries, since a size
    // field n means 2^(n + 1).
    for (const uint8_t byte : {static_cast<uint8_t>(0x80 | (tableBits - 1)), uint8_t {0}, uint8_t {0}})
        file.push_back(byte);
    // 3 << tableBits bytes, three equal bytes per entry, with byte i holding entry i / 3's grey.
    for (uint32_t i = 0; i < 3U << tableBits; ++i)
        file.push_back(static_cast<uint8_t>(i / 3 * 80));
    for (const PlacedImage& image : images) {
        // Graphic control extension: introducer, label 0xF9, block size 4, flags, a two-byte zero
        // delay, the transparent index and a block terminator.
        if (image.transparent >= 0)
            for (const uint8_t byte : {uint8_t {'!'}, uint8_t {0xF9}, uint8_t {4}, image.controlFlags,
                     uint8_t {0}, uint8_t {0}, static_cast<uint8_t>(image.transparent), uint8_t {0}})
                file.push_back(byte);
        file.push_back(',');
        for (const uint16_t value : {image.left, image.top, image.width, image.height})
            put16(value);
        // Descriptor flags 0: no local table, not interlaced.
        file.push_back(0);
        file.push_back(image.codeSize);
        std::vector<uint8_t> data = PackCodes(image.codes);
        data.resize(data.size() + image.padding);
        for (size_t at = 0; at < data.size(); at += 255) {
            const size_t length = std::min<size_t>(255, data.size() - at);
            file.push_back(static_cast<uint8_t>(length));
            file.insert(file.end(), data.begin() + static_cast<std::ptrdiff_t>(at),
                data.begin() + static_cast<std::ptrdiff_t>(at + length));
        }
        // The zero-length block that ends this image's data.
        file.push_back(0);
    }
    file.push_back(';');
    return file;
}

// RGBA of entry i of the tables of GifFile and ScreenFile: grey 80 i, opaque.
std::vector<uint32_t> Opaque(uint32_t index)
{
    return {80 * index, 80 * index, 80 * index, 255};
}

TEST(GifReader, FramesTakeTheScreenWithTransparencyAndPlacement)
{
    // Four pixels 1, 2, 1, 2, traced in the LZW test; pixel3 is one pixel of value 3.
    const std::vector<std::pair<uint32_t, unsigned>> pixels1212 = {{4, 3}, {1, 3}, {2, 3}, {6, 3}, {5, 4}};
    const std::vector<std::pair<uint32_t, unsigned>> pixel3 = {{4, 3}, {3, 3}, {5, 3}};
    const std::vector<uint32_t> clear = {0, 0, 0, 0};
    const auto join = [](std::initializer_list<std::vector<uint32_t>> pixels) {
        std::vector<uint32_t> all;
        for (const std::vector<uint32_t>& pixel : pixels)
            all.insert(all.end(), pixel.begin(), pixel.end());
        return all;
    };
    // In these cases a frame keeps palette indices only when no transparent index is in force and
    // the image covers the whole frame. Otherwise the frame is 8-bit RGBA, clear (0, 0, 0, 0)
    // wherever the image is transparent or absent. A 4-wide image at left 1 makes the frame 1 + 4
    // = 5 wide.
    const struct {
        const char* name;
        std::vector<uint8_t> file;
        uint32_t width;
        uint32_t height;
        std::vector<uint32_t> rgba; // empty: palette indexes, as stored
    } cases[] = {
        {"transparent index 2", ScreenFile(4, 1, {{0, 0, 4, 1, pixels1212, 2}}), 4, 1,
            join({Opaque(1), clear, Opaque(1), clear})},
        {"transparent index of an entry the image does not use",
            ScreenFile(4, 1, {{0, 0, 4, 1, pixels1212, 3}}), 4, 1,
            join({Opaque(1), Opaque(2), Opaque(1), Opaque(2)})},
        {"graphic control without the transparent flag", ScreenFile(4, 1, {{0, 0, 4, 1, pixels1212, 2, 0}}),
            4, 1, {}},
        {"image at an offset", ScreenFile(3, 3, {{1, 1, 1, 1, pixel3}}), 3, 3,
            join({clear, clear, clear, clear, Opaque(3), clear, clear, clear, clear})},
        {"image at the bottom right, transparent", ScreenFile(2, 2, {{1, 1, 1, 1, pixel3, 3}}), 2, 2,
            join({clear, clear, clear, clear})},
        {"image passing the screen's right edge widens it", ScreenFile(3, 1, {{1, 0, 4, 1, pixels1212}}), 5,
            1, join({clear, Opaque(1), Opaque(2), Opaque(1), Opaque(2)})},
        {"image larger than the screen at its corner takes its place",
            ScreenFile(2, 1, {{0, 0, 4, 1, pixels1212}}), 4, 1, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ImageFrame frame = ReadFromMemory(Format(".GIF"), c.file);
        ASSERT_NE(frame.Raster, nullptr);
        EXPECT_EQ(frame.Raster->Size, c.width);
        EXPECT_EQ(frame.Raster->Rows, c.height);
        // An empty rgba stands for an indexed frame: one channel plus a palette.
        if (c.rgba.empty()) {
            EXPECT_EQ(frame.Raster->GetChannels(), 1U);
            EXPECT_NE(frame.Palette, nullptr);
            continue;
        }
        EXPECT_EQ(frame.Raster->GetChannels(), 4U);
        EXPECT_EQ(frame.Raster->GetBitsPerPixel(), 32);
        EXPECT_EQ(FrameSamples(frame), c.rgba);
    }
}

TEST(GifReader, ATransparentIndexHoldsForItsImageOnly)
{
    const std::vector<std::pair<uint32_t, unsigned>> pixel3 = {{4, 3}, {3, 3}, {5, 3}};
    // Two 1 x 1 images at the same place: the first has transparent index 3 and pixel 3, the
    // second has no extension.
    const ImageFrame frame
        = ReadFromMemory(Format(".GIF"), ScreenFile(1, 1, {{0, 0, 1, 1, pixel3, 3}, {0, 0, 1, 1, pixel3}}));
    ASSERT_NE(frame.Raster, nullptr);
    // The first frame is RGBA, and its only pixel is clear.
    EXPECT_EQ(FrameSamples(frame), (std::vector<uint32_t> {0, 0, 0, 0}));
    ASSERT_NE(frame.Next, nullptr);
    ASSERT_NE(frame.Next->Raster, nullptr);
    // The index does not carry over: the second frame stays indexed and shows 3.
    EXPECT_EQ(frame.Next->Raster->GetChannels(), 1U);
    EXPECT_EQ(FramePixels(*frame.Next), (std::vector<uint32_t> {3}));
}

// Frames whose data give one pixel each, on large screens: each takes memory for what its data
// decoded, and a screen the data do not pay for is not made.
TEST(GifReader, FramesTakeMemoryForWhatTheirDataDecode)
{
    // Minimum code size 8: clear 256, the value 1 and end 257, in 9 bits each.
    const std::vector<std::pair<uint32_t, unsigned>> onePixel = {{256, 9}, {1, 9}, {257, 9}};
    // Clear, 2, then the next free code 6 (which gives 2 2), then 2 and end, making four pixels of
    // 2 for a 2 x 2 sprite.
    const std::vector<std::pair<uint32_t, unsigned>> twoByTwo = {{4, 3}, {2, 3}, {6, 3}, {2, 3}, {5, 3}};
    const auto repeated
        = [](const PlacedImage& image, size_t count) { return std::vector<PlacedImage>(count, image); };
    std::vector<PlacedImage> sprites;
    // Sprite i sits at (3i, 2i) with transparent index 1. The last, i = 20, covers columns 60 and
    // 61 and rows 40 and 41, inside the 64 x 64 screen.
    for (uint16_t i = 0; i < 21; ++i)
        sprites.push_back({static_cast<uint16_t>(3 * i), static_cast<uint16_t>(2 * i), 2, 2, twoByTwo, 1});
    const struct {
        const char* name;
        std::vector<uint8_t> file;
        // frames is the expected ChainLength. In the first three cases each frame should hold only
        // the one decoded row, 4096 or 11585 wide, not the screen; 11585 squared is about 134
        // million pixels. In the corner case the only pixel lies on the last row, and no frame is
        // expected at all.
        size_t frames;
        uint32_t width; // of every frame
        uint32_t rows;
        uint64_t mostCharge;
    } cases[] = {
        {"42 frames of 4096 x 4096, one pixel each",
            ScreenFile(4096, 4096, repeated({0, 0, 4096, 4096, onePixel, -1, 1, 8, 1530}, 42), 8), 42, 4096,
            1, 1U << 20},
        {"5 frames of 11585 x 11585, one pixel each",
            ScreenFile(11585, 11585, repeated({0, 0, 11585, 11585, onePixel, -1, 1, 8, 13000}, 5), 8), 5,
            11585, 1, 1U << 20},
        {"transparent, one pixel each",
            ScreenFile(4096, 4096, repeated({0, 0, 4096, 4096, onePixel, 0, 1, 8, 1530}, 42), 8), 42, 4096, 1,
            2U << 20},
        {"one-pixel images at the far corner of a 4096 x 4096 screen",
            ScreenFile(4096, 4096, repeated({4095, 4095, 1, 1, onePixel, -1, 1, 8, 1530}, 42), 8), 0, 0, 0,
            2U << 20},
        {"small sprites on a 64 x 64 screen", ScreenFile(64, 64, sprites), 21, 64, 64, 1U << 20},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Reset before each load so that the bound applies to this load only.
        LastLoadHighestCharge() = 0;
        const ImageFrame frame = ReadFromMemory(Format(".GIF"), c.file);
        EXPECT_LE(LastLoadHighestCharge(), c.mostCharge);
        EXPECT_EQ(ChainLength(frame), c.frames);
        // Every frame of the chain must have the expected size, not just the first.
        for (const ImageFrame* f = &frame; f && f->Raster; f = f->Next.get()) {
            EXPECT_EQ(f->Raster->Size, c.width);
            EXPECT_EQ(f->Raster->Rows, c.rows);
        }
    }
}

TEST(GifRoundTrip, ChainsCommentsAndPalettesComeBack)
{
    TempDir dir;
    ImageFrame chain;
    // A 7 x 3 one-bit grey frame with one pixel of 1, at row 1, column 2.
    chain.AttachRaster(MakeRaster2D(Grey1Code, 7, 3));
    chain.Raster->SetPixel(1, 2, 1);
    APalette* palette = BuildPalette(2, 8);
    palette->Data[3] = 200; // entry 1 red
    chain.AttachPalette(palette);
    chain.Next = std::make_unique<ImageFrame>();
    // A second frame of 5 x 9 8-bit grey, narrower but taller than the first.
    chain.Next->AttachRaster(MakeRaster2D(Grey8Code, 5, 9));
    chain.Next->Raster->SetPixel(8, 4, 77);
    const std::string text(300, 'x');
    // A 300-byte comment held as a property of the second frame.
    auto* comment = new PropertyItem(CommentProperty, 0);
    ASSERT_TRUE(comment->AddData(text.data(), static_cast<uint32_t>(text.size())));
    chain.Next->AddProperty(comment);
    const std::string path = dir.File("chain.gif");
    ASSERT_EQ(SaveWith(Format(".GIF"), path.c_str(), chain), SaveOk);

    const std::vector<uint8_t> bytes = ReadFileBytes(path);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 6), "GIF89a");
    // The comment goes out as blocks of 255 and 45 bytes.
    const std::string file(bytes.begin(), bytes.end());
    // 0x21 0xFE starts a comment extension. The byte after it is the first sub-block's length, and
    // the second length follows 255 bytes later, at at + 3 + 255.
    const size_t at = file.find("\x21\xfe");
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(static_cast<uint8_t>(file[at + 2]), 255);
    EXPECT_EQ(static_cast<uint8_t>(file[at + 3 + 255]), 45);

    const ImageFrame loaded = LoadWith(Format(".GIF"), path.c_str());
    ASSERT_NE(loaded.Next, nullptr);
    // GetPixelRGB packs red in the low byte, so 200 is red 200 with green and blue 0.
    EXPECT_EQ(loaded.GetPixelRGB(1, 2), 200U);
    ASSERT_NE(loaded.Raster, nullptr);
    // The first frame grows to 9 rows, the height of the taller second image.
    EXPECT_EQ(loaded.Raster->Rows, 9U);
    // The screen holds the widest and the tallest image: the second image's frame is the screen,
    // transparent where the image does not reach, and the first one's too.
    ASSERT_NE(loaded.Next->Raster, nullptr);
    EXPECT_EQ(loaded.Next->Raster->Size, 7U);
    EXPECT_EQ(loaded.Next->Raster->Rows, 9U);
    const std::vector<uint32_t> second = FrameSamples(*loaded.Next);
    // Samples are RGBA, four per pixel and 7 pixels a row, so pixel (y, x) starts at 4 (7y + x).
    const auto pixel = [&second](size_t y, size_t x) {
        return std::vector<uint32_t>(second.begin() + static_cast<std::ptrdiff_t>(4 * (7 * y + x)),
            second.begin() + static_cast<std::ptrdiff_t>(4 * (7 * y + x) + 4));
    };
    EXPECT_EQ(pixel(8, 4), (std::vector<uint32_t> {77, 77, 77, 255}));
    // Column 6 lies past the second image's 5 columns, so it is clear.
    EXPECT_EQ(pixel(0, 6), (std::vector<uint32_t> {0, 0, 0, 0}));
    uint32_t cursor = 0;
    const PropertyItem* read = loaded.Next->Properties.Find(cursor, CommentProperty);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(std::string(read->Data, read->Data + read->Size), text);
}

// An 8-bit RGBA frame of the given pixels, one row.
ImageFrame RgbaRow(const std::vector<std::vector<uint8_t>>& pixels)
{
    ImageFrame frame;
    // Each inner vector must hold four bytes, R, G, B and A, since the row pointer advances by its
    // length.
    frame.AttachRaster(MakeRaster2DRGBA(Rgb8Code, static_cast<uint32_t>(pixels.size()), 1));
    uint8_t* row = frame.Raster->GetRow(0);
    for (const auto& pixel : pixels)
        row = std::copy(pixel.begin(), pixel.end(), row);
    return frame;
}

TEST(GifWriter, OpacityBecomesATransparentIndexThatNoOpaqueColourUses)
{
    TempDir dir;
    // Opaque black takes index 0, the lowest colour; opacity below half is clear, from half opaque.
    const ImageFrame picture = RgbaRow({{0, 0, 0, 255}, {200, 10, 10, 255}, {9, 9, 9, 127},
        {10, 220, 30, 128}, {0, 0, 0, 0}, {0, 0, 0, 255}});
    const std::string path = dir.File("clear.gif");
    ASSERT_EQ(SaveWith(Format(".GIF"), path.c_str(), picture), SaveOk);
    const std::vector<uint8_t> bytes = ReadFileBytes(path);
    const std::string file(bytes.begin(), bytes.end());
    EXPECT_EQ(file.substr(0, 6), "GIF89a");
    // The extension starts 0x21 0xF9 0x04, followed by flags at +3, the delay at +4 and +5, and
    // the transparent index at +6. The opaque colours are black, 200 10 10 and 10 220 30 (alpha
    // 128 counts as opaque). The repeated black reuses index 0, so 3 is the first free index.
    const size_t control = file.find("\x21\xf9\x04");
    ASSERT_NE(control, std::string::npos);
    EXPECT_EQ(bytes[control + 3] & 1, 1); // a transparent colour
    EXPECT_EQ(bytes[control + 6], 3); // after the three opaque colours

    // Alpha 128 comes back as 255. For clear pixels only alpha is compared, since their colour is
    // not kept.
    const std::vector<uint32_t> expected
        = {0, 0, 0, 255, 200, 10, 10, 255, 0, 0, 0, 0, 10, 220, 30, 255, 0, 0, 0, 0, 0, 0, 0, 255};
    const std::vector<uint32_t> loaded = FrameSamples(LoadWith(Format(".GIF"), path.c_str()));
    ASSERT_EQ(loaded.size(), expected.size());
    for (size_t i = 0; i < expected.size(); i += 4)
        if (expected[i + 3] != 0)
            EXPECT_EQ(std::vector<uint32_t>(loaded.begin() + i, loaded.begin() + i + 4),
                std::vector<uint32_t>(expected.begin() + i, expected.begin() + i + 4))
                << "pixel " << i / 4;
        else
            EXPECT_EQ(loaded[i + 3], 0U) << "pixel " << i / 4;

    // An opaque picture has no transparent colour.
    ASSERT_EQ(SaveWith(Format(".GIF"), path.c_str(), RgbaRow({{1, 2, 3, 255}, {4, 5, 6, 200}})), SaveOk);
    // Alpha 200 is at least half opaque, so no pixel is clear and no graphic control extension is
    // written at all.
    const std::vector<uint8_t> opaque = ReadFileBytes(path);
    EXPECT_EQ(std::string(opaque.begin(), opaque.end()).find("\x21\xf9"), std::string::npos);
}

TEST(GifWriter, APictureWithOpacityOfMoreColoursThanATableIsRefused)
{
    TempDir dir;
    const struct {
        const char* name;
        uint32_t colours;
        bool clear;
        int code;
    } cases[] = {
        {"256 opaque colours", 256, false, SaveOk},
        {"255 and a clear pixel", 255, true, SaveOk},
        {"256 and a clear pixel", 256, true, -12},
        {"257 opaque colours", 257, false, -12},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::vector<uint8_t>> pixels;
        // Colour i has R = the low byte of i, G = i >> 8 and B = 7, so all c.colours colours
        // differ.
        for (uint32_t i = 0; i < c.colours; ++i)
            pixels.push_back({static_cast<uint8_t>(i), static_cast<uint8_t>(i >> 8), 7, 255});
        // The clear pixel takes a table entry of its own: 255 colours plus it make 256 entries,
        // but 256 colours plus it make 257.
        if (c.clear)
            pixels.push_back({0, 0, 0, 0});
        const std::string path = dir.File("colours.gif");
        // Removed first so that the existence check sees only this save's result.
        std::filesystem::remove(path);
        EXPECT_EQ(SaveWith(Format(".GIF"), path.c_str(), RgbaRow(pixels)), c.code);
        EXPECT_EQ(std::filesystem::exists(path), c.code == SaveOk);
    }
}

TEST(GifWriter, RefusesWhatItCannotWrite)
{
    TempDir dir;
    const struct {
        const char* name;
        int pixelCode;
        bool colour;
        int code;
    } cases[] = {
        {"16-bit grey", Grey16Code, false, -11},
        {"8-bit colour", Rgb8Code, true, -11},
        {"float grey", GreyFloatCode, false, -6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ImageFrame frame;
        // RGB without alpha for the colour case, one-channel grey otherwise.
        frame.AttachRaster(c.colour ? MakeRaster2DRGB(c.pixelCode, 2, 2) : MakeRaster2D(c.pixelCode, 2, 2));
        const std::string path = dir.File("refused.gif");
        EXPECT_EQ(SaveWith(Format(".GIF"), path.c_str(), frame), c.code);
        // A refused save leaves no file behind.
        EXPECT_FALSE(std::filesystem::exists(path));
    }
    EXPECT_EQ(SaveWith(Format(".GIF"), dir.File("none.gif").c_str(), ImageFrame()), SaveNothingToWrite);
    ImageFrame grey;
    grey.AttachRaster(MakeRaster2D(Grey8Code, 300, 300));
    // /dev/full opens but fails writes for lack of space. The 90,000 pixels make the save write
    // data, so it must report a negative code.
    EXPECT_LT(SaveWith(Format(".GIF"), "/dev/full", grey), 0);
}

} // namespace
