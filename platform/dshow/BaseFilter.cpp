/*
 * Implements the shared COM and DirectShow plumbing for filters and pins: reference counting with
 * optional aggregation, the filter state machine, enumerators over pins and media types, and the
 * connection handshake. The filter reaches its pins only through the virtual GetPinCount and
 * GetPin, both when driving Stop, Pause and Run and when enumerating. Pins forward their reference
 * counts to their filter, so a reference to a pin keeps the filter alive. A connection starts with
 * Connect on the output pin, which chooses a type and calls ReceiveConnection on the input pin.
 * Both sides run CheckConnect, CheckMediaType, SetMediaType and CompleteConnect, and undo with
 * BreakConnect on failure.
 */
#include "platform/dshow/BaseClasses.h"

#include "platform/com/ComObject.h"

#include <algorithm>
#include <cwchar>

// owner_ is the outer object when aggregated and the object's own inner_ otherwise; the name and
// result arguments are ignored.
CUnknown::CUnknown(const char*, IUnknown* outer, HRESULT*)
    : owner_(outer ? outer : &inner_)
{
}

// Base answer: only IID_IUnknown, handed out as inner_ so an aggregating object gets the
// non-delegating unknown. Derived classes check their own interfaces first and fall back here.
// *object is nulled first so every failure leaves it null.
HRESULT CUnknown::NonDelegatingQueryInterface(REFIID iid, void** object)
{
    if (!object)
        return E_POINTER;
    *object = nullptr;
    if (iid != IID_IUnknown)
        return E_NOINTERFACE;
    return GetInterface(static_cast<IUnknown*>(&inner_), object);
}

ULONG CUnknown::NonDelegatingAddRef()
{
    return static_cast<ULONG>(++m_cRef);
}

ULONG CUnknown::NonDelegatingRelease()
{
    // Deletion happens only on the step to zero, and the returned count is the value after the
    // decrement.
    const int32_t count = --m_cRef;
    if (count == 0) {
        m_cRef = 1; // a destructor that takes and drops a reference must not delete twice
        delete this;
    }
    return static_cast<ULONG>(count);
}

namespace {

// Copies at most MaxFilterName - 1 characters and always terminates; if MaxFilterName were 4,
// L"Capture" would become L"Cap".
void CopyName(const std::wstring& name, WCHAR (&target)[MaxFilterName])
{
    const size_t length = std::min(name.size(), static_cast<size_t>(MaxFilterName - 1));
    std::wmemcpy(target, name.data(), length);
    target[length] = L'\0';
}

// Walks a filter's pins; holds the filter while it exists.
class PinEnumerator final : public ComObject<IEnumPins> {
public:
    // filter_ holds a reference so the filter outlives the enumerator; owner_ is the same object,
    // kept as CBaseFilter to reach GetPinCount and GetPin.
    PinEnumerator(CBaseFilter* filter, int position)
        : filter_(ComPtr<IBaseFilter>::Share(filter))
        , owner_(filter)
        , position_(position)
    {
    }

    // Hands out up to count pins with a reference each, which the caller releases. Null slots from
    // GetPin are passed over but still advance position_, so pins {A, null, B} yield A then B.
    // Returns S_FALSE when fewer than count were left; a fetched pointer is required only when
    // count exceeds one.
    HRESULT Next(ULONG count, IPin** pins, ULONG* fetched) override
    {
        if (!pins || (count > 1 && !fetched))
            return E_POINTER;
        ULONG done = 0;
        while (done < count && position_ < owner_->GetPinCount()) {
            CBasePin* pin = owner_->GetPin(position_++);
            if (!pin)
                continue;
            pin->AddRef();
            pins[done++] = pin;
        }
        if (fetched)
            *fetched = done;
        return done == count ? S_OK : S_FALSE;
    }
    // Clamps at the end: with 3 pins and position_ 1, Skip(5) finds 2 left, moves to 3 and returns
    // S_FALSE, while Skip(2) returns S_OK. The int64_t cast keeps counts above INT_MAX from
    // turning negative.
    HRESULT Skip(ULONG count) override
    {
        const int left = owner_->GetPinCount() - position_;
        if (static_cast<int64_t>(count) > left) {
            position_ += left;
            return S_FALSE;
        }
        position_ += static_cast<int>(count);
        return S_OK;
    }
    HRESULT Reset() override
    {
        position_ = 0;
        return S_OK;
    }
    // The clone starts at this enumerator's position and holds its own filter reference.
    HRESULT Clone(IEnumPins** clone) override
    {
        return CreateComObject<PinEnumerator>(
            IID_IEnumPins, reinterpret_cast<void**>(clone), owner_, position_);
    }

private:
    ComPtr<IBaseFilter> filter_;
    CBaseFilter* owner_;
    int position_;
};

// Walks a pin's preferred types; holds the pin (and with it the filter).
class MediaTypeEnumerator final : public ComObject<IEnumMediaTypes> {
public:
    // pin_ keeps the pin referenced, and because pin references are counted on the filter, this
    // also holds the filter.
    MediaTypeEnumerator(CBasePin* pin, int position)
        : pin_(ComPtr<IPin>::Share(pin))
        , owner_(pin)
        , position_(position)
    {
    }

