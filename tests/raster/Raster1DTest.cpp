/*
 * Checks the grey and abstract line classes: buffer allocation and freeing, borrowed buffers, and
 * each depth's byte layout. It also covers reads and writes outside the line, clamping by the
 * double setters, grey conversion of colour pixels, bit and byte planes, and rows read and written
 * through another line. Mirroring, the abstract base and palette aborts are checked as well.
 * Tables built from the shared LineKind lists run one check over every class, so a class added to
 * those lists is covered by these loops too. Each test builds its own lines, and nothing passes
 * from one test to the next.
 */
#include <csignal>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "raster/Raster1D.h"
#include "raster/SampleMath.h"
#include "tests/raster/Raster1DTestLines.h"

TEST(Raster1DBuffer, NewLineIsEmpty)
{
    // A default-built line must hold no buffer, size, palette or usage, so it owns nothing to
    // free.
    for (const LineKind& kind : AllLineKinds()) {
        SCOPED_TRACE(kind.name);
        const auto line = kind.make();
        EXPECT_EQ(line->UsageCount.load(), 0);
        EXPECT_FALSE(line->Borrowed);
        EXPECT_EQ(line->Size, 0U);
        EXPECT_EQ(line->Data, nullptr);
        EXPECT_EQ(line->GetPalette(), nullptr);
    }
}

TEST(Raster1DBuffer, AllocatesZeroFilledBuffersOfTheDepth)
{
    // Byte counts round up to whole bytes. Ten 1-bit pixels need 2 bytes and ten 2-bit pixels (20
    // bits) need 3. Ten 4-bit pixels need 5, ten 24-bit pixels 30, and ten 64-bit floats 80.
    const struct {
        const char* name;
        std::unique_ptr<Raster1DAbstract> line;
        size_t bytes;
    } cases[] = {
        {"1-bit, 10 pixels", std::make_unique<Raster1D_1Bit>(), 2},
        {"2-bit, 10 pixels", std::make_unique<Raster1D_2Bit>(), 3},
        {"4-bit, 10 pixels", std::make_unique<Raster1D_4Bit>(), 5},
        {"24-bit, 10 pixels", std::make_unique<Raster1D_24Bit>(), 30},
        {"64-bit float, 10 pixels", std::make_unique<Raster1D_64FltBit>(), 80},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NE(c.line->AllocLine(10), nullptr);
        EXPECT_EQ(c.line->Size, 10U);
        EXPECT_EQ(Bytes(*c.line), std::vector<uint8_t>(c.bytes, 0));
    }
}

TEST(Raster1DBuffer, ReallocationKeepsOrFreesAsAsked)
{
    Raster1D_8Bit line;
    line.AllocLine(4);
    line.SetValue(2, 99);
    uint8_t* const first = line.Data;
    EXPECT_EQ(line.AllocLine(4), first);
    EXPECT_EQ(line.GetValue(2), 99U); // same size: buffer and contents kept

    EXPECT_EQ(line.AllocLine(0), nullptr);
    EXPECT_EQ(line.Data, nullptr);
    EXPECT_EQ(line.Size, 4U); // size 0 frees but keeps Size

    // A new size allocates a fresh zero-filled buffer, so the 99 at pixel 2 is gone.
    line.AllocLine(6);
    EXPECT_EQ(line.GetValue(2), 0U);
    // Unlike AllocLine(0), FreeLine also resets Size to 0.
    line.FreeLine();
    EXPECT_EQ(line.Data, nullptr);
    EXPECT_EQ(line.Size, 0U);
}

TEST(Raster1DBuffer, LineOverTheCapFailsLikeAFailedAllocation)
{
    // 2^31 pixels of 24 bits would wrap a 32-bit byte count; it is over the cap in 64 bits.
    Raster1D_24Bit line;
    EXPECT_EQ(line.AllocLine(0x80000000U), nullptr);
    // Size keeps the requested count even though Data stays null.
    EXPECT_EQ(line.Size, 0x80000000U);
    // With Data null, reads give 0, and SetValue and ZeroFill must not touch memory.
    EXPECT_EQ(line.GetValue(5), 0U);
    line.SetValue(5, 1);
    line.ZeroFill();
    EXPECT_EQ(line.Data, nullptr);
}

