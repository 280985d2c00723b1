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
    if (mode.discrete.empty()) {
        frameTime = std::clamp(frameTime, mode.fastest.ReferenceTime(), mode.slowest.ReferenceTime());
        return {static_cast<uint32_t>(frameTime), static_cast<uint32_t>(ReferenceTimePerSecond)};
    }
    return *std::min_element(mode.discrete.begin(), mode.discrete.end(), [&](const auto& a, const auto& b) {
        return std::llabs(a.ReferenceTime() - frameTime) < std::llabs(b.ReferenceTime() - frameTime);
    });
}

// The Y'CbCr colours a device declares for a format, with the defaults V4L2 gives each colorspace;
// none when the driver says nothing or the format is not Y'CbCr.
std::optional<VideoColourInfo> DeclaredYuvColour(const V4l2Mode& mode)
{
    const V4l2Colour& colour = mode.colour;
    if (colour.colorspace == V4L2_COLORSPACE_DEFAULT || IsTopDownRgb(mode.subtype)
        || mode.subtype == MEDIASUBTYPE_MJPG || mode.subtype == MEDIASUBTYPE_Y800)
        return std::nullopt;
    VideoColourInfo info;
    const bool full = colour.quantization == V4L2_QUANTIZATION_FULL_RANGE
        || (colour.quantization == V4L2_QUANTIZATION_DEFAULT && colour.colorspace == V4L2_COLORSPACE_JPEG);
    info.range = full ? VideoNominalRange::Full : VideoNominalRange::Limited;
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
    layout.height = IsTopDownRgb(mode.subtype) ? -mode.height : mode.height;
    layout.framesPerSecond
        = static_cast<double>(ReferenceTimePerSecond) / static_cast<double>(interval.ReferenceTime());
    const std::optional<VideoColourInfo> colour = DeclaredYuvColour(mode);
    layout.videoInfo2 = colour.has_value();
    if (!BuildModeMediaType(layout, type))
        return false;
    *VideoAvgTimePerFrame(type) = interval.ReferenceTime();
    return !colour || SetVideoColour(type, *colour);
}

} // namespace

HRESULT ResultOfErrno(int error)
{
    return MakeResult(0x80070000u | (static_cast<uint32_t>(error) & 0xFFFFu));
}

// The output pin "Capture" with the stream configuration. Its references count on the filter.
class V4l2CapturePin : public CBaseOutputPin, public IAMStreamConfig {
public:
    V4l2CapturePin(V4l2CaptureFilter* camera, HRESULT* result)
        : CBaseOutputPin("Video device capture pin", camera, camera->Lock(), result, L"Capture")
        , camera_(camera)
    {
    }

    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override
    {
        if (iid == IID_IAMStreamConfig)
            return GetInterface(static_cast<IAMStreamConfig*>(this), object);
        return CBaseOutputPin::NonDelegatingQueryInterface(iid, object);
    }

    HRESULT CheckMediaType(const CMediaType* type) override
    {
        if (type == nullptr)
            return E_POINTER;
        return FindMode(*type) ? S_OK : S_FALSE;
    }

    HRESULT GetMediaType(int position, CMediaType* type) override
    {
        if (type == nullptr)
            return E_POINTER;
        if (position < 0)
            return E_INVALIDARG;
        if (chosen_)
            return position > 0 ? VFW_S_NO_MORE_ITEMS : type->Set(*chosen_);
        const std::vector<V4l2Mode>& modes = camera_->modes_;
        if (static_cast<size_t>(position) >= modes.size())
            return VFW_S_NO_MORE_ITEMS;
        return TypeOfMode(modes[position], modes[position].fastest, *type) ? S_OK : E_UNEXPECTED;
    }

    HRESULT SetFormat(AM_MEDIA_TYPE* type) override
    {
        if (type == nullptr) {
            chosen_.reset();
            return S_OK;
        }
        const V4l2Mode* mode = FindMode(*type);
        const REFERENCE_TIME* frameTime = VideoAvgTimePerFrame(*type);
        CMediaType wanted;
        if (mode == nullptr || !TypeOfMode(*mode, IntervalNear(*mode, frameTime ? *frameTime : 0), wanted))
            return VFW_E_INVALIDMEDIATYPE;
        IPin* connected = GetConnected();
        if (connected == nullptr) {
            chosen_ = wanted;
            return S_OK;
        }
        if (connected->QueryAccept(&wanted) != S_OK)
            return VFW_E_INVALIDMEDIATYPE;
        chosen_ = wanted;
        if (!IsStopped())
            return camera_->RestartWithNewFormat();
        IFilterGraph* graph = camera_->Graph();
        return graph != nullptr ? graph->Reconnect(this) : S_OK;
    }

