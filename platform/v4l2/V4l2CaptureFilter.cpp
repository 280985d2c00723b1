/*
 * Adapts one V4L2 device to the DirectShow-style capture filter. Each device mode becomes a pin
 * media type, with its interval converted to 100 ns reference time and RGB marked top-down by a
 * negative height. Run starts the device in the mode that matches the pin's current type, and
 * tries once more through Reopen if the device vanished. The streaming thread then calls
 * DeliverNextFrame repeatedly: it polls in short slices, copies each frame into a sample and
 * stamps it relative to the first frame. Start and stream failures are kept as HRESULTs, which
 * Fault sorts into lost, stalled or failed.
 */
#include "platform/v4l2/V4l2CaptureFilter.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>

#include <linux/videodev2.h>

#include "platform/com/ComPtr.h"
#include "platform/synthetic/SyntheticCamera.h"
#include "platform/v4l2/V4l2FrameCopy.h"

namespace {

// Reference time counts in 100 ns units: 10,000,000 per second and 10 per microsecond.
constexpr int64_t ReferenceTimePerSecond = 10'000'000;
constexpr int64_t ReferenceTimePerMicrosecond = 10;

// V4L2 frames come top row first: RGB modes say so with a negative height.
bool IsTopDownRgb(const GUID& subtype)
{
    return subtype == MEDIASUBTYPE_RGB24 || subtype == MEDIASUBTYPE_RGB565;
}

// The interval of the mode closest to `frameTime` (100 ns units; 0 or less: the fastest).
V4l2Interval IntervalNear(const V4l2Mode& mode, int64_t frameTime)
{
    if (frameTime <= 0)
        return mode.fastest;
    // Stepwise modes take the requested time itself, clamped to the mode's range and expressed
    // over 10,000,000. For example, 400,000 within [333,333, 1,000,000] gives 400000/10000000,
    // which is 25 fps.
    if (mode.discrete.empty()) {
        frameTime = std::clamp(frameTime, mode.fastest.ReferenceTime(), mode.slowest.ReferenceTime());
        return {static_cast<uint32_t>(frameTime), static_cast<uint32_t>(ReferenceTimePerSecond)};
    }
    // Discrete modes take the listed interval with the smallest absolute difference. For example,
    // asking 400,000 among 333,333 and 666,666 picks 333,333. On a tie the earlier one wins, and
    // since ListModes sorts intervals ascending, that is the shorter one.
    return *std::min_element(mode.discrete.begin(), mode.discrete.end(), [&](const auto& a, const auto& b) {
        return std::llabs(a.ReferenceTime() - frameTime) < std::llabs(b.ReferenceTime() - frameTime);
    });
}

// The Y'CbCr colours a device declares for a format, with the defaults V4L2 gives each colorspace;
// none when the driver says nothing or the format is not Y'CbCr.
std::optional<VideoColourInfo> DeclaredYuvColour(const V4l2Mode& mode)
{
    const V4l2Colour& colour = mode.colour;
    // A DEFAULT colorspace means the driver declared nothing. RGB, MJPG and grey modes carry no
    // Y'CbCr matrix to declare.
    if (colour.colorspace == V4L2_COLORSPACE_DEFAULT || IsTopDownRgb(mode.subtype)
        || mode.subtype == MEDIASUBTYPE_MJPG || mode.subtype == MEDIASUBTYPE_Y800)
        return std::nullopt;
    VideoColourInfo info;
    // Full range applies when stated, or by default under the JPEG colorspace; every other case is
    // limited.
    const bool full = colour.quantization == V4L2_QUANTIZATION_FULL_RANGE
        || (colour.quantization == V4L2_QUANTIZATION_DEFAULT && colour.colorspace == V4L2_COLORSPACE_JPEG);
    info.range = full ? VideoNominalRange::Full : VideoNominalRange::Limited;
    // BT.709 applies when stated, or by default under REC709; any other encoding falls back to
    // BT.601.
    const bool bt709 = colour.ycbcrEncoding == V4L2_YCBCR_ENC_709
        || (colour.ycbcrEncoding == V4L2_YCBCR_ENC_DEFAULT && colour.colorspace == V4L2_COLORSPACE_REC709);
    info.matrix = bt709 ? VideoTransferMatrix::Bt709 : VideoTransferMatrix::Bt601;
    return info;
}

// The media type a mode is offered with at a frame interval; Y'CbCr modes whose device declares
// their colours say so in a VideoInfo2 block.
bool TypeOfMode(const V4l2Mode& mode, V4l2Interval interval, CMediaType& type)
{
    SyntheticMode layout;
    layout.subtype = mode.subtype;
    layout.width = mode.width;
    // The negative height for top-down RGB matches how FindMode compares biHeight.
    layout.height = IsTopDownRgb(mode.subtype) ? -mode.height : mode.height;
    // For example, an interval of 1/30 s is 333,333 units, which gives about 30.00003 fps.
    layout.framesPerSecond
        = static_cast<double>(ReferenceTimePerSecond) / static_cast<double>(interval.ReferenceTime());
    const std::optional<VideoColourInfo> colour = DeclaredYuvColour(mode);
    layout.videoInfo2 = colour.has_value();
    if (!BuildModeMediaType(layout, type))
        return false;
    *VideoAvgTimePerFrame(type) = interval.ReferenceTime();
    // A type that carries a colour block fails if the colour can't be written into it.
    return !colour || SetVideoColour(type, *colour);
}

} // namespace