TEST(Raster1DBuffer, BorrowedBufferIsNeverFreed)
{
    uint8_t buffer[4] = {1, 2, 3, 4};
    {
        Raster1D_8Bit line;
        line.Data = buffer;
        line.Size = 4;
        // Borrowed marks Data as the caller's memory: FreeData drops the pointer without freeing
        // it.
        line.Borrowed = true;
        EXPECT_EQ(line.GetValue(3), 4U);
        line.FreeData();
        EXPECT_EQ(line.Data, nullptr);
        // Pointing Data back at the stack buffer before the scope ends checks that the destructor
        // leaves a borrowed buffer alone too.
        line.Data = buffer;
    } // destroyed while still pointing at the buffer
    EXPECT_EQ(buffer[0], 1);
}

TEST(Raster1DSamples, StoresEachDepthInItsLayout)
{
    struct Case {
        const char* name;
        std::unique_ptr<Raster1DAbstract> line;
        uint32_t pixels;
        uint32_t x;
        uint32_t value;
        std::vector<uint8_t> bytes;
        uint32_t readBack;
    };
    // 1-bit pixels fill each byte from its top bit. Pixel 0 is 0x80 and pixel 9 is bit 6 of byte
    // 1, 0x40; a value of 5 stores 1. The 2-bit and 8-bit lines clamp to their maximum (7 becomes
    // 3, 300 becomes 255). The 4-bit, 16-bit and 24-bit lines keep the low bits (0x1F becomes 15),
    // and even 4-bit pixels take the high nibble. Wider samples are little-endian, and the 64-bit
    // line repeats the 32-bit value in both halves.
    Case cases[] = {
        {"1-bit pixel 0", std::make_unique<Raster1D_1Bit>(), 10, 0, 1, {0x80, 0}, 1},
        {"1-bit pixel 9", std::make_unique<Raster1D_1Bit>(), 10, 9, 5, {0, 0x40}, 1},
        {"2-bit clamps", std::make_unique<Raster1D_2Bit>(), 4, 1, 7, {0x30}, 3},
        {"4-bit keeps low bits", std::make_unique<Raster1D_4Bit>(), 2, 1, 0x1F, {0x0F}, 15},
        {"4-bit even pixel high", std::make_unique<Raster1D_4Bit>(), 2, 0, 9, {0x90}, 9},
        {"4-bit index", std::make_unique<Raster1D_4BitIDX>(), 2, 1, 0x13, {0x03}, 3},
        {"8-bit clamps", std::make_unique<Raster1D_8Bit>(), 2, 1, 300, {0, 255}, 255},
        {"16-bit low bits", std::make_unique<Raster1D_16Bit>(), 1, 0, 0x12345, {0x45, 0x23}, 0x2345},
        {"24-bit low byte first", std::make_unique<Raster1D_24Bit>(), 1, 0, 0xAB123456, {0x56, 0x34, 0x12},
            0x123456},
        {"32-bit", std::make_unique<Raster1D_32Bit>(), 1, 0, 0x89ABCDEF, {0xEF, 0xCD, 0xAB, 0x89},
            0x89ABCDEF},
        {"64-bit both halves", std::make_unique<Raster1D_64Bit>(), 1, 0, 0x01020304, {4, 3, 2, 1, 4, 3, 2, 1},
            0x01020304},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.line->AllocLine(c.pixels);
        c.line->SetValue(c.x, c.value);
        EXPECT_EQ(Bytes(*c.line), c.bytes);
        EXPECT_EQ(c.line->GetValue(c.x), c.readBack);
        // The raw forms read and write a caller's row the same way.
        std::vector<uint8_t> row(c.bytes.size(), 0);
        c.line->SetValueRaw(row.data(), c.x, c.value);
        EXPECT_EQ(row, c.bytes);
        EXPECT_EQ(c.line->GetValueRaw(row.data(), c.x), c.readBack);
    }
}

