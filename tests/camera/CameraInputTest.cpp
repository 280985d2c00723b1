/*
 * Tests CameraInput against synthetic capture filters registered through COM. The areas covered
 * are mode scoring, frame sizes per mode, holding and releasing a frame, stopping and restarting,
 * and format changes while streaming. They also cover construction failures, the sample-grabber
 * callback's reference counting, property pages and use from a second thread. Most tests build a
 * TestCamera, which registers one camera, finds it through the system device enumerator and opens
 * a CameraInput on that entry. With the manual clock, frames arrive only when the test calls
 * Deliver. Many tests end by requiring LiveMediaSampleCount to be zero, so that no sample
 * reference outlives its device.
 */
#include "camera/CameraInput.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "camera/CameraTool.h"
#include "camera/MediaSubtypes.h"
#include "camera/VideoLineConverters.h"
#include "camera/WinAPIException.h"
#include "platform/com/ComObject.h"
#include "platform/synthetic/SyntheticCaptureFilter.h"
#include "platform/synthetic/SyntheticDevices.h"
#include "support/SyntheticCameras.h"

namespace {

constexpr int VgaWidth = 640;
constexpr int VgaHeight = 480;
constexpr HRESULT AccessDenied = MakeResult(0x80070005u);

// A mode whose rate range reaches down to 5 frames per second.
SyntheticMode Mode(const GUID& subtype, int width, int height, double fps = 30)
{
    constexpr double LowestRate = 5;
    SyntheticMode mode = ModeOf(subtype, width, height, fps);
    // Only the minimum is lowered, so fps stays the highest rate; ReportsFrameRatesOfTheMode reads
    // back 30 and 5.
    mode.minFramesPerSecond = LowestRate;
    return mode;
}

// The enumerated devices, as the driver lists them.
std::vector<CaptureDeviceEntry> EnumeratedDevices()
{
    std::vector<CaptureDeviceEntry> entries;
    ComPtr<ICreateDevEnum> devices;
    EXPECT_EQ(CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER, IID_ICreateDevEnum,
                  devices.PutVoid()),
        S_OK);
    ComPtr<IEnumMoniker> monikers;
    // When the category has no devices, the list comes back empty, and TestCamera then leaves its
    // device null.
    if (devices->CreateClassEnumerator(CLSID_VideoInputDeviceCategory, monikers.Put(), 0) != S_OK)
        return entries;
    ComPtr<IMoniker> moniker;
    while (monikers->Next(1, moniker.Put(), nullptr) == S_OK) {
        ComPtr<IPropertyBag> bag;
        moniker->BindToStorage(nullptr, nullptr, IID_IPropertyBag, bag.PutVoid());
        VARIANT name;
        VariantInit(&name);
        bag->Read(L"FriendlyName", &name, nullptr);
        // Each entry pairs the moniker with the FriendlyName read from its property bag.
        entries.push_back({moniker, name.bstrVal});
        VariantClear(&name);
    }
    return entries;
}

// One synthetic camera on the manual clock and a device opened on it.
struct TestCamera {
    // Expects the enumeration to list exactly the one registered camera and opens the device on
    // it. With no entry, device stays null.
    explicit TestCamera(SyntheticCameraConfig config)
        : registration({std::move(config)})
    {
        const std::vector<CaptureDeviceEntry> entries = EnumeratedDevices();
        EXPECT_EQ(entries.size(), 1u);
        if (!entries.empty())
            device = std::make_unique<CameraInput>(entries[0]);
    }
    // Deliver drives the filter bound for the first registered camera, returning how many frames
    // it passed on.
    SyntheticCaptureFilter& Filter() const { return *registration.BoundFilter(0); }
    int Deliver(int frames) const { return Filter().DeliverFrames(frames); }

    SyntheticCameraRegistration registration;
    std::unique_ptr<CameraInput> device;
};

// A frame taken from the device: the bytes, their length and the caller's sample reference.
struct Taken {
    unsigned char* bytes;
    int length;
    ComPtr<IMediaSample> sample;
};
// GetFrame fills the length and hands back a sample reference. While a Taken holds that reference
// the sample stays alive and is counted by LiveMediaSampleCount.
Taken TakeFrom(CameraDevice& device)
{
    // Length starts at -1 so that a call which leaves it untouched can be told apart; with no
    // frame held, GetFrame sets it to 0.
    Taken taken {nullptr, -1, {}};
    taken.bytes = device.GetFrame(&taken.length, taken.sample.Put());
    return taken;
}

