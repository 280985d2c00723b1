/*
 * Draws a time chart on a panel. Values arrive through AddPoints into one shared X deque and one Y
 * deque per series, and each drawing maps them through a ChartTransform's linear X and Y maps from
 * data values to pixels. The base transform holds the visible range and, after ComputeLayout, the
 * plot area's pixel edges; the axes, grids, labels, cursor and series point at it. In scroll mode
 * the series are drawn through a copy whose X range ends at the newest point. Otherwise two sweep
 * transforms split the area at the cursor, and in incremental mode AddPoints can paint just the
 * strip a new point adds. Dirty marks that the next drawing must be a full paint.
 */
#include "app/Plotter.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

#include <wx/brush.h>
#include <wx/colour.h>
#include <wx/dcbuffer.h>
#include <wx/dcclient.h>
#include <wx/gdicmn.h>
#include <wx/region.h>

namespace {

constexpr int DefaultLeftMargin = 10;
constexpr int DefaultRightMargin = 30;
constexpr int PlotTop = 10;
constexpr int PlotBottomMargin = 30;
constexpr double DefaultXRange = 25.0;
constexpr double DefaultYTop = -1.0;
constexpr double DefaultYBottom = 1.0;
constexpr int DefaultXDivisions = 5;
constexpr int DefaultYDivisions = 4;
constexpr int DefaultHorizontalLines = 5;
constexpr int DefaultVerticalLines = 10;
constexpr int SeriesPenWidth = 2;
constexpr int AxesPenWidth = 2;
constexpr int CursorPenWidth = 2;
constexpr int GridPenWidth = 1;
constexpr int TitlePointSize = 10;
// AddPoints drops at most three of the oldest points per call, and only while the point at index 2
// (the third oldest) lies more than one range width from the new x.
constexpr size_t TrimmedPerCall = 3;
constexpr size_t TrimCompareIndex = 2;
// Below this span MoveEnd does not divide by it and takes the midpoint instead.
constexpr double DegenerateSpan = 1e-10;
constexpr char DefaultTitle[] = "Chart";
// Pens of series 0, 1 and 2; any further series gets the magenta default.
constexpr const char* SeriesColourNames[] = {"WHITE", "YELLOW", "BROWN"};
constexpr size_t LabelTextSize = 64;

wxPen SolidPen(const char* colour, int width)
{
    return wxPen(NamedColour(colour), width, wxPENSTYLE_SOLID);
}

wxPen DefaultAxesPen()
{
    return SolidPen("WHITE", AxesPenWidth);
}
wxPen DefaultGridPen()
{
    return wxPen(NamedColour("LIGHT GREY"), GridPenWidth, wxPENSTYLE_DOT);
}
wxPen DefaultExtraSeriesPen()
{
    return SolidPen("MAGENTA", SeriesPenWidth);
}
wxPen DefaultCursorPen()
{
    return SolidPen("YELLOW", CursorPenWidth);
}
wxColour DefaultBackground()
{
    return NamedColour("BLACK");
}
wxFont DefaultTitleFont()
{
    return wxFont(wxFontInfo(TitlePointSize).Family(wxFONTFAMILY_SWISS).Bold());
}

void DrawLineChecked(wxDC& dc, double x1, double y1, double x2, double y2)
{
    // Any NaN end drops the whole line; infinities are pinned by ToPixel rather than dropped.
    const auto px1 = ToPixel(x1), py1 = ToPixel(y1), px2 = ToPixel(x2), py2 = ToPixel(y2);
    if (px1 && py1 && px2 && py2)
        dc.DrawLine(*px1, *py1, *px2, *py2);
}

void DrawTextChecked(wxDC& dc, const wxString& text, double x, double y)
{
    const auto px = ToPixel(x), py = ToPixel(y);
    if (px && py)
        dc.DrawText(text, *px, *py);
}

// A clipping rectangle from double corners, with a negative extent turned round.
void SetClip(wxDC& dc, double x, double y, double width, double height)
{
    const auto px = ToPixel(x), py = ToPixel(y), pw = ToPixel(width), ph = ToPixel(height);
    if (!px || !py || !pw || !ph)
        return;
    // Example: x 100 with width -20 becomes the rectangle starting at 80, 20 wide.
    wxRect rect(*px, *py, *pw, *ph);
    if (rect.width < 0) {
        rect.x += rect.width;
        rect.width = -rect.width;
    }
    if (rect.height < 0) {
        rect.y += rect.height;
        rect.height = -rect.height;
    }
    dc.SetClippingRegion(rect);
}

wxString FormatNumber(const char* format, double value)
{
    char text[LabelTextSize];
    // Longer output is cut at 63 characters, since LabelTextSize includes the terminator.
    std::snprintf(text, sizeof text, format, value);
    return wxString::FromUTF8(text);
}

// Moves one end of a segment onto `bound` along the segment: `moved` spans from `movedFrom` (its
// own coordinate) to `fixedAt` on the axis being clipped; `other` and `otherFixed` on the other axis.
void MoveEnd(double& moved, double& other, double bound, double fixedAt, double otherFixed)
{
    // Example: moved -5, other 0, bound 0, fixedAt 5, otherFixed 10 makes other 0 + 10 * 5 / 10 =
    // 5 and moved 0, the point where the segment crosses the bound. When both ends share the
    // clipped coordinate, the segment lies along the bound and the midpoint on the other axis is
    // taken.
    if (std::fabs(fixedAt - moved) <= DegenerateSpan)
        other = (other + otherFixed) / 2;
    else
        other += (otherFixed - other) * (bound - moved) / (fixedAt - moved);
    moved = bound;
}

} // namespace

