#include "formats/internal/Codecs.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <jpeglib.h>

#include "formats/ImageFormatList.h"
#include "formats/internal/LoadBudget.h"
#include "raster/Palette.h"
#include "raster/PixelCode.h"
#include "raster/Property.h"
#include "raster/Raster2D.h"
#include "raster/UsageCount.h"
#include "jpeg/JpegErrorManager.h"
#include "support/TempFile.h"

#include "HeapPeak.h"
#include "ReadFromMemory.h"
#include "FormatEntry.h"

// The JPEG reader's application segments, the writer's markers and options, and both sides'
// failures. Files are our writer's output with segments spliced in by hand.

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint32_t Side = 16;
constexpr uint8_t App1 = 0xE1;
constexpr uint8_t App2 = 0xE2;
constexpr uint8_t App7 = 0xE7;
constexpr uint8_t StartOfFrame = 0xC0;
constexpr uint8_t StartOfScan = 0xDA;
const std::string XmpSignature("http://ns.adobe.com/xap/1.0/\0", 29);

Bytes Text(const std::string& text)
{
    return Bytes(text.begin(), text.end());
}

Bytes Concat(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

Bytes Counting(size_t count, uint8_t start = 0)
{
    Bytes bytes(count);
    for (size_t i = 0; i < count; ++i)
        bytes[i] = static_cast<uint8_t>(start + i * 7);
    return bytes;
}

// A segment: 0xFF, marker, big-endian length counting itself, payload.
Bytes Segment(uint8_t marker, const Bytes& payload, size_t declared = 0)
{
    const size_t length = declared ? declared : payload.size() + 2;
    return Concat({{0xFF, marker, static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length)}, payload});
}

ImageFrame SolidFrame(uint8_t red, uint8_t green, uint8_t blue, uint32_t width = Side, uint32_t height = Side)
{
    ImageFrame frame;
    frame.AttachRaster(MakeRaster2DRGB(Rgb8Code, width, height));
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            uint8_t* pixel = frame.Raster->GetRow(y) + 3 * x;
            pixel[0] = red;
            pixel[1] = green;
            pixel[2] = blue;
        }
    return frame;
}

void AddBlock(ImageFrame& frame, const char* name, const Bytes& data)
{
    auto* item = new PropertyItem(name, static_cast<uint32_t>(data.size()));
    std::memcpy(item->Data, data.data(), data.size());
    frame.AddProperty(item);
}

Bytes Saved(const ImageFrame& frame, const TempDir& dir)
{
    const std::string path = dir.File("saved.jpg");
    EXPECT_EQ(SaveWith(Format(".JPG"), path.c_str(), frame), SaveOk);
    return ReadFileBytes(path);
}

// Our writer's file of a grey-blue square, with `segments` spliced in after the start marker.
Bytes JpegWith(const Bytes& segments, const TempDir& dir)
{
    const Bytes base = Saved(SolidFrame(40, 80, 200), dir);
    return Concat({Bytes(base.begin(), base.begin() + 2), segments, Bytes(base.begin() + 2, base.end())});
}

std::vector<const PropertyItem*> Blocks(const ImageFrame& frame, const char* name)
{
    std::vector<const PropertyItem*> found;
    uint32_t cursor = 0;
    while (const PropertyItem* item = frame.Properties.Find(cursor, name))
        found.push_back(item);
    return found;
}

Bytes DataOf(const PropertyItem& item)
{
    return Bytes(item.Data, item.Data + item.Size);
}

struct MarkerSegment {
    uint8_t marker;
    Bytes payload;
};

// The segments between the start marker and the start of scan.
std::vector<MarkerSegment> HeaderSegments(const Bytes& file)
{
    std::vector<MarkerSegment> segments;
    size_t at = 2;
    while (at + 4 <= file.size() && file[at] == 0xFF && file[at + 1] != StartOfScan) {
        const size_t length = size_t {file[at + 2]} << 8 | file[at + 3];
        if (length < 2 || at + 2 + length > file.size())
            break;
        segments.push_back({file[at + 1], Bytes(file.begin() + at + 4, file.begin() + at + 2 + length)});
        at += 2 + length;
    }
    return segments;
}

