/*
 * Tests the PCX reader, the PCX writer and the DCX multi-page container against byte streams built
 * in this file. PcxFile puts a 128-byte header in front of a body, so each case sets its own
 * encoding, bits per plane, plane count, size and bytes per line. WithPalette256 and GreyMap
 * supply the trailing 256-entry palette and the 16-entry header map. Reader cases go through
 * ReadFromMemory. Writer cases save to a temporary file with SaveWith, inspect the raw bytes, then
 * reload. DcxFile and DcxOfPages build an offset table of little-endian words followed by pages,
 * and the DCX tests check how the reader bounds pages by that table.
 */
#include "formats/ImageFormatList.h"

#include <filesystem>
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

// A PCX header of a width x height image, then `body`.
std::vector<uint8_t> PcxFile(uint8_t encoding, uint8_t bits, uint8_t planes, uint16_t width, uint16_t height,
    uint16_t bytesPerLine, const std::vector<uint8_t>& body, const std::vector<uint8_t>& map = {})
{
    // Header words are little-endian. The x and y minima stay 0, so the stored maxima width - 1
    // and height - 1 give the size: a 3-wide image stores 2 in bytes 8..9.
    std::vector<uint8_t> bytes(128);
    bytes[0] = 10;
    bytes[1] = 5;
    bytes[2] = encoding;
    bytes[3] = bits;
    bytes[8] = static_cast<uint8_t>(width - 1);
    bytes[9] = static_cast<uint8_t>((width - 1) >> 8);
    bytes[10] = static_cast<uint8_t>(height - 1);
    bytes[11] = static_cast<uint8_t>((height - 1) >> 8);
    // The map starts at byte 16. GreyMap fills 48 bytes of it and the 8-colour case fills 24; an
    // empty map leaves it zero.
    std::copy(map.begin(), map.end(), bytes.begin() + 16);
    // Plane count and bytes per line describe one scan line: for each row, every plane's
    // bytesPerLine bytes follow in turn.
    bytes[65] = planes;
    bytes[66] = static_cast<uint8_t>(bytesPerLine);
    bytes[67] = static_cast<uint8_t>(bytesPerLine >> 8);
    AppendBytes(bytes, body);
    return bytes;
}

// The 16-entry header map of a grey ramp.
std::vector<uint8_t> GreyMap()
{
    std::vector<uint8_t> map;
    // Entry i is grey 17 * i, so entry 1 is 0x11, entry 8 is 136 (0x88) and entry 15 is 255.
    for (int i = 0; i < 16; ++i)
        map.insert(map.end(), 3, static_cast<uint8_t>(17 * i));
    return map;
}

// Appends the marker and 768 palette bytes, where entry i is (i, 0, 255 - i). The reader takes
// them as a palette only with marker 12 and all 768 bytes present; the cases below get grey
// otherwise.
std::vector<uint8_t> WithPalette256(std::vector<uint8_t> body, uint8_t marker)
{
    body.push_back(marker);
    for (int i = 0; i < 256; ++i)
        body.insert(body.end(), {static_cast<uint8_t>(i), 0, static_cast<uint8_t>(255 - i)});
    return body;
}

