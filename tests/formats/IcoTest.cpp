/*
 * Builds icons and cursors in memory with Bitmap, Entry and IconFile, reads them through
 * ReadFromMemory with the ".ICO" or ".CUR" entry, and checks the frame chain, colours, alpha, hot
 * spots and how far malformed files get. IconFile writes the 6-byte header and one 16-byte entry
 * per image, then appends each entry's data in order, computing offsets and sizes unless an entry
 * overrides them. The writer tests save frames to a TempDir, check the byte layout with Get32, and
 * read the result back through the same reader.
 */
#include "formats/ImageFormatList.h"

#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "formats/internal/LoadBudget.h"
#include "raster/Palette.h"
#include "raster/PixelCode.h"
#include "raster/Property.h"
#include "raster/Raster2D.h"
#include "raster/UsageCount.h"
#include "support/Bytes.h"
#include "support/TempFile.h"
#include "PngBytes.h"
#include "ReadFromMemory.h"
#include "FormatEntry.h"

// Icons and cursors built byte by byte: directories, bitmap depths, transparency rows, hot spots,
// the writer's layout and malformed directories.

namespace {

// Little-endian read of the four bytes starting at `at`, which must all lie inside the vector. The
// top byte is widened to uint32_t before its shift, because a uint8_t promotes to int, where 0x80
// shifted by 24 would not fit.
uint32_t Get32(const std::vector<uint8_t>& bytes, size_t at)
{
    return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | static_cast<uint32_t>(bytes[at + 3]) << 24;
}

// A bitmap image of an icon: 40-byte header (height doubled), palette, colour rows, mask rows
// (both given bottom row first, already padded).
struct Bitmap {
    // Written unchanged into the info header's width field.
    int32_t width = 1;
    // Number of colour rows; the header's height field gets twice this, counting the mask rows as
    // well.
    int32_t rows = 1;
    uint16_t bitCount = 8;
    std::vector<uint8_t> palette; // stored entries, 4 bytes each
    std::vector<uint8_t> colour;
    std::vector<uint8_t> mask;

