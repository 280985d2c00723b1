#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>

#include "formats/LoadLimits.h"
#include "formats/internal/MeteredAllocator.h"
#include "formats/internal/ReadGuard.h"
#include "raster/AllocationMeter.h"
#include "raster/ImageFrame.h"

class ByteSource;

// The most raster bytes one source byte of a family can decode to, its widest sample conversion
// and the row table included. Unbounded families (codecs that can make any picture from a few
// bytes) are bounded by the picture limit alone.
enum class Expansion : uint64_t {
    Raw = 32, // stored samples, 1-bit samples made 32-bit at most
    Text = 64, // numbers written out, a sample of up to 8 bytes from 2 characters
    RunLength = 128, // a 2-byte run command repeating a unit up to 128 times
    Qoi = 248, // a 1-byte run of up to 62 four-byte pixels
    Lzw = 4096 * 8 / 3, // a 12-bit code standing for a 4096-byte string
    Unbounded = 0,
};

// Raster bytes any load may make whatever its size: headers and narrow pictures of small files.
inline constexpr uint64_t LeastAllowance = uint64_t {1} << 20;

class LoadBudget;
using ReaderBody = std::function<void(ByteSource& in, ImageFrame& chain, LoadBudget& budget)>;

// The entry of every reader: runs `body` on the source, an empty frame (the head of the chain it
// reads into) and the load's budget, and returns that frame. The budget is a new one made from the
// source's size, the family's expansion and the thread's limits (set by LoadImageFile and
// LoadImageMemory, otherwise DefaultLoadLimits), or the budget of the load already running on this
// thread; while `body` runs, it is the thread's allocation meter. When memory or the budget runs
// out (std::bad_alloc), the frame holds what `body` put into it until then: frames completed before
// stay.
ImageFrame ReadChainWithBudget(ByteSource& in, Expansion expansion, const ReaderBody& body);

// The highest charge (LoadBudget::HighestCharge) of the last load this thread finished; tests
// set it to 0 before a load and compare it with the heap the load took.
uint64_t& LastLoadHighestCharge();

// Makes `limits` the thread's load limits for the scope's life.
class LimitsScope {
public:
    explicit LimitsScope(const LoadLimits& limits);
    ~LimitsScope();

    LimitsScope(const LimitsScope&) = delete;
    LimitsScope& operator=(const LimitsScope&) = delete;

private:
    const LoadLimits* previous_;
};

// What one load may still take. Two meters: the allowance, what the file's bytes can decode to,
// is used up by every raster made and every pass that makes pixels again from data already used,
// and nothing gives it back; the bytes, everything the load holds at once, are taken by rasters,
// palettes and work buffers, and given back by buffers when freed. Rasters made while the budget
// is the thread's meter are charged when their rows are allocated; a refusal leaves the raster
// without rows, as when memory runs out.
class LoadBudget final : public AllocationMeter {
public:
    // Only ReadChainWithBudget makes budgets.
    class Key {
        Key() = default;
        friend ImageFrame ReadChainWithBudget(ByteSource&, Expansion, const ReaderBody&);
    };

    LoadBudget(Key, uint64_t sourceBytes, Expansion expansion, const LoadLimits& limits);
    LoadBudget(const LoadBudget&) = delete;
    LoadBudget& operator=(const LoadBudget&) = delete;

    // Rows argument of TakeRaster: every row of the picture.
    static constexpr uint64_t AllRows = UINT64_MAX;

    // True when a picture of this size is within the limits.
    bool PictureFits(uint64_t width, uint64_t height) const;
    // True when RasterSizeOk and the limits admit a picture of this size and depth.
    bool PictureFits(int64_t width, int64_t height, int bitsPerPixel) const;
    // Takes one frame of a `width` x `height` picture of |bitsPerPixel| bits whose first `rows`
    // rows (at most `height`) are made: false (nothing taken) when PictureFits refuses the
    // picture, when no row is made, when the frames are used up, or when those rows would pass
    // what is left. Their memory is charged when they are made.
    [[nodiscard]] bool TakeRaster(int64_t width, int64_t height, int bitsPerPixel, uint64_t rows = AllRows);
    // Rows of `rowBytes` bytes, at most `rows`, that the allowance left can still make.
    uint32_t RowsWithin(uint64_t rowBytes, uint32_t rows) const;
    // Takes `bytes` of pixels made again from data already used (a repeated row, a copy into
    // a raster made before); false when the allowance is used up.
    [[nodiscard]] bool TakeDecoded(uint64_t bytes);
    // A zeroed work buffer of `count` items charged to the load while it lives; nothing when the
    // bytes left cannot hold it.
    template <class T> std::optional<Buffer<T>> MakeBuffer(uint64_t count)
    {
        if (!(CheckedSize(count) * sizeof(T)).AtMost(bytesLeft_))
            return std::nullopt;
        return Buffer<T>(static_cast<size_t>(count), MeteredAllocator<T>(this));
    }
    // Takes `bytes` more of other memory held to the end of the load (a property block, a table,
    // a codec's own memory); false when that passes the budget or the size is invalid.
    [[nodiscard]] bool TakeBytes(CheckedSize bytes);

    const LoadLimits& Limits() const { return limits_; }
    uint32_t FramesLeft() const { return framesLeft_; }
    uint64_t BytesLeft() const { return bytesLeft_; }
    uint64_t AllowanceLeft() const { return allowanceLeft_; }
    // The most bytes the load has held at once.
    uint64_t HighestCharge() const { return limits_.loadBytes - lowestBytesLeft_; }

    bool ChargeRaster(uint64_t width, uint64_t rows, uint64_t bytes) override;
    bool ChargeBytes(uint64_t bytes) override;
    void RefundBytes(uint64_t bytes) override;

private:
    LoadLimits limits_;
    uint64_t allowanceLeft_;
    uint64_t bytesLeft_;
    uint64_t lowestBytesLeft_;
    uint32_t framesLeft_;
};
