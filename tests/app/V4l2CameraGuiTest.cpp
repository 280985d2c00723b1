// The program's windows on a fake video device: live frames in the preview, a mode chosen and a
// control set from the settings window, and the device unplugged while it streams and plugged
// back in.
#include <gtest/gtest.h>
#include <linux/videodev2.h>
#include <wx/dcclient.h>
#include <wx/slider.h>
#include <wx/statusbr.h>
#include <wx/textctrl.h>
#include <wx/translation.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "app/CameraPreview.h"
#include "app/StartUp.h"
#include "app/Configuration.h"
#include "app/PelorinMainFrame.h"
#include "app/VideoSetting.h"
#include "camera/CameraDriver.h"
#include "camera/CameraInput.h"
#include "platform/com/ComPtr.h"
#include "platform/synthetic/SyntheticScene.h"
#include "platform/v4l2/FakeV4l2Device.h"
#include "platform/v4l2/V4l2Devices.h"
#include "platform/v4l2/wx/V4l2ControlsPage.h"
#include "platform/wx/PropertyFrameDialog.h"
#include "raster/Raster2D.h"
#include "support/GuiTest.h"
#include "BuildDirectory.h"
#include "ProgramState.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr auto GenerousWait = 10s;
// Every format offers this single interval, 1/100.
constexpr V4l2Interval FrameInterval {1, 100};

// The formats give four modes in this order: YUYV at 64x48, YUYV at 32x24, RGB24 and MJPEG. The
// mode choices 1 and 3 below pick the second and fourth of these. The controls are copied from the
// first default fake camera, and they include the brightness control that the test later changes.
FakeV4l2Camera PreviewCamera()
{
    FakeV4l2Camera camera;
    camera.card = "Preview camera";
    camera.formats = {
        {V4L2_PIX_FMT_YUYV, {{64, 48}, {32, 24}}, {}, {FrameInterval}, {}},
        {V4L2_PIX_FMT_RGB24, {{64, 48}}, {}, {FrameInterval}, {}},
        {V4L2_PIX_FMT_MJPEG, {{64, 48}}, {}, {FrameInterval}, {}},
    };
    camera.controls = DefaultFakeCameras(1).front().controls;
    return camera;
}

// Runs the GUI thread's events until the preview shows a picture of the size or the wait is over.
Raster2DAbstract* WaitForPicture(PelorinMainFrame& frame, uint32_t width, uint32_t height)
{
    const auto deadline = Clock::now() + GenerousWait;
    while (Clock::now() < deadline) {
        guitest::RunPendingEvents();
        Raster2DAbstract* raster = frame.Preview(0)->GetRaster();
        // Size is compared with the width and Rows with the height; a picture of another size,
        // such as one still left from the mode before, is ignored.
        if (raster != nullptr && raster->Size == width && raster->Rows == height)
            return raster;
        std::this_thread::sleep_for(5ms);
    }
    return nullptr;
}

// The scene's red mark fills the top-left corner, its colour bars the bottom rows, the ball (white)
// sits in the middle of the first frame; the picture is upright and its colours in order.
void ExpectSceneColours(Raster2DAbstract& raster)
{
    PixelRGB corner, bottom;
    // The first argument is the row, so this reads row 1, column 1, and the line after reads the
    // second-to-last row.
    raster.GetPixelRGB(1, 1, &corner);
    raster.GetPixelRGB(raster.Rows - 2, 1, &bottom);
    // A red corner shows that the picture is not flipped upside down and that red and blue are not
    // swapped.
    EXPECT_GT(corner.R, 150u);
    EXPECT_LT(corner.G, 80u);
    EXPECT_LT(corner.B, 80u);
    EXPECT_GT(bottom.R + bottom.G + bottom.B, 150u) << "a colour bar, not the dark background";
}

template <class Control> Control* FindChild(wxWindow& window)
{
    // The search goes depth first in child order, so the first match found anywhere below the
    // window is returned.
    for (wxWindow* child : window.GetChildren()) {
        if (auto* control = dynamic_cast<Control*>(child))
            return control;
        if (Control* inner = FindChild<Control>(*child))
            return inner;
    }
    return nullptr;
}

