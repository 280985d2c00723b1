#pragma once

// The camera settings window: the shared brightness threshold, the camera's mode, and the camera
// commands (choose a device, a video mode, a frame rate, show the device's property pages).
// GUI thread only.

#include <optional>

#include <wx/containr.h>
#include <wx/frame.h>
#include <wx/string.h>

#include "camera/CameraTool.h"
#include "ui/WindowRegister.h"

class wxButton;
class wxPanel;
class wxSizer;
class wxTextCtrl;

// Window ids of the settings window's panels and controls; tests find the controls by them.
enum VideoSettingId : int {
    IdThresholdPanel = 1000,
    IdThresholdField = 1001,
    IdButtonPanel = 1002,
    IdOkButton = 1003,
    IdCancelButton = 1004,
    IdDefaultButton = 1005,
    IdInfoPanel = 1006,
    IdWidthField = 1007,
    IdHeightField = 1008,
    IdDepthField = 1009,
    IdRateField = 1010,
    IdSelectCameraButton = 1011,
    IdSelectVideoModeButton = 1012,
    IdChangeRateButton = 1013,
    IdPropertiesButton = 1014,
};

inline constexpr int VideoSettingWidth = 440;
inline constexpr int VideoSettingHeight = 210;
inline constexpr int HighestThreshold = 255;

// A threshold typed by the user: an optional "+" or "-", then nothing but decimal digits (none
// counts as 0), of a value within 0..255. Anything else gives nothing.
std::optional<int> ParseThreshold(const wxString& text);

// A frame rate typed by the user: a C-locale number that is finite and above 0, else nothing.
std::optional<double> ParseFrameRate(const wxString& text);

// How much a fault's phrase says: a whole clause, or a word or two ("disconnected") for where two
// notices share little room.
enum class FaultWording { Full, Brief };
// Why a camera stopped, as a translated phrase; empty for StreamFault::None.
wxString StreamFaultText(StreamFault fault, FaultWording wording = FaultWording::Full);

class VideoSetting : public wxNavigationEnabled<wxFrame> {
public:
    // A window over `tool` (not owned; its device may be null), titled "Video Settings" with
    // `suffix`; listed in VideoSettingList until it closes.
    VideoSetting(wxWindow* parent, CameraTool* tool, const wxString& suffix);
    ~VideoSetting() override;

    // Shows the device's current mode ("N/A" without a device or while its stream is down) and
    // enables the threshold field when a threshold point exists.
    void UpdateFields();

    CameraTool* Tool() const { return tool_; }

    void OnOK(wxCommandEvent& event);
    void OnCancel(wxCommandEvent& event);
    void OnDefault(wxCommandEvent& event);
    void OnThresholdText(wxCommandEvent& event);
    void OnSelectCamera(wxCommandEvent& event);
    void OnSelectVideoMode(wxCommandEvent& event);
    void OnChangeRate(wxCommandEvent& event);
    void OnProperties(wxCommandEvent& event);
    void OnCameraModeChanged(wxCommandEvent& event);
    void OnCloseWindow(wxCloseEvent& event);

private:
    wxPanel* BuildThresholdPanel();
    wxPanel* BuildButtonPanel();
    wxPanel* BuildInfoPanel();
    wxSizer* BuildDeviceButtons();
    // Width, height, depth and rate fields from the device, the rate printed with `rateFormat`.
    void ShowDeviceMode(const char* rateFormat);
    void EnableDeviceButtons();
    // Starts the device after a change; when it does not start for a fault it tells, says so and why.
    void StartAfterChange(CameraDevice& device);
    CameraDevice* Device() const;

    CameraTool* tool_;
    RegisterMembership<VideoSetting> membership_;
    wxTextCtrl* thresholdField_ = nullptr;
    wxTextCtrl* widthField_ = nullptr;
    wxTextCtrl* heightField_ = nullptr;
    wxTextCtrl* depthField_ = nullptr;
    wxTextCtrl* rateField_ = nullptr;
    wxButton* selectCameraButton_ = nullptr;
    wxButton* selectVideoModeButton_ = nullptr;
    wxButton* changeRateButton_ = nullptr;
    wxButton* propertiesButton_ = nullptr;

    wxDECLARE_EVENT_TABLE();
};
