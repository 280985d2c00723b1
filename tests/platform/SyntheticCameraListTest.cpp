/*
 * Checks the text parser for synthetic camera lists and the default mode set. A bare count yields
 * that many cameras named by number, each with every default mode, while "name=mode,mode;name=..."
 * text yields named cameras with the listed modes. Malformed text makes the parser return an empty
 * result. The default modes are expected to be streamable, to leave out dvsd, and to offer each of
 * a fixed set of subtypes.
 */
#include "platform/synthetic/SyntheticCamera.h"

#include <gtest/gtest.h>

namespace {

TEST(SyntheticCameraList, ParsesNumbersAndModeLists)
{
    // Each case pairs input text with the expected names and per-camera mode counts. " 2 " and
    // "Cam = ..." show that spaces around counts, names and modes are accepted, and the last case
    // expects UTF-8 input to become the wide name shown.
    const struct {
        const char* text;
        std::vector<std::wstring> names;
        std::vector<size_t> modeCounts;
    } cases[] = {
        {"0", {}, {}},
        {" 2 ", {L"Synthetic 1", L"Synthetic 2"},
            {DefaultSyntheticModes().size(), DefaultSyntheticModes().size()}},
        {"Synthetic 1=YUY2:640x480@30,MJPG:1280x720@15;Synthetic 2=I420:640x480@30",
            {L"Synthetic 1", L"Synthetic 2"}, {2, 1}},
        {"Cam = RGB24:320x-240@25 , v210:96x32@7.5", {L"Cam"}, {2}},
        {"Kamera \xC4\x8D=Y800:64x48@30", {L"Kamera \u010D"}, {1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto cameras = ParseSyntheticCameraList(c.text);
        ASSERT_TRUE(cameras);
        ASSERT_EQ(cameras->size(), c.names.size());
        for (size_t i = 0; i < cameras->size(); ++i) {
            EXPECT_EQ((*cameras)[i].friendlyName, c.names[i]);
            EXPECT_EQ((*cameras)[i].modes.size(), c.modeCounts[i]);
        }
    }
    // Checks one parsed mode in detail: a negative height stays negative and denotes top-down
    // rows, and the mode's fields keep the order of the text.
    const auto cameras = ParseSyntheticCameraList("Cam=RGB24:320x-240@25,MJPG:1280x720@15");
    ASSERT_TRUE(cameras);
    const SyntheticMode& topDown = (*cameras)[0].modes[0];
    EXPECT_EQ(topDown.subtype, MEDIASUBTYPE_RGB24);
    EXPECT_EQ(topDown.width, 320);
    EXPECT_EQ(topDown.height, -240);
    EXPECT_EQ(topDown.framesPerSecond, 25);
    EXPECT_EQ((*cameras)[0].modes[1].subtype, MEDIASUBTYPE_MJPG);
}

TEST(SyntheticCameraList, RefusesMalformedText)
{
    // Refused inputs include counts out of range, a name without modes, modes without a name, an
    // unknown FourCC, an odd width for YUY2, an odd height for I420, a negative height for a YUV
    // layout, zero or missing rates, a wrong separator, a trailing semicolon and a zero width.
    for (const char* text : {"", "-1", "99", "Cam", "=YUY2:640x480@30", "Cam=", "Cam=XYZ1:640x480@30",
             "Cam=YUY2:641x480@30", "Cam=I420:640x481@30", "Cam=YUY2:640x-480@30", "Cam=YUY2:640x480@0",
             "Cam=YUY2:640x480@", "Cam=YUY2:640*480@30", "Cam=YUY2:640x480@30;", "Cam=YUY2:0x480@30"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(ParseSyntheticCameraList(text));
    }
}

TEST(SyntheticCameraList, DefaultModesCoverEveryStreamableLayout)
{
    const std::vector<SyntheticMode> modes = DefaultSyntheticModes();
    for (const SyntheticMode& mode : modes) {
        EXPECT_TRUE(ModeCanStream(mode));
        EXPECT_NE(mode.subtype, MEDIASUBTYPE_dvsd);
    }
    // Each listed subtype must be offered by at least one default mode; on failure, Data1 printed
    // in hex identifies the missing one.
    for (const GUID& subtype : {MEDIASUBTYPE_YV12, MEDIASUBTYPE_NV12, MEDIASUBTYPE_RGB565, MEDIASUBTYPE_RGB8,
             FourCCGuid("Y422"), FourCCGuid("r210"), FourCCGuid("AR16"), MEDIASUBTYPE_Y800}) {
        bool offered = false;
        for (const SyntheticMode& mode : modes)
            offered = offered || mode.subtype == subtype;
        EXPECT_TRUE(offered) << std::hex << subtype.Data1;
    }
}

} // namespace
