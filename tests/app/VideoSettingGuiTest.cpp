/*
 * Drives the video settings window through its buttons and fields, against synthetic cameras, a
 * fake V4L2 device and a recording device. It checks what the window shows, what it stores in the
 * shared threshold, and which device calls and parent events it makes. Each test gets from the
 * fixture a fresh program state, two registered synthetic cameras and a RecordingParent.
 * RecordingDevice logs Start, Stop, SelectVideoMode and SetVideoMode as strings, so whole call
 * sequences can be compared. Answers to the dialogs the window raises are queued through guitest
 * before the button is pressed. TearDown destroys any window still open and resets the shared
 * threshold.
 */
#include "app/VideoSetting.h"

#include <gtest/gtest.h>
#include <linux/videodev2.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/frame.h>
#include <wx/slider.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/textdlg.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "camera/CameraDriver.h"
#include "camera/CameraInput.h"
#include "platform/synthetic/SyntheticCaptureFilter.h"
#include "platform/synthetic/SyntheticDevices.h"
#include "platform/synthetic/wx/SyntheticCameraPage.h"
#include "platform/v4l2/FakeV4l2Device.h"
#include "platform/v4l2/V4l2Devices.h"
#include "platform/v4l2/wx/V4l2ControlsPage.h"
#include "platform/wx/PropertyFrameDialog.h"
#include "support/GuiTest.h"
#include "support/SyntheticCameras.h"
#include "ProgramState.h"
#include "ui/OwnEvents.h"

namespace {

// The mode every camera in these tests starts in is 64x48 at 24 bits and 30 fps, which the window
// shows as the fields "64", "48", "24" and "30".
constexpr int CameraWidth = 64;
constexpr int CameraHeight = 48;
constexpr int CameraDepth = 24;
constexpr double CameraRate = 30.0;
// This is the low end of the supported rate range, so the rate dialog reads "Supported range
// [5;30]." and an entry of 4.9 is refused.
constexpr double LowestCameraRate = 5.0;

// Builds a manual synthetic camera with one RGB24 mode at the test size and 30 fps, with its
// minimum rate lowered to 5 fps, so the rate dialog has a real range to show and to check entries
// against.
SyntheticCameraConfig SettingsCamera(const wchar_t* name)
{
    SyntheticMode mode = ModeOf(MEDIASUBTYPE_RGB24, CameraWidth, CameraHeight, CameraRate);
    mode.minFramesPerSecond = LowestCameraRate;
    return ManualCamera({mode}, name);
}

// Every static text of the window and its children, one label a line.
wxString StaticTexts(const wxWindow& window)
{
    wxString text;
    for (const wxWindow* child : window.GetChildren()) {
        if (const auto* label = dynamic_cast<const wxStaticText*>(child))
            text += label->GetLabel() + "\n";
        // Recurses into every child, whether it is a label or not, so labels nested in inner
        // windows are found too; the order is depth-first in child order, which the exact string
        // comparisons rely on.
        text += StaticTexts(*child);
    }
    return text;
}

// A device that records the calls the settings window makes; SetVideoMode takes the new mode.
class RecordingDevice : public CameraDevice {
public:
    int GetWidth() const override { return width; }
    int GetHeight() const override { return height; }
    int GetBitsPerPixel() const override { return depth; }
    // Answers the three rate queries from separate fields: HighestRate and LowestRate give the
    // range the rate dialog reports and checks, and any other kind gives the current rate.
    double GetFrameRate(int kind) const override
    {
        return kind == HighestRate ? highest : kind == LowestRate ? lowest : rate;
    }
    bool Start() override
    {
        calls.push_back("Start");
        return true;
    }
    // Records whether a rebuild was asked for, so the video-mode test can tell the decoder case
    // from the plain one.
    void Stop(bool rebuild) override { calls.push_back(rebuild ? "Stop rebuild" : "Stop"); }
    void SelectVideoMode() override { calls.push_back("SelectVideoMode"); }
    void SetVideoMode(int newWidth, int newHeight, int newDepth, double newRate) override
    {
        calls.push_back("SetVideoMode " + std::to_string(newWidth) + "x" + std::to_string(newHeight) + "x"
            + std::to_string(newDepth) + "@" + wxString::FromCDouble(newRate).utf8_string());
        // Keeps the new mode, so later reads, such as the window refreshing its fields, see it.
        width = newWidth;
        height = newHeight;
        depth = newDepth;
        rate = newRate;
    }
    // The decoder flag decides, as the video-mode test expects, whether the window stops with a
    // rebuild.
    bool HasDecoder() const override { return decoder; }

