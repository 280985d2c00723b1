/*
 * Builds 8- and 16-bit-per-channel palettes and tests or fills them as grey ramps. A failed entry
 * allocation leaves a palette with no entries, and BuildPalette deletes such a palette and returns
 * null. IsGreyPalette compares the first 2^bits entries with evenly spaced levels up to 255 or
 * 65535. FillGreyPalette spreads such a ramp over every entry, writing three components per entry.
 */
#include "raster/Palette.h"

#include <new>

namespace {

constexpr int ChannelBits8 = 8;
constexpr int ChannelBits16 = 16;
constexpr int RampBitsLimit = 32; // 2^bits entries must stay countable in 32 bits
constexpr int ByteRampBitsLimit = 9; // ramps of fewer bits run up to 255, others to 65535
constexpr uint64_t ByteTop = 255;
constexpr uint64_t WordTop = 65535;
constexpr uint32_t PaletteChannels = 3;

// Gives the palette `count` entries; on failure it has none, so it never looks usable.
void AllocEntries(Raster1DAbstract& line, uint32_t count)
{
    if (count > 0 && line.AllocLine(count) == nullptr)
        line.Size = 0;
}

int ChannelBits(const APalette& palette)
{
    return palette.GetBitsPerPixel() / palette.GetChannels();
}

// Level i of a ramp of `steps` + 1 levels from 0 to top.
uint64_t RampLevel(uint64_t i, uint64_t top, uint64_t steps)
{
    // Integer division floors the level; for example, 4 levels up to 255 give 0, 85, 170 and 255.
    return i * top / (steps > 0 ? steps : 1);
}

} // namespace

void APalette::SetPalette(APalette*)
{
    AbstractCall();
}

Palette_8bit::Palette_8bit(uint32_t count)
{
    AllocEntries(*this, count);
}

Palette_16bit::Palette_16bit(uint32_t count)
{
    AllocEntries(*this, count);
}

APalette* BuildPalette(uint32_t count, int bits)
{
    APalette* palette = nullptr;
    if (bits == 0 || bits == ChannelBits8)
        palette = new (std::nothrow) Palette_8bit(count);
    else if (bits == ChannelBits16)
        palette = new (std::nothrow) Palette_16bit(count);
    // Any bits value other than 0, 8 or 16 also yields null.
    if (palette && (palette->GetPixelCount() < count || (count > 0 && palette->Data == nullptr))) {
        delete palette;
        return nullptr;
    }
    return palette;
}

bool IsGreyPalette(int bits, const APalette* palette)
{
    // A palette that is absent or has no entries counts as grey.
    if (palette == nullptr || palette->Data == nullptr || palette->GetPixelCount() == 0)
        return true;
    if (bits == 0)
        bits = ChannelBits(*palette);
    if (bits < 0 || bits >= RampBitsLimit)
        return false;
    const uint64_t levels = uint64_t {1} << bits;
    // Only the first 2^bits entries are compared; any entries after them are not checked.
    if (palette->GetPixelCount() < levels)
        return false;
    const uint64_t top = bits < ByteRampBitsLimit ? ByteTop : WordTop;
    for (uint64_t i = 0; i < levels; ++i) {
        PixelRGB entry;
        palette->GetRGB(static_cast<uint32_t>(i), &entry);
        const uint64_t level = RampLevel(i, top, levels - 1);
        if (entry.R != level || entry.G != level || entry.B != level)
            return false;
    }
    return true;
}

bool FillGreyPalette(int bits, APalette* palette)
{
    if (palette == nullptr)
        return true;
    if (palette->Data == nullptr)
        return false;
    if (bits != 0 && bits * static_cast<int>(PaletteChannels) != palette->GetBitsPerPixel())
        return false;
    // For a single entry, RampLevel divides by 1, so that entry gets level 0.
    const uint64_t top = ChannelBits(*palette) <= ChannelBits8 ? ByteTop : WordTop;
    const uint32_t entries = palette->GetPixelCount();
    for (uint32_t i = 0; i < entries; ++i) {
        const auto level = static_cast<uint32_t>(RampLevel(i, top, entries - 1));
        for (uint32_t channel = 0; channel < PaletteChannels; ++channel)
            palette->SetComponent(PaletteChannels * i + channel, level);
    }
    return true;
}