    HRESULT GetFormat(AM_MEDIA_TYPE** type) override
    {
        if (type == nullptr)
            return E_POINTER;
        CMediaType current;
        if (chosen_)
            current = *chosen_;
        else if (IsConnected())
            current = CurrentType();
        else if (camera_->modes_.empty()
            || !TypeOfMode(camera_->modes_[0], camera_->modes_[0].fastest, current))
            return VFW_E_NOT_CONNECTED;
        *type = CreateMediaType(&current);
        return *type != nullptr ? S_OK : E_OUTOFMEMORY;
    }

    HRESULT GetNumberOfCapabilities(int* count, int* recordSize) override
    {
        if (count == nullptr || recordSize == nullptr)
            return E_POINTER;
        *count = static_cast<int>(camera_->modes_.size());
        *recordSize = sizeof(VIDEO_STREAM_CONFIG_CAPS);
        return S_OK;
    }

    HRESULT GetStreamCaps(int index, AM_MEDIA_TYPE** type, BYTE* caps) override
    {
        if (type == nullptr || caps == nullptr)
            return E_POINTER;
        if (index < 0)
            return E_INVALIDARG;
        if (static_cast<size_t>(index) >= camera_->modes_.size())
            return S_FALSE;
        const V4l2Mode& mode = camera_->modes_[index];
        CMediaType offered;
        if (!TypeOfMode(mode, mode.fastest, offered))
            return E_FAIL;
        *type = CreateMediaType(&offered);
        if (*type == nullptr)
            return E_OUTOFMEMORY;
        VIDEO_STREAM_CONFIG_CAPS record {};
        const SIZE size {mode.width, mode.height};
        record.guid = offered.formattype;
        record.InputSize = record.MinCroppingSize = record.MaxCroppingSize = size;
        record.MinOutputSize = record.MaxOutputSize = size;
        record.CropGranularityX = record.CropGranularityY = 1;
        record.OutputGranularityX = record.OutputGranularityY = 1;
        record.MinFrameInterval = mode.fastest.ReferenceTime();
        record.MaxFrameInterval = mode.slowest.ReferenceTime();
        const double bitsPerSecond = offered.lSampleSize * 8.0 * ReferenceTimePerSecond;
        record.MinBitsPerSecond = static_cast<LONG>(std::min(bitsPerSecond / record.MaxFrameInterval, 2.0e9));
        record.MaxBitsPerSecond = static_cast<LONG>(std::min(bitsPerSecond / record.MinFrameInterval, 2.0e9));
        std::memcpy(caps, &record, sizeof(record));
        return S_OK;
    }

    // The connection type, copied under the filter lock.
    CMediaType CurrentType()
    {
        CAutoLock lock(m_pLock);
        return m_mt;
    }

    // The mode a type asks for: subtype, size and row order; null when none.
    const V4l2Mode* FindMode(const AM_MEDIA_TYPE& type) const
    {
        const BITMAPINFOHEADER* header = VideoBitmapHeader(type);
        if (header == nullptr || type.majortype != MEDIATYPE_Video)
            return nullptr;
        for (const V4l2Mode& mode : camera_->modes_) {
            const int height = IsTopDownRgb(mode.subtype) ? -mode.height : mode.height;
            if (type.subtype == mode.subtype && header->biWidth == mode.width && header->biHeight == height)
                return &mode;
        }
        return nullptr;
    }

private:
    V4l2CaptureFilter* camera_;
    std::optional<CMediaType> chosen_; // set by SetFormat; controlling thread
};

V4l2CaptureFilter::V4l2CaptureFilter(std::unique_ptr<V4l2Device> device, V4l2FilterOptions options)
    : CSourceFilter("Video device", nullptr, CLSID_V4l2Camera)
    , device_(std::move(device))
    , modes_(device_->ListModes())
    , options_(options)
{
    HRESULT result = S_OK;
    pin_ = new V4l2CapturePin(this, &result);
}

V4l2CaptureFilter::~V4l2CaptureFilter()
{
    StopStreaming();
    device_->StopStreaming();
    delete pin_;
}

HRESULT V4l2CaptureFilter::NonDelegatingQueryInterface(REFIID iid, void** object)
{
    if (iid == IID_ISpecifyPropertyPages)
        return GetInterface(static_cast<ISpecifyPropertyPages*>(this), object);
    if (iid == IID_IV4l2Camera)
        return GetInterface(static_cast<IV4l2Camera*>(this), object);
    return CSourceFilter::NonDelegatingQueryInterface(iid, object);
}

CBasePin* V4l2CaptureFilter::GetPin(int n)
{
    return n == 0 ? pin_ : nullptr;
}

