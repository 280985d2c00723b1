#include "formats/internal/Codecs.h"

#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "formats/ImageFormatList.h"
#include "raster/Raster2D.h"
#include "ReadFromMemory.h"

// Metafiles built byte by byte: the three bitmap records, their placement, and record walks over
// sizes that lie.

namespace {

void Put16(std::vector<uint8_t>& bytes, uint32_t value)
{
    bytes.push_back(static_cast<uint8_t>(value));
    bytes.push_back(static_cast<uint8_t>(value >> 8));
}

void Put32(std::vector<uint8_t>& bytes, uint32_t value)
{
    Put16(bytes, value & 0xFFFF);
    Put16(bytes, value >> 16);
}

// A 2 x 2 24-bit bitmap whose first byte (blue of the bottom-left pixel) is `first`.
std::vector<uint8_t> Dib24(uint8_t first)
{
    std::vector<uint8_t> bytes;
    Put32(bytes, 40);
    Put32(bytes, 2);
    Put32(bytes, 2);
    Put16(bytes, 1);
    Put16(bytes, 24);
    for (int i = 0; i < 6; ++i)
        Put32(bytes, 0);
    bytes.insert(bytes.end(), {first, 20, 30, 40, 50, 60, 0, 0, 70, 80, 90, 100, 110, 120, 0, 0});
    return bytes;
}

// A 3 x 1 one-bit bitmap with colours used 1: its rows still start after two palette entries.
std::vector<uint8_t> Dib1()
{
    std::vector<uint8_t> bytes;
    Put32(bytes, 40);
    Put32(bytes, 3);
    Put32(bytes, 1);
    Put16(bytes, 1);
    Put16(bytes, 1);
    Put32(bytes, 0);
    Put32(bytes, 0);
    Put32(bytes, 0);
    Put32(bytes, 0);
    Put32(bytes, 1); // colours used
    Put32(bytes, 0);
    bytes.insert(bytes.end(), {0, 0, 255, 0, 0, 255, 0, 0, 0xA0, 0, 0, 0});
    return bytes;
}

struct Record {
    uint16_t function = 0;
    std::vector<int16_t> words; // after the raster operation, in file order
    std::vector<uint8_t> bitmap;
    int64_t sizeWords = -1; // -1: the true size
};

std::vector<uint8_t> Metafile(const std::vector<Record>& records, uint16_t headerWords = 9)
{
    std::vector<uint8_t> file;
    Put16(file, 1);
    Put16(file, headerWords);
    Put16(file, 0x300);
    Put32(file, 0);
    Put16(file, 0);
    Put32(file, 0);
    Put16(file, 0);
    for (const Record& record : records) {
        std::vector<uint8_t> body;
        Put16(body, record.function);
        if (record.function != 0)
            Put32(body, 0xCC0020);
        for (int16_t word : record.words)
            Put16(body, static_cast<uint16_t>(word));
        body.insert(body.end(), record.bitmap.begin(), record.bitmap.end());
        if (body.size() % 2)
            body.push_back(0);
        Put32(file, static_cast<uint32_t>(record.sizeWords >= 0 ? record.sizeWords : (body.size() + 4) / 2));
        file.insert(file.end(), body.begin(), body.end());
    }
    return file;
}

const Record EndOfFile {0, {}, {}};

// Stretch DIB: colour usage, source h, w, y, x, destination h, w, y, x.
Record StretchDibRecord(uint8_t first, int16_t x = 4, int16_t y = 6)
{
    return {0x0F43, {0, 2, 2, 0, 0, 20, 30, y, x}, Dib24(first)};
}

TEST(WmfReader, BitmapRecordsGiveThePictureAndItsPlacement)
{
    const struct {
        const char* name;
        Record record;
        float x, y, width, height;
    } cases[] = {
        {"bit-block transfer", {0x0940, {0, 0, 2, 2, -7, 9}, Dib24(10)}, 9, -7, 2, 2},
        {"stretch-block transfer", {0x0B41, {2, 2, 0, 0, 40, 50, 60, 70}, Dib24(10)}, 70, 20, 50, 40},
        {"stretch DIB", StretchDibRecord(10), 4, 6, 30, 20},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ImageFrame frame = ReadFromMemory(ReadWMF, Metafile({c.record, EndOfFile}));
        ASSERT_NE(frame.Raster, nullptr);
        EXPECT_EQ(frame.Raster->Size, 2u);
        EXPECT_EQ(frame.Raster->Rows, 2u);
        EXPECT_EQ(frame.GetPixelRGB(1, 0), 30u | 20 << 8 | 10 << 16); // bottom row comes first
        EXPECT_EQ(frame.GetPixelRGB(0, 1), 120u | 110 << 8 | 100 << 16);
        EXPECT_EQ(frame.X, c.x);
        EXPECT_EQ(frame.Y, c.y);
        EXPECT_EQ(frame.Width, c.width);
        EXPECT_EQ(frame.Height, c.height);
    }
}

TEST(WmfReader, LastBitmapWinsAndMonochromeRowsFollowTwoEntries)
{
    const ImageFrame frame
        = ReadFromMemory(ReadWMF, Metafile({StretchDibRecord(10), StretchDibRecord(99, 1, 2), EndOfFile}));
    ASSERT_NE(frame.Raster, nullptr);
    EXPECT_EQ(frame.GetPixelRGB(1, 0), 30u | 20 << 8 | 99 << 16);
    EXPECT_EQ(frame.X, 1);

    const ImageFrame mono
        = ReadFromMemory(ReadWMF, Metafile({{0x0F43, {0, 1, 3, 0, 0, 1, 3, 0, 0}, Dib1()}}));
    ASSERT_NE(mono.Raster, nullptr);
    EXPECT_EQ(mono.Raster->Size, 3u);
    EXPECT_EQ(mono.GetPixel(0, 0), 1u);
    EXPECT_EQ(mono.GetPixel(0, 1), 0u);
    EXPECT_EQ(mono.GetPixel(0, 2), 1u);
}

TEST(WmfReader, MalformedRecordsNeitherHangNorReadPastTheirData)
{
    std::vector<uint8_t> placeable = {0xD7, 0xCD, 0xC6, 0x9A, 0, 0};
    const std::vector<uint8_t> good = Metafile({StretchDibRecord(10), EndOfFile});
    placeable.insert(placeable.end(), 16, 0);
    placeable.insert(placeable.end(), good.begin(), good.end());
    // A record head whose size is 0 or 1 is 4 bytes to step over.
    const auto afterHead = [&good](uint8_t size) {
        std::vector<uint8_t> bytes = good;
        bytes.insert(bytes.begin() + 18, {size, 0, 0, 0});
        return bytes;
    };
    Record odd = StretchDibRecord(10);
    odd.sizeWords = 21; // ends inside the bitmap's header
    Record past = StretchDibRecord(10);
    past.sizeWords = 0xFFFFFFFF;
    Record shortRecord = StretchDibRecord(10);
    shortRecord.sizeWords = 3;
    const std::vector<uint8_t> truncated(good.begin(), good.end() - 12);
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
        bool raster;
    } cases[] = {
        {"empty", {}, false},
        {"header only", Metafile({}), false},
        {"placeable preamble", placeable, false},
        {"header size not 9", Metafile({StretchDibRecord(10)}, 12), false},
        {"size 0 steps on", afterHead(0), true},
        {"size 1 steps on", afterHead(1), true},
        {"size ends inside the bitmap", Metafile({odd}), false},
        {"size past the end", Metafile({past}), true},
        {"record too short for its fields", Metafile({shortRecord}), false},
        {"file cut inside the rows", truncated, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ImageFrame frame = ReadFromMemory(ReadWMF, c.bytes);
        EXPECT_EQ(frame.Raster != nullptr, c.raster);
    }
}

} // namespace
