#pragma once

// The program's main window: menus, status bar, the two camera previews side by side, the frame
// pump and frame-rate measuring, and the configuration commands. GUI thread.

#include <array>
#include <memory>
#include <optional>

#include <wx/bitmap.h>
#include <wx/frame.h>
#include <wx/timer.h>

#include "app/Configuration.h"
#include "app/FramePump.h"
#include "platform/dshow/DShow.h"
#include "raster/Point.h"

class CameraDevice;
class CameraPreview;
class CameraTool;
class FrameNotice;
class PlotGraphFrame;
class wxSizerItem;

// Menu item ids; they also name the commands in tests.
enum MainMenuId : int {
    IdAbout = 1,
    IdSaveImage1 = 4,
    IdLoadImage = 5,
    IdSaveImage2 = 6,
    IdSettingsCamera1 = 7,
    IdSettingsCamera2 = 8,
    IdMeasureFrameRate = 9,
    IdChartFrameRate = 10,
    IdToggleStatusBar = 11,
    IdThresholded1 = 12,
    IdRawGray1 = 13,
    IdRawColour1 = 14,
    IdStopImage1 = 15,
    IdVFlip1 = 16,
    IdHFlip1 = 17,
    IdRectangle1 = 18,
    IdFilter1 = 19,
    IdHistogram1 = 20,
    IdCircleSearch = 21,
    IdThresholded2 = 22,
    IdRawGray2 = 23,
    IdRawColour2 = 24,
    IdStopImage2 = 25,
    IdVFlip2 = 26,
    IdHFlip2 = 27,
    IdRectangle2 = 28,
    IdFilter2 = 29,
    IdHistogram2 = 30,
    IdHideCamera2 = 31,
    IdFactoryDefaults = 32,
    IdSaveConfig = 35,
    IdReloadConfig = 36,
    IdExit = 37,
    IdPumpTimer = 38,
    IdRateTimer = 39,
    IdGeometryTimer = 40,
};

inline constexpr int PumpIntervalMs = 32;
inline constexpr int RatePeriodMs = 1000;

class PelorinMainFrame : public wxFrame {
public:
    // Builds the window over the processing context's two camera tools, restores its geometry
    // and settings from the global configuration, and starts the pump timer.
    PelorinMainFrame(const wxString& title, const wxPoint& position, const wxSize& size);
    // Stops the pump and both cameras, then writes the geometry unless minimised or written.
    ~PelorinMainFrame() override;
    // Writes the geometry unless minimised, then closes the window.
    bool Destroy() override;

    // Applies the global configuration: threshold, camera modes, preview settings.
    void LoadConfig();
    void OnSaveConfig(wxCommandEvent& event);
    void OnReloadConfig(wxCommandEvent& event);

    // The pump: timer 38, and NewFrameEvent, which a camera's frame notice has sent on the GUI
    // thread (also when its stream ended). Both also watch the cameras' streams (WatchStreams).
    void OnFrameTimer(wxTimerEvent& event);
    void OnNewFrame(wxCommandEvent& event);
    // Frame-rate measuring (timer 39, items 9 and 10).
    void OnRateTimer(wxTimerEvent& event);
    void OnMeasureFrameRate(wxCommandEvent& event);

    void OnCameraModeChanged(wxCommandEvent& event);
    void OnCameraSelected(wxCommandEvent& event);
    // The colour view commands of camera 1 and camera 2.
    void SetViewMode1(int viewMode);
    void SetViewMode2(int viewMode);
    // Shows the settings window of camera 1 (item 7) or 2 (item 8), opening the camera's preview
    // first when it is hidden; an open window of that camera gets the focus instead of a second one.
    void OnCameraSettings(wxCommandEvent& event);
    void OnHideCamera2(wxCommandEvent& event);
    void OnQuit(wxCommandEvent& event);
    // Notices cameras whose streams stopped on their own or came back: the status bar says which
    // camera stopped and why (or that it is live again), its preview marks its last picture as
    // stopped, and open settings windows show the change.
    void WatchStreams();