    // Asks the pin for types from position_ onward until GetMediaType returns anything but S_OK,
    // so VFW_S_NO_MORE_ITEMS ends the run. Each result is a new AM_MEDIA_TYPE from CreateMediaType
    // that the caller frees. position_ advances only after a copy succeeds, so a failed allocation
    // leaves that type to be offered again.
    HRESULT Next(ULONG count, AM_MEDIA_TYPE** types, ULONG* fetched) override
    {
        if (!types || (count > 1 && !fetched))
            return E_POINTER;
        ULONG done = 0;
        while (done < count) {
            CMediaType type;
            if (owner_->GetMediaType(position_, &type) != S_OK)
                break;
            AM_MEDIA_TYPE* copy = CreateMediaType(&type);
            if (!copy)
                break;
            ++position_;
            types[done++] = copy;
        }
        if (fetched)
            *fetched = done;
        return done == count ? S_OK : S_FALSE;
    }
    // Moves without checking how many types exist and always returns S_OK. The clamp stops
    // position_ from passing INT32_MAX: from position 10, a skip of 0xFFFFFFFF lands on INT32_MAX.
    HRESULT Skip(ULONG count) override
    {
        position_ += static_cast<int>(std::min<ULONG>(count, INT32_MAX - position_));
        return S_OK;
    }
    HRESULT Reset() override
    {
        position_ = 0;
        return S_OK;
    }
    HRESULT Clone(IEnumMediaTypes** clone) override
    {
        return CreateComObject<MediaTypeEnumerator>(
            IID_IEnumMediaTypes, reinterpret_cast<void**>(clone), owner_, position_);
    }

private:
    ComPtr<IPin> pin_;
    CBasePin* owner_;
    int position_;
};

} // namespace

// The lock is the one pins are built with; m_clsid is what GetClassID reports.
CBaseFilter::CBaseFilter(
    const char* objectName, IUnknown* outer, CCritSec* lock, REFCLSID clsid, HRESULT* result)
    : CUnknown(objectName, outer, result)
    , m_pLock(lock)
    , m_clsid(clsid)
{
}

// IMediaFilter and IPersist are bases of IBaseFilter, so one pointer answers all three.
HRESULT CBaseFilter::NonDelegatingQueryInterface(REFIID iid, void** object)
{
    if (iid == IID_IBaseFilter || iid == IID_IMediaFilter || iid == IID_IPersist)
        return GetInterface(static_cast<IBaseFilter*>(this), object);
    return CUnknown::NonDelegatingQueryInterface(iid, object);
}

HRESULT CBaseFilter::GetClassID(CLSID* clsid)
{
    if (!clsid)
        return E_POINTER;
    *clsid = m_clsid;
    return S_OK;
}

// Every connected pin gets Inactive even after an earlier one fails; the first failure is
// returned, and the state becomes Stopped regardless. When already stopped, no pins are touched.
HRESULT CBaseFilter::Stop()
{
    CAutoLock lock(m_pLock);
    HRESULT result = S_OK;
    if (m_State != State_Stopped) {
        for (int i = 0; i < GetPinCount(); ++i) {
            CBasePin* pin = GetPin(i);
            if (pin && pin->IsConnected()) {
                const HRESULT hr = pin->Inactive();
                if (FAILED(hr) && SUCCEEDED(result))
                    result = hr;
            }
        }
    }
    m_State = State_Stopped;
    return result;
}

