/*
 * Holds the drawing attributes that copy pen, brush, font, palette and raster settings into a
 * shared PsState, and the writers that turn that state into PostScript. Pens mark changed line
 * settings in PsState::Dirty; PsWritePen writes only the marked ones and clears their bits, so it
 * has to run after ApplyToState to make a change appear. PsWriteFill is called once the current
 * path is built and its extent known: it may fill with BackColor first, then paints a prologue
 * pattern, a solid fill or hatch lines clipped to the path, and strokes when the line style asks
 * for it.
 */
#include "vector/VectorAttributes.h"

#include <array>
#include <cmath>

#include "vector/PsFormat.h"
#include "vector/PsPrologue.h"

namespace {

// Styles above this value fill with BackColor before the selected fill; the low seven bits pick
// the fill, e.g. 0x81 is a back fill and then a solid fill.
constexpr uint8_t BackFillBit = 0x80; // fill style: fill with BackColor first
constexpr uint8_t FillStyleMask = 0x7F;

// A named pattern of the prologue for a fill style letter.
struct NamedPattern {
    char letter;
    const char* name;
    uint32_t bit;
};

// The letters share FillStyle's low seven bits with the numeric styles; PsWriteFill checks these
// before the solid and hatch styles.
constexpr std::array<NamedPattern, 15> NamedPatterns = {{
    {'%', "BoxFill1", PrologueBoxFill1},
    {'k', "BoxFill2", PrologueBoxFill2},
    {'l', "PlusFill", ProloguePlusFill},
    {'m', "BallsFill", PrologueBallsFill},
    {'o', "TriangleFill", PrologueTriangleFill},
    {'p', "SmSquareFill", PrologueSmSquareFill},
    {'q', "BrickFill", PrologueBrickFill},
    {'r', "DiagBrickFill", PrologueDiagBrickFill},
    {'s', "HoneycombFill", PrologueHoneycombFill},
    {'t', "FishscaleFill", PrologueFishscaleFill},
    {'u', "ArchFill", PrologueArchFill},
    {'v', "ChainlinkFill", PrologueChainlinkFill},
    {'w', "PatioFill", ProloguePatioFill},
    {'x', "WeaveFill", PrologueWeaveFill},
    {'y', "WavesFill", PrologueWavesFill},
}};

const NamedPattern* FindNamedPattern(uint8_t fillStyle)
{
    for (const NamedPattern& pattern : NamedPatterns)
        if (pattern.letter == static_cast<char>(fillStyle & FillStyleMask))
            return &pattern;
    return nullptr;
}

// Indexed by line style minus FirstDashStyle, so style 2 takes the first entry and 19 the last.
constexpr std::array<const char*, 18> DashPatterns = {
    "\n[12 4]0", // 2
    "\n[2 2]0", "\n[8 3 2 3]0", "\n[8 8]0", "\n[6 2 2 2 2 2]0", "\n[4 4]0", "\n[8 2 3 2]0", "\n[14 2]0",
    "\n[1 1]0", "\n[1 3]0", "\n[3 5]0", "\n[8 2 4 2]0", "\n[2 2 10 2]0", "\n[10 2 2 2]0", "\n[10 2 2 2 2 2]0",
    "\n[12 4 12 4 4 4]0", "\n[12 2 12 2 3 2 3 2]0",
    "\n[1 2 1 2 1 5]0", // 19
};
constexpr uint8_t FirstDashStyle = 2;

void AppendColor(String& out, const RGBBytes& color)
{
    PsAppend(out, "\n%0.2g %0.2g %0.2g setrgbcolor", color.R / 256.0, color.G / 256.0, color.B / 256.0);
}

// The hatch families; each writes PostScript for-loops over its line positions.
enum class Hatch { None, Rising, Falling, Crossed, Vertical, Horizontal, Grid, Dotted, TripleGrid };

struct HatchStyle {
    Hatch family;
    float spacing; // line distance, or the period of the dotted styles
};

HatchStyle HatchOf(uint8_t style, float hatchSpacing)
{
    constexpr float Diagonal[3] = {2.8f, 5.7f, 11.3f};
    constexpr float Straight[3] = {2.0f, 4.0f, 8.0f};
    constexpr float DotPeriod[6] = {16.0f, 8.0f, 4.0f, 2.0f, 1.0f, 0.75f};
    constexpr float TripleGridSpacing = 10.0f;
    if (style >= 2 && style <= 4)
        return {Hatch::Rising, Diagonal[style - 2]};
    if (style >= 5 && style <= 7)
        return {Hatch::Crossed, Diagonal[style - 5]};
    if (style >= 8 && style <= 10)
        return {Hatch::Vertical, Straight[style - 8]};
    if (style >= 11 && style <= 16)
        return {Hatch::Dotted, DotPeriod[style - 11]};
    if (style >= 20 && style <= 22)
        return {Hatch::Horizontal, Straight[style - 20]};
    if (style >= 23 && style <= 25)
        return {Hatch::Grid, Straight[style - 23]};
    if (style >= 26 && style <= 28)
        return {Hatch::Falling, style == 28 ? 11.4f : Diagonal[style - 26]};
    switch (style) {
    case 94:
        return {Hatch::Grid, hatchSpacing};
    case 95:
        return {Hatch::Falling, hatchSpacing};
    case 96:
        return {Hatch::Crossed, hatchSpacing};
    case 97:
        return {Hatch::Rising, hatchSpacing};
    case 98:
        return {Hatch::Vertical, hatchSpacing};
    case 99:
        return {Hatch::Horizontal, hatchSpacing};
    case 'n':
        return {Hatch::TripleGrid, TripleGridSpacing};
    default:
        return {Hatch::None, 0};
    }
}

struct Extent {
    float left, right, bottom, top;
    float Width() const { return right - left; }
    float Height() const { return top - bottom; }
};

// Each helper writes the start, step, end and procedure of a PostScript for loop but not the for,
// which the caller adds. Rising lines start one height left of the box so lines crossing its left
// edge are drawn too.
void AppendRising(String& out, const Extent& e, float step)
{
    PsAppend(out, "\n%2.2f %2.1f %2.2f {%2.2f moveto %2.2f %2.2f rlineto}", e.left - e.Height(), step,
        e.right, e.bottom, e.Height(), e.Height());
}

void AppendFalling(String& out, const Extent& e, float step)
{
    // Falling lines run from (x, bottom) up and to the left, so the loop goes one height past the
    // right edge.
    PsAppend(out, "\n%2.2f %2.1f %2.2f {%2.2f moveto %2.2f %2.2f rlineto}", e.left, step,
        e.right + e.Height(), e.bottom, -e.Height(), e.Height());
}

void AppendVertical(String& out, const Extent& e, float step)
{
    PsAppend(out, "\n%2.2f %2.1f %2.2f {%2.2f moveto 0 %2.2f rlineto}", e.left, step, e.right, e.bottom,
        e.Height());
}

void AppendHorizontal(String& out, const Extent& e, float step)
{
    // The loop value is y here; exch puts the left edge before it so moveto gets x then y.
    PsAppend(out, "\n%2.2f %2.1f %2.2f {%2.2f exch moveto %2.2f 0 rlineto}", e.bottom, step, e.top, e.left,
        e.Width());
}

void AppendHatchLoops(String& out, const Extent& e, const HatchStyle& hatch)
{
    constexpr double TripleLineGap = 1.6666666666666665;
    const float step = hatch.spacing;
    switch (hatch.family) {
    case Hatch::Rising:
        AppendRising(out, e, step);
        break;
    case Hatch::Falling:
        AppendFalling(out, e, step);
        break;
    // Two loops: the first is closed here with for, the second by the caller.
    case Hatch::Crossed:
        AppendRising(out, e, step);
        out += "for";
        AppendFalling(out, e, step);
        break;
    case Hatch::Vertical:
        AppendVertical(out, e, step);
        break;
    case Hatch::Horizontal:
        AppendHorizontal(out, e, step);
        break;
    case Hatch::Grid:
        AppendHorizontal(out, e, step);
        out += "for";
        AppendVertical(out, e, step);
        break;
    case Hatch::Dotted:
        // A dash of 0.5 on and step - 0.5 off turns each line into dots; each step draws a column
        // up, then a second one half a step right that starts half a period lower, e.g. step 4
        // gives dash [0.5 3.5] and columns 2 apart.
        PsAppend(out,
            "\n[0.5 %2.1f] 0 setdash\n %2.2f %2.1f %2.2f {%2.2f moveto 0 %2.2f rlineto %2.2f %2.2f rmoveto 0 "
            "%2.2f rlineto}",
            step - 0.5f, e.left, step, e.right, e.bottom, e.Height(), step / 2, -step / 2 - e.Height(),
            e.Height() + step / 2);
        break;
    case Hatch::TripleGrid:
        // Each step draws three parallel lines TripleLineGap apart, back and forth, first
        // horizontally and then vertically.
        PsAppend(out, "\n%2.2f %2.1f %2.2f {%2.2f exch moveto %2.2f 0 rlineto", e.bottom, step, e.top, e.left,
            e.Width());
        PsAppend(out, " 0 %2.2f rmoveto %2.2f 0 rlineto", TripleLineGap, -e.Width());
        PsAppend(out, " 0 %2.2f rmoveto %2.2f 0 rlineto}for", TripleLineGap, e.Width());
        PsAppend(out, "\n%2.2f %2.1f %2.2f {%2.2f moveto 0 %2.2f rlineto", e.left, step, e.right, e.bottom,
            e.Height());
        PsAppend(out, " %2.2f 0 rmoveto 0 %2.2f rlineto", TripleLineGap, -e.Height());
        PsAppend(out, " %2.2f 0 rmoveto 0 %2.2f rlineto}", TripleLineGap, e.Height());
        break;
    case Hatch::None:
        break;
    }
}

// A for-loop step that prints as 0 or less ("%2.1f") never ends or never runs, and a non-finite
// one is no number: such hatches draw no lines.
bool PrintableStep(float step)
{
    constexpr float SmallestPrintedStep = 0.05f; // the least float "%2.1f" prints as 0.1
    return std::isfinite(step) && step >= SmallestPrintedStep;
}

} // namespace

