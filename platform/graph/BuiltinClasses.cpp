/*
 * Lists each built-in COM class id with the factory function that creates it.
 */
#include "platform/internal/BuiltinClasses.h"

#include "platform/dshow/DShow.h"
#include "platform/mjpeg/MjpegDecoderFilter.h"

std::span<const BuiltinClass> BuiltinComClasses()
{
    // Static storage keeps the array alive after the returned span leaves this function.
    static constexpr BuiltinClass classes[] = {
        {CLSID_FilterGraph, CreateFilterGraph},
        {CLSID_CaptureGraphBuilder2, CreateCaptureGraphBuilder},
        {CLSID_SystemDeviceEnum, CreateSystemDeviceEnum},
        {CLSID_MjpegDec, CreateMjpegDecoder},
    };
    return classes;
}
