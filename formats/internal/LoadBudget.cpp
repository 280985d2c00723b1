/*
 * Keeps the limits of one image load and ties every read on a thread to it through thread-local
 * state. ReadChainWithBudget either reuses the budget of the load already running or makes one
 * from the source's size and codec. In the second case it installs that budget as the thread's
 * budget and allocation meter through BudgetScope. It then runs the body via ReadNested, whose
 * ChainScope points NextFrame at a fresh chain. Rasters and buffers draw on the budget through
 * ChargeRaster, ChargeBytes and RefundBytes, member scopes narrow the allowance for one part of a
 * container, and RowsAsReached grows a raster only as decoding reaches its rows.
 */
#include "formats/internal/LoadBudget.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "formats/internal/ByteSource.h"
#include "raster/Raster2D.h"

namespace {

// Null when no LimitsScope is active and when no load is running; being thread-local, loads on
// different threads never see each other's limits or budget.
thread_local const LoadLimits* ThreadLimits = nullptr;
thread_local LoadBudget* ThreadBudget = nullptr;
thread_local uint64_t ThreadLastHighestCharge = 0;

// Makes a budget the thread's budget and meter for the scope's life; its highest charge is the
// thread's last one afterwards.
class BudgetScope {
public:
    explicit BudgetScope(LoadBudget& budget)
        : meter_(budget)
        , budget_(budget)
        , previous_(ThreadBudget)
    {
        ThreadBudget = &budget;
    }
    ~BudgetScope()
    {
        ThreadBudget = previous_;
        // Only the outermost load makes a BudgetScope, so this records that load's peak, nested
        // reads included.
        ThreadLastHighestCharge = budget_.HighestCharge();
    }

    BudgetScope(const BudgetScope&) = delete;
    BudgetScope& operator=(const BudgetScope&) = delete;

private:
    MeterScope meter_;
    const LoadBudget& budget_;
    LoadBudget* previous_;
};

} // namespace

ImageFrame ReadChainWithBudget(ByteSource& in, Codec codec, const LoadBody& body)
{
    // A nested read returns here without a new scope, so its rasters and buffers draw on what the
    // outer load has left.
    if (ThreadBudget)
        return ThreadBudget->ReadNested(in, body);
    LoadBudget budget(
        LoadBudget::Key(), in.Remaining(), codec, ThreadLimits ? *ThreadLimits : DefaultLoadLimits);
    const BudgetScope scope(budget);
    return budget.ReadNested(in, body);
}

ImageFrame LoadBudget::ReadNested(ByteSource& in, const LoadBody& body)
{
    ImageFrame chain;
    {
        // Ended before the chain is returned: it takes an empty last frame off the chain.
        const ChainScope chainScope(*this, chain);
        ReturnOnBadAlloc(false, [&] {
            body(in, *this);
            return true;
        });
    }
    return chain;
}

uint64_t& LastLoadHighestCharge()
{
    return ThreadLastHighestCharge;
}

LimitsScope::LimitsScope(const LoadLimits& limits)
    : previous_(ThreadLimits)
{
    ThreadLimits = &limits;
}

LimitsScope::~LimitsScope()
{
    ThreadLimits = previous_;
}

// bytesLeft_ and lowestBytesLeft_ copy allowanceLeft_, which works only because that field is
// declared before them in the class.
LoadBudget::LoadBudget(Key, uint64_t sourceBytes, Codec codec, const LoadLimits& limits)
    : limits_(limits)
    , allowanceLeft_(MostChargeForInput(codec, sourceBytes, limits))
    , bytesLeft_(allowanceLeft_)
    , lowestBytesLeft_(allowanceLeft_)
    , framesLeft_(limits.frames)
{
    // Nothing the load holds at once passes what its data may make: the bytes start there too.
    limits_.loadBytes = allowanceLeft_;
}

bool LoadBudget::PictureFits(uint64_t width, uint64_t height) const
{
    return width <= limits_.pictureSide && height <= limits_.pictureSide
        && (CheckedSize(width) * height).AtMost(limits_.picturePixels);
}

bool LoadBudget::PictureFits(int64_t width, int64_t height, int bitsPerPixel) const
{
    // Checked before the casts, so a zero or negative side never becomes a huge unsigned value.
    if (width <= 0 || height <= 0 || bitsPerPixel == 0 || bitsPerPixel < -MaxBitsPerPixel
        || bitsPerPixel > MaxBitsPerPixel)
        return false;
    return PictureFits(static_cast<uint64_t>(width), static_cast<uint64_t>(height))
        && RasterAllocationBytes(width, height, bitsPerPixel).AtMost(limits_.loadBytes);
}

