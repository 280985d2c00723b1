#pragma once

#include <cstdint>
#include <string>

#include "platform/com/Com.h"
#include "raster/YuvMatrix.h"

struct AM_MEDIA_TYPE;

// The two views the camera code has of a media subtype: the small format code a device stores
// and the line converters are chosen by, and the name the video-mode list shows. Pure functions,
// safe from any thread.

using VideoFormatCode = int32_t;
inline constexpr VideoFormatCode VideoFormatOther = 0; // told apart by bits per pixel alone
inline constexpr VideoFormatCode VideoFormatDvsd = 6;
inline constexpr VideoFormatCode VideoFormatDvsl = 8;
inline constexpr VideoFormatCode VideoFormatDvhd = 9;
inline constexpr VideoFormatCode VideoFormatPlanar420 = 10; // YV12, I420, IYUV, YUV420P
inline constexpr VideoFormatCode VideoFormatMjpg = 15;
inline constexpr VideoFormatCode VideoFormatRgb565 = 21;
inline constexpr VideoFormatCode VideoFormatRgb555 = 22;
inline constexpr VideoFormatCode VideoFormatRgb8 = 23;
inline constexpr VideoFormatCode VideoFormatUyvy = 25; // U Y0 V Y1
inline constexpr VideoFormatCode VideoFormatYvyu = 26; // Y0 V Y1 U
inline constexpr VideoFormatCode VideoFormatYuyv = 28; // Y0 U Y1 V
inline constexpr VideoFormatCode VideoFormatNv12 = 35;
inline constexpr VideoFormatCode VideoFormatA2B10G10R10 = 36;
inline constexpr VideoFormatCode VideoFormatA2R10G10B10 = 37;
inline constexpr VideoFormatCode VideoFormatPlanar422 = 38; // luma plane, then U and V planes
inline constexpr VideoFormatCode VideoFormatV210 = 39;
inline constexpr VideoFormatCode VideoFormatBr16 = 40; // 16-bit R, G, B
inline constexpr VideoFormatCode VideoFormatRb16 = 41; // 16-bit B, G, R
inline constexpr VideoFormatCode VideoFormatAb16 = 42; // 16-bit R, G, B, A
inline constexpr VideoFormatCode VideoFormatAr16 = 43; // 16-bit B, G, R, A
inline constexpr VideoFormatCode VideoFormatR210 = 44;
inline constexpr VideoFormatCode VideoFormatAyuv = 45;

// The planar 4:2:0 subtype shown as "YUV420P".
inline constexpr GUID MEDIASUBTYPE_YUV420P {
    0xC528B79F, 0xF025, 0x4EB7, {0x92, 0xB0, 0x46, 0xCE, 0x81, 0x67, 0xE9, 0xF8}};

// The code of a subtype; 0 for null and for every subtype not listed (RGB24, RGB32 and ARGB32
// among them). "Y422" is packed U Y0 V Y1 and so shares the UYVY code.
VideoFormatCode VideoFormatCodeFromSubtype(const GUID* subtype);

// Whether a planar 4:2:0 subtype stores its V plane before its U plane (YV12).
bool SubtypeStoresVFirst(const GUID* subtype);

// How the YUV frames of a media type are to be read. A source states it in a VideoInfo2 block:
// dwControlFlags with AMCONTROL_COLORINFO_PRESENT (0x80) carries the nominal range in bits 12-14
// (1: 0-255, 2: 16-235) and the transfer matrix in bits 15-17 (1: BT.709, 2: BT.601); BT.709 is read as
// limited range. Every other type, and an unknown range or matrix, is BT.601 limited range.
YuvMatrix YuvMatrixOfType(const AM_MEDIA_TYPE& type);

// The name the video-mode list shows (UTF-8): the FourCC or format name, with a leading "!" for
// subtypes no converter handles, or the GUID in braces for a subtype not known.
std::string SubtypeDisplayName(const GUID& subtype);
