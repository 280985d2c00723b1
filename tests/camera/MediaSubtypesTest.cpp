/*
 * Checks the subtype helpers: each DirectShow subtype GUID maps to a numeric format code and a
 * display name, only YV12 is reported as storing V before U, and the YUV matrix is read from the
 * colour flags of a VIDEOINFOHEADER2 format block. Each table-driven test runs its rows under
 * SCOPED_TRACE, so a failure names the subtype or case that broke.
 */
#include <gtest/gtest.h>

#include <string>

#include "camera/MediaSubtypes.h"
#include "platform/dshow/DShow.h"

TEST(MediaSubtypes, CodeAndDisplayNameOfEachSubtype)
{
    // Several subtypes share one code: I420, IYUV, YV12 and YUV420P all give 10, and UYVY, HDYC
    // and Y422 all give 25. The code alone cannot tell them apart, but the display name still
    // does.
    const struct {
        GUID subtype;
        VideoFormatCode code;
        const char* name;
    } cases[] = {
        {MEDIASUBTYPE_AYUV, 45, "AYUV"},
        {MEDIASUBTYPE_dvsd, 6, "dvsd"},
        {MEDIASUBTYPE_dvsl, 8, "dvsl"},
        {MEDIASUBTYPE_dvhd, 9, "dvhd"},
        {MEDIASUBTYPE_I420, 10, "I420"},
        {MEDIASUBTYPE_IYUV, 10, "IYUV"},
        {MEDIASUBTYPE_YV12, 10, "YV12"},
        {MEDIASUBTYPE_YUV420P, 10, "YUV420P"},
        {MEDIASUBTYPE_MJPG, 15, "MJPG"},
        {MEDIASUBTYPE_RGB565, 21, "RGB565"},
        {MEDIASUBTYPE_RGB555, 22, "RGB555"},
        {MEDIASUBTYPE_ARGB1555, 22, "ARGB1555"},
        {MEDIASUBTYPE_RGB8, 23, "RGB8"},
        {MEDIASUBTYPE_UYVY, 25, "UYVY"},
        {FourCCGuid("HDYC"), 25, "HDYC"},
        {FourCCGuid("Y422"), 25, "Y422"}, // packed U Y0 V Y1, as the name stands for
        {MEDIASUBTYPE_YVYU, 26, "YVYU"},
        {MEDIASUBTYPE_YUYV, 28, "YUYV"},
        {MEDIASUBTYPE_YUY2, 28, "YUY2"},
        {MEDIASUBTYPE_NV12, 35, "NV12"},
        {MEDIASUBTYPE_A2B10G10R10, 36, "A2B10G10R10"},
        {MEDIASUBTYPE_A2R10G10B10, 37, "A2R10G10B10"},
        {FourCCGuid("v210"), 39, "V210"},
        {FourCCGuid("BR16"), 40, "R16G16B16"},
        {FourCCGuid("RB16"), 41, "B16G16R16"},
        {FourCCGuid("AB16"), 42, "A16R16G16B16"},
        {FourCCGuid("AR16"), 43, "A16B16G16R16"},
        {FourCCGuid("r210"), 44, "R210"},
        {MEDIASUBTYPE_RGB24, 0, "RGB24"},
        {MEDIASUBTYPE_RGB32, 0, "RGB32"},
        {MEDIASUBTYPE_ARGB32, 0, "ARGB32"},
        {FourCCGuid("DVSD"), 0, "!DVSD"},
        {FourCCGuid("Plum"), 0, "!Plum"},
        {FourCCGuid("Y41P"), 0, "!Y41P"},
        {MEDIASUBTYPE_RGB1, 0, "!RGB1"},
        {MEDIASUBTYPE_RGB4, 0, "!RGB4"},
        {MEDIASUBTYPE_ARGB4444, 0, "!ARGB4444"},
        {FourCCGuid("yuy2"), 0, "{32797579-0000-0010-800000AA00389B71}"},
        {GUID {0x0123ABCD, 0x4567, 0x89EF, {0xFE, 0xDC, 0xBA, 0x98, 0x76, 0x54, 0x32, 0x10}}, 0,
            "{0123ABCD-4567-89EF-FEDCBA9876543210}"},
    };
    // Rows with code 0 fall into three kinds by name. RGB24, RGB32 and ARGB32 show their plain
    // names, others get a "!" prefix, and anything unmatched is printed as its GUID in braces. The
    // lowercase yuy2 FourCC is unmatched, so the match is case-sensitive.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(VideoFormatCodeFromSubtype(&c.subtype), c.code);
        EXPECT_EQ(SubtypeDisplayName(c.subtype), c.name);
    }
    // A null subtype pointer gives code 0, the same answer as an unknown subtype.
    EXPECT_EQ(VideoFormatCodeFromSubtype(nullptr), 0);
}

