/*
 * Implements the synthetic capture filter and its pin over a SyntheticCameraConfig and injects the
 * configured faults. The pin answers the base pin's mode queries from config_.modes, and FindMode
 * ties any accepted type back to a mode. DeliverNextFrame makes one frame at a time from the pin's
 * current type and a copy of the scene, which is guarded by sceneMutex_; DeliverFrames calls it
 * when the clock is manual.
 */
#include "platform/synthetic/SyntheticCaptureFilter.h"

#include <algorithm>
#include <cstdlib>
#include <optional>

#include "platform/com/ComPtr.h"

namespace {

double LowestRate(const SyntheticMode& mode)
{
    // A zero minimum or maximum means the mode's own rate, so a mode with neither offers one rate
    // only.
    return mode.minFramesPerSecond > 0 ? mode.minFramesPerSecond : mode.framesPerSecond;
}
double HighestRate(const SyntheticMode& mode)
{
    return mode.maxFramesPerSecond > 0 ? mode.maxFramesPerSecond : mode.framesPerSecond;
}

// Whether `type` is the one a mode is offered with, up to its frame rate.
bool TypeMatchesMode(const AM_MEDIA_TYPE& type, const SyntheticMode& mode)
{
    CMediaType offered;
    if (!BuildModeMediaType(mode, offered))
        return false;
    const BITMAPINFOHEADER* wanted = VideoBitmapHeader(type);
    const BITMAPINFOHEADER* own = VideoBitmapHeader(offered);
    // Only major type, subtype, format type, width and signed height are compared, so a type that
    // differs only in frame rate or sample size still matches.
    return wanted != nullptr && own != nullptr && type.majortype == MEDIATYPE_Video
        && type.subtype == offered.subtype && type.formattype == offered.formattype
        && wanted->biWidth == own->biWidth && wanted->biHeight == own->biHeight;
}

} // namespace

// The capture pin over the configured modes, with the configured stream configuration faults.
class SyntheticCapturePin : public CCapturePin {
public:
    SyntheticCapturePin(SyntheticCaptureFilter* camera, HRESULT* result)
        : CCapturePin("Synthetic capture pin", camera, result)
        , camera_(camera)
    {
    }

    HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override
    {
        // Skipping CCapturePin's lookup hides IAMStreamConfig when the fault is set.
        if (iid == IID_IAMStreamConfig && camera_->config_.faults.noStreamConfig)
            return CBaseOutputPin::NonDelegatingQueryInterface(iid, object);
        return CCapturePin::NonDelegatingQueryInterface(iid, object);
    }

    HRESULT GetNumberOfCapabilities(int* count, int* recordSize) override
    {
        // The base call still fills count and recordSize before the fault turns the result into
        // VFW_E_NOT_CONNECTED.
        const HRESULT hr = CCapturePin::GetNumberOfCapabilities(count, recordSize);
        if (SUCCEEDED(hr) && camera_->config_.faults.capsNeedConnection && !IsConnected())
            return VFW_E_NOT_CONNECTED;
        return hr;
    }

    const SyntheticMode* FindMode(const AM_MEDIA_TYPE& type) const
    {
        // Only streamable modes match, the first in list order. The change-to mode is tried last,
        // so SetFormat can select it too. The pointer refers into config_.
        for (const SyntheticMode& mode : camera_->config_.modes)
            if (ModeCanStream(mode) && TypeMatchesMode(type, mode))
                return &mode;
        const SyntheticFaults& faults = camera_->config_.faults;
        if (faults.formatChangeAfter >= 0 && ModeCanStream(faults.formatChangeTo)
            && TypeMatchesMode(type, faults.formatChangeTo))
            return &faults.formatChangeTo;
        return nullptr;
    }

protected:
    size_t ModeCount() const override { return camera_->config_.modes.size(); }

    bool ModeType(size_t index, CMediaType& type) const override
    {
        return BuildModeMediaType(camera_->config_.modes[index], type);
    }

    bool AcceptsType(const AM_MEDIA_TYPE& type) const override { return FindMode(type) != nullptr; }

    HRESULT FormatFor(AM_MEDIA_TYPE& type, CMediaType& wanted) override
    {
        // The counter advances on every call, so with setFormatFailures 2 the first two calls fail
        // whatever type they ask for.
        if (setFormatCalls_++ < camera_->config_.faults.setFormatFailures)
            return E_FAIL;
        const SyntheticMode* mode = FindMode(type);
        if (mode == nullptr)
            return VFW_E_INVALIDMEDIATYPE;
        // A type no mode matches is refused before the running state is checked.
        if (!IsStopped())
            return VFW_E_NOT_STOPPED;
        if (FAILED(wanted.Set(type)))
            return E_OUTOFMEMORY;
        // The requested frame time is clamped to the mode's rate range: a 30 fps mode with minimum
        // 5 allows 333,333 to 2,000,000, so a request of 100,000 becomes 333,333.
        if (REFERENCE_TIME* frameTime = VideoAvgTimePerFrame(wanted))
            *frameTime = std::clamp(
                *frameTime, FrameTimeOfRate(HighestRate(*mode)), FrameTimeOfRate(LowestRate(*mode)));
        return S_OK;
    }

