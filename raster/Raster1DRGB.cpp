/*
 * Implements one-pixel-row colour rasters: generic RGB and RGBA line behaviour built on
 * per-component access, a templated line whose channels are 8-, 16- or 32-bit integers or floats,
 * and a 5-6-5 packed 16-bit line. Copying between lines tries, in order, a whole-line routine
 * picked from a table keyed by the other line's bits per pixel (negative for float), a plain
 * memcpy when channel count and depth match, and finally a per-pixel pass through GetRGB and
 * SetRGB with each channel rescaled between widths. Grey lines are filled by repeating the grey
 * value into R, G and B, and are read back as the mean of the three. The single-value form of a
 * pixel packs one byte per channel, red lowest.
 */
#include "raster/Raster1DRGB.h"

#include <algorithm>
#include <array>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstring>
#include <type_traits>

#include "raster/PixelLine.h"
#include "raster/PixelLineOps.h"
#include "raster/SampleMath.h"
#include "raster/internal/LineConvert.h"

namespace {

constexpr uint32_t ByteMask = 0xFF;
constexpr uint32_t RgbChannels = 3;
constexpr uint32_t RgbaChannels = 4;
constexpr uint32_t AlphaChannel = 3;
constexpr float ThirdOfSum = 0.33333334F; // grey of a float pixel: (R + G + B) times this

// Bytes in a line of `pixels` pixels. Float lines report a negated bit count, so its magnitude is
// used. When CheckedByteLength gives no value the length is 0, and a memcpy of that length copies
// nothing.
size_t LineBytes(uint32_t pixels, int32_t bits)
{
    const uint32_t magnitude
        = bits < 0 ? static_cast<uint32_t>(-static_cast<int64_t>(bits)) : static_cast<uint32_t>(bits);
    return static_cast<size_t>(CheckedByteLength(pixels, magnitude).value_or(0));
}

// Whether `index` is a component of a line of `pixels` pixels of `channels` channels.
bool ComponentInLine(uint32_t index, uint32_t pixels, uint32_t channels)
{
    // Widened to 64 bits so pixels times channels cannot wrap: with pixels near 2^32 and 4
    // channels, a 32-bit product would wrap to a small number and let out-of-range indices pass.
    return uint64_t {index} < uint64_t {pixels} * channels;
}

// Whole-line routines between 8-bit grey and 8-bit colour lines, the common pairs of previews
// and file formats.
struct GreyColourRoute {
    int32_t colourBits;
    int32_t greyBits;
    LineRoutine convert;
};

// Each table is searched for an exact match of both lines' bits per pixel. Only 8-bit grey to
// 24-bit colour, and 24- or 32-bit colour to 8-bit grey, have routines; every other pair takes the
// per-pixel loop.
constexpr std::array<GreyColourRoute, 1> GreyToColourRoutes {{{24, 8, Grey8ToRGB24}}};
constexpr std::array<GreyColourRoute, 2> ColourToGreyRoutes {{
    {24, 8, RGB24ToGreyAvg8},
    {32, 8, RGB32ToGreyAvg8},
}};

template <size_t N>
LineRoutine FindGreyColourRoute(const std::array<GreyColourRoute, N>& routes, const Raster1DAbstract& colour,
    const Raster1DAbstract& grey)
{
    for (const GreyColourRoute& route : routes)
        if (route.colourBits == colour.GetBitsPerPixel() && route.greyBits == grey.GetBitsPerPixel())
            return route.convert;
    return nullptr;
}

// The alpha of an opaque pixel in a line with a fourth channel: its largest integer sample, 1
// for float channels.
uint32_t OpaqueAlpha(const Raster1DAbstract& line)
{
    const uint32_t width = ChannelWidth(line);
    // A ChannelWidth of 0 is taken as a float channel. The shift is done in 64 bits so a 32-bit
    // channel gives 2^32 - 1 instead of an undefined 32-bit shift; an 8-bit channel gives 255.
    return width == 0 ? 1 : static_cast<uint32_t>((uint64_t {1} << width) - 1);
}

// Rescales all four channels, alpha included, from a `from`-bit to a `to`-bit width with MoveBits;
// callers overwrite alpha when the source has none.
void MoveChannels(PixelRGB& pixel, uint32_t from, uint32_t to)
{
    pixel.R = MoveBits(pixel.R, from, to);
    pixel.G = MoveBits(pixel.G, from, to);
    pixel.B = MoveBits(pixel.B, from, to);
    pixel.A = MoveBits(pixel.A, from, to);
}

} // namespace

// ---- Raster1DAbstractRGB ----

uint8_t Raster1DAbstractRGB::GetChannels() const
{
    return RgbChannels;
}

