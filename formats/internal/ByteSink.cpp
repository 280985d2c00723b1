/*
 * Keeps one byte position over rows x rowBytes bytes and turns each put, skip and row end into a
 * move of that position, clipped at the total. Write splits a request at row ends, so each piece
 * lands in a single row's pointer. RowPointer caches that pointer and asks the provider only when
 * the row changes. A total of zero, from zero rows or an overflowing size, makes every nonempty
 * write return false at once.
 */
#include "formats/internal/ByteSink.h"

#include <algorithm>
#include <utility>

#include "formats/internal/ReadGuard.h"

namespace {

// Capacity of rows x rowBytes, or 0 when it does not fit in memory addresses.
size_t Capacity(size_t rowBytes, size_t rows)
{
    // When the product does not fit, the capacity is 0 and the sink starts out full.
    const CheckedSize total = CheckedSize(rowBytes) * rows;
    return total.AtMost(SIZE_MAX) ? static_cast<size_t>(total.Value()) : 0;
}

} // namespace

ByteSink::ByteSink(size_t rowBytes, size_t rows, RowProvider provider)
    : rowBytes_(rowBytes)
    , rows_(rows)
    , total_(Capacity(rowBytes, rows))
    , provider_(std::move(provider))
{
}

// Only whole rows count: a 10-byte buffer with rowBytes 4 gives 2 rows and leaves its last 2 bytes
// unused, and rowBytes 0 gives 0 rows.
ByteSink::ByteSink(std::span<uint8_t> buffer, size_t rowBytes)
    : ByteSink(rowBytes, rowBytes ? buffer.size() / rowBytes : 0,
        [buffer, rowBytes](size_t row) { return buffer.data() + row * rowBytes; })
{
}

uint8_t* ByteSink::RowPointer(size_t row)
{
    // currentRow_ starts at SIZE_MAX, so the first call always asks the provider.
    if (row != currentRow_) {
        currentRow_ = row;
        currentRowData_ = provider_ ? provider_(row) : nullptr;
    }
    return currentRowData_;
}

template <class Source> bool ByteSink::Write(size_t count, Source source)
{
    size_t done = 0;
    while (done < count && position_ < total_) {
        const size_t column = Column();
        // The step ends at the row end: at column 3 of 8-byte rows, a count of 10 writes 5 bytes
        // here and 5 in the next row. Because total_ is a whole number of rows, the step never
        // passes total_.
        const size_t step = std::min(count - done, rowBytes_ - column);
        // A null row still advances the position, so dropped rows count as written.
        if (uint8_t* row = RowPointer(Row()))
            for (size_t i = 0; i < step; ++i)
                row[column + i] = source(done + i);
        position_ += step;
        done += step;
    }
    return done == count;
}

bool ByteSink::PutRun(uint8_t value, size_t count)
{
    return Write(count, [value](size_t) { return value; });
}

bool ByteSink::PutRun(std::span<const uint8_t> unit, size_t count)
{
    if (unit.empty())
        return true;
    const CheckedSize bytes = CheckedSize(unit.size()) * count;
    // This also catches a unit size times count that overflows. The part that fits is written
    // before false is returned.
    if (!bytes.AtMost(Left())) {
        Write(Left(), [unit](size_t i) { return unit[i % unit.size()]; });
        return false;
    }
    return Write(static_cast<size_t>(bytes.Value()), [unit](size_t i) { return unit[i % unit.size()]; });
}

bool ByteSink::PutBytes(std::span<const uint8_t> bytes)
{
    return Write(bytes.size(), [bytes](size_t i) { return bytes[i]; });
}

bool ByteSink::Skip(size_t count)
{
    const size_t step = std::min(count, Left());
    position_ += step;
    return step == count;
}

bool ByteSink::EndRow()
{
    // On the last row the sink becomes full and reports that there is no next row.
    if (Row() + 1 >= rows_) {
        position_ = total_;
        return false;
    }
    position_ = (Row() + 1) * rowBytes_;
    return true;
}
