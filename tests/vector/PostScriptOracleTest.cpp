// Vector objects and prologue procedures run through ghostscript: pages must run to their
// showpage with empty operand and dictionary stacks, and render where the objects' boxes say.

#include <algorithm>
#include <cstdlib>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/Ghostscript.h"
#include "support/Netpbm.h"
#include "support/OracleRunner.h"
#include "support/TempFile.h"
#include "vector/PsFormat.h"
#include "vector/PsPrologue.h"
#include "vector/TextContainer.h"
#include "vector/VectorImage.h"
#include "vector/VectorShapes.h"

namespace {

struct Rgb {
    uint8_t r, g, b;
    bool operator==(const Rgb&) const = default;
};
constexpr Rgb White {255, 255, 255};

// The pixel of a render at 72 dpi (one pixel per point, row 0 at the top of the page) covering the
// point (x, y) of PostScript space.
Rgb PointColour(const RgbImage& render, double x, double y)
{
    const int column = static_cast<int>(x);
    const int row = static_cast<int>(render.height) - 1 - static_cast<int>(y);
    if (column < 0 || row < 0 || column >= static_cast<int>(render.width)
        || row >= static_cast<int>(render.height))
        return White;
    const uint8_t* pixel = render.At(column, row);
    return {pixel[0], pixel[1], pixel[2]};
}

// Colours reach the page as two-digit fractions of 256 ("0.78" for 200).
bool Near(Rgb a, Rgb b)
{
    constexpr int Tolerance = 3;
    return std::abs(a.r - b.r) <= Tolerance && std::abs(a.g - b.g) <= Tolerance
        && std::abs(a.b - b.b) <= Tolerance;
}

// The inked extent of one colour in PostScript space (pixel edges).
FloatBBox InkOf(const RgbImage& render, Rgb color)
{
    FloatBBox ink;
    for (uint32_t row = 0; row < render.height; ++row)
        for (uint32_t column = 0; column < render.width; ++column) {
            const uint8_t* pixel = render.At(column, row);
            if (Near({pixel[0], pixel[1], pixel[2]}, color)) {
                const float y = static_cast<float>(render.height - 1 - row);
                ExtendBBoxRotatedRect(ink, 0, static_cast<float>(column), y, 1, 1);
            }
        }
    return ink;
}

std::string Text(const String& text)
{
    return text.IsEmpty() ? std::string() : std::string(text);
}

// A page of the given size: the global dictionary with the prologue rows for `flags` (none for
// 0), the body, showpage.
std::string Page(uint32_t flags, const std::string& body, int width, int height)
{
    String header;
    PsAppend(
        header, "%%!PS-Adobe-2.0 EPSF-2.0\n%%%%BoundingBox: 0 0 %d %d\n%%%%EndComments\n", width, height);
    std::string page = Text(header);
    if (flags)
        page += "/$F2psDict 200 dict def\n$F2psDict begin\n$F2psDict /mtrx matrix put\n"
            + Text(PsPrologueText(flags));
    page += body;
    if (flags)
        page += "\nend";
    return page + "\nshowpage\n";
}

// Runs the page text as RunPostScriptPage does.
PageRun RunPage(const std::string& page, std::optional<PageSize> render = std::nullopt)
{
    TempDir dir;
    WriteFileText(dir.File("page.ps"), page);
    return RunPostScriptPage(dir.File("page.ps"), render);
}

void ExpectRanToShowpage(const PageRun& outcome, const std::string& before = {})
{
    EXPECT_FALSE(outcome.run.timedOut);
    EXPECT_EQ(outcome.run.exitCode, 0) << outcome.run.err;
    EXPECT_EQ(outcome.run.out, before + ShowpageMarker);
}

// The marks' box that ghostscript's bbox device reports for the page.
FloatBBox MeasuredBox(const std::string& page)
{
    TempDir dir;
    WriteFileText(dir.File("page.ps"), page);
    const OracleResult run = RunBoundingBoxDevice(dir.File("page.ps"));
    FloatBBox box;
    const size_t pos = run.err.find("%%HiResBoundingBox:");
    if (pos != std::string::npos)
        std::sscanf(run.err.c_str() + pos, "%%%%HiResBoundingBox: %f %f %f %f", &box.MinX, &box.MinY,
            &box.MaxX, &box.MaxY);
    return box;
}

PsState PageState()
{
    PsState state;
    state.LineCap = 0;
    state.LineJoin = 0;
    return state;
}

template <class Shape> Shape* Colored(Shape* shape, RGBBytes color, uint8_t fillStyle = 1)
{
    shape->Pen.LineColor = color;
    shape->Pen.LineWidth = 2;
    shape->Pen.LineJoin = 1; // round: miters of sharp angles reach past the boxes
    if constexpr (requires { shape->Brush; }) {
        shape->Brush.FillColor = color;
        shape->Brush.FillStyle = fillStyle;
    }
    return shape;
}

} // namespace

