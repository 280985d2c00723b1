#pragma once

#include <atomic>
#include <cstdint>

// One line of samples: the base of every raster class. A two-dimensional raster inherits the
// line virtually and uses it as its current row, so every operation here is also per-row
// machinery of every image.
//
// The depth of a line is one signed number, GetBitsPerPixel: positive for integer samples,
// negative for samples that are never rescaled (floats, palette indexes). Reads outside the line,
// on a line without a buffer or from a null row give 0; such writes change nothing. No operation
// reports an error.

class APalette;

// One pixel's colour in the full width of the line's channels (no scaling). Grey lines read it
// as R = G = B = value, A = 0, and write (R + G + B) / 3.
struct PixelRGB {
    uint32_t R = 0;
    uint32_t G = 0;
    uint32_t B = 0;
    uint32_t A = 0;
};

// A call of an operation the class does not provide: a bug in the caller. Aborts the program
// without a word; the debugger's backtrace names the operation.
[[noreturn]] void AbstractCall();

class Raster1DAbstract {
public:
    // References, read marks and write marks of the raster holding this line (see UsageCount.h).
    std::atomic<int32_t> UsageCount {0};
    // Data belongs to someone else: the line forgets it but never frees it.
    bool Borrowed = false;
    // Line length in pixels.
    uint32_t Size = 0;
    // Sample buffer from the C allocator, or null.
    uint8_t* Data = nullptr;

    Raster1DAbstract() = default;
    Raster1DAbstract(const Raster1DAbstract&) = delete;
    Raster1DAbstract& operator=(const Raster1DAbstract&) = delete;
    // Frees Data unless Borrowed. Derived classes never free Data themselves: a two-dimensional
    // raster frees its rows and clears Data first, so a selected row is freed exactly once.
    virtual ~Raster1DAbstract();

    // Makes room for `size` pixels and returns Data. The same size with a buffer present keeps
    // buffer and contents; size 0 frees the buffer and keeps Size. A new buffer is zero-filled.
    // When the allocation fails or the buffer would pass MaxByteLength, Size is still set and
    // Data is null.
    virtual uint8_t* AllocLine(uint32_t size);
    // Frees Data unless Borrowed, then Data = null and Size = 0. Rasters free all rows instead.
    virtual void FreeData();
    // The line-only FreeData, whatever the class.
    void FreeLine();
    // Clears every byte of the samples.
    virtual void ZeroFill();

    // Integer view of sample x (32 bits, unsigned).
    virtual uint32_t GetValue(uint32_t x) const;
    virtual double GetValueD(uint32_t x) const;
    virtual void SetValue(uint32_t x, uint32_t value) = 0;
    virtual void SetValueD(uint32_t x, double value);

    // Converts a whole line of another class into this one (this keeps its Size; no allocation).
    virtual void SetLine(const Raster1DAbstract* source);
    virtual void SetRGB(uint32_t x, const PixelRGB* pixel);
    // Converts this line into another one (the destination keeps its Size).
    virtual void GetLine(Raster1DAbstract* destination) const;
    // A null pixel does nothing.
    virtual void GetRGB(uint32_t x, PixelRGB* pixel) const;

    virtual int32_t GetBitsPerPixel() const;
    virtual uint32_t GetPixelCount() const;
    virtual uint8_t GetChannels() const;

    // Bit `plane` of every sample, packed eight pixels a byte, first pixel in the top bit.
    // The buffer holds (Size + 7) / 8 bytes.
    virtual void GetBitPlane(uint8_t* buffer, uint8_t plane) const;
    virtual void SetBitPlane(const uint8_t* buffer, uint8_t plane);
    // Bits shift..shift+7 of every sample, one byte per pixel; the buffer holds Size bytes.
    virtual void GetBytePlane(uint8_t* buffer, uint8_t shift) const;
    virtual void SetBytePlane(const uint8_t* buffer, uint8_t shift);

    // Lines have no palette: null.
    virtual APalette* GetPalette() const;
    // Abstract: aborts through AbstractCall.
    virtual void SetPalette(APalette* palette);

    // The same as the sample operations on a caller's row of this line's format, bounded by
    // this line's Size.
    virtual uint32_t GetValueRaw(const uint8_t* row, uint32_t x) const;
    virtual double GetValueRawD(const uint8_t* row, uint32_t x) const;
    virtual void SetValueRaw(uint8_t* row, uint32_t x, uint32_t value) = 0;
    virtual void SetValueRawD(uint8_t* row, uint32_t x, double value);

    // Converts a raw row of this line's format into another line.
    virtual void ReadRow(const uint8_t* row, Raster1DAbstract* destination) const;
    // Converts another line into a raw row of this line's format.
    virtual void WriteRow(uint8_t* row, const Raster1DAbstract* source);

protected:
    bool HasPixel(uint32_t x) const { return Data && x < Size; }
    bool RawPixel(const uint8_t* row, uint32_t x) const { return row && x < Size; }
    // The generic conversions of the base, for classes whose own ways do not cover a pair.
    void GenericSetLine(const Raster1DAbstract& source);
    // The start every one-channel SetLine / GetLine shares: true when there is nothing more to do,
    // because the other line is missing or has several channels and did the conversion itself.
    bool SetLineHandedOver(const Raster1DAbstract* source);
    bool GetLineHandedOver(Raster1DAbstract* destination) const;
    void GenericGetLine(Raster1DAbstract& destination) const;
};

