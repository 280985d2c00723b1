/*
 * Drives FramePump against two synthetic cameras opened through the camera driver, with a
 * RecordingCamera standing in for each preview position. A test delivers frames with Deliver and
 * runs the pump. It then checks each position's update calls and their release arguments, its
 * histogram notices and its refreshes. Cases cover frozen, hidden and unwatched previews, one
 * device shared by both positions, failing and throwing updates, nested runs, and run requests
 * from another thread. TearDown releases every device and checks that no media sample is still
 * alive, so a frame held too long shows up there.
 */
#include "app/FramePump.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <stdexcept>
#include <string_view>
#include <thread>
#include <vector>

#include "camera/CameraDriver.h"
#include "camera/CameraInput.h"
#include "camera/CameraTool.h"
#include "camera/DeviceFrame.h"
#include "platform/synthetic/SyntheticCaptureFilter.h"
#include "platform/synthetic/SyntheticDevices.h"
#include "support/GuiTest.h"
#include "support/SyntheticCameras.h"

namespace {

constexpr int FrameWidth = 64;
constexpr int FrameHeight = 48;
// Frames are told apart by their millisecond stamps: deliveries are spaced wider than that.
constexpr auto StampSpacing = std::chrono::milliseconds(3);

SyntheticCameraConfig PumpCamera(const wchar_t* name)
{
    // A single YUY2 mode of the frame size. Frames arrive only when a test calls Deliver.
    return ManualCamera({ModeOf(MEDIASUBTYPE_YUY2, FrameWidth, FrameHeight)}, name);
}

// A camera position with a real tool and a preview that behaves as the pump expects of one: the
// update takes the device's frame, remembers which picture it saw, and releases it when asked.
class RecordingCamera final : public PumpedCamera {
public:
    CameraTool& Tool() override { return tool; }
    bool Frozen() const override { return frozen; }
    bool PreviewShown() const override { return shown; }
    bool PictureWatched() const override { return watched; }
    // The release argument is recorded first, so it is logged even when no frame is waiting or the
    // update throws. A missing frame returns false before hashing. With throwAfterTaking set, the
    // update throws while still holding the frame. The frame is released only when release is
    // true, which leaves it for the second position on a shared device.
    bool UpdatePreview(bool release) override
    {
        releaseArguments.push_back(release);
        if (duringUpdate)
            duringUpdate();
        const DeviceFrame frame = TakeFrame(*tool.Device);
        if (!frame.bytes)
            return false;
        pictures.push_back(std::hash<std::string_view> {}(
            {reinterpret_cast<const char*>(frame.bytes), static_cast<size_t>(frame.length)}));
        if (throwAfterTaking)
            throw std::runtime_error("conversion failed");
        if (release)
            tool.Device->ReleaseFrame();
        return updateSucceeds;
    }
    // Counts histogram notices, which the pump gives only after an update returns true.
    void NotifyHistogram() override { ++notices; }
    void RefreshPreview() override { ++refreshes; }

    CameraTool tool;
    bool frozen = false;
    bool shown = true;
    bool watched = true;
    bool updateSucceeds = true;
    bool throwAfterTaking = false;
    std::function<void()> duringUpdate;
    std::vector<bool> releaseArguments;
    std::vector<size_t> pictures; // a hash of each picture the update saw
    int notices = 0;
    int refreshes = 0;
};

// Two manual-clock synthetic cameras opened through the camera driver, and two positions.
class FramePumpTest : public testing::Test {
protected:
    void SetUp() override
    {
        // Releasing every device first means each test opens fresh devices.
        CameraManagerDriver.GetDevice(ReleaseAllDevicesIndex, 0);
        for (int index : {0, 1}) {
            devices[index] = dynamic_cast<CameraInput*>(CameraManagerDriver.GetDevice(index, 0));
            ASSERT_NE(devices[index], nullptr);
            devices[index]->SetVideoMode(FrameWidth, FrameHeight, 16, 0.0);
            ASSERT_TRUE(devices[index]->Start());
        }
    }
    void TearDown() override
    {
        CameraManagerDriver.GetDevice(ReleaseAllDevicesIndex, 0);
        EXPECT_EQ(LiveMediaSampleCount(), 0);
    }

