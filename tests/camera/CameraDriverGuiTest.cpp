/*
 * Tests camera selection and opening with dialogs and message boxes answered by expectations set
 * in advance through guitest. Synthetic cameras and TestDriver's fixed devices are what
 * SelectCamera and OpenCameras list. Each test installs a temporary file as the global wx
 * configuration and has the manager driver release all devices at both ends, so stored labels and
 * open devices never carry over between tests. The tests check the preselection, the "#index
 * Driver: name" label stored per camera position, cancel and refusal handling, which failures
 * reach a message box, and a streaming device whose frame notices arrive on another thread but are
 * handled only on the GUI thread.
 */
#include "camera/CameraDriver.h"

#include <gtest/gtest.h>
#include <wx/choicdlg.h>
#include <wx/fileconf.h>
#include <wx/thread.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "camera/CameraTool.h"
#include "camera/DeviceFrame.h"
#include "platform/synthetic/SyntheticCaptureFilter.h"
#include "platform/synthetic/SyntheticDevices.h"
#include "support/GuiTest.h"
#include "support/TempFile.h"
#include "ui/CoalescedGuiCall.h"

namespace {

// Each camera offers one 64 x 48 mode; with the manual clock off, frames arrive at fps without
// being driven, as the streaming test needs.
SyntheticCameraConfig Camera(const wchar_t* name, bool manualClock = true, double fps = 30)
{
    SyntheticCameraConfig config;
    config.friendlyName = name;
    SyntheticMode mode;
    mode.width = 64;
    mode.height = 48;
    mode.framesPerSecond = fps;
    config.modes = {mode};
    config.manualClock = manualClock;
    return config;
}

// A device of a test driver: a fixed size, and optionally a failure when its mode is set.
class FixedCamera final : public CameraDevice {
public:
    // Standard makes SetVideoMode throw std::runtime_error and Com makes it throw ComError;
    // OpenCameras is expected to show a message box only for the first.
    enum class Failure { None, Standard, Com };
    FixedCamera(const char* name, int width, Failure failure = Failure::None)
        : name_(name)
        , width_(width)
        , failure_(failure)
    {
    }
    int GetWidth() const override { return width_; }
    // Returning the width as the height keeps the device's frames square.
    int GetHeight() const override { return width_; }
    const char* GetName() const override { return name_; }
    // Counts every start and reports success, so a test can check that a device was started
    // exactly once.
    bool Start() override { return ++starts > 0; }
    void SetVideoMode(int, int, int, double) override
    {
        if (failure_ == Failure::Standard)
            throw std::runtime_error("Camera exploded");
        if (failure_ == Failure::Com)
            throw ComError(E_POINTER);
    }
    int starts = 0;

private:
    const char* name_;
    int width_;
    Failure failure_;
};

// A driver registered at the head of the list with devices at chosen indexes.
class TestDriver final : public BazeCameraDriver {
public:
    const char* GetName() const override { return "Test: "; }
    // Only an exact index match gives a device, so the indexes may have gaps; the second argument
    // is ignored.
    CameraDevice* GetDevice(int index, int) override
    {
        for (auto& [at, device] : devices)
            if (at == index)
                return device.get();
        return nullptr;
    }
    // Pairs of list index and owned device, searched in insertion order.
    std::vector<std::pair<int, std::unique_ptr<FixedCamera>>> devices;
};

// A temporary configuration and a driver holding nothing, before and after each test.
class CameraSelection : public testing::Test {
protected:
    void SetUp() override
    {
        // Asking for ReleaseAllDevicesIndex makes the manager driver drop every device it holds,
        // so each test enumerates the synthetic cameras anew.
        CameraManagerDriver.GetDevice(ReleaseAllDevicesIndex, 0);
        config = new wxFileConfig(
            "Pelorin", wxEmptyString, directory_.File("pelorin.ini"), wxEmptyString, wxCONFIG_USE_LOCAL_FILE);
        // Set returns the previous global configuration, which is deleted here; the new one stays
        // owned through the global pointer until TearDown replaces it with null and deletes it.
        delete wxConfigBase::Set(config);
    }
    void TearDown() override
    {
        delete wxConfigBase::Set(nullptr);
        CameraManagerDriver.GetDevice(ReleaseAllDevicesIndex, 0);
    }

