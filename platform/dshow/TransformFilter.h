#pragma once

// The base of one-in, one-out transform filters (decoders). Per input sample the filter makes one
// output sample of OutputSampleSize bytes, lets Transform fill it and delivers it synchronously on
// the streaming thread. The output offers types only once the input is connected.

#include "platform/dshow/BaseClasses.h"

class CTransformFilter;

class CTransformInputPin : public CBaseInputPin {
public:
    CTransformInputPin(CTransformFilter* filter, HRESULT* result, LPCWSTR pinName);

    HRESULT CheckMediaType(const CMediaType* type) override;
    HRESULT SetMediaType(const CMediaType* type) override;
    HRESULT Receive(IMediaSample* sample) override;
    HRESULT BeginFlush() override;
    HRESULT EndFlush() override;
    HRESULT EndOfStream() override;

private:
    CTransformFilter* transform_;
};

class CTransformOutputPin : public CBaseOutputPin {
public:
    CTransformOutputPin(CTransformFilter* filter, HRESULT* result, LPCWSTR pinName);

    HRESULT CheckMediaType(const CMediaType* type) override;
    HRESULT GetMediaType(int position, CMediaType* type) override;
    HRESULT SetMediaType(const CMediaType* type) override;

private:
    CTransformFilter* transform_;
};

class CTransformFilter : public CBaseFilter {
public:
    // Pins "XForm In" and "XForm Out".
    CTransformFilter(const char* objectName, IUnknown* outer, REFCLSID clsid, HRESULT* result = nullptr);
    ~CTransformFilter() override;

    int GetPinCount() override { return 2; }
    CBasePin* GetPin(int n) override;

    virtual HRESULT CheckInputType(const CMediaType* input) = 0;
    virtual HRESULT CheckTransform(const CMediaType* input, const CMediaType* output) = 0;
    // The output types offered, in order, for the connected input type.
    virtual HRESULT GetMediaType(int position, CMediaType* type) = 0;
    // Fills `output`; S_FALSE drops the frame (nothing is delivered).
    virtual HRESULT Transform(IMediaSample* input, IMediaSample* output) = 0;
    virtual HRESULT SetMediaType(PIN_DIRECTION, const CMediaType*) { return S_OK; }
    // Default: the output type's sample size.
    virtual LONG OutputSampleSize();
    // Streaming thread.
    virtual HRESULT Receive(IMediaSample* sample);

    CTransformInputPin* InputPin() const { return m_pInput; }
    CTransformOutputPin* OutputPin() const { return m_pOutput; }

protected:
    CCritSec m_csFilter; // the filter lock
    CCritSec m_csReceive; // held while a sample is transformed
    CTransformInputPin* m_pInput = nullptr; // owned
    CTransformOutputPin* m_pOutput = nullptr; // owned
};
