/*
 * Implements the line classes of Raster1D.h: a base that owns or borrows one row of samples in a
 * C-allocated buffer, grey lines over the packed and word sample formats, and float lines layered
 * on the integer line of the same width. A conversion enters through SetLine or GetLine and first
 * hands multi-channel partners over to their own conversion. It then tries the format's dedicated
 * route or special case before falling back to the base's generic loops. Those loops use either
 * the 32-bit integer view with rescaling or the unscaled double view. Data, Size and Borrowed are
 * the only per-line state the base keeps. Reads past a line's Size give 0, so converting from a
 * shorter line zeroes the rest of the longer one.
 */
#include "raster/Raster1D.h"

#include <algorithm>
#include <array>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "raster/AllocationMeter.h"
#include "raster/PixelLine.h"
#include "raster/PixelLineOps.h"
#include "raster/SampleMath.h"
#include "raster/internal/LineConvert.h"
#include "raster/internal/Raster1DSamples.h"

namespace {

// Width of the integer view returned by GetValue; bit and byte planes at or above it cannot be
// reached through GetValue and SetValue.
constexpr uint32_t IntegerViewBits = 32;
constexpr uint32_t ByteMask = 0xFF;
constexpr int32_t ThresholdWayMinDepth = -31; // 1-bit lines threshold sources from here up
constexpr int32_t IntegerViewMinDepth = -31; // float lines read the integer view from here up

// Negated in 64 bits so that INT32_MIN yields 2147483648 instead of overflowing; float depth -32
// gives 32.
uint32_t Magnitude(int32_t bits)
{
    return bits < 0 ? static_cast<uint32_t>(-static_cast<int64_t>(bits)) : static_cast<uint32_t>(bits);
}

// Bytes of `pixels` samples of `bits` bits; lines never hold more than MaxByteLength.
size_t LineBytes(uint32_t pixels, int32_t bits)
{
    // A length CheckedByteLength rejects turns into 0 bytes, so memset and memcpy callers then
    // touch nothing.
    return static_cast<size_t>(CheckedByteLength(pixels, Magnitude(bits)).value_or(0));
}

uint32_t PackedBytes(uint32_t pixels)
{
    // Rounds up to whole bytes: 10 pixels need 2 bytes.
    return (pixels + CHAR_BIT - 1) / CHAR_BIT;
}

using PackedBits = PackedSample<1>;

// Reads one pixel of the 1-bit packed layout that bit planes and Grey1Sample lines share.
bool BitAt(const uint8_t* packed, uint32_t x)
{
    return PackedBits::Get(packed, x) != 0;
}

// Only sets a bit and never clears one, so every caller zeroes the packed buffer before its loop.
void SetBitAt(uint8_t* packed, uint32_t x)
{
    PackedBits::Put(packed, x, 1);
}

// Bit `bit` of a 32-bit value; bits past the integer view read 0.
bool ValueBit(uint32_t value, uint32_t bit)
{
    // For example, value 0b1010 with bit 1 gives true and with bit 0 gives false; bit 40 gives
    // false without shifting by more than 31.
    return bit < IntegerViewBits && ((value >> bit) & 1U);
}

} // namespace

void AbstractCall()
{
    std::abort();
}

// ---- Raster1DAbstract ----

Raster1DAbstract::~Raster1DAbstract()
{
    if (!Borrowed)
        std::free(Data);
    Data = nullptr;
    Size = 0;
}

// Size is counted in pixels; the byte count comes from the depth, which is why GetBitsPerPixel is
// consulted here.
uint8_t* Raster1DAbstract::AllocLine(uint32_t size)
{
    if (Data && Size == size)
        return Data;
    // A borrowed buffer is only forgotten; the new one is owned.
    if (!Borrowed)
        std::free(Data);
    Data = nullptr;
    // Whatever buffer comes next is allocated here, so the line owns it even if the old one was
    // borrowed.
    Borrowed = false;
    // Returns before Size is assigned, so Size keeps its previous value while Data stays null.
    if (size == 0)
        return nullptr;
    Size = size;
    // The base class reports depth 0, which gives zero bytes, so a bare base line never gets a
    // buffer.
    const auto bytes = CheckedByteLength(size, Magnitude(GetBitsPerPixel()));
    AllocationMeter* meter = CurrentAllocationMeter();
    // The meter is charged before calloc; a refused charge or an oversized line leaves Data null
    // with Size already set.
    if (bytes && *bytes > 0 && (!meter || meter->ChargeBytes(*bytes)))
        Data = static_cast<uint8_t*>(std::calloc(static_cast<size_t>(*bytes), 1));
    return Data;
}

