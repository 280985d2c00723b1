/*
 * Checks the colour line classes, one case at a time, through the abstract line interface. Each
 * case builds a line with its default or size constructor and allocates pixels. It then checks the
 * reported depth and channel count, the bytes behind the packed 32-bit value, and how float
 * channels map to integers and doubles. It also covers reads and writes past the line or with null
 * pixels, per-channel components and byte planes. BufferBytes and Bytes from the shared test
 * header give the expected buffer size and its contents.
 */
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "raster/Raster1DRGB.h"
#include "tests/raster/Raster1DTestLines.h"

namespace {

// Every field starts at 0xDEAD so a caller can tell a GetRGB that writes nothing, which leaves
// 0xDEAD, from one that clears the pixel to 0.
PixelRGB Pixel(const Raster1DAbstract& line, uint32_t x)
{
    PixelRGB pixel {0xDEAD, 0xDEAD, 0xDEAD, 0xDEAD};
    line.GetRGB(x, &pixel);
    return pixel;
}

// Compares the four channels separately, so a failure names the channel that differs.
void ExpectPixel(const PixelRGB& pixel, uint32_t r, uint32_t g, uint32_t b, uint32_t a)
{
    EXPECT_EQ(pixel.R, r);
    EXPECT_EQ(pixel.G, g);
    EXPECT_EQ(pixel.B, b);
    EXPECT_EQ(pixel.A, a);
}

} // namespace

TEST(Raster1DColourLine, DepthsAndChannels)
{
    // A negative depth marks a float line, and its magnitude is still the bits per pixel: float
    // RGB is 3 × 32 = 96.
    const struct {
        const char* name;
        std::unique_ptr<Raster1DAbstract> line;
        int32_t bits;
        uint8_t channels;
    } cases[] = {
        {"565", std::make_unique<Raster1D_16Bit565>(), 16, 3},
        {"8 RGB", std::make_unique<Raster1D_8BitRGB>(), 24, 3},
        {"16 RGB", std::make_unique<Raster1D_16BitRGB>(), 48, 3},
        {"32 RGB", std::make_unique<Raster1D_32BitRGB>(), 96, 3},
        {"float RGB", std::make_unique<Raster1D_32FltBitRGB>(), -96, 3},
        {"8 RGBA", std::make_unique<Raster1D_8BitRGBA>(), 32, 4},
        {"16 RGBA", std::make_unique<Raster1D_16BitRGBA>(), 64, 4},
        {"32 RGBA", std::make_unique<Raster1D_32BitRGBA>(), 128, 4},
        {"float RGBA", std::make_unique<Raster1D_32FltBitRGBA>(), -128, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.line->GetBitsPerPixel(), c.bits);
        EXPECT_EQ(c.line->GetChannels(), c.channels);
        c.line->AllocLine(3);
        // Three pixels of the absolute depth in bytes. For 565 that is 3 × 16 / 8 = 6; for float
        // RGBA it is 3 × 128 / 8 = 48.
        EXPECT_EQ(BufferBytes(*c.line), 3U * (c.bits < 0 ? -c.bits : c.bits) / 8);
        EXPECT_EQ(c.line->GetPixelCount(), 3U);
    }
    // The size constructor allocates at once, so Data is set without a call to AllocLine.
    const Raster1D_8BitRGB sized(5);
    EXPECT_EQ(sized.Size, 5U);
    ASSERT_NE(sized.Data, nullptr);
    const Raster1D_16BitRGB sizedWide(2);
    // Two pixels of 48 bits are 12 bytes, all expected to start at zero.
    EXPECT_EQ(Bytes(sizedWide), std::vector<uint8_t>(12, 0));
}