HRESULT ResultOfErrno(int error)
{
    // Puts the low 16 bits of errno under the Win32 facility. For example, ENODEV (19 on Linux)
    // becomes 0x80070013.
    return MakeResult(0x80070000u | (static_cast<uint32_t>(error) & 0xFFFFu));
}

// The capture pin over the device's modes; a format change while running restarts the device.
class V4l2CapturePin : public CCapturePin {
public:
    V4l2CapturePin(V4l2CaptureFilter* camera, HRESULT* result)
        : CCapturePin("Video device capture pin", camera, result)
        , camera_(camera)
    {
    }

    // The mode a type asks for: subtype, size and row order; null when none.
    const V4l2Mode* FindMode(const AM_MEDIA_TYPE& type) const
    {
        const BITMAPINFOHEADER* header = VideoBitmapHeader(type);
        if (header == nullptr || type.majortype != MEDIATYPE_Video)
            return nullptr;
        for (const V4l2Mode& mode : camera_->modes_) {
            // Row order is part of the match, so an RGB24 type with a positive (bottom-up) height
            // matches no mode.
            const int height = IsTopDownRgb(mode.subtype) ? -mode.height : mode.height;
            if (type.subtype == mode.subtype && header->biWidth == mode.width && header->biHeight == height)
                return &mode;
        }
        return nullptr;
    }

protected:
    size_t ModeCount() const override { return camera_->modes_.size(); }

    bool ModeType(size_t index, CMediaType& type) const override
    {
        const V4l2Mode& mode = camera_->modes_[index];
        // Each mode is listed at its fastest interval; FormatFor later picks the interval the
        // caller asks for.
        return TypeOfMode(mode, mode.fastest, type);
    }

    bool AcceptsType(const AM_MEDIA_TYPE& type) const override { return FindMode(type) != nullptr; }

    HRESULT FormatFor(AM_MEDIA_TYPE& type, CMediaType& wanted) override
    {
        const V4l2Mode* mode = FindMode(type);
        const REFERENCE_TIME* frameTime = VideoAvgTimePerFrame(type);
        // The caller's AvgTimePerFrame selects the nearest supported interval. A type without one
        // gets the fastest, because 0 is passed.
        if (mode == nullptr || !TypeOfMode(*mode, IntervalNear(*mode, frameTime ? *frameTime : 0), wanted))
            return VFW_E_INVALIDMEDIATYPE;
        return S_OK;
    }

    HRESULT ApplyFormat() override
    {
        // While not stopped, a format change goes through the filter so the device stream
        // restarts; when stopped, the base handles it.
        if (!IsStopped())
            return camera_->RestartWithNewFormat();
        return CCapturePin::ApplyFormat();
    }

    HRESULT ModeCapability(size_t index, CMediaType& type, ModeLimits& limits) override
    {
        if (!ModeType(index, type))
            return E_FAIL;
        const V4l2Mode& mode = camera_->modes_[index];
        limits.inputSize = limits.outputSize = {mode.width, mode.height};
        limits.fastestFrameTime = mode.fastest.ReferenceTime();
        limits.slowestFrameTime = mode.slowest.ReferenceTime();
        // Bit rates follow from the sample size. For example, 614,400 bytes at 333,333 units per
        // frame is 614,400 × 8 × 10^7 / 333,333 ≈ 147 Mbit/s. The lowest rate uses the slowest
        // interval.
        const double bitsPerSecond = type.lSampleSize * 8.0 * ReferenceTimePerSecond;
        limits.lowestBitsPerSecond = bitsPerSecond / limits.slowestFrameTime;
        limits.highestBitsPerSecond = bitsPerSecond / limits.fastestFrameTime;
        return S_OK;
    }

private:
    V4l2CaptureFilter* camera_;
};

// modes_ is filled from device_ in the initialiser list, which depends on device_ being declared
// before modes_. The pin built in the body reads modes_ and belongs to the base after SetPin.
V4l2CaptureFilter::V4l2CaptureFilter(std::unique_ptr<V4l2Device> device, V4l2FilterOptions options)
    : CCaptureFilter("Video device", CLSID_V4l2Camera, CLSID_V4l2ControlsPage)
    , device_(std::move(device))
    , modes_(device_->ListModes())
    , options_(options)
{
    HRESULT result = S_OK;
    pin_ = new V4l2CapturePin(this, &result);
    SetPin(pin_);
}

