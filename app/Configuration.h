#pragma once

// The configuration file pelorin.ini: where it lives, the store over it, and every group and key
// the main window reads and writes. Numbers are written and read with a dot whatever the locale;
// integers as decimal text, floating point in the C "%g" form, booleans as 1 and 0. A value that
// does not parse counts as absent. GUI thread.

#include <wx/confbase.h>
#include <wx/gdicmn.h>
#include <wx/string.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

class wxFileConfig;

inline constexpr char ConfigFileName[] = "pelorin.ini";
inline constexpr char ConfigVendorName[] = "Q&ZWARE";
inline constexpr char ConfigAppName[] = "Pelorine";

// True when at start-up the file had neither the group "/HwSetting" nor "/MainFrame"; cleared by
// "Save Config".
extern bool ConfigFileMissing;

// The user's profile directory: $HOME, else the password database's home, else empty.
std::string UserProfileDirectory();
// `directory` + "/" (unless it ends with "/" or "\") + "pelorin.ini"; empty for an empty directory.
std::string ConfigFilePath(const std::string& directory);

// The store over `path`, read now and written when flushed or deleted; an empty path means
// "pelorin.ini" in the current directory.
std::unique_ptr<wxFileConfig> MakeConfigStore(const std::string& path);

// Neither "/HwSetting" nor "/MainFrame" holds a key. A group counts only with keys: reading a key
// makes the store create its group.
bool ConfigGroupsMissing(wxConfigBase& config);
// Both "/HwSetting" and "/MainFrame" hold keys.
bool ConfigGroupsComplete(wxConfigBase& config);

// Reads of one key (a path relative to the current group, or absolute). Integers: the whole
// trimmed text as a decimal integer within int; floating point: a finite C-locale number.
// Anything else gives the default.
int ReadConfigInt(const wxConfigBase& config, const wxString& key, int defaultValue);
double ReadConfigDouble(const wxConfigBase& config, const wxString& key, double defaultValue);
// Writes `value` in the C "%g" form (30 for 30.0, 29.97 for 29.97).
void WriteConfigDouble(wxConfigBase& config, const wxString& key, double value);

// Enters a group by its absolute path for the lifetime of the object, then goes back up one level.
class ConfigGroup {
public:
    ConfigGroup(wxConfigBase& config, const wxString& absolutePath);
    ~ConfigGroup();
    ConfigGroup(const ConfigGroup&) = delete;
    ConfigGroup& operator=(const ConfigGroup&) = delete;

private:
    wxConfigBase& config_;
};

inline constexpr int DefaultThresholdSetting = 220;
inline constexpr int DefaultCameraWidth = 640;
inline constexpr int DefaultCameraHeight = 480;
inline constexpr int DefaultCamera1Depth = 24;
inline constexpr int DefaultCamera2Depth = 8;

// A camera's mode as stored under "/camera1/" or "/camera2/". A frame rate of 0 keeps the
// device's rate (and is not written).
struct CameraModeSettings {
    int width = DefaultCameraWidth;
    int height = DefaultCameraHeight; // negative for top-down frames
    int depth = DefaultCamera1Depth;
    double frameRate = 0.0;
};

// A device's mode as it stands.
struct DeviceMode {
    int width = 0;
    int height = 0;
    int depth = 0;
    double frameRate = 0.0; // the current rate
};

// Whether a device must be re-moded to `wanted`: another width, |height| or depth, or, all three
// equal, a wanted rate above 0 that is more than 0.001 off the device's current rate.
bool ModeDiffers(const DeviceMode& device, const CameraModeSettings& wanted);

// A preview's view mode and flags, taken as stored (no range checks).
struct PreviewSettings {
    int viewMode = 0;
    int flipV = 0;
    int flipH = 0;
};

inline constexpr int DefaultWindowX = 50;
inline constexpr int DefaultWindowY = 50;
inline constexpr int DefaultWindowWidth = 510;
inline constexpr int DefaultWindowHeight = 430;

// The main window's position and size ("/MainFrame").
struct WindowGeometry {
    int x = DefaultWindowX;
    int y = DefaultWindowY;
    int width = DefaultWindowWidth;
    int height = DefaultWindowHeight;
};

inline constexpr int CameraPositions = 2;

// Everything "Save Config" writes.
struct SavedSettings {
    int timerPeriod = 0;
    std::optional<double> threshold; // camera 1's threshold, when camera 1 has one
    // Per camera, when its device has a usable size.
    std::optional<CameraModeSettings> cameraModes[CameraPositions];
    PreviewSettings previews[CameraPositions];
    bool camera2Visible = true;
    WindowGeometry geometry;
};

// Everything loading the configuration reads besides the window geometry.
struct LoadedSettings {
    double threshold = DefaultThresholdSetting;
    CameraModeSettings cameraModes[CameraPositions];
    bool camera2Visible = true;
    PreviewSettings previews[CameraPositions];
};

// Writes every key of `settings`; the store is not flushed.
void WriteSettings(wxConfigBase& config, const SavedSettings& settings);
// Reads the settings; absent or malformed keys give the defaults, the previews' current values
// for their keys. The threshold comes from "/camera1/threshold", else from the older
// "/HwSetting/threshold", else 220.
LoadedSettings ReadSettings(wxConfigBase& config, const PreviewSettings (&current)[CameraPositions]);

WindowGeometry ReadWindowGeometry(wxConfigBase& config);
// Writes "/MainFrame/x", "y", "w" and "h".
void WriteWindowGeometry(wxConfigBase& config, const WindowGeometry& geometry);
// Where a restored window goes on screens with these work areas (none: as stored). A size that is
// not positive becomes the default one; a size larger than the work area of the screen the window
// goes on (the one holding most of it, else the first) is reduced to fit. The place is kept unless
// the size was reduced, or no screen holds the window's title bar and three quarters of the window:
// then the window is moved into that work area.
WindowGeometry FitGeometry(WindowGeometry geometry, const std::vector<wxRect>& workAreas);