void Raster1DAbstract::FreeData()
{
    if (!Borrowed)
        std::free(Data);
    Data = nullptr;
    Size = 0;
}

void Raster1DAbstract::FreeLine()
{
    Raster1DAbstract::FreeData();
}

void Raster1DAbstract::ZeroFill()
{
    // Clears the bytes of Size pixels at the current depth; a line without a buffer is skipped.
    if (Data)
        std::memset(Data, 0, LineBytes(Size, GetBitsPerPixel()));
}

uint32_t Raster1DAbstract::GetValue(uint32_t) const
{
    // The base has no samples; every sample class overrides this.
    return 0;
}

double Raster1DAbstract::GetValueD(uint32_t x) const
{
    return GetValue(x);
}

void Raster1DAbstract::SetValueD(uint32_t x, double value)
{
    // Goes through the integer view, so fractions and high bits are lost for classes that do not
    // override it.
    SetValue(x, TruncLow32(value));
}

void Raster1DAbstract::SetLine(const Raster1DAbstract* source)
{
    if (source)
        GenericSetLine(*source);
}

void Raster1DAbstract::SetRGB(uint32_t x, const PixelRGB* pixel)
{
    if (pixel)
        SetValue(x, static_cast<uint32_t>((uint64_t {pixel->R} + pixel->G + pixel->B) / 3));
}

void Raster1DAbstract::GetLine(Raster1DAbstract* destination) const
{
    if (destination)
        GenericGetLine(*destination);
}

void Raster1DAbstract::GetRGB(uint32_t x, PixelRGB* pixel) const
{
    if (!pixel)
        return;
    // Every colour channel gets the grey value unscaled, and alpha is always 0.
    pixel->R = pixel->G = pixel->B = GetValue(x);
    pixel->A = 0;
}

int32_t Raster1DAbstract::GetBitsPerPixel() const
{
    return 0;
}

uint32_t Raster1DAbstract::GetPixelCount() const
{
    return Size;
}

uint8_t Raster1DAbstract::GetChannels() const
{
    return 1;
}

void Raster1DAbstract::GetBitPlane(uint8_t* buffer, uint8_t plane) const
{
    if (!buffer)
        return;
    // Clears the whole packed buffer first, because SetBitAt never clears; planes at or beyond the
    // depth stay all zero.
    std::memset(buffer, 0, PackedBytes(Size));
    if (plane >= Magnitude(GetBitsPerPixel()))
        return;
    for (uint32_t x = 0; x < Size; ++x)
        if (ValueBit(GetValue(x), plane))
            SetBitAt(buffer, x);
}

void Raster1DAbstract::SetBitPlane(const uint8_t* buffer, uint8_t plane)
{
    // Planes of 32 or more are rejected because the mask shift below would be out of range for a
    // 32-bit value.
    if (!buffer || !Data || plane >= Magnitude(GetBitsPerPixel()) || plane >= IntegerViewBits)
        return;
    // For plane 3 the mask is 8; each pixel keeps its other bits and takes bit 3 from the buffer.
    const uint32_t mask = 1U << plane;
    for (uint32_t x = 0; x < Size; ++x) {
        const uint32_t old = GetValue(x);
        SetValue(x, BitAt(buffer, x) ? old | mask : old & ~mask);
    }
}

void Raster1DAbstract::GetBytePlane(uint8_t* buffer, uint8_t shift) const
{
    if (!buffer)
        return;
    // With shift 8, a 16-bit value 0x1234 yields byte 0x12; a shift at or beyond the depth gives
    // Size zero bytes.
    if (shift >= Magnitude(GetBitsPerPixel())) {
        std::memset(buffer, 0, Size);
        return;
    }
    // The integer view has 32 bits: planes above it read 0.
    for (uint32_t x = 0; x < Size; ++x)
        buffer[x] = shift < IntegerViewBits ? static_cast<uint8_t>(GetValue(x) >> shift) : 0;
}

void Raster1DAbstract::SetBytePlane(const uint8_t* buffer, uint8_t shift)
{
    if (!buffer || !Data || shift >= Magnitude(GetBitsPerPixel()) || shift >= IntegerViewBits)
        return;
    // Shift 8 gives mask 0xFF00; the byte replaces bits 8 to 15 and every other bit of the sample
    // is kept.
    const uint32_t mask = ByteMask << shift;
    for (uint32_t x = 0; x < Size; ++x)
        SetValue(x, (GetValue(x) & ~mask) | (uint32_t {buffer[x]} << shift));
}

APalette* Raster1DAbstract::GetPalette() const
{
    return nullptr;
}

void Raster1DAbstract::SetPalette(APalette*)
{
    AbstractCall();
}

