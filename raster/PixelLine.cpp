/*
 * Converts, reorders and filters single pixel lines held in raw byte buffers: depth widening and
 * narrowing, packing to and from 1-bit runs, channel and byte-order swaps, grey reductions, YUV
 * and v210 decoding to RGB, mirroring, strided scatter and gather, and 32-bit line filters. Counts
 * are in samples or pixels, apart from InvertBytes, which takes bytes, and every sample is read
 * and written through the helpers of LineAccess.h. Narrowing keeps the top bits, and widening
 * repeats the top bits into the new low bits, so 0 stays 0 and full scale stays full scale.
 * Several functions return at once when a buffer is null; the rest read and write without
 * checking.
 */
#include "raster/PixelLine.h"

#include <algorithm>
#include <array>
#include <climits>
#include <utility>

#include "raster/internal/LineAccess.h"

namespace {

// One sample of a byte-aligned width, read and written as an unsigned integer.
template <unsigned Bytes> struct Sample;
// Each Store casts to its own width, so only the low bytes of a wider value survive; the shifts
// and multiplications of the callers in this file all yield values that fit their destination
// width.
template <> struct Sample<1> {
    static uint64_t Load(const uint8_t* p) { return *p; }
    static void Store(uint8_t* p, uint64_t v) { *p = static_cast<uint8_t>(v); }
};
template <> struct Sample<2> {
    static uint64_t Load(const uint8_t* p) { return LoadSample<uint16_t>(p); }
    static void Store(uint8_t* p, uint64_t v) { StoreSample(p, static_cast<uint16_t>(v)); }
};
// There is no 24-bit integer type, so three-byte samples go through Load24 and Store24 and are
// carried in the low 24 bits of the value.
template <> struct Sample<3> {
    static uint64_t Load(const uint8_t* p) { return Load24(p); }
    static void Store(uint8_t* p, uint64_t v) { Store24(p, static_cast<uint32_t>(v)); }
};
template <> struct Sample<4> {
    static uint64_t Load(const uint8_t* p) { return LoadSample<uint32_t>(p); }
    static void Store(uint8_t* p, uint64_t v) { StoreSample(p, static_cast<uint32_t>(v)); }
};
template <> struct Sample<8> {
    static uint64_t Load(const uint8_t* p) { return LoadSample<uint64_t>(p); }
    static void Store(uint8_t* p, uint64_t v) { StoreSample(p, v); }
};

// Loads each source sample as a 64-bit value, passes it through convert and stores the result at
// the destination width; each side advances by its own sample size, so sample i of one lines up
// with sample i of the other.
template <unsigned DstBytes, unsigned SrcBytes, typename Convert>
void ConvertLine(void* destination, const void* source, uint32_t count, Convert convert)
{
    uint8_t* out = Bytes(destination);
    const uint8_t* in = Bytes(source);
    for (size_t i = 0; i < count; ++i)
        Sample<DstBytes>::Store(out + i * DstBytes, convert(Sample<SrcBytes>::Load(in + i * SrcBytes)));
}

// The shift is the source width minus the destination width in bits: 24 to 8 shifts by 16, so
// 0xABCDEF becomes 0xAB.
template <unsigned DstBytes, unsigned SrcBytes>
void ShiftDown(void* destination, const void* source, uint32_t count, unsigned shift)
{
    ConvertLine<DstBytes, SrcBytes>(destination, source, count, [shift](uint64_t v) { return v >> shift; });
}

// 1-bit sample `index` of a packed run, the first in the most significant bit.
inline bool LoadBit(const uint8_t* bits, size_t index)
{
    // The byte is index >> 3 and the bit 7 - index % 8 within it: index 10 reads bit 5 of byte 1.
    return (bits[index >> 3] >> (7U - (index & 7U))) & 1U;
}

// Calls put(byteIndex, byte) for each byte of a packed 1-bit run made of bit(i); a partial
// last byte is zero below the run.
template <typename Bit> void PackBits(uint8_t* out, uint32_t count, Bit bit)
{
    // Each group of up to eight samples makes one byte: for count 10, byte 0 takes samples 0 to 7,
    // and byte 1 takes samples 8 and 9 in its bits 7 and 6 with bits 5 to 0 cleared.
    for (size_t start = 0; start < count; start += 8) {
        uint32_t byte = 0;
        const size_t end = std::min<size_t>(start + 8, count);
        for (size_t i = start; i < end; ++i)
            byte |= static_cast<uint32_t>(bit(i)) << (7U - (i - start));
        // The whole byte is written, so whatever the destination held there is replaced.
        out[start >> 3] = static_cast<uint8_t>(byte);
    }
}

// A sample packs to 1 when its top bit is set, that is when it is at least half of full scale: for
// 16-bit samples 0x8000 packs to 1 and 0x7FFF to 0.
template <unsigned SrcBytes> void PackTopBits(void* destination, const void* source, uint32_t count)
{
    if (destination == nullptr || source == nullptr)
        return;
    const uint8_t* in = Bytes(source);
    // The top bit of a byte-aligned sample is the top bit of its last byte.
    PackBits(Bytes(destination), count, [in](size_t i) { return in[i * SrcBytes + SrcBytes - 1] >> 7; });
}

// A set bit becomes a sample whose every byte is 0xFF, a clear bit a sample of zeros, so 1 maps to
// full scale at any width.
template <unsigned DstBytes> void ExpandBits(void* destination, const void* source, uint32_t count)
{
    uint8_t* out = Bytes(destination);
    const uint8_t* in = Bytes(source);
    for (size_t i = 0; i < count; ++i)
        std::fill_n(out + i * DstBytes, DstBytes, LoadBit(in, i) ? 0xFF : 0x00);
}

} // namespace

