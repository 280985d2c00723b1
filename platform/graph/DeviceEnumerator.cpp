/*
 * Lets the system device enumerator list video-input devices from registered providers. A
 * DeviceProviderRegistration inserts its provider into a rank-sorted global list.
 * ListVideoInputDevices snapshots that list and asks each provider for devices.
 * CreateClassEnumerator turns the result into a moniker enumerator, and each moniker holds its own
 * copy of the device for BindToObject and the property bag.
 */
#include "platform/com/ComObject.h"
#include "platform/com/ComPtr.h"
#include "platform/dshow/DShow.h"
#include "platform/graph/DeviceProvider.h"
#include "platform/internal/BuiltinClasses.h"
#include "platform/synthetic/SyntheticDevices.h"

#include <algorithm>
#include <mutex>
#include <string_view>

namespace {

struct RankedProvider {
    int rank;
    std::shared_ptr<VideoInputDeviceProvider> provider;
};

std::mutex providersMutex; // guards Providers()
// A function-local static is constructed on first use, so a registration made during static
// initialization elsewhere still finds the vector ready.
std::vector<RankedProvider>& Providers()
{
    static std::vector<RankedProvider> providers;
    return providers;
}

class DevicePropertyBag final : public ComObject<IPropertyBag> {
public:
    explicit DevicePropertyBag(VideoInputDevice device)
        : device_(std::move(device))
    {
    }

    HRESULT Read(LPCOLESTR name, VARIANT* value, IErrorLog*) override
    {
        if (!name || !value)
            return E_POINTER;
        const std::wstring_view key(name);
        // Only "FriendlyName" and "DevicePath" are known, matched case-sensitively; any other name
        // gives E_INVALIDARG.
        const std::wstring* text = key == L"FriendlyName" ? &device_.friendlyName
            : key == L"DevicePath"                        ? &device_.devicePath
                                                          : nullptr;
        if (!text)
            return E_INVALIDARG;
        // Each read hands the caller a newly allocated BSTR to free.
        BSTR copy = SysAllocString(text->c_str());
        if (!copy)
            return E_OUTOFMEMORY;
        value->vt = VT_BSTR;
        value->bstrVal = copy;
        return S_OK;
    }

private:
    VideoInputDevice device_;
};

class DeviceMoniker final : public ComObject<IMoniker> {
public:
    explicit DeviceMoniker(VideoInputDevice device)
        : device_(std::move(device))
    {
    }

    HRESULT BindToObject(IBindCtx*, IMoniker*, REFIID iid, void** object) override
    {
        if (!object)
            return E_POINTER;
        *object = nullptr;
        // A device without a factory cannot be bound and gives E_FAIL.
        if (!device_.createFilter)
            return E_FAIL;
        const HRESULT hr = device_.createFilter(iid, object);
        // A failing factory cannot leave a partly written pointer behind.
        if (FAILED(hr))
            *object = nullptr;
        return hr;
    }

    HRESULT BindToStorage(IBindCtx*, IMoniker*, REFIID iid, void** object) override
    {
        if (!object)
            return E_POINTER;
        *object = nullptr;
        if (iid != IID_IPropertyBag)
            return E_NOINTERFACE;
        // The property bag receives its own copy of the device.
        return CreateComObject<DevicePropertyBag>(iid, object, device_);
    }

private:
    VideoInputDevice device_;
};

class DeviceMonikerEnumerator final : public ComObject<IEnumMoniker> {
public:
    explicit DeviceMonikerEnumerator(std::vector<VideoInputDevice> devices)
        : devices_(std::move(devices))
    {
    }

