#pragma once

// Stand-ins for the filter base classes: locks, the non-delegating IUnknown, media types, media
// samples, filters, pins and their enumerators. Derived filters keep the familiar shape: a filter
// owns its pins, and pins count their references on the filter.
//
// Threads: connection and state changes run on a control thread under the filter lock; samples
// travel on the source's streaming thread, which never holds an upstream filter lock while
// delivering.

#include "platform/com/ComPtr.h"
#include "platform/dshow/DShow.h"

#include <atomic>
#include <mutex>
#include <new>
#include <string>
#include <utility>
#include <vector>

// A recursive lock.
class CCritSec {
public:
    CCritSec() = default;
    CCritSec(const CCritSec&) = delete;
    CCritSec& operator=(const CCritSec&) = delete;
    void Lock() { mutex_.lock(); }
    void Unlock() { mutex_.unlock(); }

private:
    std::recursive_mutex mutex_;
};

class CAutoLock {
public:
    explicit CAutoLock(CCritSec* lock)
        : lock_(lock)
    {
        lock_->Lock();
    }
    ~CAutoLock() { lock_->Unlock(); }
    CAutoLock(const CAutoLock&) = delete;
    CAutoLock& operator=(const CAutoLock&) = delete;

private:
    CCritSec* lock_;
};

struct INonDelegatingUnknown {
    virtual HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) = 0;
    virtual ULONG NonDelegatingAddRef() = 0;
    virtual ULONG NonDelegatingRelease() = 0;

protected:
    ~INonDelegatingUnknown() = default;
};

// Stores `pointer` in *object with one more reference.
template <class I> HRESULT GetInterface(I* pointer, void** object)
{
    if (!object)
        return E_POINTER;
    pointer->AddRef();
    *object = pointer;
    return S_OK;
}

// The reference count and identity of an object that may be aggregated. The count starts at 0;
// the object deletes itself when it falls back to 0.
class CUnknown : public INonDelegatingUnknown {
public:
    CUnknown(const char* objectName, IUnknown* outer, HRESULT* result = nullptr);
    virtual ~CUnknown() = default;
    CUnknown(const CUnknown&) = delete;
    CUnknown& operator=(const CUnknown&) = delete;

    // The outer object, or this object's own IUnknown.
    IUnknown* GetOwner() const { return owner_; }

    HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override;
    ULONG NonDelegatingAddRef() override;
    ULONG NonDelegatingRelease() override;

protected:
    std::atomic<int32_t> m_cRef {0};

private:
    class Inner final : public IUnknown {
    public:
        explicit Inner(CUnknown& self)
            : self_(self)
        {
        }
        HRESULT QueryInterface(REFIID iid, void** object) override
        {
            return self_.NonDelegatingQueryInterface(iid, object);
        }
        ULONG AddRef() override { return self_.NonDelegatingAddRef(); }
        ULONG Release() override { return self_.NonDelegatingRelease(); }

    private:
        CUnknown& self_;
    };

    Inner inner_ {*this};
    IUnknown* owner_;
};

// The IUnknown methods of every interface a CUnknown-derived class adds, routed to its owner.
#define DECLARE_IUNKNOWN                                                                                     \
    HRESULT QueryInterface(REFIID iid, void** object) override                                               \
    {                                                                                                        \
        return GetOwner()->QueryInterface(iid, object);                                                      \
    }                                                                                                        \
    ULONG AddRef() override                                                                                  \
    {                                                                                                        \
        return GetOwner()->AddRef();                                                                         \
    }                                                                                                        \
    ULONG Release() override                                                                                 \
    {                                                                                                        \
        return GetOwner()->Release();                                                                        \
    }

// Creates a CUnknown-derived T (not aggregated) and hands out its interface `iid`; the object is
// gone again when that fails.
template <class T, class... Args> HRESULT CreateUnknownObject(REFIID iid, void** object, Args&&... args)
{
    if (!object)
        return E_POINTER;
    *object = nullptr;
    T* created = new (std::nothrow) T(std::forward<Args>(args)...);
    if (!created)
        return E_OUTOFMEMORY;
    created->NonDelegatingAddRef();
    const HRESULT hr = created->NonDelegatingQueryInterface(iid, object);
    created->NonDelegatingRelease();
    return hr;
}

// An AM_MEDIA_TYPE that owns its format block (task memory) and copies deeply.
class CMediaType : public AM_MEDIA_TYPE {
public:
    CMediaType();
    explicit CMediaType(const GUID* majorType);
    CMediaType(const AM_MEDIA_TYPE& type);
    CMediaType(const CMediaType& type);
    CMediaType& operator=(const AM_MEDIA_TYPE& type);
    CMediaType& operator=(const CMediaType& type);
    ~CMediaType();

