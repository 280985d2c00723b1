/*
 * Explicitly instantiates the compact raster for each line type and builds one by sample depth
 * through two tables that map a bit count to a factory, so callers choose a class by number
 * instead of by type. MakeCompact finds the factory, constructs the raster, then allocates its
 * rows. AllocRows and FreeRows wrap the base versions: the first then sets Data to null, and the
 * second keeps Size across the free.
 */
#include "raster/Raster2DCompact.h"

#include <algorithm>
#include <new>

// These definitions pair with the header's extern template declarations, so each line type listed
// there needs its line here too.
template class Raster2DOf<Raster2DACompact, Raster1D_1Bit>;
template class Raster2DOf<Raster2DACompact, Raster1D_2Bit>;
template class Raster2DOf<Raster2DACompact, Raster1D_4Bit>;
template class Raster2DOf<Raster2DACompact, Raster1D_8Bit>;
template class Raster2DOf<Raster2DACompact, Raster1D_16Bit>;
template class Raster2DOf<Raster2DACompact, Raster1D_24Bit>;
template class Raster2DOf<Raster2DACompact, Raster1D_32Bit>;
template class Raster2DOf<Raster2DACompact, Raster1D_8BitRGB>;
template class Raster2DOf<Raster2DACompact, Raster1D_16BitRGB>;

void Raster2DACompact::AllocRows(uint32_t width, uint32_t height, RowInit init)
{
    Raster2DAbstract::AllocRows(width, height, init);
    Data = nullptr;
}

void Raster2DACompact::FreeRows()
{
    // With no rows the base call is skipped, so Size and every other member stay as they are.
    if (!RowData)
        return;
    // Size is read before the base call and written back after it, so the width survives the free
    // whatever the base does with it.
    const uint32_t width = Size;
    Raster2DAbstract::FreeRows();
    Size = width;
}

namespace {

template <class Line> Raster2DAbstract* NewCompact()
{
    // The nothrow form gives null instead of throwing, which MakeCompact treats as failure.
    return new (std::nothrow) Raster2DOf<Raster2DACompact, Line>();
}

struct CompactClass {
    int bits;
    Raster2DAbstract* (*make)();
};

constexpr CompactClass GreyCompactClasses[] = {
    {1, NewCompact<Raster1D_1Bit>},
    {2, NewCompact<Raster1D_2Bit>},
    {4, NewCompact<Raster1D_4Bit>},
    {8, NewCompact<Raster1D_8Bit>},
    {16, NewCompact<Raster1D_16Bit>},
    {24, NewCompact<Raster1D_24Bit>},
    {32, NewCompact<Raster1D_32Bit>},
};

constexpr CompactClass ColourCompactClasses[] = {
    {8, NewCompact<Raster1D_8BitRGB>},
    {16, NewCompact<Raster1D_16BitRGB>},
};

template <size_t Count>
Raster2DAbstract* MakeCompact(const CompactClass (&classes)[Count], int bits, uint32_t width, uint32_t height)
{
    const auto* found = std::find_if(std::begin(classes), std::end(classes),
        [bits](const CompactClass& entry) { return entry.bits == bits; });
    // An unlisted depth, such as 3, runs off the table's end and gives null without constructing
    // anything.
    Raster2DAbstract* raster = found == std::end(classes) ? nullptr : found->make();
    if (!raster)
        return nullptr;
    raster->AllocRows(width, height);
    // A zero width or height may leave RowData null, so only a nonempty size without rows counts
    // as failure; the raster is deleted, not returned half built.
    if (width != 0 && height != 0 && !raster->RowData) {
        delete raster;
        return nullptr;
    }
    return raster;
}

} // namespace

Raster2DAbstract* MakeRaster2DCompact(int bits, uint32_t width, uint32_t height)
{
    return MakeCompact(GreyCompactClasses, bits, width, height);
}

Raster2DAbstract* MakeRaster2DCompactRGB(int bitsPerChannel, uint32_t width, uint32_t height)
{
    return MakeCompact(ColourCompactClasses, bitsPerChannel, width, height);
}