vecPen::vecPen(const PsState& state)
    : LineColor(state.LineColor)
    , LineStyle(state.LineStyle)
    , LineCap(state.LineCap)
    , LineJoin(state.LineJoin)
    , LineWidth(state.LineWidth)
{
}

void vecPen::ApplyToState(PsState* state) const
{
    if (!state)
        return;
    // Only values that differ are copied and marked, so applying the same pen twice makes
    // PsWritePen write nothing the second time.
    if (LineColor != state->LineColor) {
        state->LineColor = LineColor;
        state->Dirty |= DirtyLineColor;
    }
    if (LineStyle != state->LineStyle) {
        state->LineStyle = LineStyle;
        state->Dirty |= DirtyLineStyle;
    }
    if (LineCap != state->LineCap) {
        state->LineCap = LineCap;
        state->Dirty |= DirtyLineCap;
    }
    if (LineJoin != state->LineJoin) {
        state->LineJoin = LineJoin;
        state->Dirty |= DirtyLineJoin;
    }
    // A negative width, the default, leaves the state's width unchanged.
    if (LineWidth >= 0 && LineWidth != state->LineWidth) {
        state->LineWidth = LineWidth;
        state->Dirty |= DirtyLineWidth;
    }
}

vecBrush::vecBrush(const PsState& state)
    : FillColor(state.FillColor)
    , BackColor(state.BackColor)
    , FillStyle(state.FillStyle)
{
}