wxColour NamedColour(const char* name)
{
    return wxTheColourDatabase->Find(name);
}

std::optional<int> ToPixel(double value)
{
    if (std::isnan(value))
        return std::nullopt;
    // Values beyond PixelLimit either way, infinities included, are pinned to it before the cast,
    // so the cast cannot overflow int; the cast then truncates toward zero, so -2.7 gives -2.
    return static_cast<int>(
        std::clamp(value, -static_cast<double>(PixelLimit), static_cast<double>(PixelLimit)));
}

double LinearMap::Map(double value) const
{
    // A zero-width source range sends every value to to0 instead of dividing by zero. Example:
    // from 0..25 onto 10..510 maps 5 to 10 + 500 * 5 / 25 = 110.
    if (from0 == from1)
        return to0;
    return to0 + (to1 - to0) * (value - from0) / (from1 - from0);
}

double LinearMap::MapBack(double value) const
{
    // The inverse of Map: for the maps of the example above, 110 goes back to 5. A zero-width
    // pixel range returns from0.
    if (to0 == to1)
        return from0;
    return from0 + (from1 - from0) * (value - to0) / (to1 - to0);
}

void BaseShape::Draw(wxDC&)
{
}

void XAxis::Draw(wxDC& dc)
{
    if (!Enabled || !Transform)
        return;
    dc.SetPen(Pen);
    DrawLineChecked(
        dc, Transform->X.Map(From), Transform->Y.Map(At), Transform->X.Map(To), Transform->Y.Map(At));
}

void YAxis::Draw(wxDC& dc)
{
    if (!Enabled || !Transform)
        return;
    dc.SetPen(Pen);
    DrawLineChecked(
        dc, Transform->X.Map(At), Transform->Y.Map(From), Transform->X.Map(At), Transform->Y.Map(To));
}

namespace {

// Grid values low, low + step, ... (lines + 1 of them) with low = high = 0 meaning the map's range.
template <class DrawAt> void ForEachGridValue(const Grid& grid, const LinearMap& map, DrawAt drawAt)
{
    // Low and High both 0 mean the map's whole source range.
    double low = grid.Low, high = grid.High;
    if (low == 0.0 && high == 0.0) {
        low = map.from0;
        high = map.from1;
    }
    // Example: a source of 0..25 with 5 lines steps by 5, giving six values 0, 5, 10, 15, 20 and
    // 25, each passed to drawAt already mapped to a pixel.
    const double step = (high - low) / grid.Lines;
    double value = low;
    for (int32_t k = 0; k <= grid.Lines; ++k) {
        drawAt(map.Map(value));
        value += step;
    }
}

} // namespace

void HGrid::Draw(wxDC& dc)
{
    if (!Enabled || !Transform)
        return;
    dc.SetPen(Pen);
    const ChartTransform& t = *Transform;
    // Each horizontal line spans the plot area's pixel columns at a mapped row.
    ForEachGridValue(*this, t.Y, [&](double row) { DrawLineChecked(dc, t.X.to0, row, t.X.to1, row); });
}