    // Same major type, subtype, format type and format bytes.
    bool operator==(const CMediaType& other) const;
    bool operator!=(const CMediaType& other) const { return !(*this == other); }

    // Deep copy; E_OUTOFMEMORY leaves this type without a format block.
    HRESULT Set(const AM_MEDIA_TYPE& type);
    bool IsValid() const { return majortype != GUID_NULL; }

    const GUID* Type() const { return &majortype; }
    void SetType(const GUID* type) { majortype = *type; }
    const GUID* Subtype() const { return &subtype; }
    void SetSubtype(const GUID* type) { subtype = *type; }
    const GUID* FormatType() const { return &formattype; }
    void SetFormatType(const GUID* type) { formattype = *type; }
    ULONG GetSampleSize() const { return bFixedSizeSamples ? lSampleSize : 0; }
    void SetSampleSize(ULONG size);
    void SetVariableSize() { bFixedSizeSamples = 0; }
    void SetTemporalCompression(BOOL compressed) { bTemporalCompression = compressed; }

    BYTE* Format() const { return pbFormat; }
    ULONG FormatLength() const { return cbFormat; }
    // Copies the block; false (and no block) when memory runs out.
    bool SetFormat(const BYTE* format, ULONG length);
    // A zero-filled block of `length` bytes replacing the current one, or null.
    BYTE* AllocFormatBuffer(ULONG length);
    void ResetFormatBuffer();
    // Back to the empty type.
    void InitMediaType();

    bool IsPartiallySpecified() const;
    // Every field `partial` specifies (not GUID_NULL) matches.
    bool MatchesPartial(const CMediaType* partial) const;
};

// A media sample with its own buffer, its bytes unset: whoever fills it writes the bytes up to the
// actual data length it states. Created with one reference.
// Thread-safe counting; the other fields belong to whoever holds the sample.
HRESULT CreateMediaSample(LONG size, IMediaSample** sample);
// Media samples alive in the process, for leak tests.
int LiveMediaSampleCount();

class CBaseFilter;
class CBasePin;

// The filter whose streaming thread is calling, or null on any other thread.
IBaseFilter* StreamingThreadFilter();

class CBaseFilter : public CUnknown, public IBaseFilter {
public:
    // `lock` guards the filter's state and connections; it is shared with the pins.
    CBaseFilter(
        const char* objectName, IUnknown* outer, CCritSec* lock, REFCLSID clsid, HRESULT* result = nullptr);
    ~CBaseFilter() override = default;

    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override;

    virtual int GetPinCount() = 0;
    // The pin at `n`, owned by the filter, or null.
    virtual CBasePin* GetPin(int n) = 0;

    HRESULT GetClassID(CLSID* clsid) override;
    HRESULT Stop() override;
    HRESULT Pause() override;
    HRESULT Run(REFERENCE_TIME start) override;
    HRESULT GetState(DWORD milliseconds, FILTER_STATE* state) override;
    HRESULT EnumPins(IEnumPins** pins) override;
    HRESULT FindPin(LPCWSTR id, IPin** pin) override;
    HRESULT QueryFilterInfo(FILTER_INFO* info) override;
    HRESULT JoinFilterGraph(IFilterGraph* graph, LPCWSTR name) override;

    bool IsStopped() const { return m_State == State_Stopped; }
    bool IsActive() const { return m_State != State_Stopped; }
    CCritSec* Lock() const { return m_pLock; }
    IFilterGraph* Graph() const { return m_pGraph; }

protected:
    std::atomic<FILTER_STATE> m_State {State_Stopped};
    CCritSec* m_pLock;
    CLSID m_clsid;
    IFilterGraph* m_pGraph = nullptr; // no reference: the graph holds the filter
    std::wstring m_pName;
    REFERENCE_TIME m_tStart = 0;
};

// A pin of a CBaseFilter. Its references count on the filter; the filter deletes it.
class CBasePin : public CUnknown, public IPin {
public:
    CBasePin(const char* objectName, CBaseFilter* filter, CCritSec* lock, HRESULT* result, LPCWSTR pinName,
        PIN_DIRECTION direction);
    ~CBasePin() override;

    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override;
    ULONG NonDelegatingAddRef() override;
    ULONG NonDelegatingRelease() override;

