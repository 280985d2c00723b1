/*
 * Concrete vector shapes (PostScript blobs, ellipses and pies, square and rounded rectangles,
 * lines, polygons, curves and compound paths) that turn into PostScript text, measure, map and
 * hit-test themselves. Each text method checks that its numbers are finite, applies its pen and
 * brush to the shared PsState, writes the changed pen settings, builds a path, then fills or
 * strokes it. VectorPath steers its children through state->PathMode so lines and curves add only
 * their path to one joint path. Rectangles keep an optional PendingTransform that Corners applies
 * until Transform folds it into the edges.
 */
#include "vector/VectorShapes.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <utility>

#include "vector/PsFormat.h"
#include "vector/PsPrologue.h"

namespace {

// Radii below this, and any gap between RadiusX and RadiusY below it, count as zero for rounded
// rectangles.
constexpr float RadiusEpsilon = 1e-5f;
// Tolerance for HitTest: a point this close to a vertex, a crossing or a horizontal edge counts as
// being on the edge.
constexpr float EdgeEpsilon = 1e-5f;

// Applies the attributes in order, then writes the changed pen settings.
void ApplyAndWritePen(PsState* state, String& text, std::initializer_list<const VectorAttribute*> attributes)
{
    if (!state)
        return;
    // Later attributes are applied after earlier ones, so when two set the same part of the state
    // the last one wins.
    for (const VectorAttribute* attribute : attributes)
        attribute->ApplyToState(state);
    PsWritePen(*state, text);
}

void OrderEdges(float& low, float& high)
{
    if (low > high)
        std::swap(low, high);
}

// Maps (left, bottom) and (right, top) and orders the edges.
void TransformEdges(PointTransform& transform, float& left, float& bottom, float& right, float& top)
{
    // Only two opposite corners are mapped; a mirroring map can swap the edges, so they are
    // re-ordered: mapping x to -x turns Left 0, Right 10 into Left -10, Right 0.
    transform.Map(left, bottom);
    transform.Map(right, top);
    OrderEdges(left, right);
    OrderEdges(bottom, top);
}

bool PointsFinite(const std::vector<VectorPoint>& points)
{
    return std::all_of(points.begin(), points.end(), [](const VectorPoint& p) {
        return AllFinite({p.X, p.Y});
    });
}

void AppendPointsExtent(FloatBBox& box, const std::vector<VectorPoint>& points)
{
    for (const VectorPoint& point : points)
        ExtendBBoxRotatedRect(box, 0, point.X, point.Y, 0, 0);
}

// Extends the box by a square of the line width centred on the point (an unset width of -1 gives
// a unit square).
void ExtendBBoxByPen(FloatBBox& box, float x, float y, float lineWidth)
{
    ExtendBBoxRotatedRect(box, 0, x - lineWidth / 2, y - lineWidth / 2, lineWidth, lineWidth);
}

} // namespace

String PsBlob::PostScriptText(PsState*) const
{
    if (Text.IsEmpty())
        return String();
    // On a line of its own: the previous object's text ends without a line feed.
    const char first = Text[0];
    // Leading white space already separates the text from the previous object's text.
    if (first == ' ' || first == '\n' || first == '\r' || first == '\t')
        return Text;
    return "\n" + Text;
}

void PsBlob::CollectPrologueFlags(uint32_t& flags) const
{
    if (Text.IsEmpty())
        return;
    const struct {
        const char* name;
        uint32_t bit;
    } named[] = {
        {"DrawEllipse", PrologueDrawEllipse},
        {"accentshow", PrologueAccentShow},
        {"ACCENTSHOW", PrologueAccentShowCapital},
    };
    // A plain substring search: a name anywhere in the text, even inside another word, sets its
    // bit. The match is case-sensitive, so the two accent names are told apart.
    for (const auto& n : named)
        if (std::strstr(Text, n.name))
            flags |= n.bit;
}

VectorEllipse::VectorEllipse(float bottom, float top, float right, float left)
    : Bottom(bottom)
    , Top(top)
    , Right(right)
    , Left(left)
{
}

