#pragma once

// The base of renderer filters: one input pin, samples rendered at once (no clock) on the
// streaming thread that delivers them, under the interface and renderer locks.

#include "platform/dshow/BaseClasses.h"

class CRendererInputPin;

class CBaseRenderer : public CBaseFilter {
public:
    CBaseRenderer(REFCLSID clsid, const char* objectName, IUnknown* outer, HRESULT* result);
    ~CBaseRenderer() override;

    int GetPinCount() override { return 1; }
    // Pin 0 is a CRendererInputPin named "In", created on first request.
    CBasePin* GetPin(int n) override;

    // S_OK accepts; S_FALSE or a failure rejects.
    virtual HRESULT CheckMediaType(const CMediaType* type) = 0;
    virtual HRESULT DoRenderSample(IMediaSample* sample) = 0;
    virtual HRESULT SetMediaType(const CMediaType*) { return S_OK; }
    virtual HRESULT CompleteConnect(IPin*) { return S_OK; }
    virtual HRESULT BreakConnect() { return S_OK; }
    // Streaming thread: VFW_E_WRONG_STATE while stopped, else DoRenderSample's result.
    virtual HRESULT Receive(IMediaSample* sample);
    virtual HRESULT BeginFlush() { return S_OK; }
    virtual HRESULT EndFlush() { return S_OK; }
    virtual HRESULT EndOfStream() { return S_OK; }

protected:
    CCritSec m_InterfaceLock; // the filter lock: state and connection
    CCritSec m_RendererLock; // held while a sample is rendered
    CCritSec m_ObjectCreationLock; // guards m_pInputPin's creation
    CRendererInputPin* m_pInputPin = nullptr; // owned
};

class CRendererInputPin : public CBaseInputPin {
public:
    CRendererInputPin(CBaseRenderer* renderer, HRESULT* result, LPCWSTR pinName);

    HRESULT CheckMediaType(const CMediaType* type) override;
    HRESULT SetMediaType(const CMediaType* type) override;
    HRESULT CompleteConnect(IPin* pin) override;
    HRESULT BreakConnect() override;
    HRESULT Receive(IMediaSample* sample) override;
    HRESULT BeginFlush() override;
    HRESULT EndFlush() override;
    HRESULT EndOfStream() override;

protected:
    CBaseRenderer* m_pRenderer;
};