// Averages bits per pixel over the layout's frame bytes, so planar modes get a fractional-free
// mean. For example, YV12 at 32 x 24 is 32*24*3/2 = 1152 bytes, and 1152*8/768 gives 12. If the
// integer mean falls below 8, the layout's own bits per pixel is used instead. The height is taken
// absolute because negative heights mark top-down frames.
int64_t ExpectedBitsPerPixel(const SyntheticMode& mode)
{
    const std::optional<RawLayout> layout = LayoutOfSubtype(mode.subtype);
    const int64_t pixels = static_cast<int64_t>(mode.width) * std::abs(mode.height);
    const int64_t bits
        = static_cast<int64_t>(LayoutFrameBytes(*layout, mode.width, std::abs(mode.height))) * 8 / pixels;
    return bits < 8 ? LayoutBitsPerPixel(*layout) : bits;
}

TEST(CameraInputModeScore, PicksTheClosestCapability)
{
    const SyntheticMode small = Mode(MEDIASUBTYPE_RGB24, 320, 240);
    const SyntheticMode vgaYuy2 = Mode(MEDIASUBTYPE_YUY2, 640, 480);
    const SyntheticMode hdRgb = Mode(MEDIASUBTYPE_RGB24, 1280, 720);
    const SyntheticMode narrow = Mode(MEDIASUBTYPE_RGB24, 600, 480);
    const SyntheticMode narrower = Mode(MEDIASUBTYPE_RGB24, 560, 480);
    const SyntheticMode vgaUyvy = Mode(MEDIASUBTYPE_UYVY, 640, 480);
    // A 0 x 0 capability is listed first to check that it is passed over and the VGA mode after it
    // is chosen.
    const SyntheticMode empty = Mode(MEDIASUBTYPE_YUY2, 0, 0);
    const struct {
        const char* name;
        std::vector<SyntheticMode> modes;
        int width;
        int height;
        GUID subtype;
    } cases[] = {
        {"exact size wins over depth", {small, vgaYuy2, hdRgb}, 640, 480, MEDIASUBTYPE_YUY2},
        {"smaller beats much larger", {small, hdRgb}, 320, 240, MEDIASUBTYPE_RGB24},
        {"narrow loses to any wide enough", {narrow, hdRgb}, 1280, 720, MEDIASUBTYPE_RGB24},
        {"narrow loses, other order", {hdRgb, narrow}, 1280, 720, MEDIASUBTYPE_RGB24},
        {"the narrow mode closest to the request", {narrower, narrow}, 600, 480, MEDIASUBTYPE_RGB24},
        {"the first of equal scores", {vgaUyvy, vgaYuy2}, 640, 480, MEDIASUBTYPE_UYVY},
        {"zero-size capability is survived", {empty, vgaYuy2}, 640, 480, MEDIASUBTYPE_YUY2},
    };
    // Every case asks for 640 x 480 at 24 bits from a camera offering only that case's modes. The
    // expected results show the scoring: an exact size beats a deeper format, and a mode too
    // narrow loses to any wide enough one. Among narrow modes the closest wins, and equal scores
    // go to the first mode listed.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestCamera camera(ManualCamera(c.modes));
        camera.device->SetVideoMode(VgaWidth, VgaHeight, 24, 0.0);
        EXPECT_EQ(camera.device->GetWidth(), c.width);
        EXPECT_EQ(camera.device->GetHeight(), c.height);
        EXPECT_EQ(camera.device->FormatCode, VideoFormatCodeFromSubtype(&c.subtype));
    }
}

TEST(CameraInputModeScore, SkipsCapabilitiesThatFail)
{
    SyntheticCameraConfig config
        = ManualCamera({Mode(MEDIASUBTYPE_YUY2, 640, 480), Mode(MEDIASUBTYPE_YUY2, 320, 240)});
    // Making capability 0 fail hides the exact VGA match, so the 320 x 240 mode is chosen.
    config.faults.failingCaps = {0};
    TestCamera camera(config);
    camera.device->SetVideoMode(VgaWidth, VgaHeight, 16, 0.0);
    EXPECT_EQ(camera.device->GetWidth(), 320);
}

