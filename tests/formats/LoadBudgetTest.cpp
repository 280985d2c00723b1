#include "formats/internal/LoadBudget.h"

#include <cstdint>
#include <cstdio>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <type_traits>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "formats/internal/ByteSource.h"
#include "formats/ImageFormatList.h"
#include "formats/internal/MeteredAllocator.h"
#include "raster/PixelCode.h"
#include "raster/Raster2D.h"
#include "raster/UsageCount.h"

#include "FormatTestImages.h"
#include "ReadFromMemory.h"
#include "FormatEntry.h"

// Only a load makes a budget: a reader can neither make one nor the key that makes one.
static_assert(!std::is_default_constructible_v<LoadBudget>);
static_assert(!std::is_default_constructible_v<LoadBudget::Key>);
static_assert(!std::is_copy_constructible_v<LoadBudget>);

namespace {

constexpr uint64_t TableBytes = sizeof(uint8_t*); // a row's place in the row table

// Runs `body` under the budget a load of `sourceBytes` bytes of codec C gets.
template <Codec C, class Body> ImageFrame WithBudget(uint64_t sourceBytes, Body body)
{
    const std::vector<uint8_t> bytes(sourceBytes);
    ByteSource in(bytes);
    return ReadChainWithBudget(in, C, [&body](ByteSource&, LoadBudget& budget) { body(budget); });
}

// `frames` frames of `width` x 1 8-bit grey, a sample each, into the load's chain.
void AddGreyFrames(LoadBudget& budget, uint32_t frames, uint32_t width)
{
    for (uint32_t i = 0; i < frames; ++i) {
        Ref<Raster2DAbstract> raster(MakeRaster2D(Grey8Code, width, 1));
        ASSERT_TRUE(raster && raster->RowData);
        raster->SetPixel(0, 0, i);
        budget.NextFrame().AttachRaster(raster.get());
    }
}

// What a load of `bytes` of a codec of `bound` may hold: its bound times its bytes and the fixed
// allowance, at most the load's bytes (a codec without a bound by bytes has the load's bytes).
uint64_t MostCharge(uint64_t bound, uint64_t bytes)
{
    const uint64_t most = DefaultLoadLimits.loadBytes;
    return bound > (most - FixedAllowance) / bytes ? most : bound * bytes + FixedAllowance;
}

} // namespace

TEST(LoadBudget, EachFamilyIsBoundedByItsCodec)
{
    // What one source byte can make in each codec: the LZW figure is 4096 bytes for a 12-bit code,
    // held as indexes and as RGBA.
    const struct {
        Codec codec;
        uint64_t bound;
    } codecs[] = {
        {Codec::Raw, 32},
        {Codec::Text, 64},
        {Codec::RunLength, 128},
        {Codec::Qoi, 248},
        {Codec::Lzw, 2731 * 5},
        {Codec::Deflate, 1032 * 32},
        {Codec::Jpeg, 512 * 5},
        {Codec::Webp, UINT64_MAX}, // none: rows follow what the stream's bytes show
        {Codec::PostScript, 96},
    };
    for (const auto& c : codecs) {
        SCOPED_TRACE(static_cast<int>(c.codec));
        EXPECT_EQ(CodecBound(c.codec), c.bound);
        EXPECT_EQ(MostChargeForInput(c.codec, 1000), MostCharge(c.bound, 1000));
    }
    // Past the load's bytes, and for a pipe, the limits bound it.
    EXPECT_EQ(MostChargeForInput(Codec::Lzw, uint64_t {1} << 40), DefaultLoadLimits.loadBytes);
    EXPECT_EQ(MostChargeForInput(Codec::Raw, ByteSource::UnknownSize), DefaultLoadLimits.loadBytes);

    // Every registered reader has a bound, and readers registered twice have one.
    for (const ImageFormatEntry* entry = ImageFormatList; entry; entry = entry->Next) {
        if (!entry->Load)
            continue;
        SCOPED_TRACE(entry->Extension);
        EXPECT_GT(CodecBound(entry->Coding), 0U);
        for (const ImageFormatEntry* other = entry->Next; other; other = other->Next)
            if (other->Load && other->Load->read == entry->Load->read) {
                EXPECT_EQ(other->Coding, entry->Coding) << other->Extension;
            }
        EXPECT_EQ(MostChargeForInput(*entry, 10), MostCharge(CodecBound(entry->Coding), 10));
    }
}

