#include "formats/internal/ReadGuard.h"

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

bool LoadBudget::TakeRaster(int64_t width, int64_t height, int bitsPerPixel)
{
    if (framesLeft_ == 0 || !RasterSizeOk(width, height, bitsPerPixel))
        return false;
    const uint64_t bytes = (RowBytes(width, bitsPerPixel) * CheckedSize::FromSigned(height)).Value();
    if (!TakeBytes(bytes))
        return false;
    --framesLeft_;
    return true;
}

bool LoadBudget::TakeBytes(uint64_t bytes)
{
    if (bytes > bytesLeft_)
        return false;
    bytesLeft_ -= bytes;
    return true;
}

bool ChainGuard::Visit(uint64_t place)
{
    if (linksLeft_ == 0 || !visited_.insert(place).second)
        return false;
    --linksLeft_;
    return true;
}
