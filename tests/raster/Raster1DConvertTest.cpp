/*
 * Checks how raster line classes convert into each other, both through SetLine on the destination
 * and GetLine on the source. A matrix over every pair of line kinds checks bounds, lengths and
 * white; further tests check that both directions write the same bytes and pin exact rules for
 * integer grey depths, grey from colour, colour from grey and colour between widths. A last test
 * compares the whole-line routines with the pixel by pixel path. Lines are built and filled by the
 * shared helpers MakeLine, FillPattern, Bytes and BufferBytes, and results are read back through
 * GetValue, GetRGB or GetComponent.
 */
#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <vector>

#include <gtest/gtest.h>

#include "raster/Raster1DRGB.h"
#include "tests/raster/Raster1DTestLines.h"

namespace {

// Seventeen pixels leave a partial last byte in the 1-bit and 4-bit layouts.
constexpr uint32_t PatternPixels = 17;

// Bits per channel of the integer view (the top 32 bits of wider samples); 8 for 5-6-5.
uint32_t ViewWidth(const Raster1DAbstract& line)
{
    // Sixteen bits over three channels would give 5 by the division below, but 5-6-5 channels are
    // read back as bytes. Other widths: 48-bit RGB gives 16, 96-bit RGB 32, and 64-bit grey
    // min(32, 64) = 32.
    if (line.GetBitsPerPixel() == 16 && line.GetChannels() == 3)
        return 8;
    return std::min<uint32_t>(32, static_cast<uint32_t>(line.GetBitsPerPixel()) / line.GetChannels());
}

uint32_t Largest(uint32_t width)
{
    // Shifting a 32-bit 1 by 32 is undefined in C++, so that case is spelled out; width 8 gives
    // 255.
    return width >= 32 ? 0xFFFFFFFFU : (1U << width) - 1;
}

std::vector<LineKind> IntegerGreyKinds()
{
    std::vector<LineKind> kinds;
    // Float kinds drop out because their values have no integer largest value to scale by.
    for (const LineKind& kind : GreyLineKinds())
        if (kind.integerScale)
            kinds.push_back(kind);
    return kinds;
}

std::vector<PixelRGB> Pixels(const Raster1DAbstract& line, uint32_t count)
{
    std::vector<PixelRGB> pixels(count);
    // Reads pixel by pixel through GetRGB; callers ask for at most the line's Size.
    for (uint32_t x = 0; x < count; ++x)
        line.GetRGB(x, &pixels[x]);
    return pixels;
}

void ExpectSamePixels(const std::vector<PixelRGB>& actual, const std::vector<PixelRGB>& expected)
{
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t x = 0; x < actual.size(); ++x) {
        EXPECT_EQ(actual[x].R, expected[x].R) << "pixel " << x;
        EXPECT_EQ(actual[x].G, expected[x].G) << "pixel " << x;
        EXPECT_EQ(actual[x].B, expected[x].B) << "pixel " << x;
        EXPECT_EQ(actual[x].A, expected[x].A) << "pixel " << x;
    }
}

// Fills a line with channel values that every depth holds exactly as floats.
void FillSmallValues(Raster1DAbstract& line, uint32_t seed)
{
    FillPattern(line, seed);
    // Integer lines keep the pattern; only float lines, which report negative bits per pixel, get
    // their values rewritten.
    if (line.GetBitsPerPixel() >= 0)
        return;
    uint32_t state = seed;
    auto* colour = dynamic_cast<Raster1DAbstractRGB*>(&line);
    // Each channel of each pixel gets a value of at most 20 bits (the state shifted right by 12),
    // which a float's 24-bit significand holds exactly, so every depth reads back the same number.
    for (uint32_t i = 0; i < line.Size * line.GetChannels(); ++i) {
        state = state * 1103515245U + 12345U;
        // Colour lines are written channel by channel through SetComponent, grey lines through
        // SetValue.
        if (colour)
            colour->SetComponent(i, state >> 12);
        else
            line.SetValue(i, state >> 12);
    }
}

} // namespace

