#include "formats/internal/LoadBudget.h"

#include <algorithm>

#include "formats/internal/ByteSource.h"
#include "formats/internal/Codecs.h"

namespace {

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

ImageFrame ReadChainWithBudget(ByteSource& in, Expansion expansion, const ReaderBody& body)
{
    ImageFrame chain;
    const auto read = [&](LoadBudget& budget) {
        ReturnOnBadAlloc(false, [&] {
            body(in, chain, budget);
            return true;
        });
    };
    if (ThreadBudget) {
        read(*ThreadBudget);
        return chain;
    }
    LoadBudget budget(
        LoadBudget::Key(), in.Remaining(), expansion, ThreadLimits ? *ThreadLimits : DefaultLoadLimits);
    const BudgetScope scope(budget);
    read(budget);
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

LoadBudget::LoadBudget(Key, uint64_t sourceBytes, Expansion expansion, const LoadLimits& limits)
    : limits_(limits)
    , allowanceLeft_(limits.loadBytes)
    , bytesLeft_(limits.loadBytes)
    , lowestBytesLeft_(limits.loadBytes)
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
    // Whole rows only: a partly paid row would be refused when its raster is made.
    return static_cast<uint32_t>(
        std::min<uint64_t>(std::min(allowanceLeft_, bytesLeft_) / (rowBytes + RowAllocationOverhead), rows));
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
    bytesLeft_ = std::min(limits_.loadBytes, bytesLeft_ + bytes);
}
