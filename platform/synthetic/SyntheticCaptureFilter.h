#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "platform/dshow/CaptureFilter.h"
#include "platform/synthetic/SyntheticCamera.h"

// The scene controls of a synthetic camera, for its property page and for tests.
inline constexpr IID IID_ISyntheticScene {
    0x5E7D1C2A, 0x33B1, 0x4F0D, {0x9A, 0x61, 0x2C, 0x84, 0x0B, 0x7E, 0x51, 0x93}};
struct ISyntheticScene : IUnknown {
    static const IID& Iid() { return IID_ISyntheticScene; }
    virtual SceneSettings GetScene() = 0;
    // Takes effect from the next frame.
    virtual void SetScene(const SceneSettings& settings) = 0;
};

// The class of the "Synthetic camera" property page.
inline constexpr CLSID CLSID_SyntheticCameraPage {
    0x8C2F0B61, 0x7A4E, 0x4C3B, {0x85, 0x1D, 0x6E, 0x20, 0xF4, 0x9B, 0x3A, 0x17}};
inline constexpr CLSID CLSID_SyntheticCamera {
    0x1B7D5E40, 0x2C9A, 0x4E81, {0xB3, 0x6F, 0x90, 0x4A, 0x1E, 0x58, 0xC2, 0x7D}};

class SyntheticCapturePin;

// A capture filter drawing the synthetic scene in the mode its pin is connected with. With a
// manual clock it has no streaming thread and the owner calls DeliverFrames; otherwise it streams
// at the mode's rate while running. Control methods are for one controlling thread; the scene
// may be changed from any thread.
class SyntheticCaptureFilter : public CCaptureFilter, public ISyntheticScene {
public:
    explicit SyntheticCaptureFilter(const SyntheticCameraConfig& config);
    ~SyntheticCaptureFilter() override;

    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override;

    HRESULT DeliverNextFrame() override;
    REFERENCE_TIME FrameInterval() override;
    bool StreamsOnOwnThread() const override { return !config_.manualClock; }

    // Manual clock: delivers `count` frames on the calling thread while running; returns how
    // many reached the pin's receiver with success.
    int DeliverFrames(int count);

    SceneSettings GetScene() override;
    void SetScene(const SceneSettings& settings) override;

    const SyntheticCameraConfig& Config() const { return config_; }
    // Frames made so far (delivered or not).
    uint64_t FramesMade() const { return frameIndex_.load(); }

private:
    friend class SyntheticCapturePin;

    SyntheticCameraConfig config_;
    SyntheticCapturePin* pin_; // owned by the base
    std::mutex sceneMutex_; // guards scene_
    SceneSettings scene_;
    std::atomic<uint64_t> frameIndex_ {0};
    bool lastDeliveryOk_ = false; // the delivering thread's
    SceneFrameMaker frames_; // the delivering thread's
};

// The filter's class factory with a configuration: a new filter's interface `iid`, or the
// configured bind failure.
HRESULT CreateSyntheticCaptureFilter(const SyntheticCameraConfig& config, REFIID iid, void** object);