V4l2CaptureFilter::~V4l2CaptureFilter()
{
    // The base's streaming stops first, then the device's, which also unmaps its buffers.
    StopStreaming();
    device_->StopStreaming();
}

HRESULT V4l2CaptureFilter::NonDelegatingQueryInterface(REFIID iid, void** object)
{
    if (iid == IID_IV4l2Camera)
        return GetInterface(static_cast<IV4l2Camera*>(this), object);
    if (iid == IID_ICaptureStreamHealth)
        return GetInterface(static_cast<ICaptureStreamHealth*>(this), object);
    return CCaptureFilter::NonDelegatingQueryInterface(iid, object);
}

HRESULT V4l2CaptureFilter::StartDevice()
{
    // The pin's current type decides the mode; if no mode matches, the start fails as not
    // connected.
    CMediaType type = pin_->CurrentType();
    const V4l2Mode* mode = pin_->FindMode(type);
    if (mode == nullptr)
        return VFW_E_NOT_CONNECTED;
    const REFERENCE_TIME* frameTime = VideoAvgTimePerFrame(type);
    const V4l2Interval interval = IntervalNear(*mode, frameTime ? *frameTime : 0);
    int error = device_->StartStreaming(*mode, interval);
    // A device that vanished (ENODEV) is opened again by its path and started once more, so a
    // camera plugged back in streams again. A failed reopen reports the errno left by Open.
    if (error == ENODEV)
        error = device_->Reopen() ? device_->StartStreaming(*mode, interval) : errno;
    // The outcome is stored even on success, which clears an earlier start failure for Fault.
    startResult_ = error == 0 ? S_OK : ResultOfErrno(error);
    if (error != 0)
        return startResult_.load();
    streamMode_ = mode;
    bytesPerLine_ = device_->BytesPerLine();
    // Sample durations use the interval the driver accepted, not the one requested.
    frameTime_ = device_->ActualInterval().ReferenceTime();
    // Clearing firstStamp_ makes this stream's sample times start at zero, and lastFrameAt_ starts
    // the frame timeout now.
    firstStamp_.reset();
    lastFrameAt_ = std::chrono::steady_clock::now();
    streamResult_ = S_OK;
    return S_OK;
}

HRESULT V4l2CaptureFilter::Run(REFERENCE_TIME start)
{
    if (OnStreamingThread())
        return VFW_E_WRONG_STATE;
    // A device left streaming, for example by a pause, keeps its stream; only a non-streaming
    // device is started.
    if (!device_->Streaming()) {
        const HRESULT hr = StartDevice();
        if (FAILED(hr))
            return hr;
    }
    const HRESULT hr = CSourceFilter::Run(start);
    // If the base can't run, the device stream is stopped so it does not stream with no reader.
    if (FAILED(hr))
        device_->StopStreaming();
    return hr;
}

HRESULT V4l2CaptureFilter::Stop()
{
    // The base stops first. If that fails, the device is left streaming and the failure is
    // returned.
    const HRESULT hr = CSourceFilter::Stop();
    if (FAILED(hr))
        return hr;
    device_->StopStreaming();
    return hr;
}

HRESULT V4l2CaptureFilter::RestartWithNewFormat()
{
    // m_tStart is saved so the restarted stream runs against the same start time.
    const REFERENCE_TIME start = m_tStart;
    HRESULT hr = CSourceFilter::Pause(); // ends the streaming thread
    if (FAILED(hr))
        return hr;
    // The device stops only after the thread has ended, so no dequeue touches buffers while they
    // are unmapped.
    device_->StopStreaming();
    CMediaType wanted;
    // The pin's media type at index 0 is the one renegotiated, and then the device starts in it.
    if (pin_->GetMediaType(0, &wanted) != S_OK)
        return E_UNEXPECTED;
    hr = pin_->RenegotiateFormat(wanted);
    if (FAILED(hr))
        return hr;
    hr = StartDevice();
    if (FAILED(hr))
        return hr;
    // This is set before Run starts the thread again, so the first sample of the new stream
    // carries the type.
    announceType_ = true;
    return CSourceFilter::Run(start);
}

HRESULT V4l2CaptureFilter::EndStream(HRESULT failure)
{
    // The failure is stored before end-of-stream is sent, so StreamResult already shows it when
    // the receiver sees the end.
    streamResult_ = failure;
    pin_->DeliverEndOfStream();
    return failure;
}

