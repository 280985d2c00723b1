/*
 * Tests the palette factory, the palettes' double role as colour lines, and the grey-ramp helpers.
 * BuildPalette picks a palette class from an entry count and a channel width, and the tests read
 * it back through Channels, through its line base and through the helpers FillGreyPalette and
 * IsGreyPalette, whose width argument selects how many leading entries form the ramp.
 */
#include "raster/Palette.h"

#include <csignal>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "raster/UsageCount.h"

namespace {

// Flattens the palette to R, G, B per entry so a whole palette compares with one vector.
std::vector<uint32_t> Channels(const APalette& palette)
{
    std::vector<uint32_t> values;
    for (uint32_t i = 0; i < palette.GetPixelCount(); ++i) {
        PixelRGB entry;
        palette.GetRGB(i, &entry);
        values.insert(values.end(), {entry.R, entry.G, entry.B});
    }
    return values;
}

} // namespace

// A width of 8 gives 24 bits per pixel and 16 gives 48, with three channels either way; a width of
// 0 also gives 24. Widths 4, 24 and -8 give no palette, while counts of 0 and 1 still give one.
TEST(BuildPalette, WidthsAndCounts)
{
    const struct {
        uint32_t count;
        int bits;
        int bitsPerPixel; // 0: no palette
    } cases[] = {
        {256, 0, 24},
        {1, 8, 24},
        {16, 16, 48},
        {0, 8, 24},
        {16, 4, 0},
        {16, 24, 0},
        {16, -8, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.count << " entries of " << c.bits << " bits");
        Ref<APalette> palette(BuildPalette(c.count, c.bits));
        if (c.bitsPerPixel == 0) {
            EXPECT_FALSE(palette);
            continue;
        }
        ASSERT_TRUE(palette);
        EXPECT_EQ(palette->GetBitsPerPixel(), c.bitsPerPixel);
        EXPECT_EQ(palette->GetChannels(), 3);
        EXPECT_EQ(palette->GetPixelCount(), c.count);
        EXPECT_EQ(Channels(*palette), std::vector<uint32_t>(3 * c.count, 0)) << "entries start black";
    }
}

TEST(BuildPalette, FailedAllocationGivesNoPalette)
{
    // A count whose allocation fails makes the factory return null, and a palette built directly
    // keeps a null Data with a count of 0.
    constexpr uint32_t Huge = std::numeric_limits<uint32_t>::max();
    EXPECT_EQ(BuildPalette(Huge, 16), nullptr);

    const Palette_16bit direct(Huge);
    EXPECT_EQ(direct.Data, nullptr);
    EXPECT_EQ(direct.GetPixelCount(), 0u) << "a palette without entries never looks usable";
}

TEST(Palette, SharesTheColourLineBases)
{
    Ref<APalette> palette(BuildPalette(4, 8));
    ASSERT_TRUE(palette);
    // Component 3 * 2 + 1 is entry 2's green; read as a value through the line base it lands in
    // bits 8 to 15.
    palette->SetComponent(3 * 2 + 1, 0xAB); // green of entry 2, through the palette
    const Raster1DAbstract& line = *palette;
    EXPECT_EQ(line.GetValue(2), 0xAB00u) << "one line object under both bases";
    auto* asLine = dynamic_cast<Raster1D_8BitRGB*>(palette.get());
    ASSERT_NE(asLine, nullptr);
    EXPECT_EQ(static_cast<Raster1DAbstractRGB*>(asLine), static_cast<Raster1DAbstractRGB*>(palette.get()));
}

TEST(Palette, SetPaletteAbortsSilently)
{
    // The regular expression ^$ requires the abort to leave standard error empty.
    EXPECT_EXIT(
        {
            Palette_8bit palette(1);
            palette.SetPalette(nullptr);
        },
        testing::KilledBySignal(SIGABRT), "^$");
}

TEST(GreyPalette, FillThenTest)
{
    Ref<APalette> sixteen(BuildPalette(16, 8));
    // The ramp runs from 0 to the channel maximum across the entries: 16 entries step by 17 to
    // 255, three 16-bit entries give 0, 65535 / 2 truncated to 32767 and 65535, and a single entry
    // gets 0.
    ASSERT_TRUE(FillGreyPalette(0, sixteen.get()));
    for (uint32_t i = 0; i < 16; ++i)
        EXPECT_EQ(sixteen->GetValue(i), i * 17 * 0x010101u) << "entry " << i;
    // IsGreyPalette needs 2^bits entries forming a ramp; 4 bits asks for the 16 levels just
    // written.
    EXPECT_TRUE(IsGreyPalette(4, sixteen.get()));
    EXPECT_FALSE(IsGreyPalette(8, sixteen.get())) << "fewer than 256 entries";
    EXPECT_FALSE(IsGreyPalette(0, sixteen.get())) << "own width 8 asks for 256 entries";
    EXPECT_FALSE(IsGreyPalette(3, sixteen.get())) << "a ramp of 8 levels differs";

    Ref<APalette> one(BuildPalette(1, 8));
    one->SetValue(0, 0x808080);
    ASSERT_TRUE(FillGreyPalette(8, one.get()));
    EXPECT_EQ(one->GetValue(0), 0u);
    EXPECT_FALSE(IsGreyPalette(0, one.get())) << "one entry is not 256 levels";

    Ref<APalette> wide(BuildPalette(3, 16));
    ASSERT_TRUE(FillGreyPalette(16, wide.get()));
    EXPECT_EQ(Channels(*wide), (std::vector<uint32_t> {0, 0, 0, 32767, 32767, 32767, 65535, 65535, 65535}));
}

TEST(GreyPalette, TestsOnlyTheFirstLevels)
{
    Ref<APalette> palette(BuildPalette(8, 8));
    palette->SetValue(1, 0xFFFFFF);
    for (uint32_t i = 2; i < 8; ++i)
        palette->SetValue(i, 0x123456 + i);
    // Only the first 2^1 entries, black and white, are compared; the others may hold any colour.
    EXPECT_TRUE(IsGreyPalette(1, palette.get()));
    palette->SetComponent(3 * 1 + 2, 0xFE); // entry 1 no longer white
    EXPECT_FALSE(IsGreyPalette(1, palette.get()));
}

TEST(GreyPalette, Refusals)
{
    // Without a palette both helpers report success; an empty palette passes the test but cannot
    // be filled.
    EXPECT_TRUE(IsGreyPalette(8, nullptr));
    EXPECT_TRUE(FillGreyPalette(8, nullptr));

    Ref<APalette> empty(BuildPalette(0, 8));
    EXPECT_TRUE(IsGreyPalette(8, empty.get())) << "no entries";
    EXPECT_FALSE(FillGreyPalette(8, empty.get())) << "no Data";

    Ref<APalette> palette(BuildPalette(256, 8));
    ASSERT_TRUE(FillGreyPalette(0, palette.get()));
    EXPECT_FALSE(IsGreyPalette(-32, palette.get())) << "float samples are not indexes";
    EXPECT_FALSE(IsGreyPalette(32, palette.get()));

    palette->SetValue(5, 0x010203);
    // A width other than the palette's own is refused before anything is written.
    EXPECT_FALSE(FillGreyPalette(16, palette.get())) << "16 bits on an 8-bit palette";
    EXPECT_EQ(palette->GetValue(5), 0x010203u) << "left unchanged";
}
