#pragma once

#include <algorithm>
#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "cpu/CpuDispatch.h"
#include "raster/PixelLine.h"
#include "raster/PixelLineOps.h"
#include "raster/YuvLines.h"

// The source layouts of camera frames, as families the line converters are built over. A family
// says how to read pixel x of a source line (Rgb: 8-bit channels, Luma: the Y byte), whether its
// grey and threshold views compare the luma or the channel sum, whether its lines are stored
// bottom-up, and which whole-line routines do the work of which modes (the other modes loop over
// the pixels). Pure functions, safe from any thread.

using PixelLineRoutine = void (*)(void* destination, const void* source, uint32_t count);
// A colour routine of a YUV family, which reads its samples with the frame's matrix.
using YuvLineRoutine = void (*)(void* destination, const void* source, uint32_t count, YuvMatrix matrix);

// A mode a family converts with a whole-line routine.
struct ModeRoutine {
    int mode;
    PixelLineRoutine routine;
};

struct PixelRgb8 {
    uint8_t r = 0;
    uint8_t g = 0;
    uint8_t b = 0;
};

namespace VideoPixel {

inline uint32_t LoadLe16(const uint8_t* p)
{
    return p[0] | static_cast<uint32_t>(p[1]) << 8;
}
inline uint32_t LoadLe32(const uint8_t* p)
{
    return p[0] | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16
        | static_cast<uint32_t>(p[3]) << 24;
}
inline uint32_t LoadBe32(const uint8_t* p)
{
    return p[3] | static_cast<uint32_t>(p[2]) << 8 | static_cast<uint32_t>(p[1]) << 16
        | static_cast<uint32_t>(p[0]) << 24;
}
inline uint8_t Byte(uint32_t v)
{
    return static_cast<uint8_t>(v & 0xFF);
}

// Whole-line helpers in the shape of a PixelLineRoutine.
inline void CopyLine8(void* destination, const void* source, uint32_t count)
{
    std::memcpy(destination, source, count);
}
inline void Narrow16To8Line(void* destination, const void* source, uint32_t count)
{
    PixelLineOps[PixelLineEntry::Narrow16To8](destination, source, count);
}
// Three 16-bit samples per pixel: their high bytes.
inline void Narrow48To24(void* destination, const void* source, uint32_t count)
{
    Narrow16To8Line(destination, source, 3 * count);
}

// Packed 4:2:2 colour by the fastest variant of this processor.
template <PackedYuvOrder Order>
void PackedYuvToRgb24(void* destination, const void* source, uint32_t count, YuvMatrix matrix)
{
    YuvLines->packedToRgb24[static_cast<size_t>(Order)](destination, source, count, matrix);
}
inline void Rgb24ToGreyAvg8(void* destination, const void* source, uint32_t count)
{
    YuvLines->rgb24ToGreyAvg8(destination, source, count);
}

// libyuv's routines in the shape of a PixelLineRoutine.
void SwapRB24Line(void* destination, const void* source, uint32_t count); // B, G, R to R, G, B
void Bgra32ToRgb24Line(void* destination, const void* source, uint32_t count);
void YuyvLumaLine(void* destination, const void* source, uint32_t count);
void UyvyLumaLine(void* destination, const void* source, uint32_t count);
// 16-bit 5-6-5 and x-5-5-5 pixels, each channel widened by repeating its top bits: colour by this
// processor's variant of raster/YuvLines.h, grey by the kernels and libyuv.
void Rgb565ToRgb24Line(void* destination, const void* source, uint32_t count);
void Rgb555ToRgb24Line(void* destination, const void* source, uint32_t count);
void Rgb565ToGreyAvg8Line(void* destination, const void* source, uint32_t count);
void Rgb555ToGreyAvg8Line(void* destination, const void* source, uint32_t count);
// Bytes B, G, R, A per pixel to the average of B, G and R, as RGB32ToGreyAvg8.
void Bgra32ToGreyAvg8Line(void* destination, const void* source, uint32_t count);
// Four 16-bit samples a pixel to the high bytes of the colours, or their average.
void A16R16G16B16ToRgb24Line(void* destination, const void* source, uint32_t count);
void A16B16G16R16ToRgb24Line(void* destination, const void* source, uint32_t count);
void Rgba64ToGreyAvg8Line(void* destination, const void* source, uint32_t count);
// Bytes V, U, Y, A per pixel: colour with the matrix, or the Y byte alone.
void AyuvToRgb24(void* destination, const void* source, uint32_t count, YuvMatrix matrix);
void AyuvLumaLine(void* destination, const void* source, uint32_t count);
// v210 colour with the matrix, exactly as raster/PixelLine.h's V210ToRGB24, and its luma as V210ToGrey8.
void V210ToRgb24Line(void* destination, const void* source, uint32_t count, YuvMatrix matrix);
void V210LumaLine(void* destination, const void* source, uint32_t count);

// The tables a palette's lines go through, made once from its 256 R, G, B triplets.
struct PaletteTables {
    explicit PaletteTables(const uint8_t* palette);
    std::array<uint32_t, 256> Colours {}; // R, G, B in bytes 0, 1, 2
    std::array<uint8_t, 3 * 256> Planes {}; // every entry's R, then every G, then every B
    std::array<uint8_t, 256> Greys {}; // the average of R, G and B
};

// 8-bit indexes to their entries' R, G, B or grey, in variants giving identical bytes: the one a
// processor of the level runs (as in raster/YuvLines.h); the Line routines run this processor's.
using IndexedLine = void (*)(uint8_t* out, const uint8_t* in, uint32_t count, const PaletteTables& tables);
IndexedLine IndexedRgb24Variant(CpuLevel level);
IndexedLine IndexedGreyVariant(CpuLevel level);
void IndexedRgb24Line(uint8_t* out, const uint8_t* in, uint32_t count, const PaletteTables& tables);
void IndexedGreyLine(uint8_t* out, const uint8_t* in, uint32_t count, const PaletteTables& tables);

// A vector kernel of camera/internal/VideoLineKernels.h: converts whole blocks from the start of a
// line and returns the pixels it converted; the line routine converts the rest.
using LineKernel = uint32_t (*)(uint8_t* out, const uint8_t* in, uint32_t count);
// The kernels and palette lines of one level. Below SSE2 a kernel converts nothing; from AVX2 on it
// runs the AVX2 kernel (from AVX-512 VBMI, for v210 luma, the AVX-512 one first) and then the SSE2
// kernel on the pixels left.
struct KernelRoutines {
    LineKernel ayuvLuma, bgra32Grey, rgb565Grey, rgb555Grey, v210Luma;
    LineKernel r210ToRgb24, r210Grey, a2r10g10b10ToRgb24, a2r10g10b10Grey, a2b10g10r10ToRgb24;
    IndexedLine indexedRgb24, indexedGrey;
};
// Those this processor runs (cpu/CpuDispatch.h), chosen while the camera library's statics are
// initialised and again by RestrictCpuFeatures.
extern constinit CpuDispatch<KernelRoutines> Kernels;

// 32-bit words of 10-bit channels (camera/VideoPixelFamilies.h's TenBitFamily) to the channels' top
// bytes, or their average (the same for every order of the channels).
void R210ToRgb24Line(void* destination, const void* source, uint32_t count);
void A2R10G10B10ToRgb24Line(void* destination, const void* source, uint32_t count);
void A2B10G10R10ToRgb24Line(void* destination, const void* source, uint32_t count);
void R210ToGreyAvg8Line(void* destination, const void* source, uint32_t count);
void A2R10G10B10ToGreyAvg8Line(void* destination, const void* source, uint32_t count);
// Three 16-bit samples a pixel: the high bytes with the first and third swapped, or their average.
void Narrow48To24SwapRBLine(void* destination, const void* source, uint32_t count);
void Rgb48ToGreyAvg8Line(void* destination, const void* source, uint32_t count);

} // namespace VideoPixel