// Every row alone in a fresh dictionary (saved and restored around it), then used: the patterns
// tile a square, the image procedures draw two pixels, DrawEllipse and the accent procedures ink
// their cell.
TEST(PsPrologueOracle, EachProcedureRunsAlone)
{
    if (!RequireOracle(Ghostscript))
        return;
    constexpr int CellSize = 50;
    constexpr int Columns = 5;
    const int width = CellSize * Columns;
    const int height = CellSize * 4;
    const std::string font = "/Times-Roman findfont 30 scalefont setfont 10 10 moveto ";
    std::string body;
    for (size_t row = 0; row < PsPrologueProcs.size(); ++row) {
        const PsPrologueProc& proc = PsPrologueProcs[row];
        std::string text = proc.Text;
        std::string use;
        std::string data;
        const std::string name = proc.Name;
        if (proc.Bit == PrologueColorImage) {
            // Only interpreters without colorimage take the replacement: pretend to be one.
            text.replace(text.find("/colorimage where"), 17, "/colorimageNOTDEFINED where");
            use = "/grays 2 string def 5 5 translate 40 20 scale\n"
                  "2 1 8 [2 0 0 -1 0 1] {<FF000000FF00>} false 3 colorimage";
        } else if (proc.Bit == PrologueRleCmapImage) {
            use = "/cmap <FF000000FF00> def 5 5 translate 40 20 scale 2 1 8 [2 0 0 -1 0 1] rlecmapimage";
            data = "\n810001\n"; // two literal indexes: 0 then 1
        } else if (proc.Bit == PrologueDrawEllipse) {
            use = "25 25 20 10 0 360 DrawEllipse fill";
        } else if (proc.Bit == PrologueAccentShow || proc.Bit == PrologueAccentShowCapital) {
            use = font + "(\\302)(e) " + name;
        } else {
            use = "[/Pattern /DeviceRGB] setcolorspace 0 0 1 " + name + " setpattern 5 5 40 40 rectfill";
        }
        String cell;
        PsAppend(cell,
            "\nsave\n/$F2psDict 200 dict def $F2psDict begin $F2psDict /mtrx matrix put\n"
            "gsave %d %d translate\n",
            static_cast<int>(row % Columns) * CellSize, static_cast<int>(row / Columns) * CellSize);
        body += Text(cell) + "{" + text + use + "\n} stopped" + data + "\n{(FAILED " + name + "\\n) print} if"
            + "\ncount 1 ne {(STACK " + name + "\\n) print} if\ngrestore end restore\n"; // the save object
    }
    const PageRun outcome = RunPage(Page(0, body, width, height), PageSize {width, height});
    ExpectRanToShowpage(outcome);
    ASSERT_EQ(outcome.render.width, width);

    for (size_t row = 0; row < PsPrologueProcs.size(); ++row) {
        const PsPrologueProc& proc = PsPrologueProcs[row];
        SCOPED_TRACE(proc.Name);
        const double x0 = static_cast<double>(row % Columns) * CellSize;
        const double y0 = static_cast<double>(row / Columns) * CellSize;
        if (proc.Bit == PrologueColorImage) {
            EXPECT_EQ(
                PointColour(outcome.render, x0 + 15, y0 + 15), (Rgb {0x4f, 0x4f, 0x4f})); // (20 R) idiv 64
            EXPECT_EQ(
                PointColour(outcome.render, x0 + 35, y0 + 15), (Rgb {0x7f, 0x7f, 0x7f})); // (32 G) idiv 64
        } else if (proc.Bit == PrologueRleCmapImage) {
            EXPECT_EQ(PointColour(outcome.render, x0 + 15, y0 + 15), (Rgb {255, 0, 0}));
            EXPECT_EQ(PointColour(outcome.render, x0 + 35, y0 + 15), (Rgb {0, 255, 0}));
        } else if (proc.Bit == PrologueDrawEllipse) {
            EXPECT_EQ(PointColour(outcome.render, x0 + 25, y0 + 25), (Rgb {0, 0, 0}));
            EXPECT_EQ(PointColour(outcome.render, x0 + 25, y0 + 40), White); // above the 10-unit radius
        } else {
            int inked = 0;
            int white = 0;
            for (int y = 6; y < 45; ++y)
                for (int x = 6; x < 45; ++x) {
                    const Rgb pixel = PointColour(outcome.render, x0 + x, y0 + y);
                    inked += pixel != White;
                    white += pixel == White;
                }
            EXPECT_GT(inked, 20);
            EXPECT_GT(white, 20);
        }
    }
}