TEST(LoadBudget, BothMetersStartAtTheMostTheFamilyMayHold)
{
    WithBudget<Codec::Lzw>(1000, [](LoadBudget& budget) {
        EXPECT_EQ(budget.AllowanceLeft(), 2731 * 5 * 1000 + FixedAllowance);
        EXPECT_EQ(budget.BytesLeft(), 2731 * 5 * 1000 + FixedAllowance);
    });
    // A buffer past what the family may hold is refused however much memory the limits allow.
    WithBudget<Codec::Raw>(100, [](LoadBudget& budget) {
        EXPECT_FALSE(budget.MakeBuffer<uint8_t>(32 * 100 + FixedAllowance + 1));
        EXPECT_TRUE(budget.MakeBuffer<uint8_t>(32 * 100 + FixedAllowance));
    });
    EXPECT_EQ(LastLoadHighestCharge(), 32 * 100 + FixedAllowance);

    // A pipe has no size: only the load's bytes bound it.
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    ASSERT_EQ(write(ends[1], "P5", 2), 2);
    close(ends[1]);
    std::FILE* pipe = fdopen(ends[0], "rb");
    ByteSource in(pipe);
    ReadChainWithBudget(in, Codec::Raw, [](ByteSource&, LoadBudget& budget) {
        EXPECT_EQ(budget.AllowanceLeft(), DefaultLoadLimits.loadBytes);
    });
    std::fclose(pipe);
}

TEST(LoadBudget, LimitsHoldAtTheirValueAndRefuseOneMore)
{
    // An empty source may hold the fixed allowance exactly: 16384 rows of 1016 bytes and their table.
    static_assert(FixedAllowance == 16384 * (1016 + TableBytes));
    for (const uint32_t width : {1016U, 1017U}) {
        WithBudget<Codec::Raw>(0, [width](LoadBudget&) {
            const Ref<Raster2DAbstract> raster(MakeRaster2D(Grey8Code, width, 16384));
            EXPECT_EQ(raster && raster->RowData, width == 1016);
        });
    }

    const LimitsScope limits(FuzzLoadLimits);
    WithBudget<Codec::Raw>(1 << 20, [](LoadBudget& budget) {
        const struct {
            int64_t width, height;
            int bits;
            bool fits;
        } pictures[] = {
            {1024, 1024, 8, true},
            {1025, 1024, 8, false},
            {65536, 16, 8, true},
            {65537, 1, 8, false},
            {1, 65537, 8, false},
            {1024, 1024, 128, true},
            {1024, 1024, -64, true},
            {1024, 1024, 0, false},
            {1024, 1024, 129, false},
            {1024, 1024, -129, false},
            {-1, 10, 8, false},
            {0, 10, 8, false},
            {10, 10, std::numeric_limits<int>::min(), false},
            {int64_t {1} << 40, int64_t {1} << 40, 8, false},
        };
        for (const auto& p : pictures) {
            SCOPED_TRACE(testing::Message() << p.width << "x" << p.height << "x" << p.bits);
            EXPECT_EQ(budget.PictureFits(p.width, p.height, p.bits), p.fits);
        }
    });

    // Frames stop at their count; the frames given stay.
    const ImageFrame chain = WithBudget<Codec::Raw>(1000, [](LoadBudget& budget) {
        AddGreyFrames(budget, FuzzLoadLimits.frames, 1);
        budget.NextFrame();
        ADD_FAILURE() << "no frame past the count may be given";
    });
    EXPECT_EQ(ChainLength(chain), FuzzLoadLimits.frames);
}