VectorEllipse::VectorEllipse(const VectorEllipse& other)
    : VectorObject(other)
    , Pen(other.Pen)
    , Brush(other.Brush)
    , StartAngle(other.StartAngle)
    , EndAngle(other.EndAngle)
    , Bottom(other.Bottom)
    , Top(other.Top)
    , Right(other.Right)
    , Left(other.Left)
{
}

bool VectorEllipse::IsFinite() const
{
    return AllFinite({Bottom, Top, Right, Left, Pen.LineWidth})
        && (!TransformRecord || TransformRecord->IsFinite());
}

void VectorEllipse::AppendOutline(String& text) const
{
    // Centre first, then half-width and half-height as radii: Left 0, Right 10, Bottom 0 and Top 4
    // give 5.00 2.00 5.00 2.00 before the two angles.
    PsAppend(text, "\n%2.2f %2.2f %2.2f %2.2f %d %d DrawEllipse", (Right + Left) / 2, (Top + Bottom) / 2,
        std::fabs(Right - Left) / 2, std::fabs(Top - Bottom) / 2, StartAngle, EndAngle);
}

void VectorPie::AppendOutline(String& text) const
{
    // Starting at the centre and closing back to it turns the arc into a wedge.
    PsAppend(text, "\n%2.2f %2.2f moveto", (Right + Left) / 2, (Top + Bottom) / 2);
    VectorEllipse::AppendOutline(text);
    text += "\nclosepath";
}

String VectorEllipse::PostScriptText(PsState* state) const
{
    if (!IsFinite())
        return String();
    String text;
    // Pen comes before Brush here, whereas the rectangles apply Brush first.
    ApplyAndWritePen(state, text, {&Pen, &Brush});
    // The record wraps only the path and its fill, and its gsave is closed after the fill.
    const bool opened = TransformRecord && WriteTransformRecord(*TransformRecord, text);
    text += "\nnewpath";
    AppendOutline(text);
    PsWriteFill(Left, Right, Bottom, Top, text, state);
    if (opened)
        text += "\ngrestore";
    return text;
}

void VectorEllipse::UpdateBoundingBox(FloatBBox& box) const
{
    if (!IsFinite())
        return;
    // The extent of the ellipse under the record's linear map L = rotation x scale: half-widths
    // |L row| . (rx, ry); the line width scales with the larger scale.
    const ::TransformRecord identity;
    const ::TransformRecord& record = TransformRecord ? *TransformRecord : identity;
    // Worked example without a record: Left 0, Right 10, Bottom 0, Top 4 and LineWidth 2 give rx
    // 5, ry 2, centre (5, 2) and margin 1. That makes halfWidth 6, halfHeight 3 and the box -1 ..
    // 11 by -1 .. 5; at Angle 90 the two half-sizes swap to 3 and 6.
    const double radians = record.Angle * std::numbers::pi / 180;
    const double c = std::cos(radians);
    const double s = std::sin(radians);
    const double l00 = c * record.ScaleX, l01 = -s * record.ScaleY;
    const double l10 = s * record.ScaleX, l11 = c * record.ScaleY;
    const double rx = std::fabs(Right - Left) / 2;
    const double ry = std::fabs(Top - Bottom) / 2;
    // The centre through the record: scale, translate, then rotate about the record's centre.
    const double x = (Right + Left) / 2.0 * record.ScaleX + record.TranslateX - record.CenterX;
    const double y = (Top + Bottom) / 2.0 * record.ScaleY + record.TranslateY - record.CenterY;
    const double centreX = c * x - s * y + record.CenterX;
    const double centreY = s * x + c * y + record.CenterY;
    const double margin
        = std::fabs(Pen.LineWidth) / 2 * std::max(std::fabs(record.ScaleX), std::fabs(record.ScaleY));
    const double halfWidth = std::hypot(l00 * rx, l01 * ry) + margin;
    const double halfHeight = std::hypot(l10 * rx, l11 * ry) + margin;
    ExtendBBoxRotatedRect(box, 0, static_cast<float>(centreX - halfWidth),
        static_cast<float>(centreY - halfHeight), static_cast<float>(2 * halfWidth),
        static_cast<float>(2 * halfHeight));
}