void VGrid::Draw(wxDC& dc)
{
    if (!Enabled || !Transform)
        return;
    dc.SetPen(Pen);
    const ChartTransform& t = *Transform;
    ForEachGridValue(
        *this, t.X, [&](double column) { DrawLineChecked(dc, column, t.Y.to0, column, t.Y.to1); });
}

const char* AxisLabelFormat(double span)
{
    // Label precision follows the absolute axis span: above 50000, two significant digits; from
    // 1000, no decimals; from 100, one; below 0.05, the shortest %g form; otherwise two. Example:
    // span 255 gives "%.1f" and span 25 gives "%.2f".
    constexpr double TwoDigitsAbove = 50000.0;
    constexpr double NoDecimalsFrom = 1000.0;
    constexpr double OneDecimalFrom = 100.0;
    constexpr double ShortestBelow = 0.05;
    const double width = std::fabs(span);
    if (width > TwoDigitsAbove)
        return "%.2g";
    if (width >= NoDecimalsFrom)
        return "%.0f";
    if (width >= OneDecimalFrom)
        return "%.1f";
    if (width < ShortestBelow)
        return "%g";
    return "%.2f";
}

void XLabels::Draw(wxDC& dc)
{
    if (!Enabled || !LabelledAxis || !LabelledAxis->Transform || Divisions <= 0)
        return;
    dc.SetFont(Font);
    const Axis& axis = *LabelledAxis;
    const double step = (axis.To - axis.From) / Divisions;
    const char* format = AxisLabelFormat(axis.From - axis.To);
    // The label at the smaller end of the axis (index 0 when To exceeds From, else the last one)
    // starts at its column; every other label is centred on its column.
    const int uncentred = axis.To > axis.From ? 0 : Divisions;
    for (int i = 0; i <= Divisions; ++i) {
        const double value = axis.From + i * step;
        const wxString text = FormatNumber(format, value);
        double column = axis.Transform->X.Map(value);
        if (i != uncentred)
            column -= dc.GetTextExtent(text).GetWidth() / 2;
        // Labels hang below the plot area, with their tops on its bottom row.
        DrawTextChecked(dc, text, column, axis.Transform->Y.to1);
    }
}

namespace {

// Each label's value and text, from the axis's To end on.
template <class Visit> void ForEachYLabel(const Labels& labels, Visit visit)
{
    const Axis& axis = *labels.LabelledAxis;
    // Labels run from To back toward From in Divisions steps, Divisions + 1 of them.
    const double step = (axis.To - axis.From) / labels.Divisions;
    const char* format = AxisLabelFormat(axis.From - axis.To);
    for (int i = 0; i <= labels.Divisions; ++i) {
        const double value = axis.To - i * step;
        visit(value, FormatNumber(format, value));
    }
}

} // namespace

bool YLabels::Shown() const
{
    return Enabled && LabelledAxis && LabelledAxis->Transform && Divisions > 0;
}

void YLabels::Draw(wxDC& dc)
{
    if (!Shown())
        return;
    dc.SetFont(Font);
    if (TextColour.IsOk())
        dc.SetTextForeground(TextColour);
    const LinearMap& columns = LabelledAxis->Transform->X;
    const LinearMap& rows = LabelledAxis->Transform->Y;
    ForEachYLabel(*this, [&](double value, const wxString& text) {
        const wxSize extent = dc.GetTextExtent(text);
        // Each label ends one pixel left of the plot area and is centred vertically on its row.
        DrawTextChecked(
            dc, text, columns.to0 - extent.GetWidth() - 1, rows.Map(value) - extent.GetHeight() / 2);
    });
}

// Measures the same texts that Draw would write, so ComputeLayout can leave room for the widest.
int YLabels::WidestText(wxDC& dc) const
{
    if (!Shown())
        return 0;
    dc.SetFont(Font);
    int widest = 0;
    ForEachYLabel(*this,
        [&](double, const wxString& text) { widest = std::max(widest, dc.GetTextExtent(text).GetWidth()); });
    return widest;
}

void VCursor::Draw(wxDC& dc)
{
    if (!Enabled || !Transform)
        return;
    dc.SetPen(Pen);
    const double column = Transform->X.Map(X);
    DrawLineChecked(dc, column, Transform->Y.to0, column, Transform->Y.to1);
}