TEST(Raster1DColourLine, PackedValueHasOneByteAChannel)
{
    struct Case {
        const char* name;
        std::unique_ptr<Raster1DAbstract> line;
        uint32_t packed;
        std::vector<uint8_t> bytes;
        uint32_t readBack;
    };
    // Packed values hold red in the low byte, then green, blue and alpha. Deeper channels repeat
    // the byte, little-endian: 16-bit stores 0x80 as 80 80 and 32-bit stores 0x01 as 01 01 01 01.
    // The 565 line keeps the top 5, 6 and 5 bits, so white reads back 0xF8FCF8 and red 0xFF
    // becomes the word 0xF800, stored as 00 F8. Lines without alpha drop the top byte: 0xAA332211
    // reads back 0x332211.
    Case cases[] = {
        {"565 white", std::make_unique<Raster1D_16Bit565>(), 0xFFFFFF, {0xFF, 0xFF}, 0xF8FCF8},
        {"565 red", std::make_unique<Raster1D_16Bit565>(), 0x0000FF, {0x00, 0xF8}, 0x0000F8},
        {"8 RGB", std::make_unique<Raster1D_8BitRGB>(), 0xAA332211, {0x11, 0x22, 0x33}, 0x332211},
        {"16 RGB", std::make_unique<Raster1D_16BitRGB>(), 0x00FF80, {0x80, 0x80, 0xFF, 0xFF, 0, 0}, 0x00FF80},
        {"32 RGB", std::make_unique<Raster1D_32BitRGB>(), 0x0201FF,
            {0xFF, 0xFF, 0xFF, 0xFF, 1, 1, 1, 1, 2, 2, 2, 2}, 0x0201FF},
        {"8 RGBA", std::make_unique<Raster1D_8BitRGBA>(), 0x44332211, {0x11, 0x22, 0x33, 0x44}, 0x44332211},
        {"16 RGBA", std::make_unique<Raster1D_16BitRGBA>(), 0x80000001, {0x01, 0x01, 0, 0, 0, 0, 0x80, 0x80},
            0x80000001},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.line->AllocLine(1);
        c.line->SetValue(0, c.packed);
        EXPECT_EQ(Bytes(*c.line), c.bytes);
        EXPECT_EQ(c.line->GetValue(0), c.readBack);
        // Pixel 1 lies past a one-pixel line and reads 0.
        EXPECT_EQ(c.line->GetValue(1), 0U);
        // The raw forms use a caller's row in place of Data and must produce the same bytes and
        // value.
        std::vector<uint8_t> row(c.bytes.size(), 0);
        c.line->SetValueRaw(row.data(), 0, c.packed);
        EXPECT_EQ(row, c.bytes);
        EXPECT_EQ(c.line->GetValueRaw(row.data(), 0), c.readBack);
    }
}

TEST(Raster1DColourLine, FloatChannelsMapThroughMinAndMax)
{
    Raster1D_32FltBitRGB line;
    line.AllocLine(2);
    EXPECT_EQ(line.Min, 0.0F);
    EXPECT_EQ(line.Max, 1.0F);
    // With Min 0 and Max 1, the integer view truncates each channel: 1.5, 2.9 and 3.0 become 1, 2
    // and 3, packed as 0x030201.
    const float channels[3] = {1.5F, 2.9F, 3.0F};
    std::memcpy(line.Data, channels, sizeof channels);
    EXPECT_EQ(line.GetValue(0), 0x030201U);
    // The double view is the channel sum, 1.5 + 2.9 + 3.0 = 7.4, times a single-precision third.
    EXPECT_NEAR(line.GetValueD(0), 7.4 * 0.33333334, 1e-6);
    ExpectPixel(Pixel(line, 0), 1, 2, 3, 0);

    // SetValueD writes the same value to all three channels. Component 3 is red of pixel 1 (1 × 3
    // + 0), and 2.25 truncates to 2 there. GetValueD then gives 3 × 2.25 times the third.
    line.SetValueD(1, 2.25);
    EXPECT_EQ(line.GetComponent(3), 2U);
    EXPECT_EQ(line.GetValueD(1), 2.25 * 3 * static_cast<double>(0.33333334F));
    // Channels are stored with no scaling by Max: red 0x10 reads 16 and green 0xFF reads 255.
    line.SetValue(1, 0x00FF10);
    EXPECT_EQ(line.GetComponent(3), 16U);
    EXPECT_EQ(line.GetComponent(4), 255U);

    // Components keep their full value through the raw setter too.
    std::vector<uint8_t> row(BufferBytes(line), 0);
    line.SetComponentRaw(row.data(), 2, 1000);
    EXPECT_EQ(line.GetComponentRaw(row.data(), 2), 1000U);

    Raster1D_32FltBitRGBA rgba;
    rgba.AllocLine(1);
    // On a float line, channels wider than 8 bits survive SetRGB and GetRGB: blue 4000000000 comes
    // back unchanged.
    const PixelRGB pixel {7, 8, 4000000000U, 9};
    rgba.SetRGB(0, &pixel);
    ExpectPixel(Pixel(rgba, 0), 7, 8, 4000000000U, 9);
    // 0.5 goes into R, G and B, which GetRGB truncates to 0, while alpha keeps its 9.
    rgba.SetValueD(0, 0.5);
    ExpectPixel(Pixel(rgba, 0), 0, 0, 0, 9); // alpha unchanged
}

