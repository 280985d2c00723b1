#pragma once

#include "camera/CameraDevice.h"
#include "platform/com/ComPtr.h"
#include "platform/dshow/DShow.h"

// A frame taken with GetFrame whose sample reference is released on every path out (also when an
// exception passes). The device keeps holding the frame until its ReleaseFrame.
struct DeviceFrame {
    const unsigned char* bytes = nullptr;
    int length = 0;
    ComPtr<IMediaSample> sample;
};

// GetFrame on `device` into the guard; bytes, length and sample as the device gave them (null,
// 0 and empty when it gave nothing).
DeviceFrame TakeFrame(CameraDevice& device);
