/*
 * Drives a real Plotter window through its public setters and AddPoints, then checks its state or
 * the picture it paints. The fixture shows a frame holding one two-series plotter of ChartSize.
 * Render draws into a 24-bit memory bitmap so pixels can be read back, and helpers look for exact
 * colours within a radius, count them in rectangles, or count differing pixels between two images.
 * IncrementalDrawing checks piecewise drawing against a full paint. The last tests depend on real
 * paint events and keep yielding until the toolkit has delivered them.
 */
#include "app/Plotter.h"

#include "support/GuiTest.h"

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/bitmap.h>
#include <wx/dcmemory.h>
#include <wx/frame.h>
#include <wx/image.h>
#include <wx/utils.h>

#include <cmath>
#include <functional>
#include <limits>
#include <utility>
#include <vector>

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr int ChartWidth = 400;
constexpr int ChartHeight = 300;
const wxSize ChartSize(ChartWidth, ChartHeight);

// A shown frame holding one plotter of ChartSize client area.
class PlotterFixture : public testing::Test {
protected:
    // The client size is set before Show, and pending events are run so that showing and layout
    // have settled before any test reads the plotter.
    void SetUp() override
    {
        frame_ = new wxFrame(nullptr, wxID_ANY, "chart");
        plotter_ = new Plotter(frame_, "", 2);
        frame_->SetClientSize(ChartSize);
        plotter_->SetSize(ChartSize);
        frame_->Show();
        guitest::RunPendingEvents();
    }
    // Destroy only schedules deletion, so running pending events makes the frame and its child
    // plotter go away before the next test builds new ones.
    void TearDown() override
    {
        frame_->Destroy();
        guitest::RunPendingEvents();
    }

    // Gives each case of a table-driven test a plotter with default state. The new window must be
    // sized here because SetUp sized only the first one.
    void RecreatePlotter()
    {
        plotter_->Destroy();
        plotter_ = new Plotter(frame_, "", 2);
        plotter_->SetSize(ChartSize);
    }

    // Packs x and one y value per series in the order AddPoints reads them for a two-series
    // plotter.
    void Add(double x, double y0, double y1, bool incremental = false)
    {
        const double values[] = {x, y0, y1};
        plotter_->AddPoints(values, incremental);
    }

    // The picture `draw` leaves on a black 24-bit bitmap of ChartSize.
    static wxImage Render(const std::function<void(wxDC&)>& draw, wxBitmap* keep = nullptr)
    {
        // The inner scope ends the memory DC so the bitmap is released before it is copied into
        // keep or converted.
        wxBitmap bitmap(ChartWidth, ChartHeight, 24);
        {
            wxMemoryDC dc(bitmap);
            draw(dc);
        }
        if (keep)
            *keep = bitmap;
        return bitmap.ConvertToImage();
    }

    wxImage PaintFull()
    {
        return Render([this](wxDC& dc) { plotter_->PaintFull(dc, ChartSize); });
    }

    wxFrame* frame_ = nullptr;
    Plotter* plotter_ = nullptr;
};

// Requires an exact RGB match somewhere in the (2 * radius + 1) square around (x, y), skipping
// positions off the image. A radius of 0 tests the single pixel.
bool HasColour(const wxImage& image, int x, int y, const wxColour& colour, int radius = 1)
{
    for (int dy = -radius; dy <= radius; ++dy)
        for (int dx = -radius; dx <= radius; ++dx) {
            const int px = x + dx, py = y + dy;
            if (px < 0 || py < 0 || px >= image.GetWidth() || py >= image.GetHeight())
                continue;
            if (image.GetRed(px, py) == colour.Red() && image.GetGreen(px, py) == colour.Green()
                && image.GetBlue(px, py) == colour.Blue())
                return true;
        }
    return false;
}