TEST(PcxReader, ReadsEveryPlaneLayout)
{
    // Header map entries 0..3 are black, red, green and blue; the rest of the map stays zero.
    const std::vector<uint8_t> map = {0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255};
    // colours lists pixels row by row as PackedColours packs them, red in the low byte. For
    // example, entry 3 of WithPalette256 is (3, 0, 252), which packs to 0xFC0003.
    const struct {
        const char* name;
        std::vector<uint8_t> file;
        int bitsPerPixel;
        std::vector<uint32_t> colours;
    } cases[] = {
        {"1 bit, raw, lines padded", PcxFile(0, 1, 1, 3, 2, 2, {0xA0, 0xFF, 0x40, 0x00}), 1,
            {0xFFFFFF, 0, 0xFFFFFF, 0, 0xFFFFFF, 0}},
        {"8 bits with palette", PcxFile(1, 8, 1, 2, 1, 2, WithPalette256({0xC2, 3}, 12)), 8,
            {0xFC0003, 0xFC0003}},
        {"8 bits followed by another byte than 12",
            PcxFile(1, 8, 1, 2, 1, 2, WithPalette256({1, 0xC1, 0xC5}, 13)), 8, {0x010101, 0xC5C5C5}},
        {"8 bits whose palette is cut short", PcxFile(1, 8, 1, 2, 1, 2, {1, 2, 12, 10, 20, 30}), 8,
            {0x010101, 0x020202}},
        {"2 bit planes take the header map", PcxFile(1, 1, 2, 4, 1, 1, {0x50, 0x30}, map), 2,
            {0, 0x0000FF, 0x00FF00, 0xFF0000}},
        {"3 bit planes (as ppmtopcx writes 8 colours) take the header map",
            PcxFile(0, 1, 3, 4, 1, 1, {0x50, 0x30, 0x90},
                {0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110,
                    120}),
            4, {0x1E140A, 0x0000FF, 0x00FF00, 0x786E64}},
        {"4 bit planes of a grey map drop it", PcxFile(0, 1, 4, 2, 1, 1, {0x80, 0x00, 0x00, 0x40}, GreyMap()),
            4, {0x111111, 0x888888}},
        {"3 byte planes, a run crossing from one plane to the next",
            PcxFile(1, 8, 3, 2, 1, 2, {0xC3, 0x10, 0x20, 0x30, 0x40}), 24, {0x301010, 0x402010}},
        {"4 byte planes hold alpha as it is", PcxFile(0, 8, 4, 1, 1, 1, {1, 2, 3, 200}), 32, {0x030201}},
        {"truncated run-length data keeps the rows decoded", PcxFile(1, 8, 1, 1, 4, 1, {7, 8}), 8,
            {0x070707, 0x080808}},
    };
    // Traces of three cases. In the 1-bit case, byte 0xA0 gives pixels 1, 0, 1, set bits read as
    // white, and each line's second byte is padding. In the 2-plane case, 0x50 and 0x30 give bits
    // 0101 and 0011, so the indices plane0 + 2 * plane1 are 0, 1, 2, 3. In the 3-byte-plane case,
    // run 0xC3 0x10 emits three 0x10 bytes: two fill red and one spills into green.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // In the "other byte than 12" case, the literal 0xC5 needs the run 0xC1 0xC5, because a
        // lone byte of 0xC0 or more would be read as a count.
        const ImageFrame frame = ReadFromMemory(Format(".PCX"), c.file);
        ASSERT_NE(frame.Raster, nullptr);
        EXPECT_EQ(frame.Raster->GetBitsPerPixel(), c.bitsPerPixel);
        EXPECT_EQ(PackedColours(frame), c.colours);
    }
    // The alpha byte itself: 200 in the file, 200 in the raster.
    const ImageFrame rgba = ReadFromMemory(Format(".PCX"), PcxFile(0, 8, 4, 1, 1, 1, {1, 2, 3, 200}));
    // Component 3 of pixel 0 is the alpha sample, which the packed colours above leave out.
    EXPECT_EQ(dynamic_cast<Raster2DAbstractRGB&>(*rgba.Raster).GetPixelComponent(3, 0), 200U);
}

