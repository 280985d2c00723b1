/*
 * Main window: it builds its menus from a table, lays out two camera previews side by side in
 * shaped sizer items, and drives them through a FramePump whose two CameraSlots connect the pump
 * to the global camera tools, previews and freeze items. A device's frame notice goes to a shared
 * FrameNotice that asks the pump for a run, and the pump's callback sends NewFrameEvent to this
 * window; a continuous timer polls as well. The window's place comes from the configuration;
 * StoredFrameExtents and a short-lived timer hold it against frame extents the window manager
 * reports late, and it is written back once on destruction. Menu handlers change view modes,
 * flags, cropping, camera settings, frame-rate measuring and charting, and save or reload the
 * configuration.
 */
#include "app/PelorinMainFrame.h"

#include <wx/dcclient.h>
#include <wx/display.h>
#include <wx/fileconf.h>
#include <wx/icon.h>
#include <wx/intl.h>
#include <wx/log.h>
#include <wx/menu.h>
#include <wx/msgdlg.h>
#include <wx/region.h>
#include <wx/sizer.h>
#include <wx/statusbr.h>
#include <wx/weakref.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "app/AboutDialog.h"
#include "app/CameraPreview.h"
#include "app/ImageFileCommands.h"
#include "app/PlotGraphFrame.h"
#include "app/PlotHistogram.h"
#include "app/VideoSetting.h"
#include "camera/CameraDevice.h"
#include "camera/CameraTool.h"
#include "camera/FrameNotice.h"
#include "camera/MediaSubtypes.h"
#include "ui/OwnEvents.h"
#include "ui/PaintAttributes.h"
#include "ui/ResourceLoaders.h"
#include "ui/WindowRegister.h"