// wxRect's GetRight and GetBottom are inclusive, hence the <= in both loops.
int CountColour(const wxImage& image, const wxColour& colour, const wxRect& area)
{
    int count = 0;
    for (int y = area.GetTop(); y <= area.GetBottom(); ++y)
        for (int x = area.GetLeft(); x <= area.GetRight(); ++x)
            if (HasColour(image, x, y, colour, 0))
                ++count;
    return count;
}

// Both images are read with a's size. If nothing differs, bounds receives an empty default
// rectangle.
int CountDifferences(const wxImage& a, const wxImage& b, wxRect* bounds = nullptr)
{
    int count = 0;
    wxRect box;
    for (int y = 0; y < a.GetHeight(); ++y)
        for (int x = 0; x < a.GetWidth(); ++x)
            if (a.GetRed(x, y) != b.GetRed(x, y) || a.GetGreen(x, y) != b.GetGreen(x, y)
                || a.GetBlue(x, y) != b.GetBlue(x, y)) {
                // The first difference starts the box, and every later one widens it by union.
                box = count == 0 ? wxRect(x, y, 1, 1) : box.Union(wxRect(x, y, 1, 1));
                ++count;
            }
    if (bounds)
        *bounds = box;
    return count;
}

TEST_F(PlotterFixture, StartsWithTheDocumentedState)
{
    EXPECT_EQ(plotter_->GetTitle(), "Chart");
    EXPECT_EQ(plotter_->GetMode(), Plotter::IncrementalMode);
    EXPECT_EQ(plotter_->GetName(), "panel");
    double range[2];
    plotter_->GetXRange(range);
    EXPECT_EQ(range[0], 0.0);
    EXPECT_EQ(range[1], 25.0);
    plotter_->GetYRange(range);
    EXPECT_EQ(range[0], -1.0);
    EXPECT_EQ(range[1], 1.0);
    EXPECT_EQ(plotter_->GridH.Lines, 5);
    EXPECT_EQ(plotter_->GridV.Lines, 10);
    EXPECT_EQ(plotter_->LabelsX.Divisions, 5);
    EXPECT_EQ(plotter_->LabelsY.Divisions, 4);
    ASSERT_EQ(plotter_->Series.size(), 2u);
    EXPECT_EQ(plotter_->Series[0].Pen.GetColour(), wxColour(255, 255, 255));
    EXPECT_EQ(plotter_->Series[1].Pen.GetColour(), wxColour(255, 255, 0));
    EXPECT_EQ(plotter_->GridH.Pen.GetColour(), wxColour(192, 192, 192));
    EXPECT_EQ(plotter_->GridH.Pen.GetStyle(), wxPENSTYLE_DOT);
    EXPECT_EQ(plotter_->SweepCursor.X, 0.0);

    // The second plotter shows that a non-empty title is kept and gives the default pens of series
    // 2 and 3.
    Plotter fourSeries(frame_, "Rates", 4);
    EXPECT_EQ(fourSeries.GetTitle(), "Rates");
    EXPECT_EQ(fourSeries.Series[2].Pen.GetColour(), wxColour(165, 42, 42));
    EXPECT_EQ(fourSeries.Series[3].Pen.GetColour(), wxColour(255, 0, 255));
}

