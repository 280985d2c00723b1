/*
 * Tests the V4L2 capture filter and device listing against FakeV4l2Access, which keeps per-node
 * state in memory: streaming, buffers, mappings, open handles, interval, width and control values.
 * V4l2Rig builds a filter over the first node, a SyntheticSink and a filter graph; a test picks a
 * mode through IAMStreamConfig and connects, then Run and Stop drive streaming while State shows
 * what the filter did to the device. Delivered frames are checked byte for byte against the
 * synthetic scene encoded for their media start. Streaming tests end by expecting
 * LiveMediaSampleCount to be zero.
 */
#include "platform/v4l2/V4l2CaptureFilter.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/videodev2.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "platform/SyntheticTestSink.h"
#include "platform/com/ComPtr.h"
#include "platform/synthetic/SyntheticScene.h"
#include "platform/v4l2/FakeV4l2Device.h"
#include "platform/v4l2/V4l2Devices.h"
#include "platform/v4l2/V4l2FrameCopy.h"
#include "support/TempFile.h"

namespace {

using namespace std::chrono_literals;

// Upper bound on every wait for frames or faults; the waits return as soon as their condition
// holds, so it costs time only when a test fails.
constexpr auto GenerousWait = 10s;
// 1/200 s, 50,000 in 100 ns units; SlowInterval, 1/50 s, is 200,000. These are the fastest and
// slowest frame times the capability tests expect.
constexpr V4l2Interval FastInterval {1, 200};
constexpr V4l2Interval SlowInterval {1, 50};
// Used by every rig not given options of its own, and by the enumerator registration.
const V4l2FilterOptions FastOptions {300ms, 10ms};

// A camera of small, fast modes: YUYV and RGB3 in two discrete sizes at two intervals, NV12 in a
// stepwise range at stepwise intervals, GREY and MJPG.
FakeV4l2Camera SmallCamera(const std::string& path = "/dev/video0", const std::string& card = "Small",
    const std::string& bus = "usb-1")
{
    FakeV4l2Camera camera;
    camera.path = path;
    camera.card = card;
    camera.bus = bus;
    // SBGGR8 is listed so that a format without a subtype is present; the capability test expects
    // eight modes from the other five formats only.
    camera.formats = {
        {V4L2_PIX_FMT_YUYV, {{64, 48}, {32, 24}}, {}, {FastInterval, SlowInterval}, {}},
        {V4L2_PIX_FMT_RGB24, {{64, 48}}, {}, {FastInterval}, {}},
        {V4L2_PIX_FMT_NV12, {}, FakeV4l2Format::Range {32, 352, 32, 24, 288, 24}, {},
            std::pair {FastInterval, SlowInterval}},
        {V4L2_PIX_FMT_GREY, {{64, 48}}, {}, {FastInterval}, {}},
        {V4L2_PIX_FMT_MJPEG, {{64, 48}}, {}, {FastInterval}, {}},
        {V4L2_PIX_FMT_SBGGR8, {{64, 48}}, {}, {FastInterval}, {}},
    };
    // Controls come from the first default fake camera; the controls test expects six of them
    // listed.
    camera.controls = DefaultFakeCameras(1).front().controls;
    return camera;
}

// A capture filter over the first fake camera in a graph with a sink that keeps every frame.
class V4l2Rig {
public:
    // Owns one graph for one test; filter and sink are raw pointers into the objects cameraFilter
    // and sinkFilter hold, valid only while the rig lives.
    explicit V4l2Rig(std::vector<FakeV4l2Camera> cameras, V4l2FilterOptions options = FastOptions)
        : access(std::make_shared<FakeV4l2Access>(std::move(cameras)))
    {
        EXPECT_EQ(CreateV4l2CaptureFilter(
                      access, access->NodePaths().front(), options, IID_IBaseFilter, cameraFilter.PutVoid()),
            S_OK);
        EXPECT_EQ(CreateUnknownObject<SyntheticSink>(IID_IBaseFilter, sinkFilter.PutVoid()), S_OK);
        sink = static_cast<SyntheticSink*>(sinkFilter.Get());
        filter = static_cast<V4l2CaptureFilter*>(cameraFilter.Get());
        EXPECT_EQ(CoCreateInstance(
                      CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder, builder.PutVoid()),
            S_OK);
        EXPECT_EQ(builder->QueryInterface(IID_IMediaControl, control.PutVoid()), S_OK);
        builder->AddFilter(cameraFilter.Get(), L"Camera");
        builder->AddFilter(sinkFilter.Get(), L"Grabber");
        // Pins are found by name: the filter's output is Capture, and the sink's input, a
        // FollowingRendererPin, is In.
        cameraFilter->FindPin(L"Capture", cameraPin.Put());
        sinkFilter->FindPin(L"In", sinkPin.Put());
        // The mode is chosen on the capture pin before connecting, so the stream configuration is
        // taken from that pin.
        cameraPin->QueryInterface(IID_IAMStreamConfig, streamConfig.PutVoid());
    }
    // Stops the graph in the destructor body, before any member is released, so streaming has
    // ended before the filter and sink go.
    ~V4l2Rig()
    {
        if (control)
            control->Stop();
    }