    // Emits a 40-byte info header (size 40, width, doubled height, 1 plane, bit count, then six
    // zero fields) and appends palette, colour and mask with no gaps. The result is 40 plus the
    // three vectors' sizes: an 8-bit 3 x 2 bitmap is 40 + 1024 + 8 + 8 = 1080 bytes.
    std::vector<uint8_t> Bytes() const
    {
        std::vector<uint8_t> bytes;
        Put32(bytes, 40);
        Put32(bytes, static_cast<uint32_t>(width));
        Put32(bytes, static_cast<uint32_t>(2 * rows));
        Put16(bytes, 1);
        Put16(bytes, bitCount);
        for (int i = 0; i < 6; ++i)
            Put32(bytes, 0);
        bytes.insert(bytes.end(), palette.begin(), palette.end());
        bytes.insert(bytes.end(), colour.begin(), colour.end());
        bytes.insert(bytes.end(), mask.begin(), mask.end());
        return bytes;
    }
};

struct Entry {
    // A byte of 0 stands for 256, as the width rule test relies on.
    uint8_t width = 0;
    uint8_t height = 0;
    uint16_t field1 = 1; // planes, or hot spot x
    uint16_t field2 = 0; // bit count, or hot spot y
    std::vector<uint8_t> data;
    int64_t offset = -1; // -1: after the previous entry's data
    int64_t size = -1; // -1: the data's size
};

// Type 1 makes an icon, 2 a cursor. Default data offsets start after the directory at 6 + 16 ×
// count: with two entries the first data lands at 38, and if it holds 1080 bytes the second lands
// at 1118.
std::vector<uint8_t> IconFile(const std::vector<Entry>& entries, uint16_t type = 1)
{
    std::vector<uint8_t> file;
    Put16(file, 0);
    Put16(file, type);
    Put16(file, static_cast<uint32_t>(entries.size()));
    uint32_t next = static_cast<uint32_t>(6 + 16 * entries.size());
    std::vector<uint8_t> data;
    for (const Entry& entry : entries) {
        // The colour count and reserved bytes are always written as 0.
        file.insert(file.end(), {entry.width, entry.height, 0, 0});
        Put16(file, entry.field1);
        Put16(file, entry.field2);
        Put32(file,
            static_cast<uint32_t>(entry.size >= 0 ? entry.size : static_cast<int64_t>(entry.data.size())));
        // An explicit offset replaces only the stored field; the entry's data is still appended
        // where the default would have pointed.
        Put32(file, static_cast<uint32_t>(entry.offset >= 0 ? entry.offset : next));
        // next advances even for overridden entries, so later defaults keep pointing at where
        // their data actually lands.
        next += static_cast<uint32_t>(entry.data.size());
        data.insert(data.end(), entry.data.begin(), entry.data.end());
    }
    file.insert(file.end(), data.begin(), data.end());
    return file;
}

// An 8-bit bitmap of width x rows whose pixel (x, y) is index 16 y + x, entry i of its palette
// blue i, green 2 i, red 255 - i; the mask is all clear.
Bitmap IndexedBitmap(int32_t width, int32_t rows)
{
    Bitmap bitmap;
    bitmap.width = width;
    bitmap.rows = rows;
    // Each palette entry is stored blue, green, red, then a zero byte.
    for (uint32_t i = 0; i < 256; ++i)
        bitmap.palette.insert(bitmap.palette.end(),
            {static_cast<uint8_t>(i), static_cast<uint8_t>(2 * i), static_cast<uint8_t>(255 - i), 0});
    // Rows round up to 4 bytes. Width 3 gives 4-byte colour rows and (3 + 31) / 32 × 4 = 4-byte
    // mask rows; width 5 gives 8 and 4. Rows are emitted from y = rows - 1 down to 0, so the
    // bottom row comes first. 16y + x stays a distinct byte only while width and rows are at most
    // 16.
    const size_t colourRow = (static_cast<size_t>(width) + 3) / 4 * 4;
    const size_t maskRow = (static_cast<size_t>(width) + 31) / 32 * 4;
    for (int32_t y = rows; y-- > 0;) {
        for (size_t x = 0; x < colourRow; ++x)
            bitmap.colour.push_back(static_cast<uint8_t>(x < static_cast<size_t>(width) ? 16 * y + x : 0));
        bitmap.mask.insert(bitmap.mask.end(), maskRow, 0);
    }
    return bitmap;
}

uint32_t IndexedColour(uint32_t index)
{
    // The colour of palette index `index` as GetPixelRGB reports it, red in the low byte: index 17
    // gives red 238, green 34, blue 17, so 0x1122EE. The mask keeps green in one byte, so index
    // 200 has green 144.
    return (255 - index) | (2 * index & 0xFF) << 8 | index << 16;
}

TEST(IcoReader, EntriesLoadAsAChainWithTheirColours)
{
    const Bitmap small = IndexedBitmap(3, 2);
    const Bitmap large = IndexedBitmap(5, 3);
    const ImageFrame frame = ReadFromMemory(
        Format(".ICO"), IconFile({{3, 2, 1, 8, small.Bytes()}, {5, 3, 1, 8, large.Bytes()}}));
    ASSERT_NE(frame.Raster, nullptr);
    ASSERT_NE(frame.Next, nullptr);
    EXPECT_EQ(frame.Next->Next, nullptr);
    EXPECT_EQ(frame.Raster->Size, 3u);
    EXPECT_EQ(frame.Raster->Rows, 2u);
    ASSERT_NE(frame.Next->Raster, nullptr);
    EXPECT_EQ(frame.Next->Raster->Size, 5u);
    EXPECT_EQ(frame.Next->Raster->Rows, 3u);
    for (uint32_t y = 0; y < 3; ++y)
        for (uint32_t x = 0; x < 5; ++x)
            EXPECT_EQ(frame.Next->GetPixelRGB(y, x), IndexedColour(16 * y + x)) << x << "," << y;
    // An icon carries no properties; only cursors get the hot spot.
    EXPECT_EQ(frame.Properties.Count, 0u);
}

TEST(IcoReader, DirectoryWidthRulesDecideWhetherReadingGoesOn)
{
    Bitmap wide;
    wide.width = 256;
    wide.bitCount = 1;
    // Entry 0 is black and entry 1 white. 32 bytes of 0xAA make one 256-pixel row of alternating
    // indexes 1, 0, and 32 mask bytes make one clear 256-bit mask row.
    wide.palette = {0, 0, 0, 0, 255, 255, 255, 0};
    wide.colour.assign(32, 0xAA);
    wide.mask.assign(32, 0);
    const Bitmap small = IndexedBitmap(3, 2);
    const struct {
        const char* name;
        std::vector<Entry> entries;
        int frames;
    } cases[] = {
        {"width byte 0 stands for 256", {{0, 1, 1, 1, wide.Bytes()}}, 1},
        {"width byte 0 takes any header width", {{0, 2, 1, 8, small.Bytes()}}, 1},
        {"a width that disagrees stops the reading",
            {{4, 2, 1, 8, small.Bytes()}, {3, 2, 1, 8, small.Bytes()}}, 0},
        {"a later disagreeing entry keeps the earlier ones",
            {{3, 2, 1, 8, small.Bytes()}, {7, 2, 1, 8, small.Bytes()}, {3, 2, 1, 8, small.Bytes()}}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ImageFrame frame = ReadFromMemory(Format(".ICO"), IconFile(c.entries));
        int frames = 0;
        // Counting stops at the first frame without a raster, so a refused file counts 0.
        for (const ImageFrame* f = &frame; f && f->Raster; f = f->Next.get())
            ++frames;
        EXPECT_EQ(frames, c.frames);
    }
    const ImageFrame frame = ReadFromMemory(Format(".ICO"), IconFile({{0, 1, 1, 1, wide.Bytes()}}));
    ASSERT_NE(frame.Raster, nullptr);
    EXPECT_EQ(frame.Raster->Size, 256u);
    // 0xAA has its top bit set: the leftmost pixel takes index 1 (white), the next index 0
    // (black).
    EXPECT_EQ(frame.GetPixelRGB(0, 0), 0xFFFFFFu);
    EXPECT_EQ(frame.GetPixelRGB(0, 1), 0u);
}

TEST(IcoReader, CursorCarriesItsHotSpotAndIconReaderRefusesIt)
{
    // Type 2 makes the entry's two 16-bit fields a hot spot, x 3 and y 5.
    const std::vector<uint8_t> cursor = IconFile({{3, 2, 3, 5, IndexedBitmap(3, 2).Bytes()}}, 2);
    const ImageFrame frame = ReadFromMemory(Format(".CUR"), cursor);
    ASSERT_NE(frame.Raster, nullptr);
    uint32_t cursorAt = 0;
    const PropertyItem* hotspot = frame.Properties.Find(cursorAt, HotspotProperty);
    ASSERT_NE(hotspot, nullptr);
    ASSERT_EQ(hotspot->Size, 8u);
    uint32_t spot[2] = {};
    std::memcpy(spot, hotspot->Data, sizeof spot);
    EXPECT_EQ(spot[0], 3u);
    EXPECT_EQ(spot[1], 5u);
    // Each reader refuses the other type: the icon reader gives no raster for this cursor, and the
    // cursor reader none for an icon.
    EXPECT_EQ(ReadFromMemory(Format(".ICO"), cursor).Raster, nullptr);
    EXPECT_EQ(ReadFromMemory(Format(".CUR"), IconFile({{3, 2, 1, 8, IndexedBitmap(3, 2).Bytes()}})).Raster,
        nullptr);
}

TEST(IcoReader, TransparencyRowsBecomeAlpha)
{
    Bitmap masked = IndexedBitmap(3, 2);
    masked.mask[0] = 0x80; // bottom row, first pixel
    masked.mask[4] = 0x20; // top row, third pixel
    // A single set mask bit turns the whole image into 32-bit RGBA with no palette.
    const ImageFrame frame = ReadFromMemory(Format(".ICO"), IconFile({{3, 2, 1, 8, masked.Bytes()}}));
    ASSERT_NE(frame.Raster, nullptr);
    ASSERT_EQ(frame.Raster->GetChannels(), 4);
    ASSERT_EQ(frame.Raster->GetBitsPerPixel(), 32);
    EXPECT_EQ(frame.Palette, nullptr);
    for (uint32_t y = 0; y < 2; ++y)
        for (uint32_t x = 0; x < 3; ++x) {
            // Bytes run red, green, blue, alpha. The bottom stored row is y = 1, so mask[0] = 0x80
            // clears (0, 1); mask[4] = 0x20, the third bit of the second stored row, clears (2,
            // 0).
            const uint8_t* pixel = frame.Raster->GetRow(y) + 4 * x;
            const uint32_t colour = IndexedColour(16 * y + x);
            EXPECT_EQ(pixel[0], colour & 0xFF);
            EXPECT_EQ(pixel[1], colour >> 8 & 0xFF);
            EXPECT_EQ(pixel[2], colour >> 16);
            const bool transparent = (y == 1 && x == 0) || (y == 0 && x == 2);
            EXPECT_EQ(pixel[3], transparent ? 0 : 255) << x << "," << y;
        }

    // An opaque icon keeps its depth and palette.
    const ImageFrame opaque
        = ReadFromMemory(Format(".ICO"), IconFile({{3, 2, 1, 8, IndexedBitmap(3, 2).Bytes()}}));
    ASSERT_NE(opaque.Raster, nullptr);
    EXPECT_EQ(opaque.Raster->GetBitsPerPixel(), 8);
    EXPECT_NE(opaque.Palette, nullptr);
}

TEST(IcoReader, TrueColourBitmapsKeepChannelOrderAndAlpha)
{
    Bitmap rgb;
    rgb.width = 2;
    rgb.bitCount = 24;
    rgb.colour = {1, 2, 3, 4, 5, 6, 0, 0}; // blue, green, red
    // 0x40 is the second pixel's bit, so only that pixel becomes alpha 0 in the 24-bit result.
    rgb.mask = {0x40, 0, 0, 0};
    Bitmap rgba;
    rgba.width = 2;
    rgba.bitCount = 32;
    rgba.colour = {1, 2, 3, 0, 4, 5, 6, 200};
    rgba.mask = {0xC0, 0, 0, 0}; // ignored: the alpha channel decides
    const ImageFrame colour = ReadFromMemory(Format(".ICO"), IconFile({{2, 1, 1, 24, rgb.Bytes()}}));
    ASSERT_NE(colour.Raster, nullptr);
    // Stored blue, green, red come out as red, green, blue, with alpha 255 from the clear mask bit
    // and 0 from the set one.
    const std::vector<uint8_t> expectedRgb = {3, 2, 1, 255, 6, 5, 4, 0};
    EXPECT_EQ(std::vector<uint8_t>(colour.Raster->GetRow(0), colour.Raster->GetRow(0) + 8), expectedRgb);
    const ImageFrame alpha = ReadFromMemory(Format(".ICO"), IconFile({{2, 1, 1, 32, rgba.Bytes()}}));
    ASSERT_NE(alpha.Raster, nullptr);
    const std::vector<uint8_t> expectedRgba = {3, 2, 1, 0, 6, 5, 4, 200};
    EXPECT_EQ(std::vector<uint8_t>(alpha.Raster->GetRow(0), alpha.Raster->GetRow(0) + 8), expectedRgba);

    // Unlike a bitmap file's, an icon's alpha of 0 everywhere is a wholly transparent image.
    rgba.colour = {1, 2, 3, 0, 4, 5, 6, 0};
    rgba.mask = {0, 0, 0, 0};
    const ImageFrame clear = ReadFromMemory(Format(".ICO"), IconFile({{2, 1, 1, 32, rgba.Bytes()}}));
    ASSERT_NE(clear.Raster, nullptr);
    const std::vector<uint8_t> expectedClear = {3, 2, 1, 0, 6, 5, 4, 0};
    EXPECT_EQ(std::vector<uint8_t>(clear.Raster->GetRow(0), clear.Raster->GetRow(0) + 8), expectedClear);
}

TEST(IcoReader, PngImagesLoad)
{
    TempDir dir;
    ImageFrame source;
    // 5 x 3 RGBA, 20 bytes a row, filled with 17i + 40y kept to a byte; byte 1 of row 1 is 57.
    source.AttachRaster(MakeRaster2DRGBA(Rgb8Code, 5, 3));
    for (uint32_t y = 0; y < 3; ++y)
        for (uint32_t i = 0; i < 20; ++i)
            source.Raster->GetRow(y)[i] = static_cast<uint8_t>(17 * i + 40 * y);
    const std::string png = dir.File("entry.png");
    ASSERT_EQ(SaveWith(Format(".PNG"), png.c_str(), source), 0);
    // The PNG file's bytes go in unchanged as entry data; its depth field says 32, and the load
    // must return the same 20 bytes per row.
    const ImageFrame frame = ReadFromMemory(Format(".ICO"), IconFile({{5, 3, 1, 32, ReadFileBytes(png)}}));
    ASSERT_NE(frame.Raster, nullptr);
    ASSERT_EQ(frame.Raster->Rows, 3u);
    for (uint32_t y = 0; y < 3; ++y)
        EXPECT_EQ(0, std::memcmp(frame.Raster->GetRow(y), source.Raster->GetRow(y), 20)) << y;
}

// Entries that are PNG streams with image data for one row of a 4096 x 4096 picture widened 32
// times, each with 4096 bytes after its stream: each entry's rows come from its own data.
TEST(IcoReader, PngEntriesMakeOnlyTheRowsOfTheirOwnData)
{
    constexpr size_t Entries = 4;
    using namespace png_bytes;
    // The directory's width and height bytes are 0 while each image comes out 4096 wide; 4096
    // padding bytes follow each stream.
    const Entry entry {0, 0, 1, 32, Concat({PngSignature, OneRowOfTransparentGrey(4096), Bytes(4096)})};
    // Reset before the load, so the highest charge read afterwards belongs to this load; the bound
    // is 64 MiB (64 << 20 bytes) for all four entries together.
    LastLoadHighestCharge() = 0;
    // Four identical copies at consecutive offsets; each must give one 4096 x 1 frame.
    const ImageFrame chain = ReadFromMemory(Format(".ICO"), IconFile(std::vector<Entry>(Entries, entry)));
    EXPECT_LT(LastLoadHighestCharge(), uint64_t {64} << 20);
    size_t frames = 0;
    for (const ImageFrame* frame = &chain; frame && frame->Raster; frame = frame->Next.get(), ++frames) {
        EXPECT_EQ(frame->Raster->Size, 4096u);
        EXPECT_EQ(frame->Raster->Rows, 1u);
    }
    EXPECT_EQ(frames, Entries);
}

TEST(IcoReader, MalformedDirectoriesGiveWhatCompletedOrNothing)
{
    const std::vector<uint8_t> good = IndexedBitmap(3, 2).Bytes();
    std::vector<uint8_t> truncatedRows = good;
    // 40-byte header, 1024-byte palette and one 4-byte colour row: the bottom row only, with no
    // mask.
    truncatedRows.resize(40 + 1024 + 4); // the bottom row only
    Bitmap huge = IndexedBitmap(3, 2);
    // Paired below with width byte 0, which accepts any header width, so the refusal has to come
    // from the header width itself.
    huge.width = 0x7FFFFFFF;
    Bitmap negative = IndexedBitmap(3, 2);
    // The header height becomes -4 after doubling.
    negative.rows = -2;
    std::vector<uint8_t> unknownHeader = good;
    // 44 instead of 40 in the header size field.
    unknownHeader[0] = 44;
    std::vector<uint8_t> manyEntries = IconFile({{3, 2, 1, 8, good}});
    // Bytes 4 and 5 are the entry count; 65535 entries need 6 + 16 × 65535 = 1048566 bytes of
    // directory, far past this file.
    manyEntries[4] = manyEntries[5] = 0xFF; // 65535 entries, one present
    // "header only" names one entry but has no directory, while "no entries" is a complete header
    // with count 0. In "overlapping", offset 38 is the first entry's own data (6 + 2 × 16), and
    // the second entry appends nothing.
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
        int frames;
        uint32_t firstRows;
    } cases[] = {
        {"empty", {}, 0, 0},
        {"header only", {0, 0, 1, 0, 1, 0}, 0, 0},
        {"reserved not 0", {1, 0, 1, 0, 1, 0}, 0, 0},
        {"no entries", {0, 0, 1, 0, 0, 0}, 0, 0},
        {"data past the end", IconFile({{3, 2, 1, 8, good, 5000}}), 0, 0},
        {"size past the end is cut to the file", IconFile({{3, 2, 1, 8, good, -1, 0x7FFFFFFF}}), 1, 2},
        {"size 0", IconFile({{3, 2, 1, 8, good, -1, 0}}), 0, 0},
        {"overlapping entries are read once",
            IconFile({{3, 2, 1, 8, good}, {3, 2, 1, 8, {}, 38, static_cast<int64_t>(good.size())}}), 1, 2},
        {"entry pointing into the directory", IconFile({{3, 2, 1, 8, good, 0}}), 0, 0},
        {"rows cut short give the bottom rows", IconFile({{3, 2, 1, 8, truncatedRows}}), 1, 1},
        {"header and palette only",
            IconFile({{3, 2, 1, 8, std::vector<uint8_t>(good.begin(), good.begin() + 40 + 1024)}}), 0, 0},
        {"huge header width", IconFile({{0, 2, 1, 8, huge.Bytes()}}), 0, 0},
        {"negative height", IconFile({{3, 2, 1, 8, negative.Bytes()}}), 0, 0},
        {"unknown header size", IconFile({{3, 2, 1, 8, unknownHeader}}), 0, 0},
        {"directory longer than the file", manyEntries, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ImageFrame frame = ReadFromMemory(Format(".ICO"), c.bytes);
        int frames = 0;
        for (const ImageFrame* f = &frame; f && f->Raster; f = f->Next.get())
            ++frames;
        EXPECT_EQ(frames, c.frames);
        if (frames > 0) {
            // The first frame's rows show how far the data went: 1 when only the bottom row is
            // present.
            EXPECT_EQ(frame.Raster->Rows, c.firstRows);
        }
    }
}

TEST(IcoWriter, FourBitIconHasItsColourCountPaletteAndOpaqueRows)
{
    TempDir dir;
    ImageFrame frame;
    // 5 x 3 at 4 bits, with 16 palette entries whose bytes are 5i + 1.
    frame.AttachRaster(MakeRaster2D(Grey4Code, 5, 3));
    Ref<APalette> palette(BuildPalette(16, 8));
    for (uint32_t i = 0; i < 48; ++i)
        palette->Data[i] = static_cast<uint8_t>(5 * i + 1);
    frame.AttachPalette(palette.get());
    for (uint32_t y = 0; y < 3; ++y)
        for (uint32_t x = 0; x < 5; ++x)
            frame.SetPixel(y, x, (3 * y + x) % 16);
    const std::string path = dir.File("four.ico");
    ASSERT_EQ(SaveWith(Format(".ICO"), path.c_str(), frame), 0);
    const std::vector<uint8_t> file = ReadFileBytes(path);
    // header, entry, info header, 16 palette entries, 3 colour rows and 3 mask rows of 4 bytes
    ASSERT_EQ(file.size(), 6u + 16 + 40 + 64 + 12 + 12);
    EXPECT_EQ(std::vector<uint8_t>(file.begin(), file.begin() + 10),
        std::vector<uint8_t>({0, 0, 1, 0, 1, 0, 5, 3, 16, 0}));
    EXPECT_EQ(file[12], 4); // bit count
    // The stored size covers everything after the header and the one entry (6 + 16 = 22), and the
    // data starts at 22.
    EXPECT_EQ(Get32(file, 14), file.size() - 22);
    EXPECT_EQ(Get32(file, 18), 22u);
    EXPECT_EQ(Get32(file, 22 + 8), 6u); // twice the rows
    EXPECT_EQ(Get32(file, 22 + 32), 16u); // colours used
    // The palette starts at 22 + 40 = 62 and stores blue first, which is byte 2 of our three-byte
    // entry; entry 15's red sits at 62 + 60 + 2 and comes from byte 45.
    EXPECT_EQ(file[62], palette->Data[2]); // blue of entry 0
    EXPECT_EQ(file[62 + 4 * 15 + 2], palette->Data[45]); // red of entry 15
    // The last 12 bytes are the mask rows, all 0: every pixel is opaque.
    for (size_t i = file.size() - 12; i < file.size(); ++i)
        EXPECT_EQ(file[i], 0) << i;
    const ImageFrame loaded = ReadFromMemory(Format(".ICO"), file);
    ASSERT_NE(loaded.Raster, nullptr);
    for (uint32_t y = 0; y < 3; ++y)
        for (uint32_t x = 0; x < 5; ++x)
            EXPECT_EQ(loaded.GetPixelRGB(y, x), frame.GetPixelRGB(y, x));
}

TEST(IcoWriter, SizesAndDepths)
{
    TempDir dir;
    // Only 8-bit grey and 24-bit RGB up to 256 per side are written; any other depth, or a side of
    // 257, gives -9.
    const struct {
        const char* name;
        int code;
        bool rgb;
        uint32_t width;
        uint32_t height;
        int result;
    } cases[] = {
        {"256 x 256 grey", Grey8Code, false, 256, 256, 0},
        {"odd RGB", Rgb8Code, true, 7, 5, 0},
        {"257 wide", Grey8Code, false, 257, 1, -9},
        {"16 bits", Grey16Code, false, 3, 3, -9},
        {"565", Rgb565Code, true, 3, 3, -9},
        {"32 bits", Grey32Code, false, 3, 3, -9},
        {"float", GreyFloatCode, false, 3, 3, -9},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ImageFrame frame;
        frame.AttachRaster(
            c.rgb ? MakeRaster2DRGB(c.code, c.width, c.height) : MakeRaster2D(c.code, c.width, c.height));
        ASSERT_NE(frame.Raster, nullptr);
        for (uint32_t y = 0; y < c.height; ++y)
            for (uint32_t x = 0; x < c.width; ++x)
                frame.SetPixel(y, x, 0x10305 * (x + 7 * y));
        const std::string path = dir.File(std::string(c.name) + ".ico");
        ASSERT_EQ(SaveWith(Format(".ICO"), path.c_str(), frame), c.result);
        if (c.result != 0) {
            EXPECT_FALSE(std::ifstream(path).good()) << "a refused depth creates no file";
            continue;
        }
        const std::vector<uint8_t> file = ReadFileBytes(path);
        // Directory bytes hold the side mod 256, so 256 is written as 0.
        EXPECT_EQ(file[6], c.width % 256);
        EXPECT_EQ(file[7], c.height % 256);
        if (c.width == 256) { // every colour and mask row, the height byte 0 notwithstanding
            // 22 bytes of header and entry, 40 of info header and 1024 of palette, then 256 rows
            // of 256 colour bytes and 32 mask bytes each.
            EXPECT_EQ(file.size(), 22u + 40 + 1024 + (256 + 32) * 256);
        }
        const ImageFrame loaded = ReadFromMemory(Format(".ICO"), file);
        ASSERT_NE(loaded.Raster, nullptr);
        ASSERT_EQ(loaded.Raster->Rows, c.height);
        for (uint32_t y = 0; y < c.height; ++y)
            for (uint32_t x = 0; x < c.width; ++x)
                ASSERT_EQ(loaded.GetPixelRGB(y, x), frame.GetPixelRGB(y, x)) << x << "," << y;
    }
    ImageFrame frame;
    frame.AttachRaster(MakeRaster2D(Grey8Code, 3, 3));
    // /dev/full accepts the open but every write fails for lack of space, so the save must return
    // a negative code.
    EXPECT_LT(SaveWith(Format(".ICO"), "/dev/full", frame), 0);
}

} // namespace
