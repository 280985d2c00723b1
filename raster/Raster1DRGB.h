#pragma once

#include <cstdint>

#include "raster/Raster1D.h"

// Colour lines: three (RGB) or four (RGBA) channels per pixel in the order R, G, B (, A),
// little-endian, nothing between pixels. Components are numbered channels * x + c.
//
// The integer view (GetValue, SetValue and their raw forms) is the packed value
// R | G << 8 | B << 16 (| A << 24), one byte per channel: the high byte of a 16-bit channel, the
// top byte of a 32-bit one; a byte b is written back as b * 257 or b * 0x01010101. PixelRGB
// carries the channels at their full width.
//
// Conversions between colour lines and grey lines are defined here: grey from colour is the
// mean (R + G + B) / 3 moved to the grey depth, colour from grey sets R = G = B, and a line with
// a fourth channel made from one without is opaque (A the largest sample, 1 for floats).
// Integer widening repeats the source bits, narrowing keeps the top bits; float channels and
// palette indexes move unscaled.

class Raster1DAbstractRGB : public virtual Raster1DAbstract {
public:
    uint8_t GetChannels() const override;
    void SetLine(const Raster1DAbstract* source) override;
    void GetLine(Raster1DAbstract* destination) const override;
    void SetRGB(uint32_t x, const PixelRGB* pixel) override;
    void GetRGB(uint32_t x, PixelRGB* pixel) const override;

    // Component `index` (channels * x + c); an index past the last component reads 0.
    virtual uint32_t GetComponent(uint32_t index) const = 0;
    // Stores a component; an index past the last component does nothing.
    virtual void SetComponent(uint32_t index, uint32_t value) = 0;
    // Copies a grey line into R, G and B (A opaque), moved to this line's channel width.
    virtual void SetLineFromGrey(const Raster1DAbstract* grey);
    virtual uint32_t Red(uint32_t x) const;
    virtual uint32_t Green(uint32_t x) const;
    virtual uint32_t Blue(uint32_t x) const;
    // The component operations on a caller's row of this line's format, bounded by Size;
    // a null row reads 0 and ignores writes.
    virtual uint32_t GetComponentRaw(const uint8_t* row, uint32_t index) const = 0;
    virtual void SetComponentRaw(uint8_t* row, uint32_t index, uint32_t value) = 0;

    void SetRed(uint32_t x, uint32_t value);
    void SetGreen(uint32_t x, uint32_t value);
    void SetBlue(uint32_t x, uint32_t value);

protected:
    // Colour-to-colour conversion pixel by pixel, from the last pixel to the first.
    static void ConvertPixels(const Raster1DAbstract& source, Raster1DAbstract& destination);
    // Grey line from this colour line: the mean of R, G and B.
    void GreyFromColour(Raster1DAbstract& grey) const;
};

// Components 4x + c; its conversions are those of the RGB base, which carry alpha between two
// RGBA lines and make pixels opaque when the source has no alpha.
class Raster1DAbstractRGBA : public virtual Raster1DAbstractRGB {
public:
    uint8_t GetChannels() const override;
    void SetRGB(uint32_t x, const PixelRGB* pixel) override;
    void GetRGB(uint32_t x, PixelRGB* pixel) const override;
};

// Channel formats of the concrete lines (defined with the classes).
struct Channel8;
struct Channel16;
struct Channel32;
struct ChannelFloat;

// Float channels map through Min and Max for their integer forms; integer channels have none.
template <class Channel> struct ChannelRange {
};
template <> struct ChannelRange<ChannelFloat> {
    float Min = 0.0F;
    float Max = 1.0F;
};

// Concrete colour line: `Channel` samples under the abstract base `Base` (RGB or RGBA).
template <class Channel, class Base>
class Raster1DColour : public virtual Base, public ChannelRange<Channel> {
public:
    Raster1DColour() = default;
    // Allocates `pixels` pixels with AllocLine.
    explicit Raster1DColour(uint32_t pixels);