// Runs the GUI thread's events until `done` holds or the wait is over; whether it holds.
template <class Condition> bool RunEventsUntil(Condition done)
{
    const auto deadline = Clock::now() + GenerousWait;
    while (!done() && Clock::now() < deadline) {
        guitest::RunPendingEvents();
        std::this_thread::sleep_for(5ms);
    }
    // Checking once more after the loop counts a condition that becomes true just at the deadline.
    return done();
}

wxString FieldText(VideoSetting& window, int id)
{
    auto* field = dynamic_cast<wxTextCtrl*>(window.FindWindow(id));
    // A missing field yields a text no real value matches, so the expectation fails readably.
    return field != nullptr ? field->GetValue() : "(no field)";
}

void Press(VideoSetting& window, int id)
{
    wxWindow* button = window.FindWindow(id);
    // This ASSERT returns only from Press, not from the test.
    ASSERT_NE(button, nullptr);
    wxCommandEvent click(wxEVT_BUTTON, id);
    click.SetEventObject(button);
    // ProcessWindowEvent runs the button's handler at once, so any dialog the handler opens must
    // already be expected.
    button->ProcessWindowEvent(click);
}

TEST(V4l2CameraProgram, ShowsFramesChangesModeAndControlsAndSaysWhenUnpluggedAndReplugged)
{
    auto access = std::make_shared<FakeV4l2Access>(std::vector {PreviewCamera()});
    V4l2CameraRegistration registration(access, {std::chrono::seconds(5), 10ms});
    // Declared after the registration so it is destroyed first, and the devices are released while
    // the cameras still exist.
    ProgramState program;
    InstallPropertyFrameDialog();
    RegisterV4l2ControlsPage();
    auto* device = dynamic_cast<CameraInput*>(CameraManagerDriver.GetDevice(0, 0));
    ASSERT_NE(device, nullptr);
    EXPECT_STREQ(device->GetName(), "Preview camera");
    device->SetVideoMode(64, 48, 24, 0.0); // the RGB3 mode fits best
    EXPECT_EQ(device->GetHeight(), -48) << "rows come top first";
    CamRtExec& exec = GlobalCamRtExec();
    // Tool1 is camera 1, so its device feeds Preview(0) of the frame created next.
    exec.Tool1.Device = device;
    exec.ThresholdRef = &exec.Tool1.ThresholdPoint;
    auto* frame
        = new PelorinMainFrame("test", wxDefaultPosition, wxSize(DefaultWindowWidth, DefaultWindowHeight));
    ASSERT_TRUE(device->Start());
    {
        SCOPED_TRACE("RGB3 frames in the preview");
        Raster2DAbstract* picture = WaitForPicture(*frame, 64, 48);
        ASSERT_NE(picture, nullptr);
        ExpectSceneColours(*picture);
    }

    // The settings window is tied to Tool1 and is destroyed at the end along with the frame.
    auto* settings = new VideoSetting(frame, &exec.Tool1, " #1");
    const struct {
        const char* name;
        int choice; // in the camera's capabilities
        uint32_t width, height;
    } modes[] = {
        {"YUYV at the smaller size", 1, 32, 24},
        {"MJPG through the decoder", 3, 64, 48},
    };
    for (const auto& mode : modes) {
        SCOPED_TRACE(mode.name);
        // The choice is queued before Press because the press opens the dialog inside the call.
        guitest::ExpectChoice(mode.choice);
        Press(*settings, IdSelectVideoModeButton);
        Raster2DAbstract* picture = WaitForPicture(*frame, mode.width, mode.height);
        ASSERT_NE(picture, nullptr);
        ExpectSceneColours(*picture);
    }

    guitest::ExpectModal<wxDialog>([](wxDialog& dialog) {
        wxSlider* brightness = FindChild<wxSlider>(dialog);
        EXPECT_NE(brightness, nullptr);
        if (brightness != nullptr) {
            // wxSlider::SetValue sends no event, so the slider event is sent by hand to reach the
            // controls page's handler.
            brightness->SetValue(12);
            wxCommandEvent moved(wxEVT_SLIDER, brightness->GetId());
            moved.SetEventObject(brightness);
            brightness->ProcessWindowEvent(moved);
        }
        return wxID_OK;
    });
    Press(*settings, IdPropertiesButton);
    EXPECT_EQ(guitest::PendingDialogs(), 0);
    // The value 12 must reach the fake device itself, not just the slider.
    EXPECT_EQ(access->ControlValue(0, V4L2_CID_BRIGHTNESS), 12);

    CameraPreview& preview = *frame->Preview(0);
    {
        SCOPED_TRACE("unplugged while streaming: the status bar says so, the last picture is marked");
        access->Unplug(0);
        EXPECT_TRUE(RunEventsUntil([&] { return preview.StreamStopped(); }));
        wxStatusBar& bar = *frame->GetStatusBar();
        const wxString notice = "Camera 1 stopped: the device was disconnected (Preview camera).";
        EXPECT_EQ(bar.GetStatusText(), notice);
        wxTimer timer;
        wxTimerEvent tick(timer);
        // Calling the rate handler directly with a tick event adds the frame rate at once, without
        // waiting on the timer.
        frame->OnRateTimer(tick);
        const wxString withRates = bar.GetStatusText();
        EXPECT_TRUE(withRates.Contains(notice) && withRates.Contains("Frame rate #1:")) << withRates;
        // Shown whole up to the reason in the window's default width, frame rates measured too.
        const wxString reasonEnd = "disconnected";
        // The text up to the end of "disconnected" must fit in field 0, less the border on both
        // sides.
        const wxString shown = withRates.Left(withRates.Find(reasonEnd) + reasonEnd.length());
        wxRect field;
        ASSERT_TRUE(bar.GetFieldRect(0, field));
        wxClientDC dc(&bar);
        dc.SetFont(bar.GetFont());
        EXPECT_LE(dc.GetTextExtent(shown).x, field.width - 2 * bar.GetBorderX()) << shown;
        EXPECT_NE(preview.GetRaster(), nullptr) << "the last picture stays";
        // A stopped stream reports its width as "N/A".
        EXPECT_EQ(FieldText(*settings, IdWidthField), "N/A");
    }
    {
        SCOPED_TRACE("a new mode on the unplugged device says it failed, and is not shown as applied");
        guitest::ExpectChoice(1);
        // This message box is expected, with its exact text and "Error" as the caption.
        guitest::ExpectMessageBox("The camera Preview camera did not start; the change is not applied: the "
                                  "device was disconnected.",
            "Error");
        Press(*settings, IdSelectVideoModeButton);
        EXPECT_EQ(guitest::PendingDialogs(), 0);
        // The failed mode change leaves the width field at "N/A", so it does not show the new mode
        // as applied.
        EXPECT_EQ(FieldText(*settings, IdWidthField), "N/A");
        EXPECT_TRUE(preview.StreamStopped());
    }
    {
        SCOPED_TRACE("plugged back in and chosen again: live");
        access->Replug(0);
        guitest::ExpectChoice(0);
        Press(*settings, IdSelectCameraButton);
        EXPECT_EQ(guitest::PendingDialogs(), 0);
        // Recording the last frame time lets the wait below require a genuinely new frame, not
        // just a stream that is no longer stopped.
        const int32_t seen = device->GetLastFrameTime();
        EXPECT_TRUE(
            RunEventsUntil([&] { return !preview.StreamStopped() && device->GetLastFrameTime() != seen; }));
        EXPECT_EQ(frame->GetStatusBar()->GetStatusText(), "Camera 1 (Preview camera) is live again.");
        EXPECT_EQ(FieldText(*settings, IdWidthField), wxString::Format("%d", device->GetWidth()));
        // The height is negative for top-first rows, so its absolute value is the picture's
        // height.
        Raster2DAbstract* picture = WaitForPicture(*frame, static_cast<uint32_t>(device->GetWidth()),
            static_cast<uint32_t>(std::abs(device->GetHeight())));
        ASSERT_NE(picture, nullptr);
        ExpectSceneColours(*picture);
    }
    settings->Destroy();
    frame->Destroy();
    // Destroy only schedules deletion, and running the pending events deletes both windows before
    // ProgramState clears the tools.
    guitest::RunPendingEvents();
}