namespace {

// Pixel border on every side of each preview in its sizer item.
constexpr int PreviewBorder = 5;
// Smallest size the restored window may be shrunk to.
constexpr int RestoredMinimumWidth = 300;
constexpr int RestoredMinimumHeight = 180;
// How often and how long a restored window looks for frame extents told late.
constexpr int GeometryCheckMs = 100;
// At 100 ms a check, 100 checks watch the window for about ten seconds after start-up.
constexpr int GeometryChecks = 100;
// The depth below which a device's frames hold no colour, per camera, unless their format is one
// of the colour formats of 12 bits.
constexpr int ColourDepth[CameraPositions] = {12, 16};
// Checked by membership only. A camera 1 device at 8 bits per pixel in VideoFormatRgb8 gives no
// colour warning; the same depth in an unlisted format does, since 8 < 12.
constexpr VideoFormatCode ColourFormatsBelowDepth[] = {VideoFormatRgb8, VideoFormatPlanar420};
// A loaded image is shown in colour only from devices of this depth on.
constexpr int LoadedImageDepth = 24;
// Marked for translation here and translated where a message box uses it.
constexpr char MessageCaption[] = wxTRANSLATE("Tamberlo");

// One menu item. A separator is recognised by its kind, and its other fields are unused.
struct MenuEntry {
    int id; // 0: a separator
    wxItemKind kind;
    const char* text;
    const char* help;
};

constexpr MenuEntry Separator {0, wxITEM_SEPARATOR, nullptr, nullptr};

// One menu: its title and its entries in display order.
struct MenuDefinition {
    const char* title;
    std::initializer_list<MenuEntry> entries;
};

// The menus appear in table order. Consecutive radio entries form one group in the toolkit, so
// each camera's three view modes exclude one another. All texts are looked up in the catalog when
// BuildMenus runs.
const MenuDefinition Menus[] = {
    {wxTRANSLATE("&File"),
        {{IdSaveImage1, wxITEM_NORMAL, wxTRANSLATE("&Save img as .."),
             wxTRANSLATE("Save image 1 into a file specified.")},
            {IdLoadImage, wxITEM_NORMAL, wxTRANSLATE("&Load image"),
                wxTRANSLATE("Stop camera1 and load an image given.")},
            Separator,
            {IdSaveImage2, wxITEM_NORMAL, wxTRANSLATE("&Save img2 as .."),
                wxTRANSLATE("Save image 2 into a file specified.")},
            Separator,
            {IdSaveConfig, wxITEM_NORMAL, wxTRANSLATE("&Save Config"),
                wxTRANSLATE("Save configuration to ini file.")},
            {IdReloadConfig, wxITEM_NORMAL, wxTRANSLATE("&Reload Config"),
                wxTRANSLATE("Reload configuration from ini file.")},
            Separator, {IdExit, wxITEM_NORMAL, wxTRANSLATE("&Exit"), wxTRANSLATE("Exit application.")}}},
    {wxTRANSLATE("&Settings"),
        {{IdSettingsCamera1, wxITEM_NORMAL, wxTRANSLATE("&Camera 1"), wxTRANSLATE("Setup of 1st camera.")},
            {IdSettingsCamera2, wxITEM_NORMAL, wxTRANSLATE("&Camera 2"), wxTRANSLATE("Setup of 2nd camera.")},
            Separator,
            {IdMeasureFrameRate, wxITEM_CHECK, wxTRANSLATE("&Measure framerate"),
                wxTRANSLATE("Measure framerate.")},
            {IdChartFrameRate, wxITEM_NORMAL, wxTRANSLATE("Ch&art framerate"),
                wxTRANSLATE("Show chart with a framerate.")},
            {IdToggleStatusBar, wxITEM_CHECK, wxTRANSLATE("&Toggle statusbar"),
                wxTRANSLATE("Show/Hide statusbar.")},
            Separator,
            {IdFactoryDefaults, wxITEM_NORMAL, wxTRANSLATE("&Set Factory Defaults"),
                wxTRANSLATE("Set default values for all options.")}}},
    {wxTRANSLATE("&Camera"),
        {{IdThresholded1, wxITEM_RADIO, wxTRANSLATE("&Thresholded"), wxTRANSLATE("Paint B&W image.")},
            {IdRawGray1, wxITEM_RADIO, wxTRANSLATE("&Raw gray"), wxTRANSLATE("Paint gray image.")},
            {IdRawColour1, wxITEM_RADIO, wxTRANSLATE("&Raw color"), wxTRANSLATE("Paint color image.")},
            Separator, {IdStopImage1, wxITEM_CHECK, wxTRANSLATE("&Stop image"), wxTRANSLATE("Stop image.")},
            {IdVFlip1, wxITEM_CHECK, wxTRANSLATE("&Vertical flip"), wxTRANSLATE("Vertical flip image.")},
            {IdHFlip1, wxITEM_CHECK, wxTRANSLATE("&Horizontal flip"), wxTRANSLATE("Horizontal flip image.")},
            {IdFilter1, wxITEM_CHECK, wxTRANSLATE("&Filter image"), wxTRANSLATE("Filter image data.")},
            {IdRectangle1, wxITEM_CHECK, wxTRANSLATE("&Rectangle"),
                wxTRANSLATE("Cut image to rectangle shape.")},
            {IdHistogram1, wxITEM_NORMAL, wxTRANSLATE("&Histogram"), wxTRANSLATE("Show histogram.")},
            {IdCircleSearch, wxITEM_CHECK, wxTRANSLATE("&Circle search"),
                wxTRANSLATE("Search for a ball.")}}},
    {wxTRANSLATE("&Camera 2"),
        {{IdThresholded2, wxITEM_RADIO, wxTRANSLATE("&Thresholded"), wxTRANSLATE("Paint B&W image.")},
            {IdRawGray2, wxITEM_RADIO, wxTRANSLATE("&Raw gray"), wxTRANSLATE("Paint gray image.")},
            {IdRawColour2, wxITEM_RADIO, wxTRANSLATE("&Raw color"), wxTRANSLATE("Paint color image.")},
            Separator, {IdStopImage2, wxITEM_CHECK, wxTRANSLATE("&Stop image"), wxTRANSLATE("Stop image.")},
            {IdVFlip2, wxITEM_CHECK, wxTRANSLATE("&Vertical flip"), wxTRANSLATE("Vertical flip image.")},
            {IdHFlip2, wxITEM_CHECK, wxTRANSLATE("&Horizontal flip"), wxTRANSLATE("Horizontal flip image.")},
            {IdFilter2, wxITEM_CHECK, wxTRANSLATE("&Filter image"), wxTRANSLATE("Filter image data.")},
            {IdRectangle2, wxITEM_CHECK, wxTRANSLATE("&Rectangle"),
                wxTRANSLATE("Cut image to rectangle shape.")},
            {IdHistogram2, wxITEM_NORMAL, wxTRANSLATE("&Histogram"), wxTRANSLATE("Show histogram.")},
            {IdHideCamera2, wxITEM_NORMAL, wxTRANSLATE("&Hide"), wxTRANSLATE("Hide camera canvas.")}}},
    {wxTRANSLATE("&Help"),
        {{IdAbout, wxITEM_NORMAL, wxTRANSLATE("&About"), wxTRANSLATE("About the Orvelle.")}}},
};

// The per-camera items: view modes, flags and the picture freeze, indexed by camera.
struct CameraItems {
    // The command ids of one camera's items, so that handlers shared by both cameras can tell
    // which item fired.
    int thresholded, grey, colour, stop, flipV, flipH, filter, rectangle;
};
// The row index is the camera position: 0 for camera 1, 1 for camera 2.
constexpr CameraItems ItemsOf[CameraPositions] = {
    {IdThresholded1, IdRawGray1, IdRawColour1, IdStopImage1, IdVFlip1, IdHFlip1, IdFilter1, IdRectangle1},
    {IdThresholded2, IdRawGray2, IdRawColour2, IdStopImage2, IdVFlip2, IdHFlip2, IdFilter2, IdRectangle2},
};

// Which camera and which item a command id belongs to, by the table above.
size_t CameraOfItem(int id)
{
    // Any id inside the numeric range IdThresholded2..IdHideCamera2 counts as camera 2's; every
    // other id counts as camera 1's. So IdFilter2 gives 1 and IdFilter1 gives 0.
    return id >= IdThresholded2 && id <= IdHideCamera2 ? 1 : 0;
}

// The table texts are UTF-8 and are looked up in the loaded catalogs.
wxString Translated(const char* text)
{
    return wxGetTranslation(wxString::FromUTF8(text));
}

// A zero side gives a square 1.0. The height's sign is dropped and the width's is not: 640 by -480
// gives 640 / 480 = 1.333.
double AspectRatio(int width, int height)
{
    if (width == 0 || height == 0)
        return 1.0;
    return static_cast<double>(width) / std::abs(static_cast<double>(height));
}

// Every display's work area: its rectangle less the desktop's panels.
std::vector<wxRect> WorkAreas()
{
    // One rectangle per display, in the toolkit's display order, for FitGeometry to keep the
    // window on screen.
    std::vector<wxRect> areas;
    for (unsigned index = 0; index < wxDisplay::GetCount(); ++index)
        areas.push_back(wxDisplay(index).GetClientArea());
    return areas;
}

// The device's current width, height, depth and frame rate, for comparing with a configured mode.
DeviceMode ModeOf(const CameraDevice& device)
{
    return {
        device.GetWidth(), device.GetHeight(), device.GetBitsPerPixel(), device.GetFrameRate(CurrentRate)};
}

// The window manager's frame sizes, stored beside the main window's place. Known before the
// window is shown, they let the toolkit show it at once at its restored outer size; unknown, it
// first realises the window at a placeholder size and waits for the window manager to tell them.
class StoredFrameExtents final : public wxTopLevelWindow::GeometrySerializer {
public:
    // The position is the one RestoreGeometry has already fitted, not the one stored in the file.
    StoredFrameExtents(wxConfigBase& config, wxPoint position)
        : config_(config)
        , position_(position)
    {
    }

    // Forgets what an earlier run stored: without a window manager there are none to store.
    void Clear() const
    {
        // Removes each of the four extent keys, so that a run whose toolkit knows no extents
        // leaves none behind.
        for (const char* key : Keys)
            config_.DeleteEntry(Path(key));
    }
    // Place and size are written with the rest of the settings; only the extents are written here.
    bool SaveField(const wxString& name, int value) const override
    {
        // Only the four extent names are written; every other field is dropped. The method returns
        // true for every name.
        if (IsExtent(name))
            config_.Write(Path(name), static_cast<long>(value));
        return true;
    }
    // x and y are answered from the position given at construction. An extent is accepted only
    // when it is stored and lies within 0..MaxExtent, so a stored 250 is refused, and any other
    // name gets false.
    bool RestoreField(const wxString& name, int* value) override
    {
        if (name == "x" || name == "y") {
            *value = name == "x" ? position_.x : position_.y;
            return true;
        }
        long stored = 0;
        if (!IsExtent(name) || !config_.Read(Path(name), &stored) || stored < 0 || stored > MaxExtent)
            return false;
        *value = static_cast<int>(stored);
        return true;
    }

private:
    // Stored as /MainFrame/decor_l and so on, beside the window's place.
    static constexpr const char* Keys[] = {"decor_l", "decor_r", "decor_t", "decor_b"};
    static constexpr long MaxExtent = 200; // wider than any window frame

    static bool IsExtent(const wxString& name)
    {
        return std::any_of(std::begin(Keys), std::end(Keys), [&](const char* key) { return name == key; });
    }
    static wxString Path(const wxString& name) { return "/MainFrame/" + name; }

