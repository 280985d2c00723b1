/*
 * Wires the two transform pins to their filter. The input pin checks and records types, forwards
 * each sample to CTransformFilter::Receive and passes flush and end-of-stream downstream through
 * the output pin. The output pin accepts and offers types only relative to the connected input
 * type. Receive makes one output sample per input under m_csReceive, copies its times, calls
 * Transform and delivers the result on the calling streaming thread.
 */
#include "platform/dshow/TransformFilter.h"

CTransformInputPin::CTransformInputPin(CTransformFilter* filter, HRESULT* result, LPCWSTR pinName)
    : CBaseInputPin("Transform input pin", filter, filter->Lock(), result, pinName)
    , transform_(filter)
{
}

HRESULT CTransformInputPin::CheckMediaType(const CMediaType* type)
{
    return transform_->CheckInputType(type);
}

HRESULT CTransformInputPin::SetMediaType(const CMediaType* type)
{
    const HRESULT hr = CBaseInputPin::SetMediaType(type);
    if (FAILED(hr))
        return hr;
    return transform_->SetMediaType(PINDIR_INPUT, type);
}

HRESULT CTransformInputPin::Receive(IMediaSample* sample)
{
    const HRESULT hr = CBaseInputPin::Receive(sample);
    // Any base result other than S_OK is returned as is, and the sample is never transformed.
    if (hr != S_OK)
        return hr;
    return transform_->Receive(sample);
}

HRESULT CTransformInputPin::BeginFlush()
{
    // The base flush result is ignored; the caller sees only the downstream result.
    CBaseInputPin::BeginFlush();
    const HRESULT hr = transform_->OutputPin()->DeliverBeginFlush();
    // An unconnected output has no one to flush, so VFW_E_NOT_CONNECTED counts as success;
    // EndFlush and EndOfStream map it the same way.
    return hr == VFW_E_NOT_CONNECTED ? S_OK : hr;
}

HRESULT CTransformInputPin::EndFlush()
{
    CBaseInputPin::EndFlush();
    const HRESULT hr = transform_->OutputPin()->DeliverEndFlush();
    return hr == VFW_E_NOT_CONNECTED ? S_OK : hr;
}

HRESULT CTransformInputPin::EndOfStream()
{
    const HRESULT hr = transform_->OutputPin()->DeliverEndOfStream();
    return hr == VFW_E_NOT_CONNECTED ? S_OK : hr;
}

CTransformOutputPin::CTransformOutputPin(CTransformFilter* filter, HRESULT* result, LPCWSTR pinName)
    : CBaseOutputPin("Transform output pin", filter, filter->Lock(), result, pinName)
    , transform_(filter)
{
}

HRESULT CTransformOutputPin::CheckMediaType(const CMediaType* type)
{
    CTransformInputPin* input = transform_->InputPin();
    // Output types are judged against the input's current type, so nothing is accepted before the
    // input connects.
    if (!input->IsConnected())
        return VFW_E_NOT_CONNECTED;
    return transform_->CheckTransform(&input->CurrentMediaType(), type);
}

HRESULT CTransformOutputPin::GetMediaType(int position, CMediaType* type)
{
    // Returning E_UNEXPECTED here means the output enumerates no types until the input is
    // connected.
    if (!transform_->InputPin()->IsConnected())
        return E_UNEXPECTED;
    return transform_->GetMediaType(position, type);
}

HRESULT CTransformOutputPin::SetMediaType(const CMediaType* type)
{
    const HRESULT hr = CBaseOutputPin::SetMediaType(type);
    if (FAILED(hr))
        return hr;
    return transform_->SetMediaType(PINDIR_OUTPUT, type);
}

CTransformFilter::CTransformFilter(const char* objectName, IUnknown* outer, REFCLSID clsid, HRESULT* result)
    : CBaseFilter(objectName, outer, &m_csFilter, clsid, result)
{
    HRESULT hr = S_OK;
    m_pInput = new CTransformInputPin(this, &hr, L"XForm In");
    m_pOutput = new CTransformOutputPin(this, &hr, L"XForm Out");
    // Both pins report into the same hr; result is written only on failure and is otherwise left
    // as the caller set it.
    if (result && FAILED(hr))
        *result = hr;
}

CTransformFilter::~CTransformFilter()
{
    delete m_pInput;
    delete m_pOutput;
}

CBasePin* CTransformFilter::GetPin(int n)
{
    if (n == 0)
        return m_pInput;
    if (n == 1)
        return m_pOutput;
    return nullptr;
}

LONG CTransformFilter::OutputSampleSize()
{
    // Depends on the output pin's current media type, so it is meaningful only once the output is
    // connected.
    return static_cast<LONG>(m_pOutput->CurrentMediaType().lSampleSize);
}

HRESULT CTransformFilter::Receive(IMediaSample* sample)
{
    // Serialises transforms when samples arrive from more than one thread.
    CAutoLock lock(&m_csReceive);
    if (!m_pOutput->IsConnected())
        return S_OK; // nothing downstream: the frame is dropped
    const LONG size = OutputSampleSize();
    // A zero or negative size, such as a type with no fixed sample size, fails the sample instead
    // of allocating nothing.
    if (size <= 0)
        return E_UNEXPECTED;
    ComPtr<IMediaSample> output;
    HRESULT hr = CreateMediaSample(size, output.Put());
    if (FAILED(hr))
        return hr;
    REFERENCE_TIME start = 0;
    REFERENCE_TIME end = 0;
    // Times are copied only when GetTime returns exactly S_OK; other success codes leave the
    // output untimed. The same start and end variables are reused for media time.
    if (sample->GetTime(&start, &end) == S_OK)
        output->SetTime(&start, &end);
    if (sample->GetMediaTime(&start, &end) == S_OK)
        output->SetMediaTime(&start, &end);
    hr = Transform(sample, output.Get());
    // S_FALSE from Transform is turned into S_OK, so upstream keeps streaming after a dropped
    // frame.
    if (hr == S_FALSE)
        return S_OK;
    if (FAILED(hr))
        return hr;
    return m_pOutput->Deliver(output.Get());
}
