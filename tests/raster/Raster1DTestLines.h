/*
 * Lists every line class by name with a factory for an empty instance, and adds helpers for buffer
 * size, buffer contents and repeatable filling. GreyLineKinds and ColourLineKinds build their
 * lists once in function-local statics. AllLineKinds copies both into a new vector on each call.
 * BufferBytes, Bytes and FillPattern all take the byte count from Size and the absolute bits per
 * pixel, so Data must hold at least that many bytes.
 */
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "raster/Raster1DRGB.h"

// Every line class, built empty by name, for tables that run over all of them.
struct LineKind {
    std::string name;
    std::function<std::unique_ptr<Raster1DAbstract>()> make;
    bool integerScale; // integer samples on a scale (not floats, not palette indexes)
};

template <class Line> LineKind Kind(const char* name, bool integerScale = true)
{
    // The lambda captures nothing, so each call of make builds a fresh line with no buffer.
    return {name, [] { return std::make_unique<Line>(); }, integerScale};
}

inline const std::vector<LineKind>& GreyLineKinds()
{
    static const std::vector<LineKind> kinds = {
        Kind<Raster1D_1Bit>("1Bit"),
        Kind<Raster1D_2Bit>("2Bit"),
        Kind<Raster1D_4Bit>("4Bit"),
        Kind<Raster1D_4BitIDX>("4BitIDX", false),
        Kind<Raster1D_8Bit>("8Bit"),
        Kind<Raster1D_16Bit>("16Bit"),
        Kind<Raster1D_24Bit>("24Bit"),
        Kind<Raster1D_32Bit>("32Bit"),
        Kind<Raster1D_64Bit>("64Bit"),
        Kind<Raster1D_32FltBit>("32FltBit", false),
        Kind<Raster1D_64FltBit>("64FltBit", false),
    };
    return kinds;
}

inline const std::vector<LineKind>& ColourLineKinds()
{
    static const std::vector<LineKind> kinds = {
        Kind<Raster1D_16Bit565>("16Bit565"),
        Kind<Raster1D_8BitRGB>("8BitRGB"),
        Kind<Raster1D_16BitRGB>("16BitRGB"),
        Kind<Raster1D_32BitRGB>("32BitRGB"),
        Kind<Raster1D_32FltBitRGB>("32FltBitRGB", false),
        Kind<Raster1D_8BitRGBA>("8BitRGBA"),
        Kind<Raster1D_16BitRGBA>("16BitRGBA"),
        Kind<Raster1D_32BitRGBA>("32BitRGBA"),
        Kind<Raster1D_32FltBitRGBA>("32FltBitRGBA", false),
    };
    return kinds;
}

inline std::vector<LineKind> AllLineKinds()
{
    std::vector<LineKind> all = GreyLineKinds();
    all.insert(all.end(), ColourLineKinds().begin(), ColourLineKinds().end());
    return all;
}

inline std::unique_ptr<Raster1DAbstract> MakeLine(const LineKind& kind, uint32_t pixels)
{
    auto line = kind.make();
    line->AllocLine(pixels);
    return line;
}

// Bytes of a line's buffer.
inline size_t BufferBytes(const Raster1DAbstract& line)
{
    // A negative depth marks a float line. Widening to 64 bits before negating and multiplying
    // keeps Size × bits from wrapping, as with 2^31 pixels of 24 bits.
    const int64_t bits
        = line.GetBitsPerPixel() < 0 ? -int64_t {line.GetBitsPerPixel()} : line.GetBitsPerPixel();
    // Rounds a partial byte up: ten 2-bit pixels give (20 + 7) / 8 = 3.
    return static_cast<size_t>((line.Size * bits + 7) / 8);
}

inline std::vector<uint8_t> Bytes(const Raster1DAbstract& line)
{
    return std::vector<uint8_t>(line.Data, line.Data + BufferBytes(line));
}

// Fills a line's buffer with bytes from a fixed pseudo-random sequence.
inline void FillPattern(Raster1DAbstract& line, uint32_t seed)
{
    // The same seed always yields the same bytes, so two lines filled with one seed match byte for
    // byte.
    uint32_t state = seed * 2654435761U + 1;
    for (size_t i = 0; i < BufferBytes(line); ++i) {
        state = state * 1103515245U + 12345U;
        // Each byte comes from bits 16 to 23 of the running state.
        line.Data[i] = static_cast<uint8_t>(state >> 16);
    }
}
