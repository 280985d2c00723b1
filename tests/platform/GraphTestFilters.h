/*
 * Provides small DirectShow filters for graph tests. TestSource streams 16-byte counting frames
 * through TestSourcePin, TestInverter flips each byte between YUY2 input and RGB output, and
 * TestRenderer records what reaches it. Each filter adds to liveTestFilters while it is alive, and
 * it may append its name to a shared StopLog when stopped, so a test can see both leaked filters
 * and the order in which a graph stopped them. MakeFilter gives a test a raw pointer for
 * inspecting fields, together with the COM reference that keeps the filter alive.
 */
#pragma once

// Small filters for the platform tests: a source with a list of offered types, a renderer that
// accepts chosen subtypes, and a transform that inverts bytes.

#include "platform/com/ComPtr.h"
#include "platform/dshow/SourceFilter.h"
#include "platform/dshow/TransformFilter.h"
#include "platform/TestRendererBase.h"

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

// Each test filter's constructor increments this and its destructor decrements it, so a nonzero
// value after a test means some filter was never released.
inline std::atomic<int> liveTestFilters {0};

// A video type with a VideoInfo block of the given size.
inline CMediaType VideoType(const GUID& subtype, int32_t width, int32_t height)
{
    CMediaType type(&MEDIATYPE_Video);
    type.SetSubtype(&subtype);
    type.SetFormatType(&FORMAT_VideoInfo);
    // Only biSize, width and height are filled in, and a negative height is passed through
    // unchanged.
    auto* info = reinterpret_cast<VIDEOINFOHEADER*>(type.AllocFormatBuffer(sizeof(VIDEOINFOHEADER)));
    info->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info->bmiHeader.biWidth = width;
    info->bmiHeader.biHeight = height;
    // Two bytes per pixel, so a 2x2 type reports 8 bytes and a 64x48 type reports 6144.
    type.SetSampleSize(static_cast<ULONG>(width * height * 2));
    return type;
}

// Records the order in which filters were stopped.
struct StopLog {
    // Add can be called from whichever thread stops a filter, so names is only touched under this
    // lock.
    std::mutex mutex;
    std::vector<std::string> names;
    void Add(const std::string& name)
    {
        std::lock_guard lock(mutex);
        names.push_back(name);
    }
};

class TestSourcePin final : public CBaseOutputPin {
public:
    TestSourcePin(CBaseFilter* filter, HRESULT* result)
        : CBaseOutputPin("test source pin", filter, filter->Lock(), result, L"Capture")
    {
    }

    // A type is accepted only if it compares equal to one of offers, so an empty offers list
    // refuses every connection.
    HRESULT CheckMediaType(const CMediaType* type) override
    {
        for (const CMediaType& offered : offers)
            if (offered == *type)
                return S_OK;
        return S_FALSE;
    }
    // The preferred type alone when there is one, else every offer.
    HRESULT GetMediaType(int position, CMediaType* type) override
    {
        // When preferred is set, only position 0 exists, so a peer enumerating types sees exactly
        // one.
        if (preferred) {
            if (position != 0)
                return VFW_S_NO_MORE_ITEMS;
            *type = *preferred;
            return S_OK;
        }
        // Negative and past-the-end positions end the enumeration; with three offers, position 3
        // returns VFW_S_NO_MORE_ITEMS.
        if (position < 0 || static_cast<size_t>(position) >= offers.size())
            return VFW_S_NO_MORE_ITEMS;
        *type = offers[static_cast<size_t>(position)];
        return S_OK;
    }

    std::vector<CMediaType> offers;
    std::optional<CMediaType> preferred;
};

class TestSource final : public CSourceFilter {
public:
    static constexpr LONG FrameBytes = 16;
    static constexpr CLSID Clsid {0x7E570001, 0, 0, {0, 0, 0, 0, 0, 0, 0, 1}};

    explicit TestSource(bool ownThread = true, StopLog* log = nullptr)
        : CSourceFilter("test source", nullptr, Clsid)
        , ownThread_(ownThread)
        , log_(log)
    {
        HRESULT hr = S_OK;
        pin_ = new TestSourcePin(this, &hr);
        ++liveTestFilters;
    }
    ~TestSource() override
    {
        // Streaming is stopped before the pin is deleted, because DeliverNextFrame delivers
        // through pin_.
        StopStreaming();
        delete pin_;
        --liveTestFilters;
    }

    int GetPinCount() override { return 1; }
    CBasePin* GetPin(int n) override { return n == 0 ? pin_ : nullptr; }
    HRESULT Stop() override
    {
        const HRESULT hr = CSourceFilter::Stop();
        // Only a successful stop is logged, while the renderer and the inverter log whatever their
        // Stop returns.
        if (log_ && SUCCEEDED(hr))
            log_->Add("source");
        return hr;
    }

    // Each call uses up one frame index n: the frame holds bytes n through n+15, wrapping at 256,
    // with media time [n, n+1). For example, frame 3 starts with byte 3 and spans media time 3 to
    // 4.
    HRESULT DeliverNextFrame() override
    {
        ComPtr<IMediaSample> sample;
        if (FAILED(CreateMediaSample(FrameBytes, sample.Put())))
            return E_OUTOFMEMORY;
        BYTE* data = nullptr;
        sample->GetPointer(&data);
        const int index = delivered++;
        for (LONG i = 0; i < FrameBytes; ++i)
            data[i] = static_cast<BYTE>(index + i);
        sample->SetActualDataLength(FrameBytes);
        LONGLONG start = index;
        LONGLONG end = index + 1;
        sample->SetMediaTime(&start, &end);
        // A pending type change rides on exactly one sample and is then cleared.
        if (typeForNextSample) {
            sample->SetMediaType(&*typeForNextSample);
            typeForNextSample.reset();
        }
        // The delivery result is stored for the test to read; the method returns S_OK whether or
        // not the downstream pin took the sample.
        lastDeliverResult = pin_->Deliver(sample.Get());
        return S_OK;
    }
    REFERENCE_TIME FrameInterval() override { return interval; }
    bool StreamsOnOwnThread() const override { return ownThread_; }