// In sweep and scroll modes the transform and the X axis span the same width but end at 0, so
// 0..100 becomes -100..0. GetXRange still returns the range as set, and calling it with a null
// pointer must not fail.
TEST_F(PlotterFixture, XRangeIsStoredByModeAndGivenBackAsSet)
{
    const struct {
        int mode;
        double from0, from1;
    } cases[] = {
        {Plotter::IncrementalMode, 0, 100},
        {Plotter::SweepMode, -100, 0},
        {Plotter::ScrollMode, -100, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        plotter_->SetXRange(0, 100);
        plotter_->SetMode(c.mode);
        EXPECT_EQ(plotter_->BaseTransform.X.from0, c.from0);
        EXPECT_EQ(plotter_->BaseTransform.X.from1, c.from1);
        EXPECT_EQ(plotter_->AxisX.From, c.from0);
        EXPECT_EQ(plotter_->AxisX.To, c.from1);
        double range[2] = {};
        plotter_->GetXRange(range);
        EXPECT_EQ(range[0], 0.0);
        EXPECT_EQ(range[1], 100.0);
        EXPECT_TRUE(plotter_->Dirty);
    }
    plotter_->GetXRange(nullptr);
}

// With a range of 10, the window start w moves as follows. x = 12 is 12 past w = 0, which is more
// than one range but not more than two, so w becomes 10. x = 35 is 25 past w = 10, so w restarts
// at 35. x = 65 is exactly 20 past w = 45, so w moves on to 55. Every step leaves the previous
// sweep spanning x - 10 to w.
TEST_F(PlotterFixture, SweepWindowAdvancesByOneRangeOrRestarts)
{
    plotter_->SetXRange(0, 10);
    const struct {
        double x;
        double windowStart;
    } steps[] = {
        {1, 0}, // inside the first window
        {10, 0}, // the end of the range stays in the window
        {12, 10}, // between one and two ranges past: one range on
        {35, 35}, // more than two ranges past: restarts at x
        {44, 35}, {45.5, 45}, {65, 55}, // exactly two ranges past the start still advances by one range
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.x);
        Add(s.x, 0, 0);
        EXPECT_EQ(plotter_->WindowStart(), s.windowStart);
        EXPECT_EQ(plotter_->PreviousSweep().X.from1, s.windowStart);
        EXPECT_EQ(plotter_->CurrentSweep().X.from1, s.x);
        EXPECT_EQ(plotter_->PreviousSweep().X.from0, s.x - 10);
    }

    // Clear empties every queue and marks the plotter dirty, but keeps the window start of 65. The
    // sweeps then cover 65 to 75.
    plotter_->Dirty = false;
    plotter_->Clear();
    EXPECT_TRUE(plotter_->XValues().empty());
    EXPECT_TRUE(plotter_->YValues(0).empty());
    EXPECT_TRUE(plotter_->YValues(1).empty());
    EXPECT_EQ(plotter_->WindowStart(), 65.0);
    EXPECT_EQ(plotter_->PreviousSweep().X.from0, 65.0);
    EXPECT_EQ(plotter_->CurrentSweep().X.from1, 75.0);
    EXPECT_TRUE(plotter_->Dirty);
}

// Adding 2005.5 puts points 0 to 5 more than 2000 behind (2005.5 - 5 = 2000.5), yet only three are
// removed, so 1002 + 1 - 3 leaves 1000 points starting at 3. Both y queues are trimmed in step
// with x.
TEST_F(PlotterFixture, TrimsOnlyPointsMoreThanOneRangeBehind)
{
    plotter_->SetXRange(0, 2000);
    for (int x = 0; x <= 1000; ++x)
        Add(x, x, -x);
    ASSERT_EQ(plotter_->XValues().size(), 1001u);

    Add(1500, 0, 0); // third oldest (2) lies within one range: nothing goes
    EXPECT_EQ(plotter_->XValues().size(), 1002u);
    EXPECT_EQ(plotter_->XValues().front(), 0.0);

    Add(2005.5, 0, 0); // points 0 to 5 lie more than 2000 behind; three go per call
    EXPECT_EQ(plotter_->XValues().size(), 1000u);
    EXPECT_EQ(plotter_->XValues().front(), 3.0);
    EXPECT_EQ(plotter_->YValues(0).front(), 3.0);
    EXPECT_EQ(plotter_->YValues(1).front(), -3.0);
    EXPECT_EQ(plotter_->YValues(0).size(), plotter_->XValues().size());
}