TEST(CameraInput, DeliversEveryModeItOffers)
{
    std::vector<SyntheticMode> modes = DefaultSyntheticModes();
    // DV is added to the default modes. It has no decoder, so like the others it arrives raw at
    // its layout's size.
    modes.push_back(Mode(MEDIASUBTYPE_dvsd, 720, 480));
    for (const SyntheticMode& mode : modes) {
        const std::string name = SubtypeDisplayName(mode.subtype) + " " + std::to_string(mode.width) + "x"
            + std::to_string(mode.height);
        SCOPED_TRACE(name);
        TestCamera camera(ManualCamera({mode}));
        CameraInput& device = *camera.device;
        // The request uses the absolute height. Raw modes report the signed height back, while
        // decoded MJPG reports a positive height at 24 bits.
        device.SetVideoMode(mode.width, std::abs(mode.height), 24, 0.0);
        const bool decoded = mode.subtype == MEDIASUBTYPE_MJPG;
        EXPECT_EQ(device.HasDecoder(), decoded);
        EXPECT_EQ(device.FormatCode, VideoFormatCodeFromSubtype(&mode.subtype));
        EXPECT_EQ(device.PlanarChroma,
            mode.subtype == MEDIASUBTYPE_YV12 ? ChromaOrder::VFirst : ChromaOrder::UFirst);
        EXPECT_EQ(device.GetWidth(), mode.width);
        EXPECT_EQ(device.GetHeight(), decoded ? std::abs(mode.height) : mode.height);
        EXPECT_EQ(device.GetBitsPerPixel(), decoded ? 24 : ExpectedBitsPerPixel(mode));

        ASSERT_TRUE(device.Start());
        EXPECT_EQ(camera.Deliver(2), 2);
        EXPECT_EQ(device.FrameCount.load(), 2);
        const Taken frame = TakeFrom(device);
        ASSERT_NE(frame.bytes, nullptr);
        // Decoded frames are 3 bytes per pixel, and raw frames have the layout's size; YUY2 at 64
        // x 48, for instance, is 6144 bytes.
        const size_t expectedLength = decoded
            ? static_cast<size_t>(mode.width) * std::abs(mode.height) * 3
            : LayoutFrameBytes(*LayoutOfSubtype(mode.subtype), mode.width, std::abs(mode.height));
        EXPECT_EQ(static_cast<size_t>(frame.length), expectedLength);
        device.Stop(true);
    }
    EXPECT_EQ(LiveMediaSampleCount(), 0);
}

TEST(CameraInput, HoldsOneFrameUntilReleased)
{
    {
        TestCamera camera(ManualCamera({Mode(MEDIASUBTYPE_YUY2, 64, 48)}));
        CameraInput& device = *camera.device;
        device.SetVideoMode(64, 48, 16, 0.0);
        // Before Start no frame is held: bytes are null, length is 0 and no sample is returned.
        const Taken none = TakeFrom(device);
        EXPECT_EQ(none.bytes, nullptr);
        EXPECT_EQ(none.length, 0);
        EXPECT_FALSE(none.sample);

        ASSERT_TRUE(device.Start());
        camera.Deliver(1);
        EXPECT_NE(device.GetLastFrameTime(), 0);
        Taken first = TakeFrom(device);
        camera.Deliver(1); // a newer frame waits in the renderer
        // While a frame is held, GetFrame keeps returning it and leaves the newer frame waiting in
        // the renderer.
        const Taken again = TakeFrom(device);
        EXPECT_EQ(again.bytes, first.bytes);
        EXPECT_EQ(again.sample.Get(), first.sample.Get());
        // Two samples are alive: the held one and the newer one still in the renderer.
        EXPECT_EQ(LiveMediaSampleCount(), 2);

        // Releasing the held frame lets the next GetFrame move on to the newer sample.
        device.ReleaseFrame();
        const Taken newest = TakeFrom(device);
        EXPECT_NE(newest.sample.Get(), first.sample.Get());
        first.sample.Reset();
        EXPECT_EQ(LiveMediaSampleCount(), 2); // the older frame lives on in `again` alone
        device.Stop(false);
    }
    // Leaving the scope destroys the device and every Taken, after which no sample may remain.
    EXPECT_EQ(LiveMediaSampleCount(), 0);
}

TEST(CameraInput, StopsAndRestarts)
{
    TestCamera camera(ManualCamera({Mode(MEDIASUBTYPE_YUY2, 64, 48), Mode(MEDIASUBTYPE_RGB24, 32, 24)}));
    CameraInput& device = *camera.device;

    device.Stop(true); // never connected: nothing to do
    EXPECT_FALSE(device.Connected);

    device.SetVideoMode(64, 48, 16, 0.0);
    // The first round stops plainly and the next two rebuild. A plain stop keeps the device
    // Connected, while a rebuild disconnects it. Either way nothing is delivered or held
    // afterwards.
    for (const bool rebuild : {false, true, true}) {
        SCOPED_TRACE(rebuild ? "rebuild" : "plain");
        ASSERT_TRUE(device.Start());
        EXPECT_EQ(camera.Deliver(3), 3);
        device.Stop(rebuild);
        EXPECT_EQ(device.Connected, !rebuild);
        EXPECT_EQ(camera.Deliver(1), 0);
        const Taken after = TakeFrom(device);
        EXPECT_EQ(after.bytes, nullptr); // the held frame went with the stop
    }
    // FrameCount keeps counting across stops, so three rounds of three frames give 9.
    EXPECT_EQ(device.FrameCount.load(), 9);

    device.SetVideoMode(32, 24, 24, 0.0); // a new mode after a rebuild
    ASSERT_TRUE(device.Start());
    camera.Deliver(1);
    // 32 x 24 RGB24 is 32*24*3 = 2304 bytes.
    EXPECT_EQ(TakeFrom(device).length, 32 * 24 * 3);
    device.Stop(true);
    EXPECT_EQ(LiveMediaSampleCount(), 0);
}

