/*
 * Tests the driver lists, the manager driver's enumeration and device caching, and camera
 * selection that needs no dialog because the configuration answers or only one device exists.
 * Synthetic cameras with a manual clock are registered as video input devices; the manager driver
 * creates one device object per enumerated entry and keeps it until it is asked to release all,
 * which each fixture test does at both ends. A failing device provider shows that enumeration
 * errors surface as WinAPIException from EnumerateDevices, give null from GetDevice and are
 * retried on the next request.
 */
#include "camera/CameraDriver.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <wx/fileconf.h>
#include <wx/init.h>

#include "camera/CameraTool.h"
#include "camera/ComStartup.h"
#include "camera/WinAPIException.h"
#include "platform/graph/DeviceProvider.h"
#include "platform/synthetic/SyntheticCaptureFilter.h"
#include "platform/synthetic/SyntheticDevices.h"
#include "support/TempFile.h"

namespace {

// Lists 640 x 480 before 320 x 240; the first mode is what a device opens with when no mode is
// stored, and a bindFailure other than S_OK makes opening the camera fail.
SyntheticCameraConfig ManualCamera(const wchar_t* name, HRESULT bindFailure = S_OK)
{
    SyntheticCameraConfig config;
    config.friendlyName = name;
    for (const SIZE size : {SIZE {640, 480}, SIZE {320, 240}}) {
        SyntheticMode mode;
        mode.width = size.cx;
        mode.height = size.cy;
        config.modes.push_back(mode);
    }
    config.manualClock = true;
    config.faults.bindFailure = bindFailure;
    return config;
}

// Every test starts and ends with the driver holding nothing.
class CameraDriverTest : public testing::Test {
protected:
    void SetUp() override { CameraManagerDriver.GetDevice(ReleaseAllDevicesIndex, 0); }
    void TearDown() override { CameraManagerDriver.GetDevice(ReleaseAllDevicesIndex, 0); }
};

// Walks a driver list from its head, checking the back links on the way.
template <class Driver> std::vector<Driver*> ListOrder(Driver* head)
{
    std::vector<Driver*> order;
    Driver* previous = nullptr;
    for (Driver* driver = head; driver; driver = driver->Next) {
        // A wrong back link fails the test at the node where it breaks, while the walk itself
        // follows only Next.
        EXPECT_EQ(driver->Prev, previous);
        order.push_back(driver);
        previous = driver;
    }
    return order;
}

// Drivers link themselves in at the head when constructed and unlink when destroyed; three new
// drivers give the order third, second, first and then the old head, and removing the middle, the
// head and the last one must restore the old head.
template <class Driver> void CheckRegistration(Driver*& head)
{
    Driver* const before = head;
    auto first = std::make_unique<Driver>();
    auto second = std::make_unique<Driver>();
    auto third = std::make_unique<Driver>();
    std::vector<Driver*> expected {third.get(), second.get(), first.get()};
    if (before)
        expected.push_back(before);
    EXPECT_EQ(ListOrder(head), expected);

    second.reset(); // from the middle
    expected.erase(expected.begin() + 1);
    EXPECT_EQ(ListOrder(head), expected);
    third.reset(); // the head
    expected.erase(expected.begin());
    EXPECT_EQ(ListOrder(head), expected);
    first.reset();
    EXPECT_EQ(head, before);
}

TEST(CameraDriverList, LastRegisteredComesFirstAndLeavesCleanly)
{
    {
        SCOPED_TRACE("camera drivers");
        CheckRegistration(CameraDriverList);
    }
    {
        SCOPED_TRACE("manager drivers");
        CheckRegistration(ManagerDriverList);
    }
    EXPECT_EQ(ManagerDriverList, nullptr); // nothing in the system creates one
    ASSERT_NE(CameraDriverList, nullptr); // the DirectShow driver is registered from the start
    EXPECT_STREQ(CameraManagerDriver.GetName(), "Camera: ");

    BazeCameraDriver plain;
    EXPECT_STREQ(plain.GetName(), "??");
    EXPECT_EQ(plain.GetDevice(0, 0), nullptr);
    BazeManagerDriver manager;
    EXPECT_STREQ(manager.GetName(), "??");
    EXPECT_EQ(manager.GetDevice(0, 0), 0);
}

// Repeated requests for an index return the same object, out-of-range and negative indexes give
// null, and after a release the next request enumerates again and builds a new object, shown by
// its use count of 0 instead of the marked 7.
TEST_F(CameraDriverTest, CreatesEachDeviceOnceUntilReleased)
{
    SyntheticCameraRegistration cameras({ManualCamera(L"Synthetic A"), ManualCamera(L"Synthetic B")});
    CameraDevice* first = CameraManagerDriver.GetDevice(0, 0);
    CameraDevice* second = CameraManagerDriver.GetDevice(1, 0);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_STREQ(first->GetName(), "Synthetic A");
    EXPECT_STREQ(second->GetName(), "Synthetic B");
    EXPECT_NE(dynamic_cast<CameraInput*>(first), nullptr);
    EXPECT_EQ(CameraManagerDriver.GetDevice(0, 0), first);
    EXPECT_EQ(CameraManagerDriver.GetDevice(2, 0), nullptr);
    EXPECT_EQ(CameraManagerDriver.GetDevice(-1, 0), nullptr);
    EXPECT_TRUE(CameraManagerDriver.ComStarted);
    EXPECT_GE(ComInitCount, 1);

    first->UseCount = 7; // marks the old object
    EXPECT_EQ(CameraManagerDriver.GetDevice(ReleaseAllDevicesIndex, 0), nullptr);
    EXPECT_TRUE(CameraManagerDriver.Entries.empty());
    EXPECT_TRUE(CameraManagerDriver.Devices.empty());
    CameraDevice* again = CameraManagerDriver.GetDevice(0, 0); // enumerates anew
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->UseCount, 0);
    EXPECT_EQ(CameraManagerDriver.Entries.size(), 2u);
}

