#pragma once

#include <cstdint>

#include "raster/Raster2D.h"

// Two-dimensional rasters whose rows lie in one block like those of every raster: row y starts
// y * stride bytes after row 0, stride = (width * depth + 7) / 8, so rows are whole bytes and
// never share one. Unlike Raster2DAbstract the line shows no row after AllocRows and FreeRows
// keeps the width. A vertical flip reverses only the row table, so the rows then no longer lie
// in block order.
class Raster2DACompact : public virtual Raster2DAbstract {
public:
    // Raster2DAbstract::AllocRows, then the line shows no row.
    void AllocRows(uint32_t width, uint32_t height, RowInit init = RowInit::Zeroed) override;
    // Raster2DAbstract::FreeRows, keeping Size. A raster without rows is left as it is.
    void FreeRows() override;
};

using Raster2DC_1Bit = Raster2DOf<Raster2DACompact, Raster1D_1Bit>;
using Raster2DC_2Bit = Raster2DOf<Raster2DACompact, Raster1D_2Bit>;
using Raster2DC_4Bit = Raster2DOf<Raster2DACompact, Raster1D_4Bit>;
using Raster2DC_8Bit = Raster2DOf<Raster2DACompact, Raster1D_8Bit>;
using Raster2DC_16Bit = Raster2DOf<Raster2DACompact, Raster1D_16Bit>;
using Raster2DC_24Bit = Raster2DOf<Raster2DACompact, Raster1D_24Bit>;
using Raster2DC_32Bit = Raster2DOf<Raster2DACompact, Raster1D_32Bit>;
using Raster2DC_8BitRGB = Raster2DOf<Raster2DACompact, Raster1D_8BitRGB>;
using Raster2DC_16BitRGB = Raster2DOf<Raster2DACompact, Raster1D_16BitRGB>;

extern template class Raster2DOf<Raster2DACompact, Raster1D_1Bit>;
extern template class Raster2DOf<Raster2DACompact, Raster1D_2Bit>;
extern template class Raster2DOf<Raster2DACompact, Raster1D_4Bit>;
extern template class Raster2DOf<Raster2DACompact, Raster1D_8Bit>;
extern template class Raster2DOf<Raster2DACompact, Raster1D_16Bit>;
extern template class Raster2DOf<Raster2DACompact, Raster1D_24Bit>;
extern template class Raster2DOf<Raster2DACompact, Raster1D_32Bit>;
extern template class Raster2DOf<Raster2DACompact, Raster1D_8BitRGB>;
extern template class Raster2DOf<Raster2DACompact, Raster1D_16BitRGB>;

// Compact grey raster of `bits` bits per sample (1, 2, 4, 8, 16, 24 or 32), or compact RGB
// raster of `bitsPerChannel` bits per channel (8 or 16). Null for any other value or when memory
// runs out; a zero width or height gives an empty raster. UsageCount starts at 0.
Raster2DAbstract* MakeRaster2DCompact(int bits, uint32_t width, uint32_t height);
Raster2DAbstract* MakeRaster2DCompactRGB(int bitsPerChannel, uint32_t width, uint32_t height);