    int width = CameraWidth;
    int height = CameraHeight;
    int depth = CameraDepth;
    double rate = CameraRate;
    // The highest and lowest rates default to 30 and 5, the range the rate dialog shows; setting
    // lowest to 0 makes the window treat the range as unknown.
    double highest = CameraRate;
    double lowest = LowestCameraRate;
    bool decoder = false;
    // Holds every call in order, as text, so a test can compare the whole sequence at once.
    std::vector<std::string> calls;
};

// The parent of the settings windows: records the own events that reach it, with the rate field
// of the sender as it stood when the event arrived.
class RecordingParent : public wxFrame {
public:
    RecordingParent()
        : wxFrame(nullptr, wxID_ANY, "parent")
    {
        // Reads the sender's rate field at the moment the event is handled, so a test can tell
        // whether the window refreshed its fields before it notified the parent.
        const auto record = [this](wxCommandEvent& event) {
            auto* sender = dynamic_cast<wxWindow*>(event.GetEventObject());
            // Either cast may fail, when there is no event object or no rate field is found; an
            // empty string is then recorded.
            auto* rateField = sender ? dynamic_cast<wxTextCtrl*>(sender->FindWindow(IdRateField)) : nullptr;
            events.push_back({event.GetEventType(), sender, rateField ? rateField->GetValue() : wxString()});
        };
        // Only these two event types are bound, so any other event passes by unrecorded.
        Bind(CameraModeChangedEvent, record);
        Bind(CameraSelectedEvent, record);
    }

    // Describes one received event: its type, the window that sent it, and the rate text showing
    // at the time.
    struct Received {
        wxEventType type;
        wxWindow* sender;
        wxString rateShown;
    };
    std::vector<Received> events;
};

// A configuration store in a temporary folder, the processing context cleared, and a parent
// window, around each test; settings windows still open are destroyed at the end.
class VideoSettingTest : public testing::Test {
protected:
    // Each test gets a fresh top-level parent, which is released through Destroy in TearDown.
    void SetUp() override { parent = new RecordingParent; }
    void TearDown() override
    {
        // Walks a copy of the register, so destroying windows cannot change the list while the
        // loop runs over it.
        for (VideoSetting* window : std::vector<VideoSetting*>(VideoSettingList.Windows()))
            window->Destroy();
        parent->Destroy();
        // Destroyed windows are deleted during idle processing, and only after that must the
        // register be empty.
        guitest::RunPendingEvents();
        EXPECT_TRUE(VideoSettingList.Empty());
        // Tests change the shared threshold through ThresholdRef, and resetting it here keeps one
        // test's value out of the next.
        GlobalCamRtExec().Tool1.Threshold = DefaultThreshold;
    }

    // Camera 1 on the first synthetic camera, with the shared threshold bound to it.
    CameraDevice& SyntheticCamera1()
    {
        // Index 0 is the fixture's first synthetic camera, "First".
        CameraDevice* device = CameraManagerDriver.GetDevice(0, 0);
        EXPECT_NE(device, nullptr);
        // The tests afterwards see the mode's 30 fps in the rate field, so the 0.0 passed here
        // does not become the shown rate.
        device->SetVideoMode(CameraWidth, CameraHeight, CameraDepth, 0.0);
        CamRtExec& exec = GlobalCamRtExec();
        exec.Tool1.Device = device;
        exec.ThresholdRef = &exec.Tool1.ThresholdPoint;
        return *device;
    }
    // Camera 1 on the camera registered after the fixture's two, in the fixture's mode.
    static CameraDevice& ThirdCamera1()
    {
        // Index 2 exists only while a test holds its own registration of a third camera, and
        // unlike SyntheticCamera1 this leaves ThresholdRef alone.
        CameraDevice* device = CameraManagerDriver.GetDevice(2, 0);
        EXPECT_NE(device, nullptr);
        device->SetVideoMode(CameraWidth, CameraHeight, CameraDepth, 0.0);
        GlobalCamRtExec().Tool1.Device = device;
        return *device;
    }
    VideoSetting& Open(CameraTool& tool, const wxString& suffix = " #1")
    {
        // The window is listed in VideoSettingList, and TearDown destroys any that are still open;
        // the suffix ends up in the title, for example "Video Settings #2".
        auto* window = new VideoSetting(parent, &tool, suffix);
        window->Show();
        return *window;
    }
    static wxTextCtrl& Field(VideoSetting& window, int id)
    {
        auto* field = dynamic_cast<wxTextCtrl*>(window.FindWindow(id));
        EXPECT_NE(field, nullptr);
        return *field;
    }
    static wxButton& Button(VideoSetting& window, int id)
    {
        auto* button = dynamic_cast<wxButton*>(window.FindWindow(id));
        EXPECT_NE(button, nullptr);
        return *button;
    }
    static void Press(VideoSetting& window, int id)
    {
        // Sends the click straight to the button's handlers rather than through a real mouse
        // press, so the window's handler, and any modal dialog it opens, runs before Press
        // returns.
        wxCommandEvent click(wxEVT_BUTTON, id);
        click.SetEventObject(&Button(window, id));
        Button(window, id).ProcessWindowEvent(click);
    }
    static std::vector<std::string> ModeFields(VideoSetting& window)
    {
        std::vector<std::string> texts;
        // Reads the fields in the fixed order width, height, depth, rate, the order of the
        // expected vectors in the tests.
        for (int id : {IdWidthField, IdHeightField, IdDepthField, IdRateField})
            texts.push_back(Field(window, id).GetValue().utf8_string());
        return texts;
    }
    // Destroyed windows are gone after the toolkit's idle processing.
    static bool Closed(const VideoSetting& window)
    {
        guitest::RunPendingEvents();
        return !VideoSettingList.Contains(&window);
    }