// Defaults every family starts from.
struct VideoFamilyDefaults {
    static constexpr bool NeedsPalette = false;
    static constexpr bool SourceBottomUp = false;
    static constexpr bool ComparesLuma = false;
    static constexpr std::array<ModeRoutine, 0> Routines {};
};

// A YUV family converts colour by its YuvColour routine, with the frame's matrix.
template <class Family>
concept ReadsYuvColour = requires
{
    {
        Family::YuvColour
        } -> std::convertible_to<YuvLineRoutine>;
};

// A family whose object converts whole lines of a mode itself (through tables it holds).
template <class Family, int Mode>
concept ConvertsLines = requires(const Family& family, uint8_t* out, const uint8_t* line, uint32_t count)
{
    family.template ConvertLine<Mode>(out, line, count);
};

template <class Family> constexpr bool HasRoutine(int mode)
{
    for (const ModeRoutine& entry : Family::Routines)
        if (entry.mode == mode)
            return true;
    return false;
}

// The routine of a mode HasRoutine reports.
template <class Family> constexpr PixelLineRoutine RoutineOf(int mode)
{
    for (const ModeRoutine& entry : Family::Routines)
        if (entry.mode == mode)
            return entry.routine;
    return nullptr;
}

// 8-bit indexes into a palette of 256 R, G, B triplets; bottom-up like every RGB subtype. Colour
// and 8-bit grey lines go through tables of the palette made when the family is.
struct PaletteFamily : VideoFamilyDefaults {
    static constexpr bool NeedsPalette = true;
    static constexpr bool SourceBottomUp = true;
    const uint8_t* LinePalette;
    explicit PaletteFamily(const uint8_t* palette)
        : LinePalette(palette)
        , tables_(palette)
    {
    }
    PixelRgb8 Rgb(const uint8_t* line, uint32_t x) const
    {
        const uint8_t* entry = LinePalette + 3 * static_cast<size_t>(line[x]);
        return {entry[0], entry[1], entry[2]};
    }
    template <int Mode>
    void ConvertLine(uint8_t* out, const uint8_t* line, uint32_t count) const
        requires(Mode == 0x00 || Mode == 0x11)
    {
        if constexpr (Mode == 0x00)
            VideoPixel::IndexedRgb24Line(out, line, count, tables_);
        else
            VideoPixel::IndexedGreyLine(out, line, count, tables_);
    }

private:
    VideoPixel::PaletteTables tables_;
};