// Multiplying a nibble by 0x111111 copies it into all six nibbles of the 24-bit value: 0xA becomes
// 0xAAAAAA and 0xF becomes 0xFFFFFF.
void Widen4To24(void* destination, const void* source, uint32_t count)
{
    uint8_t* out = Bytes(destination);
    for (size_t i = 0; i < count; ++i)
        Store24(out + i * 3, LoadNibble(Bytes(source), i) * 0x111111U);
}

// Multiplying by 0x010101 copies the grey byte into all three bytes, so 0x7F becomes 0x7F7F7F with
// equal red, green and blue.
void Grey8ToRGB24(void* destination, const void* source, uint32_t count)
{
    ConvertLine<3, 1>(destination, source, count, [](uint64_t v) { return v * 0x010101U; });
}

// The 16-bit value moves up one byte, and its top byte fills the new bottom byte: 0xABCD becomes
// 0xABCDAB and 0xFFFF becomes 0xFFFFFF.
void Widen16To24(void* destination, const void* source, uint32_t count)
{
    ConvertLine<3, 2>(destination, source, count, [](uint64_t v) { return v << 8 | v >> 8; });
}

// Same rule one byte wider: 0xABCDEF becomes 0xABCDEFAB.
void Widen24To32(void* destination, const void* source, uint32_t count)
{
    ConvertLine<4, 3>(destination, source, count, [](uint64_t v) { return v << 8 | v >> 16; });
}

// The 32-bit widening is then repeated in both halves by multiplying by 2^32 + 1, which cannot
// overflow because the widened value fits 32 bits: 0xABCDEF becomes 0xABCDEFABABCDEFAB.
void Widen24To64(void* destination, const void* source, uint32_t count)
{
    ConvertLine<8, 3>(
        destination, source, count, [](uint64_t v) { return (v << 8 | v >> 16) * 0x100000001ULL; });
}

// Keeps the top nibble (>> 20) of each 24-bit sample and packs two samples per byte through
// NibblePair; with an odd count the last byte takes one sample and a zero nibble, so count 5
// writes three bytes.
void Narrow24To4(void* destination, const void* source, uint32_t count)
{
    uint8_t* out = Bytes(destination);
    const uint8_t* in = Bytes(source);
    auto top = [in](size_t i) { return Load24(in + i * 3) >> 20; };
    size_t i = 0;
    for (; i + 1 < count; i += 2)
        out[i >> 1] = NibblePair(top(i), top(i + 1));
    if (i < count)
        out[i >> 1] = NibblePair(top(i), 0);
}

void Narrow24To8(void* destination, const void* source, uint32_t count)
{
    ShiftDown<1, 3>(destination, source, count, 16);
}
void Narrow24To16(void* destination, const void* source, uint32_t count)
{
    ShiftDown<2, 3>(destination, source, count, 8);
}
// 32-bit sources shift by 24 to keep one byte and by 8 to keep three.
void Narrow32To8(void* destination, const void* source, uint32_t count)
{
    ShiftDown<1, 4>(destination, source, count, 24);
}
void Narrow32To24(void* destination, const void* source, uint32_t count)
{
    ShiftDown<3, 4>(destination, source, count, 8);
}
// 64-bit sources shift by 64 minus the destination width: 48, 40 and 32.
void Narrow64To16(void* destination, const void* source, uint32_t count)
{
    ShiftDown<2, 8>(destination, source, count, 48);
}
void Narrow64To24(void* destination, const void* source, uint32_t count)
{
    ShiftDown<3, 8>(destination, source, count, 40);
}
void Narrow64To32(void* destination, const void* source, uint32_t count)
{
    ShiftDown<4, 8>(destination, source, count, 32);
}

// Works as Narrow24To4 does, but the top nibble of a 32-bit sample sits in bits 28 to 31.
void Narrow32To4(void* destination, const void* source, uint32_t count)
{
    uint8_t* out = Bytes(destination);
    const uint8_t* in = Bytes(source);
    auto top = [in](size_t i) { return LoadSample<uint32_t>(in + i * 4) >> 28; };
    size_t i = 0;
    for (; i + 1 < count; i += 2)
        out[i >> 1] = NibblePair(top(i), top(i + 1));
    if (i < count)
        out[i >> 1] = NibblePair(top(i), 0);
}

// A set bit becomes nibble 0xF and a clear bit 0, packed two per byte with the same odd-count
// handling as the narrowings to 4 bits.
void Expand1To4(void* destination, const void* source, uint32_t count)
{
    uint8_t* out = Bytes(destination);
    const uint8_t* in = Bytes(source);
    constexpr uint32_t AllOnesNibble = 0xF;
    size_t i = 0;
    for (; i + 1 < count; i += 2)
        out[i >> 1] = NibblePair(LoadBit(in, i) * AllOnesNibble, LoadBit(in, i + 1) * AllOnesNibble);
    if (i < count)
        out[i >> 1] = NibblePair(LoadBit(in, i) * AllOnesNibble, 0);
}