    TestSourcePin* Pin() const { return pin_; }

    std::atomic<int> delivered {0};
    std::atomic<HRESULT> lastDeliverResult {S_OK};
    std::optional<CMediaType> typeForNextSample;
    REFERENCE_TIME interval = 20000; // 2 ms

private:
    TestSourcePin* pin_;
    bool ownThread_;
    StopLog* log_;
};

class TestRenderer final : public TestRendererBase {
public:
    static constexpr CLSID Clsid {0x7E570002, 0, 0, {0, 0, 0, 0, 0, 0, 0, 2}};

    explicit TestRenderer(std::vector<GUID> accepted, StopLog* log = nullptr)
        : TestRendererBase(Clsid, "test renderer", std::move(accepted))
        , log_(log)
    {
        ++liveTestFilters;
    }
    ~TestRenderer() override { --liveTestFilters; }

    HRESULT CheckMediaType(const CMediaType* type) override { return CheckListedSubtype(*type); }
    // Records the first byte and the calling thread under mutex_, optionally keeps a reference to
    // the sample, and then counts it.
    HRESULT DoRenderSample(IMediaSample* sample) override
    {
        BYTE* data = nullptr;
        sample->GetPointer(&data);
        {
            std::lock_guard lock(mutex_);
            lastFirstByte = data[0];
            renderThread = std::this_thread::get_id();
            if (holdSamples)
                held.push_back(ComPtr<IMediaSample>::Share(sample));
        }
        // rendered is raised only after the lock is released, so a test that sees the new count
        // also sees lastFirstByte already set.
        ++rendered;
        // duringRender runs outside mutex_, so it can take that non-recursive lock to read the
        // guarded fields without deadlocking.
        if (duringRender)
            duringRender();
        return S_OK;
    }
    HRESULT Stop() override
    {
        const HRESULT hr = CBaseRenderer::Stop();
        if (log_)
            log_->Add("renderer");
        return hr;
    }

    std::atomic<int> rendered {0};
    BYTE lastFirstByte = 0; // guarded by mutex_, like renderThread and held
    std::thread::id renderThread;
    bool holdSamples = false;
    std::vector<ComPtr<IMediaSample>> held;
    std::function<void()> duringRender;

private:
    StopLog* log_;
};

// Inverts every byte; accepts YUY2 in and offers RGB24 then RGB32 out.
class TestInverter final : public CTransformFilter {
public:
    static constexpr CLSID Clsid {0x7E570003, 0, 0, {0, 0, 0, 0, 0, 0, 0, 3}};

    explicit TestInverter(StopLog* log = nullptr)
        : CTransformFilter("test inverter", nullptr, Clsid)
        , log_(log)
    {
        ++liveTestFilters;
    }
    ~TestInverter() override { --liveTestFilters; }

    HRESULT Stop() override
    {
        const HRESULT hr = CTransformFilter::Stop();
        if (log_)
            log_->Add("transform");
        return hr;
    }
    HRESULT CheckInputType(const CMediaType* input) override
    {
        // Only YUY2 input connects; every other subtype is refused.
        return *input->Subtype() == MEDIASUBTYPE_YUY2 ? S_OK : S_FALSE;
    }
    HRESULT CheckTransform(const CMediaType*, const CMediaType* output) override
    {
        // The output may be RGB24 or RGB32, and the input type is ignored.
        return *output->Subtype() == MEDIASUBTYPE_RGB24 || *output->Subtype() == MEDIASUBTYPE_RGB32 ? S_OK
                                                                                                    : S_FALSE;
    }
    HRESULT GetMediaType(int position, CMediaType* type) override
    {
        // Position 0 offers RGB24 and position 1 offers RGB32, both as 2x2 frames. The 8-byte size
        // from VideoType is replaced by FrameBytes, so an output buffer can hold a whole 16-byte
        // source frame.
        const GUID* offers[] = {&MEDIASUBTYPE_RGB24, &MEDIASUBTYPE_RGB32};
        if (position < 0 || position >= 2)
            return VFW_S_NO_MORE_ITEMS;
        *type = VideoType(*offers[position], 2, 2);
        type->SetSampleSize(TestSource::FrameBytes);
        return S_OK;
    }
    HRESULT Transform(IMediaSample* input, IMediaSample* output) override
    {
        BYTE* in = nullptr;
        BYTE* out = nullptr;
        input->GetPointer(&in);
        output->GetPointer(&out);
        // Copies only what fits: a 16-byte input into a 12-byte buffer inverts 12 bytes, and byte
        // 0x03 becomes 0xFC.
        const LONG length = std::min(input->GetActualDataLength(), output->GetSize());
        for (LONG i = 0; i < length; ++i)
            out[i] = static_cast<BYTE>(~in[i]);
        output->SetActualDataLength(length);
        return S_OK;
    }

private:
    StopLog* log_;
};

// Creates a filter and adopts its IBaseFilter.
template <class T, class... Args> ComPtr<IBaseFilter> MakeFilter(T*& filter, Args&&... args)
{
    // The caller gets the raw pointer for reading the filter's fields; the returned ComPtr holds
    // the reference.
    filter = new T(std::forward<Args>(args)...);
    return ComPtr<IBaseFilter>::Share(filter);
}