    // The capability of a subtype and size (the first when several match); null when none.
    AM_MEDIA_TYPE* Capability(
        const GUID& subtype, int width, int height, VIDEO_STREAM_CONFIG_CAPS* caps = nullptr)
    {
        // Walks every capability index, skipping any that GetStreamCaps fails on, and compares the
        // absolute height because top-down RGB types carry a negative biHeight. A returned type
        // belongs to the caller, who frees it with DeleteMediaType; every type that does not match
        // is freed here.
        int count = 0, size = 0;
        streamConfig->GetNumberOfCapabilities(&count, &size);
        for (int index = 0; index < count; ++index) {
            AM_MEDIA_TYPE* type = nullptr;
            VIDEO_STREAM_CONFIG_CAPS record {};
            if (streamConfig->GetStreamCaps(index, &type, reinterpret_cast<BYTE*>(&record)) != S_OK)
                continue;
            const BITMAPINFOHEADER* header = VideoBitmapHeader(*type);
            if (type->subtype == subtype && header->biWidth == width
                && std::abs(header->biHeight) == height) {
                if (caps != nullptr)
                    *caps = record;
                return type;
            }
            DeleteMediaType(type);
        }
        return nullptr;
    }
    // Chooses the mode (at `frameTime` when above 0) and connects.
    HRESULT Choose(const GUID& subtype, int width, int height, REFERENCE_TIME frameTime = 0)
    {
        AM_MEDIA_TYPE* type = Capability(subtype, width, height);
        if (type == nullptr)
            return VFW_E_NOT_FOUND;
        // The frame time is written into the offered type before SetFormat, so the filter sees the
        // request as AvgTimePerFrame.
        if (frameTime > 0)
            *VideoAvgTimePerFrame(*type) = frameTime;
        HRESULT hr = streamConfig->SetFormat(type);
        DeleteMediaType(type);
        ComPtr<IPin> connected;
        // Connect runs only while the pin is unconnected; on a connected pin SetFormat alone has
        // to take effect, which is why the colour test disconnects between modes.
        if (SUCCEEDED(hr) && cameraPin->ConnectedTo(connected.Put()) != S_OK)
            hr = builder->Connect(cameraPin.Get(), sinkPin.Get());
        return hr;
    }

