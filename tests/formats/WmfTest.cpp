/*
 * Builds metafiles in memory from Record values and reads them through the WMF entry of the format
 * list. The first cases check the raster, its pixel colours and the placement each kind of bitmap
 * record gives the frame. The later cases feed in preambles, extra heads, cut files and record
 * sizes that lie, and check only whether a raster comes back.
 */
#include "formats/ImageFormatList.h"

#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "raster/Raster2D.h"
#include "MetafileBytes.h"
#include "ReadFromMemory.h"
#include "FormatEntry.h"

// Metafiles built byte by byte: the three bitmap records, their placement, and record walks over
// sizes that lie.

namespace {

using namespace metafile_bytes;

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
        const ImageFrame frame = ReadFromMemory(Format(".WMF"), Metafile({c.record, EndOfFile}));
        ASSERT_NE(frame.Raster, nullptr);
        EXPECT_EQ(frame.Raster->Size, 2u);
        EXPECT_EQ(frame.Raster->Rows, 2u);
        EXPECT_EQ(frame.GetPixelRGB(1, 0), 30u | 20 << 8 | 10 << 16); // bottom row comes first
        EXPECT_EQ(frame.GetPixelRGB(0, 1), 120u | 110 << 8 | 100 << 16);
        // The placement comes from the record's parameter words. For the bit-block transfer, words
        // {0, 0, 2, 2, -7, 9} give X 9, Y -7, width 2 and height 2, so X is read from the last
        // word.
        EXPECT_EQ(frame.X, c.x);
        EXPECT_EQ(frame.Y, c.y);
        EXPECT_EQ(frame.Width, c.width);
        EXPECT_EQ(frame.Height, c.height);
    }
}

TEST(WmfReader, LastBitmapWinsAndRowsFollowTheStoredPalette)
{
    // The second StretchDibRecord carries 99 where the first has 10, and it has its own placement.
    // The 99 in the third byte of the pixel and the X of 1 both show that the later record
    // replaced the earlier one.
    const ImageFrame frame = ReadFromMemory(
        Format(".WMF"), Metafile({StretchDibRecord(10), StretchDibRecord(99, 1, 2), EndOfFile}));
    ASSERT_NE(frame.Raster, nullptr);
    EXPECT_EQ(frame.GetPixelRGB(1, 0), 30u | 20 << 8 | 99 << 16);
    EXPECT_EQ(frame.X, 1);

    for (const uint32_t coloursUsed : {0u, 1u}) {
        SCOPED_TRACE(coloursUsed);
        // The record with code 0x0F43 is built inline and has no EndOfFile after it, yet a raster
        // is still expected. Its one-bit bitmap is 3 pixels wide.
        const ImageFrame mono = ReadFromMemory(
            Format(".WMF"), Metafile({{0x0F43, {0, 1, 3, 0, 0, 1, 3, 0, 0}, Dib1(coloursUsed)}}));
        ASSERT_NE(mono.Raster, nullptr);
        EXPECT_EQ(mono.Raster->Size, 3u);
        EXPECT_EQ(mono.GetPixel(0, 0), 1u);
        EXPECT_EQ(mono.GetPixel(0, 1), 0u);
        EXPECT_EQ(mono.GetPixel(0, 2), 1u);
        // Pixel 1 holds index 0, and both colours-used values must map that index to the same
        // stored entry, whose colour is red.
        EXPECT_EQ(mono.GetPixelRGB(0, 1), 0xFFu); // red
    }
}

TEST(WmfReader, MalformedRecordsNeitherHangNorReadPastTheirData)
{
    // Four magic bytes and a zero word, then 16 zero bytes, make a 22-byte preamble ahead of a
    // good metafile, and this case expects no raster from it.
    std::vector<uint8_t> placeable = {0xD7, 0xCD, 0xC6, 0x9A, 0, 0};
    const std::vector<uint8_t> good = Metafile({StretchDibRecord(10), EndOfFile});
    placeable.insert(placeable.end(), 16, 0);
    placeable.insert(placeable.end(), good.begin(), good.end());
    // A record head whose size is 0 or 1 is 4 bytes to step over.
    const auto afterHead = [&good](uint8_t size) {
        std::vector<uint8_t> bytes = good;
        // Offset 18 is just past the 9-word header (the header-size case shows 9 is required). The
        // extra head therefore sits before the first real record, and the picture must still be
        // found after it.
        bytes.insert(bytes.begin() + 18, {size, 0, 0, 0});
        return bytes;
    };
    Record odd = StretchDibRecord(10);
    odd.sizeWords = 21; // ends inside the bitmap's header
    Record past = StretchDibRecord(10);
    // A size of 0xFFFFFFFF words cannot be stepped over, yet the bitmap is still expected to load
    // from the bytes that are there.
    past.sizeWords = 0xFFFFFFFF;
    Record shortRecord = StretchDibRecord(10);
    // Three words cover only the record head, which is too few for the bitmap's parameter words,
    // so no raster is expected.
    shortRecord.sizeWords = 3;
    // Only the rows read before the cut are present, and a raster is still expected from them.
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
        const ImageFrame frame = ReadFromMemory(Format(".WMF"), c.bytes);
        // Only whether a raster exists is checked. Each case must also return, so a record walk
        // that never advances on a size of 0 would hang here.
        EXPECT_EQ(frame.Raster != nullptr, c.raster);
    }
}

} // namespace
