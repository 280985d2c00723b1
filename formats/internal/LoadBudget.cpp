#include "formats/internal/LoadBudget.h"

#include <algorithm>

#include "formats/internal/ByteSource.h"

namespace {

thread_local const LoadLimits* ThreadLimits = nullptr;
thread_local LoadBudget* ThreadBudget = nullptr;

// Makes a budget the thread's budget and meter for the scope's life.
class BudgetScope {
public:
    explicit BudgetScope(LoadBudget& budget)
        : meter_(budget)
        , previous_(ThreadBudget)
    {
        ThreadBudget = &budget;
    }
    ~BudgetScope() { ThreadBudget = previous_; }

    BudgetScope(const BudgetScope&) = delete;
    BudgetScope& operator=(const BudgetScope&) = delete;

private:
    MeterScope meter_;
    LoadBudget* previous_;
};

} // namespace

ImageFrame ReadWithBudget(ByteSource& in, Expansion expansion, const BudgetedRead& read)
{
    if (ThreadBudget)
        return read(in, *ThreadBudget);
    LoadBudget budget(
        LoadBudget::Key(), in.Remaining(), expansion, ThreadLimits ? *ThreadLimits : DefaultLoadLimits);
    const BudgetScope scope(budget);
    return read(in, budget);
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

LoadBudget::LoadBudget(Key, uint64_t sourceBytes, Expansion expansion, const LoadLimits& limits)
    : limits_(limits)
    , allowanceLeft_(limits.loadBytes)
    , bytesLeft_(limits.loadBytes)
    , framesLeft_(limits.frames)
{
    if (expansion != Expansion::Unbounded && sourceBytes != ByteSource::UnknownSize) {
        const CheckedSize most = CheckedSize(sourceBytes) * static_cast<uint64_t>(expansion) + LeastAllowance;
        if (most.Valid())
            allowanceLeft_ = std::min(allowanceLeft_, most.Value());
    }
}

bool LoadBudget::PictureFits(uint64_t width, uint64_t height) const
{
    return width <= limits_.pictureSide && height <= limits_.pictureSide
        && (CheckedSize(width) * height).AtMost(limits_.picturePixels);
}

bool LoadBudget::PictureFits(int64_t width, int64_t height, int bitsPerPixel) const
{
    return RasterSizeOk(width, height, bitsPerPixel)
        && PictureFits(static_cast<uint64_t>(width), static_cast<uint64_t>(height));
}

bool LoadBudget::TakeRaster(int64_t width, int64_t height, int bitsPerPixel, uint64_t rows)
{
    if (framesLeft_ == 0 || !PictureFits(width, height, bitsPerPixel))
        return false;
    const auto made = static_cast<int64_t>(std::min(rows, static_cast<uint64_t>(height)));
    const CheckedSize bytes = RasterAllocationBytes(width, made, bitsPerPixel);
    if (made == 0 || !bytes.AtMost(std::min(allowanceLeft_, bytesLeft_)))
        return false;
    --framesLeft_;
    return true;
}

uint32_t LoadBudget::RowsWithin(uint64_t rowBytes, uint32_t rows) const
{
    return RowsHeld(std::min(allowanceLeft_, bytesLeft_), rowBytes + RowAllocationOverhead, rows);
}

bool LoadBudget::TakeDecoded(uint64_t bytes)
{
    if (bytes > allowanceLeft_)
        return false;
    allowanceLeft_ -= bytes;
    return true;
}

bool LoadBudget::TakeBytes(CheckedSize bytes)
{
    return bytes.Valid() && ChargeBytes(bytes.Value());
}

bool LoadBudget::ChargeRaster(uint64_t width, uint64_t rows, uint64_t bytes)
{
    if (!PictureFits(width, rows) || bytes > allowanceLeft_ || bytes > bytesLeft_)
        return false;
    allowanceLeft_ -= bytes;
    bytesLeft_ -= bytes;
    return true;
}

bool LoadBudget::ChargeBytes(uint64_t bytes)
{
    if (bytes > bytesLeft_)
        return false;
    bytesLeft_ -= bytes;
    return true;
}

void LoadBudget::RefundBytes(uint64_t bytes)
{
    bytesLeft_ = std::min(limits_.loadBytes, bytesLeft_ + bytes);
}