// Whether the status bar's field shows its text whole.
bool StatusShownWhole(wxStatusBar& bar)
{
    wxRect field;
    // Without the field's rectangle the text counts as not shown whole.
    if (!bar.GetFieldRect(0, field))
        return false;
    wxClientDC dc(&bar);
    dc.SetFont(bar.GetFont());
    return dc.GetTextExtent(bar.GetStatusText()).x <= field.width - 2 * bar.GetBorderX();
}

// Both cameras unplugged in a window of the default size: the status bar says so of each whole,
// in a short form, also with the frame rates measured, in English and in Czech.
TEST(V4l2CameraProgram, TwoStoppedCamerasAreBothNamedInTheStatusBarOfTheDefaultWindow)
{
    auto access = std::make_shared<FakeV4l2Access>(DefaultFakeCameras(2));
    V4l2CameraRegistration registration(access, {std::chrono::seconds(5), 10ms});
    const struct {
        const char* name;
        bool czech;
        const char* notices;
        const char* withRates;
    } cases[] = {
        {"English", false, "Camera 1: disconnected.  Camera 2: disconnected.",
            "Camera 1: disconnected, 0 fps.  Camera 2: disconnected, 0 fps."},
        {"Czech", true, "Kamera 1: odpojena.  Kamera 2: odpojena.",
            "Kamera 1: odpojena, 0 sn./s.  Kamera 2: odpojena, 0 sn./s."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Czech is installed only for its own case and removed at the end of that iteration.
        if (c.czech) {
            ASSERT_TRUE(InstallCzechTranslations({wxString::FromUTF8(BuildDirectory() + "/locale")}));
        }
        // A fresh ProgramState is made in each case, so each case gets its own configuration store
        // and no devices left open.
        ProgramState program;
        CamRtExec& exec = GlobalCamRtExec();
        constexpr size_t NodesPerCamera = 2; // each camera's node is followed by its metadata node
        // The nodes at 0 and 2 are plugged back in at the start of each case, since the case
        // before left both of them unplugged.
        for (size_t camera = 0; camera < 2; ++camera)
            access->Replug(camera * NodesPerCamera);
        for (size_t camera = 0; camera < 2; ++camera) {
            CameraDevice* device = CameraManagerDriver.GetDevice(static_cast<int>(camera), 0);
            ASSERT_NE(device, nullptr);
            (camera == 0 ? exec.Tool1 : exec.Tool2).Device = device;
        }
        auto* frame = new PelorinMainFrame(
            "test", wxDefaultPosition, wxSize(DefaultWindowWidth, DefaultWindowHeight));
        frame->Show();
        // Both devices must stream before the unplugging, so that both previews see their stream
        // stop.
        for (CameraTool* tool : {&exec.Tool1, &exec.Tool2})
            ASSERT_TRUE(tool->Device->Start());
        access->Unplug(0);
        access->Unplug(NodesPerCamera);
        EXPECT_TRUE(RunEventsUntil(
            [&] { return frame->Preview(0)->StreamStopped() && frame->Preview(1)->StreamStopped(); }));
        wxStatusBar& bar = *frame->GetStatusBar();
        EXPECT_EQ(bar.GetStatusText().utf8_string(), c.notices);
        EXPECT_TRUE(StatusShownWhole(bar)) << bar.GetStatusText();
        wxTimer timer;
        wxTimerEvent tick(timer);
        frame->OnRateTimer(tick); // counts the frames from before the unplugging
        // The second tick sees no frames since the first, which gives the "0 fps" in the expected
        // text.
        frame->OnRateTimer(tick);
        EXPECT_EQ(bar.GetStatusText().utf8_string(), c.withRates);
        EXPECT_TRUE(StatusShownWhole(bar)) << bar.GetStatusText();
        frame->Destroy();
        guitest::RunPendingEvents();
        if (c.czech)
            wxTranslations::Set(nullptr);
    }
}

} // namespace
