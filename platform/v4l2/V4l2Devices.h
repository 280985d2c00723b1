#pragma once

// Lists the video capture devices among the video-input devices (before the synthetic cameras):
// each node whose capabilities say video capture with streaming (the metadata nodes USB cameras
// add are skipped), in node order, named by its card name; a name two devices share gets their
// bus in parentheses, so that a stored camera label finds the same camera next run. Binding a
// device opens it and creates its capture filter. Thread-safe.

#include <memory>
#include <string>
#include <vector>

#include "platform/v4l2/V4l2Access.h"
#include "platform/v4l2/V4l2CaptureFilter.h"

class DeviceProviderRegistration;

struct V4l2DeviceName {
    std::string path;
    std::string name; // UTF-8
};

// The capture devices `access` reaches, named; nodes that cannot be opened or queried are left out.
std::vector<V4l2DeviceName> ListV4l2Devices(V4l2Access& access);

class V4l2CameraRegistration {
public:
    V4l2CameraRegistration(std::shared_ptr<V4l2Access> access, V4l2FilterOptions options = {});
    ~V4l2CameraRegistration();
    V4l2CameraRegistration(const V4l2CameraRegistration&) = delete;
    V4l2CameraRegistration& operator=(const V4l2CameraRegistration&) = delete;

private:
    std::unique_ptr<DeviceProviderRegistration> registration_;
};

// The program's device access: libv4l2, or with PELORIN_FAKE_V4L2=N (a test switch, 1 to 8) N
// fake cameras instead, which PELORIN_FAKE_V4L2_UNPLUGGED may name a plug switch file for
// (FakeV4l2Access). Made once per process.
std::shared_ptr<V4l2Access> ProgramV4l2Access();

// Registers, once per process, the devices of ProgramV4l2Access. Returns how many are listed now.
size_t RegisterV4l2CamerasOnce();