TEST(PcxReader, RefusesBrokenOrUnknownLayouts)
{
    // The file is built valid, then byte 4 (the low byte of x minimum) is set to 10, above the
    // stored x maximum 3.
    std::vector<uint8_t> backwards = PcxFile(0, 8, 1, 4, 1, 4, {1, 2, 3, 4});
    backwards[4] = 10; // x min above x max
    const struct {
        const char* name;
        std::vector<uint8_t> file;
    } cases[] = {
        {"x max below x min", backwards},
        {"bytes per line 0", PcxFile(0, 8, 1, 4, 1, 0, {1, 2, 3, 4})},
        {"bytes per line shorter than a row", PcxFile(0, 8, 1, 4, 1, 3, {1, 2, 3, 4})},
        {"encoding 2", PcxFile(2, 8, 1, 1, 1, 1, {1})},
        {"2 planes of 2 bits", PcxFile(0, 2, 2, 4, 1, 1, {1, 2})},
        {"2 planes of 8 bits", PcxFile(0, 8, 2, 1, 1, 1, {1, 2})},
        {"header without data", PcxFile(1, 8, 1, 1000, 1000, 1000, {})},
        {"run crossing the row end", PcxFile(1, 8, 1, 2, 2, 2, {0xC3, 5, 6})},
        {"header cut off", std::vector<uint8_t>(100, 10)},
        {"not a PCX", std::vector<uint8_t>(200, 0)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(ReadFromMemory(Format(".PCX"), c.file).IsEmpty());
    }
    // Huge lines are read as far as the data go.
    const ImageFrame wide = ReadFromMemory(Format(".PCX"), PcxFile(0, 8, 1, 2, 3, 65535, {1, 2}));
    // The 2-pixel row needs only its first two bytes, which exist. The rest of the 65535-byte line
    // and rows 1..2 are missing, so one row is kept instead of the image being refused.
    ASSERT_NE(wide.Raster, nullptr);
    EXPECT_EQ(wide.Raster->Rows, 1U);
}

TEST(PcxWriter, WritesPlanesRunsAndPalettes)
{
    TempDir dir;
    const std::string path = dir.File("image.pcx");

    // 130 equal colour pixels: runs of 63, 63 and 4 in each plane.
    ImageFrame colour;
    // Channel c of every pixel is 0xC0 + c, so each plane is 130 equal bytes. A run byte is 0xC0 |
    // count with count at most 63, so 0xFF is a run of 63 and 0xC4 a run of 4. Values of 0xC0 and
    // above always need a run byte.
    colour.AttachRaster(MakeRaster2DRGB(Rgb8Code, 130, 1));
    for (uint32_t x = 0; x < 130; ++x)
        for (uint32_t c = 0; c < 3; ++c)
            colour.Raster->GetRow(0)[3 * x + c] = static_cast<uint8_t>(0xC0 + c);
    ASSERT_EQ(SaveWith(Format(".PCX"), path.c_str(), colour), SaveOk);
    std::vector<uint8_t> bytes = ReadFileBytes(path);
    // Byte 65 is the plane count. The expected bytes end with the last run, so no palette follows
    // 24-bit data.
    EXPECT_EQ(bytes[65], 3);
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 128, bytes.end()),
        (std::vector<uint8_t> {0xFF, 0xC0, 0xFF, 0xC0, 0xC4, 0xC0, 0xFF, 0xC1, 0xFF, 0xC1, 0xC4, 0xC1, 0xFF,
            0xC2, 0xFF, 0xC2, 0xC4, 0xC2}));
    EXPECT_EQ(PackedColours(LoadWith(Format(".PCX"), path.c_str())), PackedColours(colour));

    // 4-bit grey: bit planes, a grey header map, palette information 2; loads back without palette.
    ImageFrame grey;
    // The row holds pixels 15, 0 and 6. Byte 68 must be 2, and the header map holds grey 17 *
    // index, so entry 15 is 255 and entry 6 is 102.
    grey.AttachRaster(MakeRaster2D(Grey4Code, 3, 1));
    grey.Raster->SetPixel(0, 0, 15);
    grey.Raster->SetPixel(0, 2, 6);
    ASSERT_EQ(SaveWith(Format(".PCX"), path.c_str(), grey), SaveOk);
    bytes = ReadFileBytes(path);
    EXPECT_EQ(bytes[65], 4);
    EXPECT_EQ(bytes[68], 2);
    EXPECT_EQ(bytes[16 + 3 * 15], 255);
    EXPECT_EQ(bytes[16 + 3 * 6], 102);
    // Grey header maps are dropped on load, so the frame comes back as plain grey.
    ImageFrame loaded = LoadWith(Format(".PCX"), path.c_str());
    EXPECT_EQ(loaded.Palette, nullptr);
    EXPECT_EQ(PackedColours(loaded), PackedColours(grey));

    // 1 bit with a two-colour palette: two planes, loaded as 2 bits with four entries.
    ImageFrame bilevel;
    // Pixel 1 is set. A 2-entry palette on 1-bit pixels is written as two bit planes, and the
    // reader turns them into 2-bit indices over a 4-entry map whose unused entries 2 and 3 read as
    // 0.
    bilevel.AttachRaster(MakeRaster2D(Grey1Code, 3, 1));
    bilevel.Raster->SetPixel(0, 1, 1);
    APalette* palette = BuildPalette(2, 8);
    palette->SetComponent(0, 200);
    palette->SetComponent(5, 100);
    bilevel.AttachPalette(palette);
    ASSERT_EQ(SaveWith(Format(".PCX"), path.c_str(), bilevel), SaveOk);
    loaded = LoadWith(Format(".PCX"), path.c_str());
    ASSERT_NE(loaded.Palette, nullptr);
    EXPECT_EQ(loaded.Raster->GetBitsPerPixel(), 2);
    EXPECT_EQ(loaded.Palette->Size, 4U);
    EXPECT_EQ(loaded.Palette->GetValue(2), 0U);
    EXPECT_EQ(loaded.Palette->GetValue(3), 0U);
    EXPECT_EQ(PackedColours(loaded), PackedColours(bilevel));
}