// Every pair of line classes both ways at equal and unequal lengths: nothing is read or written
// outside either buffer (the sanitizers watch), lengths stay, white stays white and opaque.
TEST(Raster1DConversionMatrix, EveryPairBothWays)
{
    const std::vector<LineKind> kinds = AllLineKinds();
    const uint32_t lengths[] = {16, 15, 17, 9, 23, 7, 25};
    for (const LineKind& from : kinds) {
        for (const LineKind& to : kinds) {
            for (const uint32_t toLength : lengths) {
                for (const bool getLine : {false, true}) {
                    SCOPED_TRACE(from.name + " -> " + to.name + (getLine ? " GetLine" : " SetLine")
                        + ", destination " + std::to_string(toLength));
                    // A source of 16 pixels meets destinations shorter, equal and longer by odd
                    // and even amounts.
                    auto source = MakeLine(from, 16);
                    auto destination = MakeLine(to, toLength);
                    // Different seeds, so a destination pixel left unwritten differs from a
                    // converted one.
                    FillPattern(*source, 7);
                    FillPattern(*destination, 9);
                    if (getLine)
                        source->GetLine(destination.get());
                    else
                        destination->SetLine(source.get());
                    EXPECT_EQ(source->Size, 16U);
                    EXPECT_EQ(destination->Size, toLength);

                    // 5-6-5 white is 248, 252, 248: not the largest of a wider channel.
                    const bool packedSource = from.name == "16Bit565";
                    // Only integer pairs have a largest value to check, and a 5-6-5 source is
                    // excluded for the reason given above.
                    if (!from.integerScale || !to.integerScale || packedSource)
                        continue;
                    // All bits set makes every channel of the source its largest value.
                    std::memset(source->Data, 0xFF, BufferBytes(*source));
                    if (getLine)
                        source->GetLine(destination.get());
                    else
                        destination->SetLine(source.get());
                    // For example a 16-bit RGB destination has view width 16, so white is 65535.
                    const uint32_t white = Largest(ViewWidth(*destination));
                    // Only pixels both lines hold were converted.
                    for (uint32_t x = 0; x < std::min(16U, toLength); ++x) {
                        const PixelRGB pixel = Pixels(*destination, x + 1)[x];
                        if (to.name == "16Bit565") {
                            // 5-6-5 white reads back with each field on top of its byte: 0xF8 for
                            // the five-bit fields and 0xFC for the six-bit one.
                            EXPECT_EQ(destination->GetValue(x), 0xF8FCF8U) << x;
                            continue;
                        }
                        EXPECT_EQ(pixel.R, white) << x;
                        EXPECT_EQ(pixel.G, white) << x;
                        EXPECT_EQ(pixel.B, white) << x;
                        if (destination->GetChannels() == 4) {
                            EXPECT_EQ(pixel.A, white) << x; // carried, or opaque from no alpha
                        }
                    }
                }
            }
        }
    }
}

// Grey pairs: the destination's SetLine and the source's GetLine agree, and every integer
// conversion is exact (narrowing keeps the top bits, widening puts the source on top and
// maps the largest value to the largest).
TEST(Raster1DGreyConversion, ExactBetweenIntegerDepths)
{
    for (const LineKind& from : IntegerGreyKinds()) {
        for (const LineKind& to : IntegerGreyKinds()) {
            SCOPED_TRACE(from.name + " -> " + to.name);
            auto source = MakeLine(from, PatternPixels);
            FillPattern(*source, 11);
            // The extremes are forced into the first two pixels so zero and the largest-to-largest
            // rule are checked at every depth.
            source->SetValue(0, 0xFFFFFFFF);
            source->SetValue(1, 0);
            auto viaSet = MakeLine(to, PatternPixels);
            auto viaGet = MakeLine(to, PatternPixels);
            viaSet->SetLine(source.get());
            source->GetLine(viaGet.get());
            // Both paths must write identical bytes, padding included.
            EXPECT_EQ(Bytes(*viaSet), Bytes(*viaGet));

            const uint32_t a = ViewWidth(*source);
            const uint32_t b = ViewWidth(*viaSet);
            for (uint32_t x = 0; x < PatternPixels; ++x) {
                const uint32_t in = source->GetValue(x);
                const uint32_t out = viaSet->GetValue(x);
                // Narrowing keeps the top bits: a 16-bit 0xABCD into 8 bits must give 0xAB.
                if (b <= a) {
                    EXPECT_EQ(out, a - b >= 32 ? 0 : in >> (a - b)) << x;
                } else {
                    EXPECT_EQ(out >> (b - a), in) << x;
                    EXPECT_EQ(out == Largest(b), in == Largest(a)) << x;
                }
            }
            // Partial last bytes of packed lines stay zero below the run (a copy keeps them).
            if (to.name == "1Bit" && from.name != to.name) {
                // Pixel 16 is the top bit of byte 2, so the seven bits below it are padding.
                EXPECT_EQ(viaSet->Data[2] & 0x7F, 0);
            }
            if (to.name == "4Bit" && from.name != to.name) {
                // Pixel 16 fills the top half of byte 8; the low half is padding.
                EXPECT_EQ(viaSet->Data[8] & 0x0F, 0);
            }
        }
    }
}