    // A reference: both users keep the store and this object on the stack within one call.
    wxConfigBase& config_;
    wxPoint position_;
};

} // namespace

// One camera position as the pump sees it: the camera's tool, its preview and its freeze item.
class PelorinMainFrame::CameraSlot final : public PumpedCamera {
public:
    // Holds the frame by reference; the frame owns the slot through slots_.
    CameraSlot(PelorinMainFrame& frame, size_t camera)
        : frame_(frame)
        , camera_(camera)
    {
    }

    CameraTool& Tool() override { return frame_.Tool(camera_); }
    // The camera's Stop image check item freezes its picture.
    bool Frozen() const override { return frame_.Checked(ItemsOf[camera_].stop); }
    bool PreviewShown() const override { return Preview().IsShown(); }
    // While the window is not minimised the picture always counts as watched. While it is
    // minimised, only a histogram of the preview's raster that is shown on screen keeps it
    // watched.
    bool PictureWatched() const override
    {
        if (!frame_.IsIconized())
            return true;
        const PlotHistogram* histogram = FindHistogramWindow(Preview().GetRaster());
        return histogram && histogram->IsShownOnScreen();
    }
    // Returns false, leaving any waiting histogram in place, when the preview converted nothing.
    // After a conversion, a histogram still waiting gets the new raster, and the preview's sizer
    // item takes the tool's last picture shape.
    bool UpdatePreview(bool release) override
    {
        if (!Preview().UpdateImage(release))
            return false;
        if (PlotHistogram* histogram = WaitingHistogram())
            histogram->SetSource(Preview().GetRaster());
        // Cleared whether or not the histogram still existed, so it is waited for over one
        // conversion only.
        waitingHistogram_ = nullptr;
        frame_.FollowPictureShape(camera_);
        return true;
    }
    // Colour or grey follows the preview's view mode.
    void NotifyHistogram() override
    {
        ::NotifyHistogram(Preview().GetRaster(), Preview().GetViewMode() == ViewColour);
    }
    void RefreshPreview() override { Preview().ShowNewPicture(); }

    // A histogram that let go of the preview's raster takes the next picture the preview converts.
    void AwaitPicture(PlotHistogram& histogram) { waitingHistogram_ = &histogram; }
    // The weak reference alone may point at a window that is closing; HistogramList membership is
    // checked too, and null is returned otherwise.
    PlotHistogram* WaitingHistogram() const
    {
        return HistogramList.Contains(waitingHistogram_) ? waitingHistogram_.get() : nullptr;
    }

private:
    CameraPreview& Preview() const { return *frame_.previews_[camera_]; }

    PelorinMainFrame& frame_;
    size_t camera_;
    // Becomes null by itself when the histogram window is destroyed.
    wxWeakRef<PlotHistogram> waitingHistogram_;
};

// Order matters here. Slots come before the pump, which keeps references to them, and the pump
// before the notice that calls it. The previews are created after the menus, so the stored
// geometry is restored before LoadConfig changes modes. Events are bound and the pump timer
// started only once everything exists.
PelorinMainFrame::PelorinMainFrame(const wxString& title, const wxPoint& position, const wxSize& size)
    : wxFrame(nullptr, wxID_ANY, title, position, size, wxDEFAULT_FRAME_STYLE | wxTAB_TRAVERSAL, "frame")
    , pumpTimer_(this, IdPumpTimer)
    , rateTimer_(this, IdRateTimer)
    , geometryTimer_(this, IdGeometryTimer)
{
    // OnPaint paints the whole background itself, so the toolkit does not erase it first.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    KeepThemeAttributes(*this);
    for (size_t camera = 0; camera < CameraPositions; ++camera)
        slots_[camera] = std::make_unique<CameraSlot>(*this, camera);
    // A camera's frame notice asks for a pump run; on the GUI thread it arrives as NewFrameEvent.
    pump_ = std::make_unique<FramePump>(*slots_[0], *slots_[1], [this] { SendNewFrameEvent(this); });
    // Shared because devices are given lambdas holding a copy of it (OnCameraModeChanged). A
    // device that outlives the window then calls an emptied notice, not this window.
    frameNotice_ = std::make_shared<FrameNotice>();
    frameNotice_->Set([this] { pump_->RequestRun(); });

    BuildMenus();
    CreateStatusBar(1, wxSTB_SIZEGRIP | wxFULL_REPAINT_ON_RESIZE, wxID_ANY, "status_line");
    SetStatusText(_("Welcome to Orvelle!"), 0);

    auto* previewBox = new wxBoxSizer(wxHORIZONTAL);
    for (size_t camera = 0; camera < CameraPositions; ++camera) {
        // Each preview works on the global tool of its position.
        previews_[camera] = new CameraPreview(this, &Tool(camera));
        // Shaped without expanding: a shaped item that expands must have proportion 0.
        previewItems_[camera] = previewBox->Add(
            previews_[camera], 1, wxSHAPED | wxALL | wxALIGN_CENTER_VERTICAL, PreviewBorder);
    }
    auto* windowBox = new wxBoxSizer(wxHORIZONTAL);
    SetSizer(windowBox);
    windowBox->Add(previewBox, 1, wxEXPAND | wxALL, 0);

    wxIcon icon;
    if (LoadIconResource("ball", &icon))
        SetIcon(icon);
    RestoreGeometry();
    LoadConfig();
    // Preview 2 is hidden when there is no second device, or when it is the same device as camera
    // 1. LoadConfig may already have hidden it.
    if (!Device(1) || Device(1) == Device(0))
        previews_[1]->Hide();
    // Without the bitmap, background_ stays invalid and OnPaint clears to the background colour
    // instead.
    if (!LoadBitmapSearch("bcgmodra.bmp", &background_))
        background_ = wxBitmap();
    // The chart's sources start at zero until the first rate tick.
    for (DoublePoint& point : ratePoints_)
        point.Set(0.0);
    Layout();
    // Sets each preview's aspect ratio from its device and hands every device the frame notice.
    SendModeChanged();

    Bind(wxEVT_TIMER, &PelorinMainFrame::OnFrameTimer, this, IdPumpTimer);
    Bind(NewFrameEvent, &PelorinMainFrame::OnNewFrame, this);
    Bind(wxEVT_TIMER, &PelorinMainFrame::OnRateTimer, this, IdRateTimer);
    Bind(wxEVT_TIMER, &PelorinMainFrame::OnGeometryTimer, this, IdGeometryTimer);
    Bind(CameraModeChangedEvent, &PelorinMainFrame::OnCameraModeChanged, this);
    Bind(CameraSelectedEvent, &PelorinMainFrame::OnCameraSelected, this);
    Bind(wxEVT_PAINT, &PelorinMainFrame::OnPaint, this);
    Bind(wxEVT_SIZE, &PelorinMainFrame::OnSize, this);
    Bind(wxEVT_MOVE, &PelorinMainFrame::OnMove, this);
    Bind(wxEVT_ICONIZE, &PelorinMainFrame::OnIconize, this);
    // Polling starts, and the pump runs only from here on.
    pumpTimer_.Start(PumpIntervalMs, wxTIMER_CONTINUOUS);
    pump_->SetEnabled(true);
}