uint32_t Raster1DAbstract::GetValueRaw(const uint8_t*, uint32_t) const
{
    return 0;
}

double Raster1DAbstract::GetValueRawD(const uint8_t* row, uint32_t x) const
{
    return GetValueRaw(row, x);
}

void Raster1DAbstract::SetValueRawD(uint8_t* row, uint32_t x, double value)
{
    SetValueRaw(row, x, TruncLow32(value));
}

void Raster1DAbstract::ReadRow(const uint8_t* row, Raster1DAbstract* destination) const
{
    if (!row || !destination || !destination->Data)
        return;
    // Depths are compared as signed numbers, so a float line and an integer line of the same width
    // never take the memcpy path.
    const int32_t from = GetBitsPerPixel();
    const int32_t to = destination->GetBitsPerPixel();
    if (from == to) {
        std::memcpy(destination->Data, row, LineBytes(std::min(Size, destination->Size), from));
        return;
    }
    // Pixels past this line's Size read 0 from the row, and writes past the destination's Size are
    // ignored, so the destination tail is zeroed.
    const uint32_t n = std::max(Size, destination->Size);
    for (uint32_t x = 0; x < n; ++x) {
        // Integer depths shift by their difference: 8 to 16 turns 0xAB into 0xAB00, and 16 to 8
        // turns 0xABCD into 0xAB.
        if (from >= 0 && to >= 0) {
            const uint32_t value = GetValueRaw(row, x);
            destination->SetValue(
                x, to > from ? ShiftLeftMod32(value, to - from) : ShiftRightMod32(value, from - to));
        } else if (from < 0) {
            // A negative source depth moves its samples as unscaled doubles.
            destination->SetValueD(x, GetValueRawD(row, x));
        } else {
            // Only an integer source into a negative-depth destination reaches here; the value is
            // multiplied by ShiftLeftMod32(1, from).
            destination->SetValueD(x, GetValueRaw(row, x) * static_cast<double>(ShiftLeftMod32(1, from)));
        }
    }
}

void Raster1DAbstract::WriteRow(uint8_t* row, const Raster1DAbstract* source)
{
    // The counterpart of ReadRow: the row takes this line's format, and this line's Data must
    // exist even though only the row is written.
    if (!row || !Data || !source || !source->Data)
        return;
    const int32_t to = GetBitsPerPixel();
    const int32_t from = source->GetBitsPerPixel();
    if (from == to) {
        std::memcpy(row, source->Data, LineBytes(std::min(Size, source->Size), to));
        return;
    }
    const uint32_t n = std::max(Size, source->Size);
    for (uint32_t x = 0; x < n; ++x) {
        if (from >= 0 && to >= 0) {
            const uint32_t value = source->GetValue(x);
            SetValueRaw(
                row, x, to > from ? ShiftLeftMod32(value, to - from) : ShiftRightMod32(value, from - to));
        } else {
            // A negative depth on either side copies values as doubles.
            SetValueRawD(row, x, source->GetValueD(x));
        }
    }
}

bool Raster1DAbstract::SetLineHandedOver(const Raster1DAbstract* source)
{
    // A null partner counts as done, so callers may dereference the partner after a false result.
    if (!source)
        return true;
    // One-channel partners go back to the caller, which performs its own grey conversion.
    if (source->GetChannels() == 1)
        return false;
    source->GetLine(this); // colour to grey is the colour line's conversion
    return true;
}

bool Raster1DAbstract::GetLineHandedOver(Raster1DAbstract* destination) const
{
    if (!destination)
        return true;
    if (destination->GetChannels() == 1)
        return false;
    destination->SetLine(this); // grey to colour is the colour line's conversion
    return true;
}

void Raster1DAbstract::GenericSetLine(const Raster1DAbstract& source)
{
    // With either buffer missing nothing is converted.
    if (!Data || !source.Data)
        return;
    // A colour source is handed its own GetLine, which averages channels into this grey line.
    if (GetChannels() == 1 && source.GetChannels() != 1) {
        source.GetLine(this); // the colour line averages its channels
        return;
    }
    const int32_t to = GetBitsPerPixel();
    const int32_t from = source.GetBitsPerPixel();
    // Depth 0 is the base class, which has no sample layout to convert.
    if (to == 0 || from == 0)
        return;
    // Equal depth copies only the shorter length, so a longer line keeps its old pixels past the
    // source.
    if (to == from) {
        std::memcpy(Data, source.Data, LineBytes(std::min(Size, source.Size), to));
        return;
    }
    // Each integer view is rescaled from the source's channel width to this line's width.
    const uint32_t fromWidth = ChannelWidth(source);
    const uint32_t toWidth = ChannelWidth(*this);
    // Pixels past the shorter line read 0, so a short source zeroes the rest of this line.
    const uint32_t n = std::max(Size, source.Size);
    for (uint32_t x = 0; x < n; ++x) {
        // Only when both depths are negative do values travel as doubles; mixed signs go through
        // the integer view.
        if (to < 0 && from < 0)
            SetValueD(x, source.GetValueD(x));
        else
            SetValue(x, MoveBits(source.GetValue(x), fromWidth, toWidth));
    }
}

