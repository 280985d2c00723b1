/*
 * Builds and runs the camera settings frame: a threshold panel that edits the shared threshold
 * Point, a read-only panel with the device's width, height, depth and rate, a column of device
 * command buttons, and OK, Default and Cancel. The constructor runs the builders before
 * ShowDeviceMode and EnableDeviceButtons, which write to the fields and buttons those builders
 * create. Device commands stop the device, change it, restart it through StartAfterChange and send
 * CameraModeChangedEvent or CameraSelectedEvent; the event table routes CameraModeChangedEvent to
 * OnCameraModeChanged, which refreshes the fields. Closing removes the window from
 * VideoSettingList and destroys it.
 */
#include "app/VideoSetting.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <iterator>

#include <wx/button.h>
#include <wx/intl.h>
#include <wx/msgdlg.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/textdlg.h>

#include "camera/CameraDriver.h"
#include "raster/SampleMath.h"
#include "ui/OwnEvents.h"
#include "ui/TextControlHelpers.h"

namespace {

constexpr int Border = 5;
constexpr int ButtonGap = 10;
constexpr int InfoFieldWidth = 60;
constexpr int InfoColumns = 2; // label, field
constexpr int DecimalBase = 10;
// Rates closer than this to the current one count as unchanged.
constexpr double RateTolerance = 0.001;
constexpr long FrameStyle = wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX | wxCLIP_CHILDREN | wxTAB_TRAVERSAL;
const int CentredBorder = wxALIGN_CENTRE | wxALL;
// The rate as the window first shows it, and after every refresh.
constexpr char InitialRateFormat[] = "%2g";
// %2.2g keeps two significant digits, so a rate of 29.97 shows as "29.97" at first but as "30"
// after a refresh.
constexpr char RefreshedRateFormat[] = "%2.2g";
// The rate offered for editing: every digit a mode's rate has, so OK on it changes nothing.
constexpr char OfferedRateFormat[] = "%g";
constexpr char NotAvailable[] = "N/A";
// A leading '?' is what UpdateFields looks for before it replaces the placeholder with the real
// threshold.
constexpr char NoThreshold[] = "???";

wxString Translated(const char* text)
{
    return wxGetTranslation(wxString::FromUTF8(text));
}

wxString ThresholdText(const Point& threshold)
{
    // floor rounds down before printing, so 127.9 shows as "127"; the value is not clamped to
    // 0..255.
    return wxString::Format("%lld", static_cast<long long>(TruncInt64(std::floor(threshold.Get()))));
}

Point* SharedThreshold()
{
    // Null when the exec has no threshold point; every caller here checks for that before using
    // it.
    return GlobalCamRtExec().ThresholdRef;
}

} // namespace

std::optional<int> ParseThreshold(const wxString& text)
{
    size_t position = 0;
    bool negative = false;
    // A lone sign leaves no digits, so "+" and "-" both parse as 0.
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        position = 1;
    }
    int value = 0;
    for (; position < text.length(); ++position) {
        const wxUniChar digit = text[position];
        if (digit < '0' || digit > '9')
            return std::nullopt;
        value = value * DecimalBase + static_cast<int>(digit.GetValue() - '0');
        // Checking after every digit stops the value long before int overflow: "256" fails at its
        // third digit, and "0000300" at its last.
        if (value > HighestThreshold)
            return std::nullopt;
    }
    // A minus survives only with a zero value, so "-0" and "-000" give 0 and "-5" gives nothing.
    if (negative && value != 0)
        return std::nullopt;
    return value;
}

std::optional<double> ParseFrameRate(const wxString& text)
{
    double rate = 0.0;
    // ToCDouble ignores the current locale, so "29.97" parses but "29,97" fails even under Czech;
    // inf, nan, 0 and negative values are rejected.
    if (!text.ToCDouble(&rate) || !std::isfinite(rate) || rate <= 0.0)
        return std::nullopt;
    return rate;
}

