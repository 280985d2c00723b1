/*
 * Drives the main window through its menu commands using synthetic cameras, checking menus, child
 * windows, saved settings, frame-rate counting and the frame pump. Tests send wxEVT_MENU events
 * straight to ProcessWindowEvent instead of clicking. They feed frames by hand from the synthetic
 * capture filters, then run pending events so queued work reaches the GUI thread. The fixture
 * holds the camera registration and program state and opens the window only on request. TearDown
 * destroys the window and flushes events, so tests that destroy it themselves set the pointer to
 * null first.
 */
#include "app/PelorinMainFrame.h"

#include <gtest/gtest.h>
#include <wx/fileconf.h>
#include <wx/menu.h>
#include <wx/sizer.h>
#include <wx/textctrl.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/AboutDialog.h"
#include "app/CameraPreview.h"
#include "app/PlotGraphFrame.h"
#include "app/PlotHistogram.h"
#include "app/VideoSetting.h"
#include "camera/CameraDriver.h"
#include "camera/CameraInput.h"
#include "platform/synthetic/SyntheticCaptureFilter.h"
#include "platform/synthetic/SyntheticDevices.h"
#include "raster/Raster2D.h"
#include "support/GuiTest.h"
#include "ui/OwnEvents.h"
#include "support/SyntheticCameras.h"
#include "ProgramState.h"

namespace {

// A camera with a single 64 x 48 RGB24 mode, the size every raster and aspect check below expects.
SyntheticCameraConfig FrameCamera()
{
    constexpr int Width = 64, Height = 48;
    return ManualCamera({ModeOf(MEDIASUBTYPE_RGB24, Width, Height)}, L"Frame");
}

// Processes the command synchronously, so its handler has finished, modal dialogs included, when
// this returns.
void Command(PelorinMainFrame& frame, int id)
{
    wxCommandEvent command(wxEVT_MENU, id);
    frame.ProcessWindowEvent(command);
}

// Both synthetic cameras bound to the two tools in their 64 x 48 RGB mode, kept by the
// configuration.
void BindBothCameras()
{
    CamRtExec& exec = GlobalCamRtExec();
    exec.Tool1.Device = CameraManagerDriver.GetDevice(0, 0);
    exec.Tool2.Device = CameraManagerDriver.GetDevice(1, 0);
    // With width, height and depth stored for both groups, opening the window keeps the 64 x 48 x
    // 24 mode instead of applying defaults such as camera 2's depth of 8.
    wxConfigBase& config = *wxConfigBase::Get(false);
    for (const char* group : {"/camera1/", "/camera2/"}) {
        config.Write(wxString(group) + "width", 64L);
        config.Write(wxString(group) + "height", 48L);
        config.Write(wxString(group) + "depth", 24L);
    }
}

// One frame from `filter`, stamped apart from the one before (the pump tells frames apart by
// their millisecond stamps).
bool DeliverFrame(SyntheticCaptureFilter& filter)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
    // True only when exactly one frame went out; a stopped device passes none, so this also checks
    // the camera is streaming.
    return filter.DeliverFrames(1) == 1;
}

// Menu ids of one camera's preview commands. CommandsOf is indexed by preview position, 0 for
// camera 1 and 1 for camera 2, so one loop body exercises both cameras.
struct CameraCommands {
    int rawGray;
    int rawColour;
    int histogram;
    int rectangle;
};
constexpr CameraCommands CommandsOf[] = {
    {IdRawGray1, IdRawColour1, IdHistogram1, IdRectangle1},
    {IdRawGray2, IdRawColour2, IdHistogram2, IdRectangle2},
};

// A configuration store in a temporary folder and the processing context's tools cleared,
// around each test; the window is destroyed at the end.
class MainFrameTest : public testing::Test {
protected:
    // Destroy only schedules deletion, so pending events are run here to finish it. This happens
    // before the fixture's members, the camera registration included, are destroyed.
    void TearDown() override
    {
        if (frame)
            frame->Destroy();
        guitest::RunPendingEvents();
    }
    // Creating the window on request lets each test bind devices and write configuration first.
    // wxWidgets owns the window once created, and it is released through Destroy.
    PelorinMainFrame& Open()
    {
        frame = new PelorinMainFrame("test", wxDefaultPosition, wxSize(600, 500));
        return *frame;
    }

