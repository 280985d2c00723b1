/*
 * Implements the capture pin's IAMStreamConfig over the modes a derived pin describes, plus the
 * filter's single pin and property page. Media type negotiation reads chosen_ first: once
 * SetFormat stores a type, GetMediaType offers only that, so the next connection uses it.
 * Otherwise each mode's type is offered in order. Capability records are built from the limits
 * ModeCapability returns.
 */
#include "platform/dshow/CaptureFilter.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr double HighestRecordedBitRate = 2.0e9; // what the record's LONG fields hold, rounded down

} // namespace

CCapturePin::CCapturePin(const char* objectName, CBaseFilter* filter, HRESULT* result)
    : CBaseOutputPin(objectName, filter, filter->Lock(), result, L"Capture")
{
}

HRESULT CCapturePin::NonDelegatingQueryInterface(REFIID iid, void** object)
{
    if (iid == IID_IAMStreamConfig)
        return GetInterface(static_cast<IAMStreamConfig*>(this), object);
    return CBaseOutputPin::NonDelegatingQueryInterface(iid, object);
}

HRESULT CCapturePin::CheckMediaType(const CMediaType* type)
{
    if (type == nullptr)
        return E_POINTER;
    return AcceptsType(*type) ? S_OK : S_FALSE;
}

// With a chosen type, position 0 is that type and anything past it ends the list. A mode that
// ModeType cannot describe gives E_UNEXPECTED rather than ending the list.
HRESULT CCapturePin::GetMediaType(int position, CMediaType* type)
{
    if (type == nullptr)
        return E_POINTER;
    if (position < 0)
        return E_INVALIDARG;
    if (chosen_)
        return position > 0 ? VFW_S_NO_MORE_ITEMS : type->Set(*chosen_);
    if (static_cast<size_t>(position) >= ModeCount())
        return VFW_S_NO_MORE_ITEMS;
    return ModeType(static_cast<size_t>(position), *type) ? S_OK : E_UNEXPECTED;
}

// When unconnected, the choice is stored for the next connection. When connected, the peer must
// accept it first. chosen_ is set before ApplyFormat runs, so it stays chosen even if the
// reconnect fails.
HRESULT CCapturePin::SetFormat(AM_MEDIA_TYPE* type)
{
    if (type == nullptr) {
        chosen_.reset();
        return S_OK;
    }
    CMediaType wanted;
    const HRESULT hr = FormatFor(*type, wanted);
    if (FAILED(hr))
        return hr;
    IPin* connected = GetConnected();
    if (connected == nullptr) {
        chosen_ = wanted;
        return S_OK;
    }
    if (connected->QueryAccept(&wanted) != S_OK)
        return VFW_E_INVALIDMEDIATYPE;
    chosen_ = wanted;
    return ApplyFormat();
}

// Outside a graph there is nothing to reconnect, and the choice waits for the next connection.
HRESULT CCapturePin::ApplyFormat()
{
    IFilterGraph* graph = m_pFilter->Graph();
    return graph != nullptr ? graph->Reconnect(this) : S_OK;
}

// With no choice, no connection and no usable first mode, the result is VFW_E_NOT_CONNECTED. The
// caller frees the returned type.
HRESULT CCapturePin::GetFormat(AM_MEDIA_TYPE** type)
{
    if (type == nullptr)
        return E_POINTER;
    CMediaType current;
    if (chosen_)
        current = *chosen_;
    else if (IsConnected())
        current = CurrentType();
    else if (ModeCount() == 0 || !ModeType(0, current))
        return VFW_E_NOT_CONNECTED;
    *type = CreateMediaType(&current);
    return *type != nullptr ? S_OK : E_OUTOFMEMORY;
}

HRESULT CCapturePin::GetNumberOfCapabilities(int* count, int* recordSize)
{
    if (count == nullptr || recordSize == nullptr)
        return E_POINTER;
    *count = static_cast<int>(ModeCount());
    *recordSize = sizeof(VIDEO_STREAM_CONFIG_CAPS);
    return S_OK;
}

// An index past the last mode gives S_FALSE. caps must hold the record size that
// GetNumberOfCapabilities reports. Cropping and output sizes are fixed at the mode's output size,
// with granularity 1.
HRESULT CCapturePin::GetStreamCaps(int index, AM_MEDIA_TYPE** type, BYTE* caps)
{
    if (type == nullptr || caps == nullptr)
        return E_POINTER;
    if (index < 0)
        return E_INVALIDARG;
    if (static_cast<size_t>(index) >= ModeCount())
        return S_FALSE;
    CMediaType offered;
    ModeLimits limits {};
    const HRESULT hr = ModeCapability(static_cast<size_t>(index), offered, limits);
    if (FAILED(hr))
        return hr;
    *type = CreateMediaType(&offered);
    if (*type == nullptr)
        return E_OUTOFMEMORY;
    VIDEO_STREAM_CONFIG_CAPS record {};
    record.guid = offered.formattype;
    record.InputSize = limits.inputSize;
    record.MinCroppingSize = record.MaxCroppingSize = limits.outputSize;
    record.MinOutputSize = record.MaxOutputSize = limits.outputSize;
    record.CropGranularityX = record.CropGranularityY = 1;
    record.OutputGranularityX = record.OutputGranularityY = 1;
    record.MinFrameInterval = limits.fastestFrameTime;
    record.MaxFrameInterval = limits.slowestFrameTime;
    // Clamping keeps the cast within LONG: a mode reporting 3e9 bits per second is recorded as
    // 2e9.
    record.MinBitsPerSecond = static_cast<LONG>(std::min(limits.lowestBitsPerSecond, HighestRecordedBitRate));
    record.MaxBitsPerSecond
        = static_cast<LONG>(std::min(limits.highestBitsPerSecond, HighestRecordedBitRate));
    std::memcpy(caps, &record, sizeof(record));
    return S_OK;
}

CMediaType CCapturePin::CurrentType()
{
    CAutoLock lock(m_pLock);
    return m_mt;
}

CCaptureFilter::CCaptureFilter(const char* objectName, REFCLSID clsid, REFCLSID propertyPage)
    : CSourceFilter(objectName, nullptr, clsid)
    , propertyPage_(propertyPage)
{
}

HRESULT CCaptureFilter::NonDelegatingQueryInterface(REFIID iid, void** object)
{
    if (iid == IID_ISpecifyPropertyPages)
        return GetInterface(static_cast<ISpecifyPropertyPages*>(this), object);
    return CSourceFilter::NonDelegatingQueryInterface(iid, object);
}

// Null for any index but 0, and null until the derived constructor calls SetPin.
CBasePin* CCaptureFilter::GetPin(int n)
{
    return n == 0 ? pin_.get() : nullptr;
}

// The caller frees pElems with CoTaskMemFree; cElems is zeroed on failure.
HRESULT CCaptureFilter::GetPages(CAUUID* pages)
{
    if (pages == nullptr)
        return E_POINTER;
    pages->pElems = static_cast<GUID*>(CoTaskMemAlloc(sizeof(GUID)));
    if (pages->pElems == nullptr) {
        pages->cElems = 0;
        return E_OUTOFMEMORY;
    }
    pages->cElems = 1;
    pages->pElems[0] = propertyPage_;
    return S_OK;
}
