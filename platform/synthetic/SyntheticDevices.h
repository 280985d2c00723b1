#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "platform/synthetic/SyntheticCamera.h"

class SyntheticCaptureFilter;
class DeviceProviderRegistration;

// Lists synthetic cameras among the video-input devices for as long as it lives (after the
// devices of registrations made before it). Binding a device creates a new capture filter;
// with `keepBoundFilters` the registration keeps a reference to the last one of each camera,
// so tests can reach it. Thread-safe.
class SyntheticCameraRegistration {
public:
    explicit SyntheticCameraRegistration(
        std::vector<SyntheticCameraConfig> cameras, bool keepBoundFilters = true);
    ~SyntheticCameraRegistration();
    SyntheticCameraRegistration(const SyntheticCameraRegistration&) = delete;
    SyntheticCameraRegistration& operator=(const SyntheticCameraRegistration&) = delete;

    // The filter camera `camera` was last bound to, or null; valid while the registration lives.
    SyntheticCaptureFilter* BoundFilter(size_t camera) const;
    size_t CameraCount() const;

    struct State;

private:
    std::shared_ptr<State> state_;
    std::unique_ptr<DeviceProviderRegistration> registration_;
};

// Registers, once per process, the cameras PELORIN_SYNTHETIC_CAMERAS asks for; unset, empty or
// malformed: none. Returns how many there are. Call once at start-up, before enumerating.
size_t RegisterSyntheticCamerasFromEnvironment();
