/*
 * Lists a filter's pins, picks one out by direction and connection state, and finds the filter
 * that owns a pin. FirstPin walks the list FilterPins returns and asks each pin through
 * PinDirection and ConnectedTo.
 */
#include "platform/internal/PinWalk.h"

std::vector<ComPtr<IPin>> FilterPins(IBaseFilter* filter)
{
    std::vector<ComPtr<IPin>> pins;
    ComPtr<IEnumPins> walk;
    if (!filter || FAILED(filter->EnumPins(walk.Put())) || !walk)
        return pins;
    for (;;) {
        ComPtr<IPin> pin;
        ULONG fetched = 0;
        // Stops on S_FALSE at the end, on any error, or when no pin came back, so a failing
        // enumerator yields the pins fetched so far.
        if (walk->Next(1, pin.Put(), &fetched) != S_OK || fetched != 1)
            break;
        pins.push_back(std::move(pin));
    }
    return pins;
}

PIN_DIRECTION PinDirection(IPin* pin)
{
    PIN_DIRECTION direction = PINDIR_INPUT;
    // When QueryDirection fails the value stays PINDIR_INPUT, so such a pin counts as an input
    // pin.
    pin->QueryDirection(&direction);
    return direction;
}

ComPtr<IPin> FirstPin(IBaseFilter* filter, PIN_DIRECTION direction, bool mustBeUnconnected)
{
    for (ComPtr<IPin>& pin : FilterPins(filter)) {
        if (PinDirection(pin.Get()) != direction)
            continue;
        ComPtr<IPin> peer;
        if (mustBeUnconnected && pin->ConnectedTo(peer.Put()) == S_OK)
            continue;
        return pin;
    }
    return {};
}

ComPtr<IBaseFilter> PinFilter(IPin* pin)
{
    PIN_INFO info {};
    if (FAILED(pin->QueryPinInfo(&info)))
        return {};
    return ComPtr<IBaseFilter>::Adopt(info.pFilter);
}
