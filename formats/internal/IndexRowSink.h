#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>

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

    IndexRowSink(Raster2DAbstract& raster, RowMap rasterRow)
        : raster_(raster)
        , rasterRow_(std::move(rasterRow))
        , pixels_(raster.Size)
        , sink_(raster.Size, raster.Rows, [this](size_t row) { return StartRow(row); })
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
        pending_ = rasterRow_(row);
        return pixels_.data();
    }
    void PackPending()
    {
        if (!pending_)
            return;
        uint8_t* row = raster_.GetRow(*pending_);
        for (uint32_t x = 0; x < raster_.Size; ++x)
            raster_.SetValueRaw(row, x, pixels_[x]);
    }

    Raster2DAbstract& raster_;
    RowMap rasterRow_;
    Buffer<uint8_t> pixels_;
    std::optional<uint32_t> pending_;
    ByteSink sink_;
};
