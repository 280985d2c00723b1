/*
 * Keeps the driver registries and picks the device behind each camera position. Each driver links
 * itself into a global list when constructed and unlinks itself when destroyed. SelectCamera walks
 * the drivers, asking each for devices by index, and builds labels of the form "#index driver
 * device". A label stored in the configuration selects its device without a dialog. Otherwise the
 * user chooses from a list, and UseCount records how many positions share a device. OpenCameras
 * runs this for each requested position and then starts the chosen devices.
 */
#include "camera/CameraDriver.h"

#include <cstdlib>
#include <exception>

#include <wx/config.h>
#include <wx/msgdlg.h>
#include <wx/translation.h>

#include "camera/CameraTool.h"
#include "camera/ComStartup.h"
#include "camera/WinAPIException.h"
#include "ui/DialogHelpers.h"

// Heads of doubly linked lists threaded through the drivers' Next and Prev. The constructors
// insert at the head, so walks visit the most recently constructed driver first.
BazeCameraDriver* CameraDriverList = nullptr;
BazeManagerDriver* ManagerDriverList = nullptr;

namespace {

constexpr int DefaultWidth = 640;
constexpr int DefaultHeight = 480;
constexpr int DefaultDepth = 24;
// Nulls below this index are gaps; the first null at or above it ends a driver's devices.
constexpr int SkippedMissingDevices = 5;
constexpr int ThresholdPointIndex = 2;
const char* const MessageCaption = wxTRANSLATE("Tamberlo");

template <class Driver> void LinkAtHead(Driver*& head, Driver& driver)
{
    driver.Next = head;
    driver.Prev = nullptr;
    if (head)
        head->Prev = &driver;
    head = &driver;
}

// The head case also clears the new head's Prev. Otherwise the neighbours are joined around the
// driver, whose own links are left as they were.
template <class Driver> void Unlink(Driver*& head, Driver& driver)
{
    if (head == &driver) {
        head = driver.Next;
        if (head)
            head->Prev = nullptr;
        return;
    }
    if (driver.Next)
        driver.Next->Prev = driver.Prev;
    if (driver.Prev)
        driver.Prev->Next = driver.Next;
}

// Any number other than 1 maps to the second group.
wxString CameraGroup(int cameraNumber)
{
    return cameraNumber == 1 ? "/camera1/" : "/camera2/";
}

void ShowWarning(const wxString& text)
{
    wxMessageBox(wxGetTranslation(text), wxGetTranslation(MessageCaption), wxOK | wxICON_EXCLAMATION);
}

// `chosen` takes the position over from `current`.
void MovePosition(CameraDevice* current, CameraDevice& chosen, bool stopUnused)
{
    // Choosing the device the position already has leaves UseCount alone, so it is never counted
    // twice.
    if (&chosen == current)
        return;
    if (current) {
        if (current->UseCount > 0)
            --current->UseCount;
        // The stored-label path passes false. The dialog path stops a device that no position uses
        // any more, with rebuild, so its next Start builds it anew.
        if (stopUnused && current->UseCount < 1)
            current->Stop(true);
    }
    ++chosen.UseCount;
}

struct ModeRequest {
    int width = DefaultWidth;
    int height = DefaultHeight;
    int depth = DefaultDepth;
};

// Applies the configured mode unless another camera position already uses the device in its mode.
void ApplyMode(CameraDevice& device, CameraDevice* current, const ModeRequest& mode)
{
    // When position 2 picks a device that position 1 already uses (UseCount 1, not current), the
    // configured mode is skipped and position 1's mode is kept.
    if (&device != current && device.UseCount > 0)
        return;
    device.SetVideoMode(mode.width, mode.height, mode.depth, 0.0);
}

// Every exception becomes null, which OpenCameras stores as the position's device. Only
// std::exception shows a warning.
CameraDevice* SelectInto(bool force, int cameraNumber, CameraDevice* current)
{
    try {
        return SelectCamera(force, cameraNumber, current);
    } catch (const std::exception& error) {
        ShowWarning(wxString::FromUTF8(error.what()));
    } catch (const ComError&) {
        // A null interface somewhere in the device: the position stays empty.
    }
    return nullptr;
}

} // namespace

BazeCameraDriver::BazeCameraDriver()
{
    LinkAtHead(CameraDriverList, *this);
}

BazeCameraDriver::~BazeCameraDriver()
{
    Unlink(CameraDriverList, *this);
}