void VectorEllipse::Transform(PointTransform& transform)
{
    // The record's centre moves with the ellipse, so its rotation stays about the same spot; its
    // angle, translation and scale are left as they are.
    TransformEdges(transform, Left, Bottom, Right, Top);
    if (TransformRecord)
        transform.Map(TransformRecord->CenterX, TransformRecord->CenterY);
}

void VectorEllipse::CollectPrologueFlags(uint32_t& flags) const
{
    // Every ellipse outline calls DrawEllipse, so this bit is set whatever the brush.
    flags |= PrologueDrawEllipse;
    Brush.CollectPrologueFlags(flags);
}

VectorRectangle::VectorRectangle(float bottom, float top, float left, float right)
    : Bottom(bottom)
    , Top(top)
    , Right(right)
    , Left(left)
{
}

VectorRectangle::VectorRectangle(const VectorRectangle& other)
    : VectorObject(other)
    , Pen(other.Pen)
    , Brush(other.Brush)
    , Bottom(other.Bottom)
    , Top(other.Top)
    , Right(other.Right)
    , Left(other.Left)
{
}

std::array<VectorRectangle::Corner, 4> VectorRectangle::Corners() const
{
    // This order traces the outline without crossing itself. Each corner is mapped through any
    // pending transform, so a transformed rectangle is written and measured by its mapped corners.
    std::array<Corner, 4> corners = {{{Left, Bottom}, {Left, Top}, {Right, Top}, {Right, Bottom}}};
    if (PendingTransform)
        for (Corner& corner : corners)
            PendingTransform->Map(corner.x, corner.y);
    return corners;
}

bool VectorRectangle::IsFinite() const
{
    if (!AllFinite({Bottom, Top, Right, Left, Pen.LineWidth}))
        return false;
    for (const Corner& corner : Corners())
        if (!AllFinite({corner.x, corner.y}))
            return false;
    return true;
}

String VectorRectangle::RectangleText(PsState* state) const
{
    if (!IsFinite())
        return String();
    const std::array<Corner, 4> corners = Corners();
    String text;
    ApplyAndWritePen(state, text, {&Brush, &Pen});
    PsAppend(text, "\nnewpath\n%2.2f %2.2f moveto", corners[0].x, corners[0].y);
    for (size_t i = 1; i < corners.size(); ++i)
        PsAppend(text, "\n%2.2f %2.2f lineto", corners[i].x, corners[i].y);
    text += "\nclosepath";
    PsWriteFill(Left, Right, Bottom, Top, text, state);
    return text;
}

String VectorRectangle::PostScriptText(PsState* state) const
{
    return RectangleText(state);
}

void VectorRectangle::UpdateBoundingBox(FloatBBox& box) const
{
    if (!IsFinite())
        return;
    // Each corner adds a square the size of the line width, which covers the half of the stroke
    // that lies outside the outline.
    for (const Corner& corner : Corners())
        ExtendBBoxByPen(box, corner.x, corner.y, Pen.LineWidth);
}

void VectorRectangle::Transform(PointTransform& transform)
{
    // A pending transform is folded into the two stored corners and dropped before the new
    // transform applies, so the rectangle holds plain edges afterwards.
    if (PendingTransform) {
        PendingTransform->Map(Left, Bottom);
        PendingTransform->Map(Right, Top);
        PendingTransform.reset();
    }
    TransformEdges(transform, Left, Bottom, Right, Top);
}

void VectorRectangle::CollectPrologueFlags(uint32_t& flags) const
{
    Brush.CollectPrologueFlags(flags);
}

int VectorRectangle::HitTest(float x, float y) const
{
    // An unfilled rectangle is never hit, and points on the edges count as edge hits: on a
    // rectangle 0 .. 10 by 0 .. 10, (0, 5) gives HitEdge and (5, 5) gives HitInside.
    if (Brush.FillStyle == 0 || x < Left || x > Right || y < Bottom || y > Top)
        return HitOutside;
    if (Left < x && x < Right && Bottom < y && y < Top)
        return HitInside;
    return HitEdge;
}

VectorRectangleArc::VectorRectangleArc(
    float bottom, float top, float left, float right, float radiusX, float radiusY)
    : VectorRectangle(bottom, top, left, right)
    , RadiusX(radiusX)
    , RadiusY(radiusY)
{
}