// One rectangle for every fill style, stroked and not, with every procedure in the prologue; then
// the spacing-driven hatches with a step that would print as 0 or as "nan".
TEST(PsFillOracle, EveryFillStyleRunsToShowpage)
{
    if (!RequireOracle(Ghostscript))
        return;
    VectorList list;
    for (int style = 0; style < 256; ++style) {
        const float x = static_cast<float>(style % 16) * 30;
        const float y = static_cast<float>(style / 16) * 30;
        auto* rectangle = new VectorRectangle(y, y + 25, x, x + 25);
        rectangle->Brush.FillStyle = static_cast<uint8_t>(style);
        rectangle->Brush.FillColor = {0, 0, 200};
        rectangle->Pen.LineStyle = static_cast<uint8_t>(style % 3);
        list.Append(rectangle);
    }
    PsState state = PageState();
    state.HatchSpacing = 3;
    std::string body = Text(list.PostScriptText(&state));
    for (const float spacing : {0.01f, 0.0f, -1.0f, std::numeric_limits<float>::quiet_NaN()}) {
        state.HatchSpacing = spacing;
        body += Text(list.PostScriptText(&state));
    }
    EXPECT_EQ(body.find("nan"), std::string::npos);
    EXPECT_EQ(body.find("inf"), std::string::npos);
    uint32_t flags = 0;
    list.CollectPrologueFlags(flags);
    EXPECT_EQ(flags, 0xFFFE0u); // every pattern
    ExpectRanToShowpage(RunPage(Page(flags, body, 480, 480)));
}

