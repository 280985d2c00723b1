/*
 * A DirectShow renderer filter offering ISampleGrabber. DoRenderSample keeps the newest sample in
 * an atomic pointer that owns one reference and passes each sample to the registered callback, and
 * GetCurrentSample hands that reference to the caller. Stop, Run, BeginFlush, turning buffering
 * off and destruction all drop the held sample. ConnectionType and SubtypeFixed sit under one
 * mutex shared by CheckMediaType, both SetMediaType methods, GetConnectedMediaType and
 * AcceptFormatChange; the input pin routes a reconnection from its connected pin to
 * AcceptFormatChange.
 */
#include "camera/FrameGrabber.h"

#include <new>

namespace {

// A start of 50000000 is reported as 5.0 seconds.
constexpr double MediaTimeUnitsPerSecond = 1e7; // media times count 100 ns

bool IsVideoInfoFormat(const GUID& formatType)
{
    return formatType == FORMAT_VideoInfo || formatType == FORMAT_VideoInfo2;
}

// The bitmap header of a video block with a non-zero width and height, else null.
const BITMAPINFOHEADER* SizedVideoHeader(const AM_MEDIA_TYPE& type)
{
    const BITMAPINFOHEADER* header = VideoBitmapHeader(type);
    // Only zero is refused, so a negative height passes.
    return header && header->biWidth != 0 && header->biHeight != 0 ? header : nullptr;
}

} // namespace

CFrameGrabber::CFrameGrabber()
    : CBaseRenderer(CLSID_SampleGrabber, "Pelorin SampleGrabber", nullptr, nullptr)
{
}

CFrameGrabber::~CFrameGrabber()
{
    BufferSamples = false;
    ReleaseHeldSample();
}

HRESULT CFrameGrabber::NonDelegatingQueryInterface(REFIID iid, void** object)
{
    if (iid == IID_ISampleGrabber)
        return GetInterface(static_cast<ISampleGrabber*>(this), object);
    return CBaseRenderer::NonDelegatingQueryInterface(iid, object);
}

CBasePin* CFrameGrabber::GetPin(int n)
{
    if (n == 0) {
        CAutoLock lock(&m_ObjectCreationLock);
        // The pin is made once, under the creation lock; when it can't be made, the base class's
        // pin lookup answers instead.
        if (!m_pInputPin) {
            HRESULT hr = S_OK;
            m_pInputPin = new (std::nothrow) CGrabberInputPin(this, &hr);
            if (m_pInputPin && FAILED(hr)) {
                delete m_pInputPin;
                m_pInputPin = nullptr;
            }
        }
        if (m_pInputPin)
            return m_pInputPin;
    }
    return CBaseRenderer::GetPin(n);
}

HRESULT CFrameGrabber::CheckMediaType(const CMediaType* type)
{
    if (!type)
        return E_POINTER;
    CMediaType current;
    bool subtypeFixed;
    {
        std::lock_guard lock(connectionTypeMutex_);
        current = ConnectionType;
        subtypeFixed = SubtypeFixed;
    }
    if (subtypeFixed && type->subtype != current.subtype)
        return S_FALSE;
    // While running, only a format change within the connected major type and subtype, with a
    // sized video header, is accepted.
    if (m_State == State_Running) {
        const bool sameKind = type->majortype == current.majortype && type->subtype == current.subtype;
        return sameKind && SizedVideoHeader(*type) ? S_OK : E_FAIL;
    }
    // Stopped or paused, the major type must match, be still unset or be video, and the format
    // type must be FORMAT_VideoInfo or FORMAT_VideoInfo2.
    const bool videoLike = type->majortype == current.majortype || current.majortype == GUID_NULL
        || type->majortype == MEDIATYPE_Video;
    return videoLike && IsVideoInfoFormat(type->formattype) ? S_OK : S_FALSE;
}

HRESULT CFrameGrabber::SetMediaType(const CMediaType* type)
{
    std::lock_guard lock(connectionTypeMutex_);
    ConnectionType = *type;
    return S_OK;
}

HRESULT CFrameGrabber::DoRenderSample(IMediaSample* sample)
{
    if (!BufferSamples || !sample) {
        ReleaseHeldSample();
        return S_OK;
    }
    // The added reference goes with the pointer into HeldSample, and the sample it replaces gives
    // up its own.
    sample->AddRef();
    if (IMediaSample* replaced = HeldSample.exchange(sample))
        replaced->Release();
    LONGLONG start = 0;
    LONGLONG end = 0;
    const double time = SUCCEEDED(sample->GetMediaTime(&start, &end))
        ? static_cast<double>(start) / MediaTimeUnitsPerSecond
        : 0.0;
    // The callback gets the start time in seconds (0 when the sample has none), and its result
    // becomes the render result.
    if (ISampleGrabberCB* callback = SampleCallback.load())
        return callback->SampleCB(time, sample);
    return S_OK;
}

