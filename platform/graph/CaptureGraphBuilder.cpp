/*
 * Builds capture graphs with direct connections only. RenderStream resolves the source to an
 * output pin, then connects it to the sink, or through one intermediate filter to the sink, by the
 * graph's Connect. SetFiltergraph must be called first, and only once. Pin selection relies on
 * PinOffersMajorType and on treating every output pin as a capture pin.
 */
#include "platform/com/ComObject.h"
#include "platform/com/ComPtr.h"
#include "platform/dshow/DShow.h"
#include "platform/internal/BuiltinClasses.h"
#include "platform/internal/PinWalk.h"

namespace {

// Offers `majorType` (any when null), or offers no types to tell by.
bool PinOffersMajorType(IPin* pin, const GUID* majorType)
{
    if (!majorType)
        return true;
    ComPtr<IEnumMediaTypes> types;
    // A pin whose types cannot be enumerated is treated as matching, not excluded.
    if (FAILED(pin->EnumMediaTypes(types.Put())) || !types)
        return true;
    bool offersAny = false;
    for (;;) {
        AM_MEDIA_TYPE* type = nullptr;
        ULONG fetched = 0;
        // Enumeration stops at the first call that does not return exactly one type.
        if (types->Next(1, &type, &fetched) != S_OK || fetched != 1)
            break;
        offersAny = true;
        const bool matches = type->majortype == *majorType;
        DeleteMediaType(type);
        if (matches)
            return true;
    }
    // Example: asked for video, a pin offering only audio gives false, and a pin offering no types
    // at all gives true.
    return !offersAny;
}

// Output pins of the category (every output pin is a capture pin here) and major type.
ComPtr<IPin> FindOutputPin(
    IBaseFilter* filter, const GUID* category, const GUID* majorType, bool mustBeUnconnected)
{
    // A null category accepts any output pin, and any category other than capture finds nothing.
    if (category && *category != PIN_CATEGORY_CAPTURE)
        return {};
    for (ComPtr<IPin>& pin : FilterPins(filter)) {
        if (PinDirection(pin.Get()) != PINDIR_OUTPUT || !PinOffersMajorType(pin.Get(), majorType))
            continue;
        ComPtr<IPin> peer;
        if (mustBeUnconnected && pin->ConnectedTo(peer.Put()) == S_OK)
            continue;
        // The first qualifying pin in FilterPins order wins.
        return pin;
    }
    return {};
}

// Builds capture chains by direct connection only: source -> [intermediate] -> sink.
class CaptureGraphBuilder final : public ComObject<ICaptureGraphBuilder2> {
public:
    HRESULT SetFiltergraph(IGraphBuilder* graph) override
    {
        if (!graph)
            return E_POINTER;
        // The graph can be set once; a second call fails and leaves the first graph in place.
        if (graph_)
            return E_UNEXPECTED;
        graph_ = ComPtr<IGraphBuilder>::Share(graph);
        return S_OK;
    }

    HRESULT GetFiltergraph(IGraphBuilder** graph) override
    {
        if (!graph)
            return E_POINTER;
        *graph = ComPtr<IGraphBuilder>(graph_).Detach();
        // With no graph set, a null pointer is stored and E_UNEXPECTED is returned.
        return graph_ ? S_OK : E_UNEXPECTED;
    }

    // Without a category the filter itself is asked first, then its output pins.
    HRESULT FindInterface(
        const GUID* category, const GUID* type, IBaseFilter* filter, REFIID iid, void** object) override
    {
        if (!object)
            return E_POINTER;
        *object = nullptr;
        if (!filter)
            return E_POINTER;
        // A category restricts the search to pins, so the filter itself is asked only when
        // category is null.
        if (!category && SUCCEEDED(filter->QueryInterface(iid, object)))
            return S_OK;
        for (ComPtr<IPin>& pin : FilterPins(filter)) {
            if (PinDirection(pin.Get()) != PINDIR_OUTPUT || !PinOffersMajorType(pin.Get(), type))
                continue;
            // A non-capture category skips every pin, so the result is E_NOINTERFACE.
            if (category && *category != PIN_CATEGORY_CAPTURE)
                continue;
            if (SUCCEEDED(pin->QueryInterface(iid, object)))
                return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }

    // A failed second connection takes the first one back.
    HRESULT RenderStream(const GUID* category, const GUID* type, IUnknown* source, IBaseFilter* intermediate,
        IBaseFilter* sink) override
    {
        if (!source)
            return E_POINTER;
        if (!sink)
            return E_INVALIDARG;
        if (!graph_)
            return E_UNEXPECTED;
        ComPtr<IPin> output;
        // The source may be an output pin, used as it is, or a filter searched for an unconnected
        // pin that matches category and type.
        if (FAILED(source->QueryInterface(IID_IPin, output.PutVoid()))) {
            ComPtr<IBaseFilter> sourceFilter;
            if (FAILED(source->QueryInterface(IID_IBaseFilter, sourceFilter.PutVoid())))
                return E_NOINTERFACE;
            output = FindOutputPin(sourceFilter.Get(), category, type, true);
        }
        if (!output)
            return VFW_E_NOT_FOUND;
        // With no intermediate filter, the source connects straight to the sink's first input pin.
        if (!intermediate)
            return ConnectTo(output.Get(), sink);
        ComPtr<IPin> intermediateInput = FirstPin(intermediate, PINDIR_INPUT, true);
        if (!intermediateInput)
            return VFW_E_NOT_FOUND;
        HRESULT hr = graph_->Connect(output.Get(), intermediateInput.Get());
        if (FAILED(hr))
            return hr;
        ComPtr<IPin> intermediateOutput = FirstPin(intermediate, PINDIR_OUTPUT, true);
        hr = intermediateOutput ? ConnectTo(intermediateOutput.Get(), sink) : VFW_E_NOT_FOUND;
        // Both ends of the first connection are disconnected, so a failure leaves the source and
        // intermediate filter unconnected, as before the call.
        if (FAILED(hr)) {
            intermediateInput->Disconnect();
            output->Disconnect();
        }
        return hr;
    }

private:
    // Connects to the first input pin FirstPin returns for the sink; no other input pin is tried.
    HRESULT ConnectTo(IPin* output, IBaseFilter* sink)
    {
        ComPtr<IPin> input = FirstPin(sink, PINDIR_INPUT, true);
        if (!input)
            return VFW_E_NOT_FOUND;
        return graph_->Connect(output, input.Get());
    }

    ComPtr<IGraphBuilder> graph_;
};

} // namespace

HRESULT CreateCaptureGraphBuilder(REFIID iid, void** object)
{
    return CreateComObject<CaptureGraphBuilder>(iid, object);
}
