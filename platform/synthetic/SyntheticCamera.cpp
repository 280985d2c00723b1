/*
 * Describes what synthetic cameras offer: a table of supported subtypes and their raw layouts, the
 * media type built for each mode, the default mode list and a parser for the camera list text.
 * ParseSyntheticCameraList turns text into camera configs through Trim, Split, ParseWhole and
 * ParseMode. ParseMode checks each mode with ModeCanStream, which looks the subtype up in the same
 * table that BuildModeMediaType and LayoutOfSubtype use. Frame sizes and bit depths come from
 * LayoutFrameBytes and LayoutBitsPerPixel.
 */
#include "platform/synthetic/SyntheticCamera.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace {

constexpr double ReferenceTimePerSecond = 10'000'000.0;
constexpr DWORD BiRgb = 0;
constexpr int LargestCameraCount = 16;
constexpr double LargestFrameRate = 1000.0;
constexpr double LargestFrameTimeSeconds = 3600.0;

// Several names share a layout (YUYV with YUY2, HDYC and Y422 with UYVY, IYUV with I420).
// LayoutOfSubtype returns the layout of the first entry whose GUID matches.
struct SubtypeEntry {
    const char* name;
    GUID subtype;
    RawLayout layout;
};

// Every subtype the synthetic camera makes, by the name the camera list uses.
const SubtypeEntry subtypeEntries[] = {
    {"RGB24", MEDIASUBTYPE_RGB24, RawLayout::Rgb24},
    {"RGB32", MEDIASUBTYPE_RGB32, RawLayout::Rgb32},
    {"ARGB32", MEDIASUBTYPE_ARGB32, RawLayout::Argb32},
    {"RGB565", MEDIASUBTYPE_RGB565, RawLayout::Rgb565},
    {"RGB555", MEDIASUBTYPE_RGB555, RawLayout::Rgb555},
    {"RGB8", MEDIASUBTYPE_RGB8, RawLayout::Rgb8},
    {"YUY2", MEDIASUBTYPE_YUY2, RawLayout::Yuy2},
    {"YUYV", MEDIASUBTYPE_YUYV, RawLayout::Yuy2},
    {"UYVY", MEDIASUBTYPE_UYVY, RawLayout::Uyvy},
    {"HDYC", FourCCGuid("HDYC"), RawLayout::Uyvy},
    {"Y422", FourCCGuid("Y422"), RawLayout::Uyvy},
    {"YVYU", MEDIASUBTYPE_YVYU, RawLayout::Yvyu},
    {"I420", MEDIASUBTYPE_I420, RawLayout::I420},
    {"IYUV", MEDIASUBTYPE_IYUV, RawLayout::I420},
    {"YV12", MEDIASUBTYPE_YV12, RawLayout::Yv12},
    {"NV12", MEDIASUBTYPE_NV12, RawLayout::Nv12},
    {"AYUV", MEDIASUBTYPE_AYUV, RawLayout::Ayuv},
    {"v210", FourCCGuid("v210"), RawLayout::V210},
    {"r210", FourCCGuid("r210"), RawLayout::R210},
    {"A2R10G10B10", MEDIASUBTYPE_A2R10G10B10, RawLayout::A2R10G10B10},
    {"A2B10G10R10", MEDIASUBTYPE_A2B10G10R10, RawLayout::A2B10G10R10},
    {"BR16", FourCCGuid("BR16"), RawLayout::Br16},
    {"RB16", FourCCGuid("RB16"), RawLayout::Rb16},
    {"AB16", FourCCGuid("AB16"), RawLayout::Ab16},
    {"AR16", FourCCGuid("AR16"), RawLayout::Ar16},
    {"Y800", MEDIASUBTYPE_Y800, RawLayout::Y800},
    {"MJPG", MEDIASUBTYPE_MJPG, RawLayout::Mjpg},
    {"dvsd", MEDIASUBTYPE_dvsd, RawLayout::Dvsd},
};

bool IsRgbSubtype(RawLayout layout)
{
    // Only these six get BI_RGB and a signed height. Every other subtype gets a compression code
    // taken from its GUID and an absolute height.
    return layout == RawLayout::Rgb24 || layout == RawLayout::Rgb32 || layout == RawLayout::Argb32
        || layout == RawLayout::Rgb565 || layout == RawLayout::Rgb555 || layout == RawLayout::Rgb8;
}

