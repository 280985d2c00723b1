#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/dshow/BaseClasses.h"
#include "platform/dshow/DShow.h"
#include "platform/synthetic/SyntheticEncoders.h"
#include "platform/synthetic/SyntheticScene.h"

// What a synthetic camera offers and how it misbehaves on purpose.

// One video mode (one capability).
struct SyntheticMode {
    GUID subtype = MEDIASUBTYPE_YUY2;
    int width = 640;
    int height = 480; // RGB subtypes: negative = rows top first; others: absolute
    double framesPerSecond = 30;
    double minFramesPerSecond = 0; // 0 = framesPerSecond
    double maxFramesPerSecond = 0; // 0 = framesPerSecond
    bool videoInfo2 = false; // VideoInfo2 format block instead of VideoInfo
    SIZE inputSize {0, 0}; // the capability's input size; 0 = the bitmap's
    ULONG sampleSizeOverride = 0; // the stated lSampleSize; 0 = the true frame size
};

// Failure injection; the defaults behave.
struct SyntheticFaults {
    HRESULT bindFailure = S_OK; // creating the filter fails with this
    bool noStreamConfig = false; // the pin has no IAMStreamConfig
    bool capsNeedConnection = false; // GetNumberOfCapabilities: VFW_E_NOT_CONNECTED while unconnected
    std::vector<int> failingCaps; // GetStreamCaps fails (E_FAIL) for these indexes
    int setFormatFailures = 0; // the first so many SetFormat calls fail with E_FAIL
    int formatChangeAfter = -1; // after this many frames, change the format while running
    SyntheticMode formatChangeTo;
    bool stampMediaTime = true; // media time n..n+1 on every sample
    int shortSampleAt = -1; // this frame's data length is half what the type states
};

struct SyntheticCameraConfig {
    std::wstring friendlyName = L"Synthetic";
    std::vector<SyntheticMode> modes;
    SceneSettings scene;
    bool manualClock = false; // no streaming thread: the owner calls DeliverFrames
    SyntheticFaults faults;
};

// The layout a subtype's frames have, or nothing for a subtype the camera cannot make.
std::optional<RawLayout> LayoutOfSubtype(const GUID& subtype);

// Whether the camera can stream the mode: a known subtype, a size its layout accepts (a negative
// height only for RGB), a rate in (0, 1000].
bool ModeCanStream(const SyntheticMode& mode);

// The media type a mode is offered with, also for a mode that cannot stream (a zero size gives
// a zero sample size), so that faulty capabilities can be offered; false for an unknown subtype
// or a rate that is not positive.
bool BuildModeMediaType(const SyntheticMode& mode, CMediaType& type);

// Frame time in 100 ns units for a rate.
REFERENCE_TIME FrameTimeOfRate(double framesPerSecond);

// The modes of a camera given by number: one of every layout the converters read.
std::vector<SyntheticMode> DefaultSyntheticModes();

// Parses the camera list of PELORIN_SYNTHETIC_CAMERAS: a number N (N cameras "Synthetic 1" ..
// "Synthetic N" with the default modes) or "Name=MODE:WxH@FPS,MODE:WxH@FPS;Name=...", MODE a
// subtype name (YUY2, MJPG, RGB24, v210, ...). Nothing for malformed text; blanks around
// names and modes are ignored.
std::optional<std::vector<SyntheticCameraConfig>> ParseSyntheticCameraList(const std::string& text);