// Grey sources are widened by SetLineFromGrey. A source of the same channel count and depth is
// copied byte for byte over the shorter of the two lengths. Anything else, such as RGBA into RGB
// or 16-bit into 8-bit, goes pixel by pixel through ConvertPixels. A null line or null buffer on
// either side leaves this line unchanged.
void Raster1DAbstractRGB::SetLine(const Raster1DAbstract* source)
{
    if (!source || !Data || !source->Data)
        return;
    if (source->GetChannels() == 1)
        SetLineFromGrey(source);
    else if (source->GetChannels() == GetChannels() && source->GetBitsPerPixel() == GetBitsPerPixel())
        std::memcpy(Data, source->Data, LineBytes(std::min(Size, source->Size), GetBitsPerPixel()));
    else
        ConvertPixels(*source, *this);
}

// Mirror of SetLine: grey destinations get the channel mean, matching formats are copied over the
// shorter length, and others are converted pixel by pixel.
void Raster1DAbstractRGB::GetLine(Raster1DAbstract* destination) const
{
    if (!destination || !Data || !destination->Data)
        return;
    if (destination->GetChannels() == 1)
        GreyFromColour(*destination);
    else if (destination->GetChannels() == GetChannels()
        && destination->GetBitsPerPixel() == GetBitsPerPixel())
        std::memcpy(destination->Data, Data, LineBytes(std::min(Size, destination->Size), GetBitsPerPixel()));
    else
        ConvertPixels(*this, *destination);
}

// Components lie pixel after pixel, so pixel x starts at GetChannels() * x. Through the virtual
// call an RGBA line uses a stride of 4, and its alpha component is left untouched here.
void Raster1DAbstractRGB::SetRGB(uint32_t x, const PixelRGB* pixel)
{
    if (!pixel || x >= Size)
        return;
    const uint32_t first = GetChannels() * x;
    SetComponent(first, pixel->R);
    SetComponent(first + 1, pixel->G);
    SetComponent(first + 2, pixel->B);
}

// This RGB version always reports alpha as 0. An out-of-range x gives an all-zero pixel because
// Red, Green and Blue return 0 there.
void Raster1DAbstractRGB::GetRGB(uint32_t x, PixelRGB* pixel) const
{
    if (!pixel)
        return;
    pixel->R = Red(x);
    pixel->G = Green(x);
    pixel->B = Blue(x);
    pixel->A = 0;
}

void Raster1DAbstractRGB::SetLineFromGrey(const Raster1DAbstract* grey)
{
    if (!grey || !Data || !grey->Data)
        return;
    const uint32_t n = std::min(Size, grey->Size);
    // An 8-bit grey line into a 24-bit colour line uses the whole-line routine over the shorter
    // length and skips the loop.
    if (const LineRoutine convert = FindGreyColourRoute(GreyToColourRoutes, *this, *grey)) {
        convert(Data, grey->Data, n);
        return;
    }
    const uint32_t from = ChannelWidth(*grey);
    const uint32_t to = ChannelWidth(*this);
    // Opaque alpha for RGBA lines. For RGB lines the 0 is passed to SetRGB, which writes only R, G
    // and B.
    const uint32_t alpha = GetChannels() == RgbaChannels ? OpaqueAlpha(*this) : 0;
    // Runs x from n - 1 down to 0. With n equal to 0 the body never runs, and the unsigned counter
    // never wraps into the loop.
    for (uint32_t x = n; x-- > 0;) {
        if (from == 0 && to == 0 && grey->GetBitsPerPixel() < 0) {
            // Float to float keeps the fraction.
            SetValueD(x, grey->GetValueD(x));
            // The value path carries no alpha, so an RGBA line gets its opaque alpha written here,
            // component 4x + 3.
            if (GetChannels() == RgbaChannels)
                SetComponent(RgbaChannels * x + AlphaChannel, alpha);
            continue;
        }
        // Integer case: the grey value is rescaled from the grey width to the colour channel width
        // and repeated into R, G and B, with the opaque alpha for RGBA lines.
        const uint32_t value = MoveBits(grey->GetValue(x), from, to);
        const PixelRGB pixel {value, value, value, alpha};
        SetRGB(x, &pixel);
    }
}

// Reads return 0, and writes are ignored, for x at or past Size. The component index is the
// pixel's first component plus 0, 1 or 2.
uint32_t Raster1DAbstractRGB::Red(uint32_t x) const
{
    return x < Size ? GetComponent(GetChannels() * x) : 0;
}

uint32_t Raster1DAbstractRGB::Green(uint32_t x) const
{
    return x < Size ? GetComponent(GetChannels() * x + 1) : 0;
}

uint32_t Raster1DAbstractRGB::Blue(uint32_t x) const
{
    return x < Size ? GetComponent(GetChannels() * x + 2) : 0;
}

void Raster1DAbstractRGB::SetRed(uint32_t x, uint32_t value)
{
    if (x < Size)
        SetComponent(GetChannels() * x, value);
}

void Raster1DAbstractRGB::SetGreen(uint32_t x, uint32_t value)
{
    if (x < Size)
        SetComponent(GetChannels() * x + 1, value);
}

void Raster1DAbstractRGB::SetBlue(uint32_t x, uint32_t value)
{
    if (x < Size)
        SetComponent(GetChannels() * x + 2, value);
}