void Expand1To8(void* destination, const void* source, uint32_t count)
{
    ExpandBits<1>(destination, source, count);
}
void Expand1To16(void* destination, const void* source, uint32_t count)
{
    ExpandBits<2>(destination, source, count);
}
void Expand1To24(void* destination, const void* source, uint32_t count)
{
    ExpandBits<3>(destination, source, count);
}
void Expand1To32(void* destination, const void* source, uint32_t count)
{
    ExpandBits<4>(destination, source, count);
}
void Expand1To64(void* destination, const void* source, uint32_t count)
{
    ExpandBits<8>(destination, source, count);
}

// Bit 3 of each nibble decides the packed bit, so nibbles 8 to 15 give 1 and 0 to 7 give 0.
void Pack4To1(void* destination, const void* source, uint32_t count)
{
    if (destination == nullptr || source == nullptr)
        return;
    const uint8_t* in = Bytes(source);
    PackBits(Bytes(destination), count, [in](size_t i) { return LoadNibble(in, i) >> 3; });
}

void Pack8To1(void* destination, const void* source, uint32_t count)
{
    PackTopBits<1>(destination, source, count);
}
void Pack16To1(void* destination, const void* source, uint32_t count)
{
    PackTopBits<2>(destination, source, count);
}
void Pack24To1(void* destination, const void* source, uint32_t count)
{
    PackTopBits<3>(destination, source, count);
}
void Pack32To1(void* destination, const void* source, uint32_t count)
{
    PackTopBits<4>(destination, source, count);
}

// Exchanges the first and third byte of each 3-byte pixel in place; the middle byte stays where it
// is.
void SwapRB24(void* line, uint32_t count)
{
    uint8_t* p = Bytes(line);
    for (size_t i = 0; i < count; ++i)
        std::swap(p[i * 3], p[i * 3 + 2]);
}

// Makes the same exchange inside 4-byte pixels; byte 3 of each pixel is not touched.
void SwapRB32(void* line, uint32_t count)
{
    uint8_t* p = Bytes(line);
    for (size_t i = 0; i < count; ++i)
        std::swap(p[i * 4], p[i * 4 + 2]);
}

// These pixels are four 16-bit samples: the samples at byte offsets 0 and 4 change places, and
// those at 2 and 6 stay.
void SwapRB64(void* line, uint32_t count)
{
    uint8_t* p = Bytes(line);
    constexpr size_t PixelBytes = 8;
    for (size_t i = 0; i < count; ++i) {
        uint8_t* pixel = p + i * PixelBytes;
        const uint16_t red = LoadSample<uint16_t>(pixel);
        StoreSample(pixel, LoadSample<uint16_t>(pixel + 4));
        StoreSample(pixel + 4, red);
    }
}

// Source bytes are read while the destination is written, so the two must not overlap: in place,
// byte 0 would be overwritten before byte 2 is copied from it.
void CopySwapRB24(void* destination, const void* source, uint32_t count)
{
    uint8_t* out = Bytes(destination);
    const uint8_t* in = Bytes(source);
    for (size_t i = 0; i < count; ++i) {
        out[i * 3] = in[i * 3 + 2];
        out[i * 3 + 1] = in[i * 3 + 1];
        out[i * 3 + 2] = in[i * 3];
    }
}

// Reads 4-byte pixels and writes 3-byte ones with the first and third byte exchanged; the fourth
// source byte is dropped, so the destination advances 3 bytes per pixel and the source 4.
void CopySwapRB32To24(void* destination, const void* source, uint32_t count)
{
    uint8_t* out = Bytes(destination);
    const uint8_t* in = Bytes(source);
    for (size_t i = 0; i < count; ++i) {
        out[i * 3] = in[i * 4 + 2];
        out[i * 3 + 1] = in[i * 4 + 1];
        out[i * 3 + 2] = in[i * 4];
    }
}

namespace {
// Reverses the byte order inside each Width-byte sample and leaves the order of the samples alone:
// the bytes 0x12 0x34 become 0x34 0x12.
template <unsigned Width> void ReverseEachSample(void* line, uint32_t count)
{
    uint8_t* p = Bytes(line);
    for (size_t i = 0; i < count; ++i)
        std::reverse(p + i * Width, p + (i + 1) * Width);
}
} // namespace

void Swap16(void* line, uint32_t count)
{
    ReverseEachSample<2>(line, count);
}
void Swap32(void* line, uint32_t count)
{
    ReverseEachSample<4>(line, count);
}
void Swap64(void* line, uint32_t count)
{
    ReverseEachSample<8>(line, count);
}

// Widths other than 2, 3, 4 and 8, including 1, leave the buffer untouched.
void SwapSampleBytes(void* samples, size_t count, uint32_t sampleBytes)
{
    // The line functions take a 32-bit count, so a larger size_t count is clamped to UINT32_MAX.
    const auto whole = static_cast<uint32_t>(std::min<size_t>(count, UINT32_MAX));
    switch (sampleBytes) {
    case 2:
        Swap16(samples, whole);
        return;
    case 3:
        SwapRB24(samples, whole); // bytes 0 and 2 of each 3-byte sample
        return;
    case 4:
        Swap32(samples, whole);
        return;
    case 8:
        Swap64(samples, whole);
        return;
    default:
        return;
    }
}

