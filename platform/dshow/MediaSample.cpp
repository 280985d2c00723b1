/*
 * A reference-counted media sample. CreateMediaSample builds it with a fixed buffer of the
 * requested size and one reference for the caller, and the last Release deletes it. Sample times
 * and media times are each kept as a pair plus a set flag, so reading an unset pair returns
 * VFW_E_WRONG_STATE or VFW_E_MEDIA_TIME_NOT_SET. The sample owns a task-memory copy of any type
 * set on it, and GetMediaType hands out a further copy. A process-wide counter, read by
 * LiveMediaSampleCount, rises in each constructor and falls in each destructor.
 */
#include "platform/dshow/BaseClasses.h"

#include <memory>
#include <new>

namespace {

// Atomic so that constructors and destructors running on different threads update the count
// without racing.
std::atomic<int> liveSamples {0};

class MediaSample final : public IMediaSample {
public:
    explicit MediaSample(size_t size)
        : buffer_(std::make_unique_for_overwrite<BYTE[]>(size))
        , size_(size)
    {
        // Counted only after the buffer allocation succeeded, so a bad_alloc leaves the count
        // unchanged.
        ++liveSamples;
    }
    ~MediaSample()
    {
        // DeleteMediaType accepts null, so a sample that was never given a type needs no check
        // here.
        DeleteMediaType(type_);
        --liveSamples;
    }
    MediaSample(const MediaSample&) = delete;
    MediaSample& operator=(const MediaSample&) = delete;

    HRESULT QueryInterface(REFIID iid, void** object) override
    {
        if (!object)
            return E_POINTER;
        *object = nullptr;
        if (iid != IID_IUnknown && iid != IID_IMediaSample)
            return E_NOINTERFACE;
        return GetInterface(static_cast<IMediaSample*>(this), object);
    }
    ULONG AddRef() override { return static_cast<ULONG>(++refs_); }
    ULONG Release() override
    {
        // The count is read into a local before a possible delete, because the member is gone
        // afterwards.
        const int32_t count = --refs_;
        if (count == 0)
            delete this;
        return static_cast<ULONG>(count);
    }

    HRESULT GetPointer(BYTE** buffer) override
    {
        if (!buffer)
            return E_POINTER;
        *buffer = buffer_.get();
        return S_OK;
    }
    LONG GetSize() override { return static_cast<LONG>(size_); }
    HRESULT GetTime(REFERENCE_TIME* start, REFERENCE_TIME* end) override
    {
        return ReadTimes(timeSet_, time_, start, end, VFW_E_WRONG_STATE);
    }
    HRESULT SetTime(REFERENCE_TIME* start, REFERENCE_TIME* end) override
    {
        return WriteTimes(timeSet_, time_, start, end);
    }
    LONG GetActualDataLength() override { return actualLength_; }
    HRESULT SetActualDataLength(LONG length) override
    {
        // The length must lie in 0..size: a 100-byte sample accepts 100 and rejects 101.
        if (length < 0 || static_cast<size_t>(length) > size_)
            return E_INVALIDARG;
        actualLength_ = length;
        return S_OK;
    }
    HRESULT GetMediaType(AM_MEDIA_TYPE** type) override
    {
        if (!type)
            return E_POINTER;
        *type = nullptr;
        if (!type_)
            return S_FALSE;
        *type = CreateMediaType(type_);
        return *type ? S_OK : E_OUTOFMEMORY;
    }
    HRESULT SetMediaType(AM_MEDIA_TYPE* type) override
    {
        // The old type is freed before the copy is made, so a failed copy leaves the sample with
        // no type rather than the old one.
        DeleteMediaType(type_);
        type_ = nullptr;
        if (!type)
            return S_OK;
        type_ = CreateMediaType(type);
        return type_ ? S_OK : E_OUTOFMEMORY;
    }
    HRESULT GetMediaTime(LONGLONG* start, LONGLONG* end) override
    {
        return ReadTimes(mediaTimeSet_, mediaTime_, start, end, VFW_E_MEDIA_TIME_NOT_SET);
    }
    HRESULT SetMediaTime(LONGLONG* start, LONGLONG* end) override
    {
        return WriteTimes(mediaTimeSet_, mediaTime_, start, end);
    }

private:
    static HRESULT ReadTimes(
        bool set, const int64_t (&times)[2], int64_t* start, int64_t* end, HRESULT notSet)
    {
        // The pointers are checked before the set flag, so null arguments give E_POINTER even when
        // no time was stamped.
        if (!start || !end)
            return E_POINTER;
        if (!set)
            return notSet;
        *start = times[0];
        *end = times[1];
        return S_OK;
    }
    // Null for the start clears the times.
    static HRESULT WriteTimes(bool& set, int64_t (&times)[2], const int64_t* start, const int64_t* end)
    {
        set = start != nullptr;
        if (start) {
            times[0] = *start;
            // A null end stores the start twice: start 400000 with a null end gives the pair
            // 400000, 400000.
            times[1] = end ? *end : *start;
        }
        return S_OK;
    }

    std::atomic<int32_t> refs_ {1};
    std::unique_ptr<BYTE[]> buffer_; // left unset: the sample's maker writes what it hands on
    size_t size_;
    LONG actualLength_ = 0;
    AM_MEDIA_TYPE* type_ = nullptr;
    bool timeSet_ = false;
    int64_t time_[2] = {0, 0};
    bool mediaTimeSet_ = false;
    int64_t mediaTime_[2] = {0, 0};
};

} // namespace

HRESULT CreateMediaSample(LONG size, IMediaSample** sample)
{
    if (!sample)
        return E_POINTER;
    *sample = nullptr;
    // Zero is accepted and yields an empty buffer.
    if (size < 0)
        return E_INVALIDARG;
    try {
        *sample = new MediaSample(static_cast<size_t>(size));
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

int LiveMediaSampleCount()
{
    return liveSamples.load();
}
