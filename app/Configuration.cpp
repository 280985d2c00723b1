/*
 * Keeps the main window's settings in an INI store, with numbers parsed and printed by from_chars
 * and to_chars so they do not depend on the locale, and any unparsable value falls back to its
 * default. The store is a wxFileConfig subclass that rewrites its file only when its serialised
 * text changed, through a temporary file that is discarded on failure. ReadSettings and
 * WriteSettings visit "/HwSetting/" and then one group per camera through ConfigGroup, which sets
 * an absolute path and steps up one level when destroyed. FitGeometry and ModeDiffers only compute
 * and touch no store.
 */
#include "app/Configuration.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <climits>
#include <cstdint>
#include <cmath>
#include <cstdlib>

#include <wx/fileconf.h>
#include <wx/file.h>
#include <wx/mstream.h>

bool ConfigFileMissing = false;

namespace {

constexpr int DoubleDigits = 6;
// FitGeometry's title-bar test needs the window's top row plus these 32 rows inside one work
// area's vertical span.
constexpr int64_t TitleBarHeight = 32; // about as tall as any window manager draws one
// Used by ModeDiffers: a wanted 29.97 against a device at 29.9705 is not a difference.
constexpr double FrameRateTolerance = 0.001; // the significant digits of "%g"
// Both arrays are indexed by camera position. Camera 1's depth defaults to 24 and camera 2's to 8.
constexpr std::array<const char*, CameraPositions> CameraGroups = {"/camera1/", "/camera2/"};
constexpr std::array<int, CameraPositions> DefaultDepths = {DefaultCamera1Depth, DefaultCamera2Depth};

// Keys are relative, so the caller must already be inside the camera's group. Without a mode, only
// the preview keys are written.
void WriteCameraKeys(
    wxConfigBase& config, const std::optional<CameraModeSettings>& mode, const PreviewSettings& preview)
{
    if (mode) {
        config.Write("width", static_cast<long>(mode->width));
        config.Write("height", static_cast<long>(mode->height));
        config.Write("depth", static_cast<long>(mode->depth));
        if (mode->frameRate > 0.0)
            WriteConfigDouble(config, "framerate", mode->frameRate);
    }
    config.Write("viewmode", static_cast<long>(preview.viewMode));
    config.Write("vflip", static_cast<long>(preview.flipV));
    config.Write("hflip", static_cast<long>(preview.flipH));
}

// The preview fields default to their own incoming values, so an absent key keeps whatever the
// caller seeded.
void ReadCameraKeys(
    wxConfigBase& config, int defaultDepth, CameraModeSettings& mode, PreviewSettings& preview)
{
    mode.width = ReadConfigInt(config, "width", DefaultCameraWidth);
    mode.height = ReadConfigInt(config, "height", DefaultCameraHeight);
    mode.depth = ReadConfigInt(config, "depth", defaultDepth);
    mode.frameRate = ReadConfigDouble(config, "framerate", 0.0);
    preview.viewMode = ReadConfigInt(config, "viewmode", preview.viewMode);
    preview.flipV = ReadConfigInt(config, "vflip", preview.flipV);
    preview.flipH = ReadConfigInt(config, "hflip", preview.flipH);
}

// HasGroup is checked first because SetPath on a missing group would create it.
// GetNumberOfEntries(false) counts only direct keys, so a group holding only subgroups counts as
// empty.
bool GroupHoldsKeys(wxConfigBase& config, const wxString& group)
{
    if (!config.HasGroup(group))
        return false;
    const wxString path = config.GetPath();
    config.SetPath(group); // exists already: nothing is created
    const bool holdsKeys = config.GetNumberOfEntries(false) > 0;
    config.SetPath(path);
    return holdsKeys;
}

// A store that writes its file itself, through a temporary beside it that never outlives a write:
// the toolkit's own write leaves its temporary behind when the file cannot replace the path (a
// folder of that name, say). The file is written when its text differs from what was read or last
// written.
class SettingsFileConfig final : public wxFileConfig {
public:
    // written_ is taken after the base has read the file, so a store nobody changes is never
    // rewritten.
    explicit SettingsFileConfig(const wxString& path)
        : wxFileConfig(ConfigAppName, ConfigVendorName, path, wxString(), wxCONFIG_USE_LOCAL_FILE)
        , path_(path)
        , written_(Text())
    {
        // Without this the base destructor would run the toolkit's own Flush, since virtual calls
        // inside a base destructor resolve to the base.
        DisableAutoSave();
    }
    // Runs while the object is still a SettingsFileConfig. A failed write is not reported here.
    ~SettingsFileConfig() override { SettingsFileConfig::Flush(); }
    SettingsFileConfig(const SettingsFileConfig&) = delete;
    SettingsFileConfig& operator=(const SettingsFileConfig&) = delete;