// Only the step out of Stopped activates pins; going from Running to Paused just records the
// state. At the first failing pin it returns at once, and the state stays as it was.
HRESULT CBaseFilter::Pause()
{
    CAutoLock lock(m_pLock);
    if (m_State == State_Stopped) {
        for (int i = 0; i < GetPinCount(); ++i) {
            CBasePin* pin = GetPin(i);
            if (pin && pin->IsConnected()) {
                const HRESULT hr = pin->Active();
                if (FAILED(hr))
                    return hr;
            }
        }
    }
    m_State = State_Paused;
    return S_OK;
}

// The start time is stored first, even if the call then fails. From Stopped it passes through
// Pause so pins are activated before they run. A filter already running does not call its pins
// again.
HRESULT CBaseFilter::Run(REFERENCE_TIME start)
{
    CAutoLock lock(m_pLock);
    m_tStart = start;
    if (m_State == State_Stopped) {
        const HRESULT hr = Pause();
        if (FAILED(hr))
            return hr;
    }
    if (m_State != State_Running) {
        for (int i = 0; i < GetPinCount(); ++i) {
            CBasePin* pin = GetPin(i);
            if (pin && pin->IsConnected()) {
                const HRESULT hr = pin->Run(start);
                if (FAILED(hr))
                    return hr;
            }
        }
    }
    m_State = State_Running;
    return S_OK;
}

// The timeout argument is ignored, and m_State is returned as is.
HRESULT CBaseFilter::GetState(DWORD, FILTER_STATE* state)
{
    if (!state)
        return E_POINTER;
    *state = m_State;
    return S_OK;
}

HRESULT CBaseFilter::EnumPins(IEnumPins** pins)
{
    return CreateComObject<PinEnumerator>(IID_IEnumPins, reinterpret_cast<void**>(pins), this, 0);
}

// Matches the whole pin name against id and returns the pin through GetInterface, as a query
// would.
HRESULT CBaseFilter::FindPin(LPCWSTR id, IPin** pin)
{
    if (!id || !pin)
        return E_POINTER;
    *pin = nullptr;
    for (int i = 0; i < GetPinCount(); ++i) {
        CBasePin* candidate = GetPin(i);
        if (candidate && candidate->Name() == id)
            return GetInterface(static_cast<IPin*>(candidate), reinterpret_cast<void**>(pin));
    }
    return VFW_E_NOT_FOUND;
}

// The caller receives its own reference on the graph and must release it; the name is cut to fit
// achName.
HRESULT CBaseFilter::QueryFilterInfo(FILTER_INFO* info)
{
    if (!info)
        return E_POINTER;
    CAutoLock lock(m_pLock);
    CopyName(m_pName, info->achName);
    info->pGraph = m_pGraph;
    if (m_pGraph)
        m_pGraph->AddRef();
    return S_OK;
}

// The graph pointer is stored without an AddRef here; a null name is stored as empty.
HRESULT CBaseFilter::JoinFilterGraph(IFilterGraph* graph, LPCWSTR name)
{
    CAutoLock lock(m_pLock);
    m_pGraph = graph;
    m_pName = name ? name : L"";
    return S_OK;
}

// Pins are never aggregated, since outer is null; a null pin name becomes empty.
CBasePin::CBasePin(const char* objectName, CBaseFilter* filter, CCritSec* lock, HRESULT* result,
    LPCWSTR pinName, PIN_DIRECTION direction)
    : CUnknown(objectName, nullptr, result)
    , m_pFilter(filter)
    , m_pLock(lock)
    , m_pName(pinName ? pinName : L"")
    , m_dir(direction)
{
}

CBasePin::~CBasePin()
{
    DropConnection();
}

HRESULT CBasePin::NonDelegatingQueryInterface(REFIID iid, void** object)
{
    if (iid == IID_IPin)
        return GetInterface(static_cast<IPin*>(this), object);
    return CUnknown::NonDelegatingQueryInterface(iid, object);
}