ClipResult ClipSegment(double& x1, double& y1, double& x2, double& y2, const ClipBounds& bounds)
{
    // The edges are sorted, so pixel ranges that run either way, as in a mirrored sweep piece,
    // clip alike.
    const double left = std::min(bounds.left, bounds.right), right = std::max(bounds.left, bounds.right);
    const double top = std::min(bounds.top, bounds.bottom), bottom = std::max(bounds.top, bounds.bottom);
    // Ordering by x makes x1 the left end for both horizontal clips.
    if (x1 > x2) {
        std::swap(x1, x2);
        std::swap(y1, y2);
    }
    if (x1 < left) {
        // Both ends left of the area gives Stop, and Serie::Draw, which walks from newest to
        // oldest, ends its drawing there; the other cases where a segment lies wholly outside only
        // skip that segment.
        if (x2 < left)
            return ClipResult::Stop;
        MoveEnd(x1, y1, left, x2, y2);
    }
    if (x2 > right) {
        if (x1 > right)
            return ClipResult::Skip;
        MoveEnd(x2, y2, right, x1, y1);
    }
    // Reordered by y after the horizontal clip, so y2 is the end lower on screen.
    if (y1 > y2) {
        std::swap(x1, x2);
        std::swap(y1, y2);
    }
    if (y2 > bottom) {
        if (y1 > bottom)
            return ClipResult::Skip;
        MoveEnd(y2, x2, bottom, y1, x1);
    }
    if (y1 < top) {
        if (y2 < top)
            return ClipResult::Skip;
        MoveEnd(y1, x1, top, y2, x2);
    }
    return ClipResult::Draw;
}

void Serie::Draw(wxDC& dc)
{
    // Draws nothing when either value deque is missing or empty.
    if (!Enabled || !Transform || !XValues || !YValues || XValues->empty() || YValues->empty())
        return;
    dc.SetPen(Pen);
    const ChartTransform& t = *Transform;
    const ClipBounds bounds {t.X.to0, t.X.to1, t.Y.to0, t.Y.to1};
    const size_t count = std::min(XValues->size(), YValues->size());
    // Indexes count back from the newest element, so deques of unequal length pair their newest
    // values and the older extra entries are not drawn.
    auto xAt = [&](size_t back) { return (*XValues)[XValues->size() - 1 - back]; };
    auto yAt = [&](size_t back) { return (*YValues)[YValues->size() - 1 - back]; };
    double previousX = t.X.Map(xAt(0)), previousY = t.Y.Map(yAt(0));
    for (size_t back = 1; back < count; ++back) {
        const double x = xAt(back), y = yAt(back);
        const double column = t.X.Map(x), row = t.Y.Map(y);
        // A NaN point breaks the line: no segment is drawn to it or from it, because previousX and
        // previousY carry its mapped NaN into the next step.
        if (!std::isnan(x) && !std::isnan(y) && !std::isnan(previousX) && !std::isnan(previousY)) {
            double x1 = previousX, y1 = previousY, x2 = column, y2 = row;
            const ClipResult clip = ClipSegment(x1, y1, x2, y2, bounds);
            if (clip == ClipResult::Stop)
                return;
            if (clip == ClipResult::Draw)
                DrawLineChecked(dc, x1, y1, x2, y2);
        }
        previousX = column;
        previousY = row;
    }
}

double GetSerieValue(const std::deque<double>& queue, int index)
{
    const auto size = static_cast<int64_t>(queue.size());
    // A negative index counts from the back: in a deque of 4, index -1 reads element 3, while -5
    // falls outside and gives 0.
    const int64_t position = index < 0 ? size + index : index;
    if (position < 0 || position >= size)
        return 0.0;
    return queue[static_cast<size_t>(position)];
}