TEST(PcxWriter, RefusesDepthsWithoutFormBeforeMakingAFile)
{
    TempDir dir;
    // Each depth must fail before any file appears, both alone as PCX and as the second page of a
    // DCX chain whose first page is storable 8-bit grey.
    for (const int code : {Grey16Code, Grey32Code, GreyFloatCode}) {
        SCOPED_TRACE(code);
        ImageFrame frame;
        frame.AttachRaster(MakeRaster2D(code, 3, 2));
        const std::string pcx = dir.File("deep.pcx");
        const std::string dcx = dir.File("deep.dcx");
        EXPECT_LT(SaveWith(Format(".PCX"), pcx.c_str(), frame), 0);
        // A chain whose second page has no form is refused as a whole.
        ImageFrame chain;
        chain.AttachRaster(MakeRaster2D(Grey8Code, 3, 2));
        chain.Next = std::make_unique<ImageFrame>(frame);
        EXPECT_LT(SaveWith(Format(".DCX"), dcx.c_str(), chain), 0);
        EXPECT_FALSE(std::filesystem::exists(pcx));
        EXPECT_FALSE(std::filesystem::exists(dcx));
    }
}

// --- DCX ---

std::vector<uint8_t> DcxFile(const std::vector<uint32_t>& offsets, const std::vector<uint8_t>& pages)
{
    // Each value becomes four little-endian bytes, so the table {987654321, 16, 0} takes 12 bytes
    // before the pages.
    std::vector<uint8_t> bytes;
    for (uint32_t value : offsets)
        for (int b = 0; b < 4; ++b)
            bytes.push_back(static_cast<uint8_t>(value >> (8 * b)));
    bytes.insert(bytes.end(), pages.begin(), pages.end());
    return bytes;
}

// A table of `count` copies of `page`, each after the one before, and the pages.
std::vector<uint8_t> DcxOfPages(const std::vector<uint8_t>& page, uint32_t count)
{
    // 987654321 is the value the reader checks first; the wrong-magic case gets no pages. The
    // table holds the magic, count offsets and a 0 terminator, 4 * (count + 2) bytes. So count 3
    // with a 129-byte page gives offsets 20, 149 and 278.
    std::vector<uint32_t> offsets = {987654321};
    for (uint32_t i = 0; i < count; ++i)
        offsets.push_back(4 * (count + 2) + i * static_cast<uint32_t>(page.size()));
    offsets.push_back(0);
    std::vector<uint8_t> pages;
    for (uint32_t i = 0; i < count; ++i)
        pages.insert(pages.end(), page.begin(), page.end());
    return DcxFile(offsets, pages);
}