    std::shared_ptr<FakeV4l2Access> access;
    ComPtr<IBaseFilter> cameraFilter, sinkFilter;
    V4l2CaptureFilter* filter = nullptr;
    SyntheticSink* sink = nullptr;
    ComPtr<IGraphBuilder> builder;
    ComPtr<IMediaControl> control;
    ComPtr<IPin> cameraPin, sinkPin;
    ComPtr<IAMStreamConfig> streamConfig;
};

// The device released every buffer and mapping and stopped streaming.
void ExpectReleased(const FakeV4l2State& state)
{
    EXPECT_FALSE(state.streaming);
    EXPECT_EQ(state.mappedBuffers, 0);
    EXPECT_EQ(state.buffers, 0);
}

// Each case copies a 4x2 frame into a 64-byte target filled with 0xEE and expects the returned
// count to equal the expected bytes, or zero when refused. YUYV at 10 bytes per line drops two
// padding bytes per row; YU12 at 6 keeps 4 of 6 luma bytes per row and 2 of 3 in each chroma row,
// 8 + 2 + 2 = 12; NV12 at 5 keeps 4 luma bytes per row and 4 of its single chroma row. With 0
// bytes per line the rows are read packed.
TEST(V4l2FrameCopy, CopiesEachFormatIntoTheLayoutOfItsSubtype)
{
    // 4 x 2 pixels; source rows padded to `stride` bytes where given.
    const struct {
        const char* name;
        uint32_t format;
        int bytesPerLine;
        std::vector<uint8_t> source;
        std::vector<uint8_t> expected; // empty: refused
    } cases[] = {
        {"YUYV packed", V4L2_PIX_FMT_YUYV, 8, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16},
            {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}},
        {"YUYV padded rows", V4L2_PIX_FMT_YUYV, 10,
            {1, 2, 3, 4, 5, 6, 7, 8, 0, 0, 9, 10, 11, 12, 13, 14, 15, 16},
            {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}},
        {"RGB3 turned to B, G, R", V4L2_PIX_FMT_RGB24, 0,
            {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24},
            {3, 2, 1, 6, 5, 4, 9, 8, 7, 12, 11, 10, 15, 14, 13, 18, 17, 16, 21, 20, 19, 24, 23, 22}},
        {"Y16 keeps the high bytes", V4L2_PIX_FMT_Y16, 0,
            {0, 10, 1, 20, 2, 30, 3, 40, 4, 50, 5, 60, 6, 70, 7, 80}, {10, 20, 30, 40, 50, 60, 70, 80}},
        {"YU12 padded planes", V4L2_PIX_FMT_YUV420, 6,
            {1, 2, 3, 4, 0, 0, 5, 6, 7, 8, 0, 0, 9, 10, 0, 11, 12, 0},
            {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
        {"NV12 padded planes", V4L2_PIX_FMT_NV12, 5, {1, 2, 3, 4, 0, 5, 6, 7, 8, 0, 9, 10, 11, 12, 0},
            {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
        {"MJPG as it came", V4L2_PIX_FMT_MJPEG, 0, {0xFF, 0xD8, 7, 0xFF, 0xD9}, {0xFF, 0xD8, 7, 0xFF, 0xD9}},
        {"MJPG empty", V4L2_PIX_FMT_MJPEG, 0, {}, {}},
        {"YUYV short", V4L2_PIX_FMT_YUYV, 8, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}, {}},
        {"GREY short of the padding", V4L2_PIX_FMT_GREY, 6, {1, 2, 3, 4, 0, 0, 5, 6, 7}, {}},
        {"a format without subtype", V4L2_PIX_FMT_SBGGR8, 0, {1, 2, 3, 4, 5, 6, 7, 8}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> target(64, 0xEE);
        const size_t written = CopyV4l2Frame(
            c.format, 4, 2, c.bytesPerLine, c.source.data(), c.source.size(), target.data(), target.size());
        ASSERT_EQ(written, c.expected.size());
        // Only the written prefix is compared; bytes past it keep the 0xEE fill and are not
        // checked.
        EXPECT_EQ(std::vector<uint8_t>(target.begin(), target.begin() + written), c.expected);
        // For raw formats the copied size must equal what V4l2SampleBytes predicts; MJPG is
        // skipped because its length is that of the data received.
        if (c.format != V4L2_PIX_FMT_MJPEG && !c.expected.empty()) {
            EXPECT_EQ(V4l2SampleBytes(c.format, 4, 2), c.expected.size());
        }
    }
    uint8_t small[8];
    // Eight grey bytes need an 8-byte target; with 7 the copy returns 0 rather than truncating.
    EXPECT_EQ(CopyV4l2Frame(V4L2_PIX_FMT_GREY, 4, 2, 4, small, 8, small, 7), 0u) << "does not fit";
    // A height of 3 cannot be halved for 4:2:0 chroma, so no sample size is given.
    EXPECT_EQ(V4l2SampleBytes(V4L2_PIX_FMT_NV12, 4, 3), 0u) << "odd height of a 4:2:0 format";
}

// Only nodes with video capture and streaming are listed, in node order; the bus is appended in
// parentheses only when two listed nodes share a card name, so a metadata node of the same name
// does not give video0 its bus in the second case.
TEST(V4l2Devices, ListsCaptureNodesInNodeOrderWithTheBusOnlyForSharedNames)
{
    // deviceCaps defaults to 0, which the listing cases treat as an ordinary streaming capture
    // node.
    auto node = [](const char* path, const char* card, const char* bus, uint32_t caps = 0) {
        FakeV4l2Camera camera;
        camera.path = path;
        camera.card = card;
        camera.bus = bus;
        camera.deviceCaps = caps;
        return camera;
    };
    constexpr uint32_t Metadata = V4L2_CAP_META_CAPTURE | V4L2_CAP_STREAMING;
    constexpr uint32_t Output = V4L2_CAP_VIDEO_OUTPUT | V4L2_CAP_STREAMING;
    constexpr uint32_t NoStreaming = V4L2_CAP_VIDEO_CAPTURE;
    const struct {
        const char* name;
        std::vector<FakeV4l2Camera> nodes;
        std::vector<std::string> expected; // "path name"
    } cases[] = {
        {"none", {}, {}},
        {"a camera and its metadata node",
            {node("/dev/video0", "HD Webcam", "usb-1"), node("/dev/video1", "HD Webcam", "usb-1", Metadata)},
            {"/dev/video0 HD Webcam"}},
        {"two of a kind",
            {node("/dev/video0", "HD Webcam", "usb-1"), node("/dev/video1", "HD Webcam", "usb-1", Metadata),
                node("/dev/video2", "HD Webcam", "usb-2"), node("/dev/video3", "Other", "pci-1")},
            {"/dev/video0 HD Webcam (usb-1)", "/dev/video2 HD Webcam (usb-2)", "/dev/video3 Other"}},
        {"outputs and nodes without streaming are left out",
            {node("/dev/video0", "Out", "a", Output), node("/dev/video1", "Grabber", "b", NoStreaming),
                node("/dev/video2", "Cam", "c")},
            {"/dev/video2 Cam"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeV4l2Access access(c.nodes);
        std::vector<std::string> listed;
        for (const V4l2DeviceName& device : ListV4l2Devices(access))
            listed.push_back(device.path + " " + device.name);
        EXPECT_EQ(listed, c.expected);
        for (size_t i = 0; i < c.nodes.size(); ++i)
            EXPECT_EQ(access.State(i).openFds, 0) << "every node is closed again";
    }
    // An unplugged node is skipped, and the rest are still listed.
    FakeV4l2Access gone({node("/dev/video0", "Gone", "x"), node("/dev/video1", "Here", "y")});
    gone.Unplug(0);
    ASSERT_EQ(ListV4l2Devices(gone).size(), 1u);
    EXPECT_EQ(ListV4l2Devices(gone).front().name, "Here");
}

// Eight capabilities in format order: one per discrete size, and three sizes taken from NV12's
// stepwise range. Each offered type carries the fastest interval as AvgTimePerFrame, and top-down
// RGB shows as a negative biHeight.
TEST(V4l2CaptureFilter, OffersTheModesOfFormatsWithASubtypeAsCapabilities)
{
    V4l2Rig rig({SmallCamera()});
    const struct {
        GUID subtype;
        int width, height;
        int64_t fastest, slowest; // 100 ns units
        bool topDown;
        bool limitedBt601; // Y'CbCr the device states as limited-range BT.601; others state nothing
    } expected[] = {
        {MEDIASUBTYPE_YUY2, 64, 48, 50'000, 200'000, false, true},
        {MEDIASUBTYPE_YUY2, 32, 24, 50'000, 200'000, false, true},
        {MEDIASUBTYPE_RGB24, 64, 48, 50'000, 50'000, true, false},
        {MEDIASUBTYPE_NV12, 160, 120, 50'000, 200'000, false, true},
        {MEDIASUBTYPE_NV12, 320, 240, 50'000, 200'000, false, true},
        {MEDIASUBTYPE_NV12, 352, 288, 50'000, 200'000, false, true},
        {MEDIASUBTYPE_Y800, 64, 48, 50'000, 50'000, false, false},
        {MEDIASUBTYPE_MJPG, 64, 48, 50'000, 50'000, false, false},
    };
    int count = 0, size = 0;
    ASSERT_EQ(rig.streamConfig->GetNumberOfCapabilities(&count, &size), S_OK);
    // The record size must be that of VIDEO_STREAM_CONFIG_CAPS, because GetStreamCaps fills a
    // caller's record of that type.
    EXPECT_EQ(size, static_cast<int>(sizeof(VIDEO_STREAM_CONFIG_CAPS)));
    ASSERT_EQ(count, static_cast<int>(std::size(expected)));
    for (int index = 0; index < count; ++index) {
        SCOPED_TRACE(index);
        AM_MEDIA_TYPE* type = nullptr;
        VIDEO_STREAM_CONFIG_CAPS caps {};
        ASSERT_EQ(rig.streamConfig->GetStreamCaps(index, &type, reinterpret_cast<BYTE*>(&caps)), S_OK);
        const BITMAPINFOHEADER* header = VideoBitmapHeader(*type);
        EXPECT_EQ(type->subtype, expected[index].subtype);
        EXPECT_EQ(header->biWidth, expected[index].width);
        EXPECT_EQ(
            header->biHeight, expected[index].topDown ? -expected[index].height : expected[index].height);
        EXPECT_EQ(*VideoAvgTimePerFrame(*type), expected[index].fastest);
        EXPECT_EQ(caps.MinFrameInterval, expected[index].fastest);
        EXPECT_EQ(caps.MaxFrameInterval, expected[index].slowest);
        EXPECT_EQ(caps.InputSize.cx, expected[index].width);
        EXPECT_EQ(caps.InputSize.cy, expected[index].height);
        // Colour info is expected only for YUY2 and NV12; RGB, grey and MJPG types carry none.
        const std::optional<VideoColourInfo> colour = VideoColourOf(*type);
        EXPECT_EQ(colour.has_value(), expected[index].limitedBt601);
        if (colour) {
            EXPECT_EQ(colour->range, VideoNominalRange::Limited);
            EXPECT_EQ(colour->matrix, VideoTransferMatrix::Bt601);
        }
        DeleteMediaType(type);
    }
}

// YUYV states an unknown longest interval of {0, 0}, and MJPEG a longest of 1/200 s, shorter than
// its shortest of 1/50 s; both must offer 200,000 as minimum and maximum frame time, and the
// minimum and maximum bit rates must match.
TEST(V4l2CaptureFilter, AnUnknownOrShortLongestIntervalIsTakenAsTheShortest)
{
    FakeV4l2Camera camera = SmallCamera();
    camera.formats = {
        {V4L2_PIX_FMT_YUYV, {{64, 48}}, {}, {}, std::pair {SlowInterval, V4l2Interval {0, 0}}},
        {V4L2_PIX_FMT_MJPEG, {{64, 48}}, {}, {}, std::pair {SlowInterval, FastInterval}},
    };
    V4l2Rig rig({camera});
    for (const GUID& subtype : {MEDIASUBTYPE_YUY2, MEDIASUBTYPE_MJPG}) {
        VIDEO_STREAM_CONFIG_CAPS caps {};
        AM_MEDIA_TYPE* type = rig.Capability(subtype, 64, 48, &caps);
        ASSERT_NE(type, nullptr);
        EXPECT_EQ(caps.MinFrameInterval, SlowInterval.ReferenceTime());
        EXPECT_EQ(caps.MaxFrameInterval, SlowInterval.ReferenceTime());
        EXPECT_EQ(caps.MinBitsPerSecond, caps.MaxBitsPerSecond);
        DeleteMediaType(type);
    }
}

// Each kind of format streams the scene: raw frames equal the scene's encoding of their sequence
// number in the subtype's layout (RGB top row first, red and blue in B, G, R order), time stamps
// follow the device's, and stopping hands every buffer back.
TEST(V4l2CaptureFilter, StreamsEveryKindOfFormatThroughTheGraph)
{
    const struct {
        GUID subtype;
        int width, height;
        RawLayout layout;
    } cases[] = {
        {MEDIASUBTYPE_YUY2, 32, 24, RawLayout::Yuy2},
        {MEDIASUBTYPE_RGB24, 64, 48, RawLayout::Rgb24},
        {MEDIASUBTYPE_NV12, 160, 120, RawLayout::Nv12},
        {MEDIASUBTYPE_Y800, 64, 48, RawLayout::Y800},
        {MEDIASUBTYPE_MJPG, 64, 48, RawLayout::Mjpg},
    };
    // A fresh rig per case, so each format starts a new device stream whose media starts count
    // from 0.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width);
        V4l2Rig rig({SmallCamera()});
        ASSERT_EQ(rig.Choose(c.subtype, c.width, c.height), S_OK);
        ASSERT_EQ(rig.control->Run(), S_OK);
        EXPECT_TRUE(rig.sink->WaitForFrames(3, GenerousWait));
        // Sampled while running: every buffer the device holds is mapped.
        const FakeV4l2State running = rig.access->State(0);
        EXPECT_TRUE(running.streaming);
        EXPECT_EQ(running.mappedBuffers, running.buffers);
        // Stop must give back all buffers and mappings and end streaming before the frames are
        // inspected.
        ASSERT_EQ(rig.control->Stop(), S_OK);
        ExpectReleased(rig.access->State(0));

        const SyntheticScene scene(c.width, c.height, SceneSettings {});
        const std::vector<SinkFrame> frames = rig.sink->Frames();
        ASSERT_GE(frames.size(), 3u);
        for (const SinkFrame& frame : frames) {
            EXPECT_EQ(frame.subtype, c.subtype);
            // The media start is the frame number the scene was rendered for, so each frame can be
            // rebuilt and compared; every layout, RGB24 included, is expected top-down.
            const std::vector<uint8_t> expected = EncodePicture(
                c.layout, scene.Render(static_cast<uint64_t>(frame.mediaStart)), RowOrder::TopDown);
            EXPECT_EQ(frame.bytes, expected) << "frame " << frame.mediaStart;
        }
        EXPECT_EQ(frames[0].mediaStart, 0);
        EXPECT_EQ(frames[1].mediaStart, 1);
    }
    // All rigs are destroyed by here, so every media sample they allocated must have been
    // released.
    EXPECT_EQ(LiveMediaSampleCount(), 0);
}

// A requested frame time picks the nearest discrete interval: 150,000 is 100,000 from 50,000 but
// 50,000 from 200,000, so the slower is used; 90,000 is 40,000 from the faster. In NV12's stepwise
// range 100,000 becomes {100,000, 10,000,000}, which is 1/100 s, and 10,000,000 is clamped to the
// slowest, 200,000.
TEST(V4l2CaptureFilter, AsksTheDeviceForTheIntervalNearestTheChosenFrameTime)
{
    const struct {
        const char* name;
        GUID subtype;
        int width, height;
        REFERENCE_TIME asked; // 0: the type as offered
        V4l2Interval expected;
    } cases[] = {
        {"discrete, as offered: the fastest", MEDIASUBTYPE_YUY2, 64, 48, 0, FastInterval},
        {"discrete, nearest the slower", MEDIASUBTYPE_YUY2, 64, 48, 150'000, SlowInterval},
        {"discrete, nearest the faster", MEDIASUBTYPE_YUY2, 64, 48, 90'000, FastInterval},
        {"stepwise, inside the range", MEDIASUBTYPE_NV12, 160, 120, 100'000, {100'000, 10'000'000}},
        {"stepwise, beyond the slowest", MEDIASUBTYPE_NV12, 160, 120, 10'000'000, SlowInterval},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        V4l2Rig rig({SmallCamera()});
        ASSERT_EQ(rig.Choose(c.subtype, c.width, c.height, c.asked), S_OK);
        ASSERT_EQ(rig.control->Run(), S_OK);
        const FakeV4l2State state = rig.access->State(0);
        // Compared through ReferenceTime, so any fraction of the same length passes.
        EXPECT_EQ(state.interval.ReferenceTime(), c.expected.ReferenceTime());
        EXPECT_EQ(state.width, c.width);
        AM_MEDIA_TYPE* current = nullptr;
        // GetFormat must report the interval the device was set to, not the one asked for.
        ASSERT_EQ(rig.streamConfig->GetFormat(&current), S_OK);
        EXPECT_EQ(*VideoAvgTimePerFrame(*current), c.expected.ReferenceTime());
        DeleteMediaType(current);
    }
}

// Whatever ends a stream, the stream result and the stream health tell why, the pin says end of
// stream, no frame comes after it, and Stop still hands every mapping back.
TEST(V4l2CaptureFilter, AFailingDeviceEndsItsStreamWithTheFailure)
{
    enum class Fault { FailingDequeue, VanishingMidStream, Unplugged, Stalled };
    const struct {
        const char* name;
        Fault fault;
        HRESULT expected;
        StreamFault health;
    } cases[] = {
        {"a dequeue fails", Fault::FailingDequeue, ResultOfErrno(EIO), StreamFault::Failed},
        {"the device vanishes after two frames", Fault::VanishingMidStream, ResultOfErrno(ENODEV),
            StreamFault::DeviceLost},
        {"the device is unplugged while streaming", Fault::Unplugged, ResultOfErrno(ENODEV),
            StreamFault::DeviceLost},
        {"no frame within the timeout", Fault::Stalled, ResultOfErrno(ETIMEDOUT), StreamFault::Stalled},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeV4l2Camera camera = SmallCamera();
        // Dequeue failure and vanishing fire at count 2, and -1 leaves them off; the Unplugged
        // case is driven from the test once two frames have arrived.
        camera.faults.failDequeueAt = c.fault == Fault::FailingDequeue ? 2 : -1;
        camera.faults.vanishAfter = c.fault == Fault::VanishingMidStream ? 2 : -1;
        camera.faults.stall = c.fault == Fault::Stalled;
        V4l2Rig rig({camera});
        ASSERT_EQ(rig.Choose(MEDIASUBTYPE_YUY2, 32, 24), S_OK);
        ComPtr<ICaptureStreamHealth> health;
        ASSERT_EQ(rig.cameraFilter.As(health), S_OK);
        ASSERT_EQ(rig.control->Run(), S_OK);
        EXPECT_EQ(health->Fault(), StreamFault::None);
        if (c.fault == Fault::Unplugged) {
            ASSERT_TRUE(rig.sink->WaitForFrames(2, GenerousWait));
            rig.access->Unplug(0);
        }
        const auto deadline = std::chrono::steady_clock::now() + GenerousWait;
        // Polls every 5 ms until StreamResult leaves S_OK or the wait runs out.
        while (rig.filter->StreamResult() == S_OK && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(5ms);
        EXPECT_EQ(rig.filter->StreamResult(), c.expected);
        EXPECT_EQ(health->Fault(), c.health);
        // Counts the frames, waits 50 ms and counts again; any frame delivered after the end would
        // raise the count.
        const size_t frames = rig.sink->Frames().size();
        std::this_thread::sleep_for(50ms);
        EXPECT_EQ(rig.sink->Frames().size(), frames) << "no frame after the end";
        EXPECT_EQ(rig.control->Stop(), S_OK);
        EXPECT_EQ(rig.access->State(0).mappedBuffers, 0);
        EXPECT_FALSE(rig.access->State(0).streaming);
    }
    EXPECT_EQ(LiveMediaSampleCount(), 0);
}

// Run is called on the filter directly so its own result is seen; a busy device must leave no
// buffers, mappings or streaming behind. StreamResult stays S_OK because no stream ran, while
// Fault reports Failed.
TEST(V4l2CaptureFilter, ABusyDeviceFailsRunAndKeepsNothing)
{
    FakeV4l2Camera camera = SmallCamera();
    camera.faults.busy = true;
    V4l2Rig rig({camera});
    ASSERT_EQ(rig.Choose(MEDIASUBTYPE_YUY2, 32, 24), S_OK);
    EXPECT_EQ(rig.cameraFilter->Run(0), ResultOfErrno(EBUSY));
    ExpectReleased(rig.access->State(0));
    EXPECT_EQ(rig.filter->StreamResult(), S_OK);
    EXPECT_EQ(rig.filter->Fault(), StreamFault::Failed);
}

// An unplugged camera does not start while it is away, and streams again from its node once it is
// plugged back in; the handle it had stays dead.
TEST(V4l2CaptureFilter, ACameraPluggedBackInStreamsAgainAtTheNextStart)
{
    V4l2Rig rig({SmallCamera()});
    ASSERT_EQ(rig.Choose(MEDIASUBTYPE_YUY2, 32, 24), S_OK);
    ASSERT_EQ(rig.control->Run(), S_OK);
    ASSERT_TRUE(rig.sink->WaitForFrames(2, GenerousWait));
    rig.access->Unplug(0);
    const auto deadline = std::chrono::steady_clock::now() + GenerousWait;
    while (rig.filter->Fault() == StreamFault::None && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(5ms);
    EXPECT_EQ(rig.filter->Fault(), StreamFault::DeviceLost);
    ASSERT_EQ(rig.control->Stop(), S_OK);
    // While the node is away, Run fails with ENODEV and the fault stays DeviceLost.
    EXPECT_EQ(rig.control->Run(), ResultOfErrno(ENODEV)) << "away";
    EXPECT_EQ(rig.filter->Fault(), StreamFault::DeviceLost);
    // The one open handle is the dead one from before the unplug.
    EXPECT_EQ(rig.access->State(0).openFds, 1);

    // Returns the graph to stopped after the failed Run; the result is not checked.
    rig.control->Stop();
    rig.access->Replug(0);
    const size_t before = rig.sink->Frames().size();
    ASSERT_EQ(rig.control->Run(), S_OK);
    EXPECT_EQ(rig.filter->Fault(), StreamFault::None);
    EXPECT_TRUE(rig.sink->WaitForFrames(before + 2, GenerousWait)) << "frames after plugging back in";
    // Still one handle after the restart: the dead one was closed and the node opened anew.
    EXPECT_EQ(rig.access->State(0).openFds, 1) << "the dead handle is closed";
}

// The plug switch file of a running program: the nodes it lists are unplugged, the rest plugged in.
TEST(FakeV4l2Access, FollowsItsPlugSwitchFile)
{
    TempDir folder;
    const std::string plugSwitch = folder.File("unplugged");
    FakeV4l2Access access({SmallCamera("/dev/video0"), SmallCamera("/dev/video2")}, plugSwitch);
    const int fd = access.Open("/dev/video0", O_RDWR);
    ASSERT_GE(fd, 0);
    v4l2_capability capability {};
    WriteFileText(plugSwitch, "/dev/video0\n");
    std::this_thread::sleep_for(30ms); // the switch is read at most every 20 ms
    // A handle opened before the unplug fails with ENODEV, and so does a new Open while the node
    // is listed.
    EXPECT_EQ(access.Ioctl(fd, VIDIOC_QUERYCAP, &capability), -1);
    EXPECT_EQ(errno, ENODEV);
    EXPECT_EQ(access.Open("/dev/video0", O_RDWR), -1);
    EXPECT_TRUE(access.State(0).gone);
    EXPECT_FALSE(access.State(1).gone);

    WriteFileText(plugSwitch, "");
    std::this_thread::sleep_for(30ms);
    const int again = access.Open("/dev/video0", O_RDWR);
    EXPECT_GE(again, 0) << "plugged back in";
    EXPECT_EQ(access.Ioctl(again, VIDIOC_QUERYCAP, &capability), 0);
    // Only a handle opened after the replug works; the earlier one keeps failing.
    EXPECT_EQ(access.Ioctl(fd, VIDIOC_QUERYCAP, &capability), -1) << "the old handle stays dead";
    access.Close(fd);
    access.Close(again);
}

// A new format while running: the device stream restarts in it, the first frame of it carries the
// new type, and every frame matches the size it arrives with.
TEST(V4l2CaptureFilter, FormatChangeWhileRunningDeliversNoFrameOfTheOldSizeAsTheNew)
{
    V4l2Rig rig({SmallCamera()});
    ASSERT_EQ(rig.Choose(MEDIASUBTYPE_YUY2, 32, 24), S_OK);
    ASSERT_EQ(rig.control->Run(), S_OK);
    ASSERT_TRUE(rig.sink->WaitForFrames(3, GenerousWait));
    const size_t before = rig.sink->Frames().size();
    // A larger YUY2 mode is set while the graph runs, without stopping or reconnecting.
    AM_MEDIA_TYPE* larger = rig.Capability(MEDIASUBTYPE_YUY2, 64, 48);
    ASSERT_NE(larger, nullptr);
    EXPECT_EQ(rig.streamConfig->SetFormat(larger), S_OK);
    DeleteMediaType(larger);
    ASSERT_TRUE(rig.sink->WaitForFrames(before + 3, GenerousWait));
    const FakeV4l2State running = rig.access->State(0);
    EXPECT_TRUE(running.streaming);
    EXPECT_EQ(running.width, 64);
    EXPECT_EQ(running.mappedBuffers, running.buffers) << "the old buffers are gone";
    ASSERT_EQ(rig.control->Stop(), S_OK);
    ExpectReleased(rig.access->State(0));

    const std::vector<SinkFrame> frames = rig.sink->Frames();
    bool changed = false;
    for (const SinkFrame& frame : frames) {
        // YUY2 uses two bytes per pixel, so each frame must match the size its own header states:
        // 32 × 24 × 2 = 1,536 bytes before the change, 64 × 48 × 2 = 6,144 after.
        EXPECT_EQ(frame.bytes.size(), static_cast<size_t>(frame.width * frame.height * 2));
        // The first 64-wide frame must carry the new type and restart media times at 0; once it
        // has arrived, no 32-wide frame may follow.
        if (frame.width == 64 && !changed) {
            changed = true;
            EXPECT_TRUE(frame.carriedType);
            EXPECT_EQ(frame.mediaStart, 0) << "the new stream starts afresh";
        }
        EXPECT_EQ(frame.width, changed ? 64 : 32);
    }
    EXPECT_TRUE(changed);
    EXPECT_EQ(LiveMediaSampleCount(), 0);
}

// Controls come back in this order, each with its kind, name, default, items and state; the ISO
// integer menu has no item 2, so items keep their device values rather than a running index.
TEST(V4l2CaptureFilter, ListsEveryEnabledControlOfEachKindWithItsStateAndSetsThem)
{
    V4l2Rig rig({SmallCamera()});
    using Kind = V4l2Control::Kind;
    const struct {
        uint32_t id;
        Kind kind;
        const char* name;
        int32_t defaultValue;
        std::vector<std::pair<int32_t, std::string>> items;
        bool readOnly = false;
        bool inactive = false;
    } expected[] = {
        {V4L2_CID_BRIGHTNESS, Kind::Integer, "Brightness", 0, {}},
        {V4L2_CID_CONTRAST, Kind::Integer, "Contrast", 50, {}, false, true},
        {V4L2_CID_AUTO_WHITE_BALANCE, Kind::Boolean, "White Balance, Automatic", 1, {}},
        {V4L2_CID_POWER_LINE_FREQUENCY, Kind::Menu, "Power Line Frequency", 1,
            {{0, "Disabled"}, {1, "50 Hz"}, {2, "60 Hz"}}},
        {V4L2_CID_EXPOSURE_ABSOLUTE, Kind::Integer, "Exposure Time, Absolute", 156, {}, true},
        {V4L2_CID_ISO_SENSITIVITY, Kind::IntegerMenu, "ISO Sensitivity", 1,
            {{0, "100"}, {1, "200"}, {3, "800"}}},
    };
    const std::vector<V4l2Control> controls = rig.filter->Controls();
    ASSERT_EQ(controls.size(), std::size(expected)) << "no class or disabled control";
    for (size_t i = 0; i < controls.size(); ++i) {
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(controls[i].id, expected[i].id);
        EXPECT_EQ(controls[i].kind, expected[i].kind);
        EXPECT_EQ(controls[i].name, expected[i].name);
        EXPECT_EQ(controls[i].defaultValue, expected[i].defaultValue);
        EXPECT_EQ(controls[i].items, expected[i].items);
        EXPECT_EQ(controls[i].readOnly, expected[i].readOnly);
        EXPECT_EQ(controls[i].inactive, expected[i].inactive);
    }
    EXPECT_EQ(controls[1].step, 5);
    EXPECT_TRUE(rig.filter->SetControl(V4L2_CID_BRIGHTNESS, -20));
    EXPECT_EQ(rig.access->ControlValue(0, V4L2_CID_BRIGHTNESS), -20);
    EXPECT_EQ(rig.filter->GetControl(V4L2_CID_BRIGHTNESS), -20);
    EXPECT_FALSE(rig.filter->SetControl(V4L2_CID_BRIGHTNESS, 65)) << "out of range";
    // A refused value leaves the device value as it was.
    EXPECT_EQ(rig.access->ControlValue(0, V4L2_CID_BRIGHTNESS), -20);
    EXPECT_FALSE(rig.filter->SetControl(V4L2_CID_EXPOSURE_ABSOLUTE, 10)) << "read-only";
}

TEST(V4l2CaptureFilter, KeepsTheColoursTheDriverStatesForTheStream)
{
    V4l2Rig rig({SmallCamera()});
    EXPECT_FALSE(rig.filter->StreamColour());
    const struct {
        GUID subtype;
        uint32_t colorspace, quantization;
    } cases[] = {
        {MEDIASUBTYPE_YUY2, V4L2_COLORSPACE_SRGB, V4L2_QUANTIZATION_LIM_RANGE},
        {MEDIASUBTYPE_MJPG, V4L2_COLORSPACE_JPEG, V4L2_QUANTIZATION_FULL_RANGE},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(rig.Choose(c.subtype, 64, 48), S_OK);
        ASSERT_EQ(rig.control->Run(), S_OK);
        const std::optional<V4l2Colour> colour = rig.filter->StreamColour();
        ASSERT_TRUE(colour);
        EXPECT_EQ(colour->colorspace, c.colorspace);
        EXPECT_EQ(colour->quantization, c.quantization);
        EXPECT_EQ(colour->ycbcrEncoding, static_cast<uint32_t>(V4L2_YCBCR_ENC_601));
        ASSERT_EQ(rig.control->Stop(), S_OK);
        // Both pins are disconnected so that the next Choose connects again in the new mode, since
        // Choose connects only an unconnected pin.
        ASSERT_EQ(rig.builder->Disconnect(rig.cameraPin.Get()), S_OK);
        ASSERT_EQ(rig.builder->Disconnect(rig.sinkPin.Get()), S_OK);
    }
    // Each enumerated mode also keeps its colorspace: JPEG for MJPG, SRGB for the rest.
    for (const V4l2Mode& mode : rig.filter->Modes())
        EXPECT_EQ(mode.colour.colorspace,
            mode.subtype == MEDIASUBTYPE_MJPG ? V4L2_COLORSPACE_JPEG : V4L2_COLORSPACE_SRGB);
}

// Two cameras listed by the system enumerator stream at once, each its own frames.
TEST(V4l2Cameras, TwoCamerasFromTheEnumeratorStreamAtOnce)
{
    auto access = std::make_shared<FakeV4l2Access>(std::vector {
        SmallCamera("/dev/video0", "Twin", "usb-1"), SmallCamera("/dev/video2", "Twin", "usb-2")});
    // The registration makes the system device enumerator list the fake cameras, so they are
    // reached through monikers.
    V4l2CameraRegistration registration(access, FastOptions);
    ComPtr<ICreateDevEnum> enumerator;
    ASSERT_EQ(CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER, IID_ICreateDevEnum,
                  enumerator.PutVoid()),
        S_OK);
    ComPtr<IEnumMoniker> monikers;
    ASSERT_EQ(enumerator->CreateClassEnumerator(CLSID_VideoInputDeviceCategory, monikers.Put(), 0), S_OK);
    struct Stream {
        ComPtr<IBaseFilter> camera, sink;
        ComPtr<IGraphBuilder> builder;
        ComPtr<IMediaControl> control;
    };
    // Each stream has its own graph and sink, and both are running before either is waited on, so
    // the two cameras stream at the same time.
    std::vector<Stream> streams(2);
    for (Stream& stream : streams) {
        ComPtr<IMoniker> moniker;
        ASSERT_EQ(monikers->Next(1, moniker.Put(), nullptr), S_OK);
        ComPtr<IPropertyBag> bag;
        ASSERT_EQ(moniker->BindToStorage(nullptr, nullptr, IID_IPropertyBag, bag.PutVoid()), S_OK);
        VARIANT name;
        VariantInit(&name);
        ASSERT_EQ(bag->Read(L"FriendlyName", &name, nullptr), S_OK);
        // Both cards are named Twin, so each friendly name carries its bus; monikers come in node
        // order.
        EXPECT_EQ(std::wstring(name.bstrVal), &stream == &streams[0] ? L"Twin (usb-1)" : L"Twin (usb-2)");
        VariantClear(&name);
        ASSERT_EQ(moniker->BindToObject(nullptr, nullptr, IID_IBaseFilter, stream.camera.PutVoid()), S_OK);
        ASSERT_EQ(CreateUnknownObject<SyntheticSink>(IID_IBaseFilter, stream.sink.PutVoid()), S_OK);
        ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                      stream.builder.PutVoid()),
            S_OK);
        stream.builder->QueryInterface(IID_IMediaControl, stream.control.PutVoid());
        stream.builder->AddFilter(stream.camera.Get(), L"Camera");
        stream.builder->AddFilter(stream.sink.Get(), L"Grabber");
        ComPtr<IPin> out, in;
        stream.camera->FindPin(L"Capture", out.Put());
        stream.sink->FindPin(L"In", in.Put());
        ASSERT_EQ(stream.builder->Connect(out.Get(), in.Get()), S_OK);
        ASSERT_EQ(stream.control->Run(), S_OK);
    }
    for (size_t i = 0; i < streams.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(static_cast<SyntheticSink*>(streams[i].sink.Get())->WaitForFrames(3, GenerousWait));
        EXPECT_TRUE(access->State(i).streaming);
    }
    for (Stream& stream : streams)
        EXPECT_EQ(stream.control->Stop(), S_OK);
    // After both stop, each node must have released its buffers and mappings and ended streaming.
    for (size_t i = 0; i < streams.size(); ++i)
        ExpectReleased(access->State(i));
}

} // namespace
