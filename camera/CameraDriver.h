#pragma once

#include <memory>
#include <vector>

#include "camera/CameraDevice.h"
#include "camera/CameraInput.h"

class CamRtExec;

// Camera drivers hand out CameraDevices by index. Each registers itself at the head of
// CameraDriverList when it is constructed (the last registered comes first) and leaves it when it
// is destroyed. Callers ask indexes 0, 1, 2, ... and treat null as a missing device or the end.
// GUI thread only, like everything in this file.
class BazeCameraDriver {
public:
    BazeCameraDriver();
    // Unlinks the driver.
    virtual ~BazeCameraDriver();
    BazeCameraDriver(const BazeCameraDriver&) = delete;
    BazeCameraDriver& operator=(const BazeCameraDriver&) = delete;

    // The prefix of this driver's device labels. The base: "??".
    virtual const char* GetName() const;
    // The device at `index`, owned by the driver, or null. ReleaseAllDevicesIndex asks the driver
    // to delete all its devices (and returns null). The base: null.
    virtual CameraDevice* GetDevice(int index, int reserved);

    BazeCameraDriver* Prev = nullptr;
    BazeCameraDriver* Next = nullptr;
};

// The first registered camera driver, or null.
extern BazeCameraDriver* CameraDriverList;

// The index that asks a driver to release all its devices.
inline constexpr int ReleaseAllDevicesIndex = -1000;

// A second kind of driver with its own list; nothing in the system creates one.
class BazeManagerDriver {
public:
    BazeManagerDriver();
    virtual ~BazeManagerDriver();
    BazeManagerDriver(const BazeManagerDriver&) = delete;
    BazeManagerDriver& operator=(const BazeManagerDriver&) = delete;

    // "??".
    virtual const char* GetName() const;
    // 0.
    virtual int GetDevice(int index, int reserved);

    BazeManagerDriver* Prev = nullptr;
    BazeManagerDriver* Next = nullptr;
};

// The first registered manager driver, or null.
extern BazeManagerDriver* ManagerDriverList;

// The driver of every DirectShow video-input device: lists the devices on the first request and
// opens each on its first request, as a CameraInput or, when it cannot be opened, as a NoCamera
// whose name says why. Devices live until the release-all request.
class LogitechQCamManagerDriver : public BazeCameraDriver {
public:
    LogitechQCamManagerDriver() = default;
    // Releases all devices and undoes the COM start.
    ~LogitechQCamManagerDriver() override;

    // "Camera: ".
    const char* GetName() const override;
    // Enumerates first when no device is listed (a failure gives null and is retried at the next
    // request); null past the last device.
    CameraDevice* GetDevice(int index, int reserved) override;
    // Deletes every device and forgets the list.
    void ReleaseAllDevices();
    // Refills Entries; starts COM on the first call. Throws WinAPIException on any failure.
    void EnumerateDevices();

    std::vector<CaptureDeviceEntry> Entries;
    std::vector<std::unique_ptr<CameraDevice>> Devices; // indexed like Entries; empty until asked
    bool ComStarted = false;
};

// The one DirectShow driver, registered at start-up.
extern LogitechQCamManagerDriver CameraManagerDriver;

// Picks the device for camera position `cameraNumber` (1, or 2 for any other number): silently
// the one whose label "#<index> <driver name><device name>" is stored under "CameraDriver" in
// "/camera1/" or "/camera2/" of the configuration (unless `force`), else by a choice dialog over
// all devices' labels (no dialog for a single device unless `force`), preselecting `current`, else
// the first device no other position uses; a choice is stored. The chosen device takes over the
// position from `current` (whose use count drops; a device left unused is stopped with rebuild)
// and gets the configured mode, unless it already serves another position. Null when there is no
// device, the dialog is cancelled (then `current` when forced) or the device has no usable size
// (after a message).
CameraDevice* SelectCamera(bool force, int cameraNumber, CameraDevice* current);

// Flags of OpenCameras.
inline constexpr int OpenCameraOne = 1;
inline constexpr int ForceCameraDialog = 4;
inline constexpr int OpenCameraTwo = 16;

// Selects the devices of the requested positions into exec's tools (a failure is reported and
// leaves the position empty), binds camera 1's threshold and starts the chosen devices, a device
// shared by both positions once.
void OpenCameras(CamRtExec* exec, int flags);
