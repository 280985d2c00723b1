#pragma once

// Video-input devices reach the system device enumerator through providers. The enumerator lists
// the providers' devices by rank (lower first; equal ranks in registration order): real cameras,
// then synthetic ones.

#include "platform/com/Com.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

struct VideoInputDevice {
    std::wstring friendlyName; // "FriendlyName" of the property bag
    std::wstring devicePath; // "DevicePath"
    // The moniker's BindToObject: a new capture filter's interface `iid`, or a failure.
    std::function<HRESULT(REFIID iid, void** object)> createFilter;
};

class VideoInputDeviceProvider {
public:
    virtual ~VideoInputDeviceProvider() = default;
    // Appends the provider's devices in order. A failure fails the whole enumeration with it.
    // Called on the thread that enumerates, each time it enumerates.
    virtual HRESULT ListDevices(std::vector<VideoInputDevice>& devices) = 0;
};

inline constexpr int HardwareDeviceRank = 100;
inline constexpr int SyntheticDeviceRank = 200;

// Keeps a provider registered for its lifetime. Thread-safe.
class DeviceProviderRegistration {
public:
    DeviceProviderRegistration(int rank, std::shared_ptr<VideoInputDeviceProvider> provider);
    ~DeviceProviderRegistration();
    DeviceProviderRegistration(const DeviceProviderRegistration&) = delete;
    DeviceProviderRegistration& operator=(const DeviceProviderRegistration&) = delete;

private:
    std::shared_ptr<VideoInputDeviceProvider> provider_;
};

// Every registered provider's devices, in order; the first provider failure ends the listing.
HRESULT ListVideoInputDevices(std::vector<VideoInputDevice>& devices);
