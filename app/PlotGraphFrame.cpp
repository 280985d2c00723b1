#include "app/PlotGraphFrame.h"

#include <algorithm>
#include <cmath>

#include <wx/intl.h>
#include <wx/msgdlg.h>
#include <wx/sizer.h>
#include <wx/textdlg.h>

#include "app/Plotter.h"
#include "platform/win32/Timing.h"
#include "ui/OwnEvents.h"

namespace {

constexpr int ChartWidth = 675;
constexpr int ChartHeight = 550;
constexpr int ChartMinimumSize = 350;
constexpr int SeriesPenWidth = 2;
constexpr double InitialTimeRange = 100.0;
constexpr int32_t DefaultGridLines = 10;
constexpr int32_t DefaultLabelDivisions = 5;
constexpr int64_t MicrosecondsPerMillisecond = 1000;
constexpr double SecondsPerMillisecond = 0.001;

const std::vector<ChartMenu>& FrameRateMenus()
{
    static const std::vector<ChartMenu> menus = {
        {wxTRANSLATE("&Close"), {{chartids::CloseChart, wxITEM_NORMAL, wxTRANSLATE("&Close Chart"), ""}}},
        {wxTRANSLATE("&Range"),
         {{chartids::TimeRange, wxITEM_NORMAL, wxTRANSLATE("&Range of Time Axis"), ""},
          {wxID_SEPARATOR, wxITEM_SEPARATOR, "", ""},
          {chartids::HideActionCurve, wxITEM_CHECK, wxTRANSLATE("&Hide Action Curve"),
           wxTRANSLATE("Action curve is not painted."), true}}},
        {wxTRANSLATE("&Paint Mode"),
         {{chartids::IncrementalMode, wxITEM_RADIO, wxTRANSLATE("&Fixed Fast Repaint"),
           wxTRANSLATE("Current time is placed on a cursor.")},
          {chartids::ScrollMode, wxITEM_RADIO, wxTRANSLATE("&Moving"),
           wxTRANSLATE("Current sample is placed on right axis.")}}},
        {wxTRANSLATE("&Clear"),
         {{chartids::ClearChart, wxITEM_NORMAL, wxTRANSLATE("&Clear Chart"), wxTRANSLATE("Erase all chart's data.")}}},
        {wxTRANSLATE("&Hold"),
         {{chartids::HoldChart, wxITEM_CHECK, wxTRANSLATE("&Hold Chart"), wxTRANSLATE("Stop painting chart.")}}},
    };
    return menus;
}

void StartTimerUnlessRunning(wxTimer& timer, int milliseconds)
{
    if (!timer.IsRunning())
        timer.Start(milliseconds, wxTIMER_CONTINUOUS);
}

void StopTimerIfRunning(wxTimer& timer)
{
    if (timer.IsRunning())
        timer.Stop();
}

} // namespace

wxMenu* InstallChartMenus(wxFrame& frame, const std::vector<ChartMenu>& menus, wxMenuItem** holdItem)
{
    auto* bar = new wxMenuBar;
    wxMenu* first = nullptr;
    for (const ChartMenu& menu : menus) {
        auto* built = new wxMenu;
        for (const ChartMenuItem& item : menu.items) {
            if (item.id == wxID_SEPARATOR) {
                built->AppendSeparator();
                continue;
            }
            const wxString help = *item.help ? wxGetTranslation(item.help) : wxString();
            wxMenuItem* added = built->Append(item.id, wxGetTranslation(item.text), help, item.kind);
            if (item.checked)
                added->Check(true);
            if (item.id == chartids::HoldChart && holdItem)
                *holdItem = added;
        }
        bar->Append(built, wxGetTranslation(menu.title));
        if (!first)
            first = built;
    }
    frame.SetMenuBar(bar);
    return first;
}

void LayOutChartFrame(wxFrame& frame, Plotter* plotter)
{
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(plotter, 1, wxEXPAND | wxALL, 0);
    frame.SetMinSize(wxSize(ChartMinimumSize, ChartMinimumSize));
    frame.SetSizer(sizer);
    if (auto* parent = dynamic_cast<wxTopLevelWindow*>(frame.GetParent()))
        frame.SetIcons(parent->GetIcons());
    frame.SetAutoLayout(true);
    frame.Layout();
}