TEST(Dcx, ThreeFramesMakeATableOf256BytesAndThreePages)
{
    TempDir dir;
    const std::string path = dir.File("pages.dcx");
    ImageFrame chain;
    chain.AttachRaster(MakeRaster2D(Grey8Code, 5, 3));
    chain.Raster->SetPixel(1, 2, 77);
    chain.Next = std::make_unique<ImageFrame>();
    chain.Next->AttachRaster(MakeRaster2DRGB(Rgb8Code, 2, 7));
    chain.Next->Raster->GetRow(6)[5] = 9;
    chain.Next->Next = std::make_unique<ImageFrame>();
    chain.Next->Next->AttachRaster(MakeRaster2D(Grey1Code, 9, 1));
    chain.Next->Next->Raster->SetPixel(0, 8, 1);
    ASSERT_EQ(SaveWith(Format(".DCX"), path.c_str(), chain), SaveOk);

    const std::vector<uint8_t> bytes = ReadFileBytes(path);
    ASSERT_GT(bytes.size(), 256U);
    // Bytes 4..7 are the first offset, 256: the writer reserves a 256-byte table even for three
    // pages. Offsets sit at bytes 4, 8 and 12, and the terminator at 16.
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 8),
        (std::vector<uint8_t> {0xB1, 0x68, 0xDE, 0x3A, 0, 1, 0, 0}));
    // 10 is the first header byte, the same value PcxFile writes.
    EXPECT_EQ(bytes[256], 10) << "the first page right after the table";
    EXPECT_EQ(bytes[16], 0) << "the table ends after three offsets";

    const ImageFrame loaded = LoadWith(Format(".DCX"), path.c_str());
    ASSERT_EQ(ChainLength(loaded), 3U);
    EXPECT_EQ(PackedColours(loaded), PackedColours(chain));
    EXPECT_EQ(PackedColours(*loaded.Next), PackedColours(*chain.Next));
    EXPECT_EQ(PackedColours(*loaded.Next->Next), PackedColours(*chain.Next->Next));
}

// Pages of 4096 x 4096 whose run-length data hold one row each, then bytes after the last page:
// a page's rows come from its own bytes, up to the next page, never from the rest of the file.
TEST(Dcx, PagesMakeRowsFromTheirOwnBytes)
{
    // 65 runs of 63 plus one run of 1 make 4096 bytes of value 7, exactly one row of the 4096-byte
    // lines. The declared 4096 rows cannot come from these bytes.
    std::vector<uint8_t> row;
    for (int run = 0; run < 65; ++run)
        row.insert(row.end(), {0xFF, 7});
    row.insert(row.end(), {0xC1, 7});
    const std::vector<uint8_t> page = PcxFile(1, 8, 1, 4096, 4096, 4096, row);
    constexpr uint32_t Pages = 3;
    std::vector<uint8_t> file = DcxOfPages(page, Pages);
    file.resize(file.size() + 16384);
    const ImageFrame chain = ReadFromMemory(Format(".DCX"), file);
    ASSERT_EQ(ChainLength(chain), Pages);
    // Each of the first two pages is followed by another page, whose bytes must not become its
    // rows. Pixel 4095 is the last byte of the single row.
    for (const ImageFrame* frame : std::initializer_list<const ImageFrame*> {&chain, chain.Next.get()}) {
        EXPECT_EQ(frame->Raster->Rows, 1u);
        EXPECT_EQ(frame->Raster->GetPixel(0, 4095), 7u);
    }
}

TEST(Dcx, TablesThatRepeatOrLoopStayBounded)
{
    const std::vector<uint8_t> page = PcxFile(0, 8, 1, 1, 1, 1, {5});
    // The table has 100002 words, or 400008 bytes, so offset 400008 is the page right after it.
    // The expected count is 1 rather than the 1023 limit, so repeated offsets count once.
    std::vector<uint32_t> repeated = {987654321};
    repeated.insert(repeated.end(), 100000, 400008);
    repeated.push_back(0);
    const struct {
        const char* name;
        std::vector<uint8_t> file;
        size_t pages;
    } cases[] = {
        {"100,000 offsets of one page", DcxFile(repeated, page), 1},
        {"an offset into the table ends it", DcxFile({987654321, 16, 4, 0}, page), 1},
        {"an offset past the end ends it", DcxFile({987654321, 16, 99999, 0}, page), 1},
        {"a broken page is passed over", DcxFile({987654321, 16, 20, 0, 0xFFFFFFFF}, page), 1},
        {"wrong magic", DcxFile({987654322, 12, 0}, page), 0},
    };
    // In the broken-page case the table is magic, 16, 20, 0, then a fifth word 0xFFFFFFFF. Offset
    // 16 lands on that word, which is no PCX header, and offset 20 lands on the real page.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ChainLength(ReadFromMemory(Format(".DCX"), c.file)), c.pages);
    }

    // More pages than any table holds: the first 1023 are read.
    EXPECT_EQ(ChainLength(ReadFromMemory(Format(".DCX"), DcxOfPages(page, 1100))), 1023U);
}

} // namespace