// Every shape class in its own colour: each colour's marks lie inside the shape's bounding box and
// reach its edges; a hatch without a line before them leaves them unclipped; ghostscript's bbox
// device measures the page as the union of the boxes.
TEST(VectorShapesOracle, ShapesRenderInsideTheirBoxes)
{
    if (!RequireOracle(Ghostscript))
        return;
    constexpr int Width = 300;
    constexpr int Height = 200;
    struct Case {
        const char* name;
        VectorObject* shape;
        Rgb color;
        float slack; // how far the box may reach past the marks
    };
    auto* hatch = Colored(new VectorRectangle(10, 190, 10, 40), {200, 200, 0}, 2);
    hatch->Pen.LineStyle = 0;
    auto* ellipse = Colored(new VectorEllipse(20, 60, 110, 50), {255, 0, 0});
    ellipse->TransformRecord = std::make_unique<TransformRecord>();
    ellipse->TransformRecord->CenterX = 80;
    ellipse->TransformRecord->CenterY = 40;
    ellipse->TransformRecord->Angle = 30;
    auto* pie = Colored(new VectorPie(70, 130, 110, 50), {0, 160, 0});
    pie->StartAngle = 0;
    pie->EndAngle = 270;
    auto* rounded = Colored(new VectorRectangleArc(140, 190, 50, 130, 12, 6), {0, 0, 255});
    auto* flat = Colored(new VectorRectangleArc(20, 40, 140, 140, 5, 5), {255, 0, 255}); // no width
    auto* line = Colored(
        new VectorLine(std::vector<VectorPoint> {{150, 60}, {200, 100}, {150, 100}}), {0, 128, 128});
    line->Closed = 1;
    auto* polygon
        = Colored(new VectorPolygon(std::vector<VectorPoint> {{220, 20}, {290, 30}, {250, 80}}), {128, 0, 0});
    polygon->Closed = 1;
    auto* curve
        = Colored(new VectorCurve(std::vector<VectorPoint> {{160, 120}, {160, 190}, {290, 190}, {290, 120}}),
            {128, 128, 0});
    auto* path = new VectorPath;
    path->Pen.LineColor = {0, 0, 128};
    path->Pen.LineWidth = 2;
    path->Pen.LineJoin = 1;
    path->Brush.FillStyle = 0;
    path->Append(new VectorLine(std::vector<VectorPoint> {{220, 100}, {290, 100}}));
    path->Append(new VectorLine(std::vector<VectorPoint> {{290, 110}, {220, 115}}));
    path->Closed = 1;
    const Case cases[] = {
        {"hatch without line", hatch, {200, 200, 0}, 2},
        {"rotated ellipse", ellipse, {255, 0, 0}, 2},
        {"pie", pie, {0, 160, 0}, 2},
        {"rounded rectangle", rounded, {0, 0, 255}, 2},
        {"rounded rectangle of no width", flat, {255, 0, 255}, 2},
        {"closed polyline", line, {0, 128, 128}, 2},
        {"polygon", polygon, {128, 0, 0}, 2},
        {"curve", curve, {128, 128, 0}, 30}, // the control points' box
        {"compound path", path, {0, 0, 128}, 2},
    };
    VectorImage image;
    for (const Case& c : cases)
        image.Append(c.shape);
    uint32_t flags = 0;
    image.CollectPrologueFlags(flags);
    PsState state = PageState();
    const std::string page = Page(flags, Text(image.PostScriptText(&state)), Width, Height);
    const PageRun outcome = RunPage(page, PageSize {Width, Height});
    ExpectRanToShowpage(outcome);
    ASSERT_EQ(outcome.render.width, Width);

    FloatBBox all;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FloatBBox box;
        c.shape->UpdateBoundingBox(box);
        all.MinX = std::min(all.MinX, box.MinX);
        all.MinY = std::min(all.MinY, box.MinY);
        all.MaxX = std::max(all.MaxX, box.MaxX);
        all.MaxY = std::max(all.MaxY, box.MaxY);
        const FloatBBox ink = InkOf(outcome.render, c.color);
        ASSERT_FALSE(ink.IsEmpty());
        constexpr float PixelTolerance = 1;
        EXPECT_GE(ink.MinX, box.MinX - PixelTolerance);
        EXPECT_LE(ink.MaxX, box.MaxX + PixelTolerance);
        EXPECT_GE(ink.MinY, box.MinY - PixelTolerance);
        EXPECT_LE(ink.MaxY, box.MaxY + PixelTolerance);
        EXPECT_LE(ink.MinX - box.MinX, c.slack);
        EXPECT_LE(box.MaxX - ink.MaxX, c.slack);
        EXPECT_LE(ink.MinY - box.MinY, c.slack);
        EXPECT_LE(box.MaxY - ink.MaxY, c.slack);
    }
    const FloatBBox measured = MeasuredBox(page);
    EXPECT_NEAR(measured.MinX, all.MinX, 1.5);
    EXPECT_NEAR(measured.MinY, all.MinY, 1.5);
    EXPECT_NEAR(measured.MaxX, all.MaxX, 1.5);
    EXPECT_NEAR(measured.MaxY, all.MaxY, 1.5);
}