void FillBitmapHeader(const SyntheticMode& mode, RawLayout layout, BITMAPINFOHEADER& header)
{
    header.biSize = sizeof(BITMAPINFOHEADER);
    header.biWidth = mode.width;
    // RGB keeps the sign, so -480 marks rows top first; other subtypes always state a positive
    // height.
    header.biHeight = IsRgbSubtype(layout) ? mode.height : std::abs(mode.height);
    header.biPlanes = 1;
    header.biBitCount = static_cast<WORD>(LayoutBitsPerPixel(layout));
    // The GUID's Data1 is used, which for FourCC-based subtypes is the four-character code.
    header.biCompression = IsRgbSubtype(layout) ? BiRgb : mode.subtype.Data1;
    header.biSizeImage = static_cast<DWORD>(LayoutFrameBytes(layout, mode.width, std::abs(mode.height)));
    if (layout == RawLayout::Rgb8)
        header.biClrUsed = PaletteColourCount;
}

std::string Trim(const std::string& text)
{
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return {};
    // Only spaces and tabs count as blanks; text made only of blanks becomes empty.
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

std::vector<std::string> Split(const std::string& text, char separator)
{
    std::vector<std::string> parts;
    size_t start = 0;
    // Each separator ends a part, so "a;;b" gives "a", "", "b" and an empty text gives one empty
    // part.
    for (size_t at = text.find(separator); at != std::string::npos; at = text.find(separator, start)) {
        parts.push_back(text.substr(start, at - start));
        start = at + 1;
    }
    parts.push_back(text.substr(start));
    return parts;
}

template <typename Number> bool ParseWhole(const std::string& text, Number& value)
{
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    // The whole text must be a number: "30x" or an empty text fails, and from_chars accepts no
    // leading plus or blank.
    return error == std::errc() && stop == end;
}

// "MODE:WxH@FPS"
std::optional<SyntheticMode> ParseMode(const std::string& text)
{
    // Each search starts after the previous mark. For "YUY2:640x480@30" colon is 4, cross 8 and at
    // 12, giving the name YUY2, width 640, height 480 and rate 30.
    const size_t colon = text.find(':'), cross = text.find('x', colon + 1), at = text.find('@', cross + 1);
    if (colon == std::string::npos || cross == std::string::npos || at == std::string::npos)
        return std::nullopt;
    const std::string name = text.substr(0, colon);
    SyntheticMode mode;
    bool known = false;
    for (const SubtypeEntry& entry : subtypeEntries)
        if (name == entry.name) {
            mode.subtype = entry.subtype;
            known = true;
        }
    // A height such as -480 parses here; ModeCanStream below decides whether the sign is allowed.
    if (!known || !ParseWhole(text.substr(colon + 1, cross - colon - 1), mode.width)
        || !ParseWhole(text.substr(cross + 1, at - cross - 1), mode.height)
        || !ParseWhole(text.substr(at + 1), mode.framesPerSecond))
        return std::nullopt;
    if (!ModeCanStream(mode))
        return std::nullopt;
    return mode;
}

} // namespace

std::optional<RawLayout> LayoutOfSubtype(const GUID& subtype)
{
    for (const SubtypeEntry& entry : subtypeEntries)
        if (entry.subtype == subtype)
            return entry.layout;
    return std::nullopt;
}

bool ModeCanStream(const SyntheticMode& mode)
{
    const std::optional<RawLayout> layout = LayoutOfSubtype(mode.subtype);
    // The layout is checked first so LayoutAcceptsSize has one to check against. A negative height
    // passes only for the six RGB subtypes.
    return layout && std::isfinite(mode.framesPerSecond) && mode.framesPerSecond > 0
        && mode.framesPerSecond <= LargestFrameRate
        && LayoutAcceptsSize(*layout, mode.width, std::abs(mode.height))
        && (mode.height > 0 || IsRgbSubtype(*layout));
}

bool BuildModeMediaType(const SyntheticMode& mode, CMediaType& type)
{
    const std::optional<RawLayout> layout = LayoutOfSubtype(mode.subtype);
    // INT_MIN is refused because std::abs of it overflows; the negated comparison also refuses a
    // NaN rate.
    if (!layout || !(mode.framesPerSecond > 0) || mode.height == std::numeric_limits<int>::min())
        return false;
    const size_t frameBytes = LayoutFrameBytes(*layout, mode.width, std::abs(mode.height));
    type.InitMediaType();
    type.SetType(&MEDIATYPE_Video);
    type.SetSubtype(&mode.subtype);
    type.SetTemporalCompression(FALSE);
    type.SetSampleSize(
        mode.sampleSizeOverride != 0 ? mode.sampleSizeOverride : static_cast<ULONG>(frameBytes));
    const REFERENCE_TIME frameTime = FrameTimeOfRate(mode.framesPerSecond);
    // Bits per second are frame bytes * 8 * rate, capped at UINT32_MAX: 614,400 bytes at 30 fps
    // give 147,456,000.
    const DWORD bitRate = static_cast<DWORD>(
        std::min<double>(static_cast<double>(frameBytes) * 8.0 * mode.framesPerSecond, UINT32_MAX));
    if (mode.videoInfo2) {
        type.SetFormatType(&FORMAT_VideoInfo2);
        auto* info = reinterpret_cast<VIDEOINFOHEADER2*>(type.AllocFormatBuffer(sizeof(VIDEOINFOHEADER2)));
        if (info == nullptr)
            return false;
        info->AvgTimePerFrame = frameTime;
        info->dwBitRate = bitRate;
        FillBitmapHeader(mode, *layout, info->bmiHeader);
        return true;
    }
    type.SetFormatType(&FORMAT_VideoInfo);
    const bool palette = *layout == RawLayout::Rgb8;
    auto* info = reinterpret_cast<VIDEOINFOHEADER*>(
        type.AllocFormatBuffer(palette ? sizeof(VIDEOINFO) : sizeof(VIDEOINFOHEADER)));
    if (info == nullptr)
        return false;
    info->AvgTimePerFrame = frameTime;
    info->dwBitRate = bitRate;
    FillBitmapHeader(mode, *layout, info->bmiHeader);
    if (palette) {
        const auto colours = Rgb8Palette();
        std::memcpy(reinterpret_cast<VIDEOINFO*>(info)->bmiColors, colours.data(), colours.size());
    }
    return true;
}