TEST(Raster1DSamples, OutsideTheLineReadsZeroAndIgnoresWrites)
{
    for (const LineKind& kind : AllLineKinds()) {
        SCOPED_TRACE(kind.name);
        auto line = MakeLine(kind, 10);
        std::vector<uint8_t> row(BufferBytes(*line), 0);
        // Index 10 is one past a 10-pixel line, and null rows must be ignored too. So both the
        // line's buffer and the caller's row stay zero.
        line->SetValue(10, 1);
        line->SetValueD(10, 1.0);
        line->SetValueRaw(row.data(), 10, 1);
        line->SetValueRawD(row.data(), 10, 1.0);
        line->SetValueRaw(nullptr, 0, 1);
        line->SetValueRawD(nullptr, 0, 1.0);
        EXPECT_EQ(Bytes(*line), std::vector<uint8_t>(BufferBytes(*line), 0));
        EXPECT_EQ(row, std::vector<uint8_t>(BufferBytes(*line), 0));
        // With pixel 9 nonzero, the reads below show that the bounds and null checks return 0, not
        // just an empty buffer.
        line->SetValue(9, 1);
        EXPECT_EQ(line->GetValue(10), 0U);
        EXPECT_EQ(line->GetValueD(10), 0.0);
        EXPECT_EQ(line->GetValueRaw(nullptr, 9), 0U);
        EXPECT_EQ(line->GetValueRawD(nullptr, 9), 0.0);
        // Even the largest index reads 0 instead of reaching into the buffer.
        EXPECT_EQ(line->GetValueRaw(line->Data, 0xFFFFFFFFU), 0U);

        // A line that was never allocated has null Data, so writing and reading pixel 0 must not
        // touch memory.
        const auto empty = kind.make();
        empty->SetValue(0, 1);
        EXPECT_EQ(empty->GetValue(0), 0U);
    }
}

TEST(Raster1DSamples, DoubleSettersFollowEachDepth)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        std::unique_ptr<Raster1DAbstract> line;
        double value;
        bool raw;
        uint32_t stored;
    };
    // The non-raw 8-bit setter turns -1.0 into 0xFFFFFFFF, which the line then clamps to 255. The
    // raw 8-bit form keeps the low byte (-2 gives 0xFE) but clamps 256.5 to 255. The 16-bit line
    // keeps low bits (65537.9 gives 1). The 32-bit and 64-bit lines saturate at 0xFFFFFFFF above
    // their range and store 0 for NaN, and -1e30 on 24 bits stores 0.
    Case cases[] = {
        {"8-bit -1 clamps through the integer view", std::make_unique<Raster1D_8Bit>(), -1.0, false, 255},
        {"8-bit raw -1 keeps the low byte", std::make_unique<Raster1D_8Bit>(), -1.0, true, 0xFF},
        {"8-bit raw -2", std::make_unique<Raster1D_8Bit>(), -2.0, true, 0xFE},
        {"8-bit raw above 255", std::make_unique<Raster1D_8Bit>(), 256.5, true, 255},
        {"16-bit keeps low bits", std::make_unique<Raster1D_16Bit>(), 65537.9, false, 1},
        {"32-bit above the range", std::make_unique<Raster1D_32Bit>(), 5e9, false, 0xFFFFFFFF},
        {"32-bit raw above the range", std::make_unique<Raster1D_32Bit>(), 1e300, true, 0xFFFFFFFF},
        {"32-bit negative", std::make_unique<Raster1D_32Bit>(), -1.0, false, 0xFFFFFFFF},
        {"32-bit not a number", std::make_unique<Raster1D_32Bit>(), nan, false, 0},
        {"24-bit beyond int64", std::make_unique<Raster1D_24Bit>(), -1e30, false, 0},
        {"64-bit above 2^64", std::make_unique<Raster1D_64Bit>(), 1e30, false, 0xFFFFFFFF},
        {"64-bit not a number", std::make_unique<Raster1D_64Bit>(), nan, true, 0},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.line->AllocLine(2);
        if (c.raw)
            c.line->SetValueRawD(c.line->Data, 1, c.value);
        else
            c.line->SetValueD(1, c.value);
        // Reads the 32-bit integer view of pixel 1, whichever setter wrote it.
        EXPECT_EQ(c.line->GetValue(1), c.stored);
    }
}

