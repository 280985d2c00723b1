/*
 * Describes each grey sample depth for the line conversions as a traits struct: Bits, the byte
 * Stride (0 where samples share a byte), the DirectBytePlanes flag, Load and Store of a 32-bit
 * integer view, and LoadD and StoreRawD for a double view. The formats below 64 bits take their
 * double view from IntegerSample, which reads through Load and writes through Store after
 * TruncLow32. Each format's clamping in Store therefore also governs stored doubles, unless the
 * format overrides StoreRawD. The route tables are keyed by the other line's depth and name the
 * whole-line routine for it; many of those routines go through PixelLineOps by entry.
 */
#pragma once

#include <array>
#include <climits>
#include <cstdint>
#include <cstring>

#include "raster/PixelLine.h"
#include "raster/PixelLineOps.h"
#include "raster/SampleMath.h"
#include "raster/internal/LineConvert.h"

// Sample formats of the grey lines: how one sample is read and written, whether byte planes at
// whole-byte shifts are copied straight from the samples, and which whole-line routine converts
// from (SetRoutes) or into (GetRoutes) a line of each other depth. Depths without a route take
// the generic conversion.

namespace Raster1DSampleDetail {

// The 8-bit clamp: Grey8Sample stores any value above it as 0xFF.
constexpr uint32_t ByteMax = 0xFF;
// 2^32 - 1 as a double, compared before TruncLow32 so that Grey32Sample saturates larger doubles.
constexpr double Word32Max = 4294967295.0;
// A 32-bit value times this is that value in both halves: 0x12345678 gives 0x1234567812345678. The
// product never overflows, as (2^32 - 1)(2^32 + 1) = 2^64 - 1.
constexpr uint64_t BothHalves = 0x100000001; // a 32-bit value repeated in a 64-bit word
constexpr uint32_t SampleBytes64 = 8;
// Offset of the byte that the two helpers below read from each 8-byte sample; on a little-endian
// host it is the most significant byte, the top of the high half that Grey64Sample::Load returns.
constexpr uint32_t TopByteOf64 = 7;

// memcpy lets the row be unaligned; x is widened to size_t before scaling, so the byte offset does
// not wrap at 32 bits.
template <class T> T LoadWord(const uint8_t* row, uint32_t x)
{
    T value;
    std::memcpy(&value, row + static_cast<size_t>(x) * sizeof(T), sizeof(T));
    return value;
}

template <class T> void StoreWord(uint8_t* row, uint32_t x, T value)
{
    std::memcpy(row + static_cast<size_t>(x) * sizeof(T), &value, sizeof(T));
}

// The top bit or top byte of each 64-bit sample.
inline void TopBitOf64(void* destination, const void* source, uint32_t count)
{
    // The last argument carries 7 in its low byte and the sample size 8 above it: 7 | 8 << 8 is
    // 0x807, as << binds tighter than |.
    GatherBits(destination, static_cast<const uint8_t*>(source) + TopByteOf64, count,
        (CHAR_BIT - 1) | SampleBytes64 << CHAR_BIT);
}

inline void TopByteOf64Samples(void* destination, const void* source, uint32_t count)
{
    // One byte per sample, stepping 8 bytes from offset 7.
    GatherBytes(destination, static_cast<const uint8_t*>(source) + TopByteOf64, count, SampleBytes64);
}

// Defaults: the double view is the integer view; doubles are stored truncated.
template <class Format> struct IntegerSample {
    // False here: the double view is the 32-bit Load, so LoadD is exact.
    static constexpr bool WholeSampleDouble = false;
    static double LoadD(const uint8_t* row, uint32_t x) { return Format::Load(row, x); }
    static void StoreRawD(uint8_t* row, uint32_t x, double value)
    {
        // The result goes through Format::Store, so the format's clamp applies: a Grey2 line
        // stores Packed::Mask for 9.0, and a Grey1 line stores 1 for any nonzero result.
        Format::Store(row, x, TruncLow32(value));
    }
};

} // namespace Raster1DSampleDetail

