/*
 * Sizes rows and rasters in checked 64-bit arithmetic and bounds chain walks by their visited
 * places and a link budget.
 */
#include "formats/internal/ReadGuard.h"

#include <climits>

CheckedSize RowBytes(int64_t width, int bitsPerPixel)
{
    const int64_t depth = bitsPerPixel;
    const CheckedSize bits
        = CheckedSize::FromSigned(width) * CheckedSize::FromSigned(depth < 0 ? -depth : depth);
    if (!bits.Valid())
        return bits;
    // Rounds up to whole bytes: 10 pixels of 3 bits are 30 bits, so 4 bytes.
    return CheckedSize(bits.Value() / CHAR_BIT + (bits.Value() % CHAR_BIT != 0 ? 1 : 0));
}

CheckedSize RasterAllocationBytes(int64_t width, int64_t height, int bitsPerPixel)
{
    return (RowBytes(width, bitsPerPixel) + sizeof(uint8_t*)) * CheckedSize::FromSigned(height);
}

bool ChainGuard::Visit(uint64_t place)
{
    if (linksLeft_ == 0 || !visited_.insert(place).second)
        return false;
    --linksLeft_;
    return true;
}