    // The flag is ignored. The whole serialised text is compared, so writing a key back with its
    // same value costs no write.
    bool Flush(bool = false) override
    {
        const std::string text = Text();
        if (text == written_)
            return true;
        wxTempFile file;
        // wxTempFile creates the temporary beside path_, and Commit renames it over the path.
        if (!file.Open(path_))
            return false;
        if (!file.Write(text.data(), text.size()) || !file.Commit()) {
            file.Discard();
            return false;
        }
        // Updated only after a successful commit, so a failed write is tried again on the next
        // Flush.
        written_ = text;
        return true;
    }

private:
    // The file's text as the store holds it now.
    std::string Text()
    {
        // Save serialises the whole store into memory. The bytes are copied out without relying on
        // a terminator.
        wxMemoryOutputStream stream;
        Save(stream);
        std::string text(stream.GetLength(), '\0');
        stream.CopyTo(text.data(), text.size());
        return text;
    }

    wxString path_;
    std::string written_;
};

} // namespace

std::string UserProfileDirectory()
{
    // An empty HOME counts as unset and falls through to the password database.
    if (const char* home = std::getenv("HOME"); home && *home)
        return home;
    if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_dir)
        return entry->pw_dir;
    return {};
}

std::string ConfigFilePath(const std::string& directory)
{
    if (directory.empty())
        return {};
    const char last = directory.back();
    // "/home/u" gives "/home/u/pelorin.ini", and "/home/u/" adds no second slash.
    return directory + (last == '/' || last == '\\' ? "" : "/") + ConfigFileName;
}

std::unique_ptr<wxFileConfig> MakeConfigStore(const std::string& path)
{
    // The file is the local file of the store: only the local file is ever written.
    return std::make_unique<SettingsFileConfig>(
        path.empty() ? wxString(ConfigFileName) : wxString::FromUTF8(path));
}

// Not the negation of ConfigGroupsComplete: when exactly one group holds keys, both functions
// return false.
bool ConfigGroupsMissing(wxConfigBase& config)
{
    return !GroupHoldsKeys(config, "/HwSetting") && !GroupHoldsKeys(config, "/MainFrame");
}

bool ConfigGroupsComplete(wxConfigBase& config)
{
    return GroupHoldsKeys(config, "/HwSetting") && GroupHoldsKeys(config, "/MainFrame");
}

// Examples: " 42 " gives 42; "42px" stops early; "3000000000" is outside int; "+5" is rejected
// because from_chars takes no leading plus. The last three give the default.
int ReadConfigInt(const wxConfigBase& config, const wxString& key, int defaultValue)
{
    wxString text;
    if (!config.Read(key, &text))
        return defaultValue;
    const std::string digits = text.Trim(true).Trim(false).utf8_string();
    long long value = 0;
    const char* end = digits.data() + digits.size();
    const auto [stop, error] = std::from_chars(digits.data(), end, value);
    if (digits.empty() || error != std::errc() || stop != end || value < INT_MIN || value > INT_MAX)
        return defaultValue;
    return static_cast<int>(value);
}

double ReadConfigDouble(const wxConfigBase& config, const wxString& key, double defaultValue)
{
    wxString text;
    if (!config.Read(key, &text))
        return defaultValue;
    const std::string number = text.Trim(true).Trim(false).utf8_string();
    double value = 0.0;
    const char* end = number.data() + number.size();
    const auto [stop, error] = std::from_chars(number.data(), end, value);
    // from_chars always parses with a dot, so "29,97" stops at the comma and gives the default.
    // "inf" and "nan" parse but fail isfinite.
    if (number.empty() || error != std::errc() || stop != end || !std::isfinite(value))
        return defaultValue;
    return value;
}

void WriteConfigDouble(wxConfigBase& config, const wxString& key, double value)
{
    std::array<char, 32> text {};
    const auto result = std::to_chars(
        text.data(), text.data() + text.size(), value, std::chars_format::general, DoubleDigits);
    // to_chars writes no terminator, so the length is taken from result.ptr.
    config.Write(key, wxString(text.data(), wxConvUTF8, static_cast<size_t>(result.ptr - text.data())));
}

ConfigGroup::ConfigGroup(wxConfigBase& config, const wxString& absolutePath)
    : config_(config)
{
    config_.SetPath(absolutePath);
}

ConfigGroup::~ConfigGroup()
{
    // Going up one level returns to the root for a one-level group; the path in force before the
    // constructor is not restored.
    config_.SetPath("../");
}

void WriteSettings(wxConfigBase& config, const SavedSettings& settings)
{
    {
        const ConfigGroup group(config, "/HwSetting/");
        config.Write("timer", static_cast<long>(settings.timerPeriod));
    }
    for (size_t camera = 0; camera < CameraPositions; ++camera) {
        const ConfigGroup group(config, CameraGroups[camera]);
        // Written under "/camera1/", which ReadSettings prefers over the older
        // "/HwSetting/threshold".
        if (camera == 0 && settings.threshold)
            WriteConfigDouble(config, "threshold", *settings.threshold);
        WriteCameraKeys(config, settings.cameraModes[camera], settings.previews[camera]);
        if (camera == 1)
            config.Write("visible", settings.camera2Visible);
    }
    // Uses absolute keys, so it does not matter that the last ConfigGroup has already left its
    // group.
    WriteWindowGeometry(config, settings.geometry);
}