// The count is in bytes, so samples of any width can be inverted by passing their byte length; 0
// becomes 0xFF.
void InvertBytes(void* line, uint32_t byteCount)
{
    uint8_t* p = Bytes(line);
    for (size_t i = 0; i < byteCount; ++i)
        p[i] = static_cast<uint8_t>(~p[i]);
}

namespace {

// The three weights add up to 65534, so after the 16-bit shift any pixel gives less than 256 and
// fits the byte it is stored in.
constexpr uint32_t GreyWeight0 = 4731; // byte 0, blue
constexpr uint32_t GreyWeight1 = 46871; // byte 1, green
constexpr uint32_t GreyWeight2 = 13932; // byte 2, red
constexpr unsigned GreyWeightShift = 16;

// Reads bytes 0 to 2 of each SrcBytes-wide pixel, ignoring a fourth byte, and writes the weighted
// grey into all three bytes of a 3-byte pixel: the pixel (0, 255, 0) gives 46871 * 255 >> 16 =
// 182.
template <unsigned SrcBytes> void WeightedGrey24(void* destination, const void* source, uint32_t count)
{
    uint8_t* out = Bytes(destination);
    const uint8_t* in = Bytes(source);
    for (size_t i = 0; i < count; ++i) {
        const uint8_t* pixel = in + i * SrcBytes;
        const uint32_t grey
            = (GreyWeight0 * pixel[0] + GreyWeight1 * pixel[1] + GreyWeight2 * pixel[2]) >> GreyWeightShift;
        std::fill_n(out + i * 3, 3, static_cast<uint8_t>(grey));
    }
}

// Takes the mean of bytes 0 to 2, rounded down, and writes it into DstBytes equal bytes: (10, 20,
// 31) gives 61 / 3 = 20, and the largest sum, 765, gives 255, so the cast never cuts.
template <unsigned DstBytes, unsigned SrcBytes>
void AverageGrey(void* destination, const void* source, uint32_t count)
{
    uint8_t* out = Bytes(destination);
    const uint8_t* in = Bytes(source);
    for (size_t i = 0; i < count; ++i) {
        const uint8_t* pixel = in + i * SrcBytes;
        std::fill_n(out + i * DstBytes, DstBytes, static_cast<uint8_t>((pixel[0] + pixel[1] + pixel[2]) / 3));
    }
}

} // namespace

void BGR24ToGrey24(void* destination, const void* source, uint32_t count)
{
    WeightedGrey24<3>(destination, source, count);
}
void BGR32ToGrey24(void* destination, const void* source, uint32_t count)
{
    WeightedGrey24<4>(destination, source, count);
}
void RGB24ToGreyAvg8(void* destination, const void* source, uint32_t count)
{
    AverageGrey<1, 3>(destination, source, count);
}
void RGB32ToGreyAvg8(void* destination, const void* source, uint32_t count)
{
    AverageGrey<1, 4>(destination, source, count);
}
void RGB24ToGreyAvg24(void* destination, const void* source, uint32_t count)
{
    AverageGrey<3, 3>(destination, source, count);
}

namespace {

inline void StoreRgb(uint8_t* out, RgbBytes p)
{
    out[0] = p.r;
    out[1] = p.g;
    out[2] = p.b;
}

// Pixel pairs sharing one U and V: pair k takes its lumas from y[2k], y[2k + 1] and its chroma
// from u[k * chromaStep], v[k * chromaStep].
void PairsToRgb24(uint8_t* out, const uint8_t* y, size_t lumaStep, const uint8_t* u, const uint8_t* v,
    size_t chromaStep, uint32_t count, YuvMatrix matrix)
{
    const YuvCoefficients c = CoefficientsOf(matrix);
    // Only count / 2 pairs are converted, so with an odd count the three output bytes of the last
    // pixel are not written.
    for (size_t pair = 0; pair < count / 2; ++pair) {
        // lumaStep is the distance between the two lumas of a pair, and a pair spans 2 * lumaStep
        // luma bytes: the packed forms use 2, so one pair covers one 4-byte group, and the planar
        // forms use 1.
        const uint8_t* lumas = y + pair * 2 * lumaStep;
        const int uk = u[pair * chromaStep], vk = v[pair * chromaStep];
        StoreRgb(out + pair * 6, YuvToRgb(Luma16(lumas[0]), uk, vk, c));
        // Both pixels of the pair use the same uk and vk, and each pair writes 6 bytes: red, green
        // and blue for each pixel.
        StoreRgb(out + pair * 6 + 3, YuvToRgb(Luma16(lumas[lumaStep]), uk, vk, c));
    }
}

// Packed 4:2:2 with the byte offsets of Y0, U, Y1, V inside each 4-byte group.
template <unsigned Y0, unsigned U, unsigned Y1, unsigned V>
void PackedYuvToRgb24(void* destination, const void* source, uint32_t count, YuvMatrix matrix)
{
    // PairsToRgb24 finds the second luma lumaStep = 2 bytes after the first and steps 4 bytes per
    // pair, so Y1 must sit two bytes after Y0 inside the 4-byte group.
    static_assert(Y1 == Y0 + 2);
    const uint8_t* in = Bytes(source);
    PairsToRgb24(Bytes(destination), in + Y0, 2, in + U, in + V, 4, count, matrix);
}

} // namespace

