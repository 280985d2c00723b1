#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "formats/ImageFormatList.h"
#include "formats/LoadLimits.h"
#include "formats/internal/MeteredAllocator.h"
#include "formats/internal/ReadGuard.h"
#include "raster/AllocationMeter.h"
#include "raster/ImageFrame.h"
#include "raster/Property.h"

class ByteSource;

class LoadBudget;
using LoadBody = std::function<void(ByteSource& in, LoadBudget& budget)>;

// The one entry of every read (ReadWith, and nested reads inside a container): runs `body` on the
// source with the load's budget and returns the chain of frames the body gave
// (LoadBudget::NextFrame). The budget is a new one made from the source's size, the bound of
// `codec` and the thread's limits (set by LoadImageFile and LoadImageMemory, otherwise
// DefaultLoadLimits), or the budget of the load already running on this thread, which then gives
// the body a chain of its own for the caller (`codec` is not used then). While `body` runs, the
// budget is the thread's allocation meter. When memory or the budget runs out (std::bad_alloc),
// the chain keeps every frame the body took until then.
ImageFrame ReadChainWithBudget(ByteSource& in, Codec codec, const LoadBody& body);

// Expansion figures beside the bounds (ImageFormatTable.cpp states them with their reasons).
extern const uint64_t LzwCodeExpansion;
extern const uint64_t WpgRowExpansion;
extern const uint64_t WpgRowRepeat;

// Rows of `rowBytes` bytes that `bytes` of data make, at most `rows`: whole rows only (a part of
// a row buys no row). An unknown size (ByteSource::UnknownSize) makes every row. Data that a codec
// decodes are counted after the codec (`bytes` times the codec's figure for what it can make) and
// `rowBytes` are the rows as the stream holds them, before any widening.
uint32_t RowsFromData(uint64_t bytes, uint64_t rowBytes, uint32_t rows);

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
        friend ImageFrame ReadChainWithBudget(ByteSource&, Codec, const LoadBody&);
    };

    LoadBudget(Key, uint64_t sourceBytes, Codec codec, const LoadLimits& limits);
    LoadBudget(const LoadBudget&) = delete;
    LoadBudget& operator=(const LoadBudget&) = delete;

    // True when a picture of this size is within the limits.
    bool PictureFits(uint64_t width, uint64_t height) const;
    // True when the limits admit a picture of this size and depth: width and height positive,
    // depth 1..128 bits (either sign; negative for float samples and indexes), within the sides
    // and pixels, and its rows and row table within the load's bytes.
    bool PictureFits(int64_t width, int64_t height, int bitsPerPixel) const;

    // The frame the next image goes into: the chain's head for the first, else a new frame after
    // the last one, which then stays in the chain whatever happens later. A last frame left empty
    // is given again. Throws std::bad_alloc when the frames are used up.
    ImageFrame& NextFrame();

    // While the scope lives, rasters and TakeDecoded draw also on a member's own allowance: its
    // `memberBytes` times the bound of its codec (a container's entry, page, stream or strip),
    // never on what the rest of the file could make. Scopes nest; an inner member's allowance is
    // at most what the outer has left, and what it used is the outer's used too.
    class MemberScope {
    public:
        MemberScope(const MemberScope&) = delete;
        MemberScope& operator=(const MemberScope&) = delete;
        ~MemberScope();

    private:
        friend class LoadBudget;
        MemberScope(LoadBudget& budget, uint64_t allowance);
        LoadBudget& budget_;
        std::optional<uint64_t> previous_;
        uint64_t given_;
    };
    [[nodiscard]] MemberScope Member(uint64_t memberBytes, Codec codec);
    // What the innermost member has left, or nothing outside a member.
    std::optional<uint64_t> MemberAllowanceLeft() const { return memberLeft_; }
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

    // Memory a codec library takes by itself (its decoder's buffers and copies), held against the
    // load's bytes while the Held lives and given back when it ends.
    class Held {
    public:
        Held(Held&& other) noexcept;
        Held& operator=(Held&& other) noexcept;
        ~Held();

    private:
        friend class LoadBudget;
        Held(LoadBudget& budget, uint64_t bytes);
        LoadBudget* budget_;
        uint64_t bytes_;
    };
    // Nothing when the bytes left cannot hold `bytes` (or the size is invalid).
    [[nodiscard]] std::optional<Held> Hold(CheckedSize bytes);
    // A zero-filled property block of `bytes` bytes, charged to the load for the rest of it (the
    // frame keeps it); null when the bytes left cannot hold it or memory runs out.
    std::unique_ptr<PropertyItem> MakeProperty(const char* name, uint32_t bytes);

    // Runs `body` on a stream read inside this load (a bitmap's embedded JPEG or PNG stream, an
    // icon's bitmap) with a chain of its own, returned to the caller; running out of memory or
    // budget (std::bad_alloc) ends it, the chain keeping the frames the body completed.
    ImageFrame ReadNested(ByteSource& in, const LoadBody& body);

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
    // Makes `chain` the chain NextFrame adds to for the scope's life; a last frame left empty is
    // taken off the chain at the end.
    class ChainScope {
    public:
        ChainScope(LoadBudget& budget, ImageFrame& chain);
        ~ChainScope();
        ChainScope(const ChainScope&) = delete;
        ChainScope& operator=(const ChainScope&) = delete;

    private:
        LoadBudget& budget_;
        ImageFrame* previousChain_;
        ImageFrame* previousTail_;
    };

    // What the allowances (the load's and the member's) have left.
    uint64_t RasterAllowanceLeft() const;
    void UseAllowance(uint64_t bytes);

    LoadLimits limits_;
    ImageFrame* chain_ = nullptr;
    ImageFrame* tail_ = nullptr;
    std::optional<uint64_t> memberLeft_;
    uint64_t allowanceLeft_;
    uint64_t bytesLeft_;
    uint64_t lowestBytesLeft_;
    uint32_t framesLeft_;
};

// True when the source has a byte left to read (a stream of unknown size is tried).
bool MoreData(ByteSource& in);

// The rows of one picture taken as decoded rows reach them: the raster, made with no rows, grows
// to each row asked for, so rows no data reached are neither taken nor filled, and a short picture
// keeps the rows it has. Rows are numbered as the stream gives them.
class RowsAsReached {
public:
    // `raster`: for a picture `width` pixels wide of at most `height` rows, made without rows or
    // with the rows the stream's bytes can reach at most (taken at once, so a stream as dense as
    // its codec allows is never grown: a growth holds the rows made beside their copy).
    RowsAsReached(Raster2DAbstract& raster, uint32_t width, uint32_t height);

    // Row `y` (zeroed until written), taking every row up to it; null past the height, or when the
    // budget or memory refuses it (the rows reached stay).
    uint8_t* Reach(uint32_t y);
    uint32_t Reached() const { return reached_; }
    // Ends the picture: the raster keeps the rows reached only, in stream order or, for rows stored
    // bottom first, upright. False when no row was reached.
    bool Finish(bool bottomFirst = false);

private:
    Raster2DAbstract& raster_;
    uint32_t width_;
    uint32_t height_;
    uint32_t reached_ = 0;
};
