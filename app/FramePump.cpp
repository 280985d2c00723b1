#include "app/FramePump.h"

#include "camera/CameraDevice.h"
#include "camera/CameraTool.h"
#include "ui/CoalescedGuiCall.h"

FramePump::FramePump(PumpedCamera& camera1, PumpedCamera& camera2, std::function<void()> requestedRun)
    : camera1_(camera1)
    , camera2_(camera2)
    , request_(std::make_unique<CoalescedGuiCall>(
          requestedRun ? std::move(requestedRun) : std::function<void()>([this] { Run(); })))
{
}

FramePump::~FramePump() = default;

void FramePump::RequestRun()
{
    if (enabled_.load())
        request_->Request();
}

bool FramePump::TakeNewStamp(const CameraDevice& device, std::optional<int32_t>& lastSeen)
{
    const int32_t stamp = device.GetLastFrameTime();
    if (lastSeen == stamp)
        return false;
    lastSeen = stamp;
    return true;
}

void FramePump::ForgetHandledFrames()
{
    lastSeen1_.reset();
    lastSeen2_.reset();
}

void FramePump::Step(PumpedCamera& camera, CameraDevice& device, bool release, bool execute)
{
    const bool shown = camera.PreviewShown() && camera.PictureWatched();
    // One camera's failure ends only the rest of its own step.
    try {
        if (execute)
            camera.Tool().Execute();
        if (shown && camera.UpdatePreview(release))
            camera.NotifyHistogram();
    } catch (...) {
    }
    // The update releases on its own paths; this covers a hidden preview and a step that threw.
    if (release)
        device.ReleaseFrame();
    if (shown)
        camera.RefreshPreview();
}

void FramePump::Run()
{
    if (running_)
        return;
    running_ = true;
    CameraDevice* const device1 = camera1_.Tool().Device;
    CameraDevice* const device2 = camera2_.Tool().Device;
    const bool shared = device1 && device1 == device2;

    // With one device for both cameras, camera 1 keeps the frame for camera 2.
    if (device1 && !camera1_.Frozen() && TakeNewStamp(*device1, lastSeen1_))
        Step(camera1_, *device1, !shared, true);
    if (device2) {
        if (!camera2_.Frozen() && TakeNewStamp(*device2, lastSeen2_))
            Step(camera2_, *device2, true, camera2_.PreviewShown());
        else if (shared)
            device2->ReleaseFrame();
    }
    running_ = false;
}