void YUY2ToRGB24(void* destination, const void* source, uint32_t count, YuvMatrix matrix)
{
    // Each group holds Y0 U Y1 V.
    PackedYuvToRgb24<0, 1, 2, 3>(destination, source, count, matrix);
}
void UYVYToRGB24(void* destination, const void* source, uint32_t count, YuvMatrix matrix)
{
    // Each group holds U Y0 V Y1.
    PackedYuvToRgb24<1, 0, 3, 2>(destination, source, count, matrix);
}
void YVYUToRGB24(void* destination, const void* source, uint32_t count, YuvMatrix matrix)
{
    // Each group holds Y0 V Y1 U.
    PackedYuvToRgb24<0, 3, 2, 1>(destination, source, count, matrix);
}

// Y, U and V come in separate lines: one luma byte per pixel, and one U and one V byte per pixel
// pair, so each chroma line holds count / 2 samples.
void PlanarYUVToRGB24(void* destination, const void* yLine, const void* uLine, const void* vLine,
    uint32_t count, YuvMatrix matrix)
{
    PairsToRgb24(Bytes(destination), Bytes(yLine), 1, Bytes(uLine), Bytes(vLine), 1, count, matrix);
}

// Luma is in its own line and the chroma is interleaved U V U V in a second line; chromaStep 2,
// with v starting one byte after u, gives pair k the bytes 2k and 2k + 1. Unlike the packed forms,
// the count comes first.
void YUV422ToRGB24(
    uint32_t count, void* destination, const void* yLine, const void* chromaLine, YuvMatrix matrix)
{
    const uint8_t* chroma = Bytes(chromaLine);
    PairsToRgb24(Bytes(destination), Bytes(yLine), 1, chroma, chroma + 1, 2, count, matrix);
}

// Each 4-byte source pixel carries Y in byte 1, U in byte 2 and V in byte 3, and byte 0 is not
// read; output pixels are 3 bytes with blue first, the reverse of the other YUV functions here.
void YUV444ToBGR24(void* destination, const void* source, uint32_t count, YuvMatrix matrix)
{
    uint8_t* out = Bytes(destination);
    const uint8_t* in = Bytes(source);
    const YuvCoefficients c = CoefficientsOf(matrix);
    for (size_t i = 0; i < count; ++i) {
        const uint8_t* pixel = in + i * 4;
        const RgbBytes rgb = YuvToRgb(Luma16(pixel[1]), pixel[2], pixel[3], c);
        out[i * 3] = rgb.b;
        out[i * 3 + 1] = rgb.g;
        out[i * 3 + 2] = rgb.r;
    }
}

namespace {

// A group is four 32-bit words of three 10-bit fields each: twelve fields hold six lumas and three
// U, V pairs in 16 bytes.
constexpr unsigned V210GroupPixels = 6;
constexpr unsigned V210GroupBytes = 16;
constexpr uint32_t V210FieldMask = 0x3FF; // 10-bit fields at bits 0, 10 and 20 of each word
// Dropping the low two bits of a 10-bit field gives an 8-bit value: 0x3FF becomes 0xFF.
constexpr unsigned V210ToByteShift = 2;

// Where pixel k of a group finds its Y and its shared U, V: word index and field index.
struct V210Field {
    uint8_t word;
    uint8_t field;
};
struct V210Pixel {
    V210Field y, u, v;
};
// Pixels 2k and 2k + 1 list the same u and v positions, so each pixel pair shares one chroma
// sample.
constexpr std::array<V210Pixel, V210GroupPixels> V210Layout = {{
    {{0, 1}, {0, 0}, {0, 2}},
    {{1, 0}, {0, 0}, {0, 2}},
    {{1, 2}, {1, 1}, {2, 0}},
    {{2, 1}, {1, 1}, {2, 0}},
    {{3, 0}, {2, 2}, {3, 1}},
    {{3, 2}, {2, 2}, {3, 1}},
}};

// Reads only the word it needs, so a partial last group reads no word past its pixels.
inline uint32_t V210Value(const uint8_t* group, V210Field f)
{
    // word picks the 4-byte word and field * 10 the shift: field 2 reads bits 20 to 29.
    return (LoadSample<uint32_t>(group + f.word * 4U) >> (f.field * 10U)) & V210FieldMask;
}

// Pixel i lies in group i / 6, which starts at byte (i / 6) * 16, and takes its positions from
// layout entry i % 6; pixel 7, for instance, is entry 1 of the group at byte 16.
template <typename StorePixel> void ForEachV210Pixel(const void* source, uint32_t count, StorePixel store)
{
    const uint8_t* in = Bytes(source);
    for (size_t i = 0; i < count; ++i)
        store(i, in + (i / V210GroupPixels) * V210GroupBytes, V210Layout[i % V210GroupPixels]);
}

} // namespace

