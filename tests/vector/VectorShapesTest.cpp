/*
 * Tests the drawable shapes: ellipse, pie, rectangle, rounded rectangle, line, polygon, curve,
 * path and raw PostScript blob. Each writes its path through PostScriptText and applies its pen
 * and brush only when a PsState is given. A shape with a coordinate that is not finite writes
 * nothing and leaves the state untouched. The shapes also grow bounding boxes, answer hit tests,
 * take transforms (a pending one first, with a TransformRecord's centre carried along), report the
 * prologue procedures their output calls, and clone without their transforms.
 */
#include "vector/VectorShapes.h"

#include <limits>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "TestTransforms.h"
#include "vector/PsPrologue.h"

namespace {

constexpr float NaN = std::numeric_limits<float>::quiet_NaN();
constexpr float Inf = std::numeric_limits<float>::infinity();

std::string Text(const VectorObject& object, PsState* state = nullptr)
{
    const String text = object.PostScriptText(state);
    return text.IsEmpty() ? std::string() : std::string(text);
}

// Fill style 0 drops the fill; for a curve that also drops the closepath, as the two four-point
// curve rows show.
template <class T> std::unique_ptr<T> Unfilled(std::unique_ptr<T> shape)
{
    shape->Brush.FillStyle = 0;
    return shape;
}

// Closed adds a closepath after the last point.
std::unique_ptr<VectorLine> Line(std::vector<VectorPoint> points, bool closed)
{
    auto line = std::make_unique<VectorLine>(std::move(points));
    line->Closed = closed;
    return line;
}

// Bottom 0 and top 4, so every rounded rectangle built here is 4 high.
std::unique_ptr<VectorRectangleArc> Rounded(float left, float right, float rx, float ry)
{
    return std::make_unique<VectorRectangleArc>(0, 4, left, right, rx, ry);
}

// The 10 by 4 ellipse turned by 30 degrees about its own centre (5, 2).
std::unique_ptr<VectorEllipse> RotatedEllipse()
{
    auto ellipse = std::make_unique<VectorEllipse>(0, 4, 10, 0);
    ellipse->TransformRecord = std::make_unique<TransformRecord>();
    ellipse->TransformRecord->CenterX = 5;
    ellipse->TransformRecord->CenterY = 2;
    ellipse->TransformRecord->Angle = 30;
    return ellipse;
}

// A pie from 0 to 90 degrees of the same 10 by 4 ellipse.
std::unique_ptr<VectorPie> Pie()
{
    auto pie = std::make_unique<VectorPie>(0, 4, 10, 0);
    pie->EndAngle = 90;
    return pie;
}

} // namespace

