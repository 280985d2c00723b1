/*
 * Checks the system device enumerator for the video input category, which gathers devices from
 * providers registered through DeviceProviderRegistration. The enumerator lists hardware-rank
 * providers before synthetic ones and keeps registration order within a rank, and a failure from
 * any provider fails the whole call. Each listed device becomes a moniker whose property bag
 * answers FriendlyName and DevicePath and whose BindToObject runs the device's factory.
 * Registrations end with their scope, so each test sees only the providers it adds. The last test
 * reads synthetic cameras from the environment inside a child process.
 */
#include "GraphTestFilters.h"

#include "platform/graph/DeviceProvider.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace {

// Reports one device per name, with path "test:" plus the name and a factory that builds a
// TestRenderer accepting no subtypes, then returns result_ even when it has listed devices.
class ListProvider final : public VideoInputDeviceProvider {
public:
    ListProvider(std::vector<std::wstring> names, HRESULT result = S_OK)
        : names_(std::move(names))
        , result_(result)
    {
    }
    HRESULT ListDevices(std::vector<VideoInputDevice>& devices) override
    {
        for (const std::wstring& name : names_)
            devices.push_back({name, L"test:" + name, [](REFIID iid, void** object) {
                                   return CreateUnknownObject<TestRenderer>(
                                       iid, object, std::vector<GUID> {});
                               }});
        return result_;
    }

private:
    std::vector<std::wstring> names_;
    HRESULT result_;
};

// Creates a new enumerator on each call; a creation error fails the test but still returns the
// empty pointer.
ComPtr<ICreateDevEnum> SystemEnumerator()
{
    ComPtr<ICreateDevEnum> enumerator;
    EXPECT_EQ(CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER, IID_ICreateDevEnum,
                  enumerator.PutVoid()),
        S_OK);
    return enumerator;
}

// The friendly names the way the camera driver reads them.
std::vector<std::wstring> FriendlyNames(IEnumMoniker* monikers)
{
    std::vector<std::wstring> names;
    for (;;) {
        ComPtr<IMoniker> moniker;
        ULONG fetched = 0;
        // Next stops giving S_OK once the list is used up, which ends the loop; each pass declares
        // a fresh ComPtr, so each moniker is released when its pass ends.
        if (monikers->Next(1, moniker.Put(), &fetched) != S_OK)
            break;
        ComPtr<IPropertyBag> bag;
        // A moniker without a property bag is skipped rather than ending the list.
        if (FAILED(moniker->BindToStorage(nullptr, nullptr, IID_IPropertyBag, bag.PutVoid())))
            continue;
        VARIANT name;
        VariantInit(&name);
        // Only string names are kept; VariantClear then frees whatever Read left in the VARIANT.
        if (SUCCEEDED(bag->Read(L"FriendlyName", &name, nullptr)) && name.vt == VT_BSTR)
            names.emplace_back(name.bstrVal);
        VariantClear(&name);
    }
    return names;
}

TEST(SystemDeviceEnum, NoDeviceGivesSFalseAndNull)
{
    ComPtr<IEnumMoniker> monikers;
    // With no provider offering a device, the enumerator returns S_FALSE and hands back no
    // enumerator, and an empty provider changes neither result.
    EXPECT_EQ(SystemEnumerator()->CreateClassEnumerator(CLSID_VideoInputDeviceCategory, monikers.Put(), 0),
        S_FALSE);
    EXPECT_FALSE(monikers);
    DeviceProviderRegistration empty(
        SyntheticDeviceRank, std::make_shared<ListProvider>(std::vector<std::wstring> {}));
    EXPECT_EQ(SystemEnumerator()->CreateClassEnumerator(CLSID_VideoInputDeviceCategory, monikers.Put(), 0),
        S_FALSE);
    EXPECT_FALSE(monikers);
}