void vecBrush::ApplyToState(PsState* state) const
{
    if (!state)
        return;
    // Only the fill colour is compared; style and back colour are always copied and have no dirty
    // bit.
    if (FillColor != state->FillColor) {
        state->FillColor = FillColor;
        state->Dirty |= DirtyFillColor;
    }
    state->FillStyle = FillStyle;
    state->BackColor = BackColor;
}

void vecBrush::CollectPrologueFlags(uint32_t& flags) const
{
    if (const NamedPattern* pattern = FindNamedPattern(FillStyle))
        flags |= pattern->bit;
}

vecFont::vecFont(const PsState& state)
    : FontId(state.FontId)
    , TextColor(state.TextColor)
    , FontSize(state.FontSize)
    , FontExtra(state.FontExtra)
    , FontWeight(state.FontWeight)
    , FontFlags(state.FontFlags)
    , FontItalic(state.FontItalic)
{
}

void vecFont::ApplyToState(PsState* state) const
{
    if (!state)
        return;
    // Text colour and FontExtra are not applied.
    state->FontId = FontId;
    state->FontSize = FontSize;
    state->FontWeight = FontWeight;
    state->FontItalic = FontItalic;
    state->FontFlags = FontFlags;
}

void attrPalette::ApplyToState(PsState* state) const
{
    if (state)
        state->Palette = Palette;
}