void Raster1DAbstract::GenericGetLine(Raster1DAbstract& destination) const
{
    if (!Data || !destination.Data)
        return;
    // A colour destination is told to SetLine from this grey line, which copies the grey into each
    // channel.
    if (GetChannels() == 1 && destination.GetChannels() != 1) {
        destination.SetLine(this); // the colour line copies grey into its channels
        return;
    }
    const int32_t from = GetBitsPerPixel();
    const int32_t to = destination.GetBitsPerPixel();
    if (to == 0 || from == 0)
        return;
    // The raw copy is allowed only when the destination is no longer than this line; a longer one
    // takes the loop, so its tail reads 0.
    if (to == from && destination.Size <= Size) {
        std::memcpy(destination.Data, Data, LineBytes(destination.Size, from));
        return;
    }
    const uint32_t fromWidth = ChannelWidth(*this);
    const uint32_t toWidth = ChannelWidth(destination);
    const uint32_t n = std::max(Size, destination.Size);
    for (uint32_t x = 0; x < n; ++x) {
        if (to < 0 && from < 0)
            destination.SetValueD(x, GetValueD(x));
        else
            destination.SetValue(x, MoveBits(GetValue(x), fromWidth, toWidth));
    }
}

// ---- Mirroring ----

namespace {

using MirrorRoutine = void (*)(void* line, uint32_t count);

// One row of the mirror table: a depth magnitude and the routine that reverses pixels of that
// depth.
struct MirrorEntry {
    uint32_t bits;
    MirrorRoutine mirror;
};

// Depth -32 (float) and depth 32 share ReverseDwords because lookup uses the magnitude.
constexpr std::array<MirrorEntry, 8> Mirrors {{
    {1, Mirror1},
    {2, Mirror2},
    {4, Mirror4},
    {8, Mirror8},
    {16, Mirror16},
    {24, Mirror24},
    {32, ReverseDwords},
    {64, Mirror64},
}};

} // namespace

void MirrorPixels(uint8_t* buffer, uint32_t count, int32_t bits)
{
    const uint32_t depth = Magnitude(bits);
    for (const MirrorEntry& entry : Mirrors)
        if (entry.bits == depth) {
            entry.mirror(buffer, count);
            return;
        }
    // Depths missing from the table fall back to byte groups: 48 bits reverses 6-byte groups,
    // while 12 bits does nothing.
    ReversePixelGroups(count, buffer, static_cast<int32_t>(depth));
}

void MirrorLine(Raster1DAbstract* line)
{
    if (line && line->Data)
        MirrorPixels(line->Data, line->GetPixelCount(), line->GetBitsPerPixel());
}

void ReversePixelGroups(uint32_t count, uint8_t* buffer, int32_t bits)
{
    // A count below 2 needs no reversal, and a depth that is not whole bytes cannot be swapped as
    // groups.
    if (!buffer || count < 2 || bits <= 0 || bits % CHAR_BIT != 0)
        return;
    const size_t group = static_cast<size_t>(bits) / CHAR_BIT;
    // For count 3 and 16 bits, bytes 0-1 swap with bytes 4-5 while the middle group stays; count
    // >= 2 keeps count - 1 from wrapping.
    for (size_t low = 0, high = count - 1; low < high; ++low, --high)
        std::swap_ranges(buffer + low * group, buffer + (low + 1) * group, buffer + high * group);
}

// ---- Grey lines ----

template <class Sample> uint32_t Raster1DGrey<Sample>::GetValue(uint32_t x) const
{
    // Positions past Size and a missing buffer read 0.
    return HasPixel(x) ? Sample::Load(Data, x) : 0;
}

template <class Sample> double Raster1DGrey<Sample>::GetValueD(uint32_t x) const
{
    // Formats flagged WholeSampleDouble read the full sample as a double; the others pass through
    // the 32-bit integer view.
    if constexpr (Sample::WholeSampleDouble)
        return HasPixel(x) ? Sample::LoadD(Data, x) : 0;
    else
        return Raster1DAbstract::GetValueD(x);
}

template <class Sample> void Raster1DGrey<Sample>::SetValue(uint32_t x, uint32_t value)
{
    if (HasPixel(x))
        Sample::Store(Data, x, value);
}