TEST(SystemDeviceEnum, ListsProvidersByRankThenRegistration)
{
    DeviceProviderRegistration synthetic(SyntheticDeviceRank,
        std::make_shared<ListProvider>(std::vector<std::wstring> {L"Synthetic 1", L"Synthetic 2"}));
    DeviceProviderRegistration hardware(
        HardwareDeviceRank, std::make_shared<ListProvider>(std::vector<std::wstring> {L"USB Kamera \u010d"}));
    DeviceProviderRegistration later(
        SyntheticDeviceRank, std::make_shared<ListProvider>(std::vector<std::wstring> {L"Synthetic 3"}));
    ComPtr<IEnumMoniker> monikers;
    ASSERT_EQ(
        SystemEnumerator()->CreateClassEnumerator(CLSID_VideoInputDeviceCategory, monikers.Put(), 0), S_OK);
    // The hardware provider comes first although it was registered second; the two synthetic
    // providers follow in registration order, giving Synthetic 1, 2 and then 3.
    EXPECT_EQ(FriendlyNames(monikers.Get()),
        (std::vector<std::wstring> {L"USB Kamera \u010d", L"Synthetic 1", L"Synthetic 2", L"Synthetic 3"}));
    ASSERT_EQ(monikers->Reset(), S_OK);
    // After Reset, skipping three devices leaves only the fourth.
    EXPECT_EQ(monikers->Skip(3), S_OK);
    EXPECT_EQ(FriendlyNames(monikers.Get()), (std::vector<std::wstring> {L"Synthetic 3"}));

    ComPtr<IEnumMoniker> other;
    // Providers answer only the video input category; any other CLSID gets S_FALSE and no
    // enumerator.
    EXPECT_EQ(SystemEnumerator()->CreateClassEnumerator(CLSID_MjpegDec, other.Put(), 0), S_FALSE);
    EXPECT_FALSE(other);
}

TEST(SystemDeviceEnum, ProviderFailureFailsTheEnumeration)
{
    DeviceProviderRegistration working(
        HardwareDeviceRank, std::make_shared<ListProvider>(std::vector<std::wstring> {L"A"}));
    DeviceProviderRegistration failing(
        SyntheticDeviceRank, std::make_shared<ListProvider>(std::vector<std::wstring> {}, E_FAIL));
    ComPtr<IEnumMoniker> monikers;
    // The synthetic provider's E_FAIL is returned even though the hardware provider listed a
    // device, and no partial enumerator is handed out.
    EXPECT_EQ(
        SystemEnumerator()->CreateClassEnumerator(CLSID_VideoInputDeviceCategory, monikers.Put(), 0), E_FAIL);
    EXPECT_FALSE(monikers);
}

TEST(SystemDeviceEnum, MonikerBindsToTheFilterAndItsPropertyBag)
{
    const int filtersBefore = liveTestFilters;
    DeviceProviderRegistration provider(
        HardwareDeviceRank, std::make_shared<ListProvider>(std::vector<std::wstring> {L"Cam"}));
    ComPtr<IEnumMoniker> monikers;
    ASSERT_EQ(
        SystemEnumerator()->CreateClassEnumerator(CLSID_VideoInputDeviceCategory, monikers.Put(), 0), S_OK);
    ComPtr<IMoniker> moniker;
    ULONG fetched = 0;
    ASSERT_EQ(monikers->Next(1, moniker.Put(), &fetched), S_OK);
    EXPECT_EQ(fetched, 1u);
    ComPtr<IMoniker> none;
    // There is only one device, so the second Next returns S_FALSE and reports zero fetched.
    EXPECT_EQ(monikers->Next(1, none.Put(), &fetched), S_FALSE);
    EXPECT_EQ(fetched, 0u);

    ComPtr<IPropertyBag> bag;
    ASSERT_EQ(moniker->BindToStorage(nullptr, nullptr, IID_IPropertyBag, bag.PutVoid()), S_OK);
    const struct {
        const wchar_t* property;
        HRESULT expected;
        std::wstring value;
    } cases[] = {
        {L"FriendlyName", S_OK, L"Cam"},
        {L"DevicePath", S_OK, L"test:Cam"},
        {L"CLSID", E_INVALIDARG, L""},
    };
    for (const auto& c : cases) {
        VARIANT value;
        VariantInit(&value);
        // Unknown properties give E_INVALIDARG and leave the VARIANT as VT_EMPTY.
        EXPECT_EQ(bag->Read(c.property, &value, nullptr), c.expected);
        EXPECT_EQ(value.vt, c.expected == S_OK ? VT_BSTR : VT_EMPTY);
        if (value.vt == VT_BSTR) {
            EXPECT_EQ(std::wstring(value.bstrVal), c.value);
        }
        VariantClear(&value);
    }
    ComPtr<IBaseFilter> storageAsFilter;
    // BindToStorage offers only the property bag, not the filter.
    EXPECT_EQ(
        moniker->BindToStorage(nullptr, nullptr, IID_IBaseFilter, storageAsFilter.PutVoid()), E_NOINTERFACE);

    ComPtr<IBaseFilter> filter;
    // BindToObject runs the device's factory, so a new TestRenderer exists until filter is
    // released.
    ASSERT_EQ(moniker->BindToObject(nullptr, nullptr, IID_IBaseFilter, filter.PutVoid()), S_OK);
    CLSID clsid {};
    EXPECT_EQ(filter->GetClassID(&clsid), S_OK);
    EXPECT_TRUE(clsid == TestRenderer::Clsid);
    EXPECT_EQ(liveTestFilters, filtersBefore + 1);
    filter.Reset();
    EXPECT_EQ(liveTestFilters, filtersBefore);
}