TEST(Raster1DGreyConversion, KnownConversions)
{
    struct Case {
        const char* name;
        LineKind from;
        LineKind to;
        bool getLine;
        std::vector<uint32_t> in;
        std::vector<uint32_t> out;
    };
    // Worked values: 127 falls below the half point 128; 4-bit 1 widens to 17 because 15 times 17
    // is 255; 2-bit 1 repeated as 0101 gives 5 and 2 as 1010 gives 10; 0x123456 repeats its top
    // byte 0x12 below; 4-bit indexes copy unscaled; a float of 300 clamps to 255.
    const Case cases[] = {
        {"1 from 8 thresholds at half", Kind<Raster1D_8Bit>(""), Kind<Raster1D_1Bit>(""), false,
            {0, 127, 128, 255}, {0, 0, 1, 1}},
        {"1 into 8 fills", Kind<Raster1D_1Bit>(""), Kind<Raster1D_8Bit>(""), true, {0, 0, 1, 1},
            {0, 0, 255, 255}},
        {"4 into 8 times 17", Kind<Raster1D_4Bit>(""), Kind<Raster1D_8Bit>(""), true, {15, 1, 0},
            {255, 17, 0}},
        {"2 into 4 repeats", Kind<Raster1D_2Bit>(""), Kind<Raster1D_4Bit>(""), true, {3, 1, 2}, {15, 5, 10}},
        {"4 from 2 repeats", Kind<Raster1D_2Bit>(""), Kind<Raster1D_4Bit>(""), false, {3, 1, 2}, {15, 5, 10}},
        {"2 into 8 times 85", Kind<Raster1D_2Bit>(""), Kind<Raster1D_8Bit>(""), true, {3, 1}, {255, 85}},
        {"24 into 32 repeats the top byte", Kind<Raster1D_24Bit>(""), Kind<Raster1D_32Bit>(""), true,
            {0x123456}, {0x12345612}},
        {"1 into float gives 1", Kind<Raster1D_1Bit>(""), Kind<Raster1D_32FltBit>(""), true, {1, 0}, {1, 0}},
        {"4-bit indexes copy unscaled", Kind<Raster1D_4BitIDX>(""), Kind<Raster1D_8Bit>(""), false, {15, 3},
            {15, 3}},
        {"float into 8 truncates and clamps", Kind<Raster1D_32FltBit>(""), Kind<Raster1D_8Bit>(""), true,
            {300, 0xFFFFFFFF}, {255, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto n = static_cast<uint32_t>(c.in.size());
        auto source = MakeLine(c.from, n);
        auto destination = MakeLine(c.to, n);
        // SetValue writes each input on the source's own integer scale.
        for (uint32_t x = 0; x < n; ++x)
            source->SetValue(x, c.in[x]);
        if (c.getLine)
            source->GetLine(destination.get());
        else
            destination->SetLine(source.get());
        for (uint32_t x = 0; x < n; ++x)
            EXPECT_EQ(destination->GetValue(x), c.out[x]) << x;
    }
}

TEST(Raster1DGreyConversion, DoubleLineRemembersItsIntegerRange)
{
    Raster1D_8Bit bytes;
    bytes.AllocLine(3);
    bytes.SetValue(0, 255);
    bytes.SetValue(1, 17);
    bytes.SetValue(2, 34);
    Raster1D_64FltBit doubles;
    doubles.AllocLine(3);
    // Taking an 8-bit line fills the doubles with the raw values and records 255 as IntMax, the
    // largest of the scale they came from.
    doubles.SetLine(&bytes);
    EXPECT_EQ(doubles.IntMax, 255U);
    EXPECT_EQ(doubles.GetValueD(1), 17.0);

    const struct {
        const char* name;
        LineKind kind;
        std::vector<uint32_t> out;
    } cases[] = {
        {"16-bit", Kind<Raster1D_16Bit>(""), {65535, 17 * 257, 34 * 257}},
        {"4-bit", Kind<Raster1D_4Bit>(""), {15, 1, 2}},
        {"8-bit", Kind<Raster1D_8Bit>(""), {255, 17, 34}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto destination = MakeLine(c.kind, 3);
        // Through IntMax the doubles go back onto each destination's scale: 255 becomes 65535 at
        // 16 bits and 17 becomes 17 * 257 = 4369, while at 4 bits 17 and 34 become 1 and 2.
        doubles.GetLine(destination.get());
        for (uint32_t x = 0; x < 3; ++x)
            EXPECT_EQ(destination->GetValue(x), c.out[x]) << x;
    }
    // A negative double clamps to zero on an integer line.
    doubles.SetValueD(0, -5.0);
    Raster1D_16Bit words;
    words.AllocLine(3);
    doubles.GetLine(&words);
    EXPECT_EQ(words.GetValue(0), 0U);
}

// Grey and colour meet through one rule: grey from colour is the mean of R, G and B moved to
// the grey depth; colour from grey is R = G = B moved to the channel width, opaque.
TEST(Raster1DGreyColourConversion, MeanOneWayAndEqualChannelsTheOther)
{
    for (const LineKind& grey : IntegerGreyKinds()) {
        for (const LineKind& colour : ColourLineKinds()) {
            if (!colour.integerScale)
                continue;
            SCOPED_TRACE(grey.name + " / " + colour.name);
            auto colourLine = MakeLine(colour, PatternPixels);
            FillPattern(*colourLine, 5);
            auto greyViaSet = MakeLine(grey, PatternPixels);
            auto greyViaGet = MakeLine(grey, PatternPixels);
            greyViaSet->SetLine(colourLine.get());
            colourLine->GetLine(greyViaGet.get());
            EXPECT_EQ(Bytes(*greyViaSet), Bytes(*greyViaGet));
            const uint32_t cw = ViewWidth(*colourLine);
            const uint32_t gw = ViewWidth(*greyViaSet);
            for (uint32_t x = 0; x < PatternPixels; ++x) {
                PixelRGB pixel;
                colourLine->GetRGB(x, &pixel);
                // The sum is taken in 64 bits, since three 32-bit channels can exceed 32 bits.
                const uint64_t mean = (uint64_t {pixel.R} + pixel.G + pixel.B) / 3;
                const uint32_t grey = greyViaSet->GetValue(x);
                if (gw <= cw)
                    EXPECT_EQ(grey, mean >> (cw - gw)) << x;
                else
                    EXPECT_EQ(grey >> (gw - cw), mean) << x;
            }

            auto greyLine = MakeLine(grey, PatternPixels);
            FillPattern(*greyLine, 6);
            auto colourViaSet = MakeLine(colour, PatternPixels);
            auto colourViaGet = MakeLine(colour, PatternPixels);
            std::memset(colourViaSet->Data, 0xA5, BufferBytes(*colourViaSet)); // stale alpha
            std::memset(colourViaGet->Data, 0xA5, BufferBytes(*colourViaGet));
            // The 0xA5 fill shows that SetLine and GetLine both write the alpha rather than leave
            // the old byte.
            colourViaSet->SetLine(greyLine.get());
            greyLine->GetLine(colourViaGet.get());
            EXPECT_EQ(Bytes(*colourViaSet), Bytes(*colourViaGet));
            for (uint32_t x = 0; x < PatternPixels; ++x) {
                PixelRGB pixel;
                colourViaSet->GetRGB(x, &pixel);
                // Four-channel lines must come out opaque; three-channel lines report an alpha of
                // 0 through GetRGB.
                EXPECT_EQ(pixel.A, colourViaSet->GetChannels() == 4 ? Largest(cw) : 0U) << x;
                // 5-6-5 fields differ in width, so R, G and B need not read back equal.
                if (colour.name == "16Bit565")
                    continue;
                EXPECT_EQ(pixel.R, pixel.G) << x;
                EXPECT_EQ(pixel.G, pixel.B) << x;
                const uint32_t in = greyLine->GetValue(x);
                if (cw <= gw)
                    EXPECT_EQ(pixel.R, in >> (gw - cw)) << x;
                else
                    EXPECT_EQ(pixel.R >> (cw - gw), in) << x;
            }
        }
    }
}

TEST(Raster1DGreyColourConversion, KnownPixels)
{
    Raster1D_8BitRGB rgb;
    rgb.AllocLine(3);
    const uint8_t pixels[] = {255, 255, 254, 10, 20, 240, 0, 0, 3};
    std::memcpy(rgb.Data, pixels, sizeof pixels);
    Raster1D_8Bit grey;
    grey.AllocLine(3);
    grey.SetLine(&rgb);
    // Worked means: (255 + 255 + 254) / 3 = 254 with the remainder dropped, and (0 + 0 + 3) / 3 =
    // 1.
    EXPECT_EQ(grey.GetValue(0), 254U);
    EXPECT_EQ(grey.GetValue(1), 90U); // the mean, not the blue byte
    EXPECT_EQ(grey.GetValue(2), 1U);

    Raster1D_2Bit quarter;
    quarter.AllocLine(3);
    quarter.SetLine(&rgb);
    // At 2 bits the mean keeps its top two bits: 254 >> 6 = 3 and 90 >> 6 = 1.
    EXPECT_EQ(quarter.GetValue(0), 3U);
    EXPECT_EQ(quarter.GetValue(1), 1U);

    Raster1D_8BitRGBA rgba;
    rgba.AllocLine(1);
    const uint8_t translucent[] = {30, 60, 90, 255};
    std::memcpy(rgba.Data, translucent, sizeof translucent);
    grey.SetLine(&rgba);
    EXPECT_EQ(grey.GetValue(0), 60U); // alpha takes no part

    Raster1D_32BitRGB wide;
    wide.AllocLine(1);
    std::memset(wide.Data, 0xFF, BufferBytes(wide));
    grey.SetLine(&wide);
    EXPECT_EQ(grey.GetValue(0), 255U); // 32-bit channels do not wrap the sum

    Raster1D_16Bit565 packed;
    packed.AllocLine(2);
    // 0x808080 puts 128 in each channel and 0x787878 puts 120, both held exactly by the 5-6-5
    // fields, so the 1-bit threshold at half gives 1 and 0.
    packed.SetValue(0, 0x808080);
    packed.SetValue(1, 0x787878);
    Raster1D_1Bit bits;
    bits.AllocLine(2);
    bits.SetLine(&packed);
    EXPECT_EQ(bits.GetValue(0), 1U);
    EXPECT_EQ(bits.GetValue(1), 0U);

    const struct {
        const char* name;
        LineKind grey;
        uint32_t value;
    } whites[] = {
        {"1-bit", Kind<Raster1D_1Bit>(""), 1},
        {"2-bit", Kind<Raster1D_2Bit>(""), 3},
        {"4-bit", Kind<Raster1D_4Bit>(""), 15},
        {"8-bit", Kind<Raster1D_8Bit>(""), 255},
    };
    // Each grey depth's largest value must widen to full white at 8 bits per channel and at 16.
    for (const auto& w : whites) {
        SCOPED_TRACE(w.name);
        auto line = MakeLine(w.grey, 1);
        line->SetValue(0, w.value);
        Raster1D_8BitRGB preview;
        preview.AllocLine(1);
        preview.SetLine(line.get());
        EXPECT_EQ(preview.GetValue(0), 0xFFFFFFU);
        Raster1D_16BitRGB deep;
        deep.AllocLine(1);
        line->GetLine(&deep);
        EXPECT_EQ(deep.GetComponent(0), 0xFFFFU);
    }
}

TEST(Raster1DColourConversion, KnownPixels)
{
    Raster1D_16BitRGB deep;
    deep.AllocLine(2);
    const uint16_t channels[] = {0x1234, 0xFF00, 0x00FF, 0x8000, 0x7FFF, 0xFFFF};
    std::memcpy(deep.Data, channels, sizeof channels);

    Raster1D_8BitRGB narrow;
    narrow.AllocLine(2);
    narrow.SetLine(&deep);
    // Narrowing keeps each channel's top byte, and GetValue packs R in the low byte: 0x1234,
    // 0xFF00, 0x00FF give 0x00FF12.
    EXPECT_EQ(narrow.GetValue(0), 0x00FF12U);
    EXPECT_EQ(narrow.GetValue(1), 0xFF7F80U);

    Raster1D_16BitRGB shortSource;
    shortSource.AllocLine(1);
    std::memcpy(shortSource.Data, channels, 6);
    Raster1D_8BitRGB longer;
    longer.AllocLine(2);
    std::memset(longer.Data, 0x11, 6);
    // A one-pixel source into a two-pixel line writes only the first pixel.
    longer.SetLine(&shortSource);
    EXPECT_EQ(longer.GetValue(0), 0x00FF12U);
    EXPECT_EQ(longer.GetValue(1), 0x111111U); // only the source's pixels

    // Three channels into four keep their places and are opaque, floats too.
    Raster1D_8BitRGBA rgba;
    rgba.AllocLine(2);
    std::memset(rgba.Data, 0xEE, BufferBytes(rgba));
    rgba.SetLine(&deep);
    // A source without alpha reads as opaque, 0xFF in the top byte.
    EXPECT_EQ(rgba.GetValue(0), 0xFF00FF12U);
    EXPECT_EQ(rgba.GetValue(1), 0xFFFF7F80U);
    Raster1D_32FltBit greyFloats;
    greyFloats.AllocLine(1);
    greyFloats.SetValueD(0, 0.5);
    Raster1D_32FltBitRGBA floats;
    floats.AllocLine(1);
    for (const Raster1DAbstract* source :
        std::initializer_list<const Raster1DAbstract*> {&deep, &greyFloats}) {
        floats.SetLine(source);
        float alpha = 0;
        // Alpha is the fourth float of the pixel.
        std::memcpy(&alpha, floats.Data + 3 * sizeof alpha, sizeof alpha);
        EXPECT_EQ(alpha, 1.0F);
    }

    // Alpha carries between RGBA lines of any width.
    Raster1D_16BitRGBA back;
    back.AllocLine(2);
    rgba.SetComponent(7, 0xC3);
    // Component 7 is the alpha of pixel 1; widening repeats the byte, 0xC3 to 0xC3C3.
    rgba.GetLine(&back);
    EXPECT_EQ(back.GetComponent(7), 0xC3C3U);
    Raster1D_32BitRGBA wider;
    wider.AllocLine(1);
    wider.SetLine(&back); // source longer: whole-line routine
    // Component 0 is R of pixel 0: 0x12 was widened to 0x1212 and then to 0x12121212.
    EXPECT_EQ(wider.GetComponent(0), 0x12121212U);
}

// Whole-line routines (same channels, the line read from at least as long) and the pixel by
// pixel path (taken when the line read from is shorter) give the same pixels.
TEST(Raster1DColourConversion, WholeLineRoutinesMatchPixelPath)
{
    for (const LineKind& from : ColourLineKinds()) {
        for (const LineKind& to : ColourLineKinds()) {
            auto probeFrom = from.make();
            auto probeTo = to.make();
            // Pairs with unequal channel counts have no whole-line routine to compare and are
            // skipped.
            if (probeFrom->GetChannels() != probeTo->GetChannels())
                continue;
            for (const bool getLine : {false, true}) {
                SCOPED_TRACE(from.name + " -> " + to.name + (getLine ? " GetLine" : " SetLine"));
                auto source = MakeLine(from, PatternPixels);
                FillSmallValues(*source, 21);
                auto same = MakeLine(to, PatternPixels);
                // The destination one pixel longer makes the source the shorter line, which forces
                // the pixel path; the equal-length one takes the whole-line routine.
                auto longer = MakeLine(to, PatternPixels + 1);
                if (getLine) {
                    source->GetLine(same.get());
                    source->GetLine(longer.get());
                } else {
                    same->SetLine(source.get());
                    longer->SetLine(source.get());
                }
                // Only the first PatternPixels pixels are compared; the extra pixel of the longer
                // line was never written.
                ExpectSamePixels(Pixels(*same, PatternPixels), Pixels(*longer, PatternPixels));
            }
        }
    }
}
