/*
 * Unit tests of XPM colour-value parsing, the XPM 3 (C source) and XPM 2 (line) readers, and the
 * XPM 3 writer. Input is built as text and read from memory through ReadText, with Xpm3 wrapping a
 * values line and further strings in a C declaration. The reader tests cover the depth picked from
 * the colour count, palette width, header and declaration forms, line endings, content sniffing of
 * other extensions and malformed or oversized input. The writer tests cover exact output bytes,
 * key width, round trips at every grey depth and refusals, working in a TempDir.
 */
#include "formats/ImageFormatList.h"
#include "formats/internal/XpmColours.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "raster/Palette.h"
#include "raster/PixelCode.h"
#include "raster/Raster2D.h"
#include "raster/UsageCount.h"
#include "support/TempFile.h"

#include "ReadFromMemory.h"
#include "FormatEntry.h"

namespace {

using namespace std::string_literals;

ImageFrame ReadText(const ImageFormatEntry& format, const std::string& text)
{
    // The span points into `text` without copying, so `text` must outlive the read.
    return ReadFromMemory(format, std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

std::string Xpm3(const std::string& values, const std::vector<std::string>& strings)
{
    // Every string, the last included, gets a trailing comma before "};"; Xpm3("1 1 1 1", {"a"})
    // ends with "\"a\",\n};\n".
    std::string text = "/* XPM */\nstatic char *test[] = {\n\"" + values + "\",\n";
    for (const std::string& item : strings)
        text += "\"" + item + "\",\n";
    return text + "};\n";
}

PixelRGB Entry(const ImageFrame& frame, uint32_t index)
{
    PixelRGB colour;
    // The frame must carry a palette; callers assert that or rely on the reader making one.
    frame.Palette->GetRGB(index, &colour);
    return colour;
}

// Each text is what follows the key: whitespace, a context letter, then the value.
TEST(XpmColour, ValuesParse)
{
    const struct {
        const char* text;
        XpmColourKind kind;
        uint32_t r, g, b;
    } cases[] = {
        {" c #FF0000", XpmColourKind::Hex8, 255, 0, 0},
        {"\tc #ff0000", XpmColourKind::Hex8, 255, 0, 0},
        {" c red", XpmColourKind::Named, 255, 0, 0},
        {" s #FFFF00000000", XpmColourKind::Hex16, 65535, 0, 0},
        {" c #F00", XpmColourKind::None, 0, 0, 0},
        {" c None", XpmColourKind::Named, 0, 0, 0},
        {" c gainsboro", XpmColourKind::Named, 220, 220, 220},
        {" c alice blue", XpmColourKind::Named, 240, 248, 255},
        {" c AliceBlue", XpmColourKind::Named, 240, 248, 255},
        {" c red ", XpmColourKind::Named, 255, 0, 0},
        {" c navy", XpmColourKind::Named, 0, 0, 128},
        {" c DimGray", XpmColourKind::Named, 105, 105, 105},
        {" c dim grey", XpmColourKind::Named, 105, 105, 105},
        {" c MidnightBlue", XpmColourKind::Named, 25, 25, 112},
        {" c gray50", XpmColourKind::Named, 127, 127, 127},
        {" c Grey0", XpmColourKind::Named, 0, 0, 0},
        {" c GRAY100", XpmColourKind::Named, 255, 255, 255},
        {" c gray101", XpmColourKind::None, 0, 0, 0},
        {" c RoyalBlue3", XpmColourKind::Named, 58, 95, 205},
        {" c crimson", XpmColourKind::Named, 220, 20, 60},
        {" c zzz", XpmColourKind::None, 0, 0, 0},
        {" c Gray", XpmColourKind::Named, 190, 190, 190},
        {" c web gray", XpmColourKind::Named, 128, 128, 128},
        {" c Web Green", XpmColourKind::Named, 0, 128, 0},
        {" c maroon", XpmColourKind::Named, 176, 48, 96},
        {" c Web Maroon", XpmColourKind::Named, 128, 0, 0},
        {" c purple", XpmColourKind::Named, 160, 32, 240},
        {" c Rebecca Purple", XpmColourKind::Named, 102, 51, 153},
        {" c Light Goldenrod", XpmColourKind::Named, 238, 221, 130},
        {" c LightGoldenrodYellow", XpmColourKind::Named, 250, 250, 210},
        {" c navy blue", XpmColourKind::Named, 0, 0, 128},
        {" c yellow green", XpmColourKind::Named, 154, 205, 50},
        {"x#102030", XpmColourKind::Hex8, 0x10, 0x20, 0x30},
        {" c", XpmColourKind::None, 0, 0, 0},
    };
    // The cases show that only six- or twelve-digit hex is accepted (#F00 fails), that names
    // ignore case and inner spaces, and that grey levels run from 0 to 100. Trailing spaces are
    // allowed, as is a missing space after the context letter ("x#102030"). "None" yields Named
    // with zero channels.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        PixelRGB colour;
        EXPECT_EQ(ParseXpmColour(c.text, colour), c.kind);
        // On None the colour's contents are left unchecked.
        if (c.kind != XpmColourKind::None) {
            EXPECT_EQ((std::vector<uint32_t> {colour.R, colour.G, colour.B}),
                (std::vector<uint32_t> {c.r, c.g, c.b}));
        }
    }
}

TEST(Xpm3Read, DepthFollowsTheColourCount)
{
    const ImageFrame two
        = ReadText(Format(".XPM", "3"), Xpm3("3 2 2 1", {"a c #000000", "b c #FF8000", "aba", "bab"}));
    ASSERT_NE(two.Raster, nullptr);
    EXPECT_EQ(two.Raster->GetBitsPerPixel(), 1);
    EXPECT_EQ(two.Raster->GetValueRaw(two.Raster->GetRow(1), 0), 1u);
    EXPECT_EQ(Entry(two, 1).G, 0x80u);

    std::vector<std::string> strings;
    std::string row;
    for (uint32_t i = 0; i < 300; ++i) {
        char entry[32];
        // Key i is 'A' + i / 26 then 'a' + i % 26, so i = 299 gives "Ln". Each colour is the grey
        // i % 256, repeating after entry 255.
        std::snprintf(entry, sizeof entry, "%c%c c #%02X%02X%02X", 'A' + i / 26, 'a' + i % 26, i % 256,
            i % 256, i % 256);
        strings.emplace_back(entry);
        // The row takes each entry's two key characters in order, so pixel x is index x.
        row += std::string(entry, 2);
    }
    strings.push_back(row);
    const ImageFrame many = ReadText(Format(".XPM", "3"), Xpm3("300 1 300 2", strings));
    ASSERT_NE(many.Raster, nullptr);
    // Three hundred colours exceed 8 bits, so the reader picks 16.
    EXPECT_EQ(many.Raster->GetBitsPerPixel(), 16);
    EXPECT_EQ(many.Raster->GetValueRaw(many.Raster->GetRow(0), 299), 299u);
    EXPECT_NE(many.Palette, nullptr) << "a grey ramp in the first 256 of 300 entries is no grey image";

    // All 300 entries repeat the one-character key 'a', and the case expects the XPM 2 reader to
    // give no image.
    std::string xpm2 = "! XPM2\n300 1 300 1\n";
    for (uint32_t i = 0; i < 300; ++i)
        xpm2 += "a c #000000\n";
    xpm2 += std::string(300, 'a') + "\n";
    EXPECT_TRUE(ReadText(Format(".XPM", "2"), xpm2).IsEmpty());
}

TEST(Xpm3Read, OneTwelveDigitEntryWidensThePalette)
{
    const ImageFrame eight
        = ReadText(Format(".XPM", "3"), Xpm3("2 1 2 1", {"a c #FF0000", "b c #00FF00", "ab"}));
    ASSERT_NE(eight.Palette, nullptr);
    // Six-digit entries alone give a 24-bit palette.
    EXPECT_EQ(eight.Palette->GetBitsPerPixel(), 24);
    const ImageFrame wide
        = ReadText(Format(".XPM", "3"), Xpm3("2 1 2 1", {"a c #FF0000", "b c #000012340000", "ab"}));
    ASSERT_NE(wide.Palette, nullptr);
    // One twelve-digit entry makes the whole palette 48-bit. The 8-bit FF of entry 0 becomes
    // 65535, and 0x1234 is kept as written.
    EXPECT_EQ(wide.Palette->GetBitsPerPixel(), 48);
    EXPECT_EQ(Entry(wide, 0).R, 65535u);
    EXPECT_EQ(Entry(wide, 1).G, 0x1234u);
}

TEST(Xpm3Read, HeaderForms)
{
    const struct {
        const char* name;
        std::string text;
        bool read;
    } cases[] = {
        {"plain", Xpm3("1 1 1 1", {"a c red", "a"}), true},
        {"hot spot", Xpm3("1 1 1 1 0 0", {"a c red", "a"}), true},
        {"extensions", Xpm3("1 1 1 1 XPMEXT", {"a c red", "a"}), false},
        {"const", "static const char * x_1[] = {\n\"1 1 1 1\",\n\"a c red\",\n\"a\"};", true},
        {"no declaration", "/* XPM */\nchar *x[] = {\n\"1 1 1 1\",\n\"a c red\",\n\"a\"};", false},
        {"comments between", "static char *x[] = {\n/* a \" */\"1 1 1 1\",\n/**/\"a c red\",\n\"a\"};", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(!ReadText(Format(".XPM", "3"), c.text).IsEmpty(), c.read);
    }
}

TEST(Xpm2Read, LineFormWithAndWithoutHeader)
{
    for (const std::string header : {"! XPM2\n", ""}) {
        // Two key characters per pixel and three colours; the first row ends in CRLF, which must
        // not count as pixel data.
        const ImageFrame frame = ReadText(Format(".XPM", "2"),
            header + "3 2 3 2\nab c #FFFF00000000\ncd c blue\nef c None\nabcdef\r\nefcdab\n");
        ASSERT_NE(frame.Raster, nullptr);
        EXPECT_EQ(frame.Raster->GetBitsPerPixel(), 2);
        EXPECT_EQ(Entry(frame, 0).R, 255u);
        EXPECT_EQ(Entry(frame, 1).B, 255u);
        const uint8_t* row = frame.Raster->GetRow(1);
        // Row 1 is "efcdab", so the keys ef, cd, ab give indices 2, 1, 0.
        EXPECT_EQ((std::vector<uint32_t> {frame.Raster->GetValueRaw(row, 0),
                      frame.Raster->GetValueRaw(row, 1), frame.Raster->GetValueRaw(row, 2)}),
            (std::vector<uint32_t> {2, 1, 0}));
    }
}

TEST(Xpm2Read, TriedOnFilesOfOtherExtensions)
{
    TempDir dir;
    const std::string lines = dir.File("picture.dat");
    // A .dat file holding bare XPM 2 lines without the "! XPM2" header must still be recognised by
    // content.
    WriteFileText(lines, "2 2 2 1\n# c black\n. c white\n#.\n.#\n");
    const ImageFrame frame = LoadImageFile(lines.c_str());
    ASSERT_NE(frame.Raster, nullptr);
    // GetPixelRGB takes row then column; row 0, column 1 is '.', white.
    EXPECT_EQ(frame.GetPixelRGB(0, 1), 0xFFFFFFu);
    const std::string text = dir.File("notes.dat");
    // A leading "2 2" followed by words must not pass as an XPM 2 header.
    WriteFileText(text, "2 2 colours of a note\n" + std::string(100000, 'x'));
    EXPECT_TRUE(LoadImageFile(text.c_str()).IsEmpty());
}

// Cut short, absurd or hostile files give no image or the rows read so far, never more.
TEST(XpmRead, MalformedFiles)
{
    // The 1 MiB string of 'a' goes before the closing "};\n", giving a one-row image of width 2
    // whose string is far longer than its row.
    std::string hugeString = Xpm3("2 1 2 1", {"a c red", "b c blue"});
    hugeString.insert(hugeString.size() - 3, "\"" + std::string(1 << 20, 'a') + "\",\n");
    const struct {
        const char* name;
        const ImageFormatEntry& format;
        std::string text;
        // The s-suffixed literals keep the embedded NUL, which a plain char literal would cut off.
        // The cases expect a returned raster holding only the rows actually read, for example 1
        // for "one row of many" despite a height of 65535.
        uint32_t rows; // rows the pixel data reach, at most the height; 0: no image
    } cases[] = {
        {"no characters per pixel", Format(".XPM", "3"), Xpm3("2 1 2 0", {" c red", " c blue", ""}), 0},
        {"no colours", Format(".XPM", "3"), Xpm3("2 1 0 1", {"aa"}), 0},
        {"five key characters", Format(".XPM", "3"), Xpm3("1 1 1 5", {"aaaaa c red", "aaaaa"}), 0},
        {"zero width", Format(".XPM", "3"), Xpm3("0 1 1 1", {"a c red", "a"}), 0},
        {"width past 16 bits", Format(".XPM", "3"), Xpm3("65536 1 1 1", {"a c red", "a"}), 0},
        {"header alone, huge", Format(".XPM", "3"), Xpm3("65535 65535 65536 4", {}), 0},
        {"colours, no pixels", Format(".XPM", "3"), Xpm3("65535 65535 2 1", {"a c red", "b c blue"}), 0},
        {"one row of many", Format(".XPM", "3"), Xpm3("4 65535 2 1", {"a c red", "b c blue", "abab"}), 1},
        {"truncated row", Format(".XPM", "3"), Xpm3("9 3 2 1", {"a c red", "b c blue", "abab"}), 1},
        {"a few bytes of a wide row", Format(".XPM", "3"), Xpm3("6400 2 2 1", {"a c red", "b c blue", "ab"}),
            1},
        {"keys above 127", Format(".XPM", "3"),
            Xpm3("2 1 2 2", {"\xff\x80 c red", "\x80\xff c blue", "\x80\xff\xff\x80"}), 1},
        {"unknown keys", Format(".XPM", "3"), Xpm3("2 1 2 2", {"ab c red", "cd c blue", "zzyy"}), 1},
        {"one huge string", Format(".XPM", "3"), hugeString, 1},
        {"zero byte", Format(".XPM", "3"), "static char *x[] = {\n\"1 1 1 1\",\n\"a c red\",\n\0\"a\"};"s, 0},
        {"no zero byte", Format(".XPM", "3"), "static char *x[] = {\n\"1 1 1 1\",\n\"a c red\",\n\"a\"};"s,
            1},
        {"xpm2 huge header", Format(".XPM", "2"), "65535 65535 256 2\n", 0},
        {"xpm2 no characters per pixel", Format(".XPM", "2"), "2 1 1 0\n c red\n\n", 0},
        {"xpm2 letters in values", Format(".XPM", "2"), "2 1 1 1 x\na c red\naa\n", 0},
        {"xpm2 binary", Format(".XPM", "2"), "\x89PNG\r\n\x1a\n\0\0\0\rIHDR"s, 0},
        {"xpm2 partial", Format(".XPM", "2"), "4 9 2 1\na c red\nb c blue\nabab\nab", 2},
        {"xpm2 keys above 127", Format(".XPM", "2"), "2 1 2 1\n\xff c red\n\x80 c blue\n\x80\xff\n", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ImageFrame frame = ReadText(c.format, c.text);
        // A frame without a raster counts as zero rows.
        EXPECT_EQ(frame.Raster ? frame.Raster->Rows : 0u, c.rows);
    }
}

ImageFrame GreyFrame(int bits, uint32_t width, uint32_t height)
{
    ImageFrame frame;
    frame.AttachRaster(MakeRaster2D(GreyCode(bits), width, height));
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
            frame.Raster->SetValueRaw(frame.Raster->GetRow(y), x, (x * 7 + y * 13 + 3) & ((1u << bits) - 1));
    return frame;
}

std::string FileText(const std::string& path)
{
    const std::vector<uint8_t> bytes = ReadFileBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

TEST(Xpm3Write, GreyRastersOfEveryDepthRoundTrip)
{
    TempDir dir;
    for (const int bits : {1, 2, 4, 8, 16}) {
        SCOPED_TRACE(bits);
        const ImageFrame frame = GreyFrame(bits, 9, 5);
        const std::string path = dir.File("grey.xpm");
        ASSERT_EQ(SaveWith(Format(".XPM", "3"), path.c_str(), frame), SaveOk);
        const ImageFrame loaded = LoadWith(Format(".XPM", "3"), path.c_str());
        ASSERT_NE(loaded.Raster, nullptr);
        // The reloaded raster must keep the saved depth, 16 bits included, not only the colours.
        EXPECT_EQ(loaded.Raster->GetBitsPerPixel(), bits);
        for (uint32_t y = 0; y < 5; ++y)
            for (uint32_t x = 0; x < 9; ++x)
                EXPECT_EQ(loaded.GetPixelRGB(y, x), frame.GetPixelRGB(y, x)) << x << "," << y;
    }
}

TEST(Xpm3Write, PaletteColoursAndKeys)
{
    TempDir dir;
    const std::string path = dir.File("palette.xpm");
    ImageFrame ones;
    ones.AttachRaster(MakeRaster2D(Grey1Code, 3, 2));
    ones.AttachPalette(BuildPalette(2, 8));
    // Every pixel uses index 1, so entry 0 never appears.
    for (uint32_t y = 0; y < 2; ++y)
        for (uint32_t x = 0; x < 3; ++x)
            ones.Raster->SetValueRaw(ones.Raster->GetRow(y), x, 1);
    const PixelRGB orange {255, 128, 0, 0};
    ones.Palette->SetRGB(1, &orange);
    ASSERT_EQ(SaveWith(Format(".XPM", "3"), path.c_str(), ones), SaveOk);
    // Only used entries are written, giving one colour with the key space and a tab before the
    // context letter. The array is named "sample" whatever the path, and no comma follows the last
    // row.
    EXPECT_EQ(FileText(path),
        "/* XPM */\nstatic char *sample[] = {\n/* columns rows colors chars-per-pixel */\n\"3 2 1 1\",\n"
        "\" \tc #FF8000\",\n/* pixels */\n\"   \",\n\"   \"\n};");

    ImageFrame hundred;
    hundred.AttachRaster(MakeRaster2D(Grey8Code, 100, 1));
    hundred.AttachPalette(BuildPalette(256, 16));
    for (uint32_t x = 0; x < 100; ++x) {
        // Only even indices are used: 100 of the 256 entries, which need two key characters.
        hundred.Raster->SetValueRaw(hundred.Raster->GetRow(0), x, 2 * x);
        // x * 600 reaches 59400, so the entries need the 16-bit palette.
        const PixelRGB colour {x * 600, 65535 - x, x, 0};
        hundred.Palette->SetRGB(2 * x, &colour);
    }
    ASSERT_EQ(SaveWith(Format(".XPM", "3"), path.c_str(), hundred), SaveOk);
    const std::string text = FileText(path);
    EXPECT_NE(text.find("\"100 1 100 2\""), std::string::npos);
    const std::string pixels = text.substr(text.find("/* pixels */"));
    // No pixel key contains a backslash, so no escape is ever needed inside the strings.
    EXPECT_EQ(pixels.find('\\'), std::string::npos);
    // The first pixel string holds 100 pixels of two characters, so its closing quote lies 201
    // positions after its opening one.
    EXPECT_EQ(pixels.find('"', pixels.find('"') + 1), pixels.find('"') + 201);
    const ImageFrame loaded = LoadWith(Format(".XPM", "3"), path.c_str());
    ASSERT_NE(loaded.Raster, nullptr);
    for (uint32_t x = 0; x < 100; ++x)
        EXPECT_EQ(loaded.GetPixelRGB(0, x), hundred.GetPixelRGB(0, x)) << x;
}

TEST(Xpm3Write, RefusalsAndFailures)
{
    TempDir dir;
    const std::string path = dir.File("refused.xpm");
    // 24-bit and float grey rasters must be refused.
    for (const int code : {Grey24Code, GreyFloatCode}) {
        ImageFrame frame;
        frame.AttachRaster(MakeRaster2D(code, 2, 2));
        EXPECT_LT(SaveWith(Format(".XPM", "3"), path.c_str(), frame), 0);
    }
    ImageFrame colour;
    colour.AttachRaster(MakeRaster2DRGB(Rgb565Code, 2, 2));
    EXPECT_LT(SaveWith(Format(".XPM", "3"), path.c_str(), colour), 0);
    // After three refusals no file may have been created at the path.
    EXPECT_FALSE(std::filesystem::exists(path));
    // Writing to /dev/full fails with no space left, and that failure must come back as a negative
    // result.
    EXPECT_LT(SaveWith(Format(".XPM", "3"), "/dev/full", GreyFrame(8, 5, 5)), 0);
    // An empty frame must be refused.
    EXPECT_LT(SaveWith(Format(".XPM", "3"), path.c_str(), ImageFrame()), 0);
}

} // namespace