    HRESULT ModeCapability(size_t index, CMediaType& type, ModeLimits& limits) override
    {
        const std::vector<int>& failing = camera_->config_.faults.failingCaps;
        if (std::find(failing.begin(), failing.end(), static_cast<int>(index)) != failing.end())
            return E_FAIL;
        if (!ModeType(index, type))
            return E_FAIL;
        const SyntheticMode& mode = camera_->config_.modes[index];
        const SIZE bitmap {mode.width, std::abs(mode.height)};
        // An inputSize with either side non-zero replaces the bitmap size; the output size uses
        // the absolute height.
        limits.inputSize = mode.inputSize.cx != 0 || mode.inputSize.cy != 0 ? mode.inputSize : bitmap;
        limits.outputSize = bitmap;
        limits.fastestFrameTime = FrameTimeOfRate(HighestRate(mode));
        limits.slowestFrameTime = FrameTimeOfRate(LowestRate(mode));
        // lSampleSize may be sampleSizeOverride, so the stated bit rates follow that value rather
        // than the true frame size.
        const double bitsPerFrame = type.lSampleSize * 8.0;
        limits.lowestBitsPerSecond = bitsPerFrame * LowestRate(mode);
        limits.highestBitsPerSecond = bitsPerFrame * HighestRate(mode);
        return S_OK;
    }

private:
    SyntheticCaptureFilter* camera_;
    int setFormatCalls_ = 0;
};

SyntheticCaptureFilter::SyntheticCaptureFilter(const SyntheticCameraConfig& config)
    : CCaptureFilter("Synthetic camera", CLSID_SyntheticCamera, CLSID_SyntheticCameraPage)
    , config_(config)
    , scene_(config.scene)
{
    HRESULT result = S_OK;
    pin_ = new SyntheticCapturePin(this, &result);
    SetPin(pin_);
}

SyntheticCaptureFilter::~SyntheticCaptureFilter()
{
    // Streaming is stopped before the members it reads, config_ and the scene, are destroyed.
    StopStreaming();
}

HRESULT SyntheticCaptureFilter::NonDelegatingQueryInterface(REFIID iid, void** object)
{
    if (iid == IID_ISyntheticScene)
        return GetInterface(static_cast<ISyntheticScene*>(this), object);
    return CCaptureFilter::NonDelegatingQueryInterface(iid, object);
}

REFERENCE_TIME SyntheticCaptureFilter::FrameInterval()
{
    CMediaType type = pin_->CurrentType();
    const REFERENCE_TIME* frameTime = VideoAvgTimePerFrame(type);
    return frameTime != nullptr ? *frameTime : 0;
}

HRESULT SyntheticCaptureFilter::DeliverNextFrame()
{
    const uint64_t index = frameIndex_.fetch_add(1);
    CMediaType type = pin_->CurrentType();
    const SyntheticFaults& faults = config_.faults;
    std::optional<CMediaType> changed;
    // At frame formatChangeAfter the pin renegotiates to formatChangeTo. If building or
    // renegotiating fails, this frame keeps the old type and carries no change.
    if (faults.formatChangeAfter >= 0 && index == static_cast<uint64_t>(faults.formatChangeAfter)) {
        CMediaType next;
        if (BuildModeMediaType(faults.formatChangeTo, next) && SUCCEEDED(pin_->RenegotiateFormat(next))) {
            type = next;
            changed = next;
        }
    }
    const BITMAPINFOHEADER* header = VideoBitmapHeader(type);
    const std::optional<RawLayout> layout = LayoutOfSubtype(type.subtype);
    if (header == nullptr || !layout)
        return S_OK; // not connected: nothing to make
    ComPtr<IMediaSample> sample;
    const size_t bytes = frames_.WriteFrame(*layout, header->biWidth, std::abs(header->biHeight),
        header->biHeight < 0 ? RowOrder::TopDown : RowOrder::BottomUp, GetScene(), index,
        [&sample](size_t size) -> uint8_t* {
            BYTE* buffer = nullptr;
            if (SUCCEEDED(CreateMediaSample(static_cast<LONG>(size), sample.Put())))
                sample->GetPointer(&buffer);
            return buffer;
        });
    if (!sample)
        return S_OK; // a size the layout refuses, or out of memory: this frame is dropped
    const bool shortSample
        = faults.shortSampleAt >= 0 && index == static_cast<uint64_t>(faults.shortSampleAt);
    // With shortSampleAt 10, frame 10 states half of what WriteFrame wrote.
    sample->SetActualDataLength(static_cast<LONG>(shortSample ? bytes / 2 : bytes));
    if (faults.stampMediaTime) {
        LONGLONG start = static_cast<LONGLONG>(index), end = start + 1;
        sample->SetMediaTime(&start, &end);
    }
    // Only the first frame of the new format carries the type, so downstream sees the change once.
    if (changed)
        sample->SetMediaType(&*changed);
    // Only S_OK counts as delivered; S_FALSE or an error is recorded as false for DeliverFrames.
    lastDeliveryOk_ = pin_->Deliver(sample.Get()) == S_OK;
    return S_OK;
}

int SyntheticCaptureFilter::DeliverFrames(int count)
{
    // Nothing is made unless the clock is manual and the filter is running. The return counts the
    // frames the pin accepted, which can be fewer than count.
    if (!config_.manualClock || m_State != State_Running)
        return 0;
    int delivered = 0;
    for (int i = 0; i < count; ++i) {
        DeliverNextFrame();
        delivered += lastDeliveryOk_ ? 1 : 0;
    }
    return delivered;
}

SceneSettings SyntheticCaptureFilter::GetScene()
{
    std::lock_guard lock(sceneMutex_);
    return scene_;
}

void SyntheticCaptureFilter::SetScene(const SceneSettings& settings)
{
    std::lock_guard lock(sceneMutex_);
    scene_ = settings;
}

HRESULT CreateSyntheticCaptureFilter(const SyntheticCameraConfig& config, REFIID iid, void** object)
{
    if (object == nullptr)
        return E_POINTER;
    *object = nullptr;
    if (FAILED(config.faults.bindFailure))
        return config.faults.bindFailure;
    return CreateUnknownObject<SyntheticCaptureFilter>(iid, object, config);
}