    // Registered before any window opens, this camera is device (0, 0). Tests that need another
    // camera add a registration of their own, which becomes device (1, 0).
    SyntheticCameraRegistration camera {{FrameCamera()}};
    ProgramState program;
    PelorinMainFrame* frame = nullptr;
};

TEST_F(MainFrameTest, MenusHoldEveryCommandInOrder)
{
    // Each inner vector lists one menu's item ids from top to bottom, with 0 standing for a
    // separator, matching how the loop below records items.
    const std::vector<std::vector<int>> expected = {
        {IdSaveImage1, IdLoadImage, 0, IdSaveImage2, 0, IdSaveConfig, IdReloadConfig, 0, IdExit},
        {IdSettingsCamera1, IdSettingsCamera2, 0, IdMeasureFrameRate, IdChartFrameRate, IdToggleStatusBar, 0,
            IdFactoryDefaults},
        {IdThresholded1, IdRawGray1, IdRawColour1, 0, IdStopImage1, IdVFlip1, IdHFlip1, IdFilter1,
            IdRectangle1, IdHistogram1, IdCircleSearch},
        {IdThresholded2, IdRawGray2, IdRawColour2, 0, IdStopImage2, IdVFlip2, IdHFlip2, IdFilter2,
            IdRectangle2, IdHistogram2, IdHideCamera2},
        {IdAbout},
    };
    wxMenuBar& bar = *Open().GetMenuBar();
    ASSERT_EQ(bar.GetMenuCount(), expected.size());
    for (size_t menu = 0; menu < expected.size(); ++menu) {
        SCOPED_TRACE(bar.GetMenuLabel(menu).utf8_string());
        std::vector<int> ids;
        for (const wxMenuItem* item : bar.GetMenu(menu)->GetMenuItems())
            ids.push_back(item->IsSeparator() ? 0 : item->GetId());
        EXPECT_EQ(ids, expected[menu]);
    }
    EXPECT_TRUE(bar.IsChecked(IdToggleStatusBar));
    EXPECT_TRUE(bar.IsChecked(IdRawColour1)); // the preview starts in colour
    EXPECT_EQ(frame->GetStatusBar()->GetStatusText(0), "Welcome to Orvelle!");
}

TEST_F(MainFrameTest, HistogramAndAboutCommandsOpenTheirWindows)
{
    PelorinMainFrame& window = Open();
    Raster2DAbstract* raster = window.Preview(0)->GetRaster();
    ASSERT_NE(raster, nullptr);
    EXPECT_EQ(FindHistogramWindow(raster), nullptr);
    for (int round = 0; round < 2; ++round) {
        wxCommandEvent histogram(wxEVT_MENU, IdHistogram1);
        window.ProcessWindowEvent(histogram);
    }
    PlotHistogram* shown = FindHistogramWindow(raster);
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->GetSource(), raster);
    EXPECT_TRUE(shown->IsShown());
    size_t windows = 0;
    for (wxWindow* child : window.GetChildren())
        windows += dynamic_cast<PlotHistogram*>(child) != nullptr;
    EXPECT_EQ(windows, 1u) << "a second command shows the same window";

    // The expectation is queued before the command because the About box runs its modal loop
    // inside ProcessWindowEvent. rfind from position 0 can only match at the start, so it tests
    // the label's first line as a prefix; OK then dismisses the box.
    guitest::ExpectModal<AboutDialog>([](AboutDialog& dialog) {
        EXPECT_EQ(dialog.ContentText->GetLabel().utf8_string().rfind("Tamberlo\n", 0), 0u);
        return wxID_OK;
    });
    wxCommandEvent about(wxEVT_MENU, IdAbout);
    window.ProcessWindowEvent(about);
    // No expectation left over proves the About box was really shown and answered.
    EXPECT_EQ(guitest::PendingDialogs(), 0);
}

