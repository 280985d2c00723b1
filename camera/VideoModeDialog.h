#pragma once

#include "camera/CameraDevice.h"
#include "platform/dshow/DShow.h"

// What the video-mode dialog reads and changes on a DirectShow camera: the device's public
// fields and current mode, and the mode and graph operations only the DirectShow device has.
class VideoModeHost {
public:
    virtual ~VideoModeHost() = default;
    // The device: current size and depth, FormatCode, PlanarChroma, HasDecoder.
    virtual CameraDevice& Device() = 0;
    virtual void SetMode(int width, int height, int bitsPerPixel) = 0;
    virtual REFERENCE_TIME AverageFrameTime() const = 0;
    virtual void SetAverageFrameTime(REFERENCE_TIME frameTime) = 0;
    virtual void SetFrameIntervalRange(REFERENCE_TIME minimum, REFERENCE_TIME maximum) = 0;
    // What the chosen mode needs besides its format: the palette of an 8-bit palette mode, the
    // decoder of a DV or Motion JPEG mode (or none) and the type the renderer accepts. The
    // decoder class name when one was needed and could not be created, else null.
    virtual const char* ApplyModeFormat(const AM_MEDIA_TYPE& type) = 0;
    virtual HRESULT ConnectGraph() = 0;
};

// Lists the stream configuration's capabilities, lets the user choose one (no dialog with fewer
// than two) and switches the device to it, reporting failures in message boxes. Nothing happens
// without a configuration. The caller stops the device before and starts it after. GUI thread.
void RunVideoModeDialog(IAMStreamConfig* config, VideoModeHost& host);