LoadedSettings ReadSettings(wxConfigBase& config, const PreviewSettings (&current)[CameraPositions])
{
    LoadedSettings settings;
    {
        const ConfigGroup group(config, "/HwSetting/");
        // The older key is read as an integer: "200" gives 200, but "200.5" gives 220. The result
        // then serves as the default for "/camera1/threshold".
        settings.threshold = ReadConfigInt(config, "threshold", DefaultThresholdSetting);
    }
    for (size_t camera = 0; camera < CameraPositions; ++camera) {
        const ConfigGroup group(config, CameraGroups[camera]);
        // Seeded first so that ReadCameraKeys' defaults become the caller's current preview
        // values.
        settings.previews[camera] = current[camera];
        ReadCameraKeys(
            config, DefaultDepths[camera], settings.cameraModes[camera], settings.previews[camera]);
        if (camera == 0)
            settings.threshold = ReadConfigDouble(config, "threshold", settings.threshold);
        else
            settings.camera2Visible = ReadConfigInt(config, "visible", 1) != 0;
    }
    return settings;
}

WindowGeometry ReadWindowGeometry(wxConfigBase& config)
{
    const ConfigGroup group(config, "/MainFrame");
    WindowGeometry geometry;
    geometry.x = ReadConfigInt(config, "x", DefaultWindowX);
    geometry.y = ReadConfigInt(config, "y", DefaultWindowY);
    geometry.width = ReadConfigInt(config, "w", DefaultWindowWidth);
    geometry.height = ReadConfigInt(config, "h", DefaultWindowHeight);
    return geometry;
}

void WriteWindowGeometry(wxConfigBase& config, const WindowGeometry& geometry)
{
    config.Write("/MainFrame/x", static_cast<long>(geometry.x));
    config.Write("/MainFrame/y", static_cast<long>(geometry.y));
    config.Write("/MainFrame/w", static_cast<long>(geometry.width));
    config.Write("/MainFrame/h", static_cast<long>(geometry.height));
}

bool ModeDiffers(const DeviceMode& device, const CameraModeSettings& wanted)
{
    // The height signs are ignored because a negative height only marks top-down rows. The 64-bit
    // abs avoids overflow at INT_MIN. So 640×-480 matches 640×480.
    if (wanted.width != device.width || std::abs(int64_t {wanted.height}) != std::abs(int64_t {device.height})
        || wanted.depth != device.depth)
        return true;
    return wanted.frameRate > 0.0 && std::abs(wanted.frameRate - device.frameRate) > FrameRateTolerance;
}

WindowGeometry FitGeometry(WindowGeometry geometry, const std::vector<wxRect>& workAreas)
{
    // Example: area (0,0,1920,1080), window x=1800 y=50 510×430. The overlap is 120×430 = 51600,
    // and 51600·4 < 510·430·3, so the window is not held. x is clamped to 1920−510 = 1410 and y
    // stays 50.
    if (geometry.width <= 0 || geometry.height <= 0) {
        geometry.width = DefaultWindowWidth;
        geometry.height = DefaultWindowHeight;
    }
    if (workAreas.empty())
        return geometry;
    // In 64 bits: a stored position and size may each be anything an int holds.
    const int64_t left = geometry.x, top = geometry.y;
    auto overlap = [&](const wxRect& area) {
        // GetRight()+1 makes the edges half-open. A disjoint area gives 0.
        const int64_t width = std::min(left + geometry.width, int64_t {area.GetRight()} + 1)
            - std::max(left, int64_t {area.GetLeft()});
        const int64_t height = std::min(top + geometry.height, int64_t {area.GetBottom()} + 1)
            - std::max(top, int64_t {area.GetTop()});
        return width > 0 && height > 0 ? width * height : 0;
    };
    auto holds = [&](const wxRect& area) {
        // Only the vertical span is checked for the title bar. The three-quarter test multiplies
        // out to stay in integers, with 64 bits so that width·height cannot overflow.
        const bool titleBar = top >= area.GetTop() && top + TitleBarHeight <= int64_t {area.GetBottom()} + 1;
        return titleBar && overlap(area) * 4 >= int64_t {geometry.width} * geometry.height * 3;
    };
    // The list is non-empty here. max_element keeps the first of equal maxima, so with no overlap
    // anywhere the first area wins.
    const wxRect& area = *std::ranges::max_element(
        workAreas, [&](const wxRect& a, const wxRect& b) { return overlap(a) < overlap(b); });
    const bool reduced = geometry.width > area.GetWidth() || geometry.height > area.GetHeight();
    geometry.width = std::min(geometry.width, area.GetWidth());
    geometry.height = std::min(geometry.height, area.GetHeight());
    if (reduced || std::ranges::none_of(workAreas, holds)) {
        // The size was just capped to the area, so clamp's upper bound is never below its lower
        // bound.
        geometry.x = std::clamp(geometry.x, area.GetLeft(), area.GetRight() + 1 - geometry.width);
        geometry.y = std::clamp(geometry.y, area.GetTop(), area.GetBottom() + 1 - geometry.height);
    }
    return geometry;
}
