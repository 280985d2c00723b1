/*
 * Implements the three value holders: the base reads 0.0 and ignores writes, DoublePoint stores
 * the double unchanged, and ByteWrapPoint reads its borrowed byte and writes a range-checked
 * truncation into it.
 */
#include "raster/Point.h"

#include <cstdint>
#include <limits>

#include "raster/SampleMath.h"

double Point::Get() const
{
    return 0.0;
}

void Point::Set(double)
{
}

double DoublePoint::Get() const
{
    return Value;
}

void DoublePoint::Set(double value)
{
    Value = value;
}

double ByteWrapPoint::Get() const
{
    return byte_ ? static_cast<double>(*byte_) : 0.0;
}

void ByteWrapPoint::Set(double value)
{
    constexpr uint8_t OutOfRangeByte = 0; // what a failed 32-bit conversion leaves in the low byte
    if (!byte_)
        return;
    const int64_t whole = TruncInt64(value);
    // !(value >= 0.0) is true for NaN as well as for negatives, so NaN also stores 0.
    if (!(value >= 0.0) || whole > std::numeric_limits<int32_t>::max() || whole < 0) {
        *byte_ = OutOfRangeByte;
        return;
    }
    *byte_ = static_cast<uint8_t>(whole & 0xFF);
}