TEST(VectorShapes, WriteTheirPaths)
{
    const std::string plainRectangle = "\nnewpath\n0.00 0.00 moveto\n0.00 4.00 lineto\n10.00 4.00 "
                                       "lineto\n10.00 0.00 lineto\nclosepath\nstroke";
    // Without a state only the path and stroke are written, with no pen or fill settings. The
    // ellipse gives centre 5 2 and radii 5 2 to DrawEllipse. A rotation wraps the path in gsave,
    // translate, rotate and translate back, closed by grestore. A pie starts at the centre and
    // closes back to it.
    const struct {
        const char* name;
        // Lines: a single point writes nothing, VectorLine(2) makes two points at the origin, and
        // a negative count makes none. A blob gets a leading newline unless it starts with one.
        // The six-point curve writes only its middle four points, and a three-point curve is
        // written as a polyline.
        std::unique_ptr<VectorObject> shape;
        // Rounded rows: radii of 3 on a height of 4 are drawn as circles of radius 3 under a y
        // scale of 0.667, so each corner reaches 2, half the height. Radii of 2 fit without a
        // scale, negative radii act as positive ones, and a zero radius or a zero width falls back
        // to straight segments.
        std::string text;
    } cases[] = {
        {"ellipse", std::make_unique<VectorEllipse>(0, 4, 10, 0),
            "\nnewpath\n5.00 2.00 5.00 2.00 0 360 DrawEllipse\nstroke"},
        {"rotated ellipse", RotatedEllipse(),
            "\ngsave\n5.00 2.00 translate\n30.00 rotate\n-5.00 -2.00 translate\nnewpath\n5.00 2.00 5.00 2.00 "
            "0 360 "
            "DrawEllipse\nstroke\ngrestore"},
        {"pie", Pie(),
            "\nnewpath\n5.00 2.00 moveto\n5.00 2.00 5.00 2.00 0 90 DrawEllipse\nclosepath\nstroke"},
        {"rectangle from its left edge", std::make_unique<VectorRectangle>(0, 2, 5, 1),
            "\nnewpath\n5.00 0.00 moveto\n5.00 2.00 lineto\n1.00 2.00 lineto\n1.00 0.00 "
            "lineto\nclosepath\nstroke"},
        {"rounded, radii scaled", Rounded(0, 10, 3, 3),
            "\ngsave\n0 0.00 translate\n1 0.667 scale\nnewpath\n7.00 0.00 moveto\n7.00 3.00 3.00 270 0 "
            "arc\n7.00 "
            "3.00 3.00 0 90 arc\n3.00 3.00 3.00 90 180 arc\n3.00 3.00 3.00 180 270 "
            "arc\nclosepath\nstroke\ngrestore"},
        {"rounded, equal radii", Rounded(0, 10, 2, 2),
            "\nnewpath\n8.00 0.00 moveto\n8.00 2.00 2.00 270 0 arc\n8.00 2.00 2.00 0 90 arc\n2.00 2.00 2.00 "
            "90 180 "
            "arc\n2.00 2.00 2.00 180 270 arc\nclosepath\nstroke"},
        {"rounded, negative radii", Rounded(0, 10, -2, -2),
            "\nnewpath\n8.00 0.00 moveto\n8.00 2.00 2.00 270 0 arc\n8.00 2.00 2.00 0 90 arc\n2.00 2.00 2.00 "
            "90 180 "
            "arc\n2.00 2.00 2.00 180 270 arc\nclosepath\nstroke"},
        {"rounded, no radius", Rounded(0, 10, 0, 3), plainRectangle},
        {"rounded, no width", Rounded(10, 10, 3, 3),
            "\nnewpath\n10.00 0.00 moveto\n10.00 4.00 lineto\n10.00 4.00 lineto\n10.00 0.00 "
            "lineto\nclosepath\nstroke"},
        {"one-point line", Line({{1, 1}}, true), ""},
        {"closed two-point line", Line({{0, 0}, {1, 1}}, true),
            "\nnewpath\n0.00 0.00 moveto\n1.00 1.00 lineto\nclosepath\nstroke"},
        {"line of counted points", std::make_unique<VectorLine>(2),
            "\nnewpath\n0.00 0.00 moveto\n0.00 0.00 lineto\nstroke"},
        {"line of no points", std::make_unique<VectorLine>(-3), ""},
        {"blob", std::make_unique<PsBlob>("0 0 moveto"), "\n0 0 moveto"},
        {"blob on its own line", std::make_unique<PsBlob>("\n1 pop"), "\n1 pop"},
        {"polygon", std::make_unique<VectorPolygon>(std::vector<VectorPoint> {{0, 0}, {4, 0}, {0, 4}}),
            "\nnewpath\n0.00 0.00 moveto\n4.00 0.00 lineto\n0.00 4.00 lineto\nstroke"},
        {"curve from point 0",
            Unfilled(
                std::make_unique<VectorCurve>(std::vector<VectorPoint> {{0, 0}, {1, 1}, {2, 1}, {3, 0}})),
            "\nnewpath\n0.00 0.00 moveto\n1.00 1.00 2.00 1.00 3.00 0.00 curveto\nstroke"},
        {"curve from point 1",
            std::make_unique<VectorCurve>(
                std::vector<VectorPoint> {{9, 9}, {0, 0}, {1, 1}, {2, 1}, {3, 0}, {9, 9}}),
            "\nnewpath\n0.00 0.00 moveto\n1.00 1.00 2.00 1.00 3.00 0.00 curveto\nclosepath\nstroke"},
        {"curve as a polyline",
            std::make_unique<VectorCurve>(std::vector<VectorPoint> {{0, 0}, {1, 1}, {2, 1}}),
            "\nnewpath\n0.00 0.00 moveto\n1.00 1.00 lineto\n2.00 1.00 lineto\nstroke"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Text(*c.shape), c.text);
    }
}