void V210ToRGB24(void* destination, const void* source, uint32_t count, YuvMatrix matrix)
{
    uint8_t* out = Bytes(destination);
    const YuvCoefficients c = CoefficientsOf(matrix);
    // The 10-bit luma widened to 16 bits, the chroma narrowed to 8.
    ForEachV210Pixel(source, count, [out, &c](size_t i, const uint8_t* group, const V210Pixel& at) {
        const uint32_t y = V210Value(group, at.y);
        // y << 6 | y >> 4 puts the 10 bits on top and repeats their top six at the bottom, so
        // 0x3FF becomes 0xFFFF and 0x200 becomes 0x8020.
        StoreRgb(out + i * 3,
            YuvToRgb(y << 6 | y >> 4, static_cast<int>(V210Value(group, at.u) >> V210ToByteShift),
                static_cast<int>(V210Value(group, at.v) >> V210ToByteShift), c));
    });
}

// Reads luma only: each value is narrowed to a byte and copied into all three bytes of its output
// pixel, and the chroma fields are not read.
void V210ToGrey24(void* destination, const void* source, uint32_t count)
{
    uint8_t* out = Bytes(destination);
    ForEachV210Pixel(source, count, [out](size_t i, const uint8_t* group, const V210Pixel& at) {
        std::fill_n(out + i * 3, 3, static_cast<uint8_t>(V210Value(group, at.y) >> V210ToByteShift));
    });
}

// Works as V210ToGrey24 does, but writes one output byte per pixel.
void V210ToGrey8(void* destination, const void* source, uint32_t count)
{
    uint8_t* out = Bytes(destination);
    ForEachV210Pixel(source, count, [out](size_t i, const uint8_t* group, const V210Pixel& at) {
        out[i] = static_cast<uint8_t>(V210Value(group, at.y) >> V210ToByteShift);
    });
}

namespace {

// Byte maps for mirroring packed samples: bit order reversed, 2-bit field order reversed.
template <unsigned FieldBits> constexpr std::array<uint8_t, 256> ReversedFieldsTable()
{
    std::array<uint8_t, 256> table {};
    constexpr unsigned Fields = CHAR_BIT / FieldBits;
    constexpr unsigned FieldMask = (1U << FieldBits) - 1;
    // For each byte value, the FieldBits-wide fields are read from the low end and written from
    // the high end: with 2-bit fields, 0b11100100 maps to 0b00011011.
    for (unsigned byte = 0; byte < 256; ++byte) {
        unsigned reversed = 0;
        for (unsigned f = 0; f < Fields; ++f)
            reversed |= ((byte >> (f * FieldBits)) & FieldMask) << ((Fields - 1 - f) * FieldBits);
        table[byte] = static_cast<uint8_t>(reversed);
    }
    return table;
}
constexpr std::array<uint8_t, 256> ReversedBits = ReversedFieldsTable<1>();
constexpr std::array<uint8_t, 256> ReversedBitPairs = ReversedFieldsTable<2>();

// Reverses the bytes holding the run through `table`, then moves the run back to its start
// by the bits it leaves free in its last byte, so those bits become 0.
void MirrorPacked(uint8_t* p, uint32_t count, unsigned bitsPerSample, const std::array<uint8_t, 256>& table)
{
    // count * bitsPerSample is formed in 64 bits, so a large count cannot wrap before the
    // division.
    const uint64_t bits = uint64_t {count} * bitsPerSample;
    const size_t bytes = static_cast<size_t>((bits + CHAR_BIT - 1) / CHAR_BIT);
    std::reverse(p, p + bytes);
    for (size_t i = 0; i < bytes; ++i)
        p[i] = table[p[i]];
    // Example: ten 1-bit samples fill 2 bytes and leave 6 free bits; after the byte reverse and
    // the table the run sits in the last 10 bits, and shifting left by 6, pulling bits in from the
    // next byte, brings it back to bit 7 of byte 0.
    const unsigned freeBits = static_cast<unsigned>(bytes * CHAR_BIT - bits);
    if (freeBits == 0)
        return;
    for (size_t i = 0; i < bytes; ++i) {
        const unsigned next = i + 1 < bytes ? p[i + 1] : 0;
        p[i] = static_cast<uint8_t>((p[i] << freeBits) | (next >> (CHAR_BIT - freeBits)));
    }
}

// Swaps sample i with sample count - 1 - i, walking inward until the indexes meet; callers first
// check count >= 2, since with count 0 the value count - 1 wraps to the largest uint32_t.
template <unsigned Width> void MirrorSamples(void* line, uint32_t count)
{
    uint8_t* p = Bytes(line);
    for (size_t i = 0, j = count - 1; i < j; ++i, --j)
        std::swap_ranges(p + i * Width, p + (i + 1) * Width, p + j * Width);
}

} // namespace

void Mirror1(void* line, uint32_t count)
{
    if (count >= 2)
        MirrorPacked(Bytes(line), count, 1, ReversedBits);
}

void Mirror2(void* line, uint32_t count)
{
    if (count >= 2)
        MirrorPacked(Bytes(line), count, 2, ReversedBitPairs);
}