template <class Sample> void Raster1DGrey<Sample>::SetValueD(uint32_t x, double value)
{
    // Those formats and 32-bit samples store the double directly; narrower ones truncate through
    // the integer view of the base.
    if constexpr (Sample::WholeSampleDouble || Sample::Bits == static_cast<int32_t>(IntegerViewBits)) {
        if (HasPixel(x))
            Sample::StoreRawD(Data, x, value);
    } else {
        Raster1DAbstract::SetValueD(x, value);
    }
}

template <class Sample> void Raster1DGrey<Sample>::SetLine(const Raster1DAbstract* source)
{
    // After this check the source is non-null and single-channel.
    if (SetLineHandedOver(source))
        return;
    const int32_t from = source->GetBitsPerPixel();
    // A dedicated routine for the source depth handles only the overlap of both lengths and leaves
    // this line's tail untouched.
    if (const LineRoutine convert = FindRoute(Sample::SetRoutes, from)) {
        if (Data && source->Data)
            convert(Data, source->Data, std::min(Size, source->Size));
        return;
    }
    // The 1-bit line thresholds sources of depth -31 and above; depth -32 and below, such as
    // floats, go to GenericSetLine.
    if constexpr (Sample::Bits == 1) {
        if (from != 1 && from >= ThresholdWayMinDepth) {
            if (!Data || !source->Data)
                return;
            // Set where the source is in the upper half of its range; rebuilt from scratch.
            const uint32_t half = ShiftLeftMod32(1, static_cast<uint32_t>(from - 1));
            std::memset(Data, 0, PackedBytes(Size));
            // Source pixels past its Size read 0, so they stay clear.
            for (uint32_t x = 0; x < Size; ++x)
                if (source->GetValue(x) >= half)
                    SetBitAt(Data, x);
            return;
        }
    }
    GenericSetLine(*source);
}

template <class Sample> void Raster1DGrey<Sample>::GetLine(Raster1DAbstract* destination) const
{
    if (GetLineHandedOver(destination))
        return;
    const int32_t to = destination->GetBitsPerPixel();
    if (const LineRoutine convert = FindRoute(Sample::GetRoutes, to)) {
        if (Data && destination->Data)
            convert(destination->Data, Data, std::min(Size, destination->Size));
        return;
    }
    if constexpr (Sample::Bits == 1) {
        // Turns a 1-bit line into another depth by stretching set bits to full scale: 8 bits gives
        // 255, 32 bits UINT32_MAX, and a negative depth 1.
        if (to != 1) {
            if (!Data || !destination->Data)
                return;
            // Set pixels become the largest value of the destination (1 for indexes and floats).
            const uint32_t full = to <= 0                      ? 1
                : static_cast<uint32_t>(to) >= IntegerViewBits ? UINT32_MAX
                                                               : (1U << to) - 1;
            // Only this line's Size is written; destination pixels past it keep their values.
            for (uint32_t x = 0; x < Size; ++x)
                destination->SetValue(x, BitAt(Data, x) ? full : 0);
            return;
        }
    }
    GenericGetLine(*destination);
}

template <class Sample> int32_t Raster1DGrey<Sample>::GetBitsPerPixel() const
{
    return Sample::Bits;
}

template <class Sample> void Raster1DGrey<Sample>::GetBitPlane(uint8_t* buffer, uint8_t plane) const
{
    // For 1-bit samples plane 0 is the buffer itself and every other plane is zero.
    if constexpr (Sample::Bits == 1) {
        if (!buffer || !Data)
            return;
        if (plane == 0)
            std::memcpy(buffer, Data, PackedBytes(Size));
        else
            std::memset(buffer, 0, PackedBytes(Size));
    } else if constexpr (Sample::Stride > 0) {
        // Byte-aligned formats gather bit plane % 8 of byte plane / 8 from each sample; with
        // Stride 2, plane 9 starts at byte 1 and passes 1 | 2 << 8.
        if (!buffer)
            return;
        // Without a buffer and for a plane below Bits, the caller's bytes are left as they are.
        if (plane >= Sample::Bits)
            std::memset(buffer, 0, PackedBytes(Size));
        else if (Data)
            GatherBits(
                buffer, Data + plane / CHAR_BIT, Size, (plane % CHAR_BIT) | Sample::Stride << CHAR_BIT);
    } else {
        // Other formats use the per-pixel loop of the base.
        Raster1DAbstract::GetBitPlane(buffer, plane);
    }
}