// Stride is 0 as samples are packed within bytes; Store keeps only whether the value is nonzero,
// so 2 stores 1.
struct Grey1Sample : Raster1DSampleDetail::IntegerSample<Grey1Sample> {
    using Packed = PackedSample<1>;
    static constexpr int32_t Bits = 1;
    static constexpr uint32_t Stride = 0;
    static constexpr bool DirectBytePlanes = false;
    static uint32_t Load(const uint8_t* row, uint32_t x) { return Packed::Get(row, x); }
    static void Store(uint8_t* row, uint32_t x, uint32_t value) { Packed::Put(row, x, value != 0); }
    // Both signs of 4, 8 and 16 share one packing routine; the 64-bit source reads only the top
    // bit of each sample.
    static constexpr std::array<LineRoute, 10> SetRoutes {{
        {2, Pack2To1},
        {4, Pack4To1},
        {-4, Pack4To1},
        {8, Pack8To1},
        {-8, Pack8To1},
        {16, Pack16To1},
        {-16, Pack16To1},
        {24, Pack24To1},
        {32, Pack32To1},
        {64, Raster1DSampleDetail::TopBitOf64},
    }};
    static constexpr std::array<LineRoute, 7> GetRoutes {{
        {2, Expand1To2},
        {4, Expand1To4},
        {8, Expand1To8},
        {16, Expand1To16},
        {24, Expand1To24},
        {32, Expand1To32},
        {64, Expand1To64},
    }};
};

// Store clamps rather than masks: a value above Packed::Mask stores Packed::Mask.
struct Grey2Sample : Raster1DSampleDetail::IntegerSample<Grey2Sample> {
    using Packed = PackedSample<2>;
    static constexpr int32_t Bits = 2;
    static constexpr uint32_t Stride = 0;
    static constexpr bool DirectBytePlanes = false;
    static uint32_t Load(const uint8_t* row, uint32_t x) { return Packed::Get(row, x); }
    static void Store(uint8_t* row, uint32_t x, uint32_t value)
    {
        Packed::Put(row, x, value > Packed::Mask ? Packed::Mask : value);
    }
    // Only a 1-bit line has a direct route into this depth.
    static constexpr std::array<LineRoute, 1> SetRoutes {{{1, Expand1To2}}};
    static constexpr std::array<LineRoute, 5> GetRoutes {{
        {1, Pack2To1},
        {8, Widen2To8},
        {16, Widen2To16},
        {24, Widen2To24},
        {32, Widen2To32},
    }};
};

// Store hands the value to Packed::Put without a clamp, unlike the 2-bit format.
struct Grey4Sample : Raster1DSampleDetail::IntegerSample<Grey4Sample> {
    using Packed = PackedSample<4>;
    static constexpr int32_t Bits = 4;
    static constexpr uint32_t Stride = 0;
    static constexpr bool DirectBytePlanes = false;
    static uint32_t Load(const uint8_t* row, uint32_t x) { return Packed::Get(row, x); }
    static void Store(uint8_t* row, uint32_t x, uint32_t value) { Packed::Put(row, x, value); }
    // The 8- and 16-bit routes go through PixelLineOps by entry; 24 and 32 bits use routines of
    // their own.
    static constexpr std::array<LineRoute, 5> SetRoutes {{
        {1, Expand1To4},
        {8, ViaPixelLineOps<PixelLineEntry::Narrow8To4>},
        {16, ViaPixelLineOps<PixelLineEntry::Narrow16To4>},
        {24, Narrow24To4},
        {32, Narrow32To4},
    }};
    static constexpr std::array<LineRoute, 6> GetRoutes {{
        {1, Pack4To1},
        {8, ViaPixelLineOps<PixelLineEntry::Widen4To8>},
        {16, ViaPixelLineOps<PixelLineEntry::Widen4To16>},
        {24, Widen4To24},
        {32, ViaPixelLineOps<PixelLineEntry::Widen4To32>},
        {64, ViaPixelLineOps<PixelLineEntry::Widen4To64>},
    }};
};

// One byte a sample, so byte planes are copied straight; Store clamps, so 300 stores 255.
struct Grey8Sample : Raster1DSampleDetail::IntegerSample<Grey8Sample> {
    static constexpr int32_t Bits = 8;
    static constexpr uint32_t Stride = 1;
    static constexpr bool DirectBytePlanes = true;
    static uint32_t Load(const uint8_t* row, uint32_t x) { return row[x]; }
    static void Store(uint8_t* row, uint32_t x, uint32_t value)
    {
        row[x] = static_cast<uint8_t>(
            value > Raster1DSampleDetail::ByteMax ? Raster1DSampleDetail::ByteMax : value);
    }
    // Above 255 stores 255, else the low byte of the truncation (so -1.0 stores 0xFF).
    static void StoreRawD(uint8_t* row, uint32_t x, double value)
    {
        // The check comes before truncation, so 255.5 stores 255, and 1e10 stores 255 rather than
        // its low byte.
        row[x] = value > Raster1DSampleDetail::ByteMax ? Raster1DSampleDetail::ByteMax
                                                       : static_cast<uint8_t>(TruncLow32(value));
    }
    // A 64-bit line gives the byte at offset 7 of each sample, with no rounding.
    static constexpr std::array<LineRoute, 7> SetRoutes {{
        {1, Expand1To8},
        {2, Widen2To8},
        {4, ViaPixelLineOps<PixelLineEntry::Widen4To8>},
        {16, ViaPixelLineOps<PixelLineEntry::Narrow16To8>},
        {24, Narrow24To8},
        {32, Narrow32To8},
        {64, Raster1DSampleDetail::TopByteOf64Samples},
    }};
    // Grey8ToRGB24 also serves Grey24Sample's route from 8 bits.
    static constexpr std::array<LineRoute, 6> GetRoutes {{
        {1, Pack8To1},
        {4, ViaPixelLineOps<PixelLineEntry::Narrow8To4>},
        {16, ViaPixelLineOps<PixelLineEntry::Widen8To16>},
        {24, Grey8ToRGB24},
        {32, ViaPixelLineOps<PixelLineEntry::Widen8To32>},
        {64, ViaPixelLineOps<PixelLineEntry::Widen8To64>},
    }};
};