// Text with accents, escapes, a rotation, a background box and the three alignments runs; right
// and centred lines end and centre at their position.
TEST(TextContainerOracle, AlignedAccentedTextRuns)
{
    if (!RequireOracle(Ghostscript))
        return;
    constexpr int Width = 300;
    constexpr int Height = 200;
    struct Case {
        const char* name;
        uint8_t alignment;
        RGBBytes color;
        float y;
    };
    const Case cases[] = {
        {"left", 0, {255, 0, 0}, 160},
        {"right", 2, {0, 160, 0}, 110},
        {"centred", 6, {0, 0, 255}, 60},
    };
    constexpr float TextX = 150;
    VectorImage image;
    for (const Case& c : cases) {
        auto* text = new TextContainer;
        text->TextX = TextX;
        text->TextY = c.y;
        text->Alignment = c.alignment;
        PsState font;
        font.FontSize = 6;
        font.TextColor = c.color;
        text->AddText("Caf\\'{e} (x) \\v{S}koda C:\\ \\accent39a", font);
        image.Append(text);
    }
    auto* rotated = new TextContainer;
    rotated->TextX = 20;
    rotated->TextY = 20;
    rotated->TextRotation = 30;
    rotated->BoxMode = TextContainer::BoxModeFilled;
    PsState font;
    font.FontSize = 4;
    font.FontItalic = 1;
    rotated->AddText("two\nlines \\\"{u}\xc3\xa9", font);
    image.Append(rotated);

    uint32_t flags = 0;
    image.CollectPrologueFlags(flags);
    EXPECT_EQ(flags, PrologueAccentShow | PrologueAccentShowCapital);
    PsState state = PageState();
    state.BackColor = {230, 230, 230};
    const std::string page = Page(flags, Text(image.PostScriptText(&state)), Width, Height);
    const PageRun outcome = RunPage(page, PageSize {Width, Height});
    ExpectRanToShowpage(outcome);
    ASSERT_EQ(outcome.render.width, Width);

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const FloatBBox ink = InkOf(outcome.render, {c.color.R, c.color.G, c.color.B});
        ASSERT_FALSE(ink.IsEmpty());
        if (c.alignment == 0) {
            EXPECT_NEAR(ink.MinX, TextX, 2);
        } else if (c.alignment == 2) {
            EXPECT_NEAR(ink.MaxX, TextX, 2);
        } else {
            EXPECT_NEAR((ink.MinX + ink.MaxX) / 2, TextX, 2);
        }
        EXPECT_NEAR(ink.MinY, c.y, 7); // from the baseline, descenders included
    }
    EXPECT_FALSE(InkOf(outcome.render, {230, 230, 230}).IsEmpty()); // the background box
}

// A page with only some object kinds carries only their procedures, and runs with them alone.
TEST(PsPrologueOracle, PageCarriesOnlyTheProceduresItUses)
{
    if (!RequireOracle(Ghostscript))
        return;
    VectorImage image;
    image.Append(new VectorEllipse(10, 50, 60, 10));
    auto* brick = new VectorRectangle(10, 50, 70, 120);
    brick->Brush.FillStyle = 'q';
    image.Append(brick);
    image.Append(new VectorLine(std::vector<VectorPoint> {{10, 60}, {120, 60}}));
    uint32_t flags = 0;
    image.CollectPrologueFlags(flags);
    EXPECT_EQ(flags, PrologueDrawEllipse | PrologueBrickFill);
    PsState state = PageState();
    const std::string page = Page(flags, Text(image.PostScriptText(&state)), 130, 70);
    for (const PsPrologueProc& proc : PsPrologueProcs) {
        const bool used = proc.Bit == PrologueDrawEllipse || proc.Bit == PrologueBrickFill;
        EXPECT_EQ(page.find("/" + std::string(proc.Name)) != std::string::npos, used) << proc.Name;
    }
    ExpectRanToShowpage(RunPage(page));
}