TEST_F(MainFrameTest, ChartCommandStartsMeasuringAndKeepsOneChart)
{
    PelorinMainFrame& window = Open();
    // The first chart command starts the rate timer and checks Measure frame rate; the second must
    // reuse the chart, as the count of PlotGraphFrame children shows.
    for (int round = 0; round < 2; ++round) {
        wxCommandEvent chart(wxEVT_MENU, IdChartFrameRate);
        window.ProcessWindowEvent(chart);
    }
    EXPECT_TRUE(window.RateTimerRunning());
    EXPECT_TRUE(window.GetMenuBar()->IsChecked(IdMeasureFrameRate));
    std::vector<PlotGraphFrame*> charts;
    for (wxWindow* child : window.GetChildren())
        if (auto* chart = dynamic_cast<PlotGraphFrame*>(child))
            charts.push_back(chart);
    ASSERT_EQ(charts.size(), 1u);
    EXPECT_TRUE(charts[0]->IsShown());
    // The chart reads the window's own per-camera rate points, so its curves follow what
    // OnRateTimer writes into them.
    EXPECT_EQ(charts[0]->Source1, &window.RatePoint(0));
    EXPECT_EQ(charts[0]->Source2, &window.RatePoint(1));
}

TEST_F(MainFrameTest, SharedDeviceKeepsCamera1sModeAndSettingsComeBack)
{
    CameraDevice* device = CameraManagerDriver.GetDevice(0, 0);
    ASSERT_NE(device, nullptr);
    device->SetVideoMode(64, 48, 24, 0.0);
    CamRtExec& exec = GlobalCamRtExec();
    // One device serves both tools, which is the case where camera 2's settings must leave the
    // device's mode alone.
    exec.Tool1.Device = exec.Tool2.Device = device;
    // The threshold reference points at tool 1's threshold, so the save and reload below can be
    // checked through it.
    exec.ThresholdRef = &exec.Tool1.ThresholdPoint;
    wxConfigBase::Get(false)->Write("/camera1/width", 64L);
    wxConfigBase::Get(false)->Write("/camera1/height", 48L);
    Open();
    // No "/camera2/" keys: camera 2's default depth of 8 must not re-mode the shared device.
    EXPECT_EQ(device->GetBitsPerPixel(), 24);
    // Camera 2's preview starts hidden.
    EXPECT_FALSE(frame->Preview(1)->IsShown());

    // Set values, save them, spoil them, then reload. The reloaded values must be the saved ones,
    // threshold 150 and FlipV 1, and the menu check must follow FlipV.
    exec.ThresholdRef->Set(150);
    frame->Preview(0)->FlipV = 1;
    wxCommandEvent save(wxEVT_MENU, IdSaveConfig);
    frame->ProcessWindowEvent(save);
    exec.ThresholdRef->Set(10);
    frame->Preview(0)->FlipV = 0;
    wxCommandEvent reload(wxEVT_MENU, IdReloadConfig);
    frame->ProcessWindowEvent(reload);
    EXPECT_EQ(exec.ThresholdRef->Get(), 150.0);
    EXPECT_EQ(frame->Preview(0)->FlipV, 1);
    EXPECT_TRUE(frame->GetMenuBar()->IsChecked(IdVFlip1));
}

TEST_F(MainFrameTest, ReloadWithoutAFileSaysSo)
{
    // The flag makes reload act as if the ini file were absent. It is cleared at the end so later
    // tests see a normal store.
    ConfigFileMissing = true;
    Open();
    // Queued before the reload, whose handler shows this message box modally.
    guitest::ExpectMessageBox(
        "File pelorin.ini does not exist,\nor there are missing items inside pelorin.ini.", "Tamberlo");
    wxCommandEvent reload(wxEVT_MENU, IdReloadConfig);
    frame->ProcessWindowEvent(reload);
    ConfigFileMissing = false;
}