// Two bytes a sample, read and written unaligned through memcpy.
struct Grey16Sample : Raster1DSampleDetail::IntegerSample<Grey16Sample> {
    static constexpr int32_t Bits = 16;
    static constexpr uint32_t Stride = 2;
    static constexpr bool DirectBytePlanes = false; // through the integer view, which a 5-6-5 line packs
    static uint32_t Load(const uint8_t* row, uint32_t x)
    {
        return Raster1DSampleDetail::LoadWord<uint16_t>(row, x);
    }
    static void Store(uint8_t* row, uint32_t x, uint32_t value)
    {
        // The cast keeps the low 16 bits with no clamp: 0x12345 stores 0x2345.
        Raster1DSampleDetail::StoreWord(row, x, static_cast<uint16_t>(value));
    }
    static constexpr std::array<LineRoute, 7> SetRoutes {{
        {1, Expand1To16},
        {2, Widen2To16},
        {4, ViaPixelLineOps<PixelLineEntry::Widen4To16>},
        {8, ViaPixelLineOps<PixelLineEntry::Widen8To16>},
        {24, Narrow24To16},
        {32, ViaPixelLineOps<PixelLineEntry::Narrow32To16>},
        {64, Narrow64To16},
    }};
    static constexpr std::array<LineRoute, 6> GetRoutes {{
        {1, Pack16To1},
        {4, ViaPixelLineOps<PixelLineEntry::Narrow16To4>},
        {8, ViaPixelLineOps<PixelLineEntry::Narrow16To8>},
        {24, Widen16To24},
        {32, ViaPixelLineOps<PixelLineEntry::Widen16To32>},
        {64, ViaPixelLineOps<PixelLineEntry::Widen16To64>},
    }};
};

// Three bytes a sample, least significant first whatever the host byte order.
struct Grey24Sample : Raster1DSampleDetail::IntegerSample<Grey24Sample> {
    static constexpr int32_t Bits = 24;
    static constexpr uint32_t Stride = 3;
    static constexpr bool DirectBytePlanes = true;
    static uint32_t Load(const uint8_t* row, uint32_t x)
    {
        const uint8_t* p = row + static_cast<size_t>(x) * Stride;
        // Built byte by byte, so no read goes past the sample's third byte: the bytes 0x56 0x34
        // 0x12 load as 0x123456.
        return p[0] | uint32_t {p[1]} << CHAR_BIT | uint32_t {p[2]} << (2 * CHAR_BIT);
    }
    static void Store(uint8_t* row, uint32_t x, uint32_t value)
    {
        uint8_t* p = row + static_cast<size_t>(x) * Stride;
        // Bits above 24 are dropped: 0x01ABCDEF writes EF CD AB.
        p[0] = static_cast<uint8_t>(value);
        p[1] = static_cast<uint8_t>(value >> CHAR_BIT);
        p[2] = static_cast<uint8_t>(value >> (2 * CHAR_BIT));
    }
    static constexpr std::array<LineRoute, 7> SetRoutes {{
        {1, Expand1To24},
        {2, Widen2To24},
        {4, Widen4To24},
        {8, Grey8ToRGB24},
        {16, Widen16To24},
        {32, Narrow32To24},
        {64, Narrow64To24},
    }};
    static constexpr std::array<LineRoute, 6> GetRoutes {{
        {1, Pack24To1},
        {4, Narrow24To4},
        {8, Narrow24To8},
        {16, Narrow24To16},
        {32, Widen24To32},
        {64, Widen24To64},
    }};
};

