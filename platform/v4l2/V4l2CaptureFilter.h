#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/dshow/CaptureFilter.h"
#include "platform/v4l2/V4l2Device.h"

// What the controls page and the colour handling ask a video device.
inline constexpr IID IID_IV4l2Camera {
    0x3A91C6E2, 0x5B7D, 0x4E08, {0x9C, 0x14, 0x72, 0xD3, 0x0E, 0x6A, 0xB5, 0x41}};
struct IV4l2Camera : IUnknown {
    static const IID& Iid() { return IID_IV4l2Camera; }
    // The controls the page shows: enabled and writable ones, in the device's order.
    virtual std::vector<V4l2Control> Controls() = 0;
    virtual std::optional<int32_t> GetControl(uint32_t id) = 0;
    virtual bool SetControl(uint32_t id, int32_t value) = 0;
    // The colours of the stream as the driver set them at the last start; nothing before.
    virtual std::optional<V4l2Colour> StreamColour() = 0;
    // S_OK while the stream runs or has not run; the failure that ended it (a vanished device,
    // a failing dequeue, no frame within the timeout).
    virtual HRESULT StreamResult() = 0;
};

// The class of the "Video device controls" property page.
inline constexpr CLSID CLSID_V4l2ControlsPage {
    0x6D0E2B94, 0x1C3F, 0x4A57, {0xA8, 0x2B, 0x5F, 0x91, 0xC4, 0x07, 0x3E, 0xD6}};
inline constexpr CLSID CLSID_V4l2Camera {
    0x0F4B7A36, 0x8E21, 0x4D6C, {0xB1, 0x95, 0x3C, 0x6E, 0x2A, 0xF0, 0x84, 0x1B}};

// The failure an errno stands for (as HRESULT_FROM_WIN32 builds one).
HRESULT ResultOfErrno(int error);

struct V4l2FilterOptions {
    // A stream that delivers no frame for this long ends as timed out.
    std::chrono::milliseconds frameTimeout {5000};
    // The longest a dequeue waits at once, so that Stop is never held up longer.
    std::chrono::milliseconds pollSlice {50};
};

class V4l2CapturePin;

// A capture filter over one video device: one output pin "Capture" with the device's modes as
// stream capabilities. Running streams the device on the filter's thread, which dequeues, copies
// each frame into a media sample stamped with the driver's time and requeues. Format changes
// while running restart the device stream in the new format. A device that went away is opened
// again by its node at the next start, so a camera plugged back in streams again. Control
// methods are for one controlling thread; the controls may be used from it at any time.
class V4l2CaptureFilter : public CCaptureFilter, public IV4l2Camera, public ICaptureStreamHealth {
public:
    V4l2CaptureFilter(std::unique_ptr<V4l2Device> device, V4l2FilterOptions options);
    ~V4l2CaptureFilter() override;

    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override;

    // Starts the device stream when it is not streaming: the device's failure (EBUSY, ...) fails Run.
    HRESULT Run(REFERENCE_TIME start) override;
    HRESULT Stop() override;
    HRESULT DeliverNextFrame() override;
    REFERENCE_TIME FrameInterval() override { return 0; } // the device sets the pace

    std::vector<V4l2Control> Controls() override;
    std::optional<int32_t> GetControl(uint32_t id) override;
    bool SetControl(uint32_t id, int32_t value) override;
    std::optional<V4l2Colour> StreamColour() override;
    HRESULT StreamResult() override { return streamResult_.load(); }
    StreamFault Fault() override;

    const std::vector<V4l2Mode>& Modes() const { return modes_; }

private:
    friend class V4l2CapturePin;

    // Joins the thread, restarts the device stream in the pin's chosen mode and runs again.
    HRESULT RestartWithNewFormat();
    // Starts the device stream in the pin's current mode.
    HRESULT StartDevice();
    HRESULT EndStream(HRESULT failure);
    void DeliverFrame(const V4l2Device::Frame& frame);

    std::unique_ptr<V4l2Device> device_;
    std::vector<V4l2Mode> modes_;
    V4l2FilterOptions options_;
    V4l2CapturePin* pin_; // owned by the base
    std::atomic<HRESULT> streamResult_ {S_OK};
    std::atomic<HRESULT> startResult_ {S_OK}; // of the last device start
    // Streaming thread, set before it starts:
    const V4l2Mode* streamMode_ = nullptr;
    int bytesPerLine_ = 0;
    int64_t frameTime_ = 0;
    bool announceType_ = false; // the next sample carries the stream's new type
    std::optional<int64_t> firstStamp_;
    std::chrono::steady_clock::time_point lastFrameAt_;
};

// A new filter over the device at `path` (opened through `access`): its interface `iid`, or the
// failure to open it.
HRESULT CreateV4l2CaptureFilter(std::shared_ptr<V4l2Access> access, const std::string& path,
    V4l2FilterOptions options, REFIID iid, void** object);