Plotter::Plotter(wxWindow* parent, const wxString& title, int seriesCount)
    : wxPanel(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxNO_BORDER | wxCLIP_CHILDREN, "panel")
    , seriesCount_(std::max(seriesCount, 0))
    , leftMargin_(DefaultLeftMargin)
    , rightMargin_(DefaultRightMargin)
    , yValues_(static_cast<size_t>(seriesCount_))
    , title_(title.empty() ? wxString(DefaultTitle) : title)
    , background_(DefaultBackground())
    , titleFont_(DefaultTitleFont())
{
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    // Default data ranges: X from 0 to 25, Y from -1 at the top to 1 at the bottom. The pixel ends
    // stay 0 until ComputeLayout sets them.
    BaseTransform.X = {0.0, DefaultXRange, 0.0, 0.0};
    BaseTransform.Y = {DefaultYTop, DefaultYBottom, 0.0, 0.0};

    AxisX.Transform = &BaseTransform;
    AxisX.From = 0.0;
    AxisX.To = DefaultXRange;
    AxisX.Pen = DefaultAxesPen();
    AxisY.Transform = &BaseTransform;
    AxisY.From = DefaultYTop;
    AxisY.To = DefaultYBottom;
    AxisY.Pen = DefaultAxesPen();

    LabelsX.Divisions = DefaultXDivisions;
    LabelsX.Font = GetFont();
    LabelsX.LabelledAxis = &AxisX;
    LabelsY.Divisions = DefaultYDivisions;
    LabelsY.Font = GetFont();
    LabelsY.LabelledAxis = &AxisY;

    GridH.Transform = &BaseTransform;
    GridH.Lines = DefaultHorizontalLines;
    GridH.Pen = DefaultGridPen();
    GridV.Transform = &BaseTransform;
    GridV.Lines = DefaultVerticalLines;
    GridV.Pen = DefaultGridPen();

    SweepCursor.Transform = &BaseTransform;
    SweepCursor.Pen = DefaultCursorPen();

    Series.resize(static_cast<size_t>(seriesCount_));
    for (size_t k = 0; k < Series.size(); ++k) {
        Serie& serie = Series[k];
        serie.XValues = &xValues_;
        serie.YValues = &yValues_[k];
        serie.Transform = &BaseTransform;
        serie.Pen = k < std::size(SeriesColourNames) ? SolidPen(SeriesColourNames[k], SeriesPenWidth)
                                                     : DefaultExtraSeriesPen();
    }
    Bind(wxEVT_PAINT, &Plotter::OnPaint, this);
}

void Plotter::SetXRange(double r0, double r1)
{
    // Outside incremental mode the range is stored mirrored so that it ends at 0: r0 0 and r1 25
    // give from -25 to 0, and the axis labels run from -25 to 0.
    if (mode_ == IncrementalMode) {
        BaseTransform.X.from0 = r0;
        BaseTransform.X.from1 = r1;
    } else {
        BaseTransform.X.from0 = -r1;
        BaseTransform.X.from1 = r0;
    }
    AxisX.From = BaseTransform.X.from0;
    AxisX.To = BaseTransform.X.from1;
    // Marks a full repaint is due without asking for one.
    Dirty = true;
}

void Plotter::GetXRange(double* range) const
{
    if (!range)
        return;
    if (mode_ == IncrementalMode) {
        range[0] = BaseTransform.X.from0;
        range[1] = BaseTransform.X.from1;
    } else {
        // Undoes SetXRange's mirroring, so reading the range and writing it back in another mode
        // keeps the same two numbers.
        range[0] = BaseTransform.X.from1;
        range[1] = -BaseTransform.X.from0;
    }
}

void Plotter::SetYRange(double top, double bottom)
{
    BaseTransform.Y.from0 = top;
    BaseTransform.Y.from1 = bottom;
    AxisY.From = top;
    AxisY.To = bottom;
    Dirty = true;
    // Unlike SetXRange, this also asks for an erasing repaint.
    Refresh(true);
}

void Plotter::GetYRange(double* range) const
{
    if (!range)
        return;
    range[0] = BaseTransform.Y.from0;
    range[1] = BaseTransform.Y.from1;
}

void Plotter::SetMode(int mode)
{
    if (mode == mode_)
        return;
    double range[2];
    // The range is read under the old mode and written back under the new one, so switching modes
    // keeps the numbers that were set.
    GetXRange(range);
    mode_ = mode;
    SetXRange(range[0], range[1]);
}

void Plotter::SetWindowStart(double start)
{
    // The current sweep starts where the previous one ends, so the two sweeps meet at the window
    // start.
    currentSweep_.X.from0 = start;
    previousSweep_.X.from1 = start;
}

