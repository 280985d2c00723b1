// Readers walking a shared raster's rows while a writer resizes and rewrites it, coordinated only
// by the read and write marks. Under AddressSanitizer a row freed under a reader fails the test;
// without it, a reader that saw a half-rewritten or resized raster does.

#include "raster/UsageCount.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "raster/PixelCode.h"
#include "raster/Raster2D.h"

namespace {

constexpr int ReaderThreads = 2;
constexpr int WritesWanted = 5000;
constexpr auto TimeLimit = std::chrono::seconds(20);
constexpr auto ReaderPause = std::chrono::microseconds(5);

struct Shape {
    uint32_t width;
    uint32_t height;
};
constexpr Shape Shapes[] = {{48, 32}, {17, 61}, {64, 5}};

TEST(UsageCountStress, ReadersNeverSeeARasterBeingResized)
{
    Ref<Raster2DAbstract> shared(MakeRaster2D(Grey8Code, Shapes[0].width, Shapes[0].height));
    ASSERT_TRUE(shared);

    std::atomic<bool> writerDone {false};
    std::atomic<int> readsDone {0};
    std::atomic<int> inconsistentReads {0};
    std::atomic<int> writesDone {0};

    auto readOnce = [&] {
        Ref<Raster2DAbstract> raster(shared); // one more holder while it reads, as painting does
        ReadMark mark(*raster);
        if (!mark)
            return;
        const uint32_t rows = raster->Rows;
        const uint32_t width = raster->Size;
        const uint8_t fill = rows ? raster->GetRow(0)[0] : 0;
        bool consistent = true;
        for (uint32_t y = 0; y < rows; ++y) {
            const uint8_t* row = raster->GetRow(y);
            for (uint32_t x = 0; x < width; ++x)
                consistent = consistent && row && row[x] == fill;
        }
        consistent = consistent && rows == raster->Rows && width == raster->Size;
        if (!consistent)
            ++inconsistentReads;
        ++readsDone;
    };

    auto reader = [&] {
        while (!writerDone) {
            readOnce();
            std::this_thread::sleep_for(ReaderPause); // painting comes now and then, not back to back
        }
    };

    auto writer = [&] {
        const auto deadline = std::chrono::steady_clock::now() + TimeLimit;
        for (int attempt = 0; writesDone < WritesWanted && std::chrono::steady_clock::now() < deadline;
             ++attempt) {
            {
                WriteMark mark(*shared);
                if (mark) {
                    const Shape& shape = Shapes[attempt % std::size(Shapes)];
                    shared->AllocRows(shape.width, shape.height);
                    for (uint32_t y = 0; y < shared->Rows; ++y)
                        std::memset(shared->GetRow(y), attempt & 0xFF, shared->Size);
                    ++writesDone;
                }
            }
            std::this_thread::yield();
        }
        writerDone = true;
    };

    std::vector<std::thread> threads;
    for (int i = 0; i < ReaderThreads; ++i)
        threads.emplace_back(reader);
    threads.emplace_back(writer);
    for (auto& thread : threads)
        thread.join();

    EXPECT_EQ(writesDone, WritesWanted);
    EXPECT_GT(readsDone, 0);
    EXPECT_EQ(inconsistentReads, 0);
    EXPECT_EQ(shared->UsageCount, 1);
}

} // namespace