bool VectorRectangleArc::IsFinite() const
{
    return VectorRectangle::IsFinite() && AllFinite({RadiusX, RadiusY});
}

String VectorRectangleArc::PostScriptText(PsState* state) const
{
    if (!IsFinite())
        return String();
    // Radii are lengths; they are clamped to half the sides, and corners that small are square
    // (a zero radius would make the corner scale infinite).
    const float left = std::min(Left, Right);
    const float right = std::max(Left, Right);
    const float bottom = std::min(Bottom, Top);
    const float top = std::max(Bottom, Top);
    // Example: sides of 10 by 4 with radii 3 and 5 clamp to rx 3 and ry 2.
    const float rx = std::min(std::fabs(RadiusX), (right - left) / 2);
    const float ry = std::min(std::fabs(RadiusY), (top - bottom) / 2);
    // With a pending transform the square-cornered text is used, since only RectangleText maps the
    // corners; radii too small to show also fall back to it.
    if (PendingTransform || !(rx >= RadiusEpsilon && ry >= RadiusEpsilon))
        return RectangleText(state);

    String text;
    ApplyAndWritePen(state, text, {&Brush, &Pen});
    float y0 = bottom;
    float y1 = top;
    const bool scaled = std::fabs(rx - ry) > RadiusEpsilon;
    // Unequal radii are drawn as circles in a space squeezed vertically by ry / rx: with rx 3, ry
    // 2 and height 4, the ratio is 0.667, the origin moves to the bottom edge and y runs 0 .. 6 in
    // scaled units.
    if (scaled) {
        const float ratio = ry / rx;
        PsAppend(text, "\ngsave\n0 %2.2f translate\n1 %2.3f scale", bottom, ratio);
        y0 = 0;
        y1 = (top - bottom) / ratio;
    }
    text += "\nnewpath";
    // The outline starts on the bottom edge beside the lower right corner and runs
    // counter-clockwise; each arc turns one corner of radius rx about a centre inset by rx.
    PsAppend(text, "\n%2.2f %2.2f moveto", right - rx, y0);
    PsAppend(text, "\n%2.2f %2.2f %2.2f 270 0 arc", right - rx, y0 + rx, rx);
    PsAppend(text, "\n%2.2f %2.2f %2.2f 0 90 arc", right - rx, y1 - rx, rx);
    PsAppend(text, "\n%2.2f %2.2f %2.2f 90 180 arc", left + rx, y1 - rx, rx);
    PsAppend(text, "\n%2.2f %2.2f %2.2f 180 270 arc", left + rx, y0 + rx, rx);
    text += "\nclosepath";
    // The fill's vertical extent is given in the same scaled units as the path.
    PsWriteFill(left, right, y0, y1, text, state);
    if (scaled)
        text += "\ngrestore";
    return text;
}

void VectorRectangleArc::Transform(PointTransform& transform)
{
    // The corner and the tips of the two radius vectors are taken before the edges move, then
    // mapped on their own. Each new radius is the length of its mapped vector, so a map that
    // doubles x turns RadiusX 3 into 6.
    float cornerX = Left;
    float cornerY = Bottom;
    float radiusXX = Left + RadiusX;
    float radiusXY = Bottom;
    float radiusYX = Left;
    float radiusYY = Bottom + RadiusY;
    VectorRectangle::Transform(transform);
    transform.Map(cornerX, cornerY);
    transform.Map(radiusXX, radiusXY);
    transform.Map(radiusYX, radiusYY);
    RadiusX = std::hypot(radiusXX - cornerX, radiusXY - cornerY);
    RadiusY = std::hypot(radiusYX - cornerX, radiusYY - cornerY);
}

VectorLine::VectorLine(std::vector<VectorPoint> points)
    : Points(std::move(points))
{
}

// A negative count gives no points.
VectorLine::VectorLine(int32_t count)
    : Points(static_cast<size_t>(std::max(count, 0)))
{
}

bool VectorLine::IsFinite() const
{
    return PointsFinite(Points) && std::isfinite(Pen.LineWidth);
}