void Plotter::AddPoints(const double* values, bool incremental)
{
    if (!values)
        return;
    const double h = RangeWidth();
    const double x = values[0];
    // Trimming starts only above TrimThreshold points, and it stops at the first old point still
    // within one range width of x, so points that can still be drawn are kept. Only non-empty Y
    // deques are popped.
    if (xValues_.size() > TrimThreshold) {
        for (size_t n = 0; n < TrimmedPerCall && xValues_.size() > TrimCompareIndex; ++n) {
            if (!(std::fabs(x - xValues_[TrimCompareIndex]) > h))
                break;
            xValues_.pop_front();
            for (std::deque<double>& y : yValues_)
                if (!y.empty())
                    y.pop_front();
        }
    }
    xValues_.push_back(x);
    for (size_t k = 0; k < yValues_.size(); ++k)
        yValues_[k].push_back(values[1 + k]);

    const double start = WindowStart();
    // Once x passes the window's end, the window advances by one range width, or jumps to x when
    // the gap exceeds two widths. Example with width 25 and start 0: x 26 moves the start to 25,
    // while x 80 moves it to 80.
    if (x > start + h)
        SetWindowStart(std::fabs(x - start) > 2 * h ? x : start + h);
    // The current sweep ends at the newest x, and the previous sweep begins one range width before
    // it, so together they cover exactly one width of data.
    currentSweep_.X.from1 = x;
    previousSweep_.X.from0 = x - h;

    if (mode_ != IncrementalMode) {
        Dirty = true;
        return;
    }
    // A cursor at 0, as it is before any paint has placed it, gets a whole repaint in place of an
    // increment.
    if (SweepCursor.X == 0.0) {
        Dirty = true;
        Refresh(false);
    } else if (incremental && !Dirty) {
        // A hidden panel cannot be drawn on; it gets a full paint when shown again.
        if (!IsShownOnScreen()) {
            Dirty = true;
            return;
        }
        // Drawn at once through a client context, outside any paint event. When Dirty is set, or
        // incremental is false, nothing is drawn here and the point waits for a full paint.
        wxClientDC dc(this);
        DrawIncrement(dc, GetClientSize());
    }
}

void Plotter::Clear()
{
    xValues_.clear();
    for (std::deque<double>& y : yValues_)
        y.clear();
    // The sweeps restart at the newest x seen before clearing: the window starts there, and the
    // current sweep's map spans one full range width from it.
    const double newest = currentSweep_.X.from1;
    SetWindowStart(newest);
    previousSweep_.X.from0 = newest;
    currentSweep_.X.from1 = newest + RangeWidth();
    Dirty = true;
}

void Plotter::SetSeriesPen(const wxPen& pen, int series)
{
    if (series < 0 || series >= seriesCount_)
        return;
    // A series out of range is ignored; an invalid pen falls back to magenta.
    Series[static_cast<size_t>(series)].Pen = pen.IsOk() ? pen : DefaultExtraSeriesPen();
}

void Plotter::SetSeriesVisible(int series, bool visible)
{
    if (series < 0 || series >= seriesCount_)
        return;
    Series[static_cast<size_t>(series)].Enabled = visible;
}

void Plotter::SetFirstSeriesVisible(bool visible)
{
    if (!Series.empty())
        Series.front().Enabled = visible;
}

void Plotter::SetCursorPen(const wxPen& pen)
{
    SweepCursor.Pen = pen.IsOk() ? pen : DefaultCursorPen();
}

void Plotter::SetAxesPen(const wxPen& pen)
{
    AxisX.Pen = AxisY.Pen = pen.IsOk() ? pen : DefaultAxesPen();
}

void Plotter::SetGridPen(const wxPen& pen)
{
    GridH.Pen = GridV.Pen = pen.IsOk() ? pen : DefaultGridPen();
}

void Plotter::HideCursor()
{
    SweepCursor.Enabled = false;
}

void Plotter::SetTitle(const wxString& title)
{
    title_ = title.empty() ? wxString(DefaultTitle) : title;
}

void Plotter::SetBackground(const wxColour& colour)
{
    background_ = colour.IsOk() ? colour : DefaultBackground();
}

bool Plotter::SetFont(const wxFont& font)
{
    // Sets only the title font; the labels and the layout measuring keep the window's own font.
    titleFont_ = font.IsOk() ? font : DefaultTitleFont();
    return true;
}

void Plotter::SetTitleStyle(wxDC& dc) const
{
    dc.SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);
    dc.SetFont(titleFont_);
    dc.SetTextForeground(NamedColour("WHITE"));
}