TEST(MediaSubtypes, OnlyYv12StoresVFirst)
{
    EXPECT_TRUE(SubtypeStoresVFirst(&MEDIASUBTYPE_YV12));
    // The other 4:2:0 subtypes, NV12 included, keep U first, and a null pointer also answers
    // false.
    for (const GUID& other : {MEDIASUBTYPE_I420, MEDIASUBTYPE_IYUV, MEDIASUBTYPE_YUV420P, MEDIASUBTYPE_NV12})
        EXPECT_FALSE(SubtypeStoresVFirst(&other));
    EXPECT_FALSE(SubtypeStoresVFirst(nullptr));
}

TEST(MediaSubtypes, YuvMatrixFromTheColourFlagsOfAVideoInfo2Block)
{
    constexpr DWORD present = 0x80;
    // flags packs the fields the way the cases need: 0x80 marks the colour fields as present, the
    // range goes at bit 12 and the matrix at bit 15. For example, flags(1, 2) = 0x80 | 0x1000 |
    // 0x10000 = 0x11080. Judging by the expectations, range 1 is full and 2 is limited, and matrix
    // 2 is BT.601, 1 is BT.709 and 0 is unknown.
    auto flags = [](DWORD range, DWORD matrix) { return present | range << 12 | matrix << 15; };
    const struct {
        const char* name;
        GUID format;
        DWORD controlFlags;
        ULONG blockBytes;
        YuvMatrix expected;
    } cases[] = {
        {"no colour information", FORMAT_VideoInfo2, 0, sizeof(VIDEOINFOHEADER2), YuvMatrix::Bt601Limited},
        {"BT.601 limited", FORMAT_VideoInfo2, flags(2, 2), sizeof(VIDEOINFOHEADER2), YuvMatrix::Bt601Limited},
        {"BT.601 full", FORMAT_VideoInfo2, flags(1, 2), sizeof(VIDEOINFOHEADER2), YuvMatrix::Bt601Full},
        {"full range, matrix unknown", FORMAT_VideoInfo2, flags(1, 0), sizeof(VIDEOINFOHEADER2),
            YuvMatrix::Bt601Full},
        {"BT.709", FORMAT_VideoInfo2, flags(2, 1), sizeof(VIDEOINFOHEADER2), YuvMatrix::Bt709Limited},
        {"fields without the present flag", FORMAT_VideoInfo2, flags(1, 1) & ~present,
            sizeof(VIDEOINFOHEADER2), YuvMatrix::Bt601Limited},
        {"block too short", FORMAT_VideoInfo2, flags(1, 2), sizeof(VIDEOINFOHEADER2) - 1,
            YuvMatrix::Bt601Limited},
        {"VideoInfo has no flags", FORMAT_VideoInfo, flags(1, 2), sizeof(VIDEOINFOHEADER2),
            YuvMatrix::Bt601Limited},
    };
    // Every case the helper cannot read falls back to BT.601 limited: no flags, the present bit
    // cleared, a block one byte short of VIDEOINFOHEADER2, or a plain VideoInfo format. Full range
    // with an unknown matrix still yields BT.601 full.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        VIDEOINFOHEADER2 block {};
        block.dwControlFlags = c.controlFlags;
        AM_MEDIA_TYPE type {};
        type.formattype = c.format;
        type.cbFormat = c.blockBytes;
        // The block always has full size; only cbFormat tells YuvMatrixOfType how many bytes it
        // may read, which is how the too-short case is made.
        type.pbFormat = reinterpret_cast<BYTE*>(&block);
        EXPECT_EQ(YuvMatrixOfType(type), c.expected);
    }
}