TEST_F(MainFrameTest, RateTimerShowsTheFramesOfEachCamera)
{
    const struct {
        const char* name;
        bool shared; // camera 2 shows camera 1's device
        const char* counted;
        double camera2Rate;
    } cases[] = {
        {"camera 1 alone", false, "Frame rate #1:7; Frame rate #2:0", 0.0},
        {"one device in both positions", true, "Frame rate #1:7; Frame rate #2:7", 7.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CameraInput* device = dynamic_cast<CameraInput*>(CameraManagerDriver.GetDevice(0, 0));
        ASSERT_NE(device, nullptr);
        device->SetVideoMode(64, 48, 24, 0.0);
        CamRtExec& exec = GlobalCamRtExec();
        exec.Tool1.Device = device;
        exec.Tool2.Device = c.shared ? device : nullptr;
        wxConfigBase::Get(false)->Write("/camera1/width", 64L);
        wxConfigBase::Get(false)->Write("/camera1/height", 48L);
        Open();
        // Started before delivering, since a stopped device lets no frames through.
        ASSERT_TRUE(device->Start());
        // Seven frames have arrived since the window opened. The first tick therefore reports 7
        // for camera 1, and 7 for camera 2 too when it shows the same device.
        ASSERT_EQ(camera.BoundFilter(0)->DeliverFrames(7), 7);
        // The local timer only gives the tick event a source; OnRateTimer is called directly, so
        // no real time has to pass.
        wxTimer timer;
        wxTimerEvent tick(timer);
        frame->OnRateTimer(tick);
        EXPECT_EQ(frame->GetStatusBar()->GetStatusText(0), c.counted);
        EXPECT_EQ(frame->RatePoint(0).Get(), 7.0);
        EXPECT_EQ(frame->RatePoint(1).Get(), c.camera2Rate);
        // A second tick with no new frames reads 0 for both cameras, showing that each tick counts
        // only the frames since the one before.
        frame->OnRateTimer(tick);
        EXPECT_EQ(frame->GetStatusBar()->GetStatusText(0), "Frame rate #1:0; Frame rate #2:0");
        // Each case stops its device and destroys its own window, flushing events, so the next
        // case opens a fresh one. Setting the pointer to null keeps TearDown from destroying it
        // again.
        device->Stop(false);
        frame->Destroy();
        frame = nullptr;
        guitest::RunPendingEvents();
    }
}

TEST_F(MainFrameTest, FramesFromAStreamingThreadArriveAsOneNewFrameEventOnTheGuiThread)
{
    CameraInput* device = dynamic_cast<CameraInput*>(CameraManagerDriver.GetDevice(0, 0));
    ASSERT_NE(device, nullptr);
    device->SetVideoMode(64, 48, 24, 0.0);
    GlobalCamRtExec().Tool1.Device = device;
    Open();
    ASSERT_TRUE(device->Start());
    int events = 0;
    bool allOnGuiThread = true;
    // Bound after Open, this handler counts the NewFrameEvents reaching the window and records
    // whether each ran on the main thread.
    frame->Bind(NewFrameEvent, [&](wxCommandEvent& event) {
        ++events;
        allOnGuiThread = allOnGuiThread && wxIsMainThread();
        event.Skip(); // on to the window's own handler, which runs the pump
    });
    // All five frames are delivered on another thread and joined before any event processing, so
    // they are all waiting when the queue runs.
    std::thread streaming([this] { camera.BoundFilter(0)->DeliverFrames(5); });
    streaming.join();
    // Nothing is handled until the GUI thread processes its queue. Then the five deliveries arrive
    // as a single event.
    EXPECT_EQ(events, 0);
    guitest::RunPendingEvents();
    EXPECT_EQ(events, 1);
    EXPECT_TRUE(allOnGuiThread);
    // After that one event the preview raster already has the camera's 64 x 48 size.
    const Raster2DAbstract* raster = frame->Preview(0)->GetRaster();
    ASSERT_NE(raster, nullptr);
    EXPECT_EQ(raster->Size, 64u);
    EXPECT_EQ(raster->Rows, 48u);
    // The window is not shown, so nothing painted: the pump's run scaled the picture.
    const CameraPreview& preview = *frame->Preview(0);
    EXPECT_FALSE(preview.Dirty);
    ASSERT_TRUE(preview.Bitmap.IsOk());
    // A bitmap matching the non-empty client size shows the picture was scaled to fit the preview.
    EXPECT_EQ(preview.Bitmap.GetSize(), preview.GetClientSize());
    EXPECT_GT(preview.GetClientSize().GetWidth(), 0);
}

TEST_F(MainFrameTest, SettingsCommandsOpenOneWindowPerCamera)
{
    CamRtExec& exec = GlobalCamRtExec();
    Open();
    ASSERT_FALSE(frame->Preview(1)->IsShown());
    EXPECT_TRUE(frame->GetMenuBar()->IsEnabled(IdSettingsCamera1));
    EXPECT_TRUE(frame->GetMenuBar()->IsEnabled(IdSettingsCamera2));
    for (int round = 0; round < 2; ++round) {
        Command(*frame, IdSettingsCamera1);
        Command(*frame, IdSettingsCamera2);
    }
    // Opening camera 2's settings also shows its hidden preview.
    EXPECT_TRUE(frame->Preview(1)->IsShown());
    const struct {
        CameraTool* tool;
        const char* title;
    } expected[] = {{&exec.Tool1, "Video Settings #1"}, {&exec.Tool2, "Video Settings #2"}};
    ASSERT_EQ(VideoSettingList.Size(), std::size(expected)) << "a second command focuses the open window";
    // Windows are listed in opening order, so camera 1's window comes first with tool 1 and its
    // own title, parented to the main window.
    for (size_t index = 0; index < std::size(expected); ++index) {
        SCOPED_TRACE(expected[index].title);
        VideoSetting* window = VideoSettingList.Windows()[index];
        EXPECT_EQ(window->Tool(), expected[index].tool);
        EXPECT_EQ(window->GetTitle(), expected[index].title);
        EXPECT_EQ(window->GetParent(), frame);
        EXPECT_TRUE(window->IsShown());
    }
}

TEST_F(MainFrameTest, SettingsOfCamera2ShowAndRestartItsHiddenCamera)
{
    SyntheticCameraRegistration second {{FrameCamera()}};
    CamRtExec& exec = GlobalCamRtExec();
    exec.Tool1.Device = CameraManagerDriver.GetDevice(0, 0);
    exec.Tool2.Device = CameraManagerDriver.GetDevice(1, 0);
    ASSERT_NE(exec.Tool2.Device, nullptr);
    Open();
    ASSERT_TRUE(exec.Tool2.Device->Start());
    // Hiding camera 2 stops its stream, so the delivery just after passes no frame.
    Command(*frame, IdHideCamera2);
    ASSERT_FALSE(frame->Preview(1)->IsShown());
    ASSERT_EQ(second.BoundFilter(0)->DeliverFrames(1), 0) << "hiding stops camera 2";
    // Camera 2's settings show its preview again and restart the device, so a frame passes; a
    // single settings window opens.
    Command(*frame, IdSettingsCamera2);
    EXPECT_TRUE(frame->Preview(1)->IsShown());
    EXPECT_EQ(second.BoundFilter(0)->DeliverFrames(1), 1);
    EXPECT_EQ(VideoSettingList.Size(), 1u);
}

TEST_F(MainFrameTest, ReloadRefreshesOpenSettingsWindows)
{
    // A second camera with an extra 32 x 24 mode gives the reload a size the device supports.
    SyntheticCameraConfig twoModes = FrameCamera();
    SyntheticMode small = twoModes.modes[0];
    small.width = 32;
    small.height = 24;
    twoModes.modes.push_back(small);
    SyntheticCameraRegistration second {{twoModes}};
    CamRtExec& exec = GlobalCamRtExec();
    // Tool 1 uses device (1, 0), the two-mode camera, not the fixture's camera.
    exec.Tool1.Device = CameraManagerDriver.GetDevice(1, 0);
    ASSERT_NE(exec.Tool1.Device, nullptr);
    exec.Tool1.Device->SetVideoMode(64, 48, 24, 0.0);
    wxConfigBase::Get(false)->Write("/camera1/width", 64L);
    wxConfigBase::Get(false)->Write("/camera1/height", 48L);
    Open();
    Command(*frame, IdSettingsCamera1);
    ASSERT_EQ(VideoSettingList.Size(), 1u);
    auto* widthField = dynamic_cast<wxTextCtrl*>(VideoSettingList.Windows()[0]->FindWindow(IdWidthField));
    ASSERT_NE(widthField, nullptr);
    EXPECT_EQ(widthField->GetValue(), "64");
    // Changing the stored size and reloading must re-mode the device and also refresh the width
    // field of the settings window that is already open.
    wxConfigBase::Get(false)->Write("/camera1/width", 32L);
    wxConfigBase::Get(false)->Write("/camera1/height", 24L);
    Command(*frame, IdReloadConfig);
    EXPECT_EQ(exec.Tool1.Device->GetWidth(), 32);
    EXPECT_EQ(widthField->GetValue(), "32");
}

TEST_F(MainFrameTest, ClosingWritesTheGeometry)
{
    // SetSize takes x, y, width and height; after the close, x 120 and width 400 are read back
    // from the store.
    Open().SetSize(120, 90, 400, 300);
    frame->Destroy();
    frame = nullptr;
    // The geometry is written as the window is destroyed, which completes only once pending events
    // run.
    guitest::RunPendingEvents();
    EXPECT_EQ(ReadWindowGeometry(*wxConfigBase::Get(false)).width, 400);
    EXPECT_EQ(ReadWindowGeometry(*wxConfigBase::Get(false)).x, 120);
}

} // namespace

