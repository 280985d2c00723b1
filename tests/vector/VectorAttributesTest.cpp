/*
 * Checks how pen, brush, font, palette and raster attributes copy their values into a PsState, and
 * how the PostScript writers turn that state into text. A pen marks the settings it changes with
 * dirty bits, and PsWritePen emits only those, one per line, in a fixed order, so applying the
 * same pen again leaves nothing to write. PsWriteFill chooses between no fill, a solid fill,
 * hatching loops and prologue patterns from the fill style, clips hatching to the current path,
 * and ends with a stroke unless the line style is 0. A brush reports the prologue procedures its
 * fill style needs through CollectPrologueFlags.
 */
#include "vector/VectorAttributes.h"

#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "vector/PsPrologue.h"

namespace {

// Maps empty output to an empty std::string so expectations can compare against "" directly.
std::string Text(const String& text)
{
    return text.IsEmpty() ? std::string() : std::string(text);
}

// The state is taken by reference, so whatever PsWritePen changes in it stays visible to the test.
std::string PenText(PsState& state)
{
    String out;
    PsWritePen(state, out);
    return Text(out);
}

} // namespace

TEST(VectorPen, WritesWhatChangedInOrderOnce)
{
    vecPen pen;
    // Each byte is divided by 255 and printed compactly: 255, 0, 128 becomes 1 0 0.5, since
    // 128/255 is about 0.502.
    pen.LineColor = {255, 0, 128};
    pen.LineStyle = 3;
    pen.LineCap = 1;
    pen.LineJoin = 2;
    pen.LineWidth = 2;
    PsState state;
    pen.ApplyToState(&state);
    // The expected order is colour, dash, cap, join, then width, each after a leading newline; the
    // width keeps two decimals while cap and join print as integers.
    EXPECT_EQ(PenText(state),
        "\n1 0 0.5 setrgbcolor\n[2 2]0 setdash\n1 setlinecap\n2 setlinejoin\n2.00 setlinewidth");
    // Re-applying identical values raises no dirty bit, so the second write is empty.
    pen.ApplyToState(&state);
    EXPECT_EQ(state.Dirty, 0);
    EXPECT_EQ(PenText(state), "");

    // Each row changes only width and style. Width -1 counts as unset and writes nothing, width 0
    // is written. Style 20 lies past the dash patterns and falls back to an empty dash array,
    // while 19 still picks the last pattern.
    const struct {
        const char* name;
        float width;
        uint8_t style;
        const char* text;
    } changes[] = {
        {"unset width", -1, 3, ""},
        {"width 0", 0, 3, "\n0.00 setlinewidth"},
        {"style past the dash table", 2, 20, "\n[]0 setdash"},
        {"last dash style", 2, 19, "\n[1 2 1 2 1 5]0 setdash"},
    };
    for (const auto& c : changes) {
        SCOPED_TRACE(c.name);
        // Copies keep the shared state and pen unchanged, so every row starts with the first pen
        // already written.
        PsState changed = state;
        vecPen other = pen;
        other.LineWidth = c.width;
        other.LineStyle = c.style;
        other.ApplyToState(&changed);
        EXPECT_EQ(PenText(changed), c.text);
        // A negative width leaves the state's width at the earlier 2; any other width, including
        // 0, is stored as given.
        EXPECT_EQ(changed.LineWidth, c.width < 0 ? 2.0f : c.width);
    }
    // A null target is accepted and the call just returns.
    pen.ApplyToState(nullptr); // nothing to change
}

TEST(VectorAttributes, ApplyToTheState)
{
    PsState state;
    vecBrush brush;
    brush.FillColor = {1, 2, 3};
    brush.FillStyle = 'q';
    brush.BackColor = {9, 9, 9};
    // The brush copies fill colour, fill style and back colour, yet only the DirtyFillColor bit is
    // raised for all three.
    brush.ApplyToState(&state);
    EXPECT_EQ(state.FillColor, (RGBBytes {1, 2, 3}));
    EXPECT_EQ(state.FillStyle, 'q');
    EXPECT_EQ(state.BackColor, (RGBBytes {9, 9, 9}));
    EXPECT_EQ(state.Dirty, DirtyFillColor);
    // A brush can be rebuilt from a state, reading its fill style back.
    EXPECT_EQ(vecBrush(state).FillStyle, 'q');

    vecFont font;
    font.FontSize = 12;
    font.FontWeight = 700;
    font.FontItalic = 1;
    font.TextColor = {5, 5, 5};
    // The font copies size, weight and italic flag; its text colour stays out of the state, which
    // keeps 0, 0, 0.
    font.ApplyToState(&state);
    EXPECT_EQ(state.FontSize, 12);
    EXPECT_EQ(state.FontWeight, 700);
    EXPECT_EQ(state.FontItalic, 1);
    EXPECT_EQ(state.TextColor, (RGBBytes {0, 0, 0})); // not applied

    // The handle holds the first use of the palette; every attribute and every state that stores
    // it adds one more.
    Ref<APalette> palette(BuildPalette(4, 8));
    const attrPalette withPalette(palette.get());
    withPalette.ApplyToState(&state);
    EXPECT_EQ(state.Palette.get(), palette.get());
    // The raster attribute carries the palette and a null image, and applying it stores the null
    // image in the state.
    const attrRaster withRaster(palette.get(), nullptr);
    withRaster.ApplyToState(&state);
    EXPECT_EQ(state.Raster.get(), nullptr);
    // Copying the state shares the palette pointer and adds a use instead of building a second
    // palette.
    const PsState copy = state;
    EXPECT_EQ(palette->UsageCount.load(), 5); // handle, two attributes, two states
    EXPECT_EQ(copy.Palette.get(), palette.get());
    // The raster attribute reports KindImageData while the font reports KindNone.
    EXPECT_EQ(withRaster.Kind(), VectorAttribute::KindImageData);
    EXPECT_EQ(font.Kind(), VectorAttribute::KindNone);
}