// Reverses the pixel order of a line in place; nothing without a line or a buffer.
void MirrorLine(Raster1DAbstract* line);
// Reverses `count` pixels of depth `bits` (GetBitsPerPixel: float depths by their magnitude) in
// place: the Mirror routine of raster/PixelLine.h for its depth, byte groups through
// ReversePixelGroups for other whole-byte depths; nothing for other depths.
void MirrorPixels(uint8_t* buffer, uint32_t count, int32_t bits);
// Reverses the order of `count` groups of bits / 8 bytes each in place, keeping the bytes of
// each group in order; nothing when count < 2 or bits is not a multiple of 8.
void ReversePixelGroups(uint32_t count, uint8_t* buffer, int32_t bits);

// Grey line of one sample format. The formats (defined with the class) are:
// Grey1Sample packed bits, first pixel in the top bit; Grey2Sample four pixels a byte, first
// in bits 7-6; Grey4Sample two a byte, first in the high nibble; Grey8Sample, Grey16Sample,
// Grey24Sample, Grey32Sample, Grey64Sample little-endian words (the integer view of 64 bits is
// the high half).
template <class Sample> class Raster1DGrey : public virtual Raster1DAbstract {
public:
    uint32_t GetValue(uint32_t x) const override;
    double GetValueD(uint32_t x) const override;
    void SetValue(uint32_t x, uint32_t value) override;
    void SetValueD(uint32_t x, double value) override;
    void SetLine(const Raster1DAbstract* source) override;
    void GetLine(Raster1DAbstract* destination) const override;
    int32_t GetBitsPerPixel() const override;
    void GetBitPlane(uint8_t* buffer, uint8_t plane) const override;
    void SetBitPlane(const uint8_t* buffer, uint8_t plane) override;
    void GetBytePlane(uint8_t* buffer, uint8_t shift) const override;
    void SetBytePlane(const uint8_t* buffer, uint8_t shift) override;
    uint32_t GetValueRaw(const uint8_t* row, uint32_t x) const override;
    double GetValueRawD(const uint8_t* row, uint32_t x) const override;
    void SetValueRaw(uint8_t* row, uint32_t x, uint32_t value) override;
    void SetValueRawD(uint8_t* row, uint32_t x, double value) override;
};

struct Grey1Sample;
struct Grey2Sample;
struct Grey4Sample;
struct Grey8Sample;
struct Grey16Sample;
struct Grey24Sample;
struct Grey32Sample;
struct Grey64Sample;

extern template class Raster1DGrey<Grey1Sample>;
extern template class Raster1DGrey<Grey2Sample>;
extern template class Raster1DGrey<Grey4Sample>;
extern template class Raster1DGrey<Grey8Sample>;
extern template class Raster1DGrey<Grey16Sample>;
extern template class Raster1DGrey<Grey24Sample>;
extern template class Raster1DGrey<Grey32Sample>;
extern template class Raster1DGrey<Grey64Sample>;

using Raster1D_1Bit = Raster1DGrey<Grey1Sample>;
using Raster1D_2Bit = Raster1DGrey<Grey2Sample>;
using Raster1D_4Bit = Raster1DGrey<Grey4Sample>;
using Raster1D_8Bit = Raster1DGrey<Grey8Sample>;
using Raster1D_16Bit = Raster1DGrey<Grey16Sample>;
using Raster1D_24Bit = Raster1DGrey<Grey24Sample>;
using Raster1D_32Bit = Raster1DGrey<Grey32Sample>;
using Raster1D_64Bit = Raster1DGrey<Grey64Sample>;

// 4-bit palette indexes: the 4-bit layout with depth -4, so conversions copy them unscaled.
class Raster1D_4BitIDX : public Raster1D_4Bit {
public:
    int32_t GetBitsPerPixel() const override;
};

// Float samples on the integer line of the same width, whose bit and byte planes they keep
// (so those see the IEEE bits). The integer view maps through Min and Max:
// GetValue = low 32 bits of trunc((sample - Min) * (Max - Min)), SetValue stores
// Min + value / (Max - Min).
template <class Float, class IntegerLine> class Raster1DFloat : public IntegerLine {
public:
    Float Min = 0;
    Float Max = 1;

    uint32_t GetValue(uint32_t x) const override;
    double GetValueD(uint32_t x) const override;
    void SetValue(uint32_t x, uint32_t value) override;
    void SetValueD(uint32_t x, double value) override;
    int32_t GetBitsPerPixel() const override;
    uint32_t GetValueRaw(const uint8_t* row, uint32_t x) const override;
    double GetValueRawD(const uint8_t* row, uint32_t x) const override;
    void SetValueRaw(uint8_t* row, uint32_t x, uint32_t value) override;
    void SetValueRawD(uint8_t* row, uint32_t x, double value) override;
};

extern template class Raster1DFloat<float, Raster1D_32Bit>;
extern template class Raster1DFloat<double, Raster1D_64Bit>;

class Raster1D_32FltBit : public Raster1DFloat<float, Raster1D_32Bit> {
public:
    void SetLine(const Raster1DAbstract* source) override;
    void GetLine(Raster1DAbstract* destination) const override;
};

class Raster1D_64FltBit : public Raster1DFloat<double, Raster1D_64Bit> {
public:
    // 2^(depth mod 32) - 1 of the last integer line set into this one (0 for 32 and 64 bits):
    // GetLine rescales to the destination's range with it.
    uint32_t IntMax = 0;

    void SetLine(const Raster1DAbstract* source) override;
    void GetLine(Raster1DAbstract* destination) const override;
};