// The notice is emptied first so no device call reaches the pump. Then the pump, timers and
// devices stop. A chart is deleted only while ChartFrameList still lists it, since it may have
// been closed already. Geometry is written unless Destroy already did it.
PelorinMainFrame::~PelorinMainFrame()
{
    // Devices this window gave its notice to may outlive it: emptied, the notice no longer
    // reaches this window, and no call of it is under way any more.
    frameNotice_->Set(nullptr);
    pump_->SetEnabled(false);
    pumpTimer_.Stop();
    rateTimer_.Stop();
    for (size_t camera = 0; camera < CameraPositions; ++camera) {
        if (CameraDevice* device = Device(camera))
            device->Stop(false);
    }
    if (ChartFrameList.Contains(chart_)) {
        chart_->Hide();
        delete chart_;
    }
    chart_ = nullptr;
    WriteGeometryOnce();
}

bool PelorinMainFrame::Destroy()
{
    // The toolkit hides a window it destroys while another is shown: its geometry is taken first.
    WriteGeometryOnce();
    return wxFrame::Destroy();
}

// Items are appended in table order. Toggle statusbar starts checked because the constructor
// creates the bar right after. The lambdas read previews_ when a command comes, after the
// constructor has filled it.
void PelorinMainFrame::BuildMenus()
{
    auto* bar = new wxMenuBar;
    for (const MenuDefinition& definition : Menus) {
        auto* menu = new wxMenu;
        for (const MenuEntry& entry : definition.entries) {
            if (entry.kind == wxITEM_SEPARATOR)
                menu->AppendSeparator();
            else
                menu->Append(entry.id, Translated(entry.text), Translated(entry.help), entry.kind);
        }
        bar->Append(menu, Translated(definition.title));
    }
    SetMenuBar(bar);
    bar->Check(IdToggleStatusBar, true);

    Bind(
        wxEVT_MENU, [this](wxCommandEvent&) { SaveImageCommand(*this, previews_[0], 1); }, IdSaveImage1);
    Bind(
        wxEVT_MENU, [this](wxCommandEvent&) { SaveImageCommand(*this, previews_[1], 2); }, IdSaveImage2);
    Bind(
        wxEVT_MENU, [this](wxCommandEvent&) { LoadImageCommand(*this, previews_[0]); }, IdLoadImage);
    Bind(
        wxEVT_MENU, [this](wxCommandEvent&) { ShowHistogram(0); }, IdHistogram1);
    Bind(
        wxEVT_MENU, [this](wxCommandEvent&) { ShowHistogram(1); }, IdHistogram2);
    Bind(wxEVT_MENU, &PelorinMainFrame::OnAbout, this, IdAbout);
    Bind(wxEVT_MENU, &PelorinMainFrame::OnCameraSettings, this, IdSettingsCamera1);
    Bind(wxEVT_MENU, &PelorinMainFrame::OnCameraSettings, this, IdSettingsCamera2);
    Bind(wxEVT_MENU, &PelorinMainFrame::OnChartFrameRate, this, IdChartFrameRate);
    Bind(wxEVT_MENU, &PelorinMainFrame::OnSaveConfig, this, IdSaveConfig);
    Bind(wxEVT_MENU, &PelorinMainFrame::OnReloadConfig, this, IdReloadConfig);
    Bind(wxEVT_MENU, &PelorinMainFrame::OnQuit, this, IdExit);
    Bind(wxEVT_MENU, &PelorinMainFrame::OnMeasureFrameRate, this, IdMeasureFrameRate);
    Bind(wxEVT_MENU, &PelorinMainFrame::OnToggleStatusBar, this, IdToggleStatusBar);
    Bind(wxEVT_MENU, &PelorinMainFrame::OnFactoryDefaults, this, IdFactoryDefaults);
    Bind(wxEVT_MENU, &PelorinMainFrame::OnCircleSearch, this, IdCircleSearch);
    Bind(wxEVT_MENU, &PelorinMainFrame::OnHideCamera2, this, IdHideCamera2);
    // Both cameras' view, flag, freeze and rectangle items share handlers, which find the camera
    // with CameraOfItem.
    for (const CameraItems& items : ItemsOf) {
        for (int id : {items.thresholded, items.grey, items.colour})
            Bind(wxEVT_MENU, &PelorinMainFrame::OnViewCommand, this, id);
        for (int id : {items.flipV, items.flipH, items.filter})
            Bind(wxEVT_MENU, &PelorinMainFrame::OnFlagCommand, this, id);
        Bind(wxEVT_MENU, &PelorinMainFrame::OnStopImage, this, items.stop);
        Bind(wxEVT_MENU, &PelorinMainFrame::OnRectangle, this, items.rectangle);
    }
}

// Without a store the window keeps the position and size it was constructed with. Otherwise the
// stored geometry is fitted to the current displays before use.
void PelorinMainFrame::RestoreGeometry()
{
    wxConfigBase* config = wxConfigBase::Get(false);
    if (!config)
        return;
    const WindowGeometry geometry = FitGeometry(ReadWindowGeometry(*config), WorkAreas());
    StoredFrameExtents extents(*config, wxPoint(geometry.x, geometry.y));
    RestoreToGeometry(extents); // moves the window and gives it the stored frame extents
    // Without stored extents the toolkit would hold the window back until the window manager
    // tells them, then show it at a size it has not yet taken, too small for the menu bar. Shown
    // at once instead, it takes its size back on its first move.
    m_deferShow = false;
    // The minimum size is set before the restored size, which it then bounds.
    SetMinSize(wxSize(RestoredMinimumWidth, RestoredMinimumHeight));
    SetSize(geometry.width, geometry.height);
    // Kept until frame extents are known; HoldRestoredGeometry pulls the window back to it.
    restoredGeometry_ = wxRect(geometry.x, geometry.y, geometry.width, geometry.height);
    // A window manager may tell the extents after the window's last move; the toolkit then widens
    // the window by them with no event of its own.
    geometryChecksLeft_ = GeometryChecks;
    geometryTimer_.Start(GeometryCheckMs, wxTIMER_CONTINUOUS);
}

// Stops once HoldRestoredGeometry has seen extents and dropped the target, or after the last of
// the checks.
void PelorinMainFrame::OnGeometryTimer(wxTimerEvent&)
{
    HoldRestoredGeometry();
    if (!restoredGeometry_ || --geometryChecksLeft_ <= 0)
        geometryTimer_.Stop();
}