TEST_F(PlotterFixture, PerSeriesSettersIgnoreIndicesOutsideTheSeries)
{
    const wxPen red(*wxRED, 3);
    // Two series give valid indices 0 and 1 only, so each of these indices must change nothing.
    for (int index : {2, -1, 100}) {
        SCOPED_TRACE(index);
        plotter_->SetSeriesPen(red, index);
        plotter_->SetSeriesVisible(index, false);
    }
    for (const Serie& serie : plotter_->Series) {
        EXPECT_TRUE(serie.Enabled);
        EXPECT_NE(serie.Pen.GetColour(), *wxRED);
    }
    plotter_->SetSeriesPen(red, 1);
    EXPECT_EQ(plotter_->Series[1].Pen.GetColour(), *wxRED);
    // A null pen gives series 1 magenta, not the yellow it started with.
    plotter_->SetSeriesPen(wxNullPen, 1);
    EXPECT_EQ(plotter_->Series[1].Pen.GetColour(), wxColour(255, 0, 255));
    plotter_->SetFirstSeriesVisible(false);
    EXPECT_FALSE(plotter_->Series[0].Enabled);

    plotter_->SetGridPen(red);
    EXPECT_EQ(plotter_->GridV.Pen.GetColour(), *wxRED);
    plotter_->SetGridPen(wxNullPen);
    EXPECT_EQ(plotter_->GridV.Pen.GetStyle(), wxPENSTYLE_DOT);
    plotter_->SetAxesPen(wxNullPen);
    EXPECT_EQ(plotter_->AxisY.Pen.GetColour(), wxColour(255, 255, 255));
    // An empty title falls back to "Chart".
    plotter_->SetTitle("");
    EXPECT_EQ(plotter_->GetTitle(), "Chart");
}

// The first point leaves Dirty set and the cursor unmoved, and a full paint then clears Dirty and
// moves the cursor. After that, only incremental calls made while no full repaint is due move the
// cursor.
TEST_F(PlotterFixture, FirstPointAsksForFullRepaintThenIncrementalDrawsAtOnce)
{
    plotter_->SetXRange(0, 10);
    plotter_->Update();
    plotter_->Dirty = false;
    Add(1, 0.1, 0.2, true);
    EXPECT_TRUE(plotter_->Dirty) << "before the cursor was drawn, a full repaint is due";
    EXPECT_EQ(plotter_->SweepCursor.X, 0.0);

    PaintFull();
    EXPECT_FALSE(plotter_->Dirty);
    EXPECT_EQ(plotter_->SweepCursor.X, 1.0);

    Add(2, 0.1, 0.2, false);
    EXPECT_FALSE(plotter_->Dirty);
    EXPECT_EQ(plotter_->SweepCursor.X, 1.0) << "not incremental: nothing drawn until the owner repaints";

    Add(3, 0.1, 0.2, true);
    EXPECT_FALSE(plotter_->Dirty);
    EXPECT_EQ(plotter_->SweepCursor.X, 3.0) << "incremental: the new piece was drawn at once";

    plotter_->Dirty = true;
    Add(4, 0.1, 0.2, true);
    EXPECT_EQ(plotter_->SweepCursor.X, 3.0) << "a due full repaint stops incremental drawing";

    plotter_->SetMode(Plotter::ScrollMode);
    plotter_->Dirty = false;
    Add(5, 0, 0, true);
    EXPECT_TRUE(plotter_->Dirty) << "the scroll mode leaves painting to the owner";
}

// The regions checked are the title strip above Y.to0, the X axis on the row of y = 0, the Y axis
// at X.to0, and the labels just below Y.to1.
TEST_F(PlotterFixture, PaintsTitleFrameAndNoSeriesWhenEmpty)
{
    const wxImage image = PaintFull();
    const ChartTransform& t = plotter_->BaseTransform;
    const wxColour white(255, 255, 255);
    EXPECT_GT(CountColour(image, white, wxRect(0, 0, ChartWidth, static_cast<int>(t.Y.to0) - 1)), 0)
        << "title";
    const int axisRow = static_cast<int>(t.Y.Map(0));
    for (int x : {static_cast<int>(t.X.to0) + 5, ChartWidth / 2, static_cast<int>(t.X.to1) - 5}) {
        SCOPED_TRACE(x);
        EXPECT_TRUE(HasColour(image, x, axisRow, white));
    }
    EXPECT_TRUE(HasColour(image, static_cast<int>(t.X.to0), ChartHeight / 2, white)) << "Y axis at x = 0";
    EXPECT_GT(CountColour(image, white, wxRect(0, static_cast<int>(t.Y.to1) + 2, ChartWidth, 20)), 0)
        << "X labels below the plot area";
    EXPECT_EQ(CountColour(image, wxColour(255, 255, 0), wxRect(0, 0, ChartWidth, ChartHeight)), 0)
        << "no cursor and no series without points";
}