// Works for any pair of lines, each read and written through its own virtual GetRGB and SetRGB,
// over the shorter of the two lengths.
void Raster1DAbstractRGB::ConvertPixels(const Raster1DAbstract& source, Raster1DAbstract& destination)
{
    const uint32_t from = ChannelWidth(source);
    const uint32_t to = ChannelWidth(destination);
    const uint32_t n = std::min(source.Size, destination.Size);
    // A source without alpha gives opaque pixels.
    const bool addAlpha = destination.GetChannels() == RgbaChannels && source.GetChannels() != RgbaChannels;
    const uint32_t alpha = addAlpha ? OpaqueAlpha(destination) : 0;
    for (uint32_t x = n; x-- > 0;) {
        PixelRGB pixel;
        source.GetRGB(x, &pixel);
        // Alpha is rescaled too, so an RGBA source keeps its alpha at the destination's width.
        MoveChannels(pixel, from, to);
        if (addAlpha)
            pixel.A = alpha;
        destination.SetRGB(x, &pixel);
    }
}

void Raster1DAbstractRGB::GreyFromColour(Raster1DAbstract& grey) const
{
    const uint32_t n = std::min(Size, grey.Size);
    // 24- and 32-bit colour into 8-bit grey use the averaging routines; other depths use the loop.
    if (const LineRoutine convert = FindGreyColourRoute(ColourToGreyRoutes, *this, grey)) {
        convert(grey.Data, Data, n);
        return;
    }
    const uint32_t from = ChannelWidth(*this);
    const uint32_t to = ChannelWidth(grey);
    for (uint32_t x = 0; x < n; ++x) {
        if (from == 0 && to == 0 && grey.GetBitsPerPixel() < 0) {
            grey.SetValueD(x, GetValueD(x)); // float to float keeps the fraction
            continue;
        }
        PixelRGB pixel;
        GetRGB(x, &pixel);
        // The sum is taken in 64 bits because three 32-bit channels can exceed 2^32. For example,
        // R 200, G 100, B 0 give a mean of 100, which is then rescaled to the grey width. Alpha
        // takes no part.
        const auto mean = static_cast<uint32_t>((uint64_t {pixel.R} + pixel.G + pixel.B) / 3);
        grey.SetValue(x, MoveBits(mean, from, to));
    }
}

// ---- Raster1DAbstractRGBA ----

uint8_t Raster1DAbstractRGBA::GetChannels() const
{
    return RgbaChannels;
}

void Raster1DAbstractRGBA::SetRGB(uint32_t x, const PixelRGB* pixel)
{
    // The bound is checked here as well, so the alpha write is skipped along with the colour.
    if (!pixel || x >= Size)
        return;
    Raster1DAbstractRGB::SetRGB(x, pixel);
    SetComponent(RgbaChannels * x + AlphaChannel, pixel->A);
}

void Raster1DAbstractRGBA::GetRGB(uint32_t x, PixelRGB* pixel) const
{
    if (!pixel)
        return;
    Raster1DAbstractRGB::GetRGB(x, pixel);
    // Out-of-range pixels get alpha 0, matching the zero colour the base reports.
    pixel->A = x < Size ? GetComponent(RgbaChannels * x + AlphaChannel) : 0;
}

// ---- Channel formats ----

// Integer channels: components are the channel itself; the packed byte is its top byte, and a
// byte is written back repeated over the channel.
template <class T, uint32_t ByteRepeat> struct IntegerChannel {
    using Type = T;
    static constexpr bool IsFloat = false;
    // The shift is 0 for 8-bit, 8 for 16-bit and 24 for 32-bit channels, so Byte keeps the most
    // significant byte: 0x1234 gives 0x12.
    static constexpr uint32_t TopByteShift = (sizeof(T) - 1) * CHAR_BIT;
    uint32_t Component(T channel) const { return channel; }
    // Values wider than the channel are cut to their low bits by the cast.
    T FromComponent(uint32_t value) const { return static_cast<T>(value); }
    uint32_t Byte(T channel) const { return static_cast<uint32_t>(channel) >> TopByteShift; }
    // Multiplying by ByteRepeat copies the byte into every byte of the channel: 0xAB gives 0xABAB
    // in 16 bits and 0xABABABAB in 32. A byte of 0xFF therefore maps to the channel's largest
    // value.
    T FromByte(uint32_t byte) const { return static_cast<T>(byte * ByteRepeat); }
};

// ByteRepeat has a 1 in the low bit of each byte of the channel type.
struct Channel8 : IntegerChannel<uint8_t, 0x1> { };
struct Channel16 : IntegerChannel<uint16_t, 0x101> { };
struct Channel32 : IntegerChannel<uint32_t, 0x01010101> { };

// Float channels carry no mapping of their own; MapOf builds a FloatChannelMap from the line's Min
// and Max instead.
struct ChannelFloat {
    using Type = float;
    static constexpr bool IsFloat = true;
};