HRESULT V4l2CaptureFilter::StartDevice()
{
    CMediaType type = pin_->CurrentType();
    const V4l2Mode* mode = pin_->FindMode(type);
    if (mode == nullptr)
        return VFW_E_NOT_CONNECTED;
    const REFERENCE_TIME* frameTime = VideoAvgTimePerFrame(type);
    const int error = device_->StartStreaming(*mode, IntervalNear(*mode, frameTime ? *frameTime : 0));
    if (error != 0)
        return ResultOfErrno(error);
    streamMode_ = mode;
    bytesPerLine_ = device_->BytesPerLine();
    frameTime_ = device_->ActualInterval().ReferenceTime();
    firstStamp_.reset();
    lastFrameAt_ = std::chrono::steady_clock::now();
    streamResult_ = S_OK;
    return S_OK;
}

HRESULT V4l2CaptureFilter::Run(REFERENCE_TIME start)
{
    if (OnStreamingThread())
        return VFW_E_WRONG_STATE;
    if (!device_->Streaming()) {
        const HRESULT hr = StartDevice();
        if (FAILED(hr))
            return hr;
    }
    const HRESULT hr = CSourceFilter::Run(start);
    if (FAILED(hr))
        device_->StopStreaming();
    return hr;
}

HRESULT V4l2CaptureFilter::Stop()
{
    const HRESULT hr = CSourceFilter::Stop();
    if (FAILED(hr))
        return hr;
    device_->StopStreaming();
    return hr;
}

HRESULT V4l2CaptureFilter::RestartWithNewFormat()
{
    const REFERENCE_TIME start = m_tStart;
    HRESULT hr = CSourceFilter::Pause(); // ends the streaming thread
    if (FAILED(hr))
        return hr;
    device_->StopStreaming();
    CMediaType wanted;
    if (pin_->GetMediaType(0, &wanted) != S_OK)
        return E_UNEXPECTED;
    hr = pin_->RenegotiateFormat(wanted);
    if (FAILED(hr))
        return hr;
    hr = StartDevice();
    if (FAILED(hr))
        return hr;
    announceType_ = true;
    return CSourceFilter::Run(start);
}

HRESULT V4l2CaptureFilter::EndStream(HRESULT failure)
{
    streamResult_ = failure;
    pin_->DeliverEndOfStream();
    return failure;
}

HRESULT V4l2CaptureFilter::DeliverNextFrame()
{
    const V4l2FrameResult result = device_->NextFrame(static_cast<int>(options_.pollSlice.count()),
        [this](const V4l2Device::Frame& frame) { DeliverFrame(frame); });
    const auto now = std::chrono::steady_clock::now();
    switch (result) {
    case V4l2FrameResult::Frame:
        lastFrameAt_ = now;
        return S_OK;
    case V4l2FrameResult::NoFrameYet:
        return now - lastFrameAt_ < options_.frameTimeout ? S_OK : EndStream(ResultOfErrno(ETIMEDOUT));
    case V4l2FrameResult::Failed:
        break;
    }
    return EndStream(ResultOfErrno(errno));
}

void V4l2CaptureFilter::DeliverFrame(const V4l2Device::Frame& frame)
{
    const V4l2Mode& mode = *streamMode_;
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
    REFERENCE_TIME start = (frame.timestampMicroseconds - *firstStamp_) * ReferenceTimePerMicrosecond;
    REFERENCE_TIME end = start + frameTime_;
    sample->SetTime(&start, &end);
    LONGLONG first = frame.sequence, last = first + 1;
    sample->SetMediaTime(&first, &last);
    if (announceType_) {
        CMediaType type = pin_->CurrentType();
        sample->SetMediaType(&type);
        announceType_ = false;
    }
    pin_->Deliver(sample.Get()); // a receiver that refuses it misses this frame only
}

HRESULT V4l2CaptureFilter::GetPages(CAUUID* pages)
{
    if (pages == nullptr)
        return E_POINTER;
    pages->pElems = static_cast<GUID*>(CoTaskMemAlloc(sizeof(GUID)));
    if (pages->pElems == nullptr) {
        pages->cElems = 0;
        return E_OUTOFMEMORY;
    }
    pages->cElems = 1;
    pages->pElems[0] = CLSID_V4l2ControlsPage;
    return S_OK;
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
    if (streamMode_ == nullptr)
        return std::nullopt;
    return device_->ActualColour();
}

HRESULT CreateV4l2CaptureFilter(std::shared_ptr<V4l2Access> access, const std::string& path,
    V4l2FilterOptions options, REFIID iid, void** object)
{
    if (object == nullptr)
        return E_POINTER;
    *object = nullptr;
    std::unique_ptr<V4l2Device> device = V4l2Device::Open(std::move(access), path);
    if (!device)
        return ResultOfErrno(errno);
    return CreateUnknownObject<V4l2CaptureFilter>(iid, object, std::move(device), options);
}