// Pin references are counted on the filter, so these overrides, not the pin's own m_cRef, decide
// when anything is deleted.
ULONG CBasePin::NonDelegatingAddRef()
{
    return m_pFilter->AddRef();
}

ULONG CBasePin::NonDelegatingRelease()
{
    return m_pFilter->Release();
}

// m_Connected is cleared before the release, so nothing reached from Release sees the old peer.
void CBasePin::DropConnection()
{
    if (IPin* connected = std::exchange(m_Connected, nullptr))
        connected->Release();
}

// Only an unconnected, stopped output pin may connect. A fully specified type is tried alone and
// its result returned. A partial or null type walks this pin's GetMediaType list from position 0,
// skips candidates that do not match, and the first AttemptConnection that succeeds wins. For
// example, a type giving only a majortype tries every offered type with that majortype. Failures
// within that loop are not reported; the loop's outcome is VFW_E_NO_ACCEPTABLE_TYPES.
HRESULT CBasePin::Connect(IPin* receivePin, const AM_MEDIA_TYPE* type)
{
    if (!receivePin)
        return E_POINTER;
    CAutoLock lock(m_pLock);
    if (m_dir != PINDIR_OUTPUT)
        return VFW_E_INVALID_DIRECTION;
    if (m_Connected)
        return VFW_E_ALREADY_CONNECTED;
    if (!IsStopped())
        return VFW_E_NOT_STOPPED;
    const CMediaType partial = type ? CMediaType(*type) : CMediaType();
    if (type && !partial.IsPartiallySpecified())
        return AttemptConnection(receivePin, partial);
    for (int position = 0;; ++position) {
        CMediaType candidate;
        if (GetMediaType(position, &candidate) != S_OK)
            break;
        if (type && !candidate.MatchesPartial(&partial))
            continue;
        if (SUCCEEDED(AttemptConnection(receivePin, candidate)))
            return S_OK;
    }
    return VFW_E_NO_ACCEPTABLE_TYPES;
}

// Order: both local checks, then the peer is recorded and referenced, the type is set, offered to
// the peer and finished with CompleteConnect. A later failure unwinds in reverse. The peer is
// asked to disconnect only if it had accepted, and then the reference, the stored type and the
// derived connection state are dropped.
HRESULT CBasePin::AttemptConnection(IPin* receivePin, const CMediaType& type)
{
    HRESULT hr = CheckConnect(receivePin);
    if (FAILED(hr)) {
        BreakConnect();
        return hr;
    }
    if (CheckMediaType(&type) != S_OK) {
        BreakConnect();
        return VFW_E_TYPE_NOT_ACCEPTED;
    }
    m_Connected = receivePin;
    m_Connected->AddRef();
    hr = SetMediaType(&type);
    if (SUCCEEDED(hr)) {
        hr = receivePin->ReceiveConnection(this, &type);
        if (SUCCEEDED(hr)) {
            hr = CompleteConnect(receivePin);
            if (SUCCEEDED(hr))
                return S_OK;
            receivePin->Disconnect();
        }
    }
    DropConnection();
    m_mt.InitMediaType();
    BreakConnect();
    return FAILED(hr) ? hr : VFW_E_TYPE_NOT_ACCEPTED;
}

// Input side of the handshake. It follows the same check, record, set and complete order as
// AttemptConnection, taking the offered type as is with no negotiation. On failure after
// recording, the peer reference and the type are dropped before BreakConnect.
HRESULT CBasePin::ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* type)
{
    if (!connector || !type)
        return E_POINTER;
    CAutoLock lock(m_pLock);
    if (m_Connected)
        return VFW_E_ALREADY_CONNECTED;
    if (!IsStopped())
        return VFW_E_NOT_STOPPED;
    if (m_dir != PINDIR_INPUT)
        return VFW_E_INVALID_DIRECTION;
    const CMediaType offered(*type);
    HRESULT hr = CheckConnect(connector);
    if (FAILED(hr)) {
        BreakConnect();
        return hr;
    }
    if (CheckMediaType(&offered) != S_OK) {
        BreakConnect();
        return VFW_E_TYPE_NOT_ACCEPTED;
    }
    m_Connected = connector;
    m_Connected->AddRef();
    hr = SetMediaType(&offered);
    if (SUCCEEDED(hr))
        hr = CompleteConnect(connector);
    if (SUCCEEDED(hr))
        return S_OK;
    DropConnection();
    m_mt.InitMediaType();
    BreakConnect();
    return hr;
}

