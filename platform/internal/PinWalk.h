#pragma once

// Pin helpers shared by the graph and the capture graph builder.

#include "platform/com/ComPtr.h"
#include "platform/dshow/DShow.h"

#include <vector>

// The filter's pins in enumeration order (an empty list when it has none or cannot list them).
std::vector<ComPtr<IPin>> FilterPins(IBaseFilter* filter);

// The first pin of `direction`, connected or not as asked, or an empty pointer.
ComPtr<IPin> FirstPin(IBaseFilter* filter, PIN_DIRECTION direction, bool mustBeUnconnected);

// The pin's filter, or an empty pointer.
ComPtr<IBaseFilter> PinFilter(IPin* pin);

PIN_DIRECTION PinDirection(IPin* pin);
