/*
 * Maps DirectShow video subtypes to the format codes that pick a line converter and to the names
 * the video-mode list shows. Both come from one constant table, searched front to back. It also
 * turns a media type's colour information into the YUV matrix its frames are read with. Every
 * function is a lookup with no shared state.
 */
#include "camera/MediaSubtypes.h"

#include <cstddef>
#include <cstdio>
#include <cstring>

#include "platform/dshow/DShow.h"

namespace {

// One table row holds a subtype, its format code and its display name. RGB24, RGB32, ARGB32 and
// every "!" entry carry VideoFormatOther.
struct SubtypeEntry {
    GUID subtype;
    VideoFormatCode code;
    const char* name;
};

// Every subtype with a name of its own; those starting with "!" have no converter.
constexpr SubtypeEntry subtypeEntries[] = {
    {MEDIASUBTYPE_AYUV, VideoFormatAyuv, "AYUV"},
    {MEDIASUBTYPE_dvsd, VideoFormatDvsd, "dvsd"},
    {MEDIASUBTYPE_dvsl, VideoFormatDvsl, "dvsl"},
    {MEDIASUBTYPE_dvhd, VideoFormatDvhd, "dvhd"},
    {MEDIASUBTYPE_I420, VideoFormatPlanar420, "I420"},
    {MEDIASUBTYPE_IYUV, VideoFormatPlanar420, "IYUV"},
    {MEDIASUBTYPE_MJPG, VideoFormatMjpg, "MJPG"},
    {MEDIASUBTYPE_UYVY, VideoFormatUyvy, "UYVY"},
    {FourCCGuid("HDYC"), VideoFormatUyvy, "HDYC"},
    {MEDIASUBTYPE_YUYV, VideoFormatYuyv, "YUYV"},
    {MEDIASUBTYPE_YUY2, VideoFormatYuyv, "YUY2"},
    {MEDIASUBTYPE_YVYU, VideoFormatYvyu, "YVYU"},
    {MEDIASUBTYPE_YV12, VideoFormatPlanar420, "YV12"},
    {MEDIASUBTYPE_NV12, VideoFormatNv12, "NV12"},
    {FourCCGuid("Y422"), VideoFormatUyvy, "Y422"},
    {FourCCGuid("v210"), VideoFormatV210, "V210"},
    {FourCCGuid("r210"), VideoFormatR210, "R210"},
    {FourCCGuid("BR16"), VideoFormatBr16, "R16G16B16"},
    {FourCCGuid("RB16"), VideoFormatRb16, "B16G16R16"},
    {FourCCGuid("AB16"), VideoFormatAb16, "A16R16G16B16"},
    {FourCCGuid("AR16"), VideoFormatAr16, "A16B16G16R16"},
    {MEDIASUBTYPE_YUV420P, VideoFormatPlanar420, "YUV420P"},
    {MEDIASUBTYPE_RGB24, VideoFormatOther, "RGB24"},
    {MEDIASUBTYPE_RGB32, VideoFormatOther, "RGB32"},
    {MEDIASUBTYPE_RGB565, VideoFormatRgb565, "RGB565"},
    {MEDIASUBTYPE_RGB555, VideoFormatRgb555, "RGB555"},
    {MEDIASUBTYPE_ARGB1555, VideoFormatRgb555, "ARGB1555"},
    {MEDIASUBTYPE_RGB8, VideoFormatRgb8, "RGB8"},
    {MEDIASUBTYPE_ARGB32, VideoFormatOther, "ARGB32"},
    {MEDIASUBTYPE_A2B10G10R10, VideoFormatA2B10G10R10, "A2B10G10R10"},
    {MEDIASUBTYPE_A2R10G10B10, VideoFormatA2R10G10B10, "A2R10G10B10"},
    {FourCCGuid("CFCC"), VideoFormatOther, "!CFCC"},
    {FourCCGuid("CLJR"), VideoFormatOther, "!CLJR"},
    {FourCCGuid("CLPL"), VideoFormatOther, "!CLPL"},
    {FourCCGuid("CPLA"), VideoFormatOther, "!CPLA"},
    {FourCCGuid("DVCS"), VideoFormatOther, "!DVCS"},
    {FourCCGuid("DVSD"), VideoFormatOther, "!DVSD"},
    {FourCCGuid("IF09"), VideoFormatOther, "!IF09"},
    {FourCCGuid("IJPG"), VideoFormatOther, "!IJPG"},
    {FourCCGuid("MDVF"), VideoFormatOther, "!MDVF"},
    {FourCCGuid("Plum"), VideoFormatOther, "!Plum"},
    {MEDIASUBTYPE_RGB1, VideoFormatOther, "!RGB1"},
    {MEDIASUBTYPE_RGB4, VideoFormatOther, "!RGB4"},
    {MEDIASUBTYPE_ARGB4444, VideoFormatOther, "!ARGB4444"},
    {FourCCGuid("TVMJ"), VideoFormatOther, "!TVMJ"},
    {FourCCGuid("WAKE"), VideoFormatOther, "!WAKE"},
    {FourCCGuid("YVU9"), VideoFormatOther, "!YVU9"},
    {FourCCGuid("Y211"), VideoFormatOther, "!Y211"},
    {FourCCGuid("Y411"), VideoFormatOther, "!Y411"},
    {FourCCGuid("Y41P"), VideoFormatOther, "!Y41P"},
};

// A linear scan of the table. It returns null for an unlisted subtype, which callers turn into
// code 0 or a braced GUID string.
const SubtypeEntry* FindSubtype(const GUID& subtype)
{
    for (const SubtypeEntry& entry : subtypeEntries)
        if (entry.subtype == subtype)
            return &entry;
    return nullptr;
}

// Braces around the fields, the eight bytes of the last one run together.
constexpr size_t GuidTextSize = 40;

} // namespace