    // Registered for the fixture's lifetime, so device indexes 0 and 1 are "First" and "Second".
    SyntheticCameraRegistration cameras {{SettingsCamera(L"First"), SettingsCamera(L"Second")}};
    ProgramState program;
    RecordingParent* parent = nullptr;
    // Tests that need a call log point a tool's Device at this; it lives as long as the fixture.
    RecordingDevice recorder;
};

TEST_F(VideoSettingTest, WithoutDeviceOrThresholdOnlyCameraChoiceIsOffered)
{
    VideoSetting& window = Open(GlobalCamRtExec().Tool2, " #2");
    EXPECT_EQ(window.GetTitle(), "Video Settings #2");
    EXPECT_TRUE(VideoSettingList.Contains(&window));
    EXPECT_EQ(ModeFields(window), std::vector<std::string>(4, "N/A"));
    EXPECT_EQ(Field(window, IdThresholdField).GetValue(), "???");
    EXPECT_FALSE(Field(window, IdThresholdField).IsEnabled());
    for (int id : {IdSelectVideoModeButton, IdChangeRateButton, IdPropertiesButton}) {
        SCOPED_TRACE(id);
        EXPECT_FALSE(Button(window, id).IsEnabled());
    }
    EXPECT_TRUE(Button(window, IdSelectCameraButton).IsEnabled());
    Press(window, IdOkButton); // nothing to store: OK just closes
    EXPECT_TRUE(Closed(window));
}

TEST_F(VideoSettingTest, ShowsTheCamerasModeAndTheSharedThreshold)
{
    SyntheticCamera1();
    // The threshold is set through the shared reference before the window opens, so the window
    // reads 150 when it is built.
    GlobalCamRtExec().ThresholdRef->Set(150);
    VideoSetting& window = Open(GlobalCamRtExec().Tool1);
    EXPECT_EQ(ModeFields(window), (std::vector<std::string> {"64", "48", "24", "30"}));
    EXPECT_EQ(Field(window, IdThresholdField).GetValue(), "150");
    for (int id : {IdSelectCameraButton, IdSelectVideoModeButton, IdChangeRateButton, IdPropertiesButton}) {
        SCOPED_TRACE(id);
        EXPECT_TRUE(Button(window, id).IsEnabled());
    }
    EXPECT_FALSE(Field(window, IdWidthField).IsEnabled()) << "mode fields are read-only";
}

TEST_F(VideoSettingTest, AllControlsLieInsideTheWindow)
{
    SyntheticCamera1();
    VideoSetting& window = Open(GlobalCamRtExec().Tool1);
    guitest::RunPendingEvents();
    const wxSize client = window.GetClientSize();
    EXPECT_GE(window.GetSize().x, VideoSettingWidth);
    EXPECT_GE(window.GetSize().y, VideoSettingHeight);
    for (int id : {IdOkButton, IdCancelButton, IdDefaultButton, IdPropertiesButton}) {
        SCOPED_TRACE(id);
        wxButton& button = Button(window, id);
        wxPoint position;
        // Adds up positions along the parent chain, because each position is relative to its own
        // parent, which gives the button's place in the window's client coordinates.
        for (wxWindow* inner = &button; inner != &window; inner = inner->GetParent())
            position += inner->GetPosition();
        const wxRect inFrame(position, button.GetSize());
        EXPECT_TRUE(wxRect(client).Contains(inFrame)) << "button at " << inFrame.x << "," << inFrame.y;
    }
    // The device command buttons must all share one size, and the video-mode button serves as the
    // reference.
    const wxSize widest = Button(window, IdSelectVideoModeButton).GetSize();
    for (int id : {IdSelectCameraButton, IdChangeRateButton, IdPropertiesButton}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(Button(window, id).GetSize(), widest);
    }
}

TEST_F(VideoSettingTest, DefaultFillsInWithoutApplyingAndCancelKeepsTheThreshold)
{
    SyntheticCamera1();
    GlobalCamRtExec().ThresholdRef->Set(90);
    VideoSetting& window = Open(GlobalCamRtExec().Tool1);
    Press(window, IdDefaultButton);
    // Default only fills 220 into the field; the stored value stays at 90 until OK, and Cancel
    // throws the field away.
    EXPECT_EQ(Field(window, IdThresholdField).GetValue(), "220");
    EXPECT_EQ(GlobalCamRtExec().ThresholdRef->Get(), 90.0);
    Press(window, IdCancelButton);
    EXPECT_TRUE(Closed(window));
    EXPECT_EQ(GlobalCamRtExec().ThresholdRef->Get(), 90.0);
}

TEST_F(VideoSettingTest, OkRefusesThresholdsThatAreNotAByte)
{
    SyntheticCamera1();
    GlobalCamRtExec().ThresholdRef->Set(90);
    VideoSetting& window = Open(GlobalCamRtExec().Tool1);
    // A letter, a value above 255, a negative value, a leading space and an empty field are all
    // refused by the window, even though the parser alone reads an empty string as 0.
    for (const char* text : {"12a", "300", "-5", " 1", ""}) {
        SCOPED_TRACE(text);
        Field(window, IdThresholdField).SetValue(text);
        // The message box is queued before the press, because the window raises it from inside the
        // click handler.
        guitest::ExpectMessageBox("Possible you entered a wrong value\nPlease try again", "Input Error");
        Press(window, IdOkButton);
        EXPECT_EQ(guitest::PendingDialogs(), 0);
        EXPECT_FALSE(Closed(window));
        EXPECT_EQ(GlobalCamRtExec().ThresholdRef->Get(), 90.0);
    }
}

TEST_F(VideoSettingTest, OkStoresTheThresholdAndCloses)
{
    SyntheticCamera1();
    const struct {
        const char* text;
        double stored;
    } cases[] = {{"100", 100.0}, {"-0", 0.0}, {"+255", 255.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Reset before each case, so any stored value comes from this round's window.
        GlobalCamRtExec().ThresholdRef->Set(90);
        VideoSetting& window = Open(GlobalCamRtExec().Tool1);
        Field(window, IdThresholdField).SetValue(c.text);
        Press(window, IdOkButton);
        EXPECT_EQ(GlobalCamRtExec().ThresholdRef->Get(), c.stored);
        EXPECT_TRUE(Closed(window));
    }
}

TEST_F(VideoSettingTest, ThresholdFieldTurnsRedWhileNotANumber)
{
    SyntheticCamera1();
    VideoSetting& window = Open(GlobalCamRtExec().Tool1);
    wxTextCtrl& field = Field(window, IdThresholdField);
    // The window colours the field red while its text does not parse, and gives it another colour
    // once it does.
    const wxColour red = wxTheColourDatabase->Find("RED");
    field.SetValue("12a");
    EXPECT_EQ(field.GetBackgroundColour(), red);
    field.SetValue("12");
    EXPECT_NE(field.GetBackgroundColour(), red);
}

TEST_F(VideoSettingTest, TwoWindowsEditTheSameThreshold)
{
    SyntheticCamera1();
    CamRtExec& exec = GlobalCamRtExec();
    // Tool2 gets the second camera, but ThresholdRef still points at Tool1's threshold, so both
    // windows show and edit that one value.
    exec.Tool2.Device = CameraManagerDriver.GetDevice(1, 0);
    exec.ThresholdRef->Set(150);
    VideoSetting& first = Open(exec.Tool1);
    VideoSetting& second = Open(exec.Tool2, " #2");
    EXPECT_EQ(Field(first, IdThresholdField).GetValue(), "150");
    EXPECT_EQ(Field(second, IdThresholdField).GetValue(), "150");
    Field(second, IdThresholdField).SetValue("77");
    Press(second, IdOkButton);
    EXPECT_EQ(exec.Tool1.Threshold, 77);
    EXPECT_EQ(exec.Tool2.Threshold, DefaultThreshold) << "camera 2's own threshold is not the shared one";
    EXPECT_TRUE(Closed(second));
    // The first window stays open, because OK in one window does not close the other.
    EXPECT_FALSE(Closed(first));
}

TEST_F(VideoSettingTest, ChangeRateAppliesOnlyANewValidRate)
{
    CameraTool& tool = GlobalCamRtExec().Tool1;
    tool.Device = &recorder;
    const struct {
        const char* name;
        int answer;
        const char* typed;
        bool invalid;
    } unchanged[] = {
        {"cancelled", wxID_CANCEL, "25", false},
        {"within 0.001", wxID_OK, "30.0005", false},
        {"zero", wxID_OK, "0", true},
        {"negative", wxID_OK, "-1", true},
        {"text", wxID_OK, "abc", true},
        {"infinite", wxID_OK, "inf", true},
        {"not a number", wxID_OK, "nan", true},
        {"above the range", wxID_OK, "100", true},
        {"below the range", wxID_OK, "4.9", true},
    };
    // One window serves every case, and each refused or cancelled case must leave the device
    // uncalled and send no event.
    VideoSetting& window = Open(tool);
    for (const auto& c : unchanged) {
        SCOPED_TRACE(c.name);
        // The dialog offers the current 30 and a range taken from the device's lowest and highest
        // rates.
        guitest::ExpectModal<wxTextEntryDialog>([&](wxTextEntryDialog& dialog) {
            EXPECT_EQ(StaticTexts(dialog), "Frame rate of camera [fps]:\nSupported range [5;30].\n");
            EXPECT_EQ(dialog.GetTitle(), "Set Frame Rate");
            EXPECT_EQ(dialog.GetValue(), "30");
            dialog.SetValue(c.typed);
            return c.answer;
        });
        // Only invalid entries raise the error box; cancelling, or a value within 0.001 of the
        // current rate, closes quietly.
        if (c.invalid)
            guitest::ExpectMessageBox("Invalid entry was typed\n", "Error");
        Press(window, IdChangeRateButton);
        EXPECT_EQ(guitest::PendingDialogs(), 0);
    }
    EXPECT_TRUE(recorder.calls.empty());
    EXPECT_TRUE(parent->events.empty());

    guitest::ExpectModal<wxTextEntryDialog>([](wxTextEntryDialog& dialog) {
        dialog.SetValue("12.34");
        return wxID_OK;
    });
    Press(window, IdChangeRateButton);
    // A new rate is applied by stopping, setting the full mode with the old size and depth, and
    // starting again, in that order.
    EXPECT_EQ(recorder.calls, (std::vector<std::string> {"Stop", "SetVideoMode 64x48x24@12.34", "Start"}));
    ASSERT_EQ(parent->events.size(), 1u);
    EXPECT_EQ(parent->events[0].type, CameraModeChangedEvent);
    EXPECT_EQ(parent->events[0].sender, &window);
    // The rate field shows 12.34 as "12", and it already shows the new rate when the parent
    // handles the event.
    EXPECT_EQ(parent->events[0].rateShown, "12") << "the window refreshed its fields before the parent heard";

    // The rate is offered as it is, so OK on the untouched text leaves it alone.
    recorder.calls.clear();
    guitest::ExpectModal<wxTextEntryDialog>([](wxTextEntryDialog& dialog) {
        EXPECT_EQ(dialog.GetValue(), "12.34");
        return wxID_OK;
    });
    Press(window, IdChangeRateButton);
    EXPECT_TRUE(recorder.calls.empty());
}

// With the lowest rate at 0 the window treats the range as unknown and leaves the range line out
// of the dialog.
TEST_F(VideoSettingTest, RateDialogOmitsAnUnknownRange)
{
    CameraTool& tool = GlobalCamRtExec().Tool1;
    recorder.lowest = 0.0;
    tool.Device = &recorder;
    VideoSetting& window = Open(tool);
    guitest::ExpectModal<wxTextEntryDialog>([](wxTextEntryDialog& dialog) {
        EXPECT_EQ(StaticTexts(dialog), "Frame rate of camera [fps]:\n");
        return wxID_CANCEL;
    });
    Press(window, IdChangeRateButton);
}

TEST_F(VideoSettingTest, NewRateReachesASyntheticCamera)
{
    CameraDevice& device = SyntheticCamera1();
    VideoSetting& window = Open(GlobalCamRtExec().Tool1);
    guitest::ExpectModal<wxTextEntryDialog>([](wxTextEntryDialog& dialog) {
        dialog.SetValue("10");
        return wxID_OK;
    });
    Press(window, IdChangeRateButton);
    // Compared within 0.001, because the rate comes back from the synthetic camera as a double.
    EXPECT_NEAR(device.GetFrameRate(CurrentRate), 10.0, 0.001);
    EXPECT_EQ(ModeFields(window), (std::vector<std::string> {"64", "48", "24", "10"}));
}

TEST_F(VideoSettingTest, VideoModeCommandStopsAsTheDecoderNeedsAndAnnouncesTheChange)
{
    CameraTool& tool = GlobalCamRtExec().Tool1;
    tool.Device = &recorder;
    // Runs once for each decoder state: with a decoder the window stops with rebuild, without one
    // it uses a plain Stop, then in both cases SelectVideoMode and Start follow.
    for (const bool decoder : {false, true}) {
        SCOPED_TRACE(decoder);
        recorder.decoder = decoder;
        recorder.calls.clear();
        parent->events.clear();
        VideoSetting& window = Open(tool);
        Press(window, IdSelectVideoModeButton);
        EXPECT_EQ(recorder.calls,
            (std::vector<std::string> {decoder ? "Stop rebuild" : "Stop", "SelectVideoMode", "Start"}));
        ASSERT_EQ(parent->events.size(), 1u);
        EXPECT_EQ(parent->events[0].type, CameraModeChangedEvent);
        EXPECT_EQ(parent->events[0].sender, &window);
        // Destroyed inside the loop, so each round's window does not stay open until TearDown.
        window.Destroy();
    }
}

TEST_F(VideoSettingTest, VideoModeChosenInTheDialogReachesASyntheticCamera)
{
    // Gives the third camera a second mode at half the size, 32x24, so the mode choice has
    // something to pick.
    SyntheticCameraConfig twoModes = SettingsCamera(L"Two modes");
    SyntheticMode small = twoModes.modes[0];
    small.width = CameraWidth / 2;
    small.height = CameraHeight / 2;
    twoModes.modes.push_back(small);
    // This registration lives only for this test; while it exists its camera is device index 2.
    SyntheticCameraRegistration third {{twoModes}};
    ThirdCamera1();
    VideoSetting& window = Open(GlobalCamRtExec().Tool1);
    // Answers the mode dialog's choice with index 1, the half-size mode.
    guitest::ExpectChoice(1);
    Press(window, IdSelectVideoModeButton);
    EXPECT_EQ(guitest::PendingDialogs(), 0);
    EXPECT_EQ(ModeFields(window), (std::vector<std::string> {"32", "24", "24", "30"}));
    // Delivering one frame through the bound filter shows that the camera runs again after the
    // mode change.
    EXPECT_EQ(third.BoundFilter(0)->DeliverFrames(1), 1) << "the camera runs again";
}

TEST_F(VideoSettingTest, ModeChosenInTheDialogShowsAndBoundsItsOwnRate)
{
    SyntheticCameraConfig camera = SettingsCamera(L"Slow mode");
    // Adds an MJPG mode at twice the size and 15 fps; the depth field still reads 24 after this
    // mode is chosen.
    camera.modes.push_back(ModeOf(MEDIASUBTYPE_MJPG, CameraWidth * 2, CameraHeight * 2, 15.0));
    SyntheticCameraRegistration third {{camera}};
    CameraDevice& device = ThirdCamera1();
    VideoSetting& window = Open(GlobalCamRtExec().Tool1);
    guitest::ExpectChoice(1);
    Press(window, IdSelectVideoModeButton);
    EXPECT_EQ(ModeFields(window), (std::vector<std::string> {"128", "96", "24", "15"}));

    guitest::ExpectModal<wxTextEntryDialog>([](wxTextEntryDialog& dialog) {
        // The range now comes from the chosen mode, [15;15], so 30 is refused and the rate stays
        // at 15.
        EXPECT_EQ(StaticTexts(dialog), "Frame rate of camera [fps]:\nSupported range [15;15].\n");
        EXPECT_EQ(dialog.GetValue(), "15");
        dialog.SetValue("30");
        return wxID_OK;
    });
    guitest::ExpectMessageBox("Invalid entry was typed\n", "Error");
    Press(window, IdChangeRateButton);
    EXPECT_EQ(guitest::PendingDialogs(), 0);
    EXPECT_NEAR(device.GetFrameRate(CurrentRate), 15.0, 0.001);
}

TEST_F(VideoSettingTest, PropertiesOpenModalToTheWindow)
{
    SyntheticCamera1();
    VideoSetting& window = Open(GlobalCamRtExec().Tool1);
    std::vector<HWND> owners;
    bool enabledWhileShown = true;
    // Swaps in a handler that captures the owner and the button state while the frame is up; the
    // previous handler is put back right after the press.
    const PropertyFrameHandler previous = SetPropertyFrameHandler([&](const PropertyFrameRequest& request) {
        owners.push_back(request.owner);
        enabledWhileShown = Button(window, IdPropertiesButton).IsEnabled();
        return S_OK;
    });
    Press(window, IdPropertiesButton);
    SetPropertyFrameHandler(previous);
    ASSERT_EQ(owners.size(), 1u);
    EXPECT_EQ(static_cast<wxWindow*>(owners[0]), &window);
    // The properties button is disabled while the frame shows and enabled again after it returns.
    EXPECT_FALSE(enabledWhileShown);
    EXPECT_TRUE(Button(window, IdPropertiesButton).IsEnabled());
}

// Moves every enabled control of the window and its children off its value, as a user would.
void ChangeEveryControl(wxWindow& window)
{
    // Recurses before checking whether the child is enabled, so every descendant is visited
    // whatever its own state.
    for (wxWindow* child : window.GetChildren()) {
        ChangeEveryControl(*child);
        if (!child->IsEnabled())
            continue;
        wxEventType changed = wxEVT_NULL;
        if (auto* slider = dynamic_cast<wxSlider*>(child)) {
            // A slider not at its maximum moves to it, and one at its maximum moves to its
            // minimum, so the value changes whenever min and max differ.
            slider->SetValue(slider->GetValue() != slider->GetMax() ? slider->GetMax() : slider->GetMin());
            changed = wxEVT_SLIDER;
        } else if (auto* box = dynamic_cast<wxCheckBox*>(child)) {
            box->SetValue(!box->GetValue());
            changed = wxEVT_CHECKBOX;
        } else if (auto* choice = dynamic_cast<wxChoice*>(child)) {
            // Moves to the next item, wrapping from the last back to the first; with a single item
            // the selection stays where it is.
            choice->SetSelection((choice->GetSelection() + 1) % static_cast<int>(choice->GetCount()));
            changed = wxEVT_CHOICE;
        } else {
            continue;
        }
        // Setting a value from code sends no change event in wx, so one is built and processed
        // here as a user's change would produce it.
        wxCommandEvent event(changed, child->GetId());
        event.SetEventObject(child);
        child->ProcessWindowEvent(event);
    }
}

CameraDevice* DeviceNamed(const std::string& name)
{
    // Walks the indexes from 0 until GetDevice returns null and returns the first device whose
    // name matches, or null if none does.
    for (int index = 0; CameraDevice* device = CameraManagerDriver.GetDevice(index, 0); ++index)
        if (device->GetName() == name)
            return device;
    return nullptr;
}

// The property frame's pages change the camera as the user moves their controls; Cancel gives the
// camera back every value the pages opened with, on a synthetic camera and on a video device
// alike, and OK keeps the changes.
TEST_F(VideoSettingTest, PropertiesCancelGivesBackWhatThePagesOpenedWith)
{
    // Creates one default fake V4L2 camera, listed as "Fake camera", whose control values the test
    // reads back through the access object.
    auto access = std::make_shared<FakeV4l2Access>(DefaultFakeCameras(1));
    const V4l2CameraRegistration videoDevices(access, {});
    const struct DevicesReleased {
        DevicesReleased() { CameraManagerDriver.GetDevice(ReleaseAllDevicesIndex, 0); }
        ~DevicesReleased() { CameraManagerDriver.GetDevice(ReleaseAllDevicesIndex, 0); }
    } released; // the video device is listed, and let go before its registration
    // Clears any custom handler, so the press reaches the property frame dialog installed next,
    // with both page types registered.
    const PropertyFrameHandler previous = SetPropertyFrameHandler({});
    InstallPropertyFrameDialog();
    RegisterSyntheticCameraPage();
    RegisterV4l2ControlsPage();
    const struct {
        const char* name;
        std::string device;
        std::function<std::vector<int>()> values;
    } cases[] = {
        {"synthetic camera", "First",
            [&] {
                const SceneSettings settings = cameras.BoundFilter(0)->GetScene(); // bound once opened
                return std::vector<int> {settings.ballRadius, settings.speedX, settings.speedY,
                    settings.ballBrightness, settings.backgroundLevel};
            }},
        {"video device", "Fake camera",
            [&] {
                std::vector<int> values;
                // Reads four controls of the fake camera; a control that gives no value reads as
                // -1.
                for (uint32_t id : {V4L2_CID_BRIGHTNESS, V4L2_CID_AUTO_WHITE_BALANCE,
                         V4L2_CID_POWER_LINE_FREQUENCY, V4L2_CID_ISO_SENSITIVITY})
                    values.push_back(access->ControlValue(0, id).value_or(-1));
                return values;
            }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CameraDevice* device = DeviceNamed(c.device);
        ASSERT_NE(device, nullptr);
        device->SetVideoMode(CameraWidth, CameraHeight, CameraDepth, 0.0);
        GlobalCamRtExec().Tool1.Device = device;
        VideoSetting& window = Open(GlobalCamRtExec().Tool1);
        // Runs Cancel first and then OK on the same window, so the OK round starts again from
        // values the pages open with.
        for (const int answer : {wxID_CANCEL, wxID_OK}) {
            SCOPED_TRACE(answer == wxID_OK ? "OK" : "Cancel");
            const std::vector<int> opening = c.values();
            std::vector<int> changed;
            guitest::ExpectModal<wxDialog>([&](wxDialog& dialog) {
                ChangeEveryControl(dialog);
                changed = c.values();
                return answer;
            });
            Press(window, IdPropertiesButton);
            EXPECT_EQ(guitest::PendingDialogs(), 0);
            EXPECT_NE(changed, opening) << "the controls change the camera at once";
            // After OK the changed values remain, and after Cancel the opening values are back.
            EXPECT_EQ(c.values(), answer == wxID_OK ? changed : opening);
        }
        window.Destroy();
        // Unbinds the device before the next case picks another one.
        GlobalCamRtExec().Tool1.Device = nullptr;
    }
    SetPropertyFrameHandler(previous);
}

TEST_F(VideoSettingTest, SelectCameraReopensTheCameraAndAnnouncesIt)
{
    CameraDevice& first = SyntheticCamera1();
    CameraDevice* second = CameraManagerDriver.GetDevice(1, 0);
    ASSERT_NE(second, nullptr);
    VideoSetting& window = Open(GlobalCamRtExec().Tool1);
    // Choosing index 1 selects the second synthetic camera.
    guitest::ExpectChoice(1);
    Press(window, IdSelectCameraButton);
    EXPECT_EQ(guitest::PendingDialogs(), 0);
    EXPECT_EQ(GlobalCamRtExec().Tool1.Device, second);
    EXPECT_NE(GlobalCamRtExec().Tool1.Device, &first);
    // The new camera's mode appears in the fields.
    EXPECT_EQ(ModeFields(window), (std::vector<std::string> {"64", "48", "24", "30"}));
    ASSERT_EQ(parent->events.size(), 1u);
    EXPECT_EQ(parent->events[0].type, CameraSelectedEvent);
    EXPECT_EQ(parent->events[0].sender, &window);
}

TEST_F(VideoSettingTest, SelectingACameraEnablesTheDeviceCommandsAndBindsCamera1sThreshold)
{
    CamRtExec& exec = GlobalCamRtExec();
    const struct {
        const char* name;
        CameraTool* tool;
        const char* threshold; // shown once a camera is chosen
    } cases[] = {{"camera 1", &exec.Tool1, "220"}, {"camera 2", &exec.Tool2, "???"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both tools start with no device and no threshold bound.
        exec.Tool1.Device = exec.Tool2.Device = nullptr;
        exec.ThresholdRef = nullptr;
        VideoSetting& window = Open(*c.tool);
        ASSERT_FALSE(Button(window, IdChangeRateButton).IsEnabled());
        guitest::ExpectChoice(1);
        Press(window, IdSelectCameraButton);
        ASSERT_NE(c.tool->Device, nullptr);
        EXPECT_EQ(c.tool->Device, CameraManagerDriver.GetDevice(1, 0));
        for (int id : {IdSelectVideoModeButton, IdChangeRateButton, IdPropertiesButton}) {
            SCOPED_TRACE(id);
            EXPECT_TRUE(Button(window, id).IsEnabled());
        }
        EXPECT_EQ(Field(window, IdWidthField).GetValue(), "64");
        EXPECT_EQ(Field(window, IdThresholdField).GetValue(), c.threshold);
        // The threshold field is enabled exactly when a threshold was bound.
        EXPECT_EQ(Field(window, IdThresholdField).IsEnabled(), exec.ThresholdRef != nullptr);
        // Stops the chosen camera before the window is destroyed and the next case begins.
        c.tool->Device->Stop(false);
        window.Destroy();
    }
}

} // namespace