wxString StreamFaultText(StreamFault fault, FaultWording wording)
{
    const bool brief = wording == FaultWording::Brief;
    switch (fault) {
    // None breaks out to the empty string after the switch, as does any value outside the
    // enumerators.
    case StreamFault::None:
        break;
    case StreamFault::DeviceLost:
        return brief ? _("disconnected") : _("the device was disconnected");
    case StreamFault::Stalled:
        return brief ? _("no frames") : _("it stopped sending frames");
    case StreamFault::Failed:
        return brief ? _("device error") : _("the device reported an error");
    }
    return {};
}

wxBEGIN_EVENT_TABLE(VideoSetting, wxFrame) EVT_BUTTON(IdOkButton, VideoSetting::OnOK)
    EVT_BUTTON(IdCancelButton, VideoSetting::OnCancel) EVT_BUTTON(IdDefaultButton, VideoSetting::OnDefault)
        EVT_TEXT(IdThresholdField, VideoSetting::OnThresholdText) EVT_BUTTON(IdSelectCameraButton,
            VideoSetting::OnSelectCamera) EVT_BUTTON(IdSelectVideoModeButton, VideoSetting::OnSelectVideoMode)
            EVT_BUTTON(IdChangeRateButton, VideoSetting::OnChangeRate)
                EVT_BUTTON(IdPropertiesButton, VideoSetting::OnProperties) EVT_COMMAND(
                    wxID_ANY, CameraModeChangedEvent, VideoSetting::OnCameraModeChanged)
                    EVT_CLOSE(VideoSetting::OnCloseWindow) wxEND_EVENT_TABLE()

                        VideoSetting::VideoSetting(wxWindow* parent, CameraTool* tool, const wxString& suffix)
    : tool_(tool)
    , membership_(VideoSettingList, this)
{
    Create(parent, wxID_ANY, wxString::Format(_("Video Settings%s"), suffix), wxDefaultPosition,
        wxSize(VideoSettingWidth, VideoSettingHeight), FrameStyle, "frame");
    wxPanel* thresholdPanel = BuildThresholdPanel();
    wxPanel* buttonPanel = BuildButtonPanel();
    wxPanel* infoPanel = BuildInfoPanel();
    wxSizer* deviceButtons = BuildDeviceButtons();
    // These calls must follow the builders, because they dereference the field and button pointers
    // that the builders set.
    ShowDeviceMode(InitialRateFormat);
    EnableDeviceButtons();

    auto* row = new wxBoxSizer(wxHORIZONTAL);
    row->Add(thresholdPanel, 0, CentredBorder, Border);
    row->Add(infoPanel, 0, CentredBorder, Border);
    row->Add(deviceButtons, 0, CentredBorder, Border);
    auto* frameSizer = new wxBoxSizer(wxVERTICAL);
    frameSizer->Add(row, 0, CentredBorder, Border);
    frameSizer->Add(buttonPanel, 0, CentredBorder, Border);
    // The frame takes the button panel's colour, so the gaps between the panels match it.
    SetBackgroundColour(buttonPanel->GetBackgroundColour());
    // Only a top-level parent lends its icons; with a null or other parent, dynamic_cast gives
    // null and the default icons stay.
    if (const auto* owner = dynamic_cast<wxTopLevelWindow*>(parent))
        SetIcons(owner->GetIcons());
    SetSizer(frameSizer);
    SetAutoLayout(true);
    // The toolkit's controls may need more than the fixed size: grow until every one fits.
    const wxSize needed = frameSizer->GetMinSize();
    const wxSize client = GetClientSize();
    // Example: a 440 x 210 client with a minimum of 470 x 190 becomes 470 x 210, because each side
    // only ever grows.
    SetClientSize(std::max(client.x, needed.x), std::max(client.y, needed.y));
    Layout();
}

VideoSetting::~VideoSetting() = default;