void VectorLine::AppendPath(String& text, const PsState* state) const
{
    // A following part of a path continues from the current point, so only stand-alone lines and
    // modes below PathFollowingPart start a new path.
    if (!state || state->PathMode < PathFollowingPart)
        PsAppend(text, "\nnewpath\n%2.2f %2.2f moveto", Points[0].X, Points[0].Y);
    for (size_t i = 1; i < Points.size(); ++i)
        PsAppend(text, "\n%2.2f %2.2f lineto", Points[i].X, Points[i].Y);
}

String VectorLine::PostScriptText(PsState* state) const
{
    // Fewer than two points give no text, which also keeps AppendPath's use of Points[0] in range.
    if (Points.size() < 2 || !IsFinite())
        return String();
    String text;
    // Inside a path the parent writes the pen and ends the path, so a part writes only its
    // segments.
    const bool standAlone = !state || state->PathMode == PathStandAlone;
    if (standAlone)
        ApplyAndWritePen(state, text, {&Pen});
    AppendPath(text, state);
    if (standAlone) {
        if (Closed)
            text += "\nclosepath";
        text += "\nstroke";
    }
    return text;
}

void VectorLine::UpdateBoundingBox(FloatBBox& box) const
{
    if (!IsFinite())
        return;
    for (const VectorPoint& point : Points)
        ExtendBBoxByPen(box, point.X, point.Y, Pen.LineWidth);
}

void VectorLine::Transform(PointTransform& transform)
{
    for (VectorPoint& point : Points)
        transform.Map(point.X, point.Y);
}

FloatBBox VectorPolygon::PointExtent() const
{
    FloatBBox extent;
    AppendPointsExtent(extent, Points);
    return extent;
}

String VectorPolygon::PostScriptText(PsState* state) const
{
    // Nothing is written when neither the outline nor the fill would show.
    if (Points.empty() || !IsFinite() || (Pen.LineStyle == 0 && Brush.FillStyle == 0))
        return String();
    String text;
    const bool standAlone = !state || state->PathMode == PathStandAlone;
    if (state && state->PathMode == PathStandAlone)
        ApplyAndWritePen(state, text, {&Brush, &Pen});
    AppendPath(text, state);
    if (standAlone) {
        if (Closed)
            text += "\nclosepath";
        // The fill's extent is the box of the bare points, without the pen's width.
        const FloatBBox extent = PointExtent();
        PsWriteFill(extent.MinX, extent.MaxX, extent.MinY, extent.MaxY, text, state);
    }
    return text;
}

void VectorPolygon::CollectPrologueFlags(uint32_t& flags) const
{
    Brush.CollectPrologueFlags(flags);
}

int VectorPolygon::HitTest(float x, float y) const
{
    if (Points.size() < 3)
        return HitOutside;
    // Ray casting toward smaller x: an odd number of edge crossings to the left of the point means
    // the point is inside.
    int crossings = 0;
    for (size_t i = 0; i < Points.size(); ++i) {
        const VectorPoint& a = Points[i];
        const VectorPoint& b = Points[(i + 1) % Points.size()];
        if (std::fabs(a.X - x) < EdgeEpsilon && std::fabs(a.Y - y) < EdgeEpsilon)
            return HitEdge;
        // Horizontal edges never cross the ray; they matter only when the point lies on them.
        if (std::fabs(a.Y - b.Y) < EdgeEpsilon) {
            if (std::fabs(a.Y - y) < EdgeEpsilon && x >= std::min(a.X, b.X) && x <= std::max(a.X, b.X))
                return HitEdge;
            continue;
        }
        // Half-open in y, so a ray through a vertex counts the vertex once.
        if ((a.Y > y) != (b.Y > y)) {
            const float crossX = a.X + (y - a.Y) * (b.X - a.X) / (b.Y - a.Y);
            if (std::fabs(crossX - x) < EdgeEpsilon)
                return HitEdge;
            if (crossX < x)
                ++crossings;
        }
    }
    // Example: for the square (0, 0), (10, 0), (10, 10), (0, 10) and the point (5, 5), only the
    // left edge crosses, at x 0 < 5, so one crossing gives HitInside.
    return crossings % 2 ? HitInside : HitOutside;
}