TEST(VectorShapes, ApplyPenAndBrushToTheState)
{
    VectorEllipse ellipse(0, 4, 10, 0);
    PsState state;
    // Against a fresh state the ellipse's pen changes only the dash. The fill is wrapped in
    // gsave/grestore, so the stroke that follows keeps its colour.
    EXPECT_EQ(Text(ellipse, &state),
        "\n[]0 setdash\nnewpath\n5.00 2.00 5.00 2.00 0 360 DrawEllipse\ngsave\n0 0 0 setrgbcolor\nfill "
        "grestore\nstroke");
    VectorRectangle rectangle(0, 1, 0, 1);
    rectangle.Pen.LineWidth = 2;
    rectangle.Brush.FillStyle = 0;
    // The dash is already in the shared state, so only the new width is written; fill style 0
    // leaves out the fill block.
    EXPECT_EQ(Text(rectangle, &state),
        "\n2.00 setlinewidth\nnewpath\n0.00 0.00 moveto\n0.00 1.00 lineto\n1.00 1.00 lineto\n1.00 0.00 "
        "lineto\nclosepath\nstroke");

    // Parts of a compound path continue one path and leave the stroke to it.
    VectorLine line(std::vector<VectorPoint> {{0, 0}, {1, 1}});
    // The first part opens the path but leaves it unstroked; a following part skips its first
    // point and continues with lineto from the second.
    state.PathMode = PathFirstPart;
    EXPECT_EQ(Text(line, &state), "\nnewpath\n0.00 0.00 moveto\n1.00 1.00 lineto");
    state.PathMode = PathFollowingPart;
    EXPECT_EQ(Text(line, &state), "\n1.00 1.00 lineto");

    VectorPath path;
    path.Append(new VectorLine(std::vector<VectorPoint> {{0, 0}, {1, 0}}));
    path.Append(new VectorLine(std::vector<VectorPoint> {{1, 0}, {1, 1}}));
    // The path joins its children: the second line's first point is not repeated, and the path
    // closes and strokes once.
    path.Closed = 1;
    path.Brush.FillStyle = 0;
    path.Pen.LineColor = {255, 0, 0};
    PsState pathState;
    // Set so that the path's pen brings no dash change and only its red colour is written.
    pathState.LineStyle = 1;
    EXPECT_EQ(Text(path, &pathState),
        "\n1 0 0 setrgbcolor\nnewpath\n0.00 0.00 moveto\n1.00 0.00 lineto\n1.00 1.00 "
        "lineto\nclosepath\nstroke");
    // After writing, the state is back in stand-alone mode.
    EXPECT_EQ(pathState.PathMode, PathStandAlone);

    VectorPolygon invisible(std::vector<VectorPoint> {{0, 0}, {1, 0}, {1, 1}});
    invisible.Pen.LineStyle = 0;
    invisible.Brush.FillStyle = 0;
    // With line style 0 and fill style 0 nothing is written at all.
    EXPECT_EQ(Text(invisible, &pathState), "");
}