TEST(LoadBudget, RowsFromDataAreWholeRowsOnly)
{
    const struct {
        uint64_t bytes, rowBytes;
        uint32_t rows, made;
    } cases[] = {
        {0, 10, 5, 0},
        {9, 10, 5, 0}, // a part of a row buys no row
        {10, 10, 5, 1},
        {19, 10, 5, 1},
        {1000, 10, 5, 5},
        {1, 1 << 20, 1 << 20, 0},
        {ByteSource::UnknownSize, 10, 5, 5},
        {7, 0, 3, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bytes << " bytes, rows of " << c.rowBytes);
        EXPECT_EQ(RowsFromData(c.bytes, c.rowBytes, c.rows), c.made);
    }
}

TEST(LoadBudget, RastersKeepTheirChargeAndBuffersGiveItBack)
{
    WithBudget<Codec::Raw>(100, [](LoadBudget& budget) {
        const uint64_t start = budget.BytesLeft();
        const uint64_t raster = 10 * (100 + TableBytes);
        {
            // Made by a plain factory, the raster is charged all the same: rows and row table.
            const Ref<Raster2DAbstract> made(MakeRaster2D(Grey8Code, 100, 10));
            ASSERT_TRUE(made && made->RowData);
        }
        EXPECT_EQ(budget.AllowanceLeft(), start - raster);
        EXPECT_EQ(budget.BytesLeft(), start - raster);
        {
            const Buffer<uint32_t> buffer(1000);
            EXPECT_EQ(budget.BytesLeft(), start - raster - 4000);
        }
        EXPECT_EQ(budget.BytesLeft(), start - raster);
        EXPECT_EQ(budget.AllowanceLeft(), start - raster);
        EXPECT_EQ(budget.HighestCharge(), raster + 4000);

        // Pixels made again from data used before draw on the allowance alone.
        EXPECT_TRUE(budget.TakeDecoded(budget.AllowanceLeft()));
        EXPECT_FALSE(budget.TakeDecoded(1));
        EXPECT_EQ(MakeRaster2D(Grey8Code, 1, 1), nullptr);

        // A read nested in a load draws on the same budget.
        const std::vector<uint8_t> inner(1);
        ByteSource in(inner);
        ReadChainWithBudget(in, Codec::RunLength,
            [&budget](ByteSource&, LoadBudget& nested) { EXPECT_EQ(&nested, &budget); });
    });
    // Outside a load nothing is charged.
    EXPECT_EQ(CurrentAllocationMeter(), nullptr);
}

TEST(LoadBudget, AMemberIsHeldToItsOwnBytes)
{
    WithBudget<Codec::Deflate>(100000, [](LoadBudget& budget) {
        const uint64_t before = budget.AllowanceLeft();
        {
            // 10 bytes of run-length data make at most 1280 bytes: 128 rows of 2 bytes and their table.
            auto member = budget.Member(10, Codec::RunLength);
            EXPECT_EQ(MakeRaster2D(Grey8Code, 2, 129), nullptr);
            const Ref<Raster2DAbstract> raster(MakeRaster2D(Grey8Code, 2, 100));
            ASSERT_TRUE(raster && raster->RowData);
            EXPECT_EQ(budget.MemberAllowanceLeft(), 1280 - 100 * (2 + TableBytes));
            {
                // An inner member gets at most what the outer has left, and uses the outer's up.
                auto inner = budget.Member(1000, Codec::Deflate);
                EXPECT_EQ(budget.MemberAllowanceLeft(), 1280 - 100 * (2 + TableBytes));
                EXPECT_TRUE(budget.TakeDecoded(100));
            }
            EXPECT_EQ(budget.MemberAllowanceLeft(), 1280 - 100 * (2 + TableBytes) - 100);
            EXPECT_FALSE(budget.TakeDecoded(1280));
        }
        EXPECT_EQ(budget.MemberAllowanceLeft(), std::nullopt);
        // What the member used is the load's used too.
        EXPECT_EQ(budget.AllowanceLeft(), before - 100 * (2 + TableBytes) - 100);
        const Ref<Raster2DAbstract> raster(MakeRaster2D(Grey8Code, 2, 129));
        EXPECT_TRUE(raster && raster->RowData);
    });
}