String VectorCurve::PostScriptText(PsState* state) const
{
    const size_t count = Points.size();
    if (count < 2 || !IsFinite())
        return String();
    // Cubic segments need 3n + 1 points. Counts of 4 or 7 start at point 0; 6, 9 and so on start
    // at point 1 and leave the first and last points out. Any other count, such as 2, 3 or 5, is
    // drawn as straight lines.
    size_t first;
    if ((count - 1) % 3 == 0)
        first = 0;
    else if (count % 3 == 0 && count >= 6)
        first = 1;
    else
        return VectorLine::PostScriptText(state);

    String text;
    const bool standAlone = !state || state->PathMode == PathStandAlone;
    if (state && state->PathMode == PathStandAlone) {
        Pen.ApplyToState(state);
        if (Brush.FillStyle != 0)
            Brush.ApplyToState(state);
        PsWritePen(*state, text);
    }
    if (!state || state->PathMode < PathFollowingPart)
        PsAppend(text, "\nnewpath\n%2.2f %2.2f moveto", Points[first].X, Points[first].Y);
    for (size_t i = first + 1; i + 2 < count; i += 3)
        PsAppend(text, "\n%2.2f %2.2f %2.2f %2.2f %2.2f %2.2f curveto", Points[i].X, Points[i].Y,
            Points[i + 1].X, Points[i + 1].Y, Points[i + 2].X, Points[i + 2].Y);
    if (standAlone) {
        // A filled curve is always closed before the fill; an unfilled one is closed only when
        // Closed is set.
        if (Brush.FillStyle != 0) {
            const FloatBBox extent = PointExtent();
            text += "\nclosepath";
            PsWriteFill(extent.MinX, extent.MaxX, extent.MinY, extent.MaxY, text, state);
        } else {
            if (Closed)
                text += "\nclosepath";
            text += "\nstroke";
        }
    }
    return text;
}

VectorPath::VectorPath(const VectorPath& other)
    : VectorObject(other)
    , Pen(other.Pen)
    , Brush(other.Brush)
    , Closed(other.Closed)
{
    // Each child is cloned so the copy owns its own parts; Append drops null clones.
    for (const VectorObject* child = other.Children.FirstObject; child; child = child->NextObject)
        Children.Append(child->Clone());
}

String VectorPath::PostScriptText(PsState* state) const
{
    if (!Children.FirstObject)
        return String();
    String text;
    ApplyAndWritePen(state, text, {&Brush, &Pen});
    for (const VectorObject* child = Children.FirstObject; child; child = child->NextObject) {
        // Tells each child whether it opens the path or continues it, so lines and curves leave
        // out their own pen and ending.
        if (state)
            state->PathMode = child == Children.FirstObject ? PathFirstPart : PathFollowingPart;
        text += child->PostScriptText(state);
    }
    // Without a state the parts are written bare, with no close, fill or stroke after them.
    if (state) {
        if (Closed)
            text += "\nclosepath";
        if (Brush.FillStyle != 0) {
            // The fill's extent is the children's box (hatch loops need real edges).
            FloatBBox extent;
            Children.UpdateBoundingBox(extent);
            PsWriteFill(extent.MinX, extent.MaxX, extent.MinY, extent.MaxY, text, state);
        } else {
            text += "\nstroke";
        }
        // Reset so that objects written after the path stand alone again.
        state->PathMode = PathStandAlone;
    }
    return text;
}

void VectorPath::UpdateBoundingBox(FloatBBox& box) const
{
    FloatBBox children;
    Children.UpdateBoundingBox(children);
    if (children.IsEmpty() || !std::isfinite(Pen.LineWidth))
        return;
    // The path is stroked with its own pen.
    ExtendBBoxByPen(box, children.MinX, children.MinY, Pen.LineWidth);
    ExtendBBoxByPen(box, children.MaxX, children.MaxY, Pen.LineWidth);
}

void VectorPath::Transform(PointTransform& transform)
{
    Children.Transform(transform);
}

void VectorPath::CollectPrologueFlags(uint32_t& flags) const
{
    Children.CollectPrologueFlags(flags);
    Brush.CollectPrologueFlags(flags);
}

bool VectorPath::ReplaceChild(VectorObject* old, VectorObject* replacement)
{
    // Delegates to the children's list, which also searches lists nested inside it.
    return Children.ReplaceChild(old, replacement);
}