// Four bytes a sample; Store writes the full 32-bit value, so only StoreRawD needs a clamp.
struct Grey32Sample : Raster1DSampleDetail::IntegerSample<Grey32Sample> {
    static constexpr int32_t Bits = 32;
    static constexpr uint32_t Stride = 4;
    static constexpr bool DirectBytePlanes = true;
    static uint32_t Load(const uint8_t* row, uint32_t x)
    {
        return Raster1DSampleDetail::LoadWord<uint32_t>(row, x);
    }
    static void Store(uint8_t* row, uint32_t x, uint32_t value)
    {
        Raster1DSampleDetail::StoreWord(row, x, value);
    }
    // Above 2^32 - 1 stores all ones, else the low 32 bits of the truncation.
    static void StoreRawD(uint8_t* row, uint32_t x, double value)
    {
        // 4294967295.5 is above Word32Max and stores all ones; 4294967295.0 is not, so it goes
        // through TruncLow32.
        Store(row, x, value > Raster1DSampleDetail::Word32Max ? UINT32_MAX : TruncLow32(value));
    }
    // The -32 entries name the float conversions of PixelLineOps: FloatToInt32 here and
    // UInt32ToFloat in GetRoutes.
    static constexpr std::array<LineRoute, 8> SetRoutes {{
        {-32, ViaPixelLineOps<PixelLineEntry::FloatToInt32>},
        {1, Expand1To32},
        {2, Widen2To32},
        {4, ViaPixelLineOps<PixelLineEntry::Widen4To32>},
        {8, ViaPixelLineOps<PixelLineEntry::Widen8To32>},
        {16, ViaPixelLineOps<PixelLineEntry::Widen16To32>},
        {24, Widen24To32},
        {64, Narrow64To32},
    }};
    static constexpr std::array<LineRoute, 7> GetRoutes {{
        {-32, ViaPixelLineOps<PixelLineEntry::UInt32ToFloat>},
        {1, Pack32To1},
        {4, Narrow32To4},
        {8, Narrow32To8},
        {16, ViaPixelLineOps<PixelLineEntry::Narrow32To16>},
        {24, Narrow32To24},
        {64, ViaPixelLineOps<PixelLineEntry::Widen32To64>},
    }};
};

// The integer view is the high half; doubles see the whole sample.
struct Grey64Sample {
    // Not derived from IntegerSample: it has its own LoadD and StoreRawD over the whole 64 bits.
    static constexpr int32_t Bits = 64;
    static constexpr uint32_t Stride = 8;
    static constexpr bool DirectBytePlanes = true;
    // True: doubles read and write all 64 bits through LoadWhole and StoreWhole.
    static constexpr bool WholeSampleDouble = true;
    static uint64_t LoadWhole(const uint8_t* row, uint32_t x)
    {
        return Raster1DSampleDetail::LoadWord<uint64_t>(row, x);
    }
    static void StoreWhole(uint8_t* row, uint32_t x, uint64_t value)
    {
        Raster1DSampleDetail::StoreWord(row, x, value);
    }
    static uint32_t Load(const uint8_t* row, uint32_t x)
    {
        // The high 32 bits: 0x1234567800000000 loads as 0x12345678.
        return static_cast<uint32_t>(LoadWhole(row, x) >> 32);
    }
    static void Store(uint8_t* row, uint32_t x, uint32_t value)
    {
        // The value fills both halves, so Load gives it back: 0xFF stores 0x000000FF000000FF.
        StoreWhole(row, x, value * Raster1DSampleDetail::BothHalves);
    }
    // Above 2^53 the conversion to double may round.
    static double LoadD(const uint8_t* row, uint32_t x) { return static_cast<double>(LoadWhole(row, x)); }
    static void StoreRawD(uint8_t* row, uint32_t x, double value) { StoreWhole(row, x, TruncU64(value)); }
    // Neither table has a 2-bit route.
    static constexpr std::array<LineRoute, 6> SetRoutes {{
        {1, Expand1To64},
        {4, ViaPixelLineOps<PixelLineEntry::Widen4To64>},
        {8, ViaPixelLineOps<PixelLineEntry::Widen8To64>},
        {16, ViaPixelLineOps<PixelLineEntry::Widen16To64>},
        {24, Widen24To64},
        {32, ViaPixelLineOps<PixelLineEntry::Widen32To64>},
    }};
    // The 1- and 8-bit routes use the same helpers that the other formats list for their routes
    // from 64 bits.
    static constexpr std::array<LineRoute, 5> GetRoutes {{
        {1, Raster1DSampleDetail::TopBitOf64},
        {8, Raster1DSampleDetail::TopByteOf64Samples},
        {16, Narrow64To16},
        {24, Narrow64To24},
        {32, Narrow64To32},
    }};
};