TEST(LoadBudget, RowsAreTakenAsTheDataReachThem)
{
    WithBudget<Codec::Raw>(1000, [](LoadBudget& budget) {
        // 4096-byte rows: the raster's first room is 16 rows, the picture 100000.
        const Ref<Raster2DAbstract> raster(MakeRaster2D(Grey8Code, 4096, 0));
        ASSERT_TRUE(raster);
        RowsAsReached rows(*raster, 4096, 100000);
        const uint64_t start = budget.BytesLeft();
        for (uint32_t y = 0; y < 3; ++y) {
            uint8_t* row = rows.Reach(y);
            ASSERT_NE(row, nullptr);
            row[0] = static_cast<uint8_t>(y + 1);
        }
        EXPECT_EQ(start - budget.BytesLeft(), 16 * (4096 + TableBytes));
        EXPECT_EQ(rows.Reach(100000), nullptr);
        ASSERT_TRUE(rows.Finish(true));
        // Rows stored bottom first are turned upright; the room never reached is given back.
        EXPECT_EQ(raster->Rows, 3U);
        EXPECT_EQ(raster->GetPixel(0, 0), 3U);
        EXPECT_EQ(raster->GetPixel(2, 0), 1U);
        EXPECT_EQ(start - budget.BytesLeft(), 3 * (4096 + TableBytes));
        EXPECT_EQ(budget.HighestCharge(), 16 * (4096 + TableBytes));

        // Rows past what the budget can pay for are refused; the rows reached stay.
        const Ref<Raster2DAbstract> wide(MakeRaster2D(Grey8Code, 1 << 20, 0));
        RowsAsReached wideRows(*wide, 1 << 20, 1000);
        EXPECT_EQ(wideRows.Reach(50), nullptr);
        EXPECT_FALSE(wideRows.Finish());
        EXPECT_EQ(wide->RowData, nullptr);
    });
}

// A meter paying for rasters up to a fixed number of bytes, counting what it is asked.
class RasterBytesMeter final : public AllocationMeter {
public:
    explicit RasterBytesMeter(uint64_t bytes)
        : left_(bytes)
    {
    }
    bool ChargeRaster(uint64_t, uint64_t, uint64_t bytes) override
    {
        ++asked;
        if (bytes > left_)
            return false;
        left_ -= bytes;
        return true;
    }
    bool ChargeBytes(uint64_t) override { return true; }
    void RefundBytes(uint64_t) override { }

    int asked = 0;

private:
    uint64_t left_;
};

TEST(LoadBudget, RowsNearTheEndOfWhatIsPaidForComeInFewSteps)
{
    // 16-byte rows: a first room of 4096 rows, then 6144; the meter pays for 7096 in all, so the
    // 952 rows past the second room are taken in ever smaller steps, not one by one.
    constexpr uint32_t Width = 16;
    constexpr uint32_t PaidRows = 7096;
    RasterBytesMeter meter(PaidRows * (Width + TableBytes));
    const MeterScope scope(meter);
    const Ref<Raster2DAbstract> raster(MakeRaster2D(Grey8Code, Width, 0));
    ASSERT_TRUE(raster);
    RowsAsReached rows(*raster, Width, 100000);
    for (uint32_t y = 0; y < PaidRows; ++y) {
        uint8_t* row = rows.Reach(y);
        ASSERT_NE(row, nullptr) << y;
        row[0] = static_cast<uint8_t>(y);
    }
    EXPECT_EQ(rows.Reach(PaidRows), nullptr);
    EXPECT_LT(meter.asked, 100);
    ASSERT_TRUE(rows.Finish());
    ASSERT_EQ(raster->Rows, PaidRows);
    for (uint32_t y = 0; y < PaidRows; y += 997)
        EXPECT_EQ(raster->GetRow(y)[0], static_cast<uint8_t>(y));
}