TimeAxisDivisions DivisionsForTimeRange(double seconds)
{
    if (seconds == 9.0)
        return {9, 3};
    if (seconds == 8.0 || seconds == 4.0)
        return {8, 4};
    if (seconds == 6.0 || seconds == 12.0)
        return {12, 6};
    return {DefaultGridLines, DefaultLabelDivisions};
}

bool AskTimeRange(wxWindow* parent, Plotter& plotter)
{
    for (;;) {
        double range[2] = {0.0, 0.0};
        plotter.GetXRange(range);
        wxTextEntryDialog dialog(parent, _("Range of time axis[s]:\n"), _("Set Time Range"),
                                 wxString::FromCDouble(range[1], 2), wxOK | wxCANCEL);
        if (auto* frame = dynamic_cast<wxTopLevelWindow*>(parent))
            dialog.SetIcons(frame->GetIcons());
        if (dialog.ShowModal() != wxID_OK)
            return false;
        double seconds = 0.0;
        if (!dialog.GetValue().ToCDouble(&seconds) || !std::isfinite(seconds) || seconds <= 0.0) {
            wxMessageBox(_("Invalid entry was typed\n"), _("Error"), wxOK | wxICON_ERROR, parent);
            continue;
        }
        plotter.SetXRange(range[0], seconds);
        const TimeAxisDivisions divisions = DivisionsForTimeRange(seconds);
        plotter.GridV.Lines = divisions.gridLines;
        plotter.LabelsX.Divisions = divisions.labelDivisions;
        return true;
    }
}

void ApplyPaintModeCommand(Plotter& plotter, int commandId)
{
    switch (commandId) {
    case chartids::SweepMode:
        plotter.SetMode(Plotter::SweepMode);
        break;
    case chartids::ScrollMode:
        plotter.SetMode(Plotter::ScrollMode);
        break;
    default:
        plotter.SetMode(Plotter::IncrementalMode);
        break;
    }
    plotter.Refresh(false);
}

double ChartClockSeconds()
{
    LARGE_INTEGER counter{0};
    QueryPerformanceCounter(&counter);
    const int64_t milliseconds = counter.QuadPart / MicrosecondsPerMillisecond;
    return static_cast<double>(milliseconds) * SecondsPerMillisecond;
}

wxBEGIN_EVENT_TABLE(PlotGraphFrame, wxFrame)
    EVT_TIMER(chartids::SampleTimer, PlotGraphFrame::OnSampleTimer)
    EVT_TIMER(chartids::RepaintTimer, PlotGraphFrame::OnRepaintTimer)
    EVT_ERASE_BACKGROUND(PlotGraphFrame::OnEraseBackground)
    EVT_BUTTON(chartids::ClearButton, PlotGraphFrame::OnClearChart)
    EVT_BUTTON(chartids::CloseButton, PlotGraphFrame::OnCloseChart)
    EVT_SIZE(PlotGraphFrame::OnSize)
    EVT_MENU(chartids::TimeRange, PlotGraphFrame::OnSetTimeRange)
    EVT_MENU(chartids::CloseChart, PlotGraphFrame::OnCloseChart)
    EVT_ACTIVATE(PlotGraphFrame::OnActivate)
    EVT_CLOSE(PlotGraphFrame::OnCloseWindow)
    EVT_MENU(chartids::SweepMode, PlotGraphFrame::OnPaintMode)
    EVT_MENU(chartids::ScrollMode, PlotGraphFrame::OnPaintMode)
    EVT_MENU(chartids::IncrementalMode, PlotGraphFrame::OnPaintMode)
    EVT_MENU(chartids::ClearChart, PlotGraphFrame::OnClearChart)
    EVT_MENU(chartids::HoldChart, PlotGraphFrame::OnHoldChart)
    EVT_MENU_OPEN(PlotGraphFrame::OnMenuOpen)
wxEND_EVENT_TABLE()