template <class Sample> void Raster1DGrey<Sample>::SetBitPlane(const uint8_t* buffer, uint8_t plane)
{
    if constexpr (Sample::Bits == 1) {
        if (buffer && Data && plane == 0)
            std::memcpy(Data, buffer, PackedBytes(Size));
    } else if constexpr (Sample::Stride > 0) {
        if (buffer && Data && plane < Sample::Bits)
            ScatterBits(
                buffer, Data + plane / CHAR_BIT, Size, (plane % CHAR_BIT) | Sample::Stride << CHAR_BIT);
    } else {
        Raster1DAbstract::SetBitPlane(buffer, plane);
    }
}

namespace {

// Whole-sample formats expose byte planes across all 64 bits, not just the 32-bit integer view.
constexpr uint32_t WholeSampleBits = 64;

template <class Sample> bool DirectBytePlane(uint8_t shift)
{
    // True when the plane is one whole byte of each sample, for example shift 8 with Stride 2 is
    // byte 1, so bytes are gathered with no shifting.
    return Sample::DirectBytePlanes && shift % CHAR_BIT == 0 && shift / CHAR_BIT < Sample::Stride;
}

} // namespace

template <class Sample> void Raster1DGrey<Sample>::GetBytePlane(uint8_t* buffer, uint8_t shift) const
{
    if constexpr (Sample::WholeSampleDouble) {
        // Bits shift..shift+7 of the whole 64-bit sample, not of the 32-bit integer view.
        if (!buffer)
            return;
        // Shifts past the 64-bit sample give zeros; whole-byte shifts are gathered directly, and
        // others shift each whole sample.
        if (shift >= WholeSampleBits)
            std::memset(buffer, 0, Size);
        else if (Data && DirectBytePlane<Sample>(shift))
            GatherBytes(buffer, Data + shift / CHAR_BIT, Size, Sample::Stride);
        else if (Data)
            for (uint32_t x = 0; x < Size; ++x)
                buffer[x] = static_cast<uint8_t>(Sample::LoadWhole(Data, x) >> shift);
    } else {
        if (buffer && Data && DirectBytePlane<Sample>(shift))
            GatherBytes(buffer, Data + shift / CHAR_BIT, Size, Sample::Stride);
        else
            Raster1DAbstract::GetBytePlane(buffer, shift);
    }
}

template <class Sample> void Raster1DGrey<Sample>::SetBytePlane(const uint8_t* buffer, uint8_t shift)
{
    if constexpr (Sample::WholeSampleDouble) {
        // Shifts of 64 and more are ignored instead of shifting a 64-bit mask out of range.
        if (!buffer || !Data || shift >= WholeSampleBits)
            return;
        if (DirectBytePlane<Sample>(shift)) {
            ScatterBytes(buffer, Data + shift / CHAR_BIT, Size, Sample::Stride);
            return;
        }
        // The mask is 64-bit, so shift 40 clears bits 40 to 47 of the whole sample.
        const uint64_t mask = uint64_t {ByteMask} << shift;
        for (uint32_t x = 0; x < Size; ++x)
            Sample::StoreWhole(
                Data, x, (Sample::LoadWhole(Data, x) & ~mask) | (uint64_t {buffer[x]} << shift));
    } else {
        if (buffer && Data && DirectBytePlane<Sample>(shift))
            ScatterBytes(buffer, Data + shift / CHAR_BIT, Size, Sample::Stride);
        else
            Raster1DAbstract::SetBytePlane(buffer, shift);
    }
}

// RawPixel checks the caller's row for null and the index against this line's Size, not against
// the row's real length.
template <class Sample> uint32_t Raster1DGrey<Sample>::GetValueRaw(const uint8_t* row, uint32_t x) const
{
    return RawPixel(row, x) ? Sample::Load(row, x) : 0;
}

template <class Sample> double Raster1DGrey<Sample>::GetValueRawD(const uint8_t* row, uint32_t x) const
{
    return RawPixel(row, x) ? Sample::LoadD(row, x) : 0;
}

template <class Sample> void Raster1DGrey<Sample>::SetValueRaw(uint8_t* row, uint32_t x, uint32_t value)
{
    if (RawPixel(row, x))
        Sample::Store(row, x, value);
}

template <class Sample> void Raster1DGrey<Sample>::SetValueRawD(uint8_t* row, uint32_t x, double value)
{
    if (RawPixel(row, x))
        Sample::StoreRawD(row, x, value);
}

// Every sample format is instantiated here once; the header's extern declarations keep other units
// from instantiating them.
template class Raster1DGrey<Grey1Sample>;
template class Raster1DGrey<Grey2Sample>;
template class Raster1DGrey<Grey4Sample>;
template class Raster1DGrey<Grey8Sample>;
template class Raster1DGrey<Grey16Sample>;
template class Raster1DGrey<Grey24Sample>;
template class Raster1DGrey<Grey32Sample>;
template class Raster1DGrey<Grey64Sample>;