    void Deliver(int index)
    {
        std::this_thread::sleep_for(StampSpacing);
        // DeliverFrames returns how many frames it delivered; exactly one is expected.
        ASSERT_EQ(cameras.BoundFilter(static_cast<size_t>(index))->DeliverFrames(1), 1);
    }

    SyntheticCameraRegistration cameras {{PumpCamera(L"Pump 1"), PumpCamera(L"Pump 2")}};
    CameraInput* devices[2] = {nullptr, nullptr};
    RecordingCamera camera1;
    RecordingCamera camera2;
    // Declared after both cameras, so they are built before the pump that refers to them and
    // destroyed after it.
    FramePump pump {camera1, camera2};
};

TEST_F(FramePumpTest, HandlesEachCameraByItsState)
{
    enum class Devices { Distinct, Shared, NoneForCamera1, NoneAtAll };
    struct Expected {
        std::vector<bool> releases; // the release argument of each preview update
        int notices;
        int refreshes;
    };
    const struct {
        const char* name;
        Devices devices;
        bool frozen1, frozen2, shown2, updatesSucceed, throwIn1;
        // Expected values show the pattern. A frozen, hidden or deviceless position gets no update
        // at all. A failed or throwing update still gets its refresh but no histogram notice. On a
        // shared device, camera 1 updates with release false.
        Expected camera1, camera2;
    } cases[] = {
        {"distinct devices", Devices::Distinct, false, false, true, true, false, {{true}, 1, 1},
            {{true}, 1, 1}},
        {"shared device: camera 1 keeps the frame for camera 2", Devices::Shared, false, false, true, true,
            false, {{false}, 1, 1}, {{true}, 1, 1}},
        {"camera 1 frozen", Devices::Distinct, true, false, true, true, false, {{}, 0, 0}, {{true}, 1, 1}},
        {"camera 2 frozen", Devices::Distinct, false, true, true, true, false, {{true}, 1, 1}, {{}, 0, 0}},
        {"preview 2 hidden", Devices::Distinct, false, false, false, true, false, {{true}, 1, 1}, {{}, 0, 0}},
        {"failed updates: refreshed, no histogram notice", Devices::Distinct, false, false, true, false,
            false, {{true}, 0, 1}, {{true}, 0, 1}},
        {"camera 1 throws: still refreshed, camera 2 handled", Devices::Distinct, false, false, true, true,
            true, {{true}, 0, 1}, {{true}, 1, 1}},
        {"camera 1 without a device", Devices::NoneForCamera1, false, false, true, true, false, {{}, 0, 0},
            {{true}, 1, 1}},
        {"no device at all", Devices::NoneAtAll, false, false, true, true, false, {{}, 0, 0}, {{}, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case builds its own cameras and pump, so neither the counts nor the fixture's pump
        // carry over between cases.
        RecordingCamera first;
        RecordingCamera second;
        FramePump casePump(first, second);
        switch (c.devices) {
        case Devices::Distinct:
            first.tool.Device = devices[0];
            second.tool.Device = devices[1];
            break;
        case Devices::Shared:
            first.tool.Device = second.tool.Device = devices[0];
            break;
        case Devices::NoneForCamera1:
            second.tool.Device = devices[1];
            break;
        case Devices::NoneAtAll:
            break;
        }
        first.frozen = c.frozen1;
        second.frozen = c.frozen2;
        second.shown = c.shown2;
        first.updateSucceeds = second.updateSucceeds = c.updatesSucceed;
        first.throwAfterTaking = c.throwIn1;
        Deliver(0);
        Deliver(1);
        casePump.Run();

        for (const auto& [camera, expected] :
            {std::pair {&first, c.camera1}, std::pair {&second, c.camera2}}) {
            SCOPED_TRACE(camera == &first ? "camera 1" : "camera 2");
            EXPECT_EQ(camera->releaseArguments, expected.releases);
            EXPECT_EQ(camera->notices, expected.notices);
            EXPECT_EQ(camera->refreshes, expected.refreshes);
        }
        // A second run without new frames touches nothing.
        casePump.Run();
        EXPECT_EQ(first.releaseArguments.size() + second.releaseArguments.size(),
            c.camera1.releases.size() + c.camera2.releases.size());
        EXPECT_EQ(first.refreshes + second.refreshes, c.camera1.refreshes + c.camera2.refreshes);
    }
}

TEST_F(FramePumpTest, EveryRunSeesTheNewestFrameWhateverHeldTheLastOne)
{
    // Each case leaves a frame taken in the first run; the second run must see the next picture.
    const struct {
        const char* name;
        bool shared, frozen2, shown2, throwIn1;
    } cases[] = {
        {"shared device, camera 2 frozen", true, true, true, false},
        {"shared device, preview 2 hidden", true, false, false, false},
        {"own device, camera 1's update threw holding the frame", false, false, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingCamera first;
        RecordingCamera second;
        FramePump casePump(first, second);
        first.tool.Device = devices[0];
        second.tool.Device = c.shared ? devices[0] : devices[1];
        second.frozen = c.frozen2;
        second.shown = c.shown2;
        first.throwAfterTaking = c.throwIn1;
        // Each run delivers a new frame. The cases leave the previous frame held, so the pump has
        // to free it for the second run to see a different picture.
        for (int run = 0; run < 2; ++run) {
            Deliver(0);
            casePump.Run();
        }
        ASSERT_EQ(first.pictures.size(), 2u);
        EXPECT_NE(first.pictures[0], first.pictures[1]);
    }
}

TEST_F(FramePumpTest, PictureNobodyWatchesIsSkippedAndTheNewestShownWhenWatchedAgain)
{
    camera1.tool.Device = devices[0];
    camera2.tool.Device = devices[1];
    camera1.watched = false;
    Deliver(0);
    Deliver(1);
    pump.Run();
    // An unwatched picture is neither converted nor refreshed.
    EXPECT_TRUE(camera1.releaseArguments.empty()) << "not converted";
    EXPECT_EQ(camera1.refreshes, 0);
    EXPECT_EQ(camera2.pictures.size(), 1u) << "the other camera goes on";

    // Watched again: without a new frame, the next run after forgetting shows the one skipped.
    camera1.watched = true;
    // The frame was already handled when it was skipped, so this run leaves camera 1 alone until
    // ForgetHandledFrames.
    pump.Run();
    EXPECT_TRUE(camera1.pictures.empty());
    pump.ForgetHandledFrames();
    pump.Run();
    EXPECT_EQ(camera1.pictures.size(), 1u);
    EXPECT_EQ(camera1.refreshes, 1);
    EXPECT_EQ(camera2.pictures.size(), 1u) << "camera 2 shows its frame already";
}

TEST_F(FramePumpTest, SharedDeviceGivesBothCamerasTheSamePicture)
{
    camera1.tool.Device = camera2.tool.Device = devices[0];
    Deliver(0);
    pump.Run();
    ASSERT_EQ(camera1.pictures.size(), 1u);
    // Camera 1 updates with release false, so camera 2 takes and hashes the same bytes.
    EXPECT_EQ(camera2.pictures, camera1.pictures);
}

TEST_F(FramePumpTest, RunInsideARunDoesNothing)
{
    camera1.tool.Device = devices[0];
    camera2.tool.Device = devices[1];
    // The nested Run started from inside camera 1's update must return without updating either
    // camera.
    camera1.duringUpdate = [this] { pump.Run(); };
    Deliver(0);
    Deliver(1);
    pump.Run();
    EXPECT_EQ(camera1.releaseArguments.size(), 1u);
    EXPECT_EQ(camera2.releaseArguments.size(), 1u);
    // The flag is clear again afterwards.
    camera1.duringUpdate = nullptr;
    Deliver(0);
    pump.Run();
    EXPECT_EQ(camera1.releaseArguments.size(), 2u);
}

TEST_F(FramePumpTest, RequestsFromOtherThreadsGiveOneRunWhileEnabled)
{
    camera1.tool.Device = devices[0];
    for (const bool enabled : {false, true}) {
        SCOPED_TRACE(enabled ? "enabled" : "disabled");
        // While the pump is disabled, requests produce no run at all.
        pump.SetEnabled(enabled);
        Deliver(0);
        // Reset for each pass so the check counts only this pass's refreshes.
        camera1.refreshes = 0;
        std::thread streaming([this] {
            for (int i = 0; i < 5; ++i)
                pump.RequestRun();
        });
        streaming.join();
        EXPECT_EQ(camera1.refreshes, 0); // nothing runs on the requesting thread
        guitest::RunPendingEvents();
        // Five requests from the other thread collapse into a single run when pending events are
        // processed.
        EXPECT_EQ(camera1.refreshes, enabled ? 1 : 0);
    }
}

} // namespace