namespace {

// Float channels through the line's Min and Max.
struct FloatChannelMap {
    double min;
    double max;
    // Converting a finite double outside float range to float is undefined in C++, so such values
    // become a signed infinity. NaN and infinities pass through the cast unchanged.
    static float ToFloat(double value)
    {
        if (std::isfinite(value) && std::fabs(value) > FLT_MAX)
            return value > 0 ? HUGE_VALF : -HUGE_VALF;
        return static_cast<float>(value);
    }
    uint32_t Component(float channel) const { return TruncLow32((channel - min) * (max - min)); }
    float FromComponent(uint32_t value) const { return ToFloat((value + min) / (max - min)); }
    // Byte keeps the low 8 bits of Component, so a float pixel's packed value comes from the same
    // scaling as its components.
    uint32_t Byte(float channel) const { return Component(channel) & ByteMask; }
    float FromByte(uint32_t byte) const { return ToFloat(min + byte / (max - min)); }
};

// Channel count from the base class: 4 for the RGBA base, 3 for any other.
template <class Base>
constexpr uint32_t ChannelsOf = std::is_same_v<Base, Raster1DAbstractRGBA> ? RgbaChannels : RgbChannels;

// Gives an object with the same Component, FromComponent, Byte and FromByte members for every
// channel kind, so the packing and component code below is written only once. Integer lines get
// the channel struct itself; float lines get a map over the line's Min and Max.
template <class Channel, class Base> auto MapOf(const Raster1DColour<Channel, Base>& line)
{
    if constexpr (Channel::IsFloat)
        return FloatChannelMap {line.Min, line.Max};
    else
        return Channel {};
}

// The index counts channels, not bytes. memcpy reads and writes at any alignment, and the 64-bit
// index keeps pixel times channels from wrapping.
template <class T> T LoadChannel(const uint8_t* row, uint64_t index)
{
    T value;
    std::memcpy(&value, row + index * sizeof(T), sizeof(T));
    return value;
}

template <class T> void StoreChannel(uint8_t* row, uint64_t index, T value)
{
    std::memcpy(row + index * sizeof(T), &value, sizeof(T));
}

// Whole-line routines for another line of the same channel count, by its depth; they run only
// when the line read from is at least as long as the line written.
template <class Channel, uint32_t Channels> struct ColourRoutes;

// Keys are the other line's bits per pixel, negative for float. Set routines read that line into
// this one, and Get routines write this line into it; both are called with the sample count,
// channels times pixels. An empty table, as for Get on 8- and 16-bit RGB lines, or a depth not
// listed, sends the call to the generic path.
template <> struct ColourRoutes<Channel8, RgbChannels> {
    static constexpr std::array<LineRoute, 3> Set {{
        {24, CopySamples<1>},
        {48, ViaPixelLineOps<PixelLineEntry::Narrow16To8>},
        {96, Narrow32To8},
    }};
    static constexpr std::array<LineRoute, 0> Get {};
};

template <> struct ColourRoutes<Channel16, RgbChannels> {
    static constexpr std::array<LineRoute, 3> Set {{
        {24, ViaPixelLineOps<PixelLineEntry::Widen8To16>},
        {48, CopySamples<2>},
        {96, ViaPixelLineOps<PixelLineEntry::Narrow32To16>},
    }};
    static constexpr std::array<LineRoute, 0> Get {};
};

template <> struct ColourRoutes<Channel32, RgbChannels> {
    static constexpr std::array<LineRoute, 4> Set {{
        {24, ViaPixelLineOps<PixelLineEntry::Widen8To32>},
        {48, ViaPixelLineOps<PixelLineEntry::Widen16To32>},
        {96, CopySamples<4>},
        {-96, ViaPixelLineOps<PixelLineEntry::FloatToInt32>},
    }};
    static constexpr std::array<LineRoute, 4> Get {{
        {24, Narrow32To8},
        {48, ViaPixelLineOps<PixelLineEntry::Narrow32To16>},
        {96, CopySamples<4>},
        {-96, ViaPixelLineOps<PixelLineEntry::UInt32ToFloat>},
    }};
};

// Float lines convert through these tables only to and from 32-bit integer lines.
template <> struct ColourRoutes<ChannelFloat, RgbChannels> {
    static constexpr std::array<LineRoute, 1> Set {{{96, ViaPixelLineOps<PixelLineEntry::UInt32ToFloat>}}};
    static constexpr std::array<LineRoute, 1> Get {{{96, ViaPixelLineOps<PixelLineEntry::FloatToInt32>}}};
};

template <> struct ColourRoutes<Channel8, RgbaChannels> {
    static constexpr std::array<LineRoute, 3> Set {{
        {32, CopySamples<1>},
        {64, ViaPixelLineOps<PixelLineEntry::Narrow16To8>},
        {128, Narrow32To8},
    }};
    static constexpr std::array<LineRoute, 3> Get {{
        {32, CopySamples<1>},
        {64, ViaPixelLineOps<PixelLineEntry::Widen8To16>},
        {128, ViaPixelLineOps<PixelLineEntry::Widen8To32>},
    }};
};

template <> struct ColourRoutes<Channel16, RgbaChannels> {
    static constexpr std::array<LineRoute, 3> Set {{
        {32, ViaPixelLineOps<PixelLineEntry::Widen8To16>},
        {64, CopySamples<2>},
        {128, ViaPixelLineOps<PixelLineEntry::Narrow32To16>},
    }};
    static constexpr std::array<LineRoute, 3> Get {{
        {32, ViaPixelLineOps<PixelLineEntry::Narrow16To8>},
        {64, CopySamples<2>},
        {128, ViaPixelLineOps<PixelLineEntry::Widen16To32>},
    }};
};

template <> struct ColourRoutes<Channel32, RgbaChannels> {
    static constexpr std::array<LineRoute, 4> Set {{
        {32, ViaPixelLineOps<PixelLineEntry::Widen8To32>},
        {64, ViaPixelLineOps<PixelLineEntry::Widen16To32>},
        {128, CopySamples<4>},
        {-128, ViaPixelLineOps<PixelLineEntry::FloatToInt32>},
    }};
    static constexpr std::array<LineRoute, 4> Get {{
        {32, Narrow32To8},
        {64, ViaPixelLineOps<PixelLineEntry::Narrow32To16>},
        {128, CopySamples<4>},
        {-128, ViaPixelLineOps<PixelLineEntry::UInt32ToFloat>},
    }};
};

template <> struct ColourRoutes<ChannelFloat, RgbaChannels> {
    static constexpr std::array<LineRoute, 1> Set {{{128, ViaPixelLineOps<PixelLineEntry::UInt32ToFloat>}}};
    static constexpr std::array<LineRoute, 1> Get {{{128, ViaPixelLineOps<PixelLineEntry::FloatToInt32>}}};
};

// The packed value R | G << 8 | B << 16 (| A << 24) of pixel x of a row.
template <class Map, uint32_t Channels> uint32_t PackedAt(const Map& map, const uint8_t* row, uint32_t x)
{
    using T = decltype(map.FromByte(0));
    // T is the channel type, found from what the map's FromByte returns. Channel c fills byte c:
    // 16-bit channels 0x1234, 0x5678 and 0x9ABC pack to 0x9A5612, and an RGBA line adds alpha as
    // the top byte.
    uint32_t packed = 0;
    for (uint32_t c = 0; c < Channels; ++c)
        packed |= (map.Byte(LoadChannel<T>(row, uint64_t {x} * Channels + c)) & ByteMask) << (CHAR_BIT * c);
    return packed;
}

template <class Map, uint32_t Channels>
void StorePacked(const Map& map, uint8_t* row, uint32_t x, uint32_t packed)
{
    using T = decltype(map.FromByte(0));
    // Inverse of PackedAt: byte c becomes channel c through FromByte. Storing 0x9A5612 into 16-bit
    // channels gives 0x1212, 0x5656 and 0x9A9A; an RGB line ignores the top byte.
    for (uint32_t c = 0; c < Channels; ++c)
        StoreChannel<T>(
            row, uint64_t {x} * Channels + c, map.FromByte((packed >> (CHAR_BIT * c)) & ByteMask));
}

float SumOfColours(const uint8_t* row, uint32_t x, uint32_t channels)
{
    // Alpha is not summed; `channels` only sets the stride between pixels.
    const uint64_t first = uint64_t {x} * channels;
    return LoadChannel<float>(row, first) + LoadChannel<float>(row, first + 1)
        + LoadChannel<float>(row, first + 2);
}

void StoreGreyFloat(uint8_t* row, uint32_t x, uint32_t channels, double value)
{
    // The same float, clamped by ToFloat, goes into R, G and B; any alpha channel is left as it
    // was.
    const float sample = FloatChannelMap::ToFloat(value);
    const uint64_t first = uint64_t {x} * channels;
    for (uint32_t c = 0; c < RgbChannels; ++c)
        StoreChannel(row, first + c, sample);
}

} // namespace