// A camera that cannot be bound is still listed, as a NoCamera with a fixed message and zero
// width, and does not keep the next camera from opening.
TEST_F(CameraDriverTest, DeviceThatCannotOpenIsListedAsNotWorking)
{
    constexpr HRESULT AccessDenied = MakeResult(0x80070005u);
    SyntheticCameraRegistration cameras({ManualCamera(L"Broken", AccessDenied), ManualCamera(L"Fine")});
    CameraDevice* broken = CameraManagerDriver.GetDevice(0, 0);
    ASSERT_NE(broken, nullptr);
    EXPECT_NE(dynamic_cast<NoCamera*>(broken), nullptr);
    EXPECT_STREQ(broken->GetName(), "NOT WORKING! Failed to instantiate camera filter");
    EXPECT_EQ(broken->GetWidth(), 0);
    ASSERT_NE(CameraManagerDriver.GetDevice(1, 0), nullptr);
    EXPECT_STREQ(CameraManagerDriver.GetDevice(1, 0)->GetName(), "Fine");
}

TEST_F(CameraDriverTest, FailedEnumerationIsRetriedAtTheNextRequest)
{
    struct FailingProvider final : VideoInputDeviceProvider {
        HRESULT ListDevices(std::vector<VideoInputDevice>&) override { return E_FAIL; }
    };
    SyntheticCameraRegistration cameras({ManualCamera(L"Synthetic A")});
    // The failing provider is registered at hardware rank alongside the synthetic one while this
    // pointer lives.
    auto failing = std::make_unique<DeviceProviderRegistration>(
        HardwareDeviceRank, std::make_shared<FailingProvider>());
    // GetDevice turns the enumeration failure into null and keeps no entries, while
    // EnumerateDevices called directly throws.
    EXPECT_EQ(CameraManagerDriver.GetDevice(0, 0), nullptr);
    EXPECT_TRUE(CameraManagerDriver.Entries.empty());
    try {
        CameraManagerDriver.EnumerateDevices();
        ADD_FAILURE() << "no exception";
    } catch (const WinAPIException& error) {
        EXPECT_EQ(error.ErrorCode, E_NOINTERFACE);
        EXPECT_STREQ(error.what(), "Occured exception during camera enumeration");
    }

    // Removing the failing provider lets the next request enumerate again, so the failure is not
    // cached.
    failing.reset();
    ASSERT_NE(CameraManagerDriver.GetDevice(0, 0), nullptr);
    EXPECT_STREQ(CameraManagerDriver.GetDevice(0, 0)->GetName(), "Synthetic A");
}

// Without registered cameras, enumeration leaves the list empty and every request gives null.
TEST_F(CameraDriverTest, NoDevicesGivesNothing)
{
    EXPECT_EQ(CameraManagerDriver.GetDevice(0, 0), nullptr);
    EXPECT_TRUE(CameraManagerDriver.Entries.empty());
}

