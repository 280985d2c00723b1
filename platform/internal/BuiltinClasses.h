#pragma once

#include "platform/com/Com.h"

#include <span>

struct BuiltinClass {
    CLSID clsid;
    HRESULT (*factory)(REFIID iid, void** object);
};

// The classes the registry holds from the start, in one table.
std::span<const BuiltinClass> BuiltinComClasses();

// Factories of the built-in classes.
HRESULT CreateFilterGraph(REFIID iid, void** object);
HRESULT CreateCaptureGraphBuilder(REFIID iid, void** object);
HRESULT CreateSystemDeviceEnum(REFIID iid, void** object);
