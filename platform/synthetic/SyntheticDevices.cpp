/*
 * Lists a fixed set of synthetic camera configurations as video-input devices through a ranked
 * device provider. The registration owns a shared State; the provider holds a strong reference to
 * it, while each device's bind callback holds only a weak one, so a bind after the registration
 * has ended fails with E_FAIL. Binding creates a new capture filter from that camera's
 * configuration and can record it in State so tests can fetch it.
 */
#include "platform/synthetic/SyntheticDevices.h"

#include <cstdlib>
#include <mutex>

#include "platform/com/ComPtr.h"
#include "platform/graph/DeviceProvider.h"
#include "platform/synthetic/SyntheticCaptureFilter.h"

constexpr const char* SyntheticCamerasVariable = "PELORIN_SYNTHETIC_CAMERAS";

// The camera list and keepBoundFilters are set once in the constructor and only read afterwards,
// so only bound needs the mutex.
struct SyntheticCameraRegistration::State {
    std::vector<SyntheticCameraConfig> cameras;
    bool keepBoundFilters = true;
    mutable std::mutex mutex; // guards bound
    std::vector<ComPtr<IBaseFilter>> bound; // the last filter of each camera
};

namespace {

class SyntheticCameraProvider : public VideoInputDeviceProvider {
public:
    explicit SyntheticCameraProvider(std::shared_ptr<SyntheticCameraRegistration::State> state)
        : state_(std::move(state))
    {
    }

    HRESULT ListDevices(std::vector<VideoInputDevice>& devices) override
    {
        for (size_t index = 0; index < state_->cameras.size(); ++index) {
            const SyntheticCameraConfig& camera = state_->cameras[index];
            std::weak_ptr<SyntheticCameraRegistration::State> weak = state_;
            // Paths are one-based, so the first camera is synthetic:1. The callback captures the
            // zero-based index, which stays valid because the camera list never changes. Devices
            // are appended to whatever the vector already holds.
            devices.push_back({camera.friendlyName, L"synthetic:" + std::to_wstring(index + 1),
                [weak, index](REFIID iid, void** object) { return Bind(weak, index, iid, object); }});
        }
        return S_OK;
    }

private:
    static HRESULT Bind(const std::weak_ptr<SyntheticCameraRegistration::State>& weak, size_t index,
        REFIID iid, void** object)
    {
        const std::shared_ptr<SyntheticCameraRegistration::State> state = weak.lock();
        if (!state)
            return E_FAIL; // the registration has ended
        ComPtr<IBaseFilter> filter;
        const HRESULT hr
            = CreateSyntheticCaptureFilter(state->cameras[index], IID_IBaseFilter, filter.PutVoid());
        if (FAILED(hr))
            return hr;
        if (state->keepBoundFilters) {
            std::lock_guard lock(state->mutex);
            // bound was sized to the camera count, so the index is in range; a later bind of the
            // same camera replaces and releases the earlier filter.
            state->bound[index] = filter;
        }
        return filter->QueryInterface(iid, object);
    }

    std::shared_ptr<SyntheticCameraRegistration::State> state_;
};

} // namespace

SyntheticCameraRegistration::SyntheticCameraRegistration(
    std::vector<SyntheticCameraConfig> cameras, bool keepBoundFilters)
    : state_(std::make_shared<State>())
{
    state_->cameras = std::move(cameras);
    state_->keepBoundFilters = keepBoundFilters;
    state_->bound.resize(state_->cameras.size());
    registration_ = std::make_unique<DeviceProviderRegistration>(
        SyntheticDeviceRank, std::make_shared<SyntheticCameraProvider>(state_));
}

SyntheticCameraRegistration::~SyntheticCameraRegistration() = default;

SyntheticCaptureFilter* SyntheticCameraRegistration::BoundFilter(size_t camera) const
{
    std::lock_guard lock(state_->mutex);
    if (camera >= state_->bound.size() || !state_->bound[camera])
        return nullptr;
    return static_cast<SyntheticCaptureFilter*>(state_->bound[camera].Get());
}

size_t SyntheticCameraRegistration::CameraCount() const
{
    return state_->cameras.size();
}

size_t RegisterSyntheticCamerasFromEnvironment()
{
    // A function-local static is initialised once even with concurrent callers, and later calls
    // reuse its count. An unset variable, a list the parser rejects or an empty list leaves it
    // null; bound filters are not kept.
    static const std::unique_ptr<SyntheticCameraRegistration> registration = [] {
        const char* text = std::getenv(SyntheticCamerasVariable);
        std::optional<std::vector<SyntheticCameraConfig>> cameras;
        if (text != nullptr)
            cameras = ParseSyntheticCameraList(text);
        return cameras && !cameras->empty()
            ? std::make_unique<SyntheticCameraRegistration>(std::move(*cameras), false)
            : nullptr;
    }();
    return registration ? registration->CameraCount() : 0;
}