const char* BazeCameraDriver::GetName() const
{
    return "??";
}

CameraDevice* BazeCameraDriver::GetDevice(int, int)
{
    return nullptr;
}

BazeManagerDriver::BazeManagerDriver()
{
    LinkAtHead(ManagerDriverList, *this);
}

BazeManagerDriver::~BazeManagerDriver()
{
    Unlink(ManagerDriverList, *this);
}

const char* BazeManagerDriver::GetName() const
{
    return "??";
}

int BazeManagerDriver::GetDevice(int, int)
{
    return 0;
}

LogitechQCamManagerDriver CameraManagerDriver;

// The devices and entries hold COM objects, so they are released before COM is uninitialised.
LogitechQCamManagerDriver::~LogitechQCamManagerDriver()
{
    ReleaseAllDevices();
    if (ComStarted) {
        ComUninitialize();
        ComStarted = false;
    }
}

const char* LogitechQCamManagerDriver::GetName() const
{
    return "Camera: ";
}

CameraDevice* LogitechQCamManagerDriver::GetDevice(int index, int)
{
    // This index drops every device and entry, so the next request enumerates again.
    if (index == ReleaseAllDevicesIndex) {
        ReleaseAllDevices();
        return nullptr;
    }
    // Enumeration happens on demand, again whenever the list is empty, which includes after a
    // failure or when no device was found.
    if (Entries.empty()) {
        try {
            EnumerateDevices();
        } catch (const std::exception&) {
            return nullptr; // tried again at the next request
        } catch (const ComError&) {
            return nullptr;
        }
    }
    // An out-of-range index gives null. With two devices, SelectCamera skips indices 2 to 4 as
    // gaps, and index 5 ends this driver's walk.
    if (index < 0 || static_cast<size_t>(index) >= Entries.size())
        return nullptr;
    const size_t slot = static_cast<size_t>(index);
    if (Devices.size() <= slot)
        Devices.resize(slot + 1);
    // Each slot is opened once and cached. A failed open caches a NoCamera, carrying the error
    // text when there is one, so the device is listed as not working until the devices are
    // released.
    if (!Devices[slot]) {
        try {
            Devices[slot] = std::make_unique<CameraInput>(Entries[slot]);
        } catch (const WinAPIException& error) {
            Devices[slot] = std::make_unique<NoCamera>(error.what());
        } catch (const std::exception&) {
            Devices[slot] = std::make_unique<NoCamera>();
        } catch (const ComError&) {
            Devices[slot] = std::make_unique<NoCamera>();
        }
    }
    return Devices[slot].get();
}

void LogitechQCamManagerDriver::ReleaseAllDevices()
{
    Devices.clear();
    Entries.clear();
}

void LogitechQCamManagerDriver::EnumerateDevices()
{
    // COM starts once per driver and is undone only in the destructor.
    if (!ComStarted) {
        ComInitialize();
        ComStarted = true;
    }
    Entries.clear();
    try {
        ComPtr<ICreateDevEnum> systemEnumerator;
        CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER, IID_ICreateDevEnum,
            systemEnumerator.PutVoid());
        if (!systemEnumerator)
            throw WinAPIException(E_NOINTERFACE, "Failed to create system enumerator");
        ComPtr<IEnumMoniker> monikers;
        const HRESULT hr
            = systemEnumerator->CreateClassEnumerator(CLSID_VideoInputDeviceCategory, monikers.Put(), 0);
        if (FAILED(hr))
            throw WinAPIException(hr, "Failed to create video input class enumerator");
        if (!monikers)
            return; // no devices
        ComPtr<IMoniker> moniker;
        while (monikers->Next(1, moniker.Put(), nullptr) == S_OK) {
            ComPtr<IPropertyBag> bag;
            // A device without a property bag or a string FriendlyName is skipped, so entry
            // indices count only named devices.
            if (FAILED(moniker->BindToStorage(nullptr, nullptr, IID_IPropertyBag, bag.PutVoid())) || !bag)
                continue;
            VARIANT name;
            VariantInit(&name);
            if (SUCCEEDED(bag->Read(L"FriendlyName", &name, nullptr)) && name.vt == VT_BSTR)
                Entries.push_back({moniker, name.bstrVal ? name.bstrVal : L""});
            VariantClear(&name);
        }
    } catch (const std::exception&) {
        throw WinAPIException(E_NOINTERFACE, "Occured exception during camera enumeration");
    } catch (const ComError&) {
        throw WinAPIException(E_NOINTERFACE, "Occured exception during camera enumeration");
    }
}