// ---- Raster1DColour ----

template <class Channel, class Base> Raster1DColour<Channel, Base>::Raster1DColour(uint32_t pixels)
{
    // this-> is required because Base is a template parameter, so unqualified lookup does not find
    // its members. The same holds throughout the class.
    this->AllocLine(pixels);
}

template <class Channel, class Base> uint32_t Raster1DColour<Channel, Base>::GetValue(uint32_t x) const
{
    // The per-pixel accessors pass Data to the Raw forms, which take the row as an argument and
    // check it themselves.
    return GetValueRaw(this->Data, x);
}

template <class Channel, class Base> double Raster1DColour<Channel, Base>::GetValueD(uint32_t x) const
{
    return GetValueRawD(this->Data, x);
}

template <class Channel, class Base> void Raster1DColour<Channel, Base>::SetValue(uint32_t x, uint32_t value)
{
    SetValueRaw(this->Data, x, value);
}

template <class Channel, class Base> void Raster1DColour<Channel, Base>::SetValueD(uint32_t x, double value)
{
    SetValueRawD(this->Data, x, value);
}

template <class Channel, class Base>
void Raster1DColour<Channel, Base>::SetLine(const Raster1DAbstract* source)
{
    constexpr uint32_t Channels = ChannelsOf<Base>;
    // The fast path needs the same channel count and both buffers, and converts Channels * Size
    // samples. Any failed condition, or a depth with no routine, falls back to the base class's
    // SetLine.
    if (source && source->GetChannels() == Channels && source->Size >= this->Size && this->Data
        && source->Data) {
        if (const LineRoutine convert
            = FindRoute(ColourRoutes<Channel, Channels>::Set, source->GetBitsPerPixel())) {
            convert(this->Data, source->Data, Channels * this->Size);
            return;
        }
    }
    Base::SetLine(source);
}