PlotGraphFrame::PlotGraphFrame(wxWindow* parent)
    : wxFrame(parent, wxID_ANY, _("Plotting frame rate [fps]"), wxDefaultPosition, wxSize(ChartWidth, ChartHeight),
              wxDEFAULT_FRAME_STYLE, "frame")
    , membership_(ChartFrameList, this)
    , sampleTimer_(this, chartids::SampleTimer)
    , repaintTimer_(this, chartids::RepaintTimer)
{
    closeMenu_ = InstallChartMenus(*this, FrameRateMenus(), &holdItem_);
    CreateStatusBar(1, wxSTB_SIZEGRIP | wxFULL_REPAINT_ON_RESIZE, 0, "status_line");
    SetStatusText(_("Legend: cyan-video 1; green-video 2"));
    SetBackgroundColour(wxColour(0, 0, 0, wxALPHA_OPAQUE));

    plotter_ = new Plotter(this, " ", 2);
    plotter_->SetSeriesPen(wxPen(NamedColour("GREEN"), SeriesPenWidth, wxPENSTYLE_SOLID), 1);
    plotter_->SetSeriesPen(wxPen(NamedColour("CYAN"), SeriesPenWidth, wxPENSTYLE_SOLID), 0);
    plotter_->SetYRange(1.0, 0.0);
    plotter_->SetXRange(0.0, InitialTimeRange);
    plotter_->GridV.Lines = DefaultGridLines;
    plotter_->LabelsX.Divisions = DefaultLabelDivisions;
    plotter_->GridH.Lines = DefaultGridLines;
    plotter_->LabelsY.Divisions = DefaultLabelDivisions;
    LayOutChartFrame(*this, plotter_);
}

PlotGraphFrame::~PlotGraphFrame()
{
    membership_.Leave();
    StopTimerIfRunning(repaintTimer_);
    StopTimerIfRunning(sampleTimer_);
    plotter_->Clear();
    SendOwnEvent(*this, ChartClosedEvent);
    delete plotter_;
}

void PlotGraphFrame::OnSampleTimer(wxTimerEvent&)
{
    const double values[] = {
        ChartClockSeconds(),
        Source1 ? Source1->Get() : 0.0,
        Source2 ? Source2->Get() : 0.0,
    };
    double yRange[2] = {0.0, 0.0};
    plotter_->GetYRange(yRange);
    const double largest = std::max(values[1], values[2]);
    if (largest > yRange[0])
        plotter_->SetYRange(largest, yRange[1]);
    if (plotter_->SeriesCount() <= 2)
        plotter_->AddPoints(values, true);
}

void PlotGraphFrame::OnRepaintTimer(wxTimerEvent&)
{
    if (!IsIconized() && plotter_->Dirty)
        plotter_->Refresh(false);
}

void PlotGraphFrame::OnEraseBackground(wxEraseEvent&) {}

void PlotGraphFrame::OnClearChart(wxCommandEvent&)
{
    plotter_->Clear();
    plotter_->Refresh(true);
}

void PlotGraphFrame::OnCloseChart(wxCommandEvent& event)
{
    event.StopPropagation();
    StopTimerIfRunning(repaintTimer_);
    SendOwnEvent(*this, ChartClosedEvent);
    Hide();
}

void PlotGraphFrame::OnSize(wxSizeEvent&)
{
    Refresh(true);
    SetAutoLayout(true);
    Layout();
}

void PlotGraphFrame::OnSetTimeRange(wxCommandEvent&) { AskTimeRange(this, *plotter_); }

void PlotGraphFrame::OnActivate(wxActivateEvent& event)
{
    StartSampling();
    StartTimerUnlessRunning(repaintTimer_, TimerMilliseconds);
    event.Skip();
}

void PlotGraphFrame::OnCloseWindow(wxCloseEvent&)
{
    StopTimerIfRunning(repaintTimer_);
    StopTimerIfRunning(sampleTimer_);
    Hide();
    LeaveAndDestroy(membership_, *this);
}

void PlotGraphFrame::OnPaintMode(wxCommandEvent& event)
{
    ApplyPaintModeCommand(*plotter_, event.GetId());
}

void PlotGraphFrame::OnHoldChart(wxCommandEvent& event)
{
    if (event.IsChecked())
        StopTimerIfRunning(sampleTimer_);
    else
        StartTimerUnlessRunning(sampleTimer_, TimerMilliseconds);
}

void PlotGraphFrame::OnMenuOpen(wxMenuEvent& event)
{
    if (event.GetMenu() != closeMenu_)
        return;
    wxCommandEvent close(ChartClosedEvent, GetId());
    OnCloseChart(close);
}

void PlotGraphFrame::StartSampling()
{
    if (!holdItem_->IsChecked())
        StartTimerUnlessRunning(sampleTimer_, TimerMilliseconds);
}