// Reads the position's driver label and mode from its configuration group, with defaults when
// there is no configuration. It returns the chosen device, or null when none is chosen or the
// chosen one reports a zero size.
CameraDevice* SelectCamera(bool force, int cameraNumber, CameraDevice* current)
{
    ModeRequest mode;
    wxString storedLabel;
    wxConfigBase* config = wxConfigBase::Get(true);
    const wxString group = CameraGroup(cameraNumber);
    if (config) {
        config->SetPath(group);
        config->Read("CameraDriver", &storedLabel, wxString());
        config->Read("width", &mode.width, DefaultWidth);
        config->Read("height", &mode.height, DefaultHeight);
        config->Read("depth", &mode.depth, DefaultDepth);
        // Returns to the parent path, so the later Write names the group in full.
        config->SetPath("../");
    }

    // The labels in the order shown and their devices, from the one walk over all drivers.
    wxArrayString labels;
    std::vector<CameraDevice*> listed;
    int preselected = -1; // the current device
    int firstUnused = -1; // the first device no other position uses
    for (BazeCameraDriver* driver = CameraDriverList; driver; driver = driver->Next) {
        for (int index = 0;; ++index) {
            CameraDevice* device = driver->GetDevice(index, 0);
            if (!device) {
                if (index < SkippedMissingDevices)
                    continue;
                break;
            }
            // The label includes the index. If devices enumerate in a different order, the stored
            // label can point at another device or at none.
            const wxString label = wxString::Format("#%d ", index) + wxString::FromUTF8(driver->GetName())
                + wxString::FromUTF8(device->GetName());
            // A match returns before the remaining drivers are walked. This path does not stop the
            // previous device and does not check the size.
            if (!force && label == storedLabel) {
                ApplyMode(*device, current, mode);
                MovePosition(current, *device, false);
                return device;
            }
            // Preselects the current device. If the current device is not listed, it preselects
            // the first device no position uses, or nothing (-1).
            if (device == current)
                preselected = static_cast<int>(labels.size());
            else if (firstUnused < 0 && device->UseCount < 1)
                firstUnused = static_cast<int>(labels.size());
            labels.Add(label);
            listed.push_back(device);
        }
    }

    CameraDevice* chosen = nullptr;
    // With force, the dialog appears even for zero or one listed device.
    if (labels.size() > 1 || force) {
        const int choice = ChooseFromList(labels, wxGetTranslation("Select camera:"),
            wxGetTranslation("Available Camera Devices"), preselected >= 0 ? preselected : firstUnused);
        // A cancelled or invalid choice keeps the current device when forced, and empties the
        // position otherwise.
        if (choice < 0 || static_cast<size_t>(choice) >= listed.size())
            return force ? current : nullptr;
        chosen = listed[static_cast<size_t>(choice)];
        if (config)
            config->Write(group + "CameraDriver", labels[static_cast<size_t>(choice)]);
    } else if (labels.size() == 1) {
        chosen = listed.front();
    }
    if (!chosen)
        return nullptr;

    ApplyMode(*chosen, current, mode);
    MovePosition(current, *chosen, true);
    // A zero width or height, as NoCamera reports, draws a warning and leaves the position empty.
    if (std::abs(chosen->GetHeight()) == 0 || std::abs(chosen->GetWidth()) == 0) {
        ShowWarning(wxTRANSLATE("Selected camera does not work properly!"));
        return nullptr;
    }
    return chosen;
}

void OpenCameras(CamRtExec* exec, int flags)
{
    // The flags choose which positions are selected again. Both positions are started afterwards,
    // whether or not they were reselected.
    CameraTool& tool1 = exec->Tool1;
    CameraTool& tool2 = exec->Tool2;
    const bool force = (flags & ForceCameraDialog) != 0;
    if (flags & OpenCameraOne)
        tool1.Device = SelectInto(force, 1, tool1.Device);
    if (flags & OpenCameraTwo)
        tool2.Device = SelectInto(force, 2, tool2.Device);
    if (tool1.Device) {
        // ThresholdRef is refreshed from the first position's point whenever that position has a
        // device.
        exec->ThresholdRef = tool1.GetPoint(ThresholdPointIndex);
        tool1.Device->Start();
    }
    // A device shared by both positions is started only once.
    if (tool2.Device && tool2.Device != tool1.Device)
        tool2.Device->Start();
}