void Plotter::ComputeLayout(wxDC& dc, const wxSize& size)
{
    // A fresh window device context carries the window's font; measure as one would.
    dc.SetFont(GetFont());
    // Width of the bottom Y value printed with two decimals, which need not match the labels' own
    // format.
    const int bottomWidth = dc.GetTextExtent(FormatNumber("%.2f", BaseTransform.Y.from1)).GetWidth();
    // Room for the bottom value, and more where a wider label would start left of the window.
    BaseTransform.X.to0 = std::max(leftMargin_ + bottomWidth, LabelsY.WidestText(dc) + 1);
    BaseTransform.X.to1 = size.GetWidth() - rightMargin_;
    BaseTransform.Y.to0 = PlotTop;
    BaseTransform.Y.to1 = size.GetHeight() - PlotBottomMargin;
    SetTitleStyle(dc);
    const wxSize title = dc.GetTextExtent(title_);
    // The title's height pushes the plot area down from PlotTop.
    if (title.GetWidth() >= 0 && title.GetHeight() >= 0)
        BaseTransform.Y.to0 += title.GetHeight();

    currentSweep_.X.to0 = BaseTransform.X.to0;
    previousSweep_.X.to1 = BaseTransform.X.to1;
    currentSweep_.Y = BaseTransform.Y;
    previousSweep_.Y = BaseTransform.Y;
    // Cursor column: the newest x's distance from the window start, scaled from the X range onto
    // the plot width. Example: X -25..0, plot columns 50..450, start 25, newest 30: the offset 5
    // maps to 80, so the cursor sits at 130; the current sweep draws 25..30 onto 50..130 and the
    // previous sweep draws 5..25 onto 130..450.
    const LinearMap cursorMap {
        BaseTransform.X.from0, BaseTransform.X.from1, 0.0, BaseTransform.X.to1 - BaseTransform.X.to0};
    const double cursorColumn = currentSweep_.X.to0
        + cursorMap.Map(BaseTransform.X.from0 + currentSweep_.X.from1 - currentSweep_.X.from0);
    currentSweep_.X.to1 = cursorColumn;
    previousSweep_.X.to0 = cursorColumn;
}

void Plotter::ClearBackground(wxDC& dc) const
{
    dc.SetBackground(wxBrush(background_, wxBRUSHSTYLE_SOLID));
    dc.Clear();
}

void Plotter::DrawFrame(wxDC& dc, const wxSize& size)
{
    ComputeLayout(dc, size);
    SetTitleStyle(dc);
    const int titleWidth = dc.GetTextExtent(title_).GetWidth();
    // The title is centred over the plot area, at the top of the panel.
    DrawTextChecked(dc, title_, (BaseTransform.X.to0 + BaseTransform.X.to1 - titleWidth) / 2, 0);
    // Grids are drawn first, so the axes and labels go over them.
    GridH.Draw(dc);
    GridV.Draw(dc);
    AxisX.Draw(dc);
    AxisY.Draw(dc);
    LabelsX.Draw(dc);
    LabelsY.Draw(dc);
}

void Plotter::DrawSeriesThrough(wxDC& dc, ChartTransform& transform)
{
    for (Serie& serie : Series) {
        serie.Transform = &transform;
        serie.Draw(dc);
        // Each series is pointed back at BaseTransform afterwards, whatever it pointed at before.
        serie.Transform = &BaseTransform;
    }
}

void Plotter::DrawSeries(wxDC& dc)
{
    if (mode_ == ScrollMode) {
        ChartTransform scrolled = BaseTransform;
        const double newest = NewestX();
        // Scroll mode shows the last range width of data ending at the newest x, so older points
        // slide left.
        scrolled.X.from0 = newest - RangeWidth();
        scrolled.X.from1 = newest;
        DrawSeriesThrough(dc, scrolled);
        return;
    }
    DrawSeriesThrough(dc, currentSweep_);
    DrawSeriesThrough(dc, previousSweep_);
    // The cursor goes at the newest x in the current sweep's map; DrawIncrement starts its next
    // strip from here.
    SweepCursor.X = NewestX();
    SweepCursor.Transform = &currentSweep_;
    SweepCursor.Draw(dc);
}

void Plotter::PaintFull(wxDC& dc, const wxSize& size)
{
    // Dirty stays set while drawing and is cleared only once the full paint is done.
    Dirty = true;
    ClearBackground(dc);
    DrawFrame(dc, size);
    if (!xValues_.empty())
        DrawSeries(dc);
    Dirty = false;
}

void Plotter::Redraw()
{
    // Paints at once through a client context, outside a paint event.
    wxClientDC dc(this);
    PaintFull(dc, GetClientSize());
}