VideoFormatCode VideoFormatCodeFromSubtype(const GUID* subtype)
{
    // A null subtype skips the scan and, like an unlisted one, yields VideoFormatOther.
    const SubtypeEntry* entry = subtype ? FindSubtype(*subtype) : nullptr;
    return entry ? entry->code : VideoFormatOther;
}

bool SubtypeStoresVFirst(const GUID* subtype)
{
    // I420, IYUV and YUV420P share the planar code but answer false, so only YV12 reads its chroma
    // planes in swapped order.
    return subtype && *subtype == MEDIASUBTYPE_YV12;
}

std::string SubtypeDisplayName(const GUID& subtype)
{
    if (const SubtypeEntry* entry = FindSubtype(subtype))
        return entry->name;
    // The braced text takes 37 characters (1 + 8 + 1 + 4 + 1 + 4 + 1 + 16 + 1) plus the
    // terminator, which fits GuidTextSize. Every field is zero-padded upper-case hex.
    char text[GuidTextSize];
    std::snprintf(text, sizeof text, "{%8.8X-%4.4X-%4.4X-%2.2X%2.2X%2.2X%2.2X%2.2X%2.2X%2.2X%2.2X}",
        subtype.Data1, subtype.Data2, subtype.Data3, subtype.Data4[0], subtype.Data4[1], subtype.Data4[2],
        subtype.Data4[3], subtype.Data4[4], subtype.Data4[5], subtype.Data4[6], subtype.Data4[7]);
    return text;
}

YuvMatrix YuvMatrixOfType(const AM_MEDIA_TYPE& type)
{
    const std::optional<VideoColourInfo> colour = VideoColourOf(type);
    // Without colour information the type is read as BT.601 limited range.
    if (!colour)
        return YuvMatrix::Bt601Limited;
    // BT.709 is tested first and ignores the range, so a full-range BT.709 source still maps to
    // Bt709Limited.
    if (colour->matrix == VideoTransferMatrix::Bt709)
        return YuvMatrix::Bt709Limited;
    // For any other matrix, BT.601 or unknown, only an explicit full range gives Bt601Full.
    return colour->range == VideoNominalRange::Full ? YuvMatrix::Bt601Full : YuvMatrix::Bt601Limited;
}