    // Output pins: offers `type` when it is complete, else each of GetMediaType's types that
    // matches it (all of them when null), in order; the first the receiver accepts is used.
    HRESULT Connect(IPin* receivePin, const AM_MEDIA_TYPE* type) override;
    // Input pins: refuses while connected or not stopped, and types CheckMediaType rejects.
    HRESULT ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* type) override;
    // This end only; S_FALSE when not connected; VFW_E_NOT_STOPPED while the filter runs.
    HRESULT Disconnect() override;
    HRESULT ConnectedTo(IPin** pin) override;
    HRESULT ConnectionMediaType(AM_MEDIA_TYPE* type) override;
    HRESULT QueryPinInfo(PIN_INFO* info) override;
    HRESULT QueryDirection(PIN_DIRECTION* direction) override;
    // S_OK when CheckMediaType accepts the type, else S_FALSE.
    HRESULT QueryAccept(const AM_MEDIA_TYPE* type) override;
    HRESULT EnumMediaTypes(IEnumMediaTypes** types) override;
    HRESULT EndOfStream() override { return S_OK; }
    HRESULT BeginFlush() override { return S_OK; }
    HRESULT EndFlush() override { return S_OK; }

    // S_OK accepts; S_FALSE or a failure rejects.
    virtual HRESULT CheckMediaType(const CMediaType* type) = 0;
    // The type at `position` this pin prefers; S_FALSE or VFW_S_NO_MORE_ITEMS past the last.
    virtual HRESULT GetMediaType(int position, CMediaType* type);
    virtual HRESULT SetMediaType(const CMediaType* type);
    virtual HRESULT CheckConnect(IPin* pin);
    virtual HRESULT CompleteConnect(IPin*) { return S_OK; }
    virtual HRESULT BreakConnect() { return S_OK; }
    // State changes of the filter, for connected pins.
    virtual HRESULT Active() { return S_OK; }
    virtual HRESULT Inactive() { return S_OK; }
    virtual HRESULT Run(REFERENCE_TIME) { return S_OK; }

    bool IsConnected() const { return m_Connected != nullptr; }
    // The connected pin, without a reference, or null.
    IPin* GetConnected() const { return m_Connected; }
    const CMediaType& CurrentMediaType() const { return m_mt; }
    const std::wstring& Name() const { return m_pName; }
    PIN_DIRECTION Direction() const { return m_dir; }
    bool IsStopped() const { return m_pFilter->IsStopped(); }

protected:
    HRESULT AttemptConnection(IPin* receivePin, const CMediaType& type);
    void DropConnection();

    CBaseFilter* m_pFilter;
    CCritSec* m_pLock;
    std::wstring m_pName;
    PIN_DIRECTION m_dir;
    IPin* m_Connected = nullptr; // one reference while connected
    CMediaType m_mt;
};

// An input pin that takes samples through IMemInputPin.
class CBaseInputPin : public CBasePin, public IMemInputPin {
public:
    CBaseInputPin(
        const char* objectName, CBaseFilter* filter, CCritSec* lock, HRESULT* result, LPCWSTR pinName);

    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override;

    // The checks every input makes: VFW_E_WRONG_STATE while stopped, S_FALSE while flushing,
    // VFW_E_INVALIDMEDIATYPE for a sample carrying a type CheckMediaType rejects (an accepted
    // new type is set through SetMediaType). Derived pins go on only when this gives S_OK.
    HRESULT Receive(IMediaSample* sample) override;
    HRESULT BeginFlush() override;
    HRESULT EndFlush() override;
    HRESULT Inactive() override;

    bool IsFlushing() const { return m_bFlushing; }

protected:
    std::atomic<bool> m_bFlushing {false};
};

// An output pin that delivers samples to the connected input pin.
class CBaseOutputPin : public CBasePin {
public:
    CBaseOutputPin(
        const char* objectName, CBaseFilter* filter, CCritSec* lock, HRESULT* result, LPCWSTR pinName);

    HRESULT CheckConnect(IPin* pin) override;
    HRESULT BreakConnect() override;

    // Streaming thread. VFW_E_NOT_CONNECTED without a connection; else the receiver's result.
    virtual HRESULT Deliver(IMediaSample* sample);
    HRESULT DeliverEndOfStream();
    HRESULT DeliverBeginFlush();
    HRESULT DeliverEndFlush();
    // A format change while connected: the connected pin is asked to take `type` through
    // ReceiveConnection from this pin; when it agrees this pin's type becomes `type`.
    HRESULT RenegotiateFormat(const CMediaType& type);

protected:
    IMemInputPin* m_pInputPin = nullptr; // one reference while connected
};