HRESULT V4l2CaptureFilter::DeliverNextFrame()
{
    // Each call waits at most pollSlice. The frame is copied inside the callback while its buffer
    // is still dequeued.
    const V4l2FrameResult result = device_->NextFrame(static_cast<int>(options_.pollSlice.count()),
        [this](const V4l2Device::Frame& frame) { DeliverFrame(frame); });
    const auto now = std::chrono::steady_clock::now();
    switch (result) {
    case V4l2FrameResult::Frame:
        lastFrameAt_ = now;
        return S_OK;
    case V4l2FrameResult::NoFrameYet:
        // Polls with no frame are accepted until frameTimeout has passed since the last frame or
        // the start. The stream then ends as ETIMEDOUT, which Fault reports as stalled. For
        // example, with 5000 ms and 50 ms slices, about 100 empty polls in a row end it.
        return now - lastFrameAt_ < options_.frameTimeout ? S_OK : EndStream(ResultOfErrno(ETIMEDOUT));
    case V4l2FrameResult::Failed:
        break;
    }
    // Failed leaves errno from the device, for example ENODEV when the node hung up.
    return EndStream(ResultOfErrno(errno));
}

void V4l2CaptureFilter::DeliverFrame(const V4l2Device::Frame& frame)
{
    const V4l2Mode& mode = *streamMode_;
    // The sample is sized by V4l2SampleBytes for the mode's width, height and format, not by the
    // driver buffer.
    const size_t capacity = V4l2SampleBytes(mode.pixelFormat, mode.width, mode.height);
    ComPtr<IMediaSample> sample;
    if (capacity == 0 || FAILED(CreateMediaSample(static_cast<LONG>(capacity), sample.Put())))
        return; // this frame is dropped
    BYTE* target = nullptr;
    sample->GetPointer(&target);
    const size_t written = CopyV4l2Frame(
        mode.pixelFormat, mode.width, mode.height, bytesPerLine_, frame.data, frame.bytes, target, capacity);
    if (written == 0)
        return; // a short or damaged frame
    sample->SetActualDataLength(static_cast<LONG>(written));
    if (!firstStamp_)
        firstStamp_ = frame.timestampMicroseconds;
    // For example, a first stamp of 5,000,000 µs and a frame at 5,033,333 µs give start 333,330
    // and end 333,330 + frameTime_.
    REFERENCE_TIME start = (frame.timestampMicroseconds - *firstStamp_) * ReferenceTimePerMicrosecond;
    REFERENCE_TIME end = start + frameTime_;
    sample->SetTime(&start, &end);
    // Media times are the driver's sequence numbers, so a skipped number shows a frame the driver
    // dropped.
    LONGLONG first = frame.sequence, last = first + 1;
    sample->SetMediaTime(&first, &last);
    if (announceType_) {
        CMediaType type = pin_->CurrentType();
        sample->SetMediaType(&type);
        announceType_ = false;
    }
    pin_->Deliver(sample.Get()); // a receiver that refuses it misses this frame only
}

StreamFault V4l2CaptureFilter::Fault()
{
    const HRESULT start = startResult_.load();
    // A failed start takes precedence, because a failed StartDevice returns before streamResult_
    // is reset.
    const HRESULT result = FAILED(start) ? start : streamResult_.load();
    if (SUCCEEDED(result))
        return StreamFault::None;
    // ENODEV, ENXIO and ENOENT all count as a lost device. ETIMEDOUT from the frame timeout counts
    // as stalled, and anything else as failed.
    for (const int lost : {ENODEV, ENXIO, ENOENT})
        if (result == ResultOfErrno(lost))
            return StreamFault::DeviceLost;
    return result == ResultOfErrno(ETIMEDOUT) ? StreamFault::Stalled : StreamFault::Failed;
}

std::vector<V4l2Control> V4l2CaptureFilter::Controls()
{
    return device_->ListControls();
}

std::optional<int32_t> V4l2CaptureFilter::GetControl(uint32_t id)
{
    return device_->GetControl(id);
}

bool V4l2CaptureFilter::SetControl(uint32_t id, int32_t value)
{
    return device_->SetControl(id, value);
}

std::optional<V4l2Colour> V4l2CaptureFilter::StreamColour()
{
    // Before any successful start, nothing is reported. After one, this is the colour that S_FMT
    // returned at the last start.
    if (streamMode_ == nullptr)
        return std::nullopt;
    return device_->ActualColour();
}

HRESULT CreateV4l2CaptureFilter(std::shared_ptr<V4l2Access> access, const std::string& path,
    V4l2FilterOptions options, REFIID iid, void** object)
{
    // If the open fails, the errno from the access becomes the result, for example ENOENT for a
    // missing node.
    if (object == nullptr)
        return E_POINTER;
    *object = nullptr;
    std::unique_ptr<V4l2Device> device = V4l2Device::Open(std::move(access), path);
    if (!device)
        return ResultOfErrno(errno);
    return CreateUnknownObject<V4l2CaptureFilter>(iid, object, std::move(device), options);
}