// Skipped so the toolkit still handles the move, and each move is checked against the restored
// rectangle.
void PelorinMainFrame::OnMove(wxMoveEvent& event)
{
    event.Skip();
    HoldRestoredGeometry();
}

// Does nothing after the target is dropped or while the window is hidden. Until extents show up,
// each call puts the window back to the wanted rectangle. The call that first sees extents drops
// the target but still corrects once.
void PelorinMainFrame::HoldRestoredGeometry()
{
    if (!restoredGeometry_ || !IsShown())
        return;
    const wxRect wanted = *restoredGeometry_;
    // Frame extents the window manager tells late widen the window by them once more.
    const bool extentsKnown = m_decorSize.left || m_decorSize.right || m_decorSize.top || m_decorSize.bottom;
    if (extentsKnown)
        restoredGeometry_.reset();
    // Set once the window manager has finished placing the window: setting it from within its
    // first configure notification upsets the toolkit's size bookkeeping.
    if (GetRect() != wanted)
        CallAfter([this, wanted] { SetSize(wanted); });
}

// Camera 0 maps to Tool1 of the global executor; any other position maps to Tool2.
CameraTool& PelorinMainFrame::Tool(size_t camera) const
{
    CamRtExec& exec = GlobalCamRtExec();
    return camera == 0 ? exec.Tool1 : exec.Tool2;
}

CameraDevice* PelorinMainFrame::Device(size_t camera) const
{
    return Tool(camera).Device;
}

// Needs the menu bar, which BuildMenus sets before any handler can run.
bool PelorinMainFrame::Checked(int id) const
{
    return GetMenuBar()->IsChecked(id);
}

// 640 by 480 gives the shaped item a ratio of 1.333.
void PelorinMainFrame::SetAspectRatio(size_t camera, int width, int height)
{
    previewItems_[camera]->SetRatio(static_cast<float>(AspectRatio(width, height)));
}

// Called after every conversion; layout and repaint run only when the picture's ratio really
// changed, compared as float.
void PelorinMainFrame::FollowPictureShape(size_t camera)
{
    const auto ratio = static_cast<float>(AspectRatio(Tool(camera).LastWidth, Tool(camera).LastHeight));
    if (previewItems_[camera]->GetRatio() == ratio)
        return;
    previewItems_[camera]->SetRatio(ratio);
    Layout();
    Refresh();
}

// The handler is called directly, not posted, so aspect ratios and notices are in place before the
// caller goes on.
void PelorinMainFrame::SendModeChanged()
{
    wxCommandEvent event(CameraModeChangedEvent, GetId());
    event.SetEventObject(this);
    OnCameraModeChanged(event);
}

// The device is stopped before the mode is set and restarted after it. Ratios and notices are then
// redone, and every open settings window shows the new mode.
void PelorinMainFrame::Remode(CameraDevice& device, const CameraModeSettings& mode)
{
    device.Stop(false);
    device.SetVideoMode(mode.width, mode.height, mode.depth, mode.frameRate);
    device.Start();
    SendModeChanged();
    for (VideoSetting* window : VideoSettingList.Windows())
        window->UpdateFields();
}

// Check items are touched only where they differ. A view mode with no radio item, such as the
// loaded-image view, leaves the radio group as it was.
void PelorinMainFrame::ApplyPreviewSettings(size_t camera, const PreviewSettings& settings)
{
    CameraPreview& preview = *previews_[camera];
    preview.ViewMode = settings.viewMode;
    preview.FlipV = settings.flipV;
    preview.FlipH = settings.flipH;
    const CameraItems& items = ItemsOf[camera];
    wxMenuBar& bar = *GetMenuBar();
    if (bar.IsChecked(items.flipV) != (settings.flipV != 0))
        bar.Check(items.flipV, settings.flipV != 0);
    if (bar.IsChecked(items.flipH) != (settings.flipH != 0))
        bar.Check(items.flipH, settings.flipH != 0);
    const struct {
        int viewMode;
        int item;
    } radios[] = {{ViewGrey, items.grey}, {ViewThreshold, items.thresholded}, {ViewColour, items.colour}};
    for (const auto& radio : radios)
        if (settings.viewMode == radio.viewMode)
            bar.Check(radio.item, true);
}

// The timer period is set even without a store. The previews' current settings go to ReadSettings
// with the store. Camera 1 is re-moded only when its mode differs. Camera 2 is hidden or re-moded
// only when it is a device of its own. Preview settings are applied to both cameras.
void PelorinMainFrame::LoadConfig()
{
    CamRtExec& exec = GlobalCamRtExec();
    exec.SetPeriod();
    wxConfigBase* config = wxConfigBase::Get(false);
    if (!config)
        return;
    PreviewSettings current[CameraPositions];
    for (size_t camera = 0; camera < CameraPositions; ++camera)
        current[camera] = {previews_[camera]->ViewMode, previews_[camera]->FlipV, previews_[camera]->FlipH};
    const LoadedSettings loaded = ReadSettings(*config, current);

    if (exec.ThresholdRef)
        exec.ThresholdRef->Set(loaded.threshold);
    if (CameraDevice* device = Device(0); device && ModeDiffers(ModeOf(*device), loaded.cameraModes[0]))
        Remode(*device, loaded.cameraModes[0]);
    ApplyPreviewSettings(0, loaded.previews[0]);

    // A device that also serves camera 1 keeps camera 1's mode.
    if (CameraDevice* device = Device(1); device && device != Device(0)) {
        if (!loaded.camera2Visible) {
            if (previews_[1]->IsShown()) {
                // Goes through the Hide handler so the device is stopped and the layout redone as
                // for the menu item.
                wxCommandEvent hide(wxEVT_MENU, IdHideCamera2);
                OnHideCamera2(hide);
            }
        } else if (ModeDiffers(ModeOf(*device), loaded.cameraModes[1])) {
            Remode(*device, loaded.cameraModes[1]);
        }
    }
    ApplyPreviewSettings(1, loaded.previews[1]);
}

// A mode is recorded only for a device with a positive width and a non-zero height; otherwise that
// camera keeps SavedSettings' default. The geometry is the window's current outer place and size.
SavedSettings PelorinMainFrame::CurrentSettings() const
{
    CamRtExec& exec = GlobalCamRtExec();
    SavedSettings settings;
    settings.timerPeriod = exec.RequestedPeriod;
    if (exec.ThresholdRef)
        settings.threshold = exec.ThresholdRef->Get();
    for (size_t camera = 0; camera < CameraPositions; ++camera) {
        if (const CameraDevice* device = Device(camera);
            device && device->GetWidth() > 0 && device->GetHeight() != 0)
            settings.cameraModes[camera] = CameraModeSettings {device->GetWidth(), device->GetHeight(),
                device->GetBitsPerPixel(), device->GetFrameRate(CurrentRate)};
        const CameraPreview& preview = *previews_[camera];
        settings.previews[camera] = {preview.ViewMode, preview.FlipV, preview.FlipH};
    }
    settings.camera2Visible = previews_[1]->IsShown();
    const wxPoint position = GetPosition();
    const wxSize size = GetSize();
    settings.geometry = {position.x, position.y, size.x, size.y};
    return settings;
}