// 8-bit luma.
struct Gray8Family : VideoFamilyDefaults {
    static constexpr bool ComparesLuma = true;
    static uint8_t Luma(const uint8_t* line, uint32_t x) { return line[x]; }
    static constexpr std::array Routines {ModeRoutine {0x00, Grey8ToRGB24}, ModeRoutine {0x01, Grey8ToRGB24},
        ModeRoutine {0x11, VideoPixel::CopyLine8}};
};

// 16-bit little-endian RGB, five bits of red and blue and GreenBits of green; bottom-up. Each
// channel is widened by repeating its top bits, so the largest value becomes 255.
template <int GreenBits, PixelLineRoutine Colour, PixelLineRoutine Grey8>
struct Rgb16Family : VideoFamilyDefaults {
    static constexpr bool SourceBottomUp = true;
    template <int Bits> static uint8_t Widen(uint32_t value)
    {
        const uint32_t field = value & ((1U << Bits) - 1);
        return VideoPixel::Byte(field << (8 - Bits) | field >> (2 * Bits - 8));
    }
    static PixelRgb8 Rgb(const uint8_t* line, uint32_t x)
    {
        const uint32_t v = VideoPixel::LoadLe16(line + 2 * x);
        return {Widen<5>(v >> (5 + GreenBits)), Widen<GreenBits>(v >> 5), Widen<5>(v)};
    }
    static constexpr std::array Routines {ModeRoutine {0x00, Colour}, ModeRoutine {0x11, Grey8}};
};
using Rgb565Family = Rgb16Family<6, VideoPixel::Rgb565ToRgb24Line, VideoPixel::Rgb565ToGreyAvg8Line>;
using Rgb555Family = Rgb16Family<5, VideoPixel::Rgb555ToRgb24Line, VideoPixel::Rgb555ToGreyAvg8Line>;

// Packed 4:2:2, two bytes per pixel; the luma at byte 2x + LumaByte, read alone by the 8-bit
// grey routine.
template <uint32_t LumaByte, PackedYuvOrder Order, PixelLineRoutine Grey8>
struct Packed422Family : VideoFamilyDefaults {
    static constexpr bool ComparesLuma = true;
    static uint8_t Luma(const uint8_t* line, uint32_t x) { return line[2 * x + LumaByte]; }
    static constexpr YuvLineRoutine YuvColour = VideoPixel::PackedYuvToRgb24<Order>;
    static constexpr std::array Routines {ModeRoutine {0x11, Grey8}};
};
using UyvyFamily = Packed422Family<1, PackedYuvOrder::Uyvy, VideoPixel::UyvyLumaLine>;
using YuyvFamily = Packed422Family<0, PackedYuvOrder::Yuyv, VideoPixel::YuyvLumaLine>;
using YvyuFamily = Packed422Family<0, PackedYuvOrder::Yvyu, VideoPixel::YuyvLumaLine>;

// Bytes B, G, R (and A) per pixel; bottom-up.
template <size_t Bytes, PixelLineRoutine Colour, PixelLineRoutine Grey24, PixelLineRoutine Grey8>
struct BgrFamily : VideoFamilyDefaults {
    static constexpr bool SourceBottomUp = true;
    static PixelRgb8 Rgb(const uint8_t* line, uint32_t x)
    {
        const uint8_t* p = line + Bytes * x;
        return {p[2], p[1], p[0]};
    }
    static constexpr std::array Routines {
        ModeRoutine {0x00, Colour}, ModeRoutine {0x01, Grey24}, ModeRoutine {0x11, Grey8}};
};
using Bgr24Family = BgrFamily<3, VideoPixel::SwapRB24Line, BGR24ToGrey24, VideoPixel::Rgb24ToGreyAvg8>;
using Bgra32Family
    = BgrFamily<4, VideoPixel::Bgra32ToRgb24Line, BGR32ToGrey24, VideoPixel::Bgra32ToGreyAvg8Line>;