// Negative depth makes conversions take the unscaled paths for these indexes.
int32_t Raster1D_4BitIDX::GetBitsPerPixel() const
{
    return -Grey4Sample::Bits;
}

// ---- Float lines ----

namespace {

// Stores a double as a float sample; values beyond the float range become infinities.
template <class Float> Float ToSample(double value)
{
    // A double line stores the value unchanged.
    if constexpr (std::is_same_v<Float, double>) {
        return value;
    } else {
        // Finite values past the float range become signed infinities (1e39 gives +inf); NaN and
        // infinities go straight to the cast.
        if (std::isfinite(value) && std::fabs(value) > FLT_MAX)
            return std::copysign(HUGE_VALF, static_cast<float>(value > 0 ? 1 : -1));
        return static_cast<float>(value);
    }
}

template <class Float> Float LoadFloat(const uint8_t* row, uint32_t x)
{
    Float value;
    // memcpy reads a sample at any byte alignment of the row.
    std::memcpy(&value, row + static_cast<size_t>(x) * sizeof(Float), sizeof(Float));
    return value;
}

template <class Float> void StoreFloat(uint8_t* row, uint32_t x, double value)
{
    const Float sample = ToSample<Float>(value);
    std::memcpy(row + static_cast<size_t>(x) * sizeof(Float), &sample, sizeof(Float));
}

} // namespace

template <class Float, class IntegerLine>
uint32_t Raster1DFloat<Float, IntegerLine>::GetValue(uint32_t x) const
{
    // Goes through the raw form with Data as the row, so a null Data reads 0.
    return GetValueRaw(this->Data, x);
}

template <class Float, class IntegerLine>
double Raster1DFloat<Float, IntegerLine>::GetValueD(uint32_t x) const
{
    return GetValueRawD(this->Data, x);
}

template <class Float, class IntegerLine>
void Raster1DFloat<Float, IntegerLine>::SetValue(uint32_t x, uint32_t value)
{
    SetValueRaw(this->Data, x, value);
}

template <class Float, class IntegerLine>
void Raster1DFloat<Float, IntegerLine>::SetValueD(uint32_t x, double value)
{
    SetValueRawD(this->Data, x, value);
}

template <class Float, class IntegerLine> int32_t Raster1DFloat<Float, IntegerLine>::GetBitsPerPixel() const
{
    // Gives -32 for float and -64 for double, which sends conversions down the unscaled double
    // paths.
    return -static_cast<int32_t>(sizeof(Float) * CHAR_BIT);
}

template <class Float, class IntegerLine>
uint32_t Raster1DFloat<Float, IntegerLine>::GetValueRaw(const uint8_t* row, uint32_t x) const
{
    if (!this->RawPixel(row, x))
        return 0;
    // With Min 0 and Max 1, sample 3.7 gives 3; only the low 32 bits of the truncated result are
    // kept.
    return TruncLow32(
        (static_cast<double>(LoadFloat<Float>(row, x)) - Min) * (static_cast<double>(Max) - Min));
}

template <class Float, class IntegerLine>
double Raster1DFloat<Float, IntegerLine>::GetValueRawD(const uint8_t* row, uint32_t x) const
{
    return this->RawPixel(row, x) ? LoadFloat<Float>(row, x) : 0;
}

template <class Float, class IntegerLine>
void Raster1DFloat<Float, IntegerLine>::SetValueRaw(uint8_t* row, uint32_t x, uint32_t value)
{
    // With Min 0 and Max 1, value 5 stores 5.0.
    if (this->RawPixel(row, x))
        StoreFloat<Float>(row, x, Min + value / (static_cast<double>(Max) - Min));
}

template <class Float, class IntegerLine>
void Raster1DFloat<Float, IntegerLine>::SetValueRawD(uint8_t* row, uint32_t x, double value)
{
    // The double is stored as is, or as a float with out-of-range values turned into infinities.
    if (this->RawPixel(row, x))
        StoreFloat<Float>(row, x, value);
}

template class Raster1DFloat<float, Raster1D_32Bit>;
template class Raster1DFloat<double, Raster1D_64Bit>;

