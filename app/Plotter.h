#pragma once

// The chart control: data series drawn as poly-lines against one shared sequence of x values,
// with title, grids, axes, labels and, in the sweep modes, a cursor at the newest x. Also the
// mapping types and drawable shapes that the camera preview draws its grids and marker with.
// Every class here belongs to the GUI thread.

#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

#include <wx/colour.h>
#include <wx/dc.h>
#include <wx/event.h>
#include <wx/font.h>
#include <wx/panel.h>
#include <wx/pen.h>
#include <wx/string.h>

// A colour of the toolkit's own colour table by name ("WHITE", "LIGHT GREY"); invalid when the
// table has no such name.
wxColour NamedColour(const char* name);

// Device pixel of a chart coordinate: truncated toward zero and clamped to +-PixelLimit, so huge
// or infinite values stay drawable; nothing for NaN, which callers treat as "draw nothing".
inline constexpr int PixelLimit = 1 << 22;
std::optional<int> ToPixel(double value);

// Linear map of [from0, from1] onto [to0, to1]. A zero-width source range maps everything to to0,
// and a zero-width target range maps back to from0, instead of dividing by zero.
struct LinearMap {
    double from0 = 0.0;
    double from1 = 0.0;
    double to0 = 0.0;
    double to1 = 0.0;

    double Map(double value) const;
    double MapBack(double value) const;
};

// Data coordinates to window pixels: X maps data x to a column, Y data y to a row.
struct ChartTransform {
    LinearMap X;
    LinearMap Y;
};

// A drawable item; a disabled one draws nothing. The base draws nothing at all.
class BaseShape {
public:
    virtual ~BaseShape() = default;
    virtual void Draw(wxDC& dc);

    bool Enabled = true;
};

// An axis line from `From` to `To` at `At` on the other axis.
class Axis : public BaseShape {
public:
    ChartTransform* Transform = nullptr; // not owned
    double From = 0.0;
    double To = 0.0;
    double At = 0.0;
    wxPen Pen;
};

class XAxis : public Axis {
public:
    void Draw(wxDC& dc) override;
};

class YAxis : public Axis {
public:
    void Draw(wxDC& dc) override;
};

// Lines + 1 evenly spaced grid lines from Low to High; when both are 0, the transform's source
// range of that axis is used for the drawing.
class Grid : public BaseShape {
public:
    ChartTransform* Transform = nullptr; // not owned
    int32_t Lines = 0;
    wxPen Pen;
    double Low = 0.0;
    double High = 0.0;
};

// Horizontal lines across the plot area at evenly spaced y values.
class HGrid : public Grid {
public:
    void Draw(wxDC& dc) override;
};

// Vertical lines across the plot area at evenly spaced x values.
class VGrid : public Grid {
public:
    void Draw(wxDC& dc) override;
};

// Divisions + 1 numbers along an axis; nothing when Divisions is not positive. TextColour is
// applied only when valid.
class Labels : public BaseShape {
public:
    int32_t Divisions = 0;
    wxColour TextColour;
    wxFont Font;
    Axis* LabelledAxis = nullptr; // not owned
};

// Labels below the plot area, centred on their value except the one at the axis's low end.
class XLabels : public Labels {
public:
    void Draw(wxDC& dc) override;
};

// Labels right-aligned one pixel left of the plot area, vertically centred on their value.
class YLabels : public Labels {
public:
    void Draw(wxDC& dc) override;
    // Width of the widest label in Font; 0 when none is drawn. Sets `dc`'s font.
    int WidestText(wxDC& dc) const;

private:
    bool Shown() const;
};

class Cursor : public BaseShape {
public:
    ChartTransform* Transform = nullptr; // not owned
    wxPen Pen;
    double X = 0.0; // 0.0: never drawn since creation
};

// A vertical line at X across the plot area.
class VCursor : public Cursor {
public:
    void Draw(wxDC& dc) override;
};

// One data series: the shared x queue and its own y queue, paired from their newest ends.
// Segments are clipped to the transform's screen ranges; a NaN breaks the line.
class Serie : public BaseShape {
public:
    void Draw(wxDC& dc) override;

    const std::deque<double>* XValues = nullptr; // not owned
    const std::deque<double>* YValues = nullptr; // not owned
    wxPen Pen;
    ChartTransform* Transform = nullptr; // not owned
};

// printf format of axis labels for a range of width |span|.
const char* AxisLabelFormat(double span);

// Value of a queue at `index`: 0.0 for an empty queue and for an index outside it; -1 is the
// newest value, other negative indices count from the newest end.
double GetSerieValue(const std::deque<double>& queue, int index);

// Rectangle the segment clipping works in, in screen coordinates (any order of the ends).
struct ClipBounds {
    double left;
    double right;
    double top;
    double bottom;
};