// Runs once at most, whether it is reached from Destroy or from the destructor. A minimised
// window's geometry is not stored. Old extents are cleared before SaveGeometry writes the
// toolkit's current ones through SaveField.
void PelorinMainFrame::WriteGeometryOnce()
{
    wxConfigBase* config = wxConfigBase::Get(false);
    if (geometryWritten_ || !config || IsIconized())
        return;
    geometryWritten_ = true;
    const wxPoint position = GetPosition();
    const wxSize size = GetSize();
    WriteWindowGeometry(*config, {position.x, position.y, size.x, size.y});
    const StoredFrameExtents extents(*config, position);
    extents.Clear();
    SaveGeometry(extents);
}

// Reuses the window already plotting the preview's raster, or one waiting for its next picture,
// before creating a new one. Camera 1's new window gets an empty title.
void PelorinMainFrame::ShowHistogram(size_t camera)
{
    CameraPreview* preview = previews_[camera];
    if (!preview)
        return;
    PlotHistogram* window = FindHistogramWindow(preview->GetRaster());
    if (!window)
        window = slots_[camera]->WaitingHistogram();
    if (!window) {
        window = new PlotHistogram(camera == 0 ? wxString() : _("Histogram 2"), this);
        window->SetSource(preview->GetRaster());
    }
    window->Show();
    window->SetFocus();
}

void PelorinMainFrame::OnAbout(wxCommandEvent&)
{
    AboutDialog dialog(this, _("About Orvelle"));
    dialog.SetText(wxGetTranslation(AboutText));
    dialog.Layout();
    dialog.ShowModal();
}

// Clearing ConfigFileMissing after writing every group lets Reload Config load without the
// completeness check. wxLogNull silences the toolkit's own error during Flush.
void PelorinMainFrame::OnSaveConfig(wxCommandEvent&)
{
    wxConfigBase* config = wxConfigBase::Get(false);
    if (!config) {
        wxMessageBox(_("Cannot obtain manipulation object for pelorin.ini file."), _("Tamberlo"),
            wxOK | wxICON_EXCLAMATION, this);
        return;
    }
    WriteSettings(*config, CurrentSettings());
    ConfigFileMissing = false;
    bool flushed = false;
    {
        const wxLogNull quiet; // our own message says it
        flushed = config->Flush();
    }
    if (!flushed)
        wxMessageBox(_("Cannot save pelorin.ini file."), _("Tamberlo"), wxOK | wxICON_EXCLAMATION, this);
}

// Loads when the file had its groups at start-up, or when they are complete now; otherwise it only
// warns and nothing changes.
void PelorinMainFrame::OnReloadConfig(wxCommandEvent&)
{
    wxConfigBase* config = wxConfigBase::Get(false);
    if (!config)
        return;
    if (!ConfigFileMissing || ConfigGroupsComplete(*config))
        LoadConfig();
    else
        wxMessageBox(_("File pelorin.ini does not exist,\nor there are missing items inside pelorin.ini."),
            _("Tamberlo"), wxOK | wxICON_EXCLAMATION, this);
}

void PelorinMainFrame::OnFrameTimer(wxTimerEvent&)
{
    pump_->Run();
    WatchStreams();
}

// Reacts only to changes: a camera's fault is compared with the last one seen. On a change the
// preview is marked stopped or live and a recovery is announced; then the notices of stopped
// cameras replace that text, and open settings windows refresh. A missing device counts as having
// no fault.
void PelorinMainFrame::WatchStreams()
{
    bool changed = false;
    for (size_t camera = 0; camera < CameraPositions; ++camera) {
        const CameraDevice* device = Device(camera);
        const StreamFault fault = device ? device->GetStreamFault() : StreamFault::None;
        if (fault == streamFaults_[camera])
            continue;
        streamFaults_[camera] = fault;
        previews_[camera]->SetStreamStopped(fault != StreamFault::None);
        changed = true;
        if (fault == StreamFault::None && device)
            SetStatusText(wxString::Format(_("Camera %d (%s) is live again."), static_cast<int>(camera + 1),
                wxString::FromUTF8(device->GetName())));
    }
    if (!changed)
        return;
    // With no camera stopped the notices are empty, so a live-again message stays shown.
    if (const wxString notices = StreamStatus(std::nullopt); !notices.empty())
        SetStatusText(notices);
    for (VideoSetting* window : VideoSettingList.Windows())
        window->UpdateFields();
}

// Builds two texts: a full one with each stopped camera's reason and name plus, when counts are
// given, both frame rates, and a brief one per stopped camera. The brief text is used only when
// two cameras are stopped and the full one is too wide for the bar; with one stopped camera the
// full text is always returned.
wxString PelorinMainFrame::StreamStatus(const std::optional<std::array<int, CameraPositions>>& counts) const
{
    const auto append = [](wxString& text, const wxString& part) {
        // Non-empty parts are joined with two spaces, and an empty part adds nothing.
        text += (text.empty() || part.empty() ? "" : "  ") + part;
    };
    wxString whole, brief;
    int stopped = 0;
    for (size_t camera = 0; camera < CameraPositions; ++camera) {
        const CameraDevice* device = Device(camera);
        const StreamFault fault = streamFaults_[camera];
        if (!device || fault == StreamFault::None)
            continue;
        ++stopped;
        const int number = static_cast<int>(camera + 1);
        // The reason before the device's name: a narrow status bar cuts the name off first.
        append(whole,
            wxString::Format(_("Camera %d stopped: %s (%s)."), number, StreamFaultText(fault),
                wxString::FromUTF8(device->GetName())));
        const wxString briefReason = StreamFaultText(fault, FaultWording::Brief);
        append(brief,
            counts ? wxString::Format(_("Camera %d: %s, %d fps."), number, briefReason, (*counts)[camera])
                   : wxString::Format(_("Camera %d: %s."), number, briefReason));
    }
    // A stopped camera's notice comes first, where the bar has room for it.
    if (counts)
        append(whole, wxString::Format(_("Frame rate #1:%d; Frame rate #2:%d"), (*counts)[0], (*counts)[1]));
    return stopped < 2 || FitsStatusBar(whole) ? whole : brief;
}