// The default Y range is -1 to 1, so y = 5 lies below the plot area. X positions are mapped with
// the current sweep's transform, the one these points are drawn in.
TEST_F(PlotterFixture, SeriesIsClippedAndBrokenByNaN)
{
    const wxColour cyan(0, 255, 255);
    plotter_->SetXRange(0, 10);
    plotter_->SetSeriesPen(wxPen(cyan, 2), 0);
    plotter_->SetSeriesVisible(1, false);
    plotter_->SweepCursor.Enabled = false;
    const std::pair<double, double> points[]
        = {{1, 0.5}, {2, 0.5}, {3, NaN}, {4, 0.5}, {5, 0.5}, {6, 5.0}, {7, 5.0}};
    for (const auto& [x, y] : points)
        Add(x, y, 0);
    const wxImage image = PaintFull();
    const ChartTransform& t = plotter_->CurrentSweep();
    const int row = static_cast<int>(t.Y.Map(0.5));
    auto column = [&](double x) { return static_cast<int>(t.X.Map(x)); };
    EXPECT_TRUE(HasColour(image, (column(1) + column(2)) / 2, row, cyan)) << "segment 1-2";
    EXPECT_TRUE(HasColour(image, (column(4) + column(5)) / 2, row, cyan)) << "segment 4-5";
    // The rectangle stops 3 pixels short of columns 2 and 4, leaving room for the 2-pixel pen and
    // its antialiased edge.
    EXPECT_EQ(CountColour(image, cyan, wxRect(column(2) + 3, 0, column(4) - column(2) - 6, ChartHeight)), 0)
        << "NaN at x = 3 breaks the line on both sides";
    const int plotBottom = static_cast<int>(plotter_->BaseTransform.Y.to1);
    EXPECT_EQ(
        CountColour(image, cyan, wxRect(0, plotBottom + 2, ChartWidth, ChartHeight - plotBottom - 2)), 0)
        << "the points at y = 5 lie below the plot area";
    // The segment from (5, 0.5) to (6, 5) must still show a clipped stub within 2 pixels of the
    // plot area's bottom edge.
    EXPECT_GT(CountColour(image, cyan, wxRect(column(5), plotBottom - 2, column(6) - column(5), 4)), 0)
        << "the segment towards y = 5 is drawn down to the plot area's edge";
}

// Adds points one by one, drawing the new piece after each onto the picture of a full paint,
// and compares with a full paint of the final state. Where clipping moved the end of a series
// segment, the two drawings of that segment end on different whole pixels and their antialiased
// edges differ slightly; every other pixel must be equal.
class IncrementalDrawing : public PlotterFixture {
protected:
    // Differences within 2 pixels of either series colour count as seams of clipped segment ends.
    static constexpr int SeamRadius = 2;
    const wxColour seriesColours_[2] = {wxColour(0, 255, 255), wxColour(255, 0, 255)};

    bool NearSeries(const wxImage& image, int x, int y) const
    {
        for (const wxColour& colour : seriesColours_)
            if (HasColour(image, x, y, colour, SeamRadius))
                return true;
        return false;
    }

