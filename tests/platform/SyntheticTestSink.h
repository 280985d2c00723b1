#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

#include "platform/com/ComPtr.h"
#include "platform/dshow/Renderer.h"

// A renderer for the synthetic-camera tests: accepts every video type (or only `accepted`),
// follows format changes from its connected pin and keeps a copy of every frame it renders.
struct SinkFrame {
    GUID subtype;
    int width;
    int height;   // as the bitmap header states it
    std::vector<uint8_t> bytes;
    bool carriedType;
    LONGLONG mediaStart;   // -1 when the sample had no media time
};

class SyntheticSinkPin final : public CRendererInputPin {
public:
    SyntheticSinkPin(CBaseRenderer* renderer, HRESULT* result) : CRendererInputPin(renderer, result, L"In") {}
    HRESULT ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* type) override
    {
        if (!IsConnected() || connector != GetConnected())
            return CRendererInputPin::ReceiveConnection(connector, type);
        const CMediaType changed(*type);
        return CheckMediaType(&changed) == S_OK ? SetMediaType(&changed) : VFW_E_TYPE_NOT_ACCEPTED;
    }
};

class SyntheticSink final : public CBaseRenderer {
public:
    static constexpr CLSID Clsid{0x5E7D0003, 0, 0, {0, 0, 0, 0, 0, 0, 0, 3}};

    explicit SyntheticSink(std::vector<GUID> accepted = {})
        : CBaseRenderer(Clsid, "synthetic sink", nullptr, &constructed_), accepted_(std::move(accepted))
    {
    }

    CBasePin* GetPin(int n) override
    {
        if (n != 0)
            return nullptr;
        CAutoLock lock(&m_ObjectCreationLock);
        if (!m_pInputPin) {
            HRESULT hr = S_OK;
            m_pInputPin = new SyntheticSinkPin(this, &hr);
        }
        return m_pInputPin;
    }
    HRESULT CheckMediaType(const CMediaType* type) override
    {
        if (*type->Type() != MEDIATYPE_Video || VideoBitmapHeader(*type) == nullptr)
            return S_FALSE;
        if (accepted_.empty())
            return S_OK;
        for (const GUID& subtype : accepted_)
            if (*type->Subtype() == subtype)
                return S_OK;
        return S_FALSE;
    }
    HRESULT SetMediaType(const CMediaType* type) override
    {
        std::lock_guard lock(mutex_);
        current_ = *type;
        return S_OK;
    }
    HRESULT DoRenderSample(IMediaSample* sample) override
    {
        BYTE* data = nullptr;
        sample->GetPointer(&data);
        AM_MEDIA_TYPE* attached = nullptr;
        const bool carried = sample->GetMediaType(&attached) == S_OK;
        DeleteMediaType(attached);
        LONGLONG start = -1, end = -1;
        if (sample->GetMediaTime(&start, &end) != S_OK)
            start = -1;
        {
            std::lock_guard lock(mutex_);
            const BITMAPINFOHEADER* header = VideoBitmapHeader(current_);
            frames_.push_back({current_.subtype, header ? header->biWidth : 0, header ? header->biHeight : 0,
                               std::vector<uint8_t>(data, data + sample->GetActualDataLength()), carried, start});
        }
        arrived_.notify_all();
        return S_OK;
    }

    std::vector<SinkFrame> Frames()
    {
        std::lock_guard lock(mutex_);
        return frames_;
    }
    void ClearFrames()
    {
        std::lock_guard lock(mutex_);
        frames_.clear();
    }
    // Waits until at least `count` frames arrived or `timeout` passed.
    bool WaitForFrames(size_t count, std::chrono::milliseconds timeout)
    {
        std::unique_lock lock(mutex_);
        return arrived_.wait_for(lock, timeout, [&] { return frames_.size() >= count; });
    }

private:
    HRESULT constructed_ = S_OK;
    std::vector<GUID> accepted_;
    std::mutex mutex_;   // guards current_, frames_
    std::condition_variable arrived_;
    CMediaType current_;
    std::vector<SinkFrame> frames_;
};