// Raw gray, the histogram, then Raw color: the preview converts colour frames again. The histogram
// follows the colour raster, whether open or closed by its Close menu (hidden, still listed): at
// once with a frame at hand, else with the next frame. Closed by its close box, it is simply gone.
TEST_F(MainFrameTest, RawColourAfterRawGrayWithAHistogramShowsColour)
{
    SyntheticCameraRegistration second {{FrameCamera()}};
    BindBothCameras();
    Open();
    // Indexed like CommandsOf: the fixture's camera feeds tool 1 and the second registration feeds
    // tool 2, as BindBothCameras bound them.
    SyntheticCaptureFilter* filters[] = {camera.BoundFilter(0), second.BoundFilter(0)};
    CamRtExec& exec = GlobalCamRtExec();
    CameraDevice* devices[] = {exec.Tool1.Device, exec.Tool2.Device};
    // How the histogram ends before the switch to colour: left open, hidden by its Close menu, or
    // closed by its close box.
    enum class HistogramEnd { Open, CloseMenu, CloseBox };
    const struct {
        const char* name;
        HistogramEnd end;
        bool frameAtHand;
        bool histogramStays;
    } cases[] = {
        {"open", HistogramEnd::Open, true, true},
        {"Close menu", HistogramEnd::CloseMenu, true, true},
        {"close box", HistogramEnd::CloseBox, true, false},
        {"open, no frame at hand", HistogramEnd::Open, false, true},
    };
    for (size_t position = 0; position < std::size(CommandsOf); ++position) {
        const CameraCommands& commands = CommandsOf[position];
        CameraPreview& preview = *frame->Preview(position);
        ASSERT_TRUE(devices[position]->Start());
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << "camera " << position + 1 << ", " << c.name);
            // Each case starts from gray; one frame makes the raster single-channel, so the
            // histogram opens on a gray source.
            Command(*frame, commands.rawGray);
            ASSERT_TRUE(DeliverFrame(*filters[position]));
            guitest::RunPendingEvents();
            ASSERT_EQ(preview.GetRaster()->GetChannels(), 1);
            Command(*frame, commands.histogram);
            PlotHistogram* histogram = FindHistogramWindow(preview.GetRaster());
            ASSERT_NE(histogram, nullptr);
            if (c.end == HistogramEnd::CloseMenu) {
                wxCommandEvent close(wxEVT_MENU, chartids::CloseChart);
                histogram->ProcessWindowEvent(close);
            } else if (c.end == HistogramEnd::CloseBox) {
                histogram->Close(true);
                guitest::RunPendingEvents();
            }

            // With a frame at hand, Raw colour can rebuild the colour raster at once. The
            // histogram then moves to it, or is found nowhere when its close box closed it.
            if (c.frameAtHand) {
                ASSERT_TRUE(DeliverFrame(*filters[position]));
            }
            Command(*frame, commands.rawColour);
            EXPECT_EQ(preview.GetViewMode(), ViewColour);
            if (c.frameAtHand) {
                EXPECT_EQ(FindHistogramWindow(preview.GetRaster()), c.histogramStays ? histogram : nullptr);
            } else {
                Command(*frame, commands.histogram); // brings up the waiting window, no second one
            }
            // The histogram stays listed when open or only hidden; in the close-box case it has
            // already left the list.
            EXPECT_EQ(HistogramList.Size(), c.histogramStays ? 1u : 0u);
            // The next frame gives a 3-channel raster 64 pixels wide, and a histogram that stayed
            // must now follow it in colour.
            ASSERT_TRUE(DeliverFrame(*filters[position]));
            guitest::RunPendingEvents();
            EXPECT_EQ(preview.GetRaster()->GetChannels(), 3);
            EXPECT_EQ(preview.GetRaster()->Size, 64u);
            PlotHistogram* following = FindHistogramWindow(preview.GetRaster());
            EXPECT_EQ(following, c.histogramStays ? histogram : nullptr);
            if (following) {
                EXPECT_TRUE(following->IsColour());
                // Closing it for real leaves no histogram behind, so the next case's histogram
                // command opens a fresh one.
                following->Close(true);
            }
            guitest::RunPendingEvents();
        }
    }
}

