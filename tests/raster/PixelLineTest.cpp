/*
 * Unit tests for the line routines of raster/PixelLine.h, each fed a short hand-built line whose
 * exact output bytes are listed. CheckCopyCases and CheckInPlaceCases size the buffer to the
 * expected run and append GuardBytes of Guard, so one whole-buffer comparison catches a routine
 * that writes past its count or skips pixels inside the run. Cases cover width changes, one-bit
 * expansion and packing, channel and byte swaps, grey, YUV and v210 conversion, mirroring, strided
 * copies and line arithmetic. The v210 read-bound test instead places its source against an
 * inaccessible page and passes by not faulting.
 */
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "raster/PixelLine.h"

namespace {

using Bytes = std::vector<uint8_t>;
// Filler placed after every expected run, and in unwritten pixels of the planar YUV checks; a
// routine that writes there changes it.
constexpr uint8_t Guard = 0xA5;
constexpr size_t GuardBytes = 4;

using CopyRoutine = void (*)(void*, const void*, uint32_t);
using InPlaceRoutine = void (*)(void*, uint32_t);

// A routine with separate source and destination. count is in pixels and is passed on unchanged,
// while expected is in bytes and alone fixes the destination size, so a case may list fewer bytes
// than count pixels would fill when the routine leaves some unwritten.
struct CopyCase {
    const char* name;
    CopyRoutine routine;
    Bytes source;
    uint32_t count;
    Bytes expected; // the destination run; guard bytes follow it and must stay untouched
};

// Runs each case into a Guard-filled buffer of expected.size() + GuardBytes bytes. Because the
// fill is Guard rather than zero, bytes the routine skips inside the run fail the check, and bytes
// it must skip can be left out of expected so they fall in the guard tail: the odd YUY2 case
// passes count 3 with six expected bytes, so its third pixel must stay Guard.
void CheckCopyCases(const std::vector<CopyCase>& cases)
{
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " count " + std::to_string(c.count));
        Bytes out(c.expected.size() + GuardBytes, Guard);
        c.routine(out.data(), c.source.data(), c.count);
        Bytes expected = c.expected;
        expected.insert(expected.end(), GuardBytes, Guard);
        EXPECT_EQ(out, expected);
    }
}

// A routine that rewrites line in place; expected is the whole line afterwards, so bytes past
// count that must survive, such as the Mirror4 trailing nibble, are listed in it.
struct InPlaceCase {
    const char* name;
    InPlaceRoutine routine;
    Bytes line;
    uint32_t count;
    Bytes expected;
};

// Works on a copy so the case data stays as listed, with the guard tail appended so an overrun of
// up to GuardBytes lands in checked bytes.
void CheckInPlaceCases(const std::vector<InPlaceCase>& cases)
{
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " count " + std::to_string(c.count));
        Bytes line = c.line;
        line.insert(line.end(), GuardBytes, Guard);
        c.routine(line.data(), c.count);
        Bytes expected = c.expected;
        expected.insert(expected.end(), GuardBytes, Guard);
        EXPECT_EQ(line, expected);
    }
}