TEST(VectorBrush, ReportsThePatternOfItsFillStyle)
{
    // Fill styles drawn with a prologue pattern set that pattern's flag. The 0x80 bit on 'q' does
    // not change the pattern, and 'n', 1 and 0 need none; 'n' is drawn as a hatched triple grid
    // instead.
    const struct {
        uint8_t style;
        uint32_t bits;
    } cases[] = {
        {'%', PrologueBoxFill1},
        {'k', PrologueBoxFill2},
        {'y', PrologueWavesFill},
        {0x80 | 'q', PrologueBrickFill},
        {'n', 0},
        {1, 0},
        {0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.style));
        vecBrush brush;
        brush.FillStyle = c.style;
        // Starts at 0 so the result holds only this brush's bits.
        uint32_t bits = 0;
        brush.CollectPrologueFlags(bits);
        EXPECT_EQ(bits, c.bits);
    }
}

// The box L 10, R 100, B 10, T 60 (W 90, H 50) in the colour 128, 64, 255.
TEST(VectorFill, WritesEachStyleFamily)
{
    // Every hatch opens by clipping to the current path, zeroing the line width and setting the
    // fill colour; 128, 64, 255 prints as 0.5 0.25 1.
    const std::string frame = "\ngsave clip newpath 0 setlinewidth\n\n0.5 0.25 1 setrgbcolor";
    // A for loop over x from left minus height (10 - 50 = -40) to the right edge 100, step 2.8.
    // Each line rises 50 by 50 from the bottom, so lines that start left of the box still cross
    // its lower-left part.
    const std::string rising = "\n-40.00 2.8 100.00 {10.00 moveto 50.00 50.00 rlineto}";
    // Vertical lines run x from 10 to 100 in steps of 2.0, each as tall as the box.
    const std::string vertical = "\n10.00 2.0 100.00 {10.00 moveto 0 50.00 rlineto}";
    // Horizontal lines run y from 10 to 60; exch puts the loop value second, so moveto gets (10,
    // y).
    const std::string horizontal = "\n10.00 2.0 60.00 {10.00 exch moveto 90.00 0 rlineto}";
    // Closes the last loop procedure, strokes the hatch and undoes the clip with grestore.
    const std::string end = "for\nstroke grestore";
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        const char* name;
        uint8_t fillStyle;
        uint8_t lineStyle;
        // Rows 94 to 99 take their step from this value, so 3 gives 3.0 where style 2 used 2.8. A
        // step that prints as 0, a negative step and NaN write no hatch, only the stroke.
        float hatchSpacing;
        std::string text;
    } cases[] = {
        {"no fill", 0, 1, 1, "\nstroke"},
        {"solid", 1, 1, 1, "\ngsave\n0.5 0.25 1 setrgbcolor\nfill grestore\nstroke"},
        {"solid without line", 1, 0, 1, "\n0.5 0.25 1 setrgbcolor\nfill"},
        {"solid on back colour", 129, 1, 1,
            "\ngsave\n1 1 1 setrgbcolor\nfill grestore\ngsave\n0.5 0.25 1 setrgbcolor\nfill "
            "grestore\nstroke"},
        {"rising", 2, 1, 1, frame + rising + end + "\nstroke"},
        {"rising without line keeps gsave", 2, 0, 1, frame + rising + end},
        {"crossed", 5, 1, 1,
            frame + rising + "for\n10.00 2.8 150.00 {10.00 moveto -50.00 50.00 rlineto}" + end + "\nstroke"},
        {"vertical", 8, 1, 1, frame + vertical + end + "\nstroke"},
        {"dots every 16", 11, 1, 1,
            frame
                + "\n[0.5 15.5] 0 setdash\n 10.00 16.0 100.00 {10.00 moveto 0 50.00 rlineto 8.00 -58.00 "
                  "rmoveto 0 "
                  "58.00 rlineto}"
                + end + "\nstroke"},
        {"dots every 0.75", 16, 1, 1,
            frame
                + "\n[0.5 0.2] 0 setdash\n 10.00 0.8 100.00 {10.00 moveto 0 50.00 rlineto 0.38 -50.38 "
                  "rmoveto 0 "
                  "50.38 rlineto}"
                + end + "\nstroke"},
        {"horizontal", 20, 1, 1, frame + horizontal + end + "\nstroke"},
        {"grid", 23, 1, 1, frame + horizontal + "for" + vertical + end + "\nstroke"},
        {"falling 11.4", 28, 1, 1,
            frame + "\n10.00 11.4 150.00 {10.00 moveto -50.00 50.00 rlineto}" + end + "\nstroke"},
        {"spaced grid", 94, 1, 3,
            frame
                + "\n10.00 3.0 60.00 {10.00 exch moveto 90.00 0 rlineto}for\n10.00 3.0 100.00 {10.00 moveto "
                  "0 "
                  "50.00 rlineto}"
                + end + "\nstroke"},
        {"spaced rising", 97, 1, 3,
            frame + "\n-40.00 3.0 100.00 {10.00 moveto 50.00 50.00 rlineto}" + end + "\nstroke"},
        {"spaced horizontal", 99, 1, 3,
            frame + "\n10.00 3.0 60.00 {10.00 exch moveto 90.00 0 rlineto}" + end + "\nstroke"},
        {"step printing as 0", 97, 1, 0.01f, "\nstroke"},
        {"step below 0", 95, 1, -2, "\nstroke"},
        {"step not a number", 98, 1, nan, "\nstroke"},
        {"triple grid", 'n', 1, 1,
            frame
                + "\n10.00 10.0 60.00 {10.00 exch moveto 90.00 0 rlineto 0 1.67 rmoveto -90.00 0 rlineto 0 "
                  "1.67 "
                  "rmoveto 90.00 0 rlineto}for\n10.00 10.0 100.00 {10.00 moveto 0 50.00 rlineto 1.67 0 "
                  "rmoveto 0 "
                  "-50.00 rlineto 1.67 0 rmoveto 0 50.00 rlineto}"
                + end + "\nstroke"},
        {"pattern without line", 'k', 0, 1,
            "\ngsave clip\n[/Pattern /DeviceRGB] setcolorspace\n0.5 0.25 1 BoxFill2 "
            "setpattern\nfill\ngrestore\nstroke"},
        {"pattern", 'q', 1, 1,
            "\ngsave clip\n[/Pattern /DeviceRGB] setcolorspace\n0.5 0.25 1 BrickFill "
            "setpattern\nfill\ngrestore\nstroke"},
        {"no fill style", 17, 1, 1, "\nstroke"},
        {"no fill style without line", 17, 0, 1, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PsState state;
        state.FillColor = {128, 64, 255};
        state.FillStyle = c.fillStyle;
        state.LineStyle = c.lineStyle;
        state.HatchSpacing = c.hatchSpacing;
        String out;
        PsWriteFill(10, 100, 10, 60, out, &state);
        EXPECT_EQ(Text(out), c.text);
        // Only the bare solid fill, style 1 with no stroke, leaves DirtyLineColor raised, because
        // no grestore undoes its setrgbcolor; every other row restores the colour or writes none.
        EXPECT_EQ(state.Dirty, c.fillStyle == 1 && c.lineStyle == 0 ? DirtyLineColor : 0);
    }
    String out;
    // Without a state there is no fill to write, only the stroke.
    PsWriteFill(10, 100, 10, 60, out, nullptr);
    EXPECT_EQ(Text(out), "\nstroke");
}

TEST(VectorFill, ContrastInvertsAFillLikeTheBackgroundOnce)
{
    // A white fill with FillContrast set matches the default back colour and is inverted to black.
    PsState state;
    state.FillStyle = 1;
    state.FillColor = {255, 255, 255};
    state.FillContrast = 1;
    String out;
    PsWriteFill(0, 1, 0, 1, out, &state);
    EXPECT_EQ(Text(out), "\n0 0 0 setrgbcolor\nfill");
    // The inverted colour is stored back and FillContrast is cleared, so a later fill writes black
    // without inverting again.
    EXPECT_EQ(state.FillColor, (RGBBytes {0, 0, 0}));
    EXPECT_EQ(state.FillContrast, 0);
}