// Returns S_FALSE when nothing is connected. If BreakConnect fails, the peer and the type are
// kept, so the pin stays connected. Only this side is undone; the peer disconnects separately.
HRESULT CBasePin::Disconnect()
{
    CAutoLock lock(m_pLock);
    if (!IsStopped())
        return VFW_E_NOT_STOPPED;
    if (!m_Connected)
        return S_FALSE;
    const HRESULT hr = BreakConnect();
    if (FAILED(hr))
        return hr;
    DropConnection();
    m_mt.InitMediaType();
    return S_OK;
}

// *pin is set before the check, so a missing connection returns null together with
// VFW_E_NOT_CONNECTED.
HRESULT CBasePin::ConnectedTo(IPin** pin)
{
    if (!pin)
        return E_POINTER;
    CAutoLock lock(m_pLock);
    *pin = m_Connected;
    if (!m_Connected)
        return VFW_E_NOT_CONNECTED;
    m_Connected->AddRef();
    return S_OK;
}

HRESULT CBasePin::ConnectionMediaType(AM_MEDIA_TYPE* type)
{
    if (!type)
        return E_POINTER;
    CAutoLock lock(m_pLock);
    // Zeroed so the caller's structure holds no stale pointers after the failure.
    if (!m_Connected) {
        *type = AM_MEDIA_TYPE {};
        return VFW_E_NOT_CONNECTED;
    }
    return CopyMediaType(type, &m_mt);
}

// The caller owns the added filter reference and must release it.
HRESULT CBasePin::QueryPinInfo(PIN_INFO* info)
{
    if (!info)
        return E_POINTER;
    info->pFilter = m_pFilter;
    m_pFilter->AddRef();
    info->dir = m_dir;
    CopyName(m_pName, info->achName);
    return S_OK;
}

HRESULT CBasePin::QueryDirection(PIN_DIRECTION* direction)
{
    if (!direction)
        return E_POINTER;
    *direction = m_dir;
    return S_OK;
}

// Any result from CheckMediaType other than S_OK, failures included, becomes S_FALSE.
HRESULT CBasePin::QueryAccept(const AM_MEDIA_TYPE* type)
{
    if (!type)
        return E_POINTER;
    const CMediaType proposed(*type);
    return CheckMediaType(&proposed) == S_OK ? S_OK : S_FALSE;
}

HRESULT CBasePin::EnumMediaTypes(IEnumMediaTypes** types)
{
    return CreateComObject<MediaTypeEnumerator>(
        IID_IEnumMediaTypes, reinterpret_cast<void**>(types), this, 0);
}

// Base pins offer no types, so Connect without a fully specified type ends in
// VFW_E_NO_ACCEPTABLE_TYPES unless a derived pin overrides this.
HRESULT CBasePin::GetMediaType(int, CMediaType*)
{
    return VFW_S_NO_MORE_ITEMS;
}

HRESULT CBasePin::SetMediaType(const CMediaType* type)
{
    return m_mt.Set(*type);
}

// Refuses a peer of the same direction, such as two input pins; a failure to query the peer's
// direction is passed on.
HRESULT CBasePin::CheckConnect(IPin* pin)
{
    PIN_DIRECTION other;
    const HRESULT hr = pin->QueryDirection(&other);
    if (FAILED(hr))
        return hr;
    return other == m_dir ? VFW_E_INVALID_DIRECTION : S_OK;
}

CBaseInputPin::CBaseInputPin(
    const char* objectName, CBaseFilter* filter, CCritSec* lock, HRESULT* result, LPCWSTR pinName)
    : CBasePin(objectName, filter, lock, result, pinName, PINDIR_INPUT)
{
}