TEST(PixelLineWidth, ConversionsRepeatBitsWhenWideningAndKeepTopBitsWhenNarrowing)
{
    // Widen4To24 takes nibbles high first, F, 1, 7, and repeats each into all three bytes;
    // Narrow24To4 keeps the top nibble of each pixel's last byte, A, 1, F, packed high first into
    // 0xA1 0xF0; an odd pixel count pads the last nibble with 0, as 0xD0 shows; Narrow64To16, 24
    // and 32 keep the last 2, 3 or 4 bytes; count 0 writes nothing.
    CheckCopyCases({
        {"Widen4To24", Widen4To24, {0xF1, 0x70}, 3, {0xFF, 0xFF, 0xFF, 0x11, 0x11, 0x11, 0x77, 0x77, 0x77}},
        {"Grey8ToRGB24", Grey8ToRGB24, {0x12, 0xFF}, 2, {0x12, 0x12, 0x12, 0xFF, 0xFF, 0xFF}},
        {"Widen16To24", Widen16To24, {0x34, 0x12, 0xFF, 0xFF}, 2, {0x12, 0x34, 0x12, 0xFF, 0xFF, 0xFF}},
        {"Widen24To32", Widen24To32, {0xEF, 0xCD, 0xAB}, 1, {0xAB, 0xEF, 0xCD, 0xAB}},
        {"Widen24To64", Widen24To64, {0xEF, 0xCD, 0xAB}, 1, {0xAB, 0xEF, 0xCD, 0xAB, 0xAB, 0xEF, 0xCD, 0xAB}},
        {"Narrow24To4", Narrow24To4, {0xEF, 0xCD, 0xAB, 0x56, 0x34, 0x12, 0x00, 0x00, 0xF0}, 3, {0xA1, 0xF0}},
        {"Narrow24To8", Narrow24To8, {0xEF, 0xCD, 0xAB}, 1, {0xAB}},
        {"Narrow24To16", Narrow24To16, {0xEF, 0xCD, 0xAB}, 1, {0xCD, 0xAB}},
        {"Narrow32To4", Narrow32To4, {0xEF, 0xBE, 0xAD, 0xDE, 0, 0, 0, 0x1F}, 2, {0xD1}},
        {"Narrow32To4 odd", Narrow32To4, {0xEF, 0xBE, 0xAD, 0xDE}, 1, {0xD0}},
        {"Narrow32To8", Narrow32To8, {0xEF, 0xBE, 0xAD, 0xDE}, 1, {0xDE}},
        {"Narrow32To24", Narrow32To24, {0xEF, 0xBE, 0xAD, 0xDE}, 1, {0xBE, 0xAD, 0xDE}},
        {"Narrow64To16", Narrow64To16, {1, 2, 3, 4, 5, 6, 7, 8}, 1, {7, 8}},
        {"Narrow64To24", Narrow64To24, {1, 2, 3, 4, 5, 6, 7, 8}, 1, {6, 7, 8}},
        {"Narrow64To32", Narrow64To32, {1, 2, 3, 4, 5, 6, 7, 8}, 1, {5, 6, 7, 8}},
        {"Widen16To24 none", Widen16To24, {0x34, 0x12}, 0, {}},
    });
}