// Coordinates that are not finite numbers make the object write nothing and leave the state as
// it was.
TEST(VectorShapes, RefuseCoordinatesThatAreNotFinite)
{
    auto pending = std::make_unique<VectorRectangle>(0, 1, 0, 1);
    // The rectangle's own corners are finite; the infinity comes only from the pending scale.
    pending->PendingTransform = std::make_unique<Scale>(Inf);
    auto badRecord = RotatedEllipse();
    // A NaN scale in the transform record counts as a bad coordinate too.
    badRecord->TransformRecord->ScaleY = NaN;
    auto badWidth = std::make_unique<VectorLine>(std::vector<VectorPoint> {{0, 0}, {1, 1}});
    // An infinite line width is refused in the same way as a coordinate.
    badWidth->Pen.LineWidth = Inf;
    const struct {
        const char* name;
        std::unique_ptr<VectorObject> shape;
    } cases[] = {
        {"ellipse", std::make_unique<VectorEllipse>(0, NaN, 1, 0)},
        {"ellipse record", std::move(badRecord)},
        {"pie", std::make_unique<VectorPie>(0, 1, Inf, 0)},
        {"rectangle", std::make_unique<VectorRectangle>(-Inf, 1, 0, 1)},
        {"rectangle through a pending transform", std::move(pending)},
        {"rounded rectangle", std::make_unique<VectorRectangleArc>(0, 4, 0, NaN, 1, 1)},
        {"rounded rectangle radius", std::make_unique<VectorRectangleArc>(0, 4, 0, 4, NaN, 1)},
        {"line", std::make_unique<VectorLine>(std::vector<VectorPoint> {{0, 0}, {NaN, 1}})},
        {"line width", std::move(badWidth)},
        {"polygon", std::make_unique<VectorPolygon>(std::vector<VectorPoint> {{0, 0}, {1, Inf}, {1, 1}})},
        {"curve", std::make_unique<VectorCurve>(std::vector<VectorPoint> {{0, 0}, {1, 1}, {NaN, 1}, {3, 0}})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PsState state;
        EXPECT_EQ(Text(*c.shape, &state), "");
        // Neither a dirty bit nor a fill style reaches the state, and the bounding box stays
        // empty.
        EXPECT_EQ(state.Dirty, 0);
        EXPECT_EQ(state.FillStyle, 0);
        FloatBBox box;
        c.shape->UpdateBoundingBox(box);
        EXPECT_TRUE(box.IsEmpty());
    }
}

TEST(VectorShapes, MeasureTheirExtent)
{
    // With no width set each box reaches 0.5 beyond the shape on every side.
    const struct {
        const char* name;
        std::unique_ptr<VectorObject> shape;
        // The curve's box is taken from its control points: the y controls at 5 give a top of 5.5,
        // although the curve itself peaks at 0.75 × 5 = 3.75.
        FloatBBox box;
    } cases[] = {
        {"rectangle, unset width", std::make_unique<VectorRectangle>(0, 4, 0, 10),
            {-0.5f, 10.5f, -0.5f, 4.5f}},
        {"ellipse", std::make_unique<VectorEllipse>(0, 4, 10, 0), {-0.5f, 10.5f, -0.5f, 4.5f}},
        // Half-widths sqrt((5 cos 30)^2 + (2 sin 30)^2) and sqrt((5 sin 30)^2 + (2 cos 30)^2).
        {"rotated ellipse", RotatedEllipse(),
            {5 - 4.4441f - 0.5f, 5 + 4.4441f + 0.5f, 2 - 3.0414f - 0.5f, 2 + 3.0414f + 0.5f}},
        {"line", Line({{0, 0}, {3, 1}}, false), {-0.5f, 3.5f, -0.5f, 1.5f}},
        {"curve by its control points",
            std::make_unique<VectorCurve>(std::vector<VectorPoint> {{0, 0}, {1, 5}, {2, 5}, {3, 0}}),
            {-0.5f, 3.5f, -0.5f, 5.5f}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FloatBBox box;
        c.shape->UpdateBoundingBox(box);
        EXPECT_NEAR(box.MinX, c.box.MinX, 1e-3);
        EXPECT_NEAR(box.MaxX, c.box.MaxX, 1e-3);
        EXPECT_NEAR(box.MinY, c.box.MinY, 1e-3);
        EXPECT_NEAR(box.MaxY, c.box.MaxY, 1e-3);
    }
}

TEST(VectorShapes, HitTest)
{
    VectorRectangle rectangle(0, 10, 0, 10);
    VectorPolygon triangle(std::vector<VectorPoint> {{0, 0}, {10, 0}, {0, 10}});
    // The triangle's slanted edge runs from (10, 0) to (0, 10), so (5, 5) lies on it and (7, 7)
    // beyond it, while (10, 10) is a corner of the rectangle.
    const struct {
        float x, y;
        int rectangle, triangle;
    } cases[] = {
        {5, 5, VectorObject::HitInside, VectorObject::HitEdge},
        {2, 2, VectorObject::HitInside, VectorObject::HitInside},
        {0, 5, VectorObject::HitEdge, VectorObject::HitEdge},
        {5, 0, VectorObject::HitEdge, VectorObject::HitEdge},
        {10, 10, VectorObject::HitEdge, VectorObject::HitOutside},
        {5, 11, VectorObject::HitOutside, VectorObject::HitOutside},
        {-1, 0, VectorObject::HitOutside, VectorObject::HitOutside},
        {7, 7, VectorObject::HitInside, VectorObject::HitOutside},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << ", " << c.y);
        EXPECT_EQ(rectangle.HitTest(c.x, c.y), c.rectangle);
        EXPECT_EQ(triangle.HitTest(c.x, c.y), c.triangle);
    }
    // Without a fill the interior no longer counts, so the centre is outside.
    rectangle.Brush.FillStyle = 0;
    EXPECT_EQ(rectangle.HitTest(5, 5), VectorObject::HitOutside);
}

TEST(VectorShapes, Transform)
{
    IdentityMap identity;
    VectorRectangle rectangle(0, 2, 5, 1);
    // Even the identity transform sorts the edges: the rectangle given with 5 before 1 ends with
    // Left 1 and Right 5.
    rectangle.Transform(identity);
    EXPECT_EQ(rectangle.Left, 1);
    EXPECT_EQ(rectangle.Right, 5);

    QuarterTurn turn;
    auto ellipse = RotatedEllipse();
    // The 0..10 by 0..4 box turns into x -4..0 and y 0..10, and the record's centre (5, 2) turns
    // with it into (-2, 5).
    ellipse->Transform(turn);
    EXPECT_EQ(ellipse->Left, -4);
    EXPECT_EQ(ellipse->Right, 0);
    EXPECT_EQ(ellipse->Bottom, 0);
    EXPECT_EQ(ellipse->Top, 10);
    EXPECT_EQ(ellipse->TransformRecord->CenterX, -2);
    EXPECT_EQ(ellipse->TransformRecord->CenterY, 5);

    VectorRectangle pending(0, 1, 0, 1);
    pending.PendingTransform = std::make_unique<Scale>(3);
    // The pending scale by 3 is applied first and then dropped: the unit square becomes 0..3
    // before the turn puts Left at -3.
    pending.Transform(turn);
    EXPECT_EQ(pending.PendingTransform, nullptr);
    EXPECT_EQ(pending.Left, -3);
    EXPECT_EQ(pending.Top, 3);

    VectorRectangleArc rounded(0, 4, 0, 10, 3, 1);
    Scale twice(2);
    // Scaling by 2 scales the radii with the edges: 3 and 1 become 6 and 2.
    rounded.Transform(twice);
    EXPECT_EQ(rounded.Right, 20);
    EXPECT_EQ(rounded.RadiusX, 6);
    EXPECT_EQ(rounded.RadiusY, 2);

    VectorLine line(std::vector<VectorPoint> {{1, 2}, {3, 4}});
    line.Transform(turn);
    // The second point (3, 4) turns into (-4, 3).
    EXPECT_EQ(line.Points[1].X, -4);
    EXPECT_EQ(line.Points[1].Y, 3);
}

TEST(VectorShapes, ReportTheirPrologueProcedures)
{
    VectorRectangle brick(0, 1, 0, 1);
    brick.Brush.FillStyle = 'q';
    VectorPolygon balls(std::vector<VectorPoint> {{0, 0}, {1, 0}, {1, 1}});
    balls.Brush.FillStyle = 'm';
    // Ellipses and pies need DrawEllipse, and brushes need their pattern. A blob is searched for
    // procedure names case-sensitively, so accentshow and ACCENTSHOW set separate flags while
    // drawellipse and AccentShow set none.
    const struct {
        const char* name;
        const VectorObject& shape;
        uint32_t flags;
    } cases[] = {
        {"ellipse", VectorEllipse(0, 4, 10, 0), PrologueDrawEllipse},
        {"pie", VectorPie(0, 4, 10, 0), PrologueDrawEllipse},
        {"rectangle with bricks", brick, PrologueBrickFill},
        {"polygon with balls", balls, PrologueBallsFill},
        {"line", VectorLine(2), 0},
        {"blob with both accents", PsBlob("(a)(b) accentshow (c)(D) ACCENTSHOW"),
            PrologueAccentShow | PrologueAccentShowCapital},
        {"blob with an ellipse", PsBlob("0 0 1 1 0 360 DrawEllipse"), PrologueDrawEllipse},
        {"blob in other case", PsBlob("drawellipse AccentShow"), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        uint32_t flags = 0;
        c.shape.CollectPrologueFlags(flags);
        EXPECT_EQ(flags, c.flags);
    }
}

TEST(VectorShapes, CloneWithoutTheirTransforms)
{
    auto ellipse = RotatedEllipse();
    ellipse->Brush.FillStyle = 'k';
    // The copy leaves out the transform record, keeps the brush and is linked to nothing.
    const std::unique_ptr<VectorObject> ellipseCopy(ellipse->Clone());
    auto* copiedEllipse = dynamic_cast<VectorEllipse*>(ellipseCopy.get());
    ASSERT_NE(copiedEllipse, nullptr);
    EXPECT_EQ(copiedEllipse->TransformRecord, nullptr);
    EXPECT_EQ(copiedEllipse->Brush.FillStyle, 'k');
    EXPECT_EQ(copiedEllipse->NextObject, nullptr);

    const std::unique_ptr<VectorObject> pieCopy(Pie()->Clone());
    ASSERT_NE(dynamic_cast<VectorPie*>(pieCopy.get()), nullptr);
    EXPECT_EQ(Text(*pieCopy), Text(*Pie()));

    VectorRectangleArc rounded(0, 4, 10, 0, 2, 2);
    rounded.PendingTransform = std::make_unique<Scale>(2);
    // The pending scale is dropped from the copy without being applied, so its Left stays 10.
    const std::unique_ptr<VectorObject> roundedCopy(rounded.Clone());
    auto* copiedRounded = dynamic_cast<VectorRectangleArc*>(roundedCopy.get());
    ASSERT_NE(copiedRounded, nullptr);
    EXPECT_EQ(copiedRounded->PendingTransform, nullptr);
    EXPECT_EQ(copiedRounded->Left, 10); // edges kept in place
    EXPECT_EQ(copiedRounded->RadiusY, 2);

    VectorPath path;
    path.Append(new VectorLine(std::vector<VectorPoint> {{0, 0}, {1, 0}}));
    path.Append(new PsBlob("x"));
    // The path copy gets its own children rather than shared pointers, and writes the same text.
    const std::unique_ptr<VectorObject> pathCopy(path.Clone());
    auto* copiedPath = dynamic_cast<VectorPath*>(pathCopy.get());
    ASSERT_NE(copiedPath, nullptr);
    EXPECT_EQ(copiedPath->Children.ObjectCount, 2);
    EXPECT_NE(copiedPath->Children.FirstObject, path.Children.FirstObject);
    EXPECT_EQ(Text(*copiedPath), Text(path));
}