    uint32_t GetValue(uint32_t x) const override;
    double GetValueD(uint32_t x) const override;
    void SetValue(uint32_t x, uint32_t value) override;
    void SetValueD(uint32_t x, double value) override;
    void SetLine(const Raster1DAbstract* source) override;
    void GetLine(Raster1DAbstract* destination) const override;
    void SetRGB(uint32_t x, const PixelRGB* pixel) override;
    void GetRGB(uint32_t x, PixelRGB* pixel) const override;
    int32_t GetBitsPerPixel() const override;
    void GetBytePlane(uint8_t* buffer, uint8_t shift) const override;
    void SetBytePlane(const uint8_t* buffer, uint8_t shift) override;
    uint32_t GetValueRaw(const uint8_t* row, uint32_t x) const override;
    double GetValueRawD(const uint8_t* row, uint32_t x) const override;
    void SetValueRaw(uint8_t* row, uint32_t x, uint32_t value) override;
    void SetValueRawD(uint8_t* row, uint32_t x, double value) override;

    uint32_t GetComponent(uint32_t index) const override;
    void SetComponent(uint32_t index, uint32_t value) override;
    uint32_t GetComponentRaw(const uint8_t* row, uint32_t index) const override;
    void SetComponentRaw(uint8_t* row, uint32_t index, uint32_t value) override;
};

extern template class Raster1DColour<Channel8, Raster1DAbstractRGB>;
extern template class Raster1DColour<Channel16, Raster1DAbstractRGB>;
extern template class Raster1DColour<Channel32, Raster1DAbstractRGB>;
extern template class Raster1DColour<ChannelFloat, Raster1DAbstractRGB>;
extern template class Raster1DColour<Channel8, Raster1DAbstractRGBA>;
extern template class Raster1DColour<Channel16, Raster1DAbstractRGBA>;
extern template class Raster1DColour<Channel32, Raster1DAbstractRGBA>;
extern template class Raster1DColour<ChannelFloat, Raster1DAbstractRGBA>;

using Raster1D_8BitRGB = Raster1DColour<Channel8, Raster1DAbstractRGB>;
using Raster1D_16BitRGB = Raster1DColour<Channel16, Raster1DAbstractRGB>;
using Raster1D_32BitRGB = Raster1DColour<Channel32, Raster1DAbstractRGB>;
using Raster1D_32FltBitRGB = Raster1DColour<ChannelFloat, Raster1DAbstractRGB>;
using Raster1D_8BitRGBA = Raster1DColour<Channel8, Raster1DAbstractRGBA>;
using Raster1D_16BitRGBA = Raster1DColour<Channel16, Raster1DAbstractRGBA>;
using Raster1D_32BitRGBA = Raster1DColour<Channel32, Raster1DAbstractRGBA>;
using Raster1D_32FltBitRGBA = Raster1DColour<ChannelFloat, Raster1DAbstractRGBA>;

// 5-6-5 pixels in one 16-bit word: R in bits 11-15, G in bits 5-10, B in bits 0-4. It keeps the
// depth (16), the bit planes and the raw double operations of the 16-bit grey line and counts
// as 8 bits per channel in conversions.
class Raster1D_16Bit565 : public Raster1D_16Bit, public virtual Raster1DAbstractRGB {
public:
    uint32_t GetValue(uint32_t x) const override;
    void SetValue(uint32_t x, uint32_t value) override;
    void SetLine(const Raster1DAbstract* source) override;
    void GetLine(Raster1DAbstract* destination) const override;
    void SetRGB(uint32_t x, const PixelRGB* pixel) override;
    void GetRGB(uint32_t x, PixelRGB* pixel) const override;
    uint8_t GetChannels() const override;
    uint32_t GetValueRaw(const uint8_t* row, uint32_t x) const override;
    void SetValueRaw(uint8_t* row, uint32_t x, uint32_t value) override;

    uint32_t GetComponent(uint32_t index) const override;
    void SetComponent(uint32_t index, uint32_t value) override;
    uint32_t GetComponentRaw(const uint8_t* row, uint32_t index) const override;
    void SetComponentRaw(uint8_t* row, uint32_t index, uint32_t value) override;
};