TEST(Raster1DSamples, GreyPixelsAreTheMeanOfTheColour)
{
    Raster1D_32Bit line;
    line.AllocLine(2);
    const PixelRGB white {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 7};
    // Grey is the mean of R, G and B. Three 0xFFFFFFFF channels average to 0xFFFFFFFF, and alpha
    // is ignored.
    line.SetRGB(0, &white);
    EXPECT_EQ(line.GetValue(0), 0xFFFFFFFFU); // the sum does not wrap
    const PixelRGB mixed {10, 20, 36, 0};
    line.SetRGB(1, &mixed);
    // A null pixel leaves pixel 1 as set: (10 + 20 + 36) / 3 = 22.
    line.SetRGB(1, nullptr);
    PixelRGB read {1, 1, 1, 1};
    // GetRGB copies the grey into R, G and B and writes 0 over alpha's prefilled 1.
    line.GetRGB(1, &read);
    EXPECT_EQ(read.R, 22U);
    EXPECT_EQ(read.G, 22U);
    EXPECT_EQ(read.B, 22U);
    EXPECT_EQ(read.A, 0U);
}

TEST(Raster1DSamples, SixtyFourBitDoublesSeeTheWholeSample)
{
    Raster1D_64Bit line;
    line.AllocLine(1);
    // SetValue stores 3 in both 32-bit halves, and the double view reads the whole sample: 3 ×
    // (2^32 + 1) = 3 × 4294967297.
    line.SetValue(0, 3);
    EXPECT_EQ(line.GetValueD(0), 3.0 * 4294967297.0);
    // Half of 2^64 − 1 rounds to 2^63 as a double. The 32-bit view then gives its high half,
    // 0x80000000.
    line.SetValueD(0, 18446744073709551615.0 * 0.5);
    EXPECT_EQ(line.GetValueD(0), 9223372036854775808.0);
    EXPECT_EQ(line.GetValue(0), 0x80000000U);
}

TEST(Raster1DSamples, FloatIntegerViewTruncates)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        double sample;
        uint32_t value;
    } cases[] = {{2.7, 2}, {-1.5, 0xFFFFFFFF}, {4294967296.0 + 7.0, 7}, {nan, 0}, {1e300, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sample);
        Raster1D_32FltBit single;
        single.AllocLine(1);
        Raster1D_64FltBit wide;
        wide.AllocLine(1);
        single.SetValueD(0, c.sample);
        wide.SetValueD(0, c.sample);
        if (std::abs(c.sample) < 1e6) { // exact in single precision only for small values
            EXPECT_EQ(single.GetValue(0), c.value);
        }
        EXPECT_EQ(wide.GetValue(0), c.value);
    }
    Raster1D_32FltBit line;
    line.AllocLine(1);
    line.SetValue(0, 0xFFFFFFFFU);
    EXPECT_EQ(line.GetValueD(0), 4294967296.0); // unsigned, rounded to single precision
    // 1e300 overflows single precision and is stored as infinity.
    line.SetValueD(0, 1e300);
    EXPECT_TRUE(std::isinf(line.GetValueD(0)));
}