TEST(CameraInput, SwitchesBetweenDecodedAndRawModes)
{
    TestCamera camera(ManualCamera({Mode(MEDIASUBTYPE_YUY2, 64, 48), Mode(MEDIASUBTYPE_MJPG, 64, 48)}));
    CameraInput& device = *camera.device;
    const struct {
        const char* name;
        int bitsPerPixel;
        bool decoded;
        int length;
    } steps[] = {
        {"MJPG through the decoder", 24, true, 64 * 48 * 3},
        {"back to YUY2", 16, false, 64 * 48 * 2},
        {"MJPG again", 24, true, 64 * 48 * 3},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        // At the same size, the requested depth picks the mode here: 24 bits selects MJPG through
        // the decoder, and 16 selects YUY2.
        device.SetVideoMode(64, 48, step.decoded ? 24 : 16, 0.0);
        EXPECT_EQ(device.HasDecoder(), step.decoded);
        ASSERT_TRUE(device.Start());
        EXPECT_EQ(camera.Deliver(1), 1);
        EXPECT_EQ(TakeFrom(device).length, step.length);
        // A rebuilding stop between steps lets each Start connect anew for the newly set mode.
        device.Stop(true);
    }
}

TEST(CameraInput, FollowsAFormatChangeWhileRunning)
{
    SyntheticCameraConfig config = ManualCamera({Mode(MEDIASUBTYPE_YUY2, 64, 48)});
    // The camera switches to 32 x 24 YUY2 after its first frame.
    config.faults.formatChangeAfter = 1;
    config.faults.formatChangeTo = Mode(MEDIASUBTYPE_YUY2, 32, 24);
    TestCamera camera(config);
    CameraInput& device = *camera.device;
    device.SetVideoMode(64, 48, 16, 0.0);
    device.Stop(true); // as around the mode dialog: the next start connects the renderer anew
    ASSERT_TRUE(device.Start());
    camera.Deliver(1);
    EXPECT_EQ(device.GetWidth(), 64);
    // Releasing the first frame lets the changed second frame be taken.
    device.ReleaseFrame();
    camera.Deliver(1);
    EXPECT_EQ(device.GetWidth(), 64); // the new size comes with its first frame taken
    const Taken frame = TakeFrom(device);
    EXPECT_EQ(device.GetWidth(), 32);
    EXPECT_EQ(device.GetHeight(), 24);
    EXPECT_EQ(device.FormatCode, VideoFormatYuyv);
    EXPECT_EQ(frame.length, 32 * 24 * 2);
    device.Stop(true);
}

constexpr int SmallWidth = 64;
constexpr int SmallHeight = 48;
constexpr int LargeWidth = 96;
constexpr int LargeHeight = 72;
// YUY2 packs two pixels into four bytes, 16 bits each.
constexpr int YuyvBitsPerPixel = 16;

// A YUY2 camera that grows from 64 x 48 to 96 x 72 at frame `changeAt`, its device in the
// small mode.
SyntheticCameraConfig GrowingCamera(int changeAt, bool manualClock, double fps = 30)
{
    SyntheticCameraConfig config = ManualCamera({Mode(MEDIASUBTYPE_YUY2, SmallWidth, SmallHeight, fps)});
    // With manualClock false the camera delivers on its own at fps, as the threaded test needs.
    config.manualClock = manualClock;
    config.faults.formatChangeAfter = changeAt;
    config.faults.formatChangeTo = Mode(MEDIASUBTYPE_YUY2, LargeWidth, LargeHeight, fps);
    return config;
}

// Converts a taken frame as the frame pump does, reading the device's mode now: true when the
// frame has exactly the bytes of that mode and converts.
bool ConvertsWithTheDeviceMode(CameraTool& tool, const Taken& frame)
{
    // The mode's byte count is |width*height|*bits/8, so 64 x 48 at 16 bits is 6144. Because the
    // && checks the length first, a frame from another mode fails that check and never reaches
    // ConvertFrame.
    const CameraDevice& device = *tool.Device;
    const int64_t modeBytes = std::abs(static_cast<int64_t>(device.GetWidth()) * device.GetHeight())
        * device.GetBitsPerPixel() / 8;
    return frame.length == modeBytes
        && tool.ConvertFrame(&tool.Image, ConvertThreshold8, false, false, frame.bytes, frame.length);
}