// A distinct failure code, so the check below can tell the factory's own result apart from a
// generic failure.
constexpr HRESULT AccessDenied = MakeResult(0x80070005u);

TEST(SystemDeviceEnum, BindFailureReachesTheCaller)
{
    class FailingProvider final : public VideoInputDeviceProvider {
    public:
        HRESULT ListDevices(std::vector<VideoInputDevice>& devices) override
        {
            devices.push_back({L"Broken", L"", [](REFIID, void**) { return AccessDenied; }});
            return S_OK;
        }
    };
    DeviceProviderRegistration provider(HardwareDeviceRank, std::make_shared<FailingProvider>());
    ComPtr<IEnumMoniker> monikers;
    ASSERT_EQ(
        SystemEnumerator()->CreateClassEnumerator(CLSID_VideoInputDeviceCategory, monikers.Put(), 0), S_OK);
    ComPtr<IMoniker> moniker;
    // A null fetched pointer is accepted when asking for one moniker.
    ASSERT_EQ(monikers->Next(1, moniker.Put(), nullptr), S_OK);
    // A non-null start value, so the check after binding shows that a failed bind writes null to
    // the out pointer.
    IBaseFilter* filter = reinterpret_cast<IBaseFilter*>(1);
    EXPECT_EQ(moniker->BindToObject(nullptr, nullptr, IID_IBaseFilter, reinterpret_cast<void**>(&filter)),
        AccessDenied);
    EXPECT_EQ(filter, nullptr);
}

// The environment is read once per process, so the check runs in a fresh child process (started
// anew, not forked from this one, which earlier tests may have let read it already).
TEST(SystemDeviceEnum, ListsTheSyntheticCamerasTheEnvironmentAsksFor)
{
    // The threadsafe style runs the death test by starting the test binary afresh; the old style
    // is restored afterwards so other death tests keep theirs.
    const std::string style = GTEST_FLAG_GET(death_test_style);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto listFromEnvironment = [] {
        // This runs only in the child, so the parent process never reads the variable; the
        // expected list below asks for Cam A and Cam B.
        setenv("PELORIN_SYNTHETIC_CAMERAS", "Cam A=YUY2:64x48@30;Cam B=I420:64x48@15,RGB24:32x24@5", 1);
        ComPtr<IEnumMoniker> monikers;
        const bool listed
            = SystemEnumerator()->CreateClassEnumerator(CLSID_VideoInputDeviceCategory, monikers.Put(), 0)
            == S_OK;
        const bool expected
            = listed && FriendlyNames(monikers.Get()) == std::vector<std::wstring> {L"Cam A", L"Cam B"};
        // _Exit ends the child at once with the result as its exit code, skipping normal teardown.
        std::_Exit(expected ? 0 : 1);
    };
    // Only the exit code is checked; an empty pattern accepts any error output.
    EXPECT_EXIT(listFromEnvironment(), testing::ExitedWithCode(0), "");
    GTEST_FLAG_SET(death_test_style, style);
}

} // namespace
