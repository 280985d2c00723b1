#pragma once

// The frame pump: carries each camera's newest frame through its ball search into its preview.
// It runs on the GUI thread only, from the main window's pump timer and on request of the camera
// streaming threads (coalesced: many requests before a run give one run). There is no queue:
// a run looks at each device's newest frame, and frames arriving between two runs are dropped.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class CameraDevice;
class CameraTool;
class CoalescedGuiCall;

// One camera position as the pump drives it: the camera's tool and its preview panel. GUI thread.
class PumpedCamera {
public:
    virtual ~PumpedCamera() = default;

    // The camera's processing tool; its Device may be null (no camera).
    virtual CameraTool& Tool() = 0;
    // The camera's picture is frozen ("Stop image"): the pump leaves it alone.
    virtual bool Frozen() const = 0;
    virtual bool PreviewShown() const = 0;
    // Somebody can see the converted picture: the preview's window is not minimised, or another
    // window shows the picture. Nobody watching, the pump neither converts nor repaints.
    virtual bool PictureWatched() const = 0;
    // Converts the device's frame into the preview; with `release` the device's frame is dropped
    // afterwards. True when the preview's raster was updated.
    virtual bool UpdatePreview(bool release) = 0;
    // Tells the histogram windows that the preview's raster changed.
    virtual void NotifyHistogram() = 0;
    // Asks for a repaint of the whole preview.
    virtual void RefreshPreview() = 0;
};

class FramePump {
public:
    // The cameras are borrowed and must outlive the pump. The pump starts disabled. A run asked for
    // through RequestRun happens on the GUI thread as `requestedRun` (by default Run itself; the
    // main window goes through its NewFrameEvent handler).
    FramePump(PumpedCamera& camera1, PumpedCamera& camera2, std::function<void()> requestedRun = {});
    // GUI thread, after the streaming threads that may call RequestRun have stopped.
    ~FramePump();
    FramePump(const FramePump&) = delete;
    FramePump& operator=(const FramePump&) = delete;

    // One pass over camera 1, then camera 2. GUI thread. A run started inside a run (a nested
    // event loop) returns at once.
    void Run();

    // Makes the next run take each camera's newest frame even when it was handled already, so a
    // picture skipped while nobody watched is brought up to date. GUI thread.
    void ForgetHandledFrames();

    // Any thread: asks for one run on the GUI thread while the pump is enabled; never waits.
    void RequestRun();
    // Whether RequestRun is heeded (the pump timer runs). Any thread.
    void SetEnabled(bool enabled) { enabled_.store(enabled); }
    bool Enabled() const { return enabled_.load(); }

private:
    // True when the device's newest frame is not the one this camera last handled; remembers it.
    static bool TakeNewStamp(const CameraDevice& device, std::optional<int32_t>& lastSeen);
    // The tool (when `execute`), the preview update and the histogram notice, any exception
    // dropped; the device's frame released when `release`; the preview refreshed when shown. A
    // preview nobody watches is neither updated nor refreshed.
    static void Step(PumpedCamera& camera, CameraDevice& device, bool release, bool execute);

    PumpedCamera& camera1_;
    PumpedCamera& camera2_;
    bool running_ = false;
    // The last-frame times last handled; empty until the first run, so the first stamp counts.
    std::optional<int32_t> lastSeen1_;
    std::optional<int32_t> lastSeen2_;
    std::atomic<bool> enabled_ {false};
    std::unique_ptr<CoalescedGuiCall> request_;
};