TEST(CameraInputFormatChange, HeldFrameKeepsItsModeUntilReleased)
{
    // The camera changes at frame 2, so the second frame delivered is the first of the large size.
    TestCamera camera(GrowingCamera(2, true));
    CameraInput& device = *camera.device;
    CameraTool tool;
    tool.Device = &device;
    device.SetVideoMode(SmallWidth, SmallHeight, YuyvBitsPerPixel, 0.0);
    device.Stop(true); // the start connects the renderer anew, with the mode's type
    ASSERT_TRUE(device.Start());
    ASSERT_EQ(camera.Deliver(1), 1);
    const Taken old = TakeFrom(device);
    EXPECT_TRUE(ConvertsWithTheDeviceMode(tool, old));

    ASSERT_EQ(camera.Deliver(2), 2); // the second is the first of the large size
    EXPECT_EQ(device.GetWidth(), SmallWidth);
    EXPECT_EQ(device.GetHeight(), SmallHeight);
    const Taken stillHeld = TakeFrom(device);
    // The small frame is still held, and the device still reports the small mode, so the two fit
    // together.
    EXPECT_EQ(stillHeld.bytes, old.bytes);
    EXPECT_TRUE(ConvertsWithTheDeviceMode(tool, stillHeld));

    device.ReleaseFrame();
    const Taken changed = TakeFrom(device);
    EXPECT_EQ(device.GetWidth(), LargeWidth);
    EXPECT_EQ(device.GetHeight(), LargeHeight);
    EXPECT_EQ(device.FormatCode, VideoFormatYuyv);
    EXPECT_TRUE(ConvertsWithTheDeviceMode(tool, changed));
    // LastWidth shows that the tool converted the frame at the new width.
    EXPECT_EQ(tool.LastWidth, LargeWidth);
    device.Stop(true);
}

TEST(CameraInputFormatChange, OlderFrameInTheRendererIsNotReadWithTheNewSize)
{
    TestCamera camera(ManualCamera({Mode(MEDIASUBTYPE_YUY2, SmallWidth, SmallHeight)}));
    CameraInput& device = *camera.device;
    CameraTool tool;
    tool.Device = &device;
    device.SetVideoMode(SmallWidth, SmallHeight, YuyvBitsPerPixel, 0.0);
    device.Stop(true); // the start connects the renderer anew, with the mode's type
    ASSERT_TRUE(device.Start());
    ASSERT_EQ(camera.Deliver(1), 1); // waits in the renderer, not taken

    // The camera renegotiates with the renderer; its next frame has not come yet.
    ComPtr<IPin> cameraPin;
    ASSERT_EQ(device.StreamConfig.As(cameraPin), S_OK);
    ComPtr<IPin> rendererPin;
    // Calling ReceiveConnection on the renderer's pin directly renegotiates to 96 x 72 without any
    // new frame. This leaves the 64 x 48 frame queued under the new type.
    ASSERT_EQ(cameraPin->ConnectedTo(rendererPin.Put()), S_OK);
    CMediaType larger;
    ASSERT_TRUE(BuildModeMediaType(Mode(MEDIASUBTYPE_YUY2, LargeWidth, LargeHeight), larger));
    ASSERT_EQ(rendererPin->ReceiveConnection(cameraPin.Get(), &larger), S_OK);

    {
        // Either outcome passes: the device hands out the queued frame only with a mode it fits,
        // or it holds none and keeps the small width.
        const Taken frame = TakeFrom(device);
        if (frame.bytes)
            EXPECT_TRUE(ConvertsWithTheDeviceMode(tool, frame));
        else
            EXPECT_EQ(device.GetWidth(), SmallWidth); // no frame of the new size was taken
    }
    device.Stop(true);
    EXPECT_EQ(LiveMediaSampleCount(), 0);
}