    CameraPreview* Preview(size_t camera) const { return previews_[camera]; }
    FramePump& Pump() { return *pump_; }
    const DoublePoint& RatePoint(size_t camera) const { return ratePoints_[camera]; }
    bool PumpTimerRunning() const { return pumpTimer_.IsRunning(); }
    bool RateTimerRunning() const { return rateTimer_.IsRunning(); }

private:
    class CameraSlot;

    void BuildMenus();
    void RestoreGeometry();
    // A window manager may place a new window where it likes: moves and sizes after showing put
    // the window back at its restored place and size until the window manager has told its frame
    // extents.
    void OnMove(wxMoveEvent& event);
    void HoldRestoredGeometry();
    CameraTool& Tool(size_t camera) const;
    CameraDevice* Device(size_t camera) const;
    bool Checked(int id) const;
    void SetAspectRatio(size_t camera, int width, int height);
    // Gives the preview the shape of the picture it last converted (a centre square included).
    void FollowPictureShape(size_t camera);
    void Remode(CameraDevice& device, const CameraModeSettings& mode);
    void ApplyPreviewSettings(size_t camera, const PreviewSettings& settings);
    SavedSettings CurrentSettings() const;
    // Writes the place, the outer size and the frame extents unless minimised; once, while the
    // window is still shown.
    void WriteGeometryOnce();
    void SendModeChanged();
    // What the status bar says of the cameras whose streams are down, followed by the frame rates
    // of `counts` when given; without a stopped camera just the rates (empty without counts). A
    // camera's notice says why it stopped and names the device; when two are shown and the whole
    // text does not fit the status bar, each takes a short form, which carries its camera's rate
    // in place of the rates text.
    wxString StreamStatus(const std::optional<std::array<int, CameraPositions>>& counts) const;
    // Whether the status bar's field shows `text` whole.
    bool FitsStatusBar(const wxString& text) const;

    // Shows the histogram window of the preview's raster, creating it when there is none.
    void ShowHistogram(size_t camera);
    void OnAbout(wxCommandEvent& event);
    void OnChartFrameRate(wxCommandEvent& event);
    void OnViewCommand(wxCommandEvent& event);
    void SetColourView(size_t camera);
    void OnStopImage(wxCommandEvent& event);
    void OnFlagCommand(wxCommandEvent& event);
    void OnRectangle(wxCommandEvent& event);
    void OnCircleSearch(wxCommandEvent& event);
    void OnToggleStatusBar(wxCommandEvent& event);
    void OnFactoryDefaults(wxCommandEvent& event);
    void OnPaint(wxPaintEvent& event);
    void OnSize(wxSizeEvent& event);
    // Restored from minimised: the previews take their cameras' newest frames.
    void OnIconize(wxIconizeEvent& event);
    void OnGeometryTimer(wxTimerEvent& event);

    wxTimer pumpTimer_;
    wxTimer rateTimer_;
    wxTimer geometryTimer_; // looks for frame extents told after the window's last move
    int geometryChecksLeft_ = 0;
    std::array<DoublePoint, CameraPositions> ratePoints_;
    std::array<CameraPreview*, CameraPositions> previews_ {};
    std::array<wxSizerItem*, CameraPositions> previewItems_ {};
    std::array<std::unique_ptr<CameraSlot>, CameraPositions> slots_;
    std::unique_ptr<FramePump> pump_;
    // The frame notice every device of this window gets: it asks the pump for a run. Shared with
    // the devices, which may keep it after the window went; the destructor empties it.
    std::shared_ptr<FrameNotice> frameNotice_;
    wxBitmap background_;
    PlotGraphFrame* chart_ = nullptr; // the open frame-rate chart window, or null
    std::optional<wxRect> restoredGeometry_; // until the frame extents are known after showing
    bool geometryWritten_ = false;
    std::array<StreamFault, CameraPositions> streamFaults_ {}; // as WatchStreams last saw them
};