void attrRaster::ApplyToState(PsState* state) const
{
    if (state)
        state->Raster = Raster;
}

const char* PsDashPattern(uint8_t lineStyle)
{
    // Styles 0, 1 and anything above 19 fall back to the solid pattern.
    if (lineStyle < FirstDashStyle || lineStyle >= FirstDashStyle + DashPatterns.size())
        return "\n[]0";
    return DashPatterns[lineStyle - FirstDashStyle];
}

void PsWritePen(PsState& state, String& out)
{
    if (state.Dirty & DirtyLineColor)
        AppendColor(out, state.LineColor);
    if (state.Dirty & DirtyLineStyle) {
        out += PsDashPattern(state.LineStyle);
        out += " setdash";
    }
    if (state.Dirty & DirtyLineCap)
        PsAppend(out, "\n%u setlinecap", state.LineCap);
    if (state.Dirty & DirtyLineJoin)
        PsAppend(out, "\n%u setlinejoin", state.LineJoin);
    if (state.Dirty & DirtyLineWidth)
        PsAppend(out, "\n%2.2f setlinewidth", state.LineWidth);
    // Clearing the bits makes later calls write nothing until an attribute changes a value again.
    state.Dirty &= ~(DirtyLineColor | DirtyLineStyle | DirtyLineCap | DirtyLineJoin | DirtyLineWidth);
}

void PsWriteFill(float left, float right, float bottom, float top, String& out, PsState* state)
{
    if (!state || state->FillStyle == 0) {
        out += "\nstroke";
        return;
    }
    // With FillContrast set, a fill colour equal to BackColor is inverted once, e.g. 255,255,255
    // becomes 0,0,0, and the flag is cleared.
    if (state->FillContrast && state->FillColor == state->BackColor) {
        state->FillColor = {static_cast<uint8_t>(~state->FillColor.R),
            static_cast<uint8_t>(~state->FillColor.G), static_cast<uint8_t>(~state->FillColor.B)};
        state->FillContrast = 0;
    }
    // gsave/grestore keeps the path alive for the fill that follows.
    if (state->FillStyle > BackFillBit) {
        out += "\ngsave";
        AppendColor(out, state->BackColor);
        out += "\nfill grestore";
    }
    String color;
    AppendColor(color, state->FillColor);
    const uint8_t style = state->FillStyle & FillStyleMask;
    const bool stroked = state->LineStyle != 0;

    if (const NamedPattern* pattern = FindNamedPattern(style)) {
        constexpr int SetColorWordLength = 11; // "setrgbcolor"
        out += "\ngsave clip\n[/Pattern /DeviceRGB] setcolorspace";
        // Cutting off setrgbcolor leaves the three colour values on the stack as the pattern's
        // colour for setpattern.
        out += color.Left(static_cast<int>(color.GetLength()) - SetColorWordLength);
        out += pattern->name;
        out += " setpattern\nfill\ngrestore\nstroke";
        return;
    }
    // A stroked path is filled inside gsave so the path and the line colour survive for the final
    // stroke.
    if (style == 1) {
        if (stroked)
            out += "\ngsave";
        out += color;
        out += "\nfill";
        if (stroked)
            out += " grestore";
        else
            state->Dirty |= DirtyLineColor; // the fill colour replaced the line colour
    } else {
        const HatchStyle hatch = HatchOf(style, state->HatchSpacing);
        // Hatches with an unprintable step are skipped; the path is still stroked below when the
        // line style asks for it.
        if (hatch.family != Hatch::None && PrintableStep(hatch.spacing)) {
            // Always inside gsave/grestore: the clip, line width, colour and dash of the hatch
            // must not reach later objects.
            out += "\ngsave clip newpath 0 setlinewidth\n";
            out += color;
            AppendHatchLoops(out, {left, right, bottom, top}, hatch);
            out += "for\nstroke grestore";
        }
    }
    if (stroked)
        out += "\nstroke";
}