// No bar or no first field counts as not fitting. The text is measured in the bar's font against
// the field width less the border on both sides.
bool PelorinMainFrame::FitsStatusBar(const wxString& text) const
{
    wxStatusBar* bar = GetStatusBar();
    wxRect field;
    if (!bar || !bar->GetFieldRect(0, field))
        return false;
    wxClientDC dc(bar);
    dc.SetFont(bar->GetFont());
    return dc.GetTextExtent(text).x <= field.width - 2 * bar->GetBorderX();
}

void PelorinMainFrame::OnNewFrame(wxCommandEvent& event)
{
    event.Skip();
    pump_->Run();
    WatchStreams();
    // The timer polls only while no frame notice comes: each run a notice starts puts its next
    // tick a whole period later, so streaming cameras wake the program once per frame.
    if (pumpTimer_.IsRunning())
        pumpTimer_.Start(PumpIntervalMs, wxTIMER_CONTINUOUS);
}

// The pump is left alone when the window is being minimised or polling has not started. On
// restore, handled frames are forgotten so the current ones convert again.
void PelorinMainFrame::OnIconize(wxIconizeEvent& event)
{
    event.Skip();
    // The pump left the pictures alone while the window was minimised: the newest frames show at once.
    if (event.IsIconized() || !pumpTimer_.IsRunning())
        return;
    pump_->ForgetHandledFrames();
    pump_->Run();
}

// Each tick turns the frames counted since the last one into a chart point and a status line. A
// device shown in both positions gives its count once, and camera 2 repeats camera 1's.
void PelorinMainFrame::OnRateTimer(wxTimerEvent&)
{
    std::array<int, CameraPositions> counts {};
    for (size_t camera = 0; camera < CameraPositions; ++camera) {
        // A device shown in both positions hands its count out once: the second takes the first's.
        const bool shared = camera > 0 && Device(camera) && Device(camera) == Device(0);
        counts[camera] = shared ? counts[0] : previews_[camera]->TakeFrameCount();
        ratePoints_[camera].Set(counts[camera]);
    }
    SetStatusText(StreamStatus(counts), 0);
}

// Starting the rate timer takes the counts first, so the first tick counts one period only. The
// Measure item is checked to match. A chart that was closed is no longer listed and is created
// anew, reading ratePoints_ through pointers into this window.
void PelorinMainFrame::OnChartFrameRate(wxCommandEvent&)
{
    if (!rateTimer_.IsRunning()) {
        for (CameraPreview* preview : previews_)
            preview->TakeFrameCount();
        rateTimer_.Start(RatePeriodMs, wxTIMER_CONTINUOUS);
    }
    if (!Checked(IdMeasureFrameRate))
        GetMenuBar()->Check(IdMeasureFrameRate, true);
    if (!ChartFrameList.Contains(chart_))
        chart_ = nullptr;
    if (!chart_) {
        chart_ = new PlotGraphFrame(this);
        chart_->Source1 = &ratePoints_[0];
        chart_->Source2 = &ratePoints_[1];
    }
    if (!chart_->IsShown())
        chart_->Show();
}

// Measures only while the pump timer runs and the item is checked; otherwise the rate timer stops.
// A timer that already runs is left alone, with its counts kept.
void PelorinMainFrame::OnMeasureFrameRate(wxCommandEvent&)
{
    if (pumpTimer_.IsRunning() && Checked(IdMeasureFrameRate)) {
        if (rateTimer_.IsRunning())
            return;
        for (CameraPreview* preview : previews_)
            preview->TakeFrameCount();
        rateTimer_.Start(RatePeriodMs, wxTIMER_CONTINUOUS);
    } else {
        rateTimer_.Stop();
    }
}

// For each present device: the preview takes the device's ratio, a loaded-image view falls back to
// grey on a device below 24 bits per pixel, and the device gets a lambda holding a copy of the
// shared notice.
void PelorinMainFrame::OnCameraModeChanged(wxCommandEvent& event)
{
    event.Skip();
    for (size_t camera = 0; camera < CameraPositions; ++camera) {
        CameraDevice* device = Device(camera);
        if (!device)
            continue;
        SetAspectRatio(camera, device->GetWidth(), device->GetHeight());
        if (background_.IsOk())
            Layout();
        if (previews_[camera]->ViewMode == ViewLoadedImage && device->GetBitsPerPixel() < LoadedImageDepth)
            previews_[camera]->ViewMode = ViewGrey;
        device->SetFrameNotice([notice = frameNotice_] { notice->Call(); });
    }
}

void PelorinMainFrame::OnCameraSelected(wxCommandEvent& event)
{
    event.Skip();
    for (CameraPreview* preview : previews_)
        preview->BindBallMarker();
}

// Colour goes through the per-camera colour setter. Without a device, Thresholded turns into grey
// without a repaint and Raw gray changes nothing.
void PelorinMainFrame::OnViewCommand(wxCommandEvent& event)
{
    const int id = event.GetId();
    const size_t camera = CameraOfItem(id);
    const CameraItems& items = ItemsOf[camera];
    CameraPreview& preview = *previews_[camera];
    const bool hasDevice = Device(camera) != nullptr;
    if (id == items.colour) {
        if (camera == 0)
            SetViewMode1(ViewColour);
        else
            SetViewMode2(ViewColour);
    } else if (id == items.thresholded) {
        preview.ViewMode = hasDevice ? ViewThreshold : ViewGrey;
        if (hasDevice)
            preview.Refresh();
    } else if (hasDevice) {
        preview.ViewMode = ViewGrey;
        preview.Refresh();
    }
}

void PelorinMainFrame::SetViewMode1(int viewMode)
{
    if (viewMode == ViewColour)
        SetColourView(0);
    else
        previews_[0]->ViewMode = viewMode;
}

void PelorinMainFrame::SetViewMode2(int viewMode)
{
    if (viewMode == ViewColour)
        SetColourView(1);
    else
        previews_[1]->ViewMode = viewMode;
}