TEST(Raster1DPlanes, BitPlanesPackOneBitOfEverySample)
{
    Raster1D_16Bit grey;
    grey.AllocLine(9);
    // Odd pixels set bit 9, and pixel 8 also sets bits 15 and 0.
    for (uint32_t x = 0; x < 9; ++x)
        grey.SetValue(x, (x % 2 ? 0x0200 : 0) | (x == 8 ? 0x8001 : 0));
    uint8_t plane[2] = {0xEE, 0xEE};
    // Plane bits start at the top bit of byte 0 for pixel 0. Bit 9 set on pixels 1, 3, 5 and 7
    // gives 01010101 = 0x55. Even pixel 8 has bit 9 clear, so byte 1 is 0.
    grey.GetBitPlane(plane, 9);
    EXPECT_EQ(plane[0], 0x55);
    EXPECT_EQ(plane[1], 0x00);
    // Only pixel 8 has bit 15, which is the top bit of byte 1: 0x80.
    grey.GetBitPlane(plane, 15);
    EXPECT_EQ(plane[0], 0x00);
    EXPECT_EQ(plane[1], 0x80);
    // Plane 16 lies past the 16-bit depth and reads 0.
    grey.GetBitPlane(plane, 16);
    EXPECT_EQ(plane[0], 0);

    const uint8_t set[2] = {0xF0, 0x80};
    // 0xF0 then 0x80 set bit 4 of pixels 0 to 3 and pixel 8 and clear it elsewhere. Pixel 0
    // becomes 0x0010, pixel 5 stays 0x0200, and pixel 8 goes from 0x8001 to 0x8011.
    grey.SetBitPlane(set, 4);
    EXPECT_EQ(grey.GetValue(0), 0x0010U);
    EXPECT_EQ(grey.GetValue(5), 0x0200U);
    EXPECT_EQ(grey.GetValue(8), 0x8011U);
    grey.SetBitPlane(set, 16); // beyond the depth: nothing
    EXPECT_EQ(grey.GetValue(8), 0x8011U);

    const struct {
        const char* name;
        std::unique_ptr<Raster1DAbstract> line;
    } lines[] = {
        {"1-bit", std::make_unique<Raster1D_1Bit>()},
        {"2-bit", std::make_unique<Raster1D_2Bit>()},
        {"4-bit", std::make_unique<Raster1D_4Bit>()},
        {"8-bit", std::make_unique<Raster1D_8Bit>()},
        {"24-bit", std::make_unique<Raster1D_24Bit>()},
        {"64-bit", std::make_unique<Raster1D_64Bit>()},
    };
    for (const auto& c : lines) {
        SCOPED_TRACE(c.name);
        c.line->AllocLine(11);
        // 0xA5 (10100101) sets bit 0 of pixels 0, 2, 5 and 7. 0xC0 sets pixels 8 and 9 and leaves
        // pixel 10 clear.
        const uint8_t pattern[2] = {0xA5, 0xC0};
        const uint8_t plane0 = 0;
        c.line->SetBitPlane(pattern, plane0);
        // Bit 0 of the whole sample (the double view sees all 64 bits).
        EXPECT_EQ(std::fmod(c.line->GetValueD(0), 2.0), 1.0);
        EXPECT_EQ(std::fmod(c.line->GetValueD(1), 2.0), 0.0);
        uint8_t back[2] = {};
        c.line->GetBitPlane(back, plane0);
        EXPECT_EQ(back[0], 0xA5);
        // Only the top three bits of byte 1 belong to pixels 8 to 10; the other five lie past the
        // line.
        EXPECT_EQ(back[1] & 0xE0, 0xC0);
        // Plane 64 lies past even the 64-bit depth and reads 0.
        c.line->GetBitPlane(back, 64);
        EXPECT_EQ(back[0], 0);
    }
}

