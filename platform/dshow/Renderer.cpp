/*
 * A renderer filter with a single input pin. The pin is created lazily by GetPin(0) and deleted in
 * the renderer's destructor. CRendererInputPin forwards its connection, flush and end-of-stream
 * calls to the renderer. A sample passes through the base pin's Receive and then the renderer's
 * Receive, which refuses it while stopped and otherwise renders it under the renderer lock.
 */
#include "platform/dshow/Renderer.h"

CBaseRenderer::CBaseRenderer(REFCLSID clsid, const char* objectName, IUnknown* outer, HRESULT* result)
    : CBaseFilter(objectName, outer, &m_InterfaceLock, clsid, result)
{
}

CBaseRenderer::~CBaseRenderer()
{
    delete m_pInputPin;
}

CBasePin* CBaseRenderer::GetPin(int n)
{
    if (n != 0)
        return nullptr;
    // The creation lock ensures that concurrent first calls build only one pin.
    CAutoLock lock(&m_ObjectCreationLock);
    if (!m_pInputPin) {
        HRESULT hr = S_OK;
        m_pInputPin = new CRendererInputPin(this, &hr, L"In");
        // When construction fails, the pin is deleted and null is returned, so a later call tries
        // again.
        if (FAILED(hr)) {
            delete m_pInputPin;
            m_pInputPin = nullptr;
        }
    }
    return m_pInputPin;
}

HRESULT CBaseRenderer::Receive(IMediaSample* sample)
{
    CAutoLock interfaceLock(&m_InterfaceLock);
    // Checked under the interface lock, so samples that arrive while the filter is stopped are
    // rejected.
    if (IsStopped())
        return VFW_E_WRONG_STATE;
    CAutoLock rendererLock(&m_RendererLock);
    return DoRenderSample(sample);
}

CRendererInputPin::CRendererInputPin(CBaseRenderer* renderer, HRESULT* result, LPCWSTR pinName)
    : CBaseInputPin("Renderer input pin", renderer, renderer->Lock(), result, pinName)
    , m_pRenderer(renderer)
{
}

HRESULT CRendererInputPin::CheckMediaType(const CMediaType* type)
{
    return m_pRenderer->CheckMediaType(type);
}

HRESULT CRendererInputPin::SetMediaType(const CMediaType* type)
{
    const HRESULT hr = CBaseInputPin::SetMediaType(type);
    if (FAILED(hr))
        return hr;
    // The renderer is told of the type only after the base pin accepted it.
    return m_pRenderer->SetMediaType(type);
}

HRESULT CRendererInputPin::CompleteConnect(IPin* pin)
{
    return m_pRenderer->CompleteConnect(pin);
}

HRESULT CRendererInputPin::BreakConnect()
{
    return m_pRenderer->BreakConnect();
}

HRESULT CRendererInputPin::Receive(IMediaSample* sample)
{
    const HRESULT hr = CBaseInputPin::Receive(sample);
    // Any other result, including a success code such as S_FALSE, is returned without rendering.
    if (hr != S_OK)
        return hr;
    return m_pRenderer->Receive(sample);
}

HRESULT CRendererInputPin::BeginFlush()
{
    // The base flush result is ignored, and the renderer's result is returned.
    CBaseInputPin::BeginFlush();
    return m_pRenderer->BeginFlush();
}

HRESULT CRendererInputPin::EndFlush()
{
    CBaseInputPin::EndFlush();
    return m_pRenderer->EndFlush();
}

HRESULT CRendererInputPin::EndOfStream()
{
    return m_pRenderer->EndOfStream();
}