    // The base picture is a full paint of the points added so far. Add runs without the
    // incremental flag, so each new piece reaches the bitmap only through the explicit
    // DrawIncrement call. Any difference away from both series fails the test, and the explained
    // differences must stay under 400 * 300 / 200 = 600 pixels.
    void ExpectIncrementalEqualsFull(const std::vector<double>& xs)
    {
        wxBitmap incremental;
        Render([this](wxDC& dc) { plotter_->PaintFull(dc, ChartSize); }, &incremental);
        for (double x : xs) {
            Add(x, std::sin(x), 0.5 * std::cos(0.7 * x));
            // A fresh DC per point keeps the bitmap selected only while that piece is drawn.
            wxMemoryDC dc(incremental);
            plotter_->DrawIncrement(dc, ChartSize);
        }
        const wxImage pieces = incremental.ConvertToImage();
        const wxImage whole = PaintFull();
        int unexplained = 0;
        wxRect where;
        for (int y = 0; y < ChartHeight; ++y)
            for (int x = 0; x < ChartWidth; ++x) {
                const bool differs = pieces.GetRed(x, y) != whole.GetRed(x, y)
                    || pieces.GetGreen(x, y) != whole.GetGreen(x, y)
                    || pieces.GetBlue(x, y) != whole.GetBlue(x, y);
                if (differs && !NearSeries(whole, x, y) && !NearSeries(pieces, x, y)) {
                    where = unexplained == 0 ? wxRect(x, y, 1, 1) : where.Union(wxRect(x, y, 1, 1));
                    ++unexplained;
                }
            }
        EXPECT_EQ(unexplained, 0) << "differences away from the series within x " << where.x << ".."
                                  << where.GetRight() << ", y " << where.y << ".." << where.GetBottom();
        EXPECT_LT(CountDifferences(pieces, whole), ChartWidth * ChartHeight / 200);
    }
};

// Each case first fills almost one range of 10 before first, then adds the listed points. The
// later cases add points past the end of the sweep window, so the window wraps, once or more.
TEST_F(IncrementalDrawing, EqualsFullRepaint)
{
    const struct {
        const char* name;
        double first;
        std::vector<double> added;
    } cases[] = {
        {"one piece", 0.5, {1.7}},
        {"many small pieces", 0.5, {0.9, 1.3, 2.0, 2.2, 3.9, 4.4, 6.0}},
        {"sweep wraps", 7.0, {8.5, 9.6, 10.4, 11.3}},
        {"sweep wraps twice", 3.0, {6.0, 9.5, 12.5, 16.0, 19.5, 22.5}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RecreatePlotter();
        plotter_->SetXRange(0, 10);
        plotter_->SetYRange(-1.2, 1.2);
        plotter_->SetSeriesPen(wxPen(seriesColours_[0], 2), 0);
        plotter_->SetSeriesPen(wxPen(seriesColours_[1], 2), 1);
        // The step of 0.25 is exact in binary, so the loop reaches first exactly: 36 steps give 37
        // points.
        for (double x = c.first - 9.0; x <= c.first; x += 0.25)
            Add(x, std::sin(x), 0.5 * std::cos(0.7 * x));
        ExpectIncrementalEqualsFull(c.added);
    }
}

} // namespace