wxPanel* VideoSetting::BuildThresholdPanel()
{
    auto* panel = new wxPanel(
        this, IdThresholdPanel, wxDefaultPosition, wxDefaultSize, wxSIMPLE_BORDER | wxTAB_TRAVERSAL, "panel");
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    panel->SetSizer(sizer);
    for (const char* label : {wxTRANSLATE("THRESHOLD"), wxTRANSLATE("Brigthness Threshold:\n(0-255)")})
        sizer->Add(new wxStaticText(panel, wxID_STATIC, Translated(label), wxDefaultPosition, wxDefaultSize,
                       0, "staticText"),
            0, CentredBorder, Border);
    const Point* threshold = SharedThreshold();
    thresholdField_
        = new wxTextCtrl(panel, IdThresholdField, threshold ? ThresholdText(*threshold) : NoThreshold,
            wxDefaultPosition, wxDefaultSize, 0, wxDefaultValidator, "text");
    thresholdField_->Enable(threshold != nullptr);
    sizer->Add(thresholdField_, 0, CentredBorder, Border);
    return panel;
}

wxPanel* VideoSetting::BuildButtonPanel()
{
    auto* panel = new wxPanel(this, IdButtonPanel, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL);
    const struct {
        int id;
        const char* label;
    } buttons[] = {{IdOkButton, wxTRANSLATE("OK")}, {IdDefaultButton, wxTRANSLATE("Default")},
        {IdCancelButton, wxTRANSLATE("Cancel")}};
    // One row with as many columns as there are buttons lays them side by side.
    auto* sizer = new wxFlexGridSizer(1, static_cast<int>(std::size(buttons)), 0, 0);
    panel->SetSizer(sizer);
    for (const auto& button : buttons)
        sizer->Add(new wxButton(panel, button.id, Translated(button.label)), 0, CentredBorder, Border);
    return panel;
}

wxPanel* VideoSetting::BuildInfoPanel()
{
    auto* panel = new wxPanel(this, IdInfoPanel, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL);
    const struct {
        const char* label;
        int id;
        wxTextCtrl** field;
    } rows[] = {{wxTRANSLATE("Width:"), IdWidthField, &widthField_},
        {wxTRANSLATE("Height:"), IdHeightField, &heightField_},
        {wxTRANSLATE("Image Depth:"), IdDepthField, &depthField_},
        {wxTRANSLATE("Frame Rate:"), IdRateField, &rateField_}};
    // Four rows of two columns each, a label and then its field.
    auto* sizer = new wxFlexGridSizer(static_cast<int>(std::size(rows)), InfoColumns, 0, 0);
    panel->SetSizer(sizer);
    for (const auto& row : rows) {
        sizer->Add(new wxStaticText(panel, wxID_STATIC, Translated(row.label)), 0,
            wxALIGN_RIGHT | wxALIGN_CENTRE_VERTICAL | wxALL, Border);
        *row.field
            = new wxTextCtrl(panel, row.id, wxEmptyString, wxDefaultPosition, wxSize(InfoFieldWidth, -1));
        (*row.field)->Disable();
        // The fields are disabled because they only show the mode; ShowDeviceMode fills them.
        sizer->Add(*row.field, 0, CentredBorder, Border);
    }
    return panel;
}

wxSizer* VideoSetting::BuildDeviceButtons()
{
    selectVideoModeButton_ = new wxButton(this, IdSelectVideoModeButton, _("Select Video Mode"));
    selectCameraButton_ = new wxButton(this, IdSelectCameraButton, _("Select Camera"));
    changeRateButton_ = new wxButton(this, IdChangeRateButton, _("Change Rate"));
    propertiesButton_ = new wxButton(this, IdPropertiesButton, _("Properties"));
    const std::array<wxButton*, 4> inColumn
        = {selectCameraButton_, selectVideoModeButton_, changeRateButton_, propertiesButton_};
    // Every button gets the widest best width so the column is even; the height is taken from the
    // Select Video Mode button.
    int width = 0;
    for (const wxButton* button : inColumn)
        width = std::max(width, button->GetBestSize().x);
    // Sizers size controls by their minimum, not by SetSize.
    const wxSize size(width, selectVideoModeButton_->GetBestSize().y);
    auto* column = new wxBoxSizer(wxVERTICAL);
    for (wxButton* button : inColumn) {
        button->SetMinSize(size);
        button->SetSize(size);
        // Gaps go only between buttons, never above the first one.
        if (button != inColumn.front())
            column->Add(ButtonGap, ButtonGap, 0);
        column->Add(button, 0, 0, 0);
    }
    return column;
}