void Plotter::OnPaint(wxPaintEvent&)
{
    wxBufferedPaintDC dc(this);
    const bool wholeDue = Dirty;
    const wxSize size = GetClientSize();
    PaintFull(dc, size);
    // The toolkit shows only the paint's update region (after a dialog closed, what it uncovered):
    // a full paint that was due stays due, so nothing is drawn incrementally onto the stale rest,
    // and the whole window is asked for once (a panel its parent clips never gets a whole paint).
    if (wholeDue && !wholePaintAsked_ && GetUpdateRegion().Contains(wxRect(size)) != wxInRegion) {
        Dirty = true;
        wholePaintAsked_ = true;
        Refresh(false);
        return;
    }
    // Cleared after a paint that needed no retry, so the next missed whole paint can ask again;
    // allowing one request per miss keeps the repaints from looping.
    wholePaintAsked_ = false;
}

void Plotter::DrawIncrement(wxDC& dc, const wxSize& size)
{
    // The pen width sets how far the cleared strip reaches past the old and new cursor positions.
    const int penWidth = SweepCursor.Pen.IsOk() ? SweepCursor.Pen.GetWidth() : 0;
    ComputeLayout(dc, size);
    const double newest = NewestX();
    double from = SweepCursor.X;
    // A cursor beyond the newest x, as after the data was cleared, leaves nothing to add.
    if (from > newest)
        return;
    const double top = BaseTransform.Y.to0, bottom = BaseTransform.Y.to1;
    if (from <= WindowStart()) {
        // The sweep wrapped since the cursor was drawn: finish the previous sweep's part first.
        const LinearMap& previous = previousSweep_.X;
        // The old cursor's column in the previous sweep, kept inside that sweep's pixel span.
        const double edge = std::clamp(
            previous.Map(from), std::min(previous.to0, previous.to1), std::max(previous.to0, previous.to1));
        const int margin = penWidth / 2 + 1;
        // The same rows as the piece below, so the old cursor's ends go, and the axes are drawn
        // again where the clearing removed them.
        SetClip(dc, edge - margin, top - 1, (previous.to1 + margin) - (edge - margin), bottom - top + 2);
        ClearBackground(dc);
        GridH.Draw(dc);
        GridV.Draw(dc);
        AxisX.Draw(dc);
        AxisY.Draw(dc);
        DrawSeriesThrough(dc, previousSweep_);
        dc.DestroyClippingRegion();
        from = WindowStart();
    }

    const LinearMap& current = currentSweep_.X;
    const double newestColumn = current.Map(newest), fromColumn = current.Map(from);
    const int half = (penWidth + 1) / 2;
    // The strip runs from the old cursor column to the new newest column, widened by the pen so
    // the old cursor line is wiped.
    SetClip(dc, fromColumn - half, top - 1, newestColumn - fromColumn + penWidth, bottom - top + 2);
    ClearBackground(dc);
    GridH.Draw(dc);
    GridV.Draw(dc);
    AxisX.Draw(dc);
    AxisY.Draw(dc);

    ChartTransform piece = currentSweep_;
    const bool mirrored = current.to1 < current.to0;
    const double low = std::min(current.to0, current.to1), high = std::max(current.to0, current.to1);
    // Pixel span of the piece: the strip widened by half a pen plus one on each side and kept
    // inside the plot area, with the ends taken in the order that keeps a mirrored map mirrored.
    piece.X.to0 = std::clamp(mirrored ? newestColumn - half - 1 : newestColumn + half + 1, low, high);
    piece.X.to1 = std::clamp(mirrored ? fromColumn + half + 1 : fromColumn - half - 1, low, high);
    // The data ends are mapped back through the current sweep's map, so the piece draws the series
    // at the same scale and position as a full paint.
    piece.X.from0 = current.MapBack(piece.X.to0);
    piece.X.from1 = current.MapBack(piece.X.to1);
    DrawSeriesThrough(dc, piece);
    dc.DestroyClippingRegion();

    // Re-applies the window start from the previous sweep's end, keeping the two sweeps joined
    // after the increment.
    SetWindowStart(previousSweep_.X.from1);
    currentSweep_.X.to0 = BaseTransform.X.to0;
    // The cursor moves to the newest x and is drawn last, over the fresh strip.
    SweepCursor.X = currentSweep_.X.from1;
    SweepCursor.Transform = &currentSweep_;
    SweepCursor.Draw(dc);
}