// Camera selection without dialogs: a configuration in a temporary file.
class SilentSelectionTest : public CameraDriverTest {
protected:
    void SetUp() override
    {
        CameraDriverTest::SetUp();
        config_ = new wxFileConfig(
            "Pelorin", wxEmptyString, directory_.File("pelorin.ini"), wxEmptyString, wxCONFIG_USE_LOCAL_FILE);
        delete wxConfigBase::Set(config_);
    }
    void TearDown() override
    {
        delete wxConfigBase::Set(nullptr);
        CameraDriverTest::TearDown();
    }
    void Store(const wxString& key, const wxString& value) { config_->Write(key, value); }
    void Store(const wxString& key, int value) { config_->Write(key, value); }
    bool Stored(const wxString& key) const { return config_->HasEntry(key); }

private:
    // Keeps wxWidgets initialised while the fixture lives.
    wxInitializer wx_;
    TempDir directory_;
    wxFileConfig* config_ = nullptr; // owned by wx as the global configuration
};

// The stored label selects index 1 of the camera driver, and the stored width and height set its
// mode before it is handed out with a use count of 1.
TEST_F(SilentSelectionTest, StoredLabelOpensItsDeviceWithTheStoredMode)
{
    SyntheticCameraRegistration cameras({ManualCamera(L"Synthetic A"), ManualCamera(L"Synthetic B")});
    Store("/camera1/CameraDriver", "#1 Camera: Synthetic B");
    Store("/camera1/width", 320);
    Store("/camera1/height", 240);
    CameraDevice* chosen = SelectCamera(false, 1, nullptr);
    ASSERT_NE(chosen, nullptr);
    EXPECT_STREQ(chosen->GetName(), "Synthetic B");
    EXPECT_EQ(chosen->GetWidth(), 320);
    EXPECT_EQ(chosen->GetHeight(), 240);
    EXPECT_EQ(chosen->UseCount, 1);
}

// A single listed device is taken silently in its default mode, and no label is written for it.
TEST_F(SilentSelectionTest, SingleDeviceIsTakenWithoutWritingItsLabel)
{
    SyntheticCameraRegistration cameras({ManualCamera(L"Only")});
    CameraDevice* chosen = SelectCamera(false, 2, nullptr);
    ASSERT_NE(chosen, nullptr);
    EXPECT_STREQ(chosen->GetName(), "Only");
    EXPECT_EQ(chosen->GetWidth(), 640); // the default mode
    EXPECT_EQ(chosen->UseCount, 1);
    EXPECT_FALSE(Stored("/camera2/CameraDriver"));
}

// With no device, OpenCameras leaves both tools and the threshold reference null.
TEST_F(SilentSelectionTest, NoDeviceSelectsNothingAndOpensNothing)
{
    EXPECT_EQ(SelectCamera(false, 1, nullptr), nullptr);
    CamRtExec exec;
    OpenCameras(&exec, OpenCameraOne | OpenCameraTwo);
    EXPECT_EQ(exec.Tool1.Device, nullptr);
    EXPECT_EQ(exec.Tool2.Device, nullptr);
    EXPECT_EQ(exec.ThresholdRef, nullptr);
}

// Both positions store the same label, so they share one device with a use count of 2; the mode
// comes from camera one's keys, and ThresholdRef points at Tool1's point 2.
TEST_F(SilentSelectionTest, BothPositionsShareOneDeviceInCameraOnesMode)
{
    SyntheticCameraRegistration cameras({ManualCamera(L"Synthetic A"), ManualCamera(L"Synthetic B")});
    Store("/camera1/CameraDriver", "#0 Camera: Synthetic A");
    Store("/camera2/CameraDriver", "#0 Camera: Synthetic A");
    Store("/camera2/width", 320);
    Store("/camera2/height", 240);
    CamRtExec exec;
    OpenCameras(&exec, OpenCameraOne | OpenCameraTwo | 8); // other bits are ignored
    ASSERT_NE(exec.Tool1.Device, nullptr);
    EXPECT_EQ(exec.Tool2.Device, exec.Tool1.Device);
    EXPECT_EQ(exec.Tool1.Device->UseCount, 2);
    EXPECT_EQ(exec.Tool1.Device->GetWidth(), 640); // camera 2's keys do not re-mode it
    EXPECT_EQ(exec.ThresholdRef, exec.Tool1.GetPoint(2));

    auto& device = dynamic_cast<CameraInput&>(*exec.Tool1.Device);
    // Delivering two frames by the manual clock counts exactly two on the device, which shows it
    // was started and is running.
    EXPECT_EQ(cameras.BoundFilter(0)->DeliverFrames(2), 2); // started once, running
    EXPECT_EQ(device.FrameCount.load(), 2);
    device.Stop(true);
}

} // namespace
