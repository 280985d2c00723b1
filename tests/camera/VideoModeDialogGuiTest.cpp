/*
 * Drives the video mode dialog against fake DirectShow objects and checks which modes it lists,
 * what it applies and when it builds the graph. FakeStreamConfig hands out one media type per
 * Capability and records every SetFormat call. FakeHost records what the dialog pushes to the
 * device and the host. Each test reads those records after RunVideoModeDialog returns. The guitest
 * expectations stand in for the user: ExpectModal inspects the choice dialog, ExpectChoice picks
 * an entry and ExpectMessageBox requires an exact message text. Each is set before the call that
 * shows the dialog or box.
 */
#include "camera/VideoModeDialog.h"

#include <cstring>
#include <string>
#include <vector>

#include <wx/choicdlg.h>
#include <wx/listbox.h>

#include "camera/MediaSubtypes.h"
#include "platform/com/ComObject.h"
#include "support/GuiTest.h"

namespace {

// One mode the fake stream config reports. width and height go into the bitmap header, and
// inputWidth and inputHeight into the caps record's InputSize. sampleSize goes into both
// lSampleSize and biSizeImage. info2 chooses a VIDEOINFOHEADER2 format block over VIDEOINFO, and
// fails makes GetStreamCaps return E_FAIL for this entry.
struct Capability {
    GUID subtype;
    bool info2;
    int width, height; // of the bitmap header
    int inputWidth, inputHeight;
    ULONG sampleSize;
    bool fails = false;
};

// A stream configuration over a list of capabilities; SetFormat fails `setFormatFailures` times.
class FakeStreamConfig : public ComObject<IAMStreamConfig> {
public:
    std::vector<Capability> capabilities;
    int setFormatFailures = 0;
    std::vector<GUID> formatsSet; // FORMAT_None for a reset

    HRESULT SetFormat(AM_MEDIA_TYPE* type) override
    {
        // The subtype is recorded before any failure is returned, so a failed call still appears
        // in formatsSet. A null type, meaning a reset, never uses up a failure.
        formatsSet.push_back(type ? type->subtype : FORMAT_None);
        if (type && setFormatFailures > 0) {
            --setFormatFailures;
            return VFW_E_INVALIDMEDIATYPE;
        }
        return S_OK;
    }
    HRESULT GetFormat(AM_MEDIA_TYPE**) override { return E_NOTIMPL; }
    // The record size reported here is the size of the VIDEO_STREAM_CONFIG_CAPS that GetStreamCaps
    // later writes into record.
    HRESULT GetNumberOfCapabilities(int* count, int* size) override
    {
        *count = static_cast<int>(capabilities.size());
        *size = sizeof(VIDEO_STREAM_CONFIG_CAPS);
        return S_OK;
    }
    HRESULT GetStreamCaps(int index, AM_MEDIA_TYPE** type, BYTE* record) override
    {
        // An index past the list gives S_FALSE rather than an error code.
        if (index >= static_cast<int>(capabilities.size()))
            return S_FALSE;
        const Capability& c = capabilities[static_cast<size_t>(index)];
        if (c.fails)
            return E_FAIL;
        // The media type and its format block both come from the COM task allocator, which is the
        // allocator DirectShow callers of GetStreamCaps free with.
        auto* media = static_cast<AM_MEDIA_TYPE*>(CoTaskMemAlloc(sizeof(AM_MEDIA_TYPE)));
        std::memset(media, 0, sizeof(AM_MEDIA_TYPE));
        media->majortype = MEDIATYPE_Video;
        media->subtype = c.subtype;
        media->lSampleSize = c.sampleSize;
        media->formattype = c.info2 ? FORMAT_VideoInfo2 : FORMAT_VideoInfo;
        // A VideoInfo block is sized as VIDEOINFO, which begins with a VIDEOINFOHEADER, so the
        // cast below stays inside the buffer for either format type.
        media->cbFormat = c.info2 ? sizeof(VIDEOINFOHEADER2) : sizeof(VIDEOINFO);
        media->pbFormat = static_cast<BYTE*>(CoTaskMemAlloc(media->cbFormat));
        std::memset(media->pbFormat, 0, media->cbFormat);
        BITMAPINFOHEADER& header = c.info2 ? reinterpret_cast<VIDEOINFOHEADER2*>(media->pbFormat)->bmiHeader
                                           : reinterpret_cast<VIDEOINFOHEADER*>(media->pbFormat)->bmiHeader;
        // The bit count is 8 in every header, yet the dialog lists 24bpp for 640*480*3 bytes at
        // 640x480. So the listed depth comes from the image size over the pixel count, not from
        // biBitCount.
        header = {sizeof(BITMAPINFOHEADER), c.width, c.height, 1, 8, 0, c.sampleSize, 0, 0, 0, 0};
        auto& caps = *reinterpret_cast<VIDEO_STREAM_CONFIG_CAPS*>(record);
        std::memset(&caps, 0, sizeof caps);
        caps.InputSize = {c.inputWidth, c.inputHeight};
        // Every capability allows frame intervals from 333333 to 1000000 REFERENCE_TIME units; the
        // frame-time test depends on this range.
        caps.MinFrameInterval = 333333;
        caps.MaxFrameInterval = 1000000;
        *type = media;
        return S_OK;
    }
};

class FakeDevice : public CameraDevice {
public:
    int width = 0, height = 0, bits = 0;
    bool decoder = false;
    int GetWidth() const override { return width; }
    int GetHeight() const override { return height; }
    int GetBitsPerPixel() const override { return bits; }
    bool HasDecoder() const override { return decoder; }
};

class FakeHost : public VideoModeHost {
public:
    FakeDevice device;
    const char* missingDecoder = nullptr; // what ApplyModeFormat reports
    bool connected = false;
    std::vector<GUID> appliedTypes; // subtypes given to ApplyModeFormat
    REFERENCE_TIME frameTime = 0;

