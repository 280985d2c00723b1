/*
 * Finds the capture nodes a V4l2Access reaches, names them, and registers a provider that offers
 * each one as a video-input device whose factory creates a capture filter for its path.
 * ListV4l2Devices opens every node, keeps those whose identity says capture, and adds the bus to
 * card names that more than one device shares. ProgramV4l2Access builds the process-wide access
 * once, with fake cameras only when the count variable reads as a whole number from 1 to 8.
 * RegisterV4l2CamerasOnce registers a provider over that access once and reports how many devices
 * are listed at the time of the call.
 */
#include "platform/v4l2/V4l2Devices.h"

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <map>

#include "platform/graph/DeviceProvider.h"
#include "platform/v4l2/FakeV4l2Device.h"

namespace {

constexpr const char* FakeCamerasVariable = "PELORIN_FAKE_V4L2";
constexpr const char* FakePlugSwitchVariable = "PELORIN_FAKE_V4L2_UNPLUGGED";
constexpr int LargestFakeCameraCount = 8;

class V4l2DeviceProvider : public VideoInputDeviceProvider {
public:
    V4l2DeviceProvider(std::shared_ptr<V4l2Access> access, V4l2FilterOptions options)
        : access_(std::move(access))
        , options_(options)
    {
    }

    HRESULT ListDevices(std::vector<VideoInputDevice>& devices) override
    {
        // Each call enumerates the nodes again, so the list matches the devices present at that
        // moment.
        for (const V4l2DeviceName& device : ListV4l2Devices(*access_)) {
            devices.push_back({WideFromUtf8(device.name), WideFromUtf8(device.path),
                [access = access_, path = device.path, options = options_](REFIID iid, void** object) {
                    return CreateV4l2CaptureFilter(access, path, options, iid, object);
                }});
        }
        return S_OK;
    }

private:
    std::shared_ptr<V4l2Access> access_;
    V4l2FilterOptions options_;
};

} // namespace

std::vector<V4l2DeviceName> ListV4l2Devices(V4l2Access& access)
{
    struct Found {
        std::string path;
        V4l2Device::Identity identity;
    };
    std::vector<Found> found;
    // The no-op deleter lets Open take the caller's access without owning it; every device opened
    // below is destroyed within its loop iteration, so none outlives `access`.
    std::shared_ptr<V4l2Access> borrowed(&access, [](V4l2Access*) {});
    for (const std::string& path : access.NodePaths()) {
        const std::unique_ptr<V4l2Device> device = V4l2Device::Open(borrowed, path);
        if (!device)
            continue;
        const std::optional<V4l2Device::Identity> identity = device->QueryIdentity();
        if (identity && identity->capture)
            found.push_back({path, *identity});
    }
    // Counts devices per card name, including the empty name. For example, two nodes whose card is
    // "Cam", on buses "usb-1" and "usb-2", become "Cam (usb-1)" and "Cam (usb-2)".
    std::map<std::string, int> sharing;
    for (const Found& device : found)
        ++sharing[device.identity.card];
    std::vector<V4l2DeviceName> names;
    for (const Found& device : found) {
        std::string name = device.identity.card.empty() ? device.path : device.identity.card;
        if (sharing[device.identity.card] > 1)
            name.append(" (")
                .append(device.identity.bus.empty() ? device.path : device.identity.bus)
                .append(")");
        names.push_back({device.path, std::move(name)});
    }
    return names;
}

V4l2CameraRegistration::V4l2CameraRegistration(std::shared_ptr<V4l2Access> access, V4l2FilterOptions options)
    : registration_(std::make_unique<DeviceProviderRegistration>(
        HardwareDeviceRank, std::make_shared<V4l2DeviceProvider>(std::move(access), options)))
{
}

V4l2CameraRegistration::~V4l2CameraRegistration() = default;

std::shared_ptr<V4l2Access> ProgramV4l2Access()
{
    // A function-local static is initialised once per process, even when several threads call at
    // the same time.
    static const std::shared_ptr<V4l2Access> access = []() -> std::shared_ptr<V4l2Access> {
        const char* text = std::getenv(FakeCamerasVariable);
        int count = 0;
        if (text != nullptr) {
            const char* end = text + std::strlen(text);
            // from_chars rejects leading spaces and signs, and the check that `stop` equals `end`
            // rejects trailing text: "3" gives three cameras, while "3x", "0" and "9" fall back to
            // the real access.
            const auto [stop, error] = std::from_chars(text, end, count);
            const char* plugSwitch = std::getenv(FakePlugSwitchVariable);
            if (error == std::errc() && stop == end && count > 0 && count <= LargestFakeCameraCount)
                return std::make_shared<FakeV4l2Access>(
                    DefaultFakeCameras(count), plugSwitch != nullptr ? plugSwitch : "");
        }
        return CurrentV4l2Access();
    }();
    return access;
}

size_t RegisterV4l2CamerasOnce()
{
    // The registration lives until the process exits, so the provider is registered once; later
    // calls only list the devices again, which opens every node.
    static const V4l2CameraRegistration registration(ProgramV4l2Access());
    return ListV4l2Devices(*ProgramV4l2Access()).size();
}