TEST(Raster1DColourLine, PixelsOutsideTheLine)
{
    const struct {
        const char* name;
        std::unique_ptr<Raster1DAbstract> line;
        bool zeroes; // RGB integer lines leave the pixel as it was
    } cases[] = {
        {"565", std::make_unique<Raster1D_16Bit565>(), true},
        {"8 RGB", std::make_unique<Raster1D_8BitRGB>(), false},
        {"32 RGB", std::make_unique<Raster1D_32BitRGB>(), false},
        {"float RGB", std::make_unique<Raster1D_32FltBitRGB>(), true},
        {"8 RGBA", std::make_unique<Raster1D_8BitRGBA>(), true},
        {"float RGBA", std::make_unique<Raster1D_32FltBitRGBA>(), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.line->AllocLine(2);
        const PixelRGB white {255, 255, 255, 255};
        // Index 2 is one past a two-pixel line and 0xFFFFFFFF is far past it. Neither write may
        // land, and a null pixel must not write either, so the buffer stays all zero.
        c.line->SetRGB(2, &white);
        c.line->SetRGB(0xFFFFFFFF, &white);
        c.line->SetRGB(0, nullptr);
        EXPECT_EQ(Bytes(*c.line), std::vector<uint8_t>(BufferBytes(*c.line), 0));
        // Lines marked zeroes clear the pixel read at index 2. The 8-bit and 32-bit RGB lines
        // leave the 0xDEAD prefill.
        const PixelRGB outside = Pixel(*c.line, 2);
        EXPECT_EQ(outside.R, c.zeroes ? 0U : 0xDEADU);
        EXPECT_EQ(outside.A, c.zeroes ? 0U : 0xDEADU);
        // A null destination must simply return.
        c.line->GetRGB(0, nullptr);
        // Every case is a colour class, so this reference cast succeeds.
        auto& colour = dynamic_cast<Raster1DAbstractRGB&>(*c.line);
        // 0x55555556 * 3 wraps a 32-bit index to 2: still outside the line.
        EXPECT_EQ(colour.Red(0x55555556), 0U);
        EXPECT_EQ(colour.GetComponent(6), 0U);
        colour.SetGreen(0x55555556, 9);
        // Channels × 2 is the first component of pixel 2, one past the end.
        colour.SetComponent(c.line->GetChannels() * 2, 9);
        EXPECT_EQ(Bytes(*c.line), std::vector<uint8_t>(BufferBytes(*c.line), 0));
    }
}

TEST(Raster1DColourLine, ComponentsOfEachClass)
{
    Raster1D_16Bit565 packed;
    packed.AllocLine(2);
    // Components 3, 4 and 5 are red, green and blue of pixel 1, and each keeps only its top bits.
    // 0xFF becomes 0xF8, 0x84 keeps 0x84 (top 6 bits 100001), and 0x0F becomes 0x08 (top 5 bits
    // 00001). Together they pack as 0x0884F8.
    packed.SetComponent(3, 0xFF);
    packed.SetComponent(4, 0x84);
    packed.SetComponent(5, 0x0F);
    EXPECT_EQ(packed.GetValueRaw(packed.Data, 1), 0x0884F8U);
    EXPECT_EQ(packed.Red(1), 0xF8U);
    EXPECT_EQ(packed.Green(1), 0x84U);
    EXPECT_EQ(packed.Blue(1), 0x08U);
    // Pixel 2 is past the two-pixel line.
    EXPECT_EQ(packed.Red(2), 0U);
    const PixelRGB red {0x1FF, 0, 0x1FF, 0}; // channels above 8 bits keep to their field
    packed.SetRGB(0, &red);
    ExpectPixel(Pixel(packed, 0), 0xF8, 0, 0xF8, 0);
    packed.SetValue(0, 0x00FC00); // green only
    // Green alone fills bits 5 to 10 of the little-endian word: 0xFC >> 2 = 0x3F, and 0x3F shifted
    // left by 5 is 0x07E0.
    EXPECT_EQ(packed.Data[0] | packed.Data[1] << 8, 0x07E0);

    Raster1D_16BitRGBA rgba;
    rgba.AllocLine(2);
    // The 16-bit channels keep the low 16 bits, so 0x12345 becomes 0x2345. Component 7 is alpha of
    // pixel 1 (1 × 4 + 3).
    rgba.SetRed(1, 0x12345);
    rgba.SetComponent(7, 0xABCD);
    ExpectPixel(Pixel(rgba, 1), 0x2345, 0, 0, 0xABCD);
    EXPECT_EQ(rgba.Blue(1), 0U);

    Raster1D_32BitRGB wide;
    wide.AllocLine(1);
    // 32-bit RGB stores each channel whole and has no alpha, so A reads 0. The packed value takes
    // the top byte of each channel: R 0xFF, G 0x80, B 0x00 give 0x0080FF.
    const PixelRGB full {0xFFFFFFFF, 0x80000000, 1, 77};
    wide.SetRGB(0, &full);
    ExpectPixel(Pixel(wide, 0), 0xFFFFFFFF, 0x80000000, 1, 0);
    EXPECT_EQ(wide.GetValue(0), 0x0080FFU);
}

TEST(Raster1DColourLine, BytePlanesOfColourLines)
{
    Raster1D_8BitRGBA rgba;
    rgba.AllocLine(3);
    const uint8_t pixels[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    std::memcpy(rgba.Data, pixels, sizeof pixels);
    for (uint8_t channel = 0; channel < 4; ++channel) {
        SCOPED_TRACE(int {channel});
        uint8_t plane[3] = {};
        // A shift of 8 × channel picks that channel's byte of the packed value. plane[2] belongs
        // to pixel 2, whose bytes start at index 8.
        rgba.GetBytePlane(plane, static_cast<uint8_t>(8 * channel));
        EXPECT_EQ(plane[2], pixels[8 + channel]);
        const uint8_t replaced[3] = {100, 101, 102};
        // Writing a plane changes only its channel, so pixel 1 then holds 101 in component 4 +
        // channel. The buffer is restored before the next channel.
        rgba.SetBytePlane(replaced, static_cast<uint8_t>(8 * channel));
        EXPECT_EQ(rgba.GetComponent(4 + channel), 101U);
        std::memcpy(rgba.Data, pixels, sizeof pixels);
    }
    uint8_t plane[3] = {};
    rgba.GetBytePlane(plane, 4); // not whole bytes: through the packed value
    // Shift 4 takes bits 4 to 11 of pixel 0's packed value 0x04030201: 0x00403020 gives 0x20.
    EXPECT_EQ(plane[0], 0x20);

    // 5-6-5 byte planes are bytes of the packed value, not of the stored word.
    Raster1D_16Bit565 packed;
    packed.AllocLine(1);
    packed.SetValue(0, 0x00FC00);
    packed.GetBytePlane(plane, 8);
    EXPECT_EQ(plane[0], 0xFC);

    // Planes past the 32-bit packed value of wide colour lines read 0 and are not written.
    Raster1D_16BitRGB wide;
    wide.AllocLine(3);
    std::memset(wide.Data, 0xFF, BufferBytes(wide));
    const uint8_t ones[3] = {0xFF, 0xFF, 0xFF};
    // The 0xEE prefill shows whether the read writes the plane at all.
    std::memset(plane, 0xEE, sizeof plane);
    // Shift 40 lies past the 32-bit packed value, so the plane reads 0.
    wide.GetBytePlane(plane, 40);
    EXPECT_EQ(plane[0], 0);
    // A write at shift 32 must leave the all-0xFF buffer as it was.
    wide.SetBytePlane(ones, 32);
    EXPECT_EQ(Bytes(wide), std::vector<uint8_t>(BufferBytes(wide), 0xFF));
    wide.GetBytePlane(plane, 8);
    EXPECT_EQ(plane[1], 0xFF);
}
