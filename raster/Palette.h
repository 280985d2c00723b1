#pragma once

#include <cstdint>

#include "raster/Raster1DRGB.h"

// A palette is an RGB line whose pixel i is colour entry i (Size entries; packed value
// R | G << 8 | B << 16 from the top byte of each channel). It is shared like a raster through
// the UsageCount of its line (see UsageCount.h): a new palette has count 0 and the holder whose
// release brings it to 0 deletes it.
class APalette : public virtual Raster1DAbstractRGB {
public:
    // Palettes take no palette: aborts through AbstractCall.
    void SetPalette(APalette* palette) override;
};

// Entries of three 8-bit channels.
class Palette_8bit : public APalette, public Raster1D_8BitRGB {
public:
    // Allocates `count` zeroed entries; when that fails the palette has no entries and no Data.
    explicit Palette_8bit(uint32_t count);
};

// Entries of three 16-bit channels.
class Palette_16bit : public APalette, public Raster1D_16BitRGB {
public:
    // Allocates `count` zeroed entries; when that fails the palette has no entries and no Data.
    explicit Palette_16bit(uint32_t count);
};

// A palette of `count` entries with channels of `bits` (0 or 8: 8 bits, 16: 16 bits), owned by the
// caller until shared. Null for any other width, or when fewer than `count` entries could be had.
APalette* BuildPalette(uint32_t count, int bits);

// True when the first 2^bits entries are an evenly spaced grey ramp from black to white at the
// channel width (bits 0: the palette's own channel width). No palette, or one without entries, is
// grey; a palette with fewer than 2^bits entries, and bits below 0 or from 32 on, are not.
bool IsGreyPalette(int bits, const APalette* palette);

// Fills every entry with an evenly spaced grey ramp from black to white. True without a palette;
// false, with the palette unchanged, when it has no Data or when bits (other than 0) is not its
// channel width.
bool FillGreyPalette(int bits, APalette* palette);