    CameraDevice& Device() override { return device; }
    void SetMode(int width, int height, int bits) override
    {
        device.width = width;
        device.height = height;
        device.bits = bits;
    }
    REFERENCE_TIME AverageFrameTime() const override { return frameTime; }
    void SetAverageFrameTime(REFERENCE_TIME time) override { frameTime = time; }
    // The range is accepted and dropped; the tests only check the average frame time the dialog
    // sets.
    void SetFrameIntervalRange(REFERENCE_TIME, REFERENCE_TIME) override { }
    // Records each subtype applied. A non-null missingDecoder makes the dialog show a message
    // naming it, as the decoder test expects.
    const char* ApplyModeFormat(const AM_MEDIA_TYPE& type) override
    {
        appliedTypes.push_back(type.subtype);
        return missingDecoder;
    }
    HRESULT ConnectGraph() override
    {
        connected = true;
        return S_OK;
    }
};

// A subtype with no known name, so the dialog lists it by its bracketed GUID text.
const GUID unknownSubtype {0x0123ABCD, 0x4567, 0x89EF, {0xFE, 0xDC, 0xBA, 0x98, 0x76, 0x54, 0x32, 0x10}};

// Gathers the strings of every wxListBox directly under the dialog. wxSingleChoiceDialog shows its
// choices in one, so this yields the listed modes in order.
std::vector<std::string> ListedModes(wxDialog& dialog)
{
    std::vector<std::string> texts;
    for (wxWindow* child : dialog.GetChildren())
        if (auto* list = dynamic_cast<wxListBox*>(child))
            for (unsigned i = 0; i < list->GetCount(); ++i)
                texts.push_back(list->GetString(i).utf8_string());
    return texts;
}

} // namespace

TEST(VideoModeDialog, ListsModesAndPreselectsTheCurrentOne)
{
    FakeStreamConfig config;
    // Entry 0 lists its input size because it differs from the header size. Entry 1 lists *INF2*
    // for its VIDEOINFOHEADER2 block. Entry 2 shows the GUID. Entry 3 has a zero size, so it lists
    // 0x0 and 0bpp, with a ! before its FourCC text.
    config.capabilities = {
        {MEDIASUBTYPE_RGB24, false, 640, 480, 1280, 960, 640 * 480 * 3},
        {MEDIASUBTYPE_YUY2, true, 320, 240, 320, 240, 320 * 240 * 2},
        {unknownSubtype, false, 160, 120, 160, 120, 160 * 120 * 2},
        {FourCCGuid("Y41P"), false, 0, 0, 0, 0, 100},
    };
    FakeHost host;
    host.device.width = 320;
    // A negative height still matches the 320x240 16bpp YUY2 entry, so the preselection compares
    // only the height's magnitude.
    host.device.height = -240;
    host.device.bits = 16;
    std::vector<std::string> listed;
    int preselected = -1;
    guitest::ExpectModal<wxSingleChoiceDialog>([&](wxSingleChoiceDialog& dialog) {
        listed = ListedModes(dialog);
        preselected = dialog.GetSelection();
        // Cancelling must leave the format untouched and the graph unconnected.
        return wxID_CANCEL;
    });
    RunVideoModeDialog(&config, host);
    EXPECT_EQ(listed,
        (std::vector<std::string> {"640x480: 24bpp Input:1280x960 RGB24", "320x240: 16bpp YUY2 *INF2*",
            "160x120: 16bpp {0123ABCD-4567-89EF-FEDCBA9876543210}", "0x0: 0bpp !Y41P"}));
    EXPECT_EQ(preselected, 1);
    EXPECT_TRUE(config.formatsSet.empty());
    EXPECT_FALSE(host.connected);
}

