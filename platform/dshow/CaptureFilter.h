#pragma once

// The base of capture filters: a source filter with one output pin "Capture" that offers a list of
// modes and lets IAMStreamConfig choose among them, and one property page.

#include <cstddef>
#include <memory>
#include <optional>

#include "platform/dshow/SourceFilter.h"

// The output pin "Capture" with the stream configuration over the derived pin's modes. Until
// SetFormat chooses a type the pin offers each mode's type in order; after, that type alone.
// Its references count on the filter. Stream configuration is for the controlling thread.
class CCapturePin : public CBaseOutputPin, public IAMStreamConfig {
public:
    CCapturePin(const char* objectName, CBaseFilter* filter, HRESULT* result);

    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override;

    HRESULT CheckMediaType(const CMediaType* type) override;
    HRESULT GetMediaType(int position, CMediaType* type) override;

    // A null type forgets the chosen one. A type FormatFor takes is chosen when the connected pin
    // accepts it (VFW_E_INVALIDMEDIATYPE otherwise), then ApplyFormat puts it to use.
    HRESULT SetFormat(AM_MEDIA_TYPE* type) override;
    // The chosen type, else the connection's, else the first mode's.
    HRESULT GetFormat(AM_MEDIA_TYPE** type) override;
    HRESULT GetNumberOfCapabilities(int* count, int* recordSize) override;
    HRESULT GetStreamCaps(int index, AM_MEDIA_TYPE** type, BYTE* caps) override;

    // The connection type, copied under the filter lock.
    CMediaType CurrentType();

protected:
    // What a mode's capability record says beyond its media type; the record caps the bit rates
    // at 2e9.
    struct ModeLimits {
        SIZE inputSize;
        SIZE outputSize;
        REFERENCE_TIME fastestFrameTime;
        REFERENCE_TIME slowestFrameTime;
        double lowestBitsPerSecond;
        double highestBitsPerSecond;
    };

    virtual size_t ModeCount() const = 0;
    // The type mode `index` is offered with; false when it has none.
    virtual bool ModeType(size_t index, CMediaType& type) const = 0;
    // Whether the pin can stream `type`.
    virtual bool AcceptsType(const AM_MEDIA_TYPE& type) const = 0;
    // The type SetFormat would choose for `type`, or the failure refusing it.
    virtual HRESULT FormatFor(AM_MEDIA_TYPE& type, CMediaType& wanted) = 0;
    // Puts the type just chosen on a connected pin to use: reconnects it through the graph.
    virtual HRESULT ApplyFormat();
    // The type and limits GetStreamCaps gives for mode `index`, or the failure it returns.
    virtual HRESULT ModeCapability(size_t index, CMediaType& type, ModeLimits& limits) = 0;

private:
    std::optional<CMediaType> chosen_; // set by SetFormat
};

// A capture filter: its pin comes from the derived constructor, which hands it to SetPin.
class CCaptureFilter : public CSourceFilter, public ISpecifyPropertyPages {
public:
    // `propertyPage`: the class of the one page the filter names.
    CCaptureFilter(const char* objectName, REFCLSID clsid, REFCLSID propertyPage);

    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override;

    int GetPinCount() override { return 1; }
    CBasePin* GetPin(int n) override;

    HRESULT GetPages(CAUUID* pages) override;

protected:
    // Takes ownership of the filter's pin.
    void SetPin(CCapturePin* pin) { pin_.reset(pin); }

private:
    std::unique_ptr<CCapturePin> pin_;
    CLSID propertyPage_;
};
