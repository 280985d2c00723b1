/*
 * Tests the planar-sample helpers. PlanarRowsHeld counts the rows a byte count completes in a
 * plane-after-plane layout, and ScatterChannel and GatherChannel move one channel between a plane
 * buffer and an interleaved row.
 */
#include "formats/internal/PlanarSamples.h"

#include <vector>

#include <gtest/gtest.h>

namespace {

TEST(PlanarSamples, RowsHeldCountOnlyRowsCompleteInEveryPlane)
{
    const struct {
        const char* name;
        uint64_t available;
        uint32_t rows;
        uint32_t planes;
        uint64_t rowBytes;
        uint32_t held;
    } cases[] = {
        {"all there", 24, 4, 3, 2, 4},
        {"more than needed", 1000, 4, 3, 2, 4},
        {"last plane half there", 20, 4, 3, 2, 2},
        {"last plane part of a row", 17, 4, 3, 2, 0},
        {"one plane, part of a row", 3, 4, 1, 2, 1},
        {"nothing", 0, 4, 1, 2, 0},
        {"rows of zero bytes", 100, 4, 1, 0, 0},
        {"huge sizes do not wrap", UINT64_MAX, UINT32_MAX, 4, UINT64_MAX / 2, 0},
    };
    // Planes follow one another, rows * rowBytes bytes each. So 20 bytes fill planes 0 and 1 (16
    // bytes) and 2 rows of plane 2, giving 2, while 17 bytes give 0. Products that overflow also
    // give 0.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PlanarLayout layout;
        layout.rows = c.rows;
        layout.planes = c.planes;
        layout.rowBytes = c.rowBytes;
        EXPECT_EQ(PlanarRowsHeld(c.available, layout), c.held);
    }
}

TEST(PlanarSamples, ChannelsMoveBetweenPlaneAndRow)
{
    // Channel 1 of two pixels of three 16-bit channels.
    const std::vector<uint8_t> plane = {0xA1, 0xA2, 0xB1, 0xB2};
    std::vector<uint8_t> row(12);
    ScatterChannel(plane.data(), row.data(), 2, 3, 1, 2);
    // Channel 1 lands at bytes 2..3 and 8..9 of the two pixels; the other bytes stay 0.
    EXPECT_EQ(row, (std::vector<uint8_t> {0, 0, 0xA1, 0xA2, 0, 0, 0, 0, 0xB1, 0xB2, 0, 0}));
    std::vector<uint8_t> gathered(4);
    GatherChannel(gathered.data(), row.data(), 2, 3, 1, 2);
    EXPECT_EQ(gathered, plane);
}

} // namespace