namespace {

// Refresh only requests a paint. The loop yields at least 20 times and then, while a full repaint
// is still due, up to 400 turns of 5 ms, about 2 s, before giving up.
TEST_F(PlotterFixture, PaintEventsAndRedrawPaintFully)
{
    plotter_->SetXRange(0, 10);
    for (double x : {1.0, 2.0, 3.0})
        Add(x, 0.5, -0.5, true);
    plotter_->Refresh();
    // The toolkit delivers the paint events when the display has answered.
    for (int turn = 0; turn < 20 || (plotter_->Dirty && turn < 400); ++turn) {
        wxYield();
        wxMilliSleep(turn < 20 ? 0 : 5);
    }
    EXPECT_FALSE(plotter_->Dirty);
    EXPECT_EQ(plotter_->SweepCursor.X, 3.0);
    Add(4, 0.5, -0.5, true);
    EXPECT_EQ(plotter_->SweepCursor.X, 4.0);
    // Redraw must clear Dirty by the time it returns, with no event loop turn.
    plotter_->Dirty = true;
    plotter_->Redraw();
    EXPECT_FALSE(plotter_->Dirty);
}

// Five divisions print six labels. Each label, measured in the Y label font, must fit with one
// pixel to spare left of X.to0, which is read after a full paint of the new range.
TEST_F(PlotterFixture, YLabelsFitLeftOfThePlotArea)
{
    const struct {
        double top;
        double bottom;
        std::vector<const char*> labels; // as printed, five divisions
    } cases[] = {
        {123456.0, 0.0, {"0", "2.5e+04", "4.9e+04", "7.4e+04", "9.9e+04", "1.2e+05"}}, // histogram counts
        {20000.0, -20000.0, {"-20000", "-12000", "-4000", "4000", "12000", "20000"}},
        {1.0, 0.0, {"0.00", "0.20", "0.40", "0.60", "0.80", "1.00"}},
    };
    plotter_->LabelsY.Divisions = 5;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.top);
        plotter_->SetYRange(c.top, c.bottom);
        PaintFull();
        // A 1 by 1 bitmap only provides a DC to measure text with.
        wxBitmap bitmap(1, 1, 24);
        wxMemoryDC dc(bitmap);
        dc.SetFont(plotter_->LabelsY.Font);
        for (const char* label : c.labels)
            EXPECT_GE(plotter_->BaseTransform.X.to0 - dc.GetTextExtent(label).GetWidth() - 1, 0)
                << label << " starts left of the window";
    }
}

// Remembers the update region of every paint event.
class RecordingPlotter : public Plotter {
public:
    using Plotter::Plotter;
    // The update box is recorded before the base class paints.
    void OnPaint(wxPaintEvent& event) override
    {
        updates.push_back(GetUpdateRegion().GetBox());
        Plotter::OnPaint(event);
    }
    std::vector<wxRect> updates;
};

TEST_F(PlotterFixture, AFullPaintDueIsRepeatedUntilItCoversTheWholeWindow)
{
    // The default plotter is replaced by a recording one, which needs its own size.
    plotter_->Destroy();
    auto* recording = new RecordingPlotter(frame_, "", 2);
    plotter_ = recording;
    plotter_->SetSize(ChartSize);
    plotter_->SetXRange(0, 100);
    for (double x : {1.0, 2.0, 3.0})
        Add(x, 0.5, -0.5, true);
    // Paint events until none has come for a while (the toolkit delivers them when it likes).
    auto paint = [&] {
        // Waits until 10 turns of 10 ms pass with no new paint event, giving up after 500 turns,
        // about 5 s.
        size_t seen = recording->updates.size();
        for (int turn = 0, quiet = 0; quiet < 10 && turn < 500; ++turn) {
            wxYield();
            wxMilliSleep(10);
            // Any new event resets the quiet count.
            quiet = recording->updates.size() == seen ? quiet + 1 : 0;
            seen = recording->updates.size();
        }
    };
    plotter_->Refresh();
    paint();
    ASSERT_FALSE(plotter_->Dirty);

    // A new range is due in full; the next paint updates only what a closed dialog uncovered.
    plotter_->SetXRange(0, 20);
    recording->updates.clear();
    const wxRect uncovered(100, 80, 120, 90);
    plotter_->RefreshRect(uncovered, false);
    paint();
    ASSERT_FALSE(recording->updates.empty());
    EXPECT_EQ(recording->updates.front(), uncovered);
    EXPECT_EQ(recording->updates.back(), wxRect(plotter_->GetClientSize()))
        << "the whole window painted at last";
    EXPECT_FALSE(plotter_->Dirty);
    EXPECT_EQ(plotter_->SweepCursor.X, 3.0);
    Add(4, 0.5, -0.5, true);
    EXPECT_EQ(plotter_->SweepCursor.X, 4.0) << "incremental drawing goes on over the whole new picture";
}

} // namespace