void Mirror4(void* line, uint32_t count)
{
    if (count < 2)
        return;
    uint8_t* p = Bytes(line);
    auto get = [p](size_t i) { return LoadNibble(p, i); };
    // An even index is the high half of byte i / 2 and an odd index the low half; set rewrites
    // only its own half, so the other sample in the same byte survives.
    auto set = [p](size_t i, uint32_t v) {
        uint8_t& byte = p[i >> 1];
        byte = (i & 1U) ? static_cast<uint8_t>((byte & 0xF0U) | v)
                        : static_cast<uint8_t>((byte & 0x0FU) | v << 4);
    };
    // With an odd count the middle nibble stays in place.
    for (size_t i = 0, j = count - 1; i < j; ++i, --j) {
        const uint32_t a = get(i);
        set(i, get(j));
        set(j, a);
    }
}

// Each sample is one byte, so reversing the bytes mirrors the line.
void Mirror8(void* line, uint32_t count)
{
    if (count >= 2)
        std::reverse(Bytes(line), Bytes(line) + count);
}

void Mirror16(void* line, uint32_t count)
{
    if (count >= 2)
        MirrorSamples<2>(line, count);
}

void Mirror24(void* line, uint32_t count)
{
    if (count >= 2)
        MirrorSamples<3>(line, count);
}

// Reverses the order of the 4-byte samples, not the bytes inside them.
void ReverseDwords(void* line, uint32_t count)
{
    if (count >= 2)
        MirrorSamples<4>(line, count);
}

void Mirror64(void* line, uint32_t count)
{
    if (count >= 2)
        MirrorSamples<8>(line, count);
}

namespace {

constexpr uint32_t LowByteMask = 0xFF;
constexpr unsigned StrideShift = 8; // bitAndStride: bit in bits 0-7, stride in bits 8-15
constexpr uint32_t HighestBitInByte = 7;

// Copies packed element i to destination element i * stride, where stride counts elements and only
// its low 8 bits are used; the bytes between copies are left alone. Stride 0 sends every element
// to offset 0, so the last one stays there.
template <typename T>
void Scatter(const void* packedSource, void* destination, uint32_t count, uint32_t stride)
{
    if (packedSource == nullptr || destination == nullptr)
        return;
    const size_t step = (stride & LowByteMask) * sizeof(T);
    for (size_t i = 0; i < count; ++i)
        std::memcpy(Bytes(destination) + i * step, Bytes(packedSource) + i * sizeof(T), sizeof(T));
}

// Reads destination element i from source element i * stride; stride 0 repeats element 0 across
// the whole packed output.
template <typename T>
void Gather(void* packedDestination, const void* source, uint32_t count, uint32_t stride)
{
    if (packedDestination == nullptr || source == nullptr)
        return;
    const size_t step = (stride & LowByteMask) * sizeof(T);
    for (size_t i = 0; i < count; ++i)
        std::memcpy(Bytes(packedDestination) + i * sizeof(T), Bytes(source) + i * step, sizeof(T));
}

} // namespace

void ScatterBytes(const void* packedSource, void* destination, uint32_t count, uint32_t stride)
{
    Scatter<uint8_t>(packedSource, destination, count, stride);
}
void ScatterWords(const void* packedSource, void* destination, uint32_t count, uint32_t stride)
{
    Scatter<uint16_t>(packedSource, destination, count, stride);
}
void GatherBytes(void* packedDestination, const void* source, uint32_t count, uint32_t stride)
{
    Gather<uint8_t>(packedDestination, source, count, stride);
}
void GatherWords(void* packedDestination, const void* source, uint32_t count, uint32_t stride)
{
    Gather<uint16_t>(packedDestination, source, count, stride);
}

// Reads bit `bit` of every stride-th source byte and packs the results first bit highest:
// bitAndStride 0x0302 reads bit 2 of bytes 0, 3, 6 and so on. Here stride counts bytes, and a bit
// number above 7 packs zeros.
void GatherBits(void* bitDestination, const void* source, uint32_t count, uint32_t bitAndStride)
{
    if (bitDestination == nullptr || source == nullptr)
        return;
    const uint32_t bit = bitAndStride & LowByteMask;
    const size_t stride = (bitAndStride >> StrideShift) & LowByteMask;
    const uint8_t* in = Bytes(source);
    PackBits(Bytes(bitDestination), count,
        [=](size_t i) { return bit <= HighestBitInByte ? (in[i * stride] >> bit) & 1U : 0U; });
}

// Writes packed bit i into bit `bit` of byte i * stride and keeps the other seven bits of that
// byte; a bit number above 7 writes nothing.
void ScatterBits(const void* bitSource, void* destination, uint32_t count, uint32_t bitAndStride)
{
    const uint32_t bit = bitAndStride & LowByteMask;
    if (bitSource == nullptr || destination == nullptr || bit > HighestBitInByte)
        return;
    const size_t stride = (bitAndStride >> StrideShift) & LowByteMask;
    uint8_t* out = Bytes(destination);
    const uint8_t mask = static_cast<uint8_t>(1U << bit);
    for (size_t i = 0; i < count; ++i) {
        uint8_t& byte = out[i * stride];
        byte = LoadBit(Bytes(bitSource), i) ? (byte | mask) : (byte & ~mask);
    }
}