TEST(PixelLineWidth, OneBitSamplesExpandToAllOnesAndPackFromTopBits)
{
    // Bits are read most significant first: 0xA0 gives samples 1, 0, 1, so Expand1To8 writes FF 00
    // FF and Expand1To4 writes nibbles F, 0, F as F0 F0. Packing keeps each sample's top bit:
    // Pack16To1 reads little-endian 0x8000, 0x7FFF, 0xFF00 as 1, 0, 1, and Pack8To1 over ten bytes
    // fills 0xA1 and then the first two bits of 0x80.
    CheckCopyCases({
        {"Expand1To4", Expand1To4, {0xA0}, 3, {0xF0, 0xF0}},
        {"Expand1To8", Expand1To8, {0xA0, 0xFF}, 3, {0xFF, 0x00, 0xFF}},
        {"Expand1To16", Expand1To16, {0x40}, 2, {0x00, 0x00, 0xFF, 0xFF}},
        {"Expand1To24", Expand1To24, {0x80}, 2, {0xFF, 0xFF, 0xFF, 0, 0, 0}},
        {"Expand1To32", Expand1To32, {0x01, 0x80}, 9,
            {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF,
                0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
        {"Expand1To64", Expand1To64, {0x80}, 1, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
        {"Pack4To1", Pack4To1, {0x87, 0xF0}, 4, {0xA0}},
        {"Pack8To1", Pack8To1, {0x80, 0x7F, 0xFF, 0, 0, 0, 0, 0x80, 0x80, 0x00}, 10, {0xA1, 0x80}},
        {"Pack16To1", Pack16To1, {0x00, 0x80, 0xFF, 0x7F, 0x00, 0xFF}, 3, {0xA0}},
        {"Pack24To1", Pack24To1, {0, 0, 0x80, 0xFF, 0xFF, 0x7F, 0, 0, 0xFF}, 3, {0xA0}},
        {"Pack32To1", Pack32To1, {0, 0, 0, 0x7F, 0, 0, 0, 0x80}, 2, {0x40}},
    });
    // A null destination or source makes Pack8To1 a no-op: nothing is written and out keeps Guard.
    uint8_t out = Guard;
    const uint8_t source[] = {0xFF};
    Pack8To1(nullptr, source, 1);
    Pack8To1(&out, nullptr, 1);
    EXPECT_EQ(out, Guard);
}

TEST(PixelLineSwap, ColourAndByteOrder)
{
    // In-place swaps touch only count units: SwapRB32 keeps the fourth byte, SwapRB64 exchanges
    // the first and third 16-bit channels, and Swap32 and InvertBytes with a short count leave the
    // remaining bytes as they were.
    CheckInPlaceCases({
        {"SwapRB24", SwapRB24, {1, 2, 3, 4, 5, 6}, 2, {3, 2, 1, 6, 5, 4}},
        {"SwapRB32", SwapRB32, {1, 2, 3, 0x0F, 5, 6, 7, 0xFF}, 2, {3, 2, 1, 0x0F, 7, 6, 5, 0xFF}},
        {"SwapRB64", SwapRB64, {1, 2, 3, 4, 5, 6, 0xFF, 0x00}, 1, {5, 6, 3, 4, 1, 2, 0xFF, 0x00}},
        {"Swap16", Swap16, {1, 2, 3, 4}, 2, {2, 1, 4, 3}},
        {"Swap32", Swap32, {1, 2, 3, 4, 5, 6, 7, 8}, 1, {4, 3, 2, 1, 5, 6, 7, 8}},
        {"Swap64", Swap64, {1, 2, 3, 4, 5, 6, 7, 8}, 1, {8, 7, 6, 5, 4, 3, 2, 1}},
        {"InvertBytes", InvertBytes, {0x00, 0x0F, 0xFF}, 2, {0xFF, 0xF0, 0xFF}},
    });
    // CopySwapRB32To24 drops each fourth byte while swapping, so 8 source bytes give 6.
    CheckCopyCases({
        {"CopySwapRB24", CopySwapRB24, {1, 2, 3, 4, 5, 6}, 2, {3, 2, 1, 6, 5, 4}},
        {"CopySwapRB32To24", CopySwapRB32To24, {1, 2, 3, 4, 5, 6, 7, 8}, 2, {3, 2, 1, 7, 6, 5}},
    });

    // Samples of any width; widths without a swap are left alone.
    std::vector<uint8_t> bytes = {1, 2, 3, 4, 5, 6, 7, 8};
    // The second argument counts samples and the third is their byte width: four 2-byte samples
    // each have their two bytes exchanged.
    SwapSampleBytes(bytes.data(), 4, 2);
    EXPECT_EQ(bytes, (std::vector<uint8_t> {2, 1, 4, 3, 6, 5, 8, 7}));
    // One 8-byte sample, reversed whole.
    SwapSampleBytes(bytes.data(), 1, 8);
    EXPECT_EQ(bytes, (std::vector<uint8_t> {7, 8, 5, 6, 3, 4, 1, 2}));
    // Two 3-byte samples reversed, 7 8 5 to 5 8 7 and 6 3 4 to 4 3 6; the last two bytes lie
    // outside the run and stay.
    SwapSampleBytes(bytes.data(), 2, 3);
    EXPECT_EQ(bytes, (std::vector<uint8_t> {5, 8, 7, 4, 3, 6, 1, 2}));
    SwapSampleBytes(bytes.data(), 2, 4);
    EXPECT_EQ(bytes, (std::vector<uint8_t> {4, 7, 8, 5, 2, 1, 6, 3}));
    // Width 1 has nothing to swap, so the line is unchanged.
    SwapSampleBytes(bytes.data(), 8, 1);
    EXPECT_EQ(bytes, (std::vector<uint8_t> {4, 7, 8, 5, 2, 1, 6, 3}));
}

// Blue, green and red at 255 alone give 18, 182 and 54, and the fourth byte of a BGR32 pixel, 77
// here, has no effect. The Avg routines truncate the channel mean: (10 + 20 + 31) / 3 = 20.3 gives
// 20 and 764 / 3 = 254.7 gives 254, while the fourth byte of RGB32 input, 255 in the first pixel,
// is left out of the mean.
TEST(PixelLineGrey, WeightedAndAveragedGrey)
{
    CheckCopyCases({
        // The weights add up to 65534, so white comes out as 254.
        {"BGR24ToGrey24 white", BGR24ToGrey24, {255, 255, 255}, 1, {254, 254, 254}},
        {"BGR24ToGrey24 primaries", BGR24ToGrey24, {255, 0, 0, 0, 255, 0, 0, 0, 255}, 3,
            {18, 18, 18, 182, 182, 182, 54, 54, 54}},
        {"BGR32ToGrey24", BGR32ToGrey24, {255, 0, 0, 77, 0, 0, 255, 0}, 2, {18, 18, 18, 54, 54, 54}},
        {"RGB24ToGreyAvg8", RGB24ToGreyAvg8, {10, 20, 31, 255, 255, 254}, 2, {20, 254}},
        {"RGB32ToGreyAvg8", RGB32ToGreyAvg8, {10, 20, 31, 255, 255, 255, 255, 0}, 2, {20, 255}},
        {"RGB24ToGreyAvg24", RGB24ToGreyAvg24, {0, 1, 2}, 1, {1, 1, 1}},
    });
}

// Pixels of limited-range BT.601 (raster/YuvMatrix.h), within one level of R = 1.164 (Y - 16)
// + 1.596 v, G = 1.164 (Y - 16) - 0.392 u - 0.813 v, B = 1.164 (Y - 16) + 2.017 u, clamped:
// Y 100 and 255 with U 200, V 50.
const Bytes PairRgb = {0, 133, 242, 154, 255, 255};

// The YUV routines with their default matrix, as copy routines.
constexpr CopyRoutine Yuy2 = [](void* d, const void* s, uint32_t n) { YUY2ToRGB24(d, s, n); };
constexpr CopyRoutine Uyvy = [](void* d, const void* s, uint32_t n) { UYVYToRGB24(d, s, n); };
constexpr CopyRoutine Yvyu = [](void* d, const void* s, uint32_t n) { YVYUToRGB24(d, s, n); };
// Reads four bytes per pixel with Y, U, V in bytes 1 to 3 and writes BGR order, so its case output
// is the first PairRgb pixel reversed.
constexpr CopyRoutine Yuv444 = [](void* d, const void* s, uint32_t n) { YUV444ToBGR24(d, s, n); };
constexpr CopyRoutine V210 = [](void* d, const void* s, uint32_t n) { V210ToRGB24(d, s, n); };

TEST(PixelLineYuv, PackedAndPlanarLayoutsGiveTheSamePixels)
{
    // Equal to PairRgb: with count 3 only the first pair converts, so the third pixel's three
    // bytes fall in the guard tail and must still read Guard.
    const Bytes pairPlusOne = PairRgb;
    // In the clamped case Y 0 and V 0 give green 1.164 × -16 - 0.813 × -128 ≈ 85, while red and
    // blue fall below 0 and clamp to 0.
    CheckCopyCases({
        {"YUY2ToRGB24", Yuy2, {100, 200, 255, 50}, 2, PairRgb},
        {"UYVYToRGB24", Uyvy, {200, 100, 50, 255}, 2, PairRgb},
        {"YVYUToRGB24", Yvyu, {100, 50, 255, 200}, 2, PairRgb},
        // An odd count leaves the last pixel unwritten.
        {"YUY2ToRGB24 odd", Yuy2, {100, 200, 255, 50, 0, 0, 0, 0}, 3, pairPlusOne},
        {"YUY2ToRGB24 white", Yuy2, {255, 128, 255, 128}, 2, {255, 255, 255, 255, 255, 255}},
        {"YUY2ToRGB24 red clamped", Yuy2, {0, 128, 0, 0}, 2, {0, 85, 0, 0, 85, 0}},
        {"YUV444ToBGR24", Yuv444, {9, 100, 200, 50}, 1, {242, 133, 0}},
    });
    // The third Y value has no chroma pair, so count 3 writes six bytes and the last three stay
    // Guard. YUV422ToRGB24 takes the count first and U, V interleaved in one array; with count 1
    // it writes nothing.
    const uint8_t y[] = {100, 255, 7};
    const uint8_t u[] = {200}, v[] = {50}, chroma[] = {200, 50};
    Bytes planar(9, Guard), semi(9, Guard);
    PlanarYUVToRGB24(planar.data(), y, u, v, 3);
    YUV422ToRGB24(3, semi.data(), y, chroma);
    Bytes expected = PairRgb;
    expected.insert(expected.end(), 3, Guard);
    EXPECT_EQ(planar, expected);
    EXPECT_EQ(semi, expected);
    Bytes single(3, Guard);
    YUV422ToRGB24(1, single.data(), y, chroma);
    EXPECT_EQ(single, Bytes(3, Guard));
}

// Packs three 10-bit samples into bits 0 to 9, 10 to 19 and 20 to 29, leaving the top two bits 0.
uint32_t V210Word(uint32_t a, uint32_t b, uint32_t c)
{
    return a | b << 10 | c << 20;
}

// One six-pixel group: U0 800, Y0 400, V0 300; Y1 1023, U2 512, Y2 0; V2 512, Y3 512, U4 0;
// Y4 1020, V4 1023, Y5 4.
Bytes V210Group()
{
    const uint32_t words[]
        = {V210Word(800, 400, 300), V210Word(1023, 512, 0), V210Word(512, 512, 0), V210Word(1020, 1023, 4)};
    Bytes bytes(sizeof words);
    // The bytes follow the host byte order of the words.
    std::memcpy(bytes.data(), words, sizeof words);
    return bytes;
}

TEST(PixelLineYuv, V210FieldsConvertPixelByPixel)
{
    // Limited-range BT.601 of the 10-bit samples, within two levels of the exact matrix.
    const Bytes rgb = {13, 112, 241, 194, 255, 255, 0, 0, 0, 130, 130, 130, 255, 224, 21, 185, 0, 0};
    // Each 8-bit grey value is the top eight bits of the 10-bit Y, with no range expansion: 400 >>
    // 2 = 100, 1023 to 255, 512 to 128, 4 to 1.
    const Bytes grey = {100, 255, 0, 128, 255, 1};
    // Every count from 1 to 6 is tried so each partial group is checked, with the guard tail
    // catching any pixel written beyond count.
    for (uint32_t count = 1; count <= 6; ++count) {
        SCOPED_TRACE(count);
        CheckCopyCases({
            {"V210ToRGB24", V210, V210Group(), count, Bytes(rgb.begin(), rgb.begin() + 3 * count)},
            {"V210ToGrey8", V210ToGrey8, V210Group(), count, Bytes(grey.begin(), grey.begin() + count)},
        });
        Bytes grey24;
        for (uint32_t i = 0; i < count; ++i)
            grey24.insert(grey24.end(), 3, grey[i]);
        CheckCopyCases({{"V210ToGrey24", V210ToGrey24, V210Group(), count, grey24}});
    }
}

// The source is placed so its last needed word ends at the boundary of a PROT_NONE page, so
// reading one byte more faults and the test passes by completing. wordsNeeded follows where
// samples lie, counting pixels from 0: pixel 1 needs Y1 from word 1, pixel 2 needs V2 from word 2,
// pixel 4 needs Y4 and V4 from word 3, and pixels 3 and 5 add no word.
TEST(PixelLineYuv, V210ReadsOnlyTheWordsItsPixelsNeed)
{
    const long pageSize = sysconf(_SC_PAGESIZE);
    void* map = mmap(nullptr, 2 * pageSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(map, MAP_FAILED);
    uint8_t* page = static_cast<uint8_t*>(map);
    ASSERT_EQ(mprotect(page + pageSize, pageSize, PROT_NONE), 0);
    const Bytes group = V210Group();
    const unsigned wordsNeeded[] = {1, 2, 3, 3, 4, 4}; // for counts 1 to 6
    for (uint32_t count = 1; count <= 6; ++count) {
        SCOPED_TRACE(count);
        const size_t bytes = wordsNeeded[count - 1] * 4;
        uint8_t* source = page + pageSize - bytes;
        std::memcpy(source, group.data(), bytes);
        // Room for six RGB24 pixels; V210ToGrey8 reuses it.
        uint8_t out[18];
        V210ToRGB24(out, source, count);
        V210ToGrey8(out, source, count);
    }
    munmap(map, 2 * pageSize);
}

TEST(PixelLineMirror, SamplesOfEveryWidthReverse)
{
    // Mirror1 and Mirror2 reverse the samples and clear the sub-byte samples past the run: 0xDF
    // read as 1, 1, 0 becomes 0x60, and 0x6F read as 01 10 11 becomes 11 10 01 with a fourth
    // sample 00, giving 0xE4. Mirror4 instead keeps the nibble past the run, and a count of 1
    // leaves Mirror1 and Mirror8 lines unchanged, trailing bits included.
    CheckInPlaceCases({
        {"Mirror1 three", Mirror1, {0xC0}, 3, {0x60}},
        {"Mirror1 clears bits past the run", Mirror1, {0xDF}, 3, {0x60}},
        {"Mirror1 ten", Mirror1, {0x80, 0xC0}, 10, {0xC0, 0x40}},
        {"Mirror1 sixteen", Mirror1, {0x80, 0x01}, 16, {0x80, 0x01}},
        {"Mirror1 one", Mirror1, {0xDF}, 1, {0xDF}},
        {"Mirror2", Mirror2, {0x6F}, 3, {0xE4}},
        {"Mirror2 five", Mirror2, {0x1B, 0x80}, 5, {0xB9, 0x00}},
        {"Mirror4 odd keeps the nibble past the run", Mirror4, {0x12, 0x3F}, 3, {0x32, 0x1F}},
        {"Mirror4 even", Mirror4, {0x12, 0x34}, 4, {0x43, 0x21}},
        {"Mirror8 two", Mirror8, {1, 2}, 2, {2, 1}},
        {"Mirror8 five", Mirror8, {1, 2, 3, 4, 5}, 5, {5, 4, 3, 2, 1}},
        {"Mirror8 one", Mirror8, {1, 2}, 1, {1, 2}},
        {"Mirror16", Mirror16, {1, 2, 3, 4, 5, 6}, 3, {5, 6, 3, 4, 1, 2}},
        {"Mirror24", Mirror24, {1, 2, 3, 4, 5, 6}, 2, {4, 5, 6, 1, 2, 3}},
        {"ReverseDwords", ReverseDwords, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, 3,
            {9, 10, 11, 12, 5, 6, 7, 8, 1, 2, 3, 4}},
        {"Mirror64", Mirror64, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}, 2,
            {9, 10, 11, 12, 13, 14, 15, 16, 1, 2, 3, 4, 5, 6, 7, 8}},
    });
}

// Strides share an argument with other data: ScatterBytes uses only its low byte, and the bit
// routines take the bit index in the low byte and the stride from bit 8 up.
TEST(PixelLineStrided, BytesWordsAndBitPlanes)
{
    Bytes scattered(5, Guard);
    const uint8_t packed[] = {1, 2, 3};
    ScatterBytes(packed, scattered.data(), 3, 0x102); // only the low byte is the stride
    EXPECT_EQ(scattered, (Bytes {1, Guard, 2, Guard, 3}));

    Bytes gathered(3, Guard);
    GatherBytes(gathered.data(), scattered.data(), 3, 2);
    EXPECT_EQ(gathered, (Bytes {1, 2, 3}));

    const uint16_t words[] = {0x1111, 0x2222};
    uint16_t wide[4] = {0, 0, 0, 0};
    // Word strides count 16-bit elements, so stride 3 puts the second word in wide[3].
    ScatterWords(words, wide, 2, 3);
    EXPECT_EQ(wide[0], 0x1111);
    EXPECT_EQ(wide[3], 0x2222);
    uint16_t back[2] = {0, 0};
    GatherWords(back, wide, 2, 3);
    EXPECT_EQ(back[1], 0x2222);

    // GatherBits reads the chosen bit from every stride-th byte and packs the results most
    // significant first: bit 0 of bytes 0, 2, ..., 18 gives 1011 0000 11, so 0xB0 0xC0. Bit index
    // 9 finds no bit set and writes zeros.
    CheckCopyCases({
        {"GatherBits bit 7 stride 1",
            [](void* d, const void* s, uint32_t n) { GatherBits(d, s, n, 7 | 1 << 8); }, {0x80, 0x00, 0xFF},
            3, {0xA0}},
        {"GatherBits bit 0 stride 2",
            [](void* d, const void* s, uint32_t n) { GatherBits(d, s, n, 0 | 2 << 8); },
            {1, 0, 0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1}, 10, {0xB0, 0xC0}},
        {"GatherBits bit past the byte",
            [](void* d, const void* s, uint32_t n) { GatherBits(d, s, n, 9 | 1 << 8); }, {0xFF, 0xFF}, 2,
            {0x00}},
    });

    Bytes plane = {0x0F, 0xF0, 0x0F};
    const uint8_t bits[] = {0xA0}; // 1, 0, 1
    // Sets or clears bit 4 of each byte from the packed bits 1, 0, 1 and keeps the other bits:
    // 0x0F gains 0x10 and 0xF0 loses it.
    ScatterBits(bits, plane.data(), 3, 4 | 1 << 8);
    EXPECT_EQ(plane, (Bytes {0x1F, 0xE0, 0x1F}));
    // Bit index 12 is past the byte, so the plane is left as it was.
    ScatterBits(bits, plane.data(), 3, 12 | 1 << 8);
    EXPECT_EQ(plane, (Bytes {0x1F, 0xE0, 0x1F}));

    // With a null source or destination each routine leaves plane untouched.
    ScatterBytes(nullptr, plane.data(), 3, 1);
    GatherBytes(plane.data(), nullptr, 3, 1);
    GatherBits(nullptr, plane.data(), 3, 1 << 8);
    ScatterBits(bits, nullptr, 3, 1 << 8);
    EXPECT_EQ(plane, (Bytes {0x1F, 0xE0, 0x1F}));
}

// Takes the line by value so each call starts from a fresh copy, runs routine on it and returns
// the result.
std::vector<uint32_t> Run32(std::vector<uint32_t> line, const std::function<void(uint32_t*)>& routine)
{
    routine(line.data());
    return line;
}

TEST(PixelLineArithmetic, DifferencesGradientsAndSmoothing)
{
    constexpr uint32_t Mid = 0x80000000U;
    const std::vector<uint32_t> a = {10, 0}, b = {4, 0xFFFFFFFF};
    // HalfDifference32 stores Mid plus half of a minus b: 10 and 4 give Mid + 3, and 0 minus
    // 0xFFFFFFFF gives 1, which is Mid - 2147483647.
    EXPECT_EQ(Run32({0, 0}, [&](uint32_t* d) { HalfDifference32(d, a.data(), b.data(), 2); }),
        (std::vector<uint32_t> {Mid + 3, 1}));

    const std::vector<uint32_t> ramp = {10, 20, 40};
    // GradientLine32 halves the central difference and uses one-sided differences at the ends,
    // each offset by Mid: (20 - 10) / 2 = 5, (40 - 10) / 2 = 15, (40 - 20) / 2 = 10. Source and
    // destination may be the same line.
    EXPECT_EQ(Run32({0, 0, 0}, [&](uint32_t* d) { GradientLine32(3, d, ramp.data()); }),
        (std::vector<uint32_t> {Mid + 5, Mid + 15, Mid + 10}));
    EXPECT_EQ(Run32(ramp, [](uint32_t* line) { GradientLine32(3, line, line); }),
        (std::vector<uint32_t> {Mid + 5, Mid + 15, Mid + 10}));
    // With count 1 there is no neighbour, so the result is Mid, and the element past the run, 9,
    // is untouched.
    EXPECT_EQ(Run32({7, 9}, [](uint32_t* line) { GradientLine32(1, line, line); }),
        (std::vector<uint32_t> {Mid, 9}));

    // SmoothLine121 applies (left + 2 centre + right) / 4 on each pass, with an end pixel repeated
    // as its own missing neighbour: one pass turns 16, 32, 64 into (16 + 32 + 32) / 4 = 20, 144 /
    // 4 = 36 and 224 / 4 = 56. Zero passes or count 1 leave the line unchanged.
    const struct {
        uint16_t passes;
        uint32_t count;
        std::vector<uint32_t> expected;
    } smoothing[] = {
        {0, 3, {16, 32, 64}},
        {1, 3, {20, 36, 56}},
        {2, 3, {24, 37, 51}},
        {1, 2, {20, 28}},
        {5, 1, {16, 32, 64}},
    };
    for (const auto& c : smoothing) {
        SCOPED_TRACE(std::to_string(c.passes) + " passes, count " + std::to_string(c.count));
        std::vector<uint32_t> expected = c.expected;
        // Pixels past count keep their input value, 64, so each shorter expectation is padded with
        // it.
        expected.resize(3, 64);
        EXPECT_EQ(
            Run32({16, 32, 64}, [&](uint32_t* line) { SmoothLine121(c.passes, line, c.count); }), expected);
    }

    // SmoothLines121 combines three lines vertically: equal lines of 8 give 8, and all-0xFFFFFFFF
    // lines give 0xFFFFFFFD, near the top rather than wrapped to a small sum.
    const std::vector<uint32_t> above = {8, 0xFFFFFFFF}, centre = {8, 0xFFFFFFFF}, below = {8, 0xFFFFFFFF};
    EXPECT_EQ(
        Run32({0, 0}, [&](uint32_t* d) { SmoothLines121(2, above.data(), d, centre.data(), below.data()); }),
        (std::vector<uint32_t> {8, 0xFFFFFFFD}));
}

TEST(PixelLineArithmetic, MinimumAndMaximumInPlace)
{
    const uint8_t bytes[] = {5, 200, 7};
    Bytes high = {6, 100, 7}, low = {6, 100, 7};
    // The destination is updated in place, keeping the larger, or for MinBytes the smaller, of
    // each source and destination pair.
    MaxBytes(bytes, 3, high.data());
    MinBytes(bytes, 3, low.data());
    EXPECT_EQ(high, (Bytes {6, 200, 7}));
    EXPECT_EQ(low, (Bytes {5, 100, 7}));

    const uint16_t words[] = {0x8000, 1};
    uint16_t wordsHigh[] = {0x7FFF, 2}, wordsLow[] = {0x7FFF, 2};
    MaxWords(words, 2, wordsHigh);
    MinWords(words, 2, wordsLow);
    EXPECT_EQ(wordsHigh[0], 0x8000); // unsigned comparison
    EXPECT_EQ(wordsHigh[1], 2);
    EXPECT_EQ(wordsLow[0], 0x7FFF);
    EXPECT_EQ(wordsLow[1], 1);
}

} // namespace