// Saves the outer chain and tail and starts with a null tail, so the first NextFrame gives this
// chain's head.
LoadBudget::ChainScope::ChainScope(LoadBudget& budget, ImageFrame& chain)
    : budget_(budget)
    , previousChain_(std::exchange(budget.chain_, &chain))
    , previousTail_(std::exchange(budget.tail_, nullptr))
{
}

LoadBudget::ChainScope::~ChainScope()
{
    // Stops at the frame before the last. The head is never removed because it is the object
    // returned. For example, with A->B->C and C empty, the loop stops at B and C is dropped.
    ImageFrame* last = budget_.chain_;
    if (last && last->Next) {
        while (last->Next->Next)
            last = last->Next.get();
        if (last->Next->IsEmpty())
            last->Next.reset();
    }
    budget_.chain_ = previousChain_;
    budget_.tail_ = previousTail_;
}

ImageFrame& LoadBudget::NextFrame()
{
    // NextFrame called with no ChainScope active throws, which ends the read.
    if (!chain_)
        throw std::bad_alloc();
    if (!tail_) {
        if (framesLeft_ == 0)
            throw std::bad_alloc();
        --framesLeft_;
        tail_ = chain_;
        return *tail_;
    }
    // A tail left empty is reused without spending a frame. With frames = 1, a second call
    // succeeds only while the head is still empty.
    if (tail_->IsEmpty()) {
        *tail_ = ImageFrame();
        return *tail_;
    }
    if (framesLeft_ == 0)
        throw std::bad_alloc();
    tail_->Next = std::make_unique<ImageFrame>();
    --framesLeft_;
    tail_ = tail_->Next.get();
    return *tail_;
}

LoadBudget::MemberScope::MemberScope(LoadBudget& budget, uint64_t allowance)
    : budget_(budget)
    , previous_(budget.memberLeft_)
    , given_(previous_ ? std::min(*previous_, allowance) : allowance)
{
    budget_.memberLeft_ = given_;
}

LoadBudget::MemberScope::~MemberScope()
{
    // UseAllowance lowers only the innermost count, so the outer one is settled here. For example,
    // the outer has 100 left and the inner asks for 300, so it is given 100; the inner uses 40,
    // its count falls to 60, and the outer becomes 100 - 40 = 60.
    const uint64_t used = given_ - *budget_.memberLeft_;
    budget_.memberLeft_ = previous_;
    if (previous_)
        *budget_.memberLeft_ -= used;
}

LoadBudget::MemberScope LoadBudget::Member(uint64_t memberBytes, Codec codec)
{
    const CheckedSize allowance = CheckedSize(memberBytes) * CodecBound(codec);
    // If the product is invalid, the member is unbounded and only the load's allowance limits it.
    return MemberScope(*this, allowance.Valid() ? allowance.Value() : UINT64_MAX);
}

uint64_t LoadBudget::RasterAllowanceLeft() const
{
    return memberLeft_ ? std::min(*memberLeft_, allowanceLeft_) : allowanceLeft_;
}

// Does not check for underflow; callers compare with RasterAllowanceLeft first.
void LoadBudget::UseAllowance(uint64_t bytes)
{
    allowanceLeft_ -= bytes;
    if (memberLeft_)
        *memberLeft_ -= bytes;
}

uint32_t RowsFromData(uint64_t bytes, uint64_t rowBytes, uint32_t rows)
{
    // A zero row size would divide by zero, and an unknown size cannot bound the rows. For
    // example, 1000 bytes with rowBytes 300 and rows 5 gives 3.
    if (rowBytes == 0 || bytes == ByteSource::UnknownSize)
        return rows;
    return static_cast<uint32_t>(std::min<uint64_t>(bytes / rowBytes, rows));
}

bool LoadBudget::TakeDecoded(uint64_t bytes)
{
    // Only the allowance is drawn; the bytes held are untouched, since these pixels go into memory
    // already charged.
    if (bytes > RasterAllowanceLeft())
        return false;
    UseAllowance(bytes);
    return true;
}

LoadBudget::Held::Held(LoadBudget& budget, uint64_t bytes)
    : budget_(&budget)
    , bytes_(bytes)
{
}

LoadBudget::Held::Held(Held&& other) noexcept
    : budget_(std::exchange(other.budget_, nullptr))
    , bytes_(other.bytes_)
{
}

// What this object held before is refunded before it takes over the other's charge.
LoadBudget::Held& LoadBudget::Held::operator=(Held&& other) noexcept
{
    if (this != &other) {
        if (budget_)
            budget_->RefundBytes(bytes_);
        budget_ = std::exchange(other.budget_, nullptr);
        bytes_ = other.bytes_;
    }
    return *this;
}

LoadBudget::Held::~Held()
{
    if (budget_)
        budget_->RefundBytes(bytes_);
}