CameraDevice* VideoSetting::Device() const
{
    return tool_ ? tool_->Device : nullptr;
}

void VideoSetting::EnableDeviceButtons()
{
    const bool hasDevice = Device() != nullptr;
    // Select Camera stays enabled without a device, because choosing one is how the tool gets a
    // device.
    for (wxButton* button : {selectVideoModeButton_, changeRateButton_, propertiesButton_})
        button->Enable(hasDevice);
}

void VideoSetting::ShowDeviceMode(const char* rateFormat)
{
    const CameraDevice* device = Device();
    // With a faulted stream the fields read "N/A" instead of showing the reported mode.
    if (device && device->GetStreamFault() != StreamFault::None)
        device = nullptr; // a mode it does not deliver
    const struct {
        wxTextCtrl* field;
        wxString text;
    } fields[] = {
        {widthField_, device ? wxString::Format("%d", device->GetWidth()) : NotAvailable},
        {heightField_, device ? wxString::Format("%d", device->GetHeight()) : NotAvailable},
        {depthField_, device ? wxString::Format("%d", device->GetBitsPerPixel()) : NotAvailable},
        {rateField_, device ? wxString::Format(rateFormat, device->GetFrameRate(CurrentRate)) : NotAvailable},
    };
    for (const auto& field : fields)
        field.field->SetValue(field.text);
}

void VideoSetting::UpdateFields()
{
    ShowDeviceMode(RefreshedRateFormat);
    const Point* threshold = SharedThreshold();
    thresholdField_->Enable(threshold != nullptr);
    // The threshold is written only while the field still starts with '?', so a value the user has
    // typed is never overwritten.
    if (threshold && Device() && thresholdField_->GetValue().StartsWith("?"))
        thresholdField_->SetValue(ThresholdText(*threshold));
}

void VideoSetting::OnOK(wxCommandEvent&)
{
    Point* threshold = SharedThreshold();
    // Without a threshold point there is nothing to store, and OK just closes.
    if (!threshold) {
        Close(true);
        return;
    }
    // An empty field is no entry, though ParseThreshold reads it as 0.
    const wxString typed = thresholdField_->GetValue();
    if (const std::optional<int> value = typed.empty() ? std::nullopt : ParseThreshold(typed)) {
        threshold->Set(*value);
        Close(true);
        return;
    }
    // A rejected value keeps the window open after the message, so it can be corrected.
    wxMessageBox(_("Possible you entered a wrong value\nPlease try again"), _("Input Error"),
        wxOK | wxICON_EXCLAMATION, this);
}

void VideoSetting::OnCancel(wxCommandEvent&)
{
    Close(true);
}

void VideoSetting::OnDefault(wxCommandEvent&)
{
    // Only the field changes here; the shared threshold is set when OK is pressed.
    thresholdField_->SetValue(wxString::Format("%d", static_cast<int>(DefaultThreshold)));
}

void VideoSetting::OnThresholdText(wxCommandEvent&)
{
    ReadDoubleFromText(thresholdField_);
}

void VideoSetting::OnSelectCamera(wxCommandEvent&)
{
    // The current device is stopped before the dialog; Device() is read again afterwards because
    // the tool may now hold another device or none.
    if (CameraDevice* device = Device())
        device->Stop(false);
    CamRtExec& exec = GlobalCamRtExec();
    // Any tool other than Tool1 opens the second camera slot.
    const int position = tool_ == &exec.Tool1 ? OpenCameraOne : OpenCameraTwo;
    OpenCameras(&exec, position | ForceCameraDialog);
    if (CameraDevice* device = Device())
        StartAfterChange(*device);
    EnableDeviceButtons();
    UpdateFields();
    SendOwnEvent(*this, CameraSelectedEvent);
}

