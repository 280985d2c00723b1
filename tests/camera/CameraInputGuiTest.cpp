/*
 * Drives the video-mode dialog of a CameraInput over one synthetic camera that offers six modes.
 * Each step scripts the dialog's choice, and for DV the message box it must show. It then checks
 * the decoder, size, format code and palette the device took on. Finally it starts the device,
 * delivers one frame and compares the frame's length. The steps depend on their order, since the
 * palette set by the RGB8 step is still there on the return to YUY2. Releasing all devices at the
 * end must leave no media sample alive.
 */
#include "camera/CameraInput.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <vector>

#include "camera/CameraDriver.h"
#include "camera/DeviceFrame.h"
#include "camera/MediaSubtypes.h"
#include "platform/synthetic/SyntheticCaptureFilter.h"
#include "platform/synthetic/SyntheticDevices.h"
#include "support/GuiTest.h"
#include "support/SyntheticCameras.h"

namespace {

TEST(CameraInputVideoModeDialog, AppliesEachChosenModeAndStreamsIt)
{
    const SyntheticCameraConfig config
        = ManualCamera({ModeOf(MEDIASUBTYPE_YUY2, 64, 48), ModeOf(MEDIASUBTYPE_MJPG, 64, 48),
                           ModeOf(MEDIASUBTYPE_RGB24, 32, -24), ModeOf(MEDIASUBTYPE_dvsd, 720, 480),
                           ModeOf(MEDIASUBTYPE_YV12, 32, 24), ModeOf(MEDIASUBTYPE_RGB8, 16, 8)},
            L"Modes");
    SyntheticCameraRegistration camera({config});
    // Releases whatever the driver holds first, so device 0 below is opened on the camera
    // registered just above.
    CameraManagerDriver.GetDevice(ReleaseAllDevicesIndex, 0);
    auto* device = dynamic_cast<CameraInput*>(CameraManagerDriver.GetDevice(0, 0));
    ASSERT_NE(device, nullptr);
    // Puts the device in the YUY2 64 x 48 mode; choice 0 in the last step comes back to it.
    device->SetVideoMode(64, 48, 16, 0.0);

    const struct {
        const char* name;
        int choice;
        const char* message; // expected from the dialog, or null
        bool decoded;
        int width;
        int height;
        int64_t length;
        bool palette; // FramePalette is set (it stays once an 8-bit mode was chosen)
    } steps[] = {
        {"MJPG through the decoder", 1, nullptr, true, 64, 48, 64 * 48 * 3, false},
        {"top-down RGB24", 2, nullptr, false, 32, -24, 32 * 24 * 3, false},
        {"DV without a decoder", 3, "Cannot obtain COM object CLSID_DVVideoCodec!", false, 720, 480, -1,
            false},
        {"YV12", 4, nullptr, false, 32, 24, 32 * 24 * 3 / 2, false},
        {"RGB8 with its palette", 5, nullptr, false, 16, 8, 16 * 8, true},
        {"back to YUY2", 0, nullptr, false, 64, 48, 64 * 48 * 2, true},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        // Stopping with a rebuild before each dialog lets the next Start connect the renderer anew
        // with the chosen mode's type.
        device->Stop(true);
        guitest::ExpectChoice(step.choice);
        if (step.message)
            guitest::ExpectMessageBox(step.message, "Orvelle demo");
        device->SelectVideoMode();
        EXPECT_EQ(device->HasDecoder(), step.decoded);
        EXPECT_EQ(device->GetWidth(), step.width);
        EXPECT_EQ(device->GetHeight(), step.height);
        // The dialog's choice is also the index into config.modes, so the expected format code
        // comes from the mode that was picked.
        const GUID subtype = config.modes[static_cast<size_t>(step.choice)].subtype;
        EXPECT_EQ(device->FormatCode, VideoFormatCodeFromSubtype(&subtype));
        EXPECT_EQ(device->FramePalette != nullptr, step.palette);

        ASSERT_TRUE(device->Start());
        EXPECT_EQ(camera.BoundFilter(0)->DeliverFrames(1), 1);
        const DeviceFrame frame = TakeFrame(*device);
        ASSERT_NE(frame.bytes, nullptr);
        // The DV step gives -1: only the arrival of a frame is checked, not its length.
        if (step.length >= 0) {
            EXPECT_EQ(frame.length, step.length);
        }
    }
    CameraManagerDriver.GetDevice(ReleaseAllDevicesIndex, 0);
    EXPECT_EQ(LiveMediaSampleCount(), 0);
}

} // namespace
