#include "platform/synthetic/SyntheticCaptureFilter.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "platform/com/ComPtr.h"

namespace {

double LowestRate(const SyntheticMode& mode)
{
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
    return wanted != nullptr && own != nullptr && type.majortype == MEDIATYPE_Video
        && type.subtype == offered.subtype && type.formattype == offered.formattype
        && wanted->biWidth == own->biWidth && wanted->biHeight == own->biHeight;
}

} // namespace

// The output pin "Capture" with the stream configuration. Its references count on the filter.
class SyntheticCapturePin : public CBaseOutputPin, public IAMStreamConfig {
public:
    SyntheticCapturePin(SyntheticCaptureFilter* camera, HRESULT* result)
        : CBaseOutputPin("Synthetic capture pin", camera, camera->Lock(), result, L"Capture")
        , camera_(camera)
    {
    }

    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override
    {
        if (iid == IID_IAMStreamConfig && !camera_->config_.faults.noStreamConfig)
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
        if (chosen_) {
            if (position > 0)
                return VFW_S_NO_MORE_ITEMS;
            return type->Set(*chosen_);
        }
        const std::vector<SyntheticMode>& modes = camera_->config_.modes;
        if (static_cast<size_t>(position) >= modes.size())
            return VFW_S_NO_MORE_ITEMS;
        return BuildModeMediaType(modes[position], *type) ? S_OK : E_UNEXPECTED;
    }

    HRESULT SetFormat(AM_MEDIA_TYPE* type) override
    {
        if (type == nullptr) {
            chosen_.reset();
            return S_OK;
        }
        if (setFormatCalls_++ < camera_->config_.faults.setFormatFailures)
            return E_FAIL;
        const SyntheticMode* mode = FindMode(*type);
        if (mode == nullptr)
            return VFW_E_INVALIDMEDIATYPE;
        if (!IsStopped())
            return VFW_E_NOT_STOPPED;
        CMediaType wanted;
        if (FAILED(wanted.Set(*type)))
            return E_OUTOFMEMORY;
        if (REFERENCE_TIME* frameTime = VideoAvgTimePerFrame(wanted))
            *frameTime = std::clamp(
                *frameTime, FrameTimeOfRate(HighestRate(*mode)), FrameTimeOfRate(LowestRate(*mode)));
        IPin* connected = GetConnected();
        if (connected == nullptr) {
            chosen_ = wanted;
            return S_OK;
        }
        if (connected->QueryAccept(&wanted) != S_OK)
            return VFW_E_INVALIDMEDIATYPE;
        chosen_ = wanted;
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
        else if (camera_->config_.modes.empty() || !BuildModeMediaType(camera_->config_.modes[0], current))
            return VFW_E_NOT_CONNECTED;
        *type = CreateMediaType(&current);
        return *type != nullptr ? S_OK : E_OUTOFMEMORY;
    }

    HRESULT GetNumberOfCapabilities(int* count, int* recordSize) override
    {
        if (count == nullptr || recordSize == nullptr)
            return E_POINTER;
        *count = static_cast<int>(camera_->config_.modes.size());
        *recordSize = sizeof(VIDEO_STREAM_CONFIG_CAPS);
        if (camera_->config_.faults.capsNeedConnection && !IsConnected())
            return VFW_E_NOT_CONNECTED;
        return S_OK;
    }

    HRESULT GetStreamCaps(int index, AM_MEDIA_TYPE** type, BYTE* caps) override
    {
        if (type == nullptr || caps == nullptr)
            return E_POINTER;
        const SyntheticCameraConfig& config = camera_->config_;
        if (index < 0)
            return E_INVALIDARG;
        if (static_cast<size_t>(index) >= config.modes.size())
            return S_FALSE;
        const std::vector<int>& failing = config.faults.failingCaps;
        if (std::find(failing.begin(), failing.end(), index) != failing.end())
            return E_FAIL;
        const SyntheticMode& mode = config.modes[index];
        CMediaType offered;
        if (!BuildModeMediaType(mode, offered))
            return E_FAIL;
        *type = CreateMediaType(&offered);
        if (*type == nullptr)
            return E_OUTOFMEMORY;
        VIDEO_STREAM_CONFIG_CAPS record {};
        const SIZE bitmap {mode.width, std::abs(mode.height)};
        record.guid = offered.formattype;
        record.InputSize = mode.inputSize.cx != 0 || mode.inputSize.cy != 0 ? mode.inputSize : bitmap;
        record.MinCroppingSize = record.MaxCroppingSize = bitmap;
        record.MinOutputSize = record.MaxOutputSize = bitmap;
        record.CropGranularityX = record.CropGranularityY = 1;
        record.OutputGranularityX = record.OutputGranularityY = 1;
        record.MinFrameInterval = FrameTimeOfRate(HighestRate(mode));
        record.MaxFrameInterval = FrameTimeOfRate(LowestRate(mode));
        const double bitsPerFrame = offered.lSampleSize * 8.0;
        record.MinBitsPerSecond = static_cast<LONG>(std::min(bitsPerFrame * LowestRate(mode), 2.0e9));
        record.MaxBitsPerSecond = static_cast<LONG>(std::min(bitsPerFrame * HighestRate(mode), 2.0e9));
        std::memcpy(caps, &record, sizeof(record));
        return S_OK;
    }

