#include "formats/internal/LoadBudget.h"

#include <cstdint>
#include <cstdio>
#include <optional>
#include <type_traits>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "formats/internal/ByteSource.h"
#include "formats/internal/FrameChain.h"
#include "formats/internal/MeteredAllocator.h"
#include "raster/PixelCode.h"
#include "raster/Raster2D.h"
#include "raster/UsageCount.h"

// Only a load makes a budget: a reader can neither make one nor the key that makes one.
static_assert(!std::is_default_constructible_v<LoadBudget>);
static_assert(!std::is_default_constructible_v<LoadBudget::Key>);
static_assert(!std::is_copy_constructible_v<LoadBudget>);

namespace {

// Runs `body` with the budget a load of `bytes` of the given expansion gets.
template <class Body> void WithBudget(const std::vector<uint8_t>& bytes, Expansion expansion, Body body)
{
    ByteSource in(bytes);
    ReadChainWithBudget(
        in, expansion, [&body](ByteSource&, ImageFrame&, LoadBudget& budget) { body(budget); });
}

} // namespace

TEST(LoadBudget, AllowanceFollowsTheSourceAndItsExpansion)
{
    const std::vector<uint8_t> bytes(1000);
    const struct {
        Expansion expansion;
        uint64_t allowance;
    } cases[] = {
        {Expansion::Raw, 32 * 1000 + LeastAllowance},
        {Expansion::Text, 64 * 1000 + LeastAllowance},
        {Expansion::RunLength, 128 * 1000 + LeastAllowance},
        {Expansion::Qoi, 248 * 1000 + LeastAllowance},
        {Expansion::Lzw, 10922 * 1000 + LeastAllowance},
        {Expansion::Unbounded, DefaultLoadLimits.loadBytes},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<uint64_t>(c.expansion));
        WithBudget(bytes, c.expansion, [&c](LoadBudget& budget) {
            EXPECT_EQ(budget.AllowanceLeft(), c.allowance);
            EXPECT_EQ(budget.BytesLeft(), DefaultLoadLimits.loadBytes);
        });
    }

    // A pipe has no size: only the load's bytes bound it.
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    ASSERT_EQ(write(ends[1], "P5", 2), 2);
    close(ends[1]);
    std::FILE* pipe = fdopen(ends[0], "rb");
    ByteSource in(pipe);
    ReadChainWithBudget(in, Expansion::Raw, [](ByteSource&, ImageFrame&, LoadBudget& budget) {
        EXPECT_EQ(budget.AllowanceLeft(), DefaultLoadLimits.loadBytes);
    });
    std::fclose(pipe);
}

TEST(LoadBudget, PicturesStopAtTheLimitsAndFramesAtTheirCount)
{
    const LimitsScope limits(FuzzLoadLimits);
    WithBudget(std::vector<uint8_t>(1 << 20), Expansion::Raw, [](LoadBudget& budget) {
        EXPECT_TRUE(budget.PictureFits(1024, 1024));
        EXPECT_FALSE(budget.PictureFits(1025, 1024));
        EXPECT_TRUE(budget.PictureFits(65536, 16));
        EXPECT_FALSE(budget.PictureFits(65537, 1));
        EXPECT_FALSE(budget.PictureFits(1, 65537));
        EXPECT_FALSE(budget.TakeRaster(0, 10, 8));
        EXPECT_FALSE(budget.TakeRaster(2048, 1024, 8));
        EXPECT_EQ(budget.FramesLeft(), FuzzLoadLimits.frames);

        // The declared picture is checked whole, its depth included, whatever rows are made.
        const struct {
            int64_t width, height;
            int bits;
            bool fits;
        } pictures[] = {
            {1024, 1024, 128, true},
            {1024, 1024, -64, true},
            {1024, 1024, 0, false},
            {1024, 1024, 129, false},
            {1024, 1024, -129, false},
            {1025, 1024, 8, false},
            {-1, 10, 8, false},
        };
        for (const auto& p : pictures) {
            SCOPED_TRACE(testing::Message() << p.width << "x" << p.height << "x" << p.bits);
            EXPECT_EQ(budget.PictureFits(p.width, p.height, p.bits), p.fits);
            EXPECT_EQ(budget.TakeRaster(p.width, p.height, p.bits, 1), p.fits);
        }
        EXPECT_FALSE(budget.TakeRaster(16, 16, 8, 0)); // no row made
        EXPECT_EQ(budget.FramesLeft(), FuzzLoadLimits.frames - 2);
        for (uint32_t i = 2; i < FuzzLoadLimits.frames; ++i)
            ASSERT_TRUE(budget.TakeRaster(1, 1, 8));
        EXPECT_FALSE(budget.TakeRaster(1, 1, 8));
    });
}