TEST(Raster1DPlanes, BytePlanesHoldEightBitsAtTheShift)
{
    Raster1D_32Bit word;
    word.AllocLine(2);
    word.SetValue(0, 0x11223344);
    word.SetValue(1, 0xAABBCCDD);
    // Shift 8 gives the second byte of each pixel (0x33, 0xCC). Shift 4 straddles two bytes:
    // 0x11223344 >> 4 ends in 0x34. Shift 28 leaves only the top nibble (0x01, 0x0A), and shift 32
    // reads 0.
    const struct {
        uint8_t shift;
        uint8_t first;
        uint8_t second;
    } reads[] = {{8, 0x33, 0xCC}, {4, 0x34, 0xCD}, {24, 0x11, 0xAA}, {28, 0x01, 0x0A}, {32, 0, 0}};
    for (const auto& r : reads) {
        SCOPED_TRACE(int {r.shift});
        uint8_t plane[2] = {0xEE, 0xEE};
        word.GetBytePlane(plane, r.shift);
        EXPECT_EQ(plane[0], r.first);
        EXPECT_EQ(plane[1], r.second);
    }
    const uint8_t bytes[2] = {0x5A, 0x0F};
    // The plane at 16 replaces bits 16 to 23: pixel 0 becomes 0x115A3344 and pixel 1 becomes
    // 0xAA0FCCDD.
    word.SetBytePlane(bytes, 16);
    EXPECT_EQ(word.GetValue(0), 0x115A3344U);
    // The plane at 12 writes 0x0F over bits 12 to 19 of 0xAA0FCCDD. Bits 12 to 15 take F and bits
    // 16 to 19 take 0.
    word.SetBytePlane(bytes, 12);
    EXPECT_EQ(word.GetValue(1), 0xAA00FCDDU); // after the plane at 16 wrote 0x0F

    Raster1D_64Bit wide;
    wide.AllocLine(1);
    // 0x0123456789ABC000 spans bits 14 to 56, within a double's precision, so it is stored
    // exactly. Bits 36 to 43 are 0x56 and bits 56 to 63 are 0x01.
    wide.SetValueD(0, 0x0123456789ABC000p0);
    uint8_t plane = 0;
    wide.GetBytePlane(&plane, 36);
    EXPECT_EQ(plane, 0x56); // bits 36..43 of the whole sample
    wide.GetBytePlane(&plane, 56);
    EXPECT_EQ(plane, 0x01);
    const uint8_t replacement = 0xFF;
    // Shift 4 replaces bits 4 to 11, so the low 0x000 becomes 0xFF0.
    wide.SetBytePlane(&replacement, 4);
    EXPECT_EQ(wide.GetValueD(0), 0x0123456789ABCFF0p0);
}

TEST(Raster1DRows, ReadAndWriteRowsOfTheLineFormat)
{
    Raster1D_4Bit format;
    format.AllocLine(3);
    // In the 4-bit format these bytes hold pixels 1, 15 and 8, high nibble first.
    const uint8_t row[2] = {0x1F, 0x80};
    Raster1D_8Bit into;
    into.AllocLine(3);
    // ReadRow decodes each 4-bit pixel into the top of the 8-bit sample: 1 becomes 0x10, 15
    // becomes 0xF0 and 8 becomes 0x80.
    format.ReadRow(row, &into);
    EXPECT_EQ(into.GetValue(0), 0x10U);
    EXPECT_EQ(into.GetValue(1), 0xF0U);
    EXPECT_EQ(into.GetValue(2), 0x80U);

    Raster1D_32FltBit floats;
    floats.AllocLine(3);
    format.ReadRow(row, &floats);
    // A float line gets the same 8-bit scale: 15 reads as 240.
    EXPECT_EQ(floats.GetValueD(1), 240.0);

    uint8_t written[2] = {};
    into.SetValue(2, 0x7F);
    // WriteRow keeps the top nibble of each 8-bit sample. 0x10, 0xF0 and 0x7F become 1, 15 and 7,
    // so the row is 0x1F, 0x70.
    format.WriteRow(written, &into);
    EXPECT_EQ(written[0], 0x1F);
    EXPECT_EQ(written[1], 0x70);

    format.ReadRow(nullptr, &into); // a null row changes nothing
    EXPECT_EQ(into.GetValue(2), 0x7FU);
    // A null destination row must be ignored.
    format.WriteRow(nullptr, &into);
    Raster1D_4Bit same;
    same.AllocLine(3);
    // A null row leaves a fresh line of the same format at zero.
    format.ReadRow(nullptr, &same);
    EXPECT_EQ(same.GetValue(0), 0U);
}