template <class Channel, class Base>
void Raster1DColour<Channel, Base>::GetLine(Raster1DAbstract* destination) const
{
    constexpr uint32_t Channels = ChannelsOf<Base>;
    // Same conditions as SetLine with the roles swapped; the sample count comes from the
    // destination's Size.
    if (destination && destination->GetChannels() == Channels && this->Size >= destination->Size && this->Data
        && destination->Data) {
        if (const LineRoutine convert
            = FindRoute(ColourRoutes<Channel, Channels>::Get, destination->GetBitsPerPixel())) {
            convert(destination->Data, this->Data, Channels * destination->Size);
            return;
        }
    }
    Base::GetLine(destination);
}

template <class Channel, class Base>
void Raster1DColour<Channel, Base>::SetRGB(uint32_t x, const PixelRGB* pixel)
{
    constexpr uint32_t Channels = ChannelsOf<Base>;
    using T = typename Channel::Type;
    // Float RGB lines use the generic component path, which maps values through Min and Max. All
    // other lines cast each value straight to the channel type, so on a float RGBA line the
    // integer becomes a float without mapping. Alpha is written only when the line has four
    // channels.
    if constexpr (Channel::IsFloat && Channels == RgbChannels) {
        Raster1DAbstractRGB::SetRGB(x, pixel);
    } else {
        if (!pixel || !this->HasPixel(x))
            return;
        const uint32_t values[RgbaChannels] = {pixel->R, pixel->G, pixel->B, pixel->A};
        for (uint32_t c = 0; c < Channels; ++c)
            StoreChannel<T>(this->Data, uint64_t {x} * Channels + c, static_cast<T>(values[c]));
    }
}

template <class Channel, class Base>
void Raster1DColour<Channel, Base>::GetRGB(uint32_t x, PixelRGB* pixel) const
{
    constexpr uint32_t Channels = ChannelsOf<Base>;
    using T = typename Channel::Type;
    if constexpr (Channel::IsFloat && Channels == RgbChannels) {
        Raster1DAbstractRGB::GetRGB(x, pixel);
    } else {
        if (!pixel)
            return;
        if (!this->HasPixel(x)) {
            if constexpr (Channels == RgbaChannels)
                *pixel = PixelRGB {};
            return; // RGB lines leave the pixel as it was
        }
        // values starts zeroed, so RGB lines report alpha 0. Float RGBA channels are cut to
        // integers by TruncLow32.
        uint32_t values[RgbaChannels] = {};
        for (uint32_t c = 0; c < Channels; ++c) {
            const T channel = LoadChannel<T>(this->Data, uint64_t {x} * Channels + c);
            if constexpr (Channel::IsFloat)
                values[c] = TruncLow32(channel);
            else
                values[c] = channel;
        }
        *pixel = PixelRGB {values[0], values[1], values[2], values[AlphaChannel]};
    }
}

template <class Channel, class Base> int32_t Raster1DColour<Channel, Base>::GetBitsPerPixel() const
{
    // Channels times channel bytes times 8, negated for floats: 24 for 8-bit RGB, 48 for 16-bit
    // RGB, -128 for float RGBA.
    constexpr auto bits = static_cast<int32_t>(ChannelsOf<Base> * sizeof(typename Channel::Type) * CHAR_BIT);
    return Channel::IsFloat ? -bits : bits;
}

template <class Channel, class Base>
void Raster1DColour<Channel, Base>::GetBytePlane(uint8_t* buffer, uint8_t shift) const
{
    constexpr uint32_t Channels = ChannelsOf<Base>;
    // With 8-bit channels, a plane whose shift is a multiple of 8 and within the channel count is
    // byte shift / 8 of every pixel, gathered with a stride of Channels; for example, shift 16 on
    // an RGB line takes the blue bytes. Other cases use the generic base version.
    if constexpr (std::is_same_v<Channel, Channel8>) {
        if (buffer && this->Data && shift % CHAR_BIT == 0 && shift / CHAR_BIT < Channels) {
            GatherBytes(buffer, this->Data + shift / CHAR_BIT, this->Size, Channels);
            return;
        }
    }
    Raster1DAbstract::GetBytePlane(buffer, shift);
}