TEST(LoadBudget, CompletedFramesStayWhenALaterAllocationIsRefused)
{
    // A body giving frames through the budget: a refused buffer keeps those given.
    const ImageFrame chain = WithBudget<Codec::Raw>(100, [](LoadBudget& budget) {
        AddGreyFrames(budget, 2, 4);
        const Buffer<uint8_t> refused(budget.BytesLeft() + 1);
        ADD_FAILURE() << "a buffer past the budget was made";
    });
    ASSERT_EQ(ChainLength(chain), 2U);
    EXPECT_EQ(chain.Next->Raster->GetPixel(0, 0), 1U);
    EXPECT_EQ(CurrentAllocationMeter(), nullptr);

    // A TGA file of 63 images, then one whose row buffer (65535 x 4 bytes) the load cannot hold.
    std::vector<uint8_t> file;
    for (uint8_t i = 0; i < 63; ++i) {
        const uint8_t header[18] = {0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 0, 8, 0};
        file.insert(file.end(), header, header + 18);
        file.push_back(i);
    }
    const uint8_t wide[18] = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 1, 0, 32, 0};
    file.insert(file.end(), wide, wide + 18);
    file.insert(file.end(), 64, 0);
    LoadLimits small = DefaultLoadLimits;
    small.loadBytes = 64 << 10;
    const LimitsScope limits(small);
    const ImageFrame frames = ReadFromMemory(Format(".TGA"), file);
    ASSERT_EQ(ChainLength(frames), 63U);
    EXPECT_EQ(FrameSamples(*frames.Next), (std::vector<uint32_t> {1}));
}

TEST(LoadBudget, ALongTextLineStopsAsSoonAsACapIsPassed)
{
    const auto repeated = [](const std::string& head, const std::string& unit, size_t count) {
        std::string text = head;
        text.reserve(head.size() + unit.size() * count);
        for (size_t i = 0; i < count; ++i)
            text += unit;
        return text;
    };
    const struct {
        const char* name;
        const ImageFormatEntry& format;
        std::string text;
        uint64_t mostRead; // bytes the reader may read before it stops
    } cases[] = {
        // 65535 numbers a line at most: 2 characters each.
        {"plain TXT, 3 million numbers", Format(".TXT", "plain"), repeated("", "1 ", 3'000'000),
            2 * 65536 + 4096},
        {"plain TXT, one number of 6 million digits", Format(".TXT", "plain"), repeated("", "1", 6'000'000),
            65535 * 64 + 2 * 4096},
        // Columns stop at the picture side, 2^20.
        {"CSV, 3 million numbers", Format(".CSV"), repeated("", "1,", 3'000'000), 2 * (1 << 20) + 4096},
        {"XPM values string", Format(".XPM", "3"),
            repeated("/* XPM */\nstatic char *x[] = {\n\"", "1 ", 3'000'000), 3 * 4096},
        {"PNM header number", Format(".PPM"), repeated("P5\n", "1", 6'000'000), 3 * 4096},
        {"pixel list line", Format(".TXT", "gm"), repeated("0,0: (1,2,3", " ", 6'000'000), 3 * 4096},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(c.text.data()), c.text.size());
        ByteSource in(bytes);
        LastLoadHighestCharge() = 0;
        EXPECT_TRUE(ReadWith(c.format, in).IsEmpty());
        EXPECT_LE(in.Position(), c.mostRead);
        EXPECT_LE(LastLoadHighestCharge(), uint64_t {4} << 20);
    }
}