std::vector<SyntheticMode> DefaultSyntheticModes()
{
    std::vector<SyntheticMode> modes;
    // Every default mode advertises rates from 5 fps up to its nominal rate.
    auto add = [&](const GUID& subtype, int width, int height, double fps) {
        SyntheticMode mode;
        mode.subtype = subtype;
        mode.width = width;
        mode.height = height;
        mode.framesPerSecond = fps;
        mode.minFramesPerSecond = 5;
        mode.maxFramesPerSecond = fps;
        modes.push_back(mode);
    };
    add(MEDIASUBTYPE_YUY2, 640, 480, 30);
    add(MEDIASUBTYPE_YUY2, 320, 240, 30);
    add(MEDIASUBTYPE_MJPG, 1280, 720, 15);
    add(MEDIASUBTYPE_MJPG, 640, 480, 30);
    add(MEDIASUBTYPE_RGB24, 640, 480, 30);
    // The negative height offers RGB24 with rows top first next to the bottom-up mode above.
    add(MEDIASUBTYPE_RGB24, 640, -480, 30);
    for (const SubtypeEntry& entry : subtypeEntries) {
        // Subtypes already added above, and dvsd, are skipped. The 24 other table entries each get
        // 640x480 at 30 fps, which makes 30 modes in all.
        const bool listed = entry.subtype == MEDIASUBTYPE_YUY2 || entry.subtype == MEDIASUBTYPE_MJPG
            || entry.subtype == MEDIASUBTYPE_RGB24 || entry.subtype == MEDIASUBTYPE_dvsd;
        if (!listed)
            add(entry.subtype, 640, 480, 30);
    }
    return modes;
}

std::optional<std::vector<SyntheticCameraConfig>> ParseSyntheticCameraList(const std::string& text)
{
    const std::string trimmed = Trim(text);
    std::vector<SyntheticCameraConfig> cameras;
    int count = 0;
    // A bare number selects the numbered form: "0" gives an empty list, "3" gives Synthetic 1 to
    // Synthetic 3, and anything above 16 is refused.
    if (ParseWhole(trimmed, count)) {
        if (count < 0 || count > LargestCameraCount)
            return std::nullopt;
        for (int i = 1; i <= count; ++i) {
            SyntheticCameraConfig camera;
            camera.friendlyName = L"Synthetic " + std::to_wstring(i);
            camera.modes = DefaultSyntheticModes();
            cameras.push_back(camera);
        }
        return cameras;
    }
    // Any malformed device or mode rejects the whole list. A trailing ';' leaves an empty device
    // without '=', and "Cam=" leaves one empty mode text that ParseMode refuses.
    for (const std::string& device : Split(trimmed, ';')) {
        // Only the first '=' splits, so any later '=' belongs to the mode text.
        const size_t equals = device.find('=');
        if (equals == std::string::npos)
            return std::nullopt;
        SyntheticCameraConfig camera;
        const std::string name = Trim(device.substr(0, equals));
        if (name.empty())
            return std::nullopt;
        camera.friendlyName = WideFromUtf8(name);
        for (const std::string& modeText : Split(device.substr(equals + 1), ',')) {
            const std::optional<SyntheticMode> mode = ParseMode(Trim(modeText));
            if (!mode)
                return std::nullopt;
            camera.modes.push_back(*mode);
        }
        cameras.push_back(camera);
    }
    return cameras;
}

REFERENCE_TIME FrameTimeOfRate(double framesPerSecond)
{
    // Rates below one frame per hour are raised to it, which caps the frame time at 36,000,000,000
    // units; 30 fps gives 333,333.
    return static_cast<REFERENCE_TIME>(
        ReferenceTimePerSecond / std::max(framesPerSecond, 1.0 / LargestFrameTimeSeconds));
}