TEST(Raster1DMirror, ReversesPixelsOfEveryDepth)
{
    for (const LineKind& kind : AllLineKinds()) {
        SCOPED_TRACE(kind.name);
        // Seven pixels leave a partial last byte on the 1-bit, 2-bit and 4-bit lines. The
        // untouched copy lets mirrored pixel x be checked against pixel 6 − x.
        auto line = MakeLine(kind, 7);
        auto original = MakeLine(kind, 7);
        FillPattern(*original, 3);
        std::memcpy(line->Data, original->Data, BufferBytes(*line));
        MirrorLine(line.get());
        for (uint32_t x = 0; x < 7; ++x) {
            PixelRGB mirrored, source;
            line->GetRGB(x, &mirrored);
            original->GetRGB(6 - x, &source);
            EXPECT_EQ(mirrored.R, source.R) << x;
            EXPECT_EQ(mirrored.B, source.B) << x;
            EXPECT_EQ(mirrored.A, source.A) << x;
        }
    }
    // A null line must be ignored.
    MirrorLine(nullptr);
}

TEST(Raster1DMirror, ReversePixelGroupsKeepsBytesInsideGroups)
{
    uint8_t bytes[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    // 48-bit groups are 6 bytes each, so the two groups swap and each keeps its byte order.
    ReversePixelGroups(2, bytes, 48);
    const uint8_t expected[] = {7, 8, 9, 10, 11, 12, 1, 2, 3, 4, 5, 6};
    EXPECT_EQ(0, std::memcmp(bytes, expected, sizeof bytes));
    ReversePixelGroups(12, bytes, 4); // not whole bytes: nothing
    // A single 8-bit group reverses to itself, leaving the array as it was.
    ReversePixelGroups(1, bytes, 8);
    EXPECT_EQ(0, std::memcmp(bytes, expected, sizeof bytes));
}

namespace {

// A line of the abstract depth 0, which no class has: conversions with it must still end.
class DepthZeroLine : public Raster1DAbstract {
public:
    // Both writes do nothing, so no conversion through this line can change its own buffer.
    void SetValue(uint32_t, uint32_t) override { }
    void SetValueRaw(uint8_t*, uint32_t, uint32_t) override { }
};

} // namespace

TEST(Raster1DAbstractLine, ConversionsWithDepthZeroEnd)
{
    uint8_t buffer[4] = {1, 2, 3, 4};
    DepthZeroLine zero;
    zero.Data = buffer;
    zero.Size = 4;
    // Borrowed keeps the destructor off the stack buffer.
    zero.Borrowed = true;
    Raster1D_8Bit bytes;
    bytes.AllocLine(4);
    bytes.SetValue(0, 9);
    // Conversions in both directions must return. The 8-bit line keeps 9 at pixel 0, and the
    // borrowed buffer stays unchanged.
    zero.SetLine(&bytes);
    zero.GetLine(&bytes);
    bytes.SetLine(&zero);
    EXPECT_EQ(bytes.GetValue(0), 9U);
    EXPECT_EQ(buffer[0], 1);
}

TEST(Raster1DAbstractDeathTest, SetPaletteAbortsSilently)
{
    Raster1D_8Bit line;
    // Each call must die by SIGABRT, and the pattern ^$ requires stderr to stay empty.
    EXPECT_EXIT(line.SetPalette(nullptr), testing::KilledBySignal(SIGABRT), "^$");
    EXPECT_EXIT(AbstractCall(), testing::KilledBySignal(SIGABRT), "^$");
}