    // The connection type, copied under the filter lock.
    CMediaType CurrentType()
    {
        CAutoLock lock(m_pLock);
        return m_mt;
    }

    const SyntheticMode* FindMode(const AM_MEDIA_TYPE& type) const
    {
        for (const SyntheticMode& mode : camera_->config_.modes)
            if (ModeCanStream(mode) && TypeMatchesMode(type, mode))
                return &mode;
        const SyntheticFaults& faults = camera_->config_.faults;
        if (faults.formatChangeAfter >= 0 && ModeCanStream(faults.formatChangeTo)
            && TypeMatchesMode(type, faults.formatChangeTo))
            return &faults.formatChangeTo;
        return nullptr;
    }

private:
    SyntheticCaptureFilter* camera_;
    std::optional<CMediaType> chosen_; // set by SetFormat; controlling thread
    int setFormatCalls_ = 0;
};

SyntheticCaptureFilter::SyntheticCaptureFilter(const SyntheticCameraConfig& config)
    : CSourceFilter("Synthetic camera", nullptr, CLSID_SyntheticCamera)
    , config_(config)
    , scene_(config.scene)
{
    HRESULT result = S_OK;
    pin_ = new SyntheticCapturePin(this, &result);
}

SyntheticCaptureFilter::~SyntheticCaptureFilter()
{
    StopStreaming();
    delete pin_;
}

HRESULT SyntheticCaptureFilter::NonDelegatingQueryInterface(REFIID iid, void** object)
{
    if (iid == IID_ISpecifyPropertyPages)
        return GetInterface(static_cast<ISpecifyPropertyPages*>(this), object);
    if (iid == IID_ISyntheticScene)
        return GetInterface(static_cast<ISyntheticScene*>(this), object);
    return CSourceFilter::NonDelegatingQueryInterface(iid, object);
}

CBasePin* SyntheticCaptureFilter::GetPin(int n)
{
    return n == 0 ? pin_ : nullptr;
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
    const std::vector<uint8_t>& frame = frames_.Frame(*layout, header->biWidth, std::abs(header->biHeight),
        header->biHeight < 0 ? RowOrder::TopDown : RowOrder::BottomUp, GetScene(), index);
    if (frame.empty())
        return S_OK;

    ComPtr<IMediaSample> sample;
    if (FAILED(CreateMediaSample(static_cast<LONG>(frame.size()), sample.Put())))
        return S_OK; // out of memory: this frame is dropped
    BYTE* buffer = nullptr;
    sample->GetPointer(&buffer);
    std::memcpy(buffer, frame.data(), frame.size());
    const bool shortSample
        = faults.shortSampleAt >= 0 && index == static_cast<uint64_t>(faults.shortSampleAt);
    sample->SetActualDataLength(static_cast<LONG>(shortSample ? frame.size() / 2 : frame.size()));
    if (faults.stampMediaTime) {
        LONGLONG start = static_cast<LONGLONG>(index), end = start + 1;
        sample->SetMediaTime(&start, &end);
    }
    if (changed)
        sample->SetMediaType(&*changed);
    lastDeliveryOk_ = pin_->Deliver(sample.Get()) == S_OK;
    return S_OK;
}

int SyntheticCaptureFilter::DeliverFrames(int count)
{
    if (!config_.manualClock || m_State != State_Running)
        return 0;
    int delivered = 0;
    for (int i = 0; i < count; ++i) {
        DeliverNextFrame();
        delivered += lastDeliveryOk_ ? 1 : 0;
    }
    return delivered;
}

HRESULT SyntheticCaptureFilter::GetPages(CAUUID* pages)
{
    if (pages == nullptr)
        return E_POINTER;
    pages->pElems = static_cast<GUID*>(CoTaskMemAlloc(sizeof(GUID)));
    if (pages->pElems == nullptr) {
        pages->cElems = 0;
        return E_OUTOFMEMORY;
    }
    pages->cElems = 1;
    pages->pElems[0] = CLSID_SyntheticCameraPage;
    return S_OK;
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