enum class ClipResult {
    Draw, // the ends now lie inside the rectangle
    Skip, // nothing of the segment is visible
    Stop, // wholly left of the rectangle: older points of a series lie further left too
};

// Clips the segment (x1, y1)-(x2, y2) to `bounds`, moving its ends along the segment.
ClipResult ClipSegment(double& x1, double& y1, double& x2, double& y2, const ClipBounds& bounds);

// The chart panel. Points arrive one x at a time with one y per series; in mode 2 only the new
// piece is drawn at once. The owning windows read and write Dirty, the grid line counts, the label
// divisions, the cursor's and the series' Enabled flags and the Y range (BaseTransform.Y with the
// Y axis) directly, as SetYRange does.
class Plotter : public wxPanel {
public:
    static constexpr int SweepMode = 0; // sweep, repainted whole by the owner
    static constexpr int ScrollMode = 1; // newest x at the right edge
    static constexpr int IncrementalMode = 2; // sweep drawn piece by piece
    static constexpr size_t TrimThreshold = 1000;

    Plotter(wxWindow* parent, const wxString& title, int seriesCount);

    // Mode 2: the x range is [r0, r1]; modes 0 and 1: a window of width r1 ending at r0. Marks
    // dirty; no repaint.
    void SetXRange(double r0, double r1);
    // The range in the form it was given; null does nothing.
    void GetXRange(double* range) const;
    // top is drawn at the top of the plot area. Marks dirty and asks for a repaint.
    void SetYRange(double top, double bottom);
    void GetYRange(double* range) const;
    void SetMode(int mode);
    int GetMode() const { return mode_; }
    // values: x, then one y per series. Trims old points, advances the sweep and, in mode 2 with
    // `incremental`, draws the new piece at once unless a full repaint is due.
    void AddPoints(const double* values, bool incremental);
    // Forgets every point and restarts the sweep at the newest x; marks dirty.
    void Clear();
    void SetSeriesPen(const wxPen& pen, int series);
    void SetSeriesVisible(int series, bool visible);
    void SetFirstSeriesVisible(bool visible);
    void SetCursorPen(const wxPen& pen);
    void SetAxesPen(const wxPen& pen);
    void SetGridPen(const wxPen& pen);
    void HideCursor();
    void SetTitle(const wxString& title);
    void SetBackground(const wxColour& colour);
    bool SetFont(const wxFont& font) override;
    // The full paint on a client device context.
    void Redraw();
    // The full paint; when one was due and the event updates only part of the window, it stays
    // due and the whole window is asked for.
    virtual void OnPaint(wxPaintEvent& event);

    // The full paint onto `dc` for a client area of `size`.
    void PaintFull(wxDC& dc, const wxSize& size);
    // Draws what arrived since the cursor was last drawn onto `dc`, which holds the picture of the
    // last paint, for a client area of `size`; then moves the cursor to the newest x.
    void DrawIncrement(wxDC& dc, const wxSize& size);

    const std::deque<double>& XValues() const { return xValues_; }
    const std::deque<double>& YValues(int series) const { return yValues_.at(series); }
    int SeriesCount() const { return seriesCount_; }
    const wxString& GetTitle() const { return title_; }
    // Start of the current sweep window.
    double WindowStart() const { return currentSweep_.X.from0; }
    const ChartTransform& CurrentSweep() const { return currentSweep_; }
    const ChartTransform& PreviousSweep() const { return previousSweep_; }

    bool Dirty = false;
    ChartTransform BaseTransform;
    XAxis AxisX;
    YAxis AxisY;
    XLabels LabelsX;
    YLabels LabelsY;
    HGrid GridH;
    VGrid GridV;
    VCursor SweepCursor;
    std::vector<Serie> Series;

private:
    void ComputeLayout(wxDC& dc, const wxSize& size);
    void SetTitleStyle(wxDC& dc) const;
    void DrawFrame(wxDC& dc, const wxSize& size);
    void DrawSeries(wxDC& dc);
    void DrawSeriesThrough(wxDC& dc, ChartTransform& transform);
    void ClearBackground(wxDC& dc) const;
    void SetWindowStart(double start);
    double RangeWidth() const { return BaseTransform.X.from1 - BaseTransform.X.from0; }
    double NewestX() const { return xValues_.empty() ? 0.0 : xValues_.back(); }

    int mode_ = IncrementalMode;
    int seriesCount_;
    int leftMargin_;
    int rightMargin_;
    ChartTransform currentSweep_;
    ChartTransform previousSweep_;
    std::deque<double> xValues_;
    std::vector<std::deque<double>> yValues_;
    wxString title_;
    wxColour background_;
    wxFont titleFont_;
    bool wholePaintAsked_ = false; // a paint covering the window was asked for after a partial one
};