TEST(LoadBudget, RastersUseUpTheAllowanceAndBuffersGiveTheirBytesBack)
{
    WithBudget(std::vector<uint8_t>(100), Expansion::Raw, [](LoadBudget& budget) {
        const uint64_t allowance = budget.AllowanceLeft();
        const uint64_t bytes = budget.BytesLeft();
        {
            // Made by a plain factory, the raster is charged all the same: rows and row table.
            Ref<Raster2DAbstract> raster(MakeRaster2D(Grey8Code, 100, 10));
            ASSERT_TRUE(raster && raster->RowData);
        }
        EXPECT_EQ(budget.AllowanceLeft(), allowance - 10 * (100 + RowAllocationOverhead));
        EXPECT_EQ(budget.BytesLeft(), bytes - 10 * (100 + RowAllocationOverhead));
        {
            Buffer<uint32_t> buffer(1000);
            EXPECT_EQ(budget.BytesLeft(), bytes - 10 * (100 + RowAllocationOverhead) - 4000);
        }
        EXPECT_EQ(budget.BytesLeft(), bytes - 10 * (100 + RowAllocationOverhead));
        // The most held at once stays: the raster and the buffer.
        EXPECT_EQ(budget.HighestCharge(), 10 * (100 + RowAllocationOverhead) + 4000);

        {
            // A buffer the budget makes is refused, not thrown, when the bytes left cannot hold it.
            const std::optional<Buffer<uint16_t>> made = budget.MakeBuffer<uint16_t>(500);
            ASSERT_TRUE(made);
            EXPECT_EQ(made->size(), 500U);
            EXPECT_EQ(budget.BytesLeft(), bytes - 10 * (100 + RowAllocationOverhead) - 1000);
            EXPECT_FALSE(budget.MakeBuffer<uint64_t>(budget.BytesLeft() / sizeof(uint64_t) + 1));
            EXPECT_FALSE(budget.MakeBuffer<uint64_t>(UINT64_MAX));
        }
        EXPECT_EQ(budget.BytesLeft(), bytes - 10 * (100 + RowAllocationOverhead));
        {
            // A chain walk's table of places is a buffer too.
            ChainGuard visited;
            for (uint64_t place = 0; place < 100; ++place)
                ASSERT_TRUE(visited.Visit(place));
            EXPECT_LE(
                budget.BytesLeft(), bytes - 10 * (100 + RowAllocationOverhead) - 100 * sizeof(uint64_t));
        }
        EXPECT_EQ(budget.BytesLeft(), bytes - 10 * (100 + RowAllocationOverhead));

        // Rows the allowance cannot pay for are not made; what is left still is.
        const uint64_t left = budget.AllowanceLeft();
        // Whole rows only: a part of a row the allowance cannot pay for is not offered.
        EXPECT_EQ(budget.RowsWithin(1024 - RowAllocationOverhead, 100000), left / 1024);
        EXPECT_EQ(budget.RowsWithin(1024 - RowAllocationOverhead, 7), 7U);
        // Only the rows a picture's frame makes are weighed against it, and nothing is used up yet.
        EXPECT_TRUE(budget.TakeRaster(1 << 20, 4, 8, 1));
        EXPECT_FALSE(budget.TakeRaster(1 << 20, 4, 8, 2));
        EXPECT_EQ(budget.AllowanceLeft(), left);
        EXPECT_EQ(MakeRaster2D(Grey8Code, 1 << 20, 4), nullptr);
        EXPECT_EQ(budget.AllowanceLeft(), left);
        EXPECT_TRUE(budget.TakeDecoded(left));
        EXPECT_FALSE(budget.TakeDecoded(1));
        EXPECT_EQ(MakeRaster2D(Grey8Code, 1, 1), nullptr);

        // A read nested in a load draws on the same budget.
        const std::vector<uint8_t> inner(1);
        ByteSource in(inner);
        ReadChainWithBudget(in, Expansion::Unbounded,
            [&budget](ByteSource&, ImageFrame&, LoadBudget& nested) { EXPECT_EQ(&nested, &budget); });
    });
    // Outside a load nothing is charged; the load's highest charge is kept for tests.
    EXPECT_EQ(CurrentAllocationMeter(), nullptr);
    EXPECT_EQ(LastLoadHighestCharge(), 10 * (100 + RowAllocationOverhead) + 4000);
}

TEST(LoadBudget, MemoryRunningOutEndsTheReadAndKeepsWhatItRead)
{
    const std::vector<uint8_t> bytes(100);
    ByteSource in(bytes);
    const ImageFrame chain
        = ReadChainWithBudget(in, Expansion::Raw, [](ByteSource&, ImageFrame& head, LoadBudget& budget) {
              ImageFrame* tail = nullptr;
              for (const uint32_t value : {7U, 9U}) {
                  ImageFrame& frame = NextFrame(head, tail);
                  frame.AttachRaster(MakeRaster2D(Grey8Code, 4, 2));
                  frame.Raster->SetPixel(1, 3, value);
              }
              const Buffer<uint8_t> refused(budget.BytesLeft() + 1);
              ADD_FAILURE() << "a buffer past the budget was made";
          });
    ASSERT_NE(chain.Raster, nullptr);
    EXPECT_EQ(chain.Raster->GetPixel(1, 3), 7U);
    ASSERT_NE(chain.Next, nullptr);
    ASSERT_NE(chain.Next->Raster, nullptr);
    EXPECT_EQ(chain.Next->Raster->GetPixel(1, 3), 9U);
    EXPECT_EQ(chain.Next->Next, nullptr);
    EXPECT_EQ(CurrentAllocationMeter(), nullptr);
}
