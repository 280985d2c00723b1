#pragma once

#include <cstdint>

#include "camera/CameraDevice.h"
#include "camera/RtTimer.h"
#include "camera/MediaSubtypes.h"
#include "camera/VideoLineConverters.h"
#include "raster/Raster2D.h"
#include "raster/Point.h"

// Base of objects that expose numbered value holders.
class AdDriver {
public:
    AdDriver() = default;
    virtual ~AdDriver() = default;
    AdDriver(const AdDriver&) = delete;
    AdDriver& operator=(const AdDriver&) = delete;

    // The value holder numbered `index`, owned by this object, or null. The base: null.
    virtual Point* GetPoint(int index);
};

// The 8-bit working raster of the ball search.
class CamImage final : public Raster2D_8Bit { };

// Results of CameraTool::SearchBall.
inline constexpr int BallFound = 0;
inline constexpr int BallNotFound = 1;
inline constexpr int BallTooLarge = 2;
inline constexpr int BallNoFrame = 3;

// Results of CameraTool::Execute.
inline constexpr int ExecuteDone = 0;
inline constexpr int ExecuteNoDevice = -1;
inline constexpr int ExecuteFailed = -2;

// The threshold a tool starts with; the synthetic scene keeps everything but its ball below it.
inline constexpr uint8_t DefaultThreshold = 220;
// Where the search believes the ball was before it ever found one.
inline constexpr int InitialCentre = 120;

// The per-camera processing object: the camera's device, its threshold and the ball search over
// the thresholded frame, published as a position in -1..1 (NaN without a ball).
//
// Threads: Execute and ConvertFrame run on whichever thread runs the frame pump; two pump passes
// never run one tool at once (the pump's business), so the tool takes no lock. X and Y are read
// by the GUI without a lock.
class CameraTool : public AdDriver {
public:
    // X and Y start as NaN: no ball has been found yet.
    CameraTool();

    // 0 X, 1 Y, 2 ThresholdPoint, else null.
    Point* GetPoint(int index) override;

    // One frame-pump step: with the search switched on, searches the device's newest frame and
    // publishes the position; NaN when the search is off or finds nothing. ExecuteNoDevice
    // (outputs unchanged) without a device, ExecuteFailed (NaN) when anything threw, else
    // ExecuteDone. Nothing propagates.
    virtual int Execute();

    // Takes the device's frame (held by the device afterwards, the sample reference released),
    // converts it thresholded into Image and searches it. BallFound with the centre in pixels in
    // *x, *y; otherwise BallNotFound, BallTooLarge or BallNoFrame (no device, no frame, a frame
    // shorter than its mode needs, a failed conversion), *x, *y then the last centre.
    int SearchBall(int* x, int* y);

    // The search on Image as it stands, with the run limits scaled by LastWidth; the part of
    // SearchBall after the conversion. BallNoFrame when Image has no rows.
    int SearchImage(int* x, int* y);

    // X and Y become NaN through Point::Set.
    void ResetOutputs();

    // Converts `frame` of the device's current mode into `destination` (ConvertVideoFrame in
    // camera/VideoLineConverters.h) with this tool's threshold, and records LastWidth and
    // LastHeight. `length` is the number of valid bytes of the frame: a frame shorter than the
    // conversion reads is refused. False without a device and when nothing was done.
    bool ConvertFrame(Raster2DAbstract* destination, ConvertMode mode, bool flipVertical, bool mirror,
        const unsigned char* frame, int64_t length);

    DoublePoint X; // -1 left edge .. 1 right edge, NaN without ball
    DoublePoint Y; // 1 top edge .. -1 bottom edge, NaN without ball
    uint8_t Threshold = DefaultThreshold;
    ByteWrapPoint ThresholdPoint; // wraps Threshold
    CamImage Image;
    int LastWidth = 0; // size of the last converted frame (the height for a centre square)
    int LastHeight = 0;
    CameraDevice* Device = nullptr; // not owned
    bool FoundLast = false;
    int LastCentreX = InitialCentre;
    int LastCentreY = InitialCentre;
    int PredictedX = 0;
    int PredictedY = 0;
    bool SearchEnabled = false;
};

// The one global processing context: the tools of camera 1 and camera 2 and the value holders the
// preview and the settings window share.
class CamRtExec : public RtTimer {
public:
    CamRtExec() = default;
    // Clears the camera 1 pointers as ReleaseCamera1 does; the devices are never touched.
    ~CamRtExec() override;

    // Counts the timer's milliseconds (timer thread).
    void OnTimer() override;

    // When Tool1 has a device: ResultX, ResultY, ThresholdRef and Tool1's device become null.
    void ReleaseCamera1();

    Point* ResultX = nullptr; // the preview's ball marker reads these; not owned
    Point* ResultY = nullptr;
    DoublePoint MarkerX; // the preview's first marker shape; 0.0 until set
    DoublePoint MarkerY;
    Point* ThresholdRef = nullptr; // camera 1's threshold point, set by camera selection
    CameraTool Tool1;
    CameraTool Tool2;
};

// The process-wide context, built on first use (no static-order dependency) and destroyed at exit.
CamRtExec& GlobalCamRtExec();
