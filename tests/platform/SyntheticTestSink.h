#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

#include "platform/com/ComPtr.h"
#include "platform/TestRendererBase.h"

// A renderer for the synthetic-camera tests: accepts every video type (or only `accepted`),
// follows format changes from its connected pin and keeps a copy of every frame it renders.
struct SinkFrame {
    GUID subtype;
    int width;
    int height; // as the bitmap header states it
    std::vector<uint8_t> bytes;
    bool carriedType;
    LONGLONG mediaStart; // -1 when the sample had no media time
};

class SyntheticSink final : public TestRendererBase {
public:
    static constexpr CLSID Clsid {0x5E7D0003, 0, 0, {0, 0, 0, 0, 0, 0, 0, 3}};

    explicit SyntheticSink(std::vector<GUID> accepted = {})
        : TestRendererBase(Clsid, "synthetic sink", std::move(accepted))
    {
    }

    HRESULT CheckMediaType(const CMediaType* type) override
    {
        if (*type->Type() != MEDIATYPE_Video || VideoBitmapHeader(*type) == nullptr)
            return S_FALSE;
        return HasSubtypeList() ? CheckListedSubtype(*type) : S_OK;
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
    std::condition_variable arrived_;
    std::vector<SinkFrame> frames_; // guarded by mutex_
};