template <class Channel, class Base>
void Raster1DColour<Channel, Base>::SetBytePlane(const uint8_t* buffer, uint8_t shift)
{
    constexpr uint32_t Channels = ChannelsOf<Base>;
    // Same fast path as GetBytePlane, writing the plane back into its bytes.
    if constexpr (std::is_same_v<Channel, Channel8>) {
        if (buffer && this->Data && shift % CHAR_BIT == 0 && shift / CHAR_BIT < Channels) {
            ScatterBytes(buffer, this->Data + shift / CHAR_BIT, this->Size, Channels);
            return;
        }
    }
    Raster1DAbstract::SetBytePlane(buffer, shift);
}

template <class Channel, class Base>
uint32_t Raster1DColour<Channel, Base>::GetValueRaw(const uint8_t* row, uint32_t x) const
{
    // Returns 0 when RawPixel rejects the row or x.
    return this->RawPixel(row, x) ? PackedAt<decltype(MapOf(*this)), ChannelsOf<Base>>(MapOf(*this), row, x)
                                  : 0;
}

template <class Channel, class Base>
double Raster1DColour<Channel, Base>::GetValueRawD(const uint8_t* row, uint32_t x) const
{
    // Float lines report the mean of R, G and B as their grey value; for example, 0.3, 0.6 and 0.9
    // give about 0.6. Integer lines use the generic version.
    if constexpr (Channel::IsFloat) {
        if (!this->RawPixel(row, x))
            return 0;
        return static_cast<double>(SumOfColours(row, x, ChannelsOf<Base>)) * ThirdOfSum;
    } else {
        return Raster1DAbstract::GetValueRawD(row, x);
    }
}

template <class Channel, class Base>
void Raster1DColour<Channel, Base>::SetValueRaw(uint8_t* row, uint32_t x, uint32_t value)
{
    if (this->RawPixel(row, x))
        StorePacked<decltype(MapOf(*this)), ChannelsOf<Base>>(MapOf(*this), row, x, value);
}

template <class Channel, class Base>
void Raster1DColour<Channel, Base>::SetValueRawD(uint8_t* row, uint32_t x, double value)
{
    if constexpr (Channel::IsFloat) {
        if (this->RawPixel(row, x))
            StoreGreyFloat(row, x, ChannelsOf<Base>, value); // alpha unchanged
    } else {
        Raster1DAbstract::SetValueRawD(row, x, value);
    }
}

template <class Channel, class Base>
uint32_t Raster1DColour<Channel, Base>::GetComponent(uint32_t index) const
{
    return GetComponentRaw(this->Data, index);
}

template <class Channel, class Base>
void Raster1DColour<Channel, Base>::SetComponent(uint32_t index, uint32_t value)
{
    SetComponentRaw(this->Data, index, value);
}

template <class Channel, class Base>
uint32_t Raster1DColour<Channel, Base>::GetComponentRaw(const uint8_t* row, uint32_t index) const
{
    // index is a component index, pixel times channels plus channel. Indices at or past Size times
    // channels read 0, and writes to them are dropped.
    if (!row || !ComponentInLine(index, this->Size, ChannelsOf<Base>))
        return 0;
    return MapOf(*this).Component(LoadChannel<typename Channel::Type>(row, index));
}

template <class Channel, class Base>
void Raster1DColour<Channel, Base>::SetComponentRaw(uint8_t* row, uint32_t index, uint32_t value)
{
    if (row && ComponentInLine(index, this->Size, ChannelsOf<Base>))
        StoreChannel(row, index, MapOf(*this).FromComponent(value));
}

// Member definitions live in this file, so each channel and base pair used elsewhere is
// instantiated here; a pair not listed would fail to link.
template class Raster1DColour<Channel8, Raster1DAbstractRGB>;
template class Raster1DColour<Channel16, Raster1DAbstractRGB>;
template class Raster1DColour<Channel32, Raster1DAbstractRGB>;
template class Raster1DColour<ChannelFloat, Raster1DAbstractRGB>;
template class Raster1DColour<Channel8, Raster1DAbstractRGBA>;
template class Raster1DColour<Channel16, Raster1DAbstractRGBA>;
template class Raster1DColour<Channel32, Raster1DAbstractRGBA>;
template class Raster1DColour<ChannelFloat, Raster1DAbstractRGBA>;

// ---- Raster1D_16Bit565 ----