HRESULT CBaseInputPin::NonDelegatingQueryInterface(REFIID iid, void** object)
{
    if (iid == IID_IMemInputPin)
        return GetInterface(static_cast<IMemInputPin*>(this), object);
    return CBasePin::NonDelegatingQueryInterface(iid, object);
}

// Handles no sample data itself. It screens the sample by state and, if the sample carries a new
// media type, checks and adopts it; a sample without one returns S_OK. The carried type is copied
// before DeleteMediaType frees the sample's copy.
HRESULT CBaseInputPin::Receive(IMediaSample* sample)
{
    if (!sample)
        return E_POINTER;
    if (IsStopped())
        return VFW_E_WRONG_STATE;
    if (m_bFlushing)
        return S_FALSE;
    AM_MEDIA_TYPE* carried = nullptr;
    if (sample->GetMediaType(&carried) != S_OK || !carried)
        return S_OK;
    const CMediaType changed(*carried);
    DeleteMediaType(carried);
    if (CheckMediaType(&changed) != S_OK)
        return VFW_E_INVALIDMEDIATYPE;
    return SetMediaType(&changed);
}

HRESULT CBaseInputPin::BeginFlush()
{
    m_bFlushing = true;
    return S_OK;
}

HRESULT CBaseInputPin::EndFlush()
{
    m_bFlushing = false;
    return S_OK;
}

// Stopping ends any flush, so a later Pause starts out accepting samples.
HRESULT CBaseInputPin::Inactive()
{
    m_bFlushing = false;
    return S_OK;
}

CBaseOutputPin::CBaseOutputPin(
    const char* objectName, CBaseFilter* filter, CCritSec* lock, HRESULT* result, LPCWSTR pinName)
    : CBasePin(objectName, filter, lock, result, pinName, PINDIR_OUTPUT)
{
}

// Besides the direction check, the peer must expose IMemInputPin, which is kept in m_pInputPin for
// Deliver. A pointer left from an earlier attempt in Connect's loop is released first.
HRESULT CBaseOutputPin::CheckConnect(IPin* pin)
{
    HRESULT hr = CBasePin::CheckConnect(pin);
    if (FAILED(hr))
        return hr;
    if (m_pInputPin) {
        m_pInputPin->Release();
        m_pInputPin = nullptr;
    }
    hr = pin->QueryInterface(IID_IMemInputPin, reinterpret_cast<void**>(&m_pInputPin));
    return FAILED(hr) ? E_NOINTERFACE : S_OK;
}

HRESULT CBaseOutputPin::BreakConnect()
{
    if (IMemInputPin* input = std::exchange(m_pInputPin, nullptr))
        input->Release();
    return S_OK;
}

// Samples go through the peer's IMemInputPin from CheckConnect, while the control calls below use
// the IPin in m_Connected.
HRESULT CBaseOutputPin::Deliver(IMediaSample* sample)
{
    if (!m_pInputPin)
        return VFW_E_NOT_CONNECTED;
    return m_pInputPin->Receive(sample);
}

HRESULT CBaseOutputPin::DeliverEndOfStream()
{
    return m_Connected ? m_Connected->EndOfStream() : VFW_E_NOT_CONNECTED;
}

HRESULT CBaseOutputPin::DeliverBeginFlush()
{
    return m_Connected ? m_Connected->BeginFlush() : VFW_E_NOT_CONNECTED;
}

HRESULT CBaseOutputPin::DeliverEndFlush()
{
    return m_Connected ? m_Connected->EndFlush() : VFW_E_NOT_CONNECTED;
}

// Takes its own reference to the peer under the lock, so the peer stays valid after the lock is
// dropped. The local type is set only after the peer accepts the new one.
HRESULT CBaseOutputPin::RenegotiateFormat(const CMediaType& type)
{
    ComPtr<IPin> connected;
    {
        CAutoLock lock(m_pLock);
        connected = ComPtr<IPin>::Share(m_Connected);
    }
    if (!connected)
        return VFW_E_NOT_CONNECTED;
    // Not under the filter lock: this may run on the streaming thread.
    const HRESULT hr = connected->ReceiveConnection(this, &type);
    if (FAILED(hr))
        return hr;
    CAutoLock lock(m_pLock);
    return SetMediaType(&type);
}