// Bytes V, U, Y, A per pixel.
struct AyuvFamily : VideoFamilyDefaults {
    static constexpr bool ComparesLuma = true;
    static uint8_t Luma(const uint8_t* line, uint32_t x) { return line[4 * x + 2]; }
    static constexpr YuvLineRoutine YuvColour = VideoPixel::AyuvToRgb24;
    static constexpr std::array Routines {
        ModeRoutine {0x11, VideoPixel::AyuvLumaLine}, ModeRoutine {0x12, VideoPixel::AyuvLumaLine}};
};

// 32-bit words of three 10-bit channels (and two ignored bits); each channel's top eight bits.
template <bool BigEndian, int RedShift, int BlueShift, PixelLineRoutine Colour, PixelLineRoutine Grey8>
struct TenBitFamily : VideoFamilyDefaults {
    static PixelRgb8 Rgb(const uint8_t* line, uint32_t x)
    {
        const uint8_t* p = line + 4 * x;
        const uint32_t v = BigEndian ? VideoPixel::LoadBe32(p) : VideoPixel::LoadLe32(p);
        return {VideoPixel::Byte(v >> RedShift), VideoPixel::Byte(v >> 12), VideoPixel::Byte(v >> BlueShift)};
    }
    static constexpr std::array Routines {ModeRoutine {0x00, Colour}, ModeRoutine {0x11, Grey8}};
};
using R210Family = TenBitFamily<true, 22, 2, VideoPixel::R210ToRgb24Line, VideoPixel::R210ToGreyAvg8Line>;
using A2R10G10B10Family
    = TenBitFamily<false, 22, 2, VideoPixel::A2R10G10B10ToRgb24Line, VideoPixel::A2R10G10B10ToGreyAvg8Line>;
using A2B10G10R10Family
    = TenBitFamily<false, 2, 22, VideoPixel::A2B10G10R10ToRgb24Line, VideoPixel::A2R10G10B10ToGreyAvg8Line>;

// Little-endian 16-bit samples, `Samples` per pixel, the first three being colours: the high
// byte of each.
template <size_t Samples, bool BlueFirst> struct Rgb16BitFamily : VideoFamilyDefaults {
    static PixelRgb8 Rgb(const uint8_t* line, uint32_t x)
    {
        const uint8_t* p = line + 2 * Samples * x;
        return BlueFirst ? PixelRgb8 {p[5], p[3], p[1]} : PixelRgb8 {p[1], p[3], p[5]};
    }
};
// Three samples: colour by narrowing the whole line, grey by the average of the narrowed samples.
template <bool BlueFirst, PixelLineRoutine Colour> struct Rgb48Family : Rgb16BitFamily<3, BlueFirst> {
    static constexpr std::array Routines {
        ModeRoutine {0x00, Colour}, ModeRoutine {0x11, VideoPixel::Rgb48ToGreyAvg8Line}};
};
using R16G16B16Family = Rgb48Family<false, VideoPixel::Narrow48To24>;
using B16G16R16Family = Rgb48Family<true, VideoPixel::Narrow48To24SwapRBLine>;
// Four samples: colour and grey by libyuv's 16-bit routines.
template <bool BlueFirst, PixelLineRoutine Colour> struct Rgb64Family : Rgb16BitFamily<4, BlueFirst> {
    static constexpr std::array Routines {
        ModeRoutine {0x00, Colour}, ModeRoutine {0x11, VideoPixel::Rgba64ToGreyAvg8Line}};
};
using A16R16G16B16Family = Rgb64Family<false, VideoPixel::A16R16G16B16ToRgb24Line>;
using A16B16G16R16Family = Rgb64Family<true, VideoPixel::A16B16G16R16ToRgb24Line>;

// v210: every mode by a v210 routine (colour by YuvColour); the threshold views threshold its grey bytes.
struct V210Family : VideoFamilyDefaults {
    static constexpr bool ComparesLuma = true;
    static constexpr YuvLineRoutine YuvColour = VideoPixel::V210ToRgb24Line;
    static constexpr std::array Routines {ModeRoutine {0x01, V210ToGrey24}, ModeRoutine {0x02, V210ToGrey24},
        ModeRoutine {0x11, VideoPixel::V210LumaLine}, ModeRoutine {0x12, VideoPixel::V210LumaLine}};
};

// Each byte becomes 255 when it reaches the threshold, else 0.
inline void ThresholdBytes(uint8_t* bytes, size_t count, int threshold)
{
    for (size_t i = 0; i < count; ++i)
        bytes[i] = bytes[i] >= threshold ? 255 : 0;
}