namespace {

// Field of each channel in the 5-6-5 word: its lowest bit and its width.
struct PackedField {
    uint32_t shift;
    uint32_t bits;
};

// Red lies in bits 11-15, green in 5-10 and blue in 0-4, indexed by channels 0, 1 and 2.
constexpr std::array<PackedField, RgbChannels> Fields565 {{{11, 5}, {5, 6}, {0, 5}}};

// Pixel x is the 16-bit word at byte 2x, read and written by memcpy so the row's alignment does
// not matter. StoreWord565 keeps only the low 16 bits of `word`.
uint16_t LoadWord565(const uint8_t* row, uint32_t x)
{
    uint16_t word;
    std::memcpy(&word, row + static_cast<size_t>(x) * sizeof word, sizeof word);
    return word;
}

void StoreWord565(uint8_t* row, uint32_t x, uint32_t word)
{
    const auto value = static_cast<uint16_t>(word);
    std::memcpy(row + static_cast<size_t>(x) * sizeof value, &value, sizeof value);
}

// Channel c of a word as an 8-bit value, its low bits 0.
uint32_t Channel565(uint32_t word, uint32_t c)
{
    const PackedField field = Fields565[c];
    // The field's bits move to the top of a byte: word 0xFFFF gives 0xF8 for red and blue and 0xFC
    // for green, so full brightness does not reach 255.
    return ((word >> field.shift) & ((1U << field.bits) - 1)) << (CHAR_BIT - field.bits);
}

// The word with channel c replaced by the top bits of an 8-bit value.
uint32_t WithChannel565(uint32_t word, uint32_t c, uint32_t value)
{
    const PackedField field = Fields565[c];
    const uint32_t mask = ((1U << field.bits) - 1) << field.shift;
    // Only the top `bits` bits of the value's low byte are kept: red 0xFF becomes 0x1F at bits
    // 11-15, or 0xF800. The mask clears the old field first, so the other channels stay.
    return (word & ~mask) | (((value & ByteMask) >> (CHAR_BIT - field.bits)) << field.shift);
}

uint32_t Word565(uint32_t r, uint32_t g, uint32_t b)
{
    // Starts from 0 and fills R, G and B in turn. Bits above 8 in each argument are masked off,
    // which lets SetValueRaw pass shifted copies of a packed value.
    return WithChannel565(WithChannel565(WithChannel565(0, 0, r), 1, g), 2, b);
}

} // namespace

uint32_t Raster1D_16Bit565::GetValue(uint32_t x) const
{
    return GetValueRaw(Data, x);
}

void Raster1D_16Bit565::SetValue(uint32_t x, uint32_t value)
{
    SetValueRaw(Data, x, value);
}

void Raster1D_16Bit565::SetLine(const Raster1DAbstract* source)
{
    // Forwards to the generic RGB paths; this format has no whole-line routines of its own.
    Raster1DAbstractRGB::SetLine(source);
}

void Raster1D_16Bit565::GetLine(Raster1DAbstract* destination) const
{
    Raster1DAbstractRGB::GetLine(destination);
}

void Raster1D_16Bit565::SetRGB(uint32_t x, const PixelRGB* pixel)
{
    // Alpha is dropped. A null pixel or an out-of-range x leaves the line unchanged.
    if (pixel && HasPixel(x))
        StoreWord565(Data, x, Word565(pixel->R, pixel->G, pixel->B));
}

void Raster1D_16Bit565::GetRGB(uint32_t x, PixelRGB* pixel) const
{
    if (!pixel)
        return;
    // Out of range gives a zero word, hence a black pixel with alpha 0.
    const uint32_t word = HasPixel(x) ? LoadWord565(Data, x) : 0;
    *pixel = PixelRGB {Channel565(word, 0), Channel565(word, 1), Channel565(word, 2), 0};
}

uint8_t Raster1D_16Bit565::GetChannels() const
{
    return RgbChannels;
}

uint32_t Raster1D_16Bit565::GetValueRaw(const uint8_t* row, uint32_t x) const
{
    if (!RawPixel(row, x))
        return 0;
    const uint32_t word = LoadWord565(row, x);
    // Packed form R | G << 8 | B << 16, each channel expanded to 8 bits, top byte 0.
    return Channel565(word, 0) | Channel565(word, 1) << CHAR_BIT | Channel565(word, 2) << (2 * CHAR_BIT);
}

void Raster1D_16Bit565::SetValueRaw(uint8_t* row, uint32_t x, uint32_t value)
{
    if (RawPixel(row, x))
        StoreWord565(row, x, Word565(value, value >> CHAR_BIT, value >> (2 * CHAR_BIT)));
}

uint32_t Raster1D_16Bit565::GetComponent(uint32_t index) const
{
    return GetComponentRaw(Data, index);
}

void Raster1D_16Bit565::SetComponent(uint32_t index, uint32_t value)
{
    SetComponentRaw(Data, index, value);
}

uint32_t Raster1D_16Bit565::GetComponentRaw(const uint8_t* row, uint32_t index) const
{
    if (!row || !ComponentInLine(index, Size, RgbChannels))
        return 0;
    // Component index 7 is pixel 2 (7 / 3), channel 1, green.
    return Channel565(LoadWord565(row, index / RgbChannels), index % RgbChannels);
}

void Raster1D_16Bit565::SetComponentRaw(uint8_t* row, uint32_t index, uint32_t value)
{
    if (!row || !ComponentInLine(index, Size, RgbChannels))
        return;
    // Read-modify-write of the pixel's word, so the other two channels are kept.
    const uint32_t x = index / RgbChannels;
    StoreWord565(row, x, WithChannel565(LoadWord565(row, x), index % RgbChannels, value));
}