void VideoSetting::OnSelectVideoMode(wxCommandEvent&)
{
    CameraDevice* device = Device();
    if (!device) {
        // With no device, the button is disabled so it cannot be clicked again.
        selectVideoModeButton_->Disable();
        return;
    }
    device->Stop(device->HasDecoder());
    device->SelectVideoMode();
    StartAfterChange(*device);
    SendOwnEvent(*this, CameraModeChangedEvent);
}

void VideoSetting::OnChangeRate(wxCommandEvent&)
{
    CameraDevice* device = Device();
    if (!device) {
        changeRateButton_->Disable();
        return;
    }
    wxString message = _("Frame rate of camera [fps]:\n");
    const double highest = device->GetFrameRate(HighestRate);
    const double lowest = device->GetFrameRate(LowestRate);
    // If a driver reports 0 or less for either bound, there is no known range, and any positive
    // rate is accepted.
    const bool rangeKnown = highest > 0.0 && lowest > 0.0;
    if (rangeKnown)
        message += wxString::Format(_("Supported range [%.2g;%2g].\n"), lowest, highest);
    wxTextEntryDialog dialog(this, message, _("Set Frame Rate"),
        wxString::Format(OfferedRateFormat, device->GetFrameRate(CurrentRate)), wxOK | wxCANCEL);
    dialog.SetIcons(GetIcons());
    if (dialog.ShowModal() != wxID_OK)
        return;
    const std::optional<double> rate = ParseFrameRate(dialog.GetValue());
    // Example: with the camera at 30, typing 30.0005 is within the 0.001 tolerance, so nothing is
    // stopped or restarted.
    if (rate && std::abs(*rate - device->GetFrameRate(CurrentRate)) < RateTolerance)
        return;
    // Example: with a range of [5;30], 30.0008 passes because it is inside the tolerance, but
    // 30.01 is rejected.
    const bool outsideRange
        = rate && rangeKnown && (*rate < lowest - RateTolerance || *rate > highest + RateTolerance);
    if (!rate || outsideRange) {
        wxMessageBox(_("Invalid entry was typed\n"), _("Error"), wxOK | wxICON_ERROR, this);
        return;
    }
    device->Stop(false);
    // Width, height and depth are kept, and only the rate changes; the device is stopped first.
    device->SetVideoMode(device->GetWidth(), device->GetHeight(), device->GetBitsPerPixel(), *rate);
    StartAfterChange(*device);
    SendOwnEvent(*this, CameraModeChangedEvent);
}

void VideoSetting::StartAfterChange(CameraDevice& device)
{
    if (device.Start())
        return;
    // A failed start without a reported fault shows no message.
    if (const StreamFault fault = device.GetStreamFault(); fault != StreamFault::None)
        wxMessageBox(wxString::Format(_("The camera %s did not start; the change is not applied: %s."),
                         wxString::FromUTF8(device.GetName()), StreamFaultText(fault)),
            _("Error"), wxOK | wxICON_ERROR, this);
}

void VideoSetting::OnProperties(wxCommandEvent&)
{
    // The button stays disabled while ShowProperties runs and is enabled again after it returns;
    // with no device it stays disabled.
    propertiesButton_->Disable();
    CameraDevice* device = Device();
    if (!device)
        return;
    device->ShowProperties(static_cast<wxWindow*>(this));
    propertiesButton_->Enable();
}

void VideoSetting::OnCameraModeChanged(wxCommandEvent& event)
{
    // Skip lets the event reach further handlers after this window has refreshed its fields.
    event.Skip();
    UpdateFields();
}

void VideoSetting::OnCloseWindow(wxCloseEvent&)
{
    // Closing is never vetoed: the window leaves VideoSettingList here and is destroyed.
    LeaveAndDestroy(membership_, *this);
}