    wxFileConfig* config = nullptr; // the global configuration

private:
    TempDir directory_;
};

// The first device is open, started and in use; choosing index 1 moves the use count to the new
// device and leaves the old one disconnected.
TEST_F(CameraSelection, DialogChoiceOpensTheChosenDeviceAndStoresItsLabel)
{
    SyntheticCameraRegistration cameras({Camera(L"Synthetic A"), Camera(L"Synthetic B")});
    CameraDevice* first = CameraManagerDriver.GetDevice(0, 0);
    first->SetVideoMode(64, 48, 16, 0.0);
    first->UseCount = 1;
    ASSERT_TRUE(first->Start());

    // -2 is neither a list index nor wxNOT_FOUND, so the check fails if the dialog's preselection
    // was never recorded.
    int preselected = -2;
    guitest::ExpectChoice(1, &preselected);
    CameraDevice* chosen = SelectCamera(true, 2, first);
    EXPECT_EQ(preselected, 0); // the current device
    ASSERT_NE(chosen, nullptr);
    EXPECT_STREQ(chosen->GetName(), "Synthetic B");
    EXPECT_EQ(chosen->UseCount, 1);
    EXPECT_EQ(first->UseCount, 0);
    EXPECT_FALSE(dynamic_cast<CameraInput&>(*first).Connected); // left unused: stopped with rebuild
    // The label goes under /camera2 because the request was for camera position 2.
    EXPECT_EQ(config->Read("/camera2/CameraDriver", wxString()), "#1 Camera: Synthetic B");
}

// After a cancelled dialog, a forced request keeps the current device and an unforced one returns
// null; neither writes a label.
TEST_F(CameraSelection, CancelledDialogKeepsOrDropsThePosition)
{
    SyntheticCameraRegistration cameras({Camera(L"Synthetic A"), Camera(L"Synthetic B")});
    CameraDevice* current = CameraManagerDriver.GetDevice(1, 0);
    const struct {
        const char* name;
        bool force;
        CameraDevice* expected;
    } cases[] = {
        {"forced: current stays", true, current},
        {"not forced: nothing", false, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        guitest::ExpectChoiceCancelled();
        EXPECT_EQ(SelectCamera(c.force, 1, current), c.expected);
        EXPECT_FALSE(config->HasEntry("/camera1/CameraDriver"));
    }
}

// A forced request shows the dialog even when only one device is listed, where the silent path
// would take it directly.
TEST_F(CameraSelection, ForcedDialogAlsoForASingleDevice)
{
    SyntheticCameraRegistration cameras({Camera(L"Only")});
    int preselected = -2;
    guitest::ExpectChoice(0, &preselected);
    CameraDevice* chosen = SelectCamera(true, 1, nullptr);
    EXPECT_EQ(preselected, 0); // no current device: the toolkit's default, the first
    ASSERT_NE(chosen, nullptr);
    EXPECT_STREQ(chosen->GetName(), "Only");
}

// Dialog choices count listed devices only: TestDriver is at the head of the list, so its devices
// at 0 and 2 are choices 0 and 1 and the synthetic camera is choice 2, while the stored labels
// keep each driver's own index, such as "#2" for choice 1.
TEST_F(CameraSelection, ChoiceMapsToTheListedDeviceAcrossGapsInADriver)
{
    SyntheticCameraRegistration cameras({Camera(L"Synthetic A")});
    TestDriver driver; // devices at 0 and 2, none at 1
    driver.devices.emplace_back(0, std::make_unique<FixedCamera>("zero", 32));
    driver.devices.emplace_back(2, std::make_unique<FixedCamera>("two", 16));
    const struct {
        int choice;
        const char* name;
        const char* label;
    } cases[] = {
        {0, "zero", "#0 Test: zero"},
        {1, "two", "#2 Test: two"},
        {2, "Synthetic A", "#0 Camera: Synthetic A"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        guitest::ExpectChoice(c.choice);
        CameraDevice* chosen = SelectCamera(true, 1, nullptr);
        ASSERT_NE(chosen, nullptr);
        EXPECT_STREQ(chosen->GetName(), c.name);
        EXPECT_EQ(config->Read("/camera1/CameraDriver", wxString()), c.label);
        chosen->UseCount = 0;
    }
}

// Choosing the camera whose bind fails shows a message box and returns null, yet its NOT WORKING
// name is still stored as the label.
TEST_F(CameraSelection, NotWorkingDeviceIsRefusedWithAMessage)
{
    constexpr HRESULT AccessDenied = MakeResult(0x80070005u);
    SyntheticCameraConfig broken = Camera(L"Broken");
    broken.faults.bindFailure = AccessDenied;
    SyntheticCameraRegistration cameras({broken, Camera(L"Fine")});
    int preselected = -2;
    guitest::ExpectChoice(0, &preselected);
    guitest::ExpectMessageBox("Selected camera does not work properly!", "Tamberlo");
    EXPECT_EQ(SelectCamera(false, 1, nullptr), nullptr);
    EXPECT_EQ(config->Read("/camera1/CameraDriver", wxString()),
        "#0 Camera: NOT WORKING! Failed to instantiate camera filter");
}

// Position one's device fails in SetVideoMode, so Tool1 and ThresholdRef stay null, while position
// two's device still opens and is started once.
TEST_F(CameraSelection, OpenCamerasReportsStandardFailuresOnly)
{
    const struct {
        const char* name;
        FixedCamera::Failure failure;
        bool message;
    } cases[] = {
        {"standard exception", FixedCamera::Failure::Standard, true},
        {"COM support error", FixedCamera::Failure::Com, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestDriver driver;
        driver.devices.emplace_back(0, std::make_unique<FixedCamera>("failing", 32, c.failure));
        driver.devices.emplace_back(1, std::make_unique<FixedCamera>("fine", 32));
        config->Write("/camera1/CameraDriver", "#0 Test: failing");
        config->Write("/camera2/CameraDriver", "#1 Test: fine");
        // No message box is expected for ComError; an unexpected one would fail the guitest
        // expectations.
        if (c.message)
            guitest::ExpectMessageBox("Camera exploded", "Tamberlo");
        CamRtExec exec;
        OpenCameras(&exec, OpenCameraOne | OpenCameraTwo);
        EXPECT_EQ(exec.Tool1.Device, nullptr);
        EXPECT_EQ(exec.ThresholdRef, nullptr);
        ASSERT_NE(exec.Tool2.Device, nullptr);
        EXPECT_EQ(static_cast<FixedCamera*>(exec.Tool2.Device)->starts, 1);
    }
}

// On a fresh configuration both positions ask through a dialog, and camera two's dialog preselects
// the device camera one did not take: choice 0 gives 1, choice 1 gives 0.
TEST_F(CameraSelection, FirstStartPreselectsForCameraTwoADeviceCameraOneDoesNotUse)
{
    const struct {
        int cameraOneChoice;
        int cameraTwoPreselected;
    } cases[] = {{0, 1}, {1, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cameraOneChoice);
        // Clearing the stored labels makes each round ask through both dialogs again.
        config->DeleteAll();
        TestDriver driver;
        for (const char* name : {"left", "right"})
            driver.devices.emplace_back(
                static_cast<int>(driver.devices.size()), std::make_unique<FixedCamera>(name, 32));
        int cameraOnePreselected = -2;
        int cameraTwoPreselected = -2;
        guitest::ExpectChoice(c.cameraOneChoice, &cameraOnePreselected);
        // Pressing Enter: the preselected device is taken.
        guitest::ExpectModal<wxSingleChoiceDialog>([&](wxSingleChoiceDialog& dialog) {
            cameraTwoPreselected = dialog.GetSelection();
            return wxID_OK;
        });
        CamRtExec exec;
        OpenCameras(&exec, OpenCameraOne | OpenCameraTwo);
        EXPECT_EQ(cameraOnePreselected, 0);
        EXPECT_EQ(cameraTwoPreselected, c.cameraTwoPreselected);
        EXPECT_EQ(exec.Tool1.Device, driver.devices[static_cast<size_t>(c.cameraOneChoice)].second.get());
        EXPECT_EQ(
            exec.Tool2.Device, driver.devices[static_cast<size_t>(c.cameraTwoPreselected)].second.get());
    }
}

// A main window as the camera sees it: the frame notice arrives on the streaming thread and only
// asks for a pump run; the pump takes and releases the device's frame on the GUI thread.
class NotifiedWindow {
public:
    explicit NotifiedWindow(CameraDevice& device)
        : device_(device)
        , pump_([this] { Pump(); })
    {
        // The notice may run on the streaming thread, so it only counts whether it ran on the GUI
        // thread and requests a pump run.
        device_.SetFrameNotice([this] {
            if (wxIsMainThread())
                ++noticesOnGuiThread;
            pump_.Request();
        });
    }
    // The notice is cleared before the window goes away, so the streaming thread cannot call into
    // a destroyed object.
    ~NotifiedWindow() { device_.SetFrameNotice(nullptr); }

    // Atomic because the streaming thread increments it while the test thread reads it.
    std::atomic<int> noticesOnGuiThread {0};
    int pumpRuns = 0;
    int pumpRunsOffGuiThread = 0;
    int framesSeen = 0;

private:
    // Runs through pump_ on the GUI thread; the guard's reference is released when it leaves
    // scope, after ReleaseFrame.
    void Pump()
    {
        ++pumpRuns;
        if (!wxIsMainThread())
            ++pumpRunsOffGuiThread;
        const DeviceFrame frame = TakeFrame(device_);
        framesSeen += frame.bytes ? 1 : 0;
        device_.ReleaseFrame();
    }

    CameraDevice& device_;
    // Declared after device_, so it is constructed once the device reference is set.
    CoalescedGuiCall pump_;
};

// At 30 fps one second should give about 30 frames; 20 to 40 allows for timing, and pump runs may
// be fewer than frames because requests are coalesced.
TEST_F(CameraSelection, StreamingCameraHandsFramesToTheGuiThreadForASecond)
{
    constexpr double Rate = 30;
    SyntheticCameraRegistration cameras({Camera(L"Streaming", false, Rate)});
    CameraDevice* device = SelectCamera(false, 1, nullptr);
    ASSERT_NE(device, nullptr);
    {
        NotifiedWindow window(*device);
        ASSERT_TRUE(device->Start());
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(1);
        while (std::chrono::steady_clock::now() < end) {
            // Pending events are run every 2 ms so that requested pump runs execute on this, the
            // GUI thread.
            guitest::RunPendingEvents();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        device->Stop(false);
        // Runs any pump requested by the last frames before the window and its callback are
        // destroyed.
        guitest::RunPendingEvents();

        // Reads the frame count and resets it to zero in one step.
        const int frames = device->FrameCount.exchange(0);
        EXPECT_GE(frames, 20);
        EXPECT_LE(frames, 40);
        EXPECT_EQ(window.noticesOnGuiThread, 0);
        EXPECT_GE(window.pumpRuns, 1);
        EXPECT_LE(window.pumpRuns, frames);
        EXPECT_EQ(window.pumpRunsOffGuiThread, 0);
        EXPECT_GE(window.framesSeen, 1);
    }
    // The final stop comes after the window is gone; afterwards no media sample may remain alive.
    device->Stop(true);
    EXPECT_EQ(LiveMediaSampleCount(), 0);
}

} // namespace