    HRESULT Next(ULONG count, IMoniker** monikers, ULONG* fetched) override
    {
        // fetched may be omitted only when asking for a single moniker.
        if (!monikers || (count > 1 && !fetched))
            return E_POINTER;
        ULONG done = 0;
        while (done < count && position_ < devices_.size()) {
            const HRESULT hr = CreateComObject<DeviceMoniker>(
                IID_IMoniker, reinterpret_cast<void**>(&monikers[done]), devices_[position_]);
            if (FAILED(hr))
                break;
            ++position_;
            ++done;
        }
        if (fetched)
            *fetched = done;
        // Example: with three devices and position_ at 2, Next(2) returns one moniker, fetched 1
        // and S_FALSE.
        return done == count ? S_OK : S_FALSE;
    }
    HRESULT Skip(ULONG count) override
    {
        // position_ never passes devices_.size(), because Next and Skip advance at most to the
        // end, so this cannot wrap.
        const size_t left = devices_.size() - position_;
        position_ += std::min<size_t>(count, left);
        // Example: with three devices at position 1, Skip(5) moves to 3 and returns S_FALSE.
        return count <= left ? S_OK : S_FALSE;
    }
    HRESULT Reset() override
    {
        position_ = 0;
        return S_OK;
    }

private:
    std::vector<VideoInputDevice> devices_;
    size_t position_ = 0;
};

class SystemDeviceEnum final : public ComObject<ICreateDevEnum> {
public:
    HRESULT CreateClassEnumerator(REFCLSID category, IEnumMoniker** monikers, DWORD) override
    {
        if (!monikers)
            return E_POINTER;
        *monikers = nullptr;
        // An unknown category, like an empty list, returns S_FALSE and leaves the enumerator null.
        if (category != CLSID_VideoInputDeviceCategory)
            return S_FALSE;
        std::vector<VideoInputDevice> devices;
        // The devices are listed at this call; the enumerator does not see providers registered or
        // removed later.
        const HRESULT hr = ListVideoInputDevices(devices);
        if (FAILED(hr))
            return hr;
        if (devices.empty())
            return S_FALSE;
        return CreateComObject<DeviceMonikerEnumerator>(
            IID_IEnumMoniker, reinterpret_cast<void**>(monikers), std::move(devices));
    }
};

} // namespace

DeviceProviderRegistration::DeviceProviderRegistration(
    int rank, std::shared_ptr<VideoInputDeviceProvider> provider)
    : provider_(std::move(provider))
{
    std::lock_guard lock(providersMutex);
    auto& providers = Providers();
    // upper_bound places the new entry after every equal rank. Example: with ranks 100 and 200, a
    // new 200 goes last and a new 100 goes between them.
    const auto position = std::upper_bound(providers.begin(), providers.end(), rank,
        [](int wanted, const RankedProvider& entry) { return wanted < entry.rank; });
    providers.insert(position, {rank, provider_});
}

DeviceProviderRegistration::~DeviceProviderRegistration()
{
    std::lock_guard lock(providersMutex);
    auto& providers = Providers();
    // Entries are matched by provider pointer identity.
    providers.erase(std::find_if(providers.begin(), providers.end(),
        [this](const auto& entry) { return entry.provider == provider_; }));
}

HRESULT ListVideoInputDevices(std::vector<VideoInputDevice>& devices)
{
    std::vector<RankedProvider> providers;
    {
        std::lock_guard lock(providersMutex);
        // The list is copied under the lock and the providers are called without it, so a slow or
        // re-entrant provider does not hold up registration. The copied shared_ptrs keep a
        // provider that unregisters meanwhile alive for its call.
        providers = Providers();
    }
    for (const RankedProvider& entry : providers) {
        const HRESULT hr = entry.provider->ListDevices(devices);
        // Devices already appended by earlier providers stay in the vector when a later provider
        // fails.
        if (FAILED(hr))
            return hr;
    }
    return S_OK;
}

HRESULT CreateSystemDeviceEnum(REFIID iid, void** object)
{
    // The cameras PELORIN_SYNTHETIC_CAMERAS asks for are listed from the first enumerator on.
    RegisterSyntheticCamerasFromEnvironment();
    return CreateComObject<SystemDeviceEnum>(iid, object);
}