TEST(VideoModeDialog, ChosenEntryAppliesItsOwnCapabilityWhenOneIsSkipped)
{
    FakeStreamConfig config;
    // Capability 1 fails GetStreamCaps and is left out of the list. List position 1 is therefore
    // capability 2, NV12, and that is the one that must reach SetFormat.
    config.capabilities = {
        {MEDIASUBTYPE_YUY2, false, 320, 240, 320, 240, 320 * 240 * 2},
        {MEDIASUBTYPE_RGB24, false, 800, 600, 800, 600, 800 * 600 * 3, true},
        {MEDIASUBTYPE_NV12, false, 640, 480, 640, 480, 640 * 480 * 3 / 2},
    };
    FakeHost host;
    // 666666 lies inside the fake's interval range, so it is kept unchanged.
    host.frameTime = 666666;
    guitest::ExpectChoice(1);
    RunVideoModeDialog(&config, host);
    ASSERT_EQ(config.formatsSet.size(), 1u);
    EXPECT_EQ(config.formatsSet[0], MEDIASUBTYPE_NV12);
    EXPECT_EQ(host.device.FormatCode, VideoFormatNv12);
    EXPECT_EQ(host.device.width, 640);
    EXPECT_EQ(host.device.height, 480);
    // 12 bits follows from 640*480*3/2 bytes over 640*480 pixels.
    EXPECT_EQ(host.device.bits, 12);
    EXPECT_EQ(host.frameTime, 666666);
    EXPECT_EQ(host.appliedTypes, std::vector<GUID> {MEDIASUBTYPE_NV12});
    EXPECT_TRUE(host.connected);
}

TEST(VideoModeDialog, OneCapabilityResetsTheFormatAndShowsNothing)
{
    FakeStreamConfig config;
    // With a single capability there is nothing to choose. No dialog expectation is set, SetFormat
    // receives only a reset, and the graph is not connected.
    config.capabilities = {{MEDIASUBTYPE_YUY2, false, 320, 240, 320, 240, 320 * 240 * 2}};
    FakeHost host;
    RunVideoModeDialog(&config, host);
    EXPECT_EQ(config.formatsSet, std::vector<GUID> {FORMAT_None});
    EXPECT_FALSE(host.connected);
}

TEST(VideoModeDialog, MissingDecoderIsReportedAndTheGraphStillBuilt)
{
    FakeStreamConfig config;
    config.capabilities = {
        {MEDIASUBTYPE_YUY2, false, 320, 240, 320, 240, 320 * 240 * 2},
        {MEDIASUBTYPE_dvsd, false, 720, 480, 720, 480, 120000},
    };
    FakeHost host;
    // The missing decoder name must be shown in a message box, yet the format code, the applied
    // type and the connection all still happen.
    host.missingDecoder = "CLSID_DVVideoCodec";
    guitest::ExpectChoice(1);
    guitest::ExpectMessageBox("Cannot obtain COM object CLSID_DVVideoCodec!", "Orvelle demo");
    RunVideoModeDialog(&config, host);
    EXPECT_EQ(host.device.FormatCode, VideoFormatDvsd);
    EXPECT_EQ(host.appliedTypes, std::vector<GUID> {MEDIASUBTYPE_dvsd});
    EXPECT_TRUE(host.connected);
}

TEST(VideoModeDialog, SetFormatIsRetriedOnceAfterAReset)
{
    // One failure is absorbed by the reset and the retry. Two failures make the retry fail as
    // well, which shows an error and leaves the graph unconnected. In both cases SetFormat sees
    // the mode, then a reset, then the mode again.
    const struct {
        int failures;
        bool connected;
    } cases[] = {{1, true}, {2, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.failures);
        FakeStreamConfig config;
        config.capabilities = {
            {MEDIASUBTYPE_YUY2, false, 320, 240, 320, 240, 320 * 240 * 2},
            {MEDIASUBTYPE_UYVY, false, 640, 480, 640, 480, 640 * 480 * 2},
        };
        config.setFormatFailures = c.failures;
        FakeHost host;
        guitest::ExpectChoice(1);
        if (!c.connected)
            guitest::ExpectMessageBox(
                "Changing camera resolution failed, try it again!\nSetFormat returned error 80040200h.",
                "Orvelle demo");
        RunVideoModeDialog(&config, host);
        EXPECT_EQ(config.formatsSet, (std::vector<GUID> {MEDIASUBTYPE_UYVY, FORMAT_None, MEDIASUBTYPE_UYVY}));
        EXPECT_EQ(host.connected, c.connected);
    }
}

// The host's previous frame time is clamped into the chosen mode's interval range: 100000 rises to
// 333333, and 2000000 falls to 1000000.
TEST(VideoModeDialog, PreviousFrameTimeIsKeptOnlyWithinTheChosenModesRange)
{
    // Every fake capability streams at 333333 to 1000000 units a frame.
    const struct {
        const char* name;
        REFERENCE_TIME previous;
        REFERENCE_TIME applied;
    } cases[] = {
        {"within", 666666, 666666},
        {"faster than the mode", 100000, 333333},
        {"slower than the mode", 2000000, 1000000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeStreamConfig config;
        config.capabilities = {
            {MEDIASUBTYPE_YUY2, false, 320, 240, 320, 240, 320 * 240 * 2},
            {MEDIASUBTYPE_UYVY, false, 640, 480, 640, 480, 640 * 480 * 2},
        };
        FakeHost host;
        host.frameTime = c.previous;
        guitest::ExpectChoice(1);
        RunVideoModeDialog(&config, host);
        EXPECT_EQ(host.frameTime, c.applied);
    }
}