HRESULT CFrameGrabber::Stop()
{
    const HRESULT hr = CBaseRenderer::Stop();
    ReleaseHeldSample();
    return hr;
}

HRESULT CFrameGrabber::Run(REFERENCE_TIME start)
{
    ReleaseHeldSample();
    return CBaseRenderer::Run(start);
}

HRESULT CFrameGrabber::BeginFlush()
{
    ReleaseHeldSample();
    return CBaseRenderer::BeginFlush();
}

HRESULT CFrameGrabber::AcceptFormatChange(const AM_MEDIA_TYPE* type)
{
    if (!type)
        return E_POINTER;
    {
        std::lock_guard lock(connectionTypeMutex_);
        // A format change must keep the major type and subtype and needs a video header on both
        // sides, with a non-zero size on the new one; only then does it replace the connection
        // type.
        if (type->majortype != ConnectionType.majortype || type->subtype != ConnectionType.subtype)
            return E_FAIL;
        if (!VideoBitmapHeader(ConnectionType) || !SizedVideoHeader(*type))
            return E_FAIL;
        ConnectionType = *type;
    }
    if (ISampleGrabberCB* callback = SampleCallback.load())
        return callback->SampleCB(FormatChangeSignal, nullptr);
    return S_OK;
}

HRESULT CFrameGrabber::EndOfStream()
{
    if (ISampleGrabberCB* callback = SampleCallback.load())
        return callback->SampleCB(EndOfStreamSignal, nullptr);
    return S_OK;
}

HRESULT CFrameGrabber::SetOneShot(BOOL)
{
    return E_NOTIMPL;
}

HRESULT CFrameGrabber::SetMediaType(const AM_MEDIA_TYPE* type)
{
    std::lock_guard lock(connectionTypeMutex_);
    SubtypeFixed = false;
    // Null clears the type; a GUID_NULL subtype leaves the subtype free, while any other makes
    // CheckMediaType refuse other subtypes.
    if (!type) {
        ConnectionType.InitMediaType();
        return S_OK;
    }
    ConnectionType = *type;
    SubtypeFixed = type->subtype != GUID_NULL;
    return S_OK;
}

HRESULT CFrameGrabber::GetConnectedMediaType(AM_MEDIA_TYPE* type)
{
    if (!type)
        return E_POINTER;
    std::lock_guard lock(connectionTypeMutex_);
    // A failed block copy leaves the copy without a block and size 0; the type itself is given.
    CopyMediaType(type, &ConnectionType);
    return S_OK;
}

HRESULT CFrameGrabber::SetBufferSamples(BOOL buffer)
{
    BufferSamples = buffer != FALSE;
    if (!buffer)
        ReleaseHeldSample();
    return S_OK;
}

HRESULT CFrameGrabber::GetCurrentBuffer(LONG*, LONG*)
{
    return E_NOTIMPL;
}

HRESULT CFrameGrabber::GetCurrentSample(IMediaSample** sample)
{
    if (!sample)
        return E_POINTER;
    *sample = HeldSample.exchange(nullptr);
    return S_OK;
}

HRESULT CFrameGrabber::SetCallback(ISampleGrabberCB* callback, LONG)
{
    SampleCallback = callback;
    return S_OK;
}

void CFrameGrabber::ReleaseHeldSample()
{
    if (IMediaSample* old = HeldSample.exchange(nullptr))
        old->Release();
}

CGrabberInputPin::CGrabberInputPin(CFrameGrabber* grabber, HRESULT* result)
    : CRendererInputPin(grabber, result, L"In")
    , grabber_(grabber)
{
}

HRESULT CGrabberInputPin::ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* type)
{
    // A first connection, or one from another pin, goes the normal way; the connected pin
    // connecting again is treated as a format change.
    if (!IsConnected() || connector != GetConnected())
        return CRendererInputPin::ReceiveConnection(connector, type);
    return grabber_->AcceptFormatChange(type);
}

ISampleGrabber* CreateFrameGrabber()
{
    ISampleGrabber* grabber = nullptr;
    if (FAILED(CreateUnknownObject<CFrameGrabber>(IID_ISampleGrabber, reinterpret_cast<void**>(&grabber))))
        return nullptr;
    return grabber;
}