// Without a device the view becomes grey. Otherwise colour is set even when the warning shows:
// camera 2 at 12 bits in an unlisted format warns, since 12 < 16. A grey raster held by a
// histogram is released so a colour one can replace it.
void PelorinMainFrame::SetColourView(size_t camera)
{
    CameraPreview& preview = *previews_[camera];
    const CameraDevice* device = Device(camera);
    if (!device) {
        preview.ViewMode = ViewGrey;
        return;
    }
    preview.ViewMode = ViewColour;
    const bool colourFormat
        = std::ranges::find(ColourFormatsBelowDepth, device->FormatCode) != std::end(ColourFormatsBelowDepth);
    if (device->GetBitsPerPixel() < ColourDepth[camera] && !colourFormat) {
        const wxString text = camera == 0 ? _("Camera must be switched to color mode.\nPlease open dialog "
                                              "MainMenu/Settings/Camera 1/ChangeResolution and switch mode.")
                                          : _("Camera 2 must be switched to color mode.\nPlease open dialog "
                                              "MainMenu/Settings/Camera 2/ChangeResolution and switch mode.");
        wxMessageBox(text, wxGetTranslation(MessageCaption), wxOK | wxICON_EXCLAMATION, this);
    }
    // A histogram holding the grey raster keeps it from being replaced by a colour one: it lets go
    // of it and takes the colour picture, of the frame at hand or else of the next one.
    if (Raster2DAbstract* raster = preview.GetRaster(); raster && raster->GetChannels() != 3) {
        if (PlotHistogram* histogram = FindHistogramWindow(raster)) {
            histogram->SetSource(nullptr);
            slots_[camera]->AwaitPicture(*histogram);
            if (slots_[camera]->UpdatePreview(true))
                slots_[camera]->NotifyHistogram();
        }
    }
    preview.Refresh();
}

// Camera 2's freeze item only updates the status text. Unfreezing camera 1 while it shows a loaded
// image returns it to the colour view at the camera's last picture shape.
void PelorinMainFrame::OnStopImage(wxCommandEvent& event)
{
    const size_t camera = CameraOfItem(event.GetId());
    const bool stopped = Checked(event.GetId());
    if (camera == 1) {
        SetStatusText(stopped ? _("Painting mode 2 off.") : _("Painting mode 2 on."), 0);
        return;
    }
    SetStatusText(stopped ? _("Painting mode off.") : _("Painting mode on."), 0);
    CameraPreview& preview = *previews_[0];
    if (stopped || preview.ViewMode != ViewLoadedImage)
        return;
    preview.ViewMode = ViewColour;
    SetAspectRatio(0, Tool(0).LastWidth, Tool(0).LastHeight);
    Layout();
    Refresh();
}

// The check state already holds the toggled value, which becomes 1 or 0 on the matching flag.
void PelorinMainFrame::OnFlagCommand(wxCommandEvent& event)
{
    const int id = event.GetId();
    const CameraItems& items = ItemsOf[CameraOfItem(id)];
    CameraPreview& preview = *previews_[CameraOfItem(id)];
    const int value = Checked(id) ? 1 : 0;
    if (id == items.flipV)
        preview.FlipV = value;
    else if (id == items.flipH)
        preview.FlipH = value;
    else
        preview.Filter = value;
}

// Dropping smoothing and converting at once makes the cropped shape show without waiting for a
// frame. Every position's ratio is redone from its tool's last picture size.
void PelorinMainFrame::OnRectangle(wxCommandEvent& event)
{
    const size_t camera = CameraOfItem(event.GetId());
    CameraPreview& preview = *previews_[camera];
    preview.Crop = Checked(event.GetId()) ? 1 : 0;
    preview.DropSmoothing();
    if (preview.UpdateImage(true))
        slots_[camera]->NotifyHistogram();
    for (size_t position = 0; position < CameraPositions; ++position)
        SetAspectRatio(position, Tool(position).LastWidth, Tool(position).LastHeight);
    Layout();
    Refresh();
}

void PelorinMainFrame::OnCircleSearch(wxCommandEvent&)
{
    Tool(0).SearchEnabled = Checked(IdCircleSearch);
}

// A hidden preview is shown, and camera 2's device is started when it is not camera 1's device
// too. An open settings window for the same tool is raised instead of opening a second one.
void PelorinMainFrame::OnCameraSettings(wxCommandEvent& event)
{
    const size_t camera = event.GetId() == IdSettingsCamera2 ? 1 : 0;
    if (!previews_[camera]->IsShown()) {
        previews_[camera]->Show();
        Layout();
        if (CameraDevice* device = Device(camera); camera == 1 && device && device != Device(0))
            device->Start();
    }
    CameraTool* tool = &Tool(camera);
    for (VideoSetting* window : VideoSettingList.Windows()) {
        if (window->Tool() == tool) {
            window->Raise();
            window->SetFocus();
            return;
        }
    }
    auto* window = new VideoSetting(this, tool, camera == 0 ? " #1" : " #2");
    window->Show();
}

// A device shared with camera 1 keeps running.
void PelorinMainFrame::OnHideCamera2(wxCommandEvent&)
{
    if (!previews_[1]->IsShown())
        return;
    previews_[1]->Hide();
    if (CameraDevice* device = Device(1); device && device != Device(0))
        device->Stop(false);
    Layout();
    Refresh();
}

// The bar always exists, because the constructor creates it.
void PelorinMainFrame::OnToggleStatusBar(wxCommandEvent&)
{
    wxStatusBar* bar = GetStatusBar();
    bar->Show(!bar->IsShown());
    SendSizeEvent(); // the frame recomputes its client area around the bar
    Refresh();
}

// Resets only the threshold and the marker, then repaints camera 1's preview without erasing it.
void PelorinMainFrame::OnFactoryDefaults(wxCommandEvent&)
{
    CamRtExec& exec = GlobalCamRtExec();
    if (exec.ThresholdRef)
        exec.ThresholdRef->Set(DefaultThresholdSetting);
    exec.MarkerX.Set(0.0);
    exec.MarkerY.Set(0.0);
    previews_[0]->Refresh(false);
}

// Goes through the Destroy override so the geometry is written while the window is still shown.
void PelorinMainFrame::OnQuit(wxCommandEvent&)
{
    Destroy();
}

// Paints nothing when the shown previews cover all of the damage. Otherwise the bitmap brush tiles
// the whole client area, or the area is cleared when there is no bitmap.
void PelorinMainFrame::OnPaint(wxPaintEvent&)
{
    // A preview's repaint reaches this window over the preview's area too; where the shown previews
    // cover all of the damage, nothing of this window would show.
    wxRegion uncovered = GetUpdateRegion();
    for (const CameraPreview* preview : previews_)
        if (preview->IsShown())
            uncovered.Subtract(preview->GetRect());
    if (uncovered.IsEmpty())
        return;
    wxPaintDC dc(this);
    if (!background_.IsOk()) {
        dc.SetBackground(GetBackgroundColour());
        dc.Clear();
        return;
    }
    dc.SetBrush(wxBrush(background_));
    dc.SetPen(*wxTRANSPARENT_PEN);
    dc.SetLogicalFunction(wxCOPY);
    const wxSize size = GetClientSize();
    dc.DrawRectangle(0, 0, size.x, size.y);
}

// Each size change also checks the restored geometry, then lays out the previews again.
void PelorinMainFrame::OnSize(wxSizeEvent& event)
{
    event.Skip();
    HoldRestoredGeometry();
    Layout();
    Refresh();
}