void Raster1D_32FltBit::SetLine(const Raster1DAbstract* source)
{
    if (SetLineHandedOver(source))
        return;
    if (!Data || !source->Data)
        return;
    const int32_t from = source->GetBitsPerPixel();
    // A float source at least as long is copied sample for sample.
    if (Size <= source->Size && from == GetBitsPerPixel()) {
        CopySamples<sizeof(float)>(Data, source->Data, Size);
        return;
    }
    // An unsigned 32-bit source of sufficient length converts through the PixelLineOps routine.
    if (Size <= source->Size && from == Grey32Sample::Bits) {
        ViaPixelLineOps<PixelLineEntry::UInt32ToFloat>(Data, source->Data, Size);
        return;
    }
    // Integer views up to 32 bits as unsigned numbers; floats and wider samples as doubles.
    const bool integerView = from >= IntegerViewMinDepth && from <= Grey32Sample::Bits;
    // A 16-bit value 1000 becomes 1000.0f, while a double source is read through GetValueD;
    // positions past the source's Size store 0.
    for (uint32_t x = 0; x < Size; ++x)
        StoreFloat<float>(Data, x, integerView ? source->GetValue(x) : source->GetValueD(x));
}

void Raster1D_32FltBit::GetLine(Raster1DAbstract* destination) const
{
    if (GetLineHandedOver(destination))
        return;
    if (!Data || !destination->Data)
        return;
    const int32_t to = destination->GetBitsPerPixel();
    // Only the destination's length is copied, so it must not be longer than this line.
    if (destination->Size <= Size && to == GetBitsPerPixel()) {
        CopySamples<sizeof(float)>(destination->Data, Data, destination->Size);
        return;
    }
    // A signed-32 destination that fits converts through the PixelLineOps routine.
    if (destination->Size <= Size && to == Grey32Sample::Bits) {
        ViaPixelLineOps<PixelLineEntry::FloatToInt32>(destination->Data, Data, destination->Size);
        return;
    }
    for (uint32_t x = 0; x < Size; ++x) {
        const float sample = LoadFloat<float>(Data, x);
        // Float destinations (depth -32 or -64) take every sample; integer and index destinations
        // take only positive samples, so -2.5 into 8 bits writes 0 while 3.0 goes through
        // SetValueD.
        if (to <= GetBitsPerPixel() || sample > 0)
            destination->SetValueD(x, sample);
        else
            destination->SetValue(x, 0); // zero, negative and not-a-number samples
    }
}

namespace {

// 2^(bits mod 32) - 1 in 32 bits, the largest value of an integer depth (0 for 32 and 64).
uint32_t IntegerRange(int32_t bits)
{
    // Depth 8 gives 255, and depth 64 wraps to the same 0 as 32.
    return ShiftLeftMod32(1, static_cast<uint32_t>(bits)) - 1;
}

} // namespace

void Raster1D_64FltBit::SetLine(const Raster1DAbstract* source)
{
    if (SetLineHandedOver(source))
        return;
    if (!Data || !source->Data)
        return;
    const int32_t from = source->GetBitsPerPixel();
    // A double source copies the overlap of both lengths.
    if (from == GetBitsPerPixel()) {
        CopySamples<sizeof(double)>(Data, source->Data, std::min(Size, source->Size));
        return;
    }
    // Integer sources record their range for GetLine; float and index sources leave IntMax from
    // the last integer source.
    if (from >= 0)
        IntMax = IntegerRange(from);
    // Integer samples are stored unscaled as doubles: an 8-bit 200 becomes 200.0.
    for (uint32_t x = 0; x < Size; ++x)
        StoreFloat<double>(Data, x, source->GetValueD(x));
}

void Raster1D_64FltBit::GetLine(Raster1DAbstract* destination) const
{
    if (GetLineHandedOver(destination))
        return;
    if (!Data || !destination->Data)
        return;
    const int32_t to = destination->GetBitsPerPixel();
    // Negative, 32-bit and 64-bit destinations get 0 here, which turns the rescale off.
    const uint32_t full = to >= 0 ? IntegerRange(to) : 0;
    // Rescales only between two known, different integer ranges: with IntMax 255 and a 16-bit
    // destination, 200 becomes 200 * 65535 / 255 = 51400.
    if (IntMax != 0 && full != 0 && IntMax != full) {
        for (uint32_t x = 0; x < Size; ++x) {
            const double sample = LoadFloat<double>(Data, x);
            // Negative samples clamp to 0 before truncation.
            destination->SetValue(x, sample < 0 ? 0 : TruncLow32(sample * full / IntMax));
        }
        return;
    }
    // A double destination copies the overlap of both lengths.
    if (to == GetBitsPerPixel()) {
        CopySamples<sizeof(double)>(destination->Data, Data, std::min(Size, destination->Size));
        return;
    }
    // Everything else receives unscaled doubles that the destination converts itself.
    for (uint32_t x = 0; x < Size; ++x)
        destination->SetValueD(x, LoadFloat<double>(Data, x));
}