std::optional<LoadBudget::Held> LoadBudget::Hold(CheckedSize bytes)
{
    if (!bytes.Valid() || !ChargeBytes(bytes.Value()))
        return std::nullopt;
    return Held(*this, bytes.Value());
}

std::unique_ptr<PropertyItem> LoadBudget::MakeProperty(const char* name, uint32_t bytes)
{
    if (!ChargeBytes(bytes))
        return nullptr;
    auto item = std::make_unique<PropertyItem>(name, bytes);
    // A null Data with a nonzero size counts as a failed allocation; a zero-byte block is kept.
    return item->Data || bytes == 0 ? std::move(item) : nullptr;
}

bool LoadBudget::ChargeRaster(uint64_t width, uint64_t rows, uint64_t bytes)
{
    // lowestBytesLeft_ keeps the low point of bytesLeft_, which HighestCharge turns into the peak
    // held.
    if (!PictureFits(width, rows) || bytes > RasterAllowanceLeft() || bytes > bytesLeft_)
        return false;
    UseAllowance(bytes);
    bytesLeft_ -= bytes;
    lowestBytesLeft_ = std::min(lowestBytesLeft_, bytesLeft_);
    return true;
}

bool LoadBudget::ChargeBytes(uint64_t bytes)
{
    if (bytes > bytesLeft_)
        return false;
    bytesLeft_ -= bytes;
    lowestBytesLeft_ = std::min(lowestBytesLeft_, bytesLeft_);
    return true;
}

void LoadBudget::RefundBytes(uint64_t bytes)
{
    // Capped at loadBytes, so a refund never leaves more bytes than the load began with.
    bytesLeft_ = std::min(limits_.loadBytes, bytesLeft_ + bytes);
}

bool MoreData(ByteSource& in)
{
    // With an unknown size, one byte is read and put back.
    if (in.Remaining() != ByteSource::UnknownSize)
        return in.Remaining() > 0;
    if (in.GetChar() < 0)
        return false;
    in.UngetChar();
    return true;
}

RowsAsReached::RowsAsReached(Raster2DAbstract& raster, uint32_t width, uint32_t height)
    : raster_(raster)
    , width_(width)
    , height_(height)
{
}

uint8_t* RowsAsReached::Reach(uint32_t y)
{
    if (y >= height_)
        return nullptr;
    if (y >= raster_.Rows) {
        // Room grows by halves of what is there, so copies stay in proportion to the rows made and
        // at most a third of the room is unused.
        constexpr uint64_t FirstRoomBytes = 64 << 10;
        // rowBytes is at least 1, so the division below never divides by zero. For example, at 0
        // rows with rowBytes 1000 and y = 0, room = max(1, 0, 65) = 65 rows; at 100 rows with y =
        // 100, room = max(101, 150, 65) = 150.
        const uint64_t rowBytes = std::max<uint64_t>(RowBytes(width_, raster_.GetBitsPerPixel()).Value(), 1);
        const uint64_t room = std::max<uint64_t>(
            {uint64_t {y} + 1, uint64_t {raster_.Rows} + raster_.Rows / 2, FirstRoomBytes / rowBytes});
        // Room refused (by the budget or by memory) is halved down to the row asked for, so rows
        // near the end of what the budget pays for still come in few steps, not one at a time.
        uint32_t wanted = static_cast<uint32_t>(std::min<uint64_t>(room, height_));
        // For example, with 100 rows and y = 100, a refused 150 becomes 125, then 112, 106, 103
        // and 101; if 101 is refused, the result is null.
        while (!raster_.ResizeRows(width_, wanted)) {
            if (wanted == y + 1)
                return nullptr;
            wanted = std::max(y + 1, raster_.Rows + (wanted - raster_.Rows) / 2);
        }
    }
    // Finish later trims the raster back to reached_, dropping the room grown ahead.
    reached_ = std::max(reached_, y + 1);
    return raster_.GetRow(y);
}

bool RowsAsReached::Finish(bool bottomFirst)
{
    if (reached_ == 0) {
        // No row was ever asked for, so the raster keeps no rows at all.
        raster_.FreeRows();
        return false;
    }
    raster_.ResizeRows(width_, reached_);
    if (bottomFirst) {
        const uint64_t rowBytes = raster_.RowStride();
        // Swaps rows pairwise toward the middle. For example, with 5 rows it swaps 0 with 4 and 1
        // with 3, and row 2 stays.
        for (uint32_t top = 0, bottom = reached_ - 1; top < bottom; ++top, --bottom)
            std::swap_ranges(raster_.GetRow(top), raster_.GetRow(top) + rowBytes, raster_.GetRow(bottom));
    }
    return true;
}