TEST(JpegReader, TakesExifAndXmpBlocksFromApp1Only)
{
    TempDir dir;
    const Bytes exifBody = Counting(994, 3);
    const Bytes xmpTail = Counting(71, 9);
    const struct {
        const char* name;
        Bytes segments;
        const char* property; // null: no block expected
        Bytes expected;
    } cases[] = {
        {"Exif of 1000 bytes", Segment(App1, Concat({Text(std::string("Exif\0\0", 6)), exifBody})), "Exif",
            exifBody},
        {"XMP of 100 bytes", Segment(App1, Concat({Text(XmpSignature), xmpTail})), "XMP",
            Concat({Text(XmpSignature), xmpTail})},
        {"empty Exif", Segment(App1, Text(std::string("Exif\0\0", 6))), nullptr, {}},
        {"other APP1 text", Segment(App1, Text("Photoshop 3.0 and more text")), nullptr, {}},
        {"Exif header cut to 5 bytes", Segment(App1, Text(std::string("Exif\0", 5))), nullptr, {}},
        {"Exif with a wrong header", Segment(App1, Concat({Text(std::string("Exif\0\1", 6)), exifBody})),
            nullptr, {}},
        {"XMP signature without payload", Segment(App1, Text(XmpSignature.substr(0, 28))), nullptr, {}},
        {"Exif in APP7", Segment(App7, Concat({Text(std::string("Exif\0\0", 6)), exifBody})), nullptr, {}},
        {"Exif in APP2", Segment(App2, Concat({Text(std::string("Exif\0\0", 6)), exifBody})), nullptr, {}},
        {"APP1 without payload", Segment(App1, {}), nullptr, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ImageFrame frame = ReadFromMemory(Format(".JPG"), JpegWith(c.segments, dir));
        ASSERT_NE(frame.Raster, nullptr);
        EXPECT_EQ(frame.Raster->Size, Side);
        EXPECT_EQ(frame.GetPixelRGB(5, 5) & 0xFF, 40u) << "the image after the segment decodes";
        const auto exif = Blocks(frame, "Exif");
        const auto xmp = Blocks(frame, "XMP");
        if (!c.property) {
            EXPECT_TRUE(exif.empty());
            EXPECT_TRUE(xmp.empty());
            continue;
        }
        const auto& found = std::strcmp(c.property, "Exif") == 0 ? exif : xmp;
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(DataOf(*found[0]), c.expected);
        EXPECT_EQ(exif.size() + xmp.size(), 1u);
    }
}

TEST(JpegReader, KeepsNoBlockCutShortByTheFileEnd)
{
    TempDir dir;
    const Bytes base = Saved(SolidFrame(1, 2, 3), dir);
    // The segment says 1000 bytes; the file ends after 200 of them.
    const Bytes cut = Concat({Bytes(base.begin(), base.begin() + 2),
        Segment(App1, Concat({Text(std::string("Exif\0\0", 6)), Counting(194)}), 1002)});
    const ImageFrame frame = ReadFromMemory(Format(".JPG"), cut);
    EXPECT_TRUE(Blocks(frame, "Exif").empty());
    EXPECT_EQ(frame.Raster, nullptr);
}

TEST(JpegReader, ReturnsNoRasterForMalformedFiles)
{
    TempDir dir;
    const Bytes good = Saved(SolidFrame(90, 90, 90), dir);
    size_t frameAt = 0;
    for (size_t i = 2; i + 1 < good.size(); ++i)
        if (good[i] == 0xFF && good[i + 1] == StartOfFrame) {
            frameAt = i;
            break;
        }
    ASSERT_GT(frameAt, 0u);
    auto withSize = [&](uint16_t width, uint16_t height) {
        Bytes bytes = good;
        bytes[frameAt + 5] = static_cast<uint8_t>(height >> 8);
        bytes[frameAt + 6] = static_cast<uint8_t>(height);
        bytes[frameAt + 7] = static_cast<uint8_t>(width >> 8);
        bytes[frameAt + 8] = static_cast<uint8_t>(width);
        return bytes;
    };
    Bytes badTables = good;
    for (size_t i = 20; i < frameAt; ++i)
        badTables[i] ^= 0x5A;
    const struct {
        const char* name;
        Bytes bytes;
    } cases[] = {
        {"empty file", {}},
        {"start marker only", {0xFF, 0xD8}},
        {"not a JPEG", Text("GIF89a and then some more bytes")},
        {"cut in the header", Bytes(good.begin(), good.begin() + static_cast<long>(frameAt) + 4)},
        {"header bytes scrambled", badTables},
        {"width 0", withSize(0, 16)},
        {"65500 x 65500", withSize(65500, 65500)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ImageFrame frame = ReadFromMemory(Format(".JPG"), c.bytes);
        EXPECT_EQ(frame.Raster, nullptr);
    }
}

// Where the first scan's coded data start and end (at the next marker).
std::pair<size_t, size_t> ScanData(const Bytes& file)
{
    size_t at = 2;
    while (at + 4 <= file.size() && file[at] == 0xFF && file[at + 1] != StartOfScan)
        at += 2 + (size_t {file[at + 2]} << 8 | file[at + 3]);
    const size_t start = std::min(file.size(), at + 2 + (size_t {file[at + 2]} << 8 | file[at + 3]));
    size_t end = start;
    while (
        end + 1 < file.size() && !(file[end] == 0xFF && file[end + 1] != 0 && (file[end + 1] & 0xF8) != 0xD0))
        ++end;
    return {start, end};
}

// The library's bytes of the frame's 8-bit RGB rows as a progressive file of its default script,
// every component at full resolution; none when the library fails. No object with a destructor
// lives across the library's jump.
Bytes ProgressiveJpeg(const ImageFrame& frame)
{
    struct {
        unsigned char* bytes = nullptr;
        unsigned long size = 0;
    } out;
    jpeg_compress_struct info {};
    JpegErrorManager errors {};
    info.err = UseJpegErrorManager(errors);
    if (setjmp(errors.jump) == 0) {
        jpeg_create_compress(&info);
        jpeg_mem_dest(&info, &out.bytes, &out.size);
        info.image_width = frame.Raster->Size;
        info.image_height = frame.Raster->Rows;
        info.input_components = 3;
        info.in_color_space = JCS_RGB;
        jpeg_set_defaults(&info);
        info.comp_info[0].h_samp_factor = 1;
        info.comp_info[0].v_samp_factor = 1;
        jpeg_simple_progression(&info);
        jpeg_start_compress(&info, TRUE);
        while (info.next_scanline < info.image_height) {
            JSAMPROW row = frame.Raster->GetRow(info.next_scanline);
            jpeg_write_scanlines(&info, &row, 1);
        }
        jpeg_finish_compress(&info);
    } else {
        out.size = 0;
    }
    jpeg_destroy_compress(&info);
    Bytes bytes(out.bytes, out.bytes + out.size);
    std::free(out.bytes);
    return bytes;
}

// Rows come from the scan's data: a scan cut short gives the rows decoded from its data alone
// (those of the rows of MCUs before the data ended, less the last one where smooth upsampling
// mixes in the next row of MCUs), the same as the whole file gives; not the rows the library
// fills in with made-up data afterwards. Segments that make no pixels buy no rows.
TEST(JpegReader, GivesTheRowsItsScanDataMade)
{
    TempDir dir;
    constexpr uint32_t Width = 64;
    constexpr uint32_t Height = 128;
    constexpr uint32_t McuRows = 16;
    ImageFrame picture = SolidFrame(200, 100, 50, Width, Height);
    for (uint32_t y = 0; y < Height; ++y) // detail, so every row of MCUs takes bytes
        for (uint32_t x = 0; x < Width; ++x)
            picture.Raster->GetRow(y)[3 * x] = static_cast<uint8_t>(x * 3 + y);
    const Bytes good = Saved(picture, dir);
    const auto [dataStart, dataEnd] = ScanData(good);
    ASSERT_LT(dataStart + 8, dataEnd);
    const auto upTo
        = [&good](size_t end) { return Bytes(good.begin(), good.begin() + static_cast<long>(end)); };
    // The header and 4 bytes of data, with comments before the scan up to the whole file's size.
    Bytes padded = upTo(2);
    while (padded.size() + dataStart + 2 < good.size()) {
        const size_t left = good.size() - padded.size() - dataStart - 2;
        padded = Concat({padded, Segment(0xFE, Bytes(std::min<size_t>(left, 60000), 0))});
    }
    padded = Concat({padded, Bytes(good.begin() + 2, good.begin() + static_cast<long>(dataStart) + 4)});
    // A progressive file's first scan holds the DC values of every block (8 rows of them here):
    // rows it reached keep what later scans add, rows past where it ended are not given.
    const Bytes progressive = ProgressiveJpeg(picture);
    const auto [dcStart, dcEnd] = ScanData(progressive);
    ASSERT_LT(dcStart + 8, dcEnd);
    const ImageFrame whole = ReadFromMemory(Format(".JPG"), good);
    ASSERT_NE(whole.Raster, nullptr);
    ASSERT_EQ(whole.Raster->Rows, Height);
    const struct {
        const char* name;
        Bytes bytes;
        uint32_t leastRows;
        uint32_t mostRows;
        bool sameAsWhole; // row for row our writer's whole file
    } cases[] = {
        {"cut in the middle of its scan", upTo((dataStart + dataEnd) / 2), McuRows - 1, Height - McuRows,
            true},
        {"cut after its scan", upTo(dataEnd), Height, Height, true},
        {"4 bytes of scan data padded to the whole size", padded, 0, 0, true},
        {"progressive, cut in the middle of its first scan",
            Bytes(progressive.begin(), progressive.begin() + static_cast<long>((dcStart + dcEnd) / 2)), 8,
            Height - 8, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ImageFrame frame = ReadFromMemory(Format(".JPG"), c.bytes);
        const uint32_t rows = frame.Raster ? frame.Raster->Rows : 0;
        EXPECT_GE(rows, c.leastRows);
        EXPECT_LE(rows, c.mostRows);
        for (uint32_t y = 0; c.sameAsWhole && y < rows; ++y)
            if (std::memcmp(frame.Raster->GetRow(y), whole.Raster->GetRow(y), Width * 3) != 0) {
                ADD_FAILURE() << "row " << y << " differs from the whole file's";
                break;
            }
    }
}

// A scan's bytes code at most 4 blocks each (a DC and an end-of-block code of a bit at least): a
// flat picture cut short takes no rows past what the bytes left can code, not its whole picture.
TEST(JpegReader, TakesNoRowsPastWhatItsScanBytesCode)
{
    TempDir dir;
    constexpr uint32_t Side = 1024;
    ImageFrame flat = SolidFrame(0, 0, 0, Side, Side);
    AddBlock(flat, JpegOptimizeCodingProperty, {1});
    const Bytes file = Saved(flat, dir);
    const auto [dataStart, dataEnd] = ScanData(file);
    const uint64_t picture = uint64_t {Side} * Side * 3;
    for (const size_t quarters : {1, 2, 3}) {
        SCOPED_TRACE(std::to_string(quarters) + " quarters of the scan");
        const Bytes cut(
            file.begin(), file.begin() + static_cast<long>(dataStart + (dataEnd - dataStart) * quarters / 4));
        LastLoadHighestCharge() = 0;
        const ImageFrame frame = ReadFromMemory(Format(".JPG"), cut);
        ASSERT_NE(frame.Raster, nullptr);
        EXPECT_LT(frame.Raster->Rows, Side * quarters / 4 + 16);
        EXPECT_LE(LastLoadHighestCharge(), picture * quarters / 4 + (uint64_t {1} << 20));
    }
}

// Our writer's flat pictures code a block in as little as 2 bits (one code of the DC table, one
// of the AC table when optimised): the largest of them still load whole.
TEST(JpegReader, LoadsOurWritersFlatPicturesWhole)
{
    TempDir dir;
    constexpr uint32_t Large = 4096;
    for (const uint8_t level : {0, 255})
        for (const bool optimised : {false, true}) {
            SCOPED_TRACE(std::to_string(level) + (optimised ? " optimised" : ""));
            ImageFrame flat = SolidFrame(level, level, level, Large, Large);
            if (optimised)
                AddBlock(flat, JpegOptimizeCodingProperty, {1});
            const Bytes file = Saved(flat, dir);
            const ImageFrame back = ReadFromMemory(Format(".JPG"), file);
            ASSERT_NE(back.Raster, nullptr) << file.size() << " bytes";
            EXPECT_EQ(back.Raster->Size, Large);
            EXPECT_EQ(back.Raster->Rows, Large);
            EXPECT_NEAR(back.Raster->GetRow(Large - 1)[3 * (Large - 1)], level, 1);
        }
}

#if defined(__SANITIZE_ADDRESS__)

// A progressive picture holds the library's coefficient arrays (2 bytes a sample) beside its rows
// while it loads: with 3 components at full resolution, twice its rows' bytes. Its rows are taken
// at once (the scans' data show them first), not grown as they come, which would hold a third
// picture's worth more.
TEST(JpegReader, ProgressivePictureHoldsItsCoefficientArraysBesideItsRows)
{
    constexpr uint32_t PictureSide = 384;
    constexpr int64_t PictureSlack = int64_t {64} << 10;
    ImageFrame picture = SolidFrame(0, 0, 0, PictureSide, PictureSide);
    for (uint32_t y = 0; y < PictureSide; ++y)
        for (uint32_t x = 0; x < PictureSide; ++x)
            picture.Raster->SetPixel(y, x, (x * 7 + y * 13) * 0x01030507);
    const Bytes file = ProgressiveJpeg(picture);
    ASSERT_FALSE(file.empty());
    const auto [frame, peak] = WithHeapPeak([&file] { return ReadFromMemory(Format(".JPG"), file); });
    ASSERT_NE(frame.Raster, nullptr);
    ASSERT_EQ(frame.Raster->Rows, PictureSide);
    const auto rows = static_cast<int64_t>(frame.Raster->RowStride() * frame.Raster->Rows);
    std::cout << "progressive 4:4:4: peak " << peak << ", rows " << rows << ", "
              << static_cast<double>(peak) / static_cast<double>(rows) << " x\n";
    EXPECT_LE(peak, 3 * rows + PictureSlack);
}

#endif

namespace {

    // DecodeJpegStream inside a load of its own, as a reader of another format calls it.
    Raster2DAbstractRGB* DecodeJpegStreamInALoad(ByteSource& in)
    {
        Raster2DAbstractRGB* raster = nullptr;
        ReadChainWithBudget(in, Codec::Jpeg,
            [&raster](ByteSource& source, LoadBudget& budget) { raster = DecodeJpegStream(source, budget); });
        return raster;
    }

} // namespace

TEST(JpegStreamDecoder, DecodesFromTheStreamPosition)
{
    TempDir dir;
    const Bytes jpeg = Saved(SolidFrame(10, 120, 240, 9, 5), dir);
    const struct {
        const char* name;
        Bytes bytes;
        bool decodes;
    } cases[] = {
        {"after a prefix", Concat({Text("BITMAPHEADER"), jpeg}), true},
        {"garbage after the prefix", Concat({Text("BITMAPHEADER"), Text("no image here at all")}), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ByteSource in(c.bytes);
        ASSERT_TRUE(in.Skip(12));
        Ref<Raster2DAbstractRGB> raster(DecodeJpegStreamInALoad(in));
        ASSERT_EQ(static_cast<bool>(raster), c.decodes);
        if (!raster)
            continue;
        EXPECT_EQ(raster->Size, 9u);
        EXPECT_EQ(raster->Rows, 5u);
        EXPECT_NEAR(raster->GetRow(4)[3 * 8 + 2], 240, 4);
    }
    ByteSource empty(std::span<const uint8_t> {});
    EXPECT_EQ(DecodeJpegStreamInALoad(empty), nullptr);
}

TEST(JpegWriter, WritesEachExifBlockAsApp1Markers)
{
    TempDir dir;
    const struct {
        const char* name;
        std::vector<size_t> blocks;
        std::vector<size_t> payloads; // APP1 payload sizes in file order
    } cases[] = {
        {"one block", {1000}, {1006}},
        {"two blocks", {10, 300}, {16, 306}},
        {"block of 70000 bytes", {70000}, {65533, 4473}},
        {"block filling one marker", {65527}, {65533}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ImageFrame frame = SolidFrame(0, 0, 0);
        Bytes all;
        for (size_t i = 0; i < c.blocks.size(); ++i) {
            const Bytes block = Counting(c.blocks[i], static_cast<uint8_t>(i * 50));
            AddBlock(frame, "Exif", block);
            all = Concat({all, Text(std::string("Exif\0\0", 6)), block});
        }
        Bytes written;
        std::vector<size_t> payloads;
        for (const MarkerSegment& segment : HeaderSegments(Saved(frame, dir)))
            if (segment.marker == App1) {
                payloads.push_back(segment.payload.size());
                written = Concat({written, segment.payload});
            }
        EXPECT_EQ(payloads, c.payloads);
        EXPECT_EQ(written, all) << "a long block goes on in markers without the header";
    }
}

TEST(JpegWriter, TakesQualityAndOptimisedCodingFromProperties)
{
    TempDir dir;
    ImageFrame plain = SolidFrame(30, 160, 90);
    const Bytes reference = Saved(plain, dir);
    auto savedWith = [&](const char* name, const Bytes& data) {
        ImageFrame frame = SolidFrame(30, 160, 90);
        AddBlock(frame, name, data);
        return Saved(frame, dir);
    };
    auto quality = [](int32_t value) {
        Bytes bytes(4);
        std::memcpy(bytes.data(), &value, 4);
        return bytes;
    };
    const struct {
        const char* name;
        Bytes file;
        bool sameAsDefault;
    } cases[] = {
        {"QUALITY 75", savedWith("QUALITY", quality(75)), true},
        {"QUALITY of 2 bytes", savedWith("QUALITY", {95, 0}), true},
        {"QUALITY 95", savedWith("QUALITY", quality(95)), false},
        {"QUALITY 10", savedWith("QUALITY", quality(10)), false},
        {"optimised coding off", savedWith("jpeg:optimize-coding", {0}), true},
        {"optimised coding on", savedWith("jpeg:optimize-coding", {1}), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.file == reference, c.sameAsDefault);
        const ImageFrame loaded = ReadFromMemory(Format(".JPG"), c.file);
        ASSERT_NE(loaded.Raster, nullptr);
        EXPECT_NEAR(static_cast<int>(loaded.GetPixelRGB(3, 3) >> 8 & 0xFF), 160, 8);
    }
}

TEST(JpegWriter, WritesPaletteColoursNotIndexes)
{
    TempDir dir;
    ImageFrame frame;
    frame.AttachRaster(MakeRaster2D(Grey4Code, Side, Side));
    APalette* palette = BuildPalette(2, 8);
    const PixelRGB entries[] = {{10, 20, 30, 0}, {200, 40, 90, 0}};
    for (uint32_t i = 0; i < 2; ++i)
        palette->SetRGB(i, &entries[i]);
    frame.AttachPalette(palette);
    for (uint32_t y = 0; y < Side; ++y)
        for (uint32_t x = 0; x < Side; ++x)
            frame.Raster->SetPixel(y, x, y < Side / 2 ? 1 : 9); // 9 lies past the palette: black
    ASSERT_EQ(frame.GetKind(), ImageFrame::KindPalette);
    const ImageFrame loaded = ReadFromMemory(Format(".JPG"), Saved(frame, dir));
    ASSERT_NE(loaded.Raster, nullptr);
    const uint32_t top = loaded.GetPixelRGB(2, 2);
    EXPECT_NEAR(static_cast<int>(top & 0xFF), 200, 6);
    EXPECT_NEAR(static_cast<int>(top >> 8 & 0xFF), 40, 6);
    EXPECT_NEAR(static_cast<int>(top >> 16 & 0xFF), 90, 6);
    const uint32_t bottom = loaded.GetPixelRGB(13, 13);
    for (int shift : {0, 8, 16})
        EXPECT_LE(static_cast<int>(bottom >> shift & 0xFF), 4);
}

TEST(JpegWriter, ReportsWhatItCannotWrite)
{
    TempDir dir;
    ImageFrame zeroSize;
    zeroSize.AttachRaster(MakeRaster2DRGB(Rgb8Code, 0, 0));
    const struct {
        const char* name;
        ImageFrame frame;
        std::string path;
    } cases[] = {
        {"no raster", ImageFrame(), dir.File("a.jpg")},
        {"zero size", std::move(zeroSize), dir.File("b.jpg")},
        {"missing folder", SolidFrame(1, 1, 1), dir.File("missing/c.jpg")},
        {"full disk", SolidFrame(1, 1, 1), "/dev/full"},
        {"wider than JPEG allows", SolidFrame(1, 1, 1, 65501, 1), dir.File("d.jpg")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_LT(SaveWith(Format(".JPG"), c.path.c_str(), c.frame), 0);
    }
}

} // namespace
