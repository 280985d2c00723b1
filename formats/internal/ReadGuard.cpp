#include "formats/internal/ReadGuard.h"

#include <algorithm>
#include <climits>

CheckedSize RowBytes(int64_t width, int bitsPerPixel)
{
    const int64_t depth = bitsPerPixel;
    const CheckedSize bits
        = CheckedSize::FromSigned(width) * CheckedSize::FromSigned(depth < 0 ? -depth : depth);
    if (!bits.Valid())
        return bits;
    return CheckedSize(bits.Value() / CHAR_BIT + (bits.Value() % CHAR_BIT != 0 ? 1 : 0));
}

bool RasterSizeOk(int64_t width, int64_t height, int bitsPerPixel)
{
    if (width <= 0 || height <= 0 || bitsPerPixel == 0 || bitsPerPixel < -MaxBitsPerPixel
        || bitsPerPixel > MaxBitsPerPixel)
        return false;
    const CheckedSize pixels = CheckedSize::FromSigned(width) * CheckedSize::FromSigned(height);
    const CheckedSize bytes = RowBytes(width, bitsPerPixel) * CheckedSize::FromSigned(height);
    return pixels.AtMost(MaxRasterPixels) && bytes.AtMost(MaxRasterBytes);
}

CheckedSize RasterAllocationBytes(int64_t width, int64_t height, int bitsPerPixel)
{
    return (RowBytes(width, bitsPerPixel) + RowAllocationOverhead) * CheckedSize::FromSigned(height);
}

uint64_t MostDecodedBytes(uint64_t bytes, uint64_t expansion)
{
    const CheckedSize most = CheckedSize(bytes) * expansion;
    return most.Valid() ? most.Value() : UINT64_MAX;
}

uint32_t RowsHeld(uint64_t bytes, uint64_t rowBytes, uint32_t rows)
{
    if (rowBytes == 0)
        return rows;
    // A partly filled last row is made when its bytes are a fair share of it: a few bytes of a
    // row of millions of pixels are not worth the row.
    const uint64_t part = bytes % rowBytes;
    const uint64_t held = bytes / rowBytes + (part != 0 && part >= rowBytes / PartialRowShare ? 1 : 0);
    return static_cast<uint32_t>(std::min<uint64_t>(held, rows));
}

bool ChainGuard::Visit(uint64_t place)
{
    if (linksLeft_ == 0 || !visited_.insert(place).second)
        return false;
    --linksLeft_;
    return true;
}