TEST(CameraInputFormatChange, FramesTakenOnAnotherThreadFitTheirMode)
{
    constexpr int Rounds = 4;
    constexpr int ChangeAt = 3;
    // At 500 frames per second the change at frame 3 comes quickly, and four rounds repeat the
    // race between the camera and the pump.
    constexpr double FastRate = 500;
    for (int round = 0; round < Rounds; ++round) {
        SCOPED_TRACE(round);
        TestCamera camera(GrowingCamera(ChangeAt, false, FastRate));
        CameraInput& device = *camera.device;
        device.SetVideoMode(SmallWidth, SmallHeight, YuyvBitsPerPixel, 0.0);
        device.Stop(true);
        std::atomic<bool> stop {false};
        std::atomic<bool> sawLarge {false};
        std::atomic<int> misfits {0};
        // The pump takes, checks and releases frames in a loop. It counts any frame whose length
        // does not fit the mode the device reports at that moment.
        std::thread pump([&] {
            CameraTool tool;
            tool.Device = &device;
            while (!stop) {
                const Taken frame = TakeFrom(device);
                if (frame.bytes && !ConvertsWithTheDeviceMode(tool, frame))
                    ++misfits;
                if (frame.bytes && device.GetWidth() == LargeWidth)
                    sawLarge = true;
                device.ReleaseFrame();
            }
        });
        ASSERT_TRUE(device.Start());
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // Waits at most 10 seconds for the pump to see a large frame.
        while (!sawLarge && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        device.Stop(false);
        stop = true;
        // The pump captures device by reference, so it must be joined before the camera leaves
        // scope at the end of the round.
        pump.join();
        EXPECT_TRUE(sawLarge);
        EXPECT_EQ(misfits, 0);
    }
    EXPECT_EQ(LiveMediaSampleCount(), 0);
}

TEST(CameraInput, RefusesAFormatChangeItCannotFollow)
{
    const struct {
        const char* name;
        SyntheticMode mode;
        int bitsPerPixel;
    } cases[] = {
        {"decoded", Mode(MEDIASUBTYPE_MJPG, 64, 48), 24},
        {"palette", Mode(MEDIASUBTYPE_RGB8, 64, 48), 8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SyntheticCameraConfig config = ManualCamera({c.mode});
        config.faults.formatChangeAfter = 1;
        config.faults.formatChangeTo = c.mode;
        // The change keeps the subtype and only narrows the width to 32. A decoded or palette mode
        // must keep its format code, width and frame length.
        config.faults.formatChangeTo.width = 32;
        TestCamera camera(config);
        CameraInput& device = *camera.device;
        device.SetVideoMode(64, 48, c.bitsPerPixel, 0.0);
        device.Stop(true);
        ASSERT_TRUE(device.Start());
        const int codeBefore = device.FormatCode;
        EXPECT_EQ(camera.Deliver(3), 3);
        EXPECT_EQ(device.FormatCode, codeBefore);
        EXPECT_EQ(device.GetWidth(), 64);
        // 64 x 48 is 9216 bytes at 24 bits and 3072 at 8 bits.
        EXPECT_EQ(TakeFrom(device).length, 64 * 48 * c.bitsPerPixel / 8);
        if (device.HasDecoder()) {
            // A decoding device answers SampleCB with E_NOTIMPL, here called with a null sample.
            EXPECT_EQ(device.SampleCB(-1.0, nullptr), E_NOTIMPL);
        }
        device.Stop(true);
    }
}

TEST(CameraInput, ReadsThePaletteOfAPaletteMode)
{
    TestCamera camera(ManualCamera({Mode(MEDIASUBTYPE_RGB8, 16, 8)}));
    CameraInput& device = *camera.device;
    device.SetVideoMode(16, 8, 8, 0.0);
    EXPECT_EQ(device.FormatCode, VideoFormatRgb8);
    EXPECT_EQ(device.GetBitsPerPixel(), 8);
    ASSERT_NE(device.FramePalette, nullptr);

    AM_MEDIA_TYPE* offered = nullptr;
    VIDEO_STREAM_CONFIG_CAPS caps;
    // Reads the camera's first offer directly so the palette can be compared with it.
    ASSERT_EQ(device.StreamConfig->GetStreamCaps(0, &offered, reinterpret_cast<BYTE*>(&caps)), S_OK);
    ASSERT_GE(offered->cbFormat, sizeof(VIDEOINFO));
    const auto* info = reinterpret_cast<const VIDEOINFO*>(offered->pbFormat);
    // FramePalette holds 3 bytes per entry in red, green, blue order, so entry k starts at 3*k;
    // entry 100, for example, starts at 300.
    for (int k : {0, 1, 100, 255}) {
        SCOPED_TRACE(k);
        EXPECT_EQ(device.FramePalette[3 * k], info->bmiColors[k].rgbRed);
        EXPECT_EQ(device.FramePalette[3 * k + 1], info->bmiColors[k].rgbGreen);
        EXPECT_EQ(device.FramePalette[3 * k + 2], info->bmiColors[k].rgbBlue);
    }
    // GetStreamCaps allocated this media type, and DeleteMediaType frees it.
    DeleteMediaType(offered);
}

TEST(CameraInput, NoDvDecoderConnectsWithoutOne)
{
    TestCamera camera(ManualCamera({Mode(MEDIASUBTYPE_dvsd, 720, 480)}));
    CameraInput& device = *camera.device;
    AM_MEDIA_TYPE* offered = nullptr;
    VIDEO_STREAM_CONFIG_CAPS caps;
    ASSERT_EQ(device.StreamConfig->GetStreamCaps(0, &offered, reinterpret_cast<BYTE*>(&caps)), S_OK);
    // With no DV decoder available, ApplyModeFormat returns the name of the class it could not
    // create; the dialog test expects this name in its message.
    EXPECT_STREQ(device.ApplyModeFormat(*offered), "CLSID_DVVideoCodec");
    DeleteMediaType(offered);
    EXPECT_FALSE(device.HasDecoder());
    AM_MEDIA_TYPE accepted {};
    device.Grabber->GetConnectedMediaType(&accepted);
    EXPECT_TRUE(accepted.subtype == GUID_NULL); // any type: camera straight to renderer
    FreeMediaType(accepted);
    ASSERT_TRUE(device.Start());
    EXPECT_EQ(camera.Deliver(1), 1);
    device.Stop(true);
}

TEST(CameraInput, ReportsFrameRatesOfTheMode)
{
    TestCamera camera(ManualCamera({Mode(MEDIASUBTYPE_YUY2, 64, 48, 30)}));
    CameraInput& device = *camera.device;
    // Before any mode is set, the current rate is 0.
    EXPECT_EQ(device.GetFrameRate(CurrentRate), 0.0);
    device.SetVideoMode(64, 48, 16, 0.0);
    EXPECT_NEAR(device.GetFrameRate(CurrentRate), 30.0, 0.01);
    EXPECT_NEAR(device.GetFrameRate(HighestRate), 30.0, 0.01);
    EXPECT_NEAR(device.GetFrameRate(LowestRate), 5.0, 0.01);
    device.Stop(true);
    // A nonzero last argument asks for 10 frames per second, which lies inside the mode's range of
    // 5 to 30.
    device.SetVideoMode(64, 48, 16, 10.0);
    EXPECT_NEAR(device.GetFrameRate(CurrentRate), 10.0, 0.01);
}

TEST(CameraInput, ConstructionFailuresNameTheirStep)
{
    // Fails SetFiltergraph with E_UNEXPECTED so the builder-attach step of construction throws;
    // its other methods only satisfy the interface.
    struct RefusingBuilder final : ComObject<ICaptureGraphBuilder2> {
        HRESULT SetFiltergraph(IGraphBuilder*) override { return E_UNEXPECTED; }
        HRESULT GetFiltergraph(IGraphBuilder**) override { return E_NOTIMPL; }
        HRESULT FindInterface(const GUID*, const GUID*, IBaseFilter*, REFIID, void**) override
        {
            return E_NOTIMPL;
        }
        HRESULT RenderStream(const GUID*, const GUID*, IUnknown*, IBaseFilter*, IBaseFilter*) override
        {
            return E_NOTIMPL;
        }
    };
    // Registering an empty factory makes creating that class fail, which surfaces as
    // E_NOINTERFACE.
    const ComClassFactory noClass;
    SyntheticFaults bindFails;
    bindFails.bindFailure = AccessDenied;
    SyntheticFaults noStreamConfig;
    noStreamConfig.noStreamConfig = true;
    const ComClassFactory refusingBuilder
        = [](REFIID iid, void** object) { return CreateComObject<RefusingBuilder>(iid, object); };
    // Each case breaks one construction step. It does so either by replacing a COM class for the
    // length of the case or through the synthetic camera's faults. It then expects the code and
    // message of that step's WinAPIException.
    const struct {
        const char* name;
        CLSID replaced;
        ComClassFactory factory;
        SyntheticFaults faults;
        HRESULT code;
        const char* text;
    } cases[] = {
        {"no filter graph", CLSID_FilterGraph, noClass, {}, E_NOINTERFACE,
            "Failed to create filter graph - CLSID_FilterGraph"},
        {"builder refuses the graph", CLSID_CaptureGraphBuilder2, refusingBuilder, {}, E_UNEXPECTED,
            "Failed to attach filter graph to the capture graph builder"},
        {"bind fails", GUID_NULL, {}, bindFails, AccessDenied, "Failed to instantiate camera filter"},
        {"no stream configuration", GUID_NULL, {}, noStreamConfig, E_NOINTERFACE,
            "Failed to get the IAMStreamConfig the camera output pin"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SyntheticCameraConfig config = ManualCamera({Mode(MEDIASUBTYPE_YUY2, 64, 48)});
        config.faults = c.faults;
        SyntheticCameraRegistration registration({config});
        const std::vector<CaptureDeviceEntry> entries = EnumeratedDevices();
        ASSERT_EQ(entries.size(), 1u);
        std::unique_ptr<ScopedComClass> replacement;
        // GUID_NULL marks the cases that replace no class.
        if (c.replaced != GUID_NULL)
            replacement = std::make_unique<ScopedComClass>(c.replaced, c.factory);
        try {
            CameraInput device(entries[0]);
            // Construction must throw, so reaching this line records a failure.
            ADD_FAILURE() << "no exception";
        } catch (const WinAPIException& error) {
            EXPECT_EQ(error.ErrorCode, c.code);
            EXPECT_STREQ(error.what(), c.text);
        }
    }
}

TEST(CameraInput, FindsTheStreamConfigurationWithoutABuilder)
{
    const struct {
        const char* name;
        bool noStreamConfig;
    } cases[] = {{"pin has one", false}, {"pin has none", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SyntheticCameraConfig config = ManualCamera({Mode(MEDIASUBTYPE_YUY2, 64, 48)});
        config.faults.noStreamConfig = c.noStreamConfig;
        SyntheticCameraRegistration registration({config});
        // An empty factory removes the capture graph builder, so the device has to find the stream
        // configuration on the pin itself.
        ScopedComClass noBuilder(CLSID_CaptureGraphBuilder2, {});
        const std::vector<CaptureDeviceEntry> entries = EnumeratedDevices();
        ASSERT_EQ(entries.size(), 1u);
        CameraInput device(entries[0]);
        EXPECT_FALSE(device.Builder);
        EXPECT_EQ(static_cast<bool>(device.StreamConfig), !c.noStreamConfig);
        device.SetVideoMode(64, 48, 16, 0.0); // without a configuration: nothing
        EXPECT_EQ(device.GetWidth(), c.noStreamConfig ? 0 : 64);
        EXPECT_TRUE(device.Start()); // connects with the camera's first offer either way
        EXPECT_EQ(registration.BoundFilter(0)->DeliverFrames(1), 1);
        device.Stop(true);
    }
}

TEST(CameraInput, CallbackInterfaceCountsWithoutOwning)
{
    TestCamera camera(ManualCamera({Mode(MEDIASUBTYPE_YUY2, 64, 48)}));
    // The callback interface is the device object itself.
    ISampleGrabberCB& callback = *camera.device;
    ComPtr<IUnknown> unknown;
    EXPECT_EQ(callback.QueryInterface(IID_IUnknown, unknown.PutVoid()), S_OK);
    // QueryInterface added one reference, bringing the count to 2 from the 1 it starts at.
    EXPECT_EQ(camera.device->CallbackRefs.load(), 2);
    unknown.Reset();
    void* other = &callback;
    EXPECT_EQ(callback.QueryInterface(IID_IBaseFilter, &other), E_NOINTERFACE);
    // A refused interface nulls the out pointer; it was set to a non-null value beforehand to show
    // this.
    EXPECT_EQ(other, nullptr);
    EXPECT_EQ(callback.QueryInterface(IID_ISampleGrabberCB, nullptr), E_POINTER);
    // Releases bring the count to 0 and no lower, and they do not free the device, which
    // TestCamera owns.
    EXPECT_EQ(callback.Release(), 0u);
    EXPECT_EQ(callback.Release(), 0u); // stays at 0; the device lives on
    EXPECT_EQ(callback.AddRef(), 1u);
    EXPECT_EQ(callback.BufferCB(0.0, nullptr, 0), E_NOTIMPL);
}

TEST(CameraInput, ShowsTheCameraPropertyPages)
{
    TestCamera camera(ManualCamera({Mode(MEDIASUBTYPE_YUY2, 64, 48)}));
    std::vector<PropertyFrameRequest> requests;
    std::wstring caption;
    std::vector<CLSID> pages;
    // The replacement handler records the request instead of showing a window; the previous
    // handler is restored right after the call.
    const PropertyFrameHandler previous = SetPropertyFrameHandler([&](const PropertyFrameRequest& request) {
        requests.push_back(request);
        caption = request.caption;
        pages.assign(request.pages, request.pages + request.pageCount);
        return S_OK;
    });
    int owner = 0;
    camera.device->ShowProperties(&owner);
    SetPropertyFrameHandler(previous);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].owner, &owner);
    EXPECT_EQ(caption, L"Camera Properties");
    EXPECT_EQ(requests[0].objectCount, 1u);
    EXPECT_EQ(requests[0].locale, 1024u);
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_TRUE(pages[0] == CLSID_SyntheticCameraPage);
}

TEST(CameraInput, PumpAndControlThreadShareFramesSafely)
{
    SyntheticCameraConfig config;
    config.friendlyName = L"Threaded";
    // Without ManualCamera the camera produces frames on its own at 200 per second.
    config.modes = {Mode(MEDIASUBTYPE_YUY2, 64, 48, 200)};
    {
        TestCamera camera(config);
        CameraInput& device = *camera.device;
        device.SetVideoMode(64, 48, 16, 0.0);
        std::atomic<bool> done {false};
        std::atomic<int> frames {0};
        std::thread pump([&] {
            while (!done) {
                const Taken frame = TakeFrom(device);
                if (frame.bytes)
                    ++frames;
                device.ReleaseFrame();
            }
        });
        // Ten short rounds alternate rebuilding and plain stops while the pump keeps taking and
        // releasing frames.
        for (int round = 0; round < 10; ++round) {
            device.Start();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            device.Stop(round % 2 == 0);
        }
        // On a loaded machine the short rounds may pass no frame: run once more until one does.
        device.Start();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (frames == 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        device.Stop(false);
        // The device stops before the pump ends, and the pump is joined before the device leaves
        // scope.
        done = true;
        pump.join();
        EXPECT_GT(frames, 0);
    }
    EXPECT_EQ(LiveMediaSampleCount(), 0);
}

TEST(CameraInput, DestroyedWhileStreaming)
{
    SyntheticCameraConfig config;
    config.friendlyName = L"Threaded";
    config.modes = {Mode(MEDIASUBTYPE_YUY2, 64, 48, 500)};
    TestCamera camera(config);
    camera.device->SetVideoMode(64, 48, 16, 0.0);
    ASSERT_TRUE(camera.device->Start());
    // Waits until three frames have arrived, so frames are flowing when the device is destroyed.
    while (camera.device->FrameCount < 3)
        std::this_thread::yield();
    camera.device.reset(); // a frame arriving now would reach a dead device
    // Destroying a device mid-stream must still leave no sample alive.
    EXPECT_EQ(LiveMediaSampleCount(), 0);
}

} // namespace