// Rectangle shows the centre square of the 64 x 48 frames and unchecking brings the whole frame
// back: at once with a frame at hand (the histogram is told), else with the next frame.
TEST_F(MainFrameTest, RectangleShowsTheCentreSquareUntilUnchecked)
{
    SyntheticCameraRegistration second {{FrameCamera()}};
    BindBothCameras();
    Open();
    SyntheticCaptureFilter* filters[] = {camera.BoundFilter(0), second.BoundFilter(0)};
    CamRtExec& exec = GlobalCamRtExec();
    CameraDevice* devices[] = {exec.Tool1.Device, exec.Tool2.Device};
    wxTimer timer;
    wxTimerEvent tick(timer);
    for (size_t position = 0; position < std::size(CommandsOf); ++position) {
        const CameraCommands& commands = CommandsOf[position];
        CameraPreview& preview = *frame->Preview(position);
        ASSERT_TRUE(devices[position]->Start());
        ASSERT_TRUE(DeliverFrame(*filters[position]));
        guitest::RunPendingEvents();
        Command(*frame, commands.histogram);
        PlotHistogram* histogram = FindHistogramWindow(preview.GetRaster());
        ASSERT_NE(histogram, nullptr);
        // The preview's sizer item holds the picture's aspect ratio, which is checked after each
        // toggle.
        const wxSizerItem* item = preview.GetContainingSizer()->GetItem(&preview);
        ASSERT_NE(item, nullptr);
        for (const bool frameAtHand : {true, false}) {
            for (const bool square : {true, false}) {
                SCOPED_TRACE(testing::Message()
                    << "camera " << position + 1 << (square ? ", checked" : ", unchecked")
                    << (frameAtHand ? ", frame at hand" : ", next frame"));
                // Running the refresh first clears the dirty mark, so a dirty histogram afterwards
                // can only come from the rectangle command.
                histogram->OnRefreshTimer(tick);
                ASSERT_FALSE(histogram->IsDirty());
                if (frameAtHand) {
                    ASSERT_TRUE(DeliverFrame(*filters[position]));
                }
                // The item is checked or unchecked first, as a click would do, since the command
                // is sent without an int.
                frame->GetMenuBar()->Check(commands.rectangle, square);
                Command(*frame, commands.rectangle);
                if (frameAtHand) {
                    EXPECT_TRUE(histogram->IsDirty()) << "told at once";
                }
                ASSERT_TRUE(DeliverFrame(*filters[position]));
                guitest::RunPendingEvents();
                const Raster2DAbstract& raster = *preview.GetRaster();
                // Checked shows the 48 x 48 centre square with ratio 1; unchecked shows the full
                // 64 x 48 with ratio 64/48, about 1.333.
                EXPECT_EQ(raster.Size, square ? 48u : 64u);
                EXPECT_EQ(raster.Rows, 48u);
                EXPECT_FLOAT_EQ(item->GetRatio(), square ? 1.0f : 64.0f / 48.0f);
            }
        }
        histogram->Close(true);
        guitest::RunPendingEvents();
    }
}
