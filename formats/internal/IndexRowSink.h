#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>

#include "formats/internal/ByteSink.h"
#include "formats/internal/LoadBudget.h"
#include "raster/Raster2D.h"

// A decoder output of one byte a pixel for rasters of any index depth: each sink row is collected
// in a zeroed buffer and packed into its raster row (SetValueRaw) when the decoder moves to the
// next row, and the last one by Finish. `rasterRow` maps a sink row to the raster row it fills
// (bottom-up files, interlacing); it must give rows below raster.Rows.
class IndexRowSink {
public:
    using RowMap = std::function<uint32_t(size_t sinkRow)>;
    // The bytes of the raster row a sink row fills, or null to drop its output.
    using RowPointer = std::function<uint8_t*(size_t sinkRow)>;

    IndexRowSink(Raster2DAbstract& raster, RowMap rasterRow)
        : IndexRowSink(raster, raster.Size, raster.Rows,
            [&raster, map = std::move(rasterRow)](size_t row) { return raster.GetRow(map(row)); })
    {
    }
    // For a raster that takes its rows as the data reach them (RowsAsReached): `rows` sink rows of
    // `width` pixels, each packed into the row `rowAt` gives when the decoder first writes to it.
    IndexRowSink(Raster2DAbstract& raster, uint32_t width, size_t rows, RowPointer rowAt)
        : raster_(raster)
        , rowAt_(std::move(rowAt))
        , pixels_(width)
        , sink_(width, rows, [this](size_t row) { return StartRow(row); })
    {
    }
    IndexRowSink(const IndexRowSink&) = delete;
    IndexRowSink& operator=(const IndexRowSink&) = delete;

    ByteSink& Sink() { return sink_; }
    // Packs the row written last; call once the decoder is done.
    void Finish() { PackPending(); }

private:
    uint8_t* StartRow(size_t row)
    {
        PackPending();
        std::fill(pixels_.begin(), pixels_.end(), 0);
        pending_ = rowAt_(row);
        return pixels_.data();
    }
    void PackPending()
    {
        if (!pending_)
            return;
        for (uint32_t x = 0; x < pixels_.size(); ++x)
            raster_.SetValueRaw(pending_, x, pixels_[x]);
    }

    Raster2DAbstract& raster_;
    RowPointer rowAt_;
    Buffer<uint8_t> pixels_;
    uint8_t* pending_ = nullptr;
    ByteSink sink_;
};