namespace {
// The middle of the 32-bit range marks a zero difference, which lets a signed difference be stored
// unsigned.
constexpr uint32_t MidValue32 = 0x80000000U;

inline uint32_t Load32(const void* p, size_t i)
{
    return LoadSample<uint32_t>(Bytes(p) + i * 4);
}
inline void Store32(void* p, size_t i, uint32_t v)
{
    StoreSample(Bytes(p) + i * 4, v);
}
} // namespace

// Both inputs are halved before the subtraction, so results run from 1 to 0xFFFFFFFF without
// wrapping: a = b gives 0x80000000, a = 0xFFFFFFFF with b = 0 gives 0xFFFFFFFF, and the reverse
// gives 1. The low bit of each input is lost.
void HalfDifference32(void* destination, const void* a, const void* b, uint32_t count)
{
    if (destination == nullptr || a == nullptr || b == nullptr)
        return;
    for (size_t i = 0; i < count; ++i)
        Store32(destination, i, MidValue32 + (Load32(a, i) >> 1) - (Load32(b, i) >> 1));
}

// Takes half of the next sample minus half of the previous one, offset by MidValue32; at each end
// the missing neighbour is the sample itself, so the samples 0, 100, 200 give mid + 50, mid + 100,
// mid + 50.
void GradientLine32(uint32_t count, void* destination, const void* source)
{
    if (destination == nullptr || source == nullptr || count == 0)
        return;
    // The previous source sample is kept aside, so the destination may be the source.
    uint32_t previous = Load32(source, 0);
    for (size_t i = 0; i < count; ++i) {
        const uint32_t current = Load32(source, i);
        // Sample i + 1 is read before destination i + 1 is written, so in place it still holds the
        // source value.
        const uint32_t next = i + 1 < count ? Load32(source, i + 1) : current;
        Store32(destination, i, (next >> 1) - (previous >> 1) + MidValue32);
        previous = current;
    }
}

// Each of the `passes` in-place passes turns an inner sample into a quarter of each neighbour plus
// half of itself, and an end sample into three quarters of itself plus a quarter of its one
// neighbour; zero passes leave the line as it is.
void SmoothLine121(uint16_t passes, void* line, uint32_t count)
{
    if (line == nullptr || count < 2)
        return;
    for (uint32_t pass = 0; pass < passes; ++pass) {
        // The line is overwritten as the pass moves right, so previous keeps the unsmoothed left
        // neighbour, and the right neighbour is read before it is written.
        uint32_t previous = Load32(line, 0);
        const uint32_t first = Load32(line, 0);
        // Each term is shifted before the sum, so the total stays within 32 bits at the cost of
        // low bits; a flat line of 1000 stays 1000 (250 + 500 + 250).
        Store32(line, 0, (first >> 1) + (first >> 2) + (Load32(line, 1) >> 2));
        for (size_t i = 1; i + 1 < count; ++i) {
            const uint32_t current = Load32(line, i);
            Store32(line, i, (previous >> 2) + 2 * (current >> 2) + (Load32(line, i + 1) >> 2));
            previous = current;
        }
        const uint32_t last = Load32(line, count - 1);
        Store32(line, count - 1, (previous >> 2) + (last >> 2) + (last >> 1));
    }
}

// Filters across three lines: each destination sample is a quarter of a, half of centre and a
// quarter of b at the same index, with the same shift-before-add rounding.
void SmoothLines121(uint32_t count, const void* a, void* destination, const void* centre, const void* b)
{
    if (a == nullptr || destination == nullptr || centre == nullptr || b == nullptr)
        return;
    for (size_t i = 0; i < count; ++i)
        Store32(destination, i, (Load32(a, i) >> 2) + (Load32(centre, i) >> 1) + (Load32(b, i) >> 2));
}

namespace {
// Stores pick(destination, source) back into the destination at each index, so the destination is
// both input and output and repeated calls accumulate over several sources.
template <typename T, typename Pick>
void CombineInto(const void* source, uint32_t count, void* destination, Pick pick)
{
    if (source == nullptr || destination == nullptr)
        return;
    for (size_t i = 0; i < count; ++i) {
        uint8_t* out = Bytes(destination) + i * sizeof(T);
        StoreSample<T>(out, pick(LoadSample<T>(out), LoadSample<T>(Bytes(source) + i * sizeof(T))));
    }
}
} // namespace

void MaxBytes(const void* source, uint32_t count, void* destination)
{
    CombineInto<uint8_t>(source, count, destination, [](uint8_t x, uint8_t y) { return std::max(x, y); });
}
void MinBytes(const void* source, uint32_t count, void* destination)
{
    CombineInto<uint8_t>(source, count, destination, [](uint8_t x, uint8_t y) { return std::min(x, y); });
}
// 16-bit samples go through LoadSample and StoreSample and are compared as unsigned values.
void MaxWords(const void* source, uint32_t count, void* destination)
{
    CombineInto<uint16_t>(source, count, destination, [](uint16_t x, uint16_t y) { return std::max(x, y); });
}
void MinWords(const void* source, uint32_t count, void* destination)
{
    CombineInto<uint16_t>(source, count, destination, [](uint16_t x, uint16_t y) { return std::min(x, y); });
}
