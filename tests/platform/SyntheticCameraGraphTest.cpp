/*
 * Runs registered synthetic cameras through real DirectShow graphs, finding them with the system
 * device enumerator. The first test registers a camera with every default mode plus a DV mode, and
 * a second camera whose bind fails. For each capability it sets the format, connects to a
 * SyntheticSink, runs until two frames arrive and compares them with the scene encoded the same
 * way. The second test places the MJPEG decoder between a manually clocked MJPG camera and an
 * RGB24-only sink, then checks the decoded frames' row order and colours. Both tests end by
 * requiring that no media samples remain alive once the registration and the graph are gone.
 */
#include "platform/synthetic/SyntheticDevices.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "platform/SyntheticTestPictures.h"
#include "platform/SyntheticTestSink.h"
#include "platform/com/ComPtr.h"
#include "platform/mjpeg/MjpegDecoderFilter.h"
#include "platform/synthetic/SyntheticCaptureFilter.h"

namespace {

using namespace std::chrono_literals;

constexpr int FrameWidth = 64;
constexpr int FrameHeight = 48;
constexpr double FastRate = 100;
constexpr auto GenerousWait = 10s;
constexpr int DecoderSlack = 24; // quality-90 JPEG on flat pixels
constexpr HRESULT InjectedBindFailure = E_OUTOFMEMORY;

// The devices the system enumerator lists: friendly name and moniker.
struct ListedDevice {
    std::wstring name;
    ComPtr<IMoniker> moniker;
};

// Collects each video input device's friendly name; a name that is not a string is listed as
// empty.
std::vector<ListedDevice> ListDevices()
{
    std::vector<ListedDevice> devices;
    ComPtr<ICreateDevEnum> enumerator;
    EXPECT_EQ(CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER, IID_ICreateDevEnum,
                  enumerator.PutVoid()),
        S_OK);
    ComPtr<IEnumMoniker> monikers;
    // CreateClassEnumerator returns S_FALSE rather than a failure for an empty category, so only
    // S_OK counts as having monikers to walk.
    if (enumerator->CreateClassEnumerator(CLSID_VideoInputDeviceCategory, monikers.Put(), 0) != S_OK)
        return devices;
    ComPtr<IMoniker> moniker;
    while (monikers->Next(1, moniker.Put(), nullptr) == S_OK) {
        ComPtr<IPropertyBag> bag;
        EXPECT_EQ(moniker->BindToStorage(nullptr, nullptr, IID_IPropertyBag, bag.PutVoid()), S_OK);
        VARIANT name;
        VariantInit(&name);
        EXPECT_EQ(bag->Read(L"FriendlyName", &name, nullptr), S_OK);
        devices.push_back({name.vt == VT_BSTR ? std::wstring(name.bstrVal) : L"", moniker});
        VariantClear(&name);
    }
    return devices;
}

// Every default mode, made small and fast, plus the DV dummy.
SyntheticCameraConfig EveryLayoutCamera()
{
    SyntheticCameraConfig config;
    config.friendlyName = L"Synthetic every layout";
    for (SyntheticMode mode : DefaultSyntheticModes()) {
        mode.width = FrameWidth;
        // The sign of the height is kept, so a negative mode height becomes -48 and a positive one
        // becomes 48.
        mode.height = mode.height < 0 ? -FrameHeight : FrameHeight;
        mode.framesPerSecond = mode.maxFramesPerSecond = FastRate;
        config.modes.push_back(mode);
    }
    // The DV mode keeps every field other than subtype, size and rate at its SyntheticMode
    // default.
    SyntheticMode dv;
    dv.subtype = MEDIASUBTYPE_dvsd;
    dv.width = FrameWidth;
    dv.height = FrameHeight;
    dv.framesPerSecond = FastRate;
    config.modes.push_back(dv);
    return config;
}

// A graph of the bound camera and a sink, stopped and released on every path out.
struct Graph {
    Graph()
    {
        EXPECT_EQ(CoCreateInstance(
                      CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder, builder.PutVoid()),
            S_OK);
        EXPECT_EQ(builder->QueryInterface(IID_IMediaControl, control.PutVoid()), S_OK);
    }
    // Stopping here also covers the early returns of failed ASSERTs; the members are then released
    // in reverse order, control before builder.
    ~Graph()
    {
        if (control)
            control->Stop();
    }
    ComPtr<IGraphBuilder> builder;
    ComPtr<IMediaControl> control;
};

TEST(SyntheticCameraGraph, EnumeratedCameraStreamsEveryOfferedSubtype)
{
    SyntheticCameraConfig failing;
    failing.friendlyName = L"Synthetic broken";
    failing.modes = {SyntheticMode {}};
    // Binding this camera must return exactly InjectedBindFailure, as checked below.
    failing.faults.bindFailure = InjectedBindFailure;
    const SyntheticCameraConfig camera = EveryLayoutCamera();
    {
        // Both cameras are listed only while registration lives, and the inner scope ends it
        // before the live-sample check.
        SyntheticCameraRegistration registration({camera, failing});
        const std::vector<ListedDevice> devices = ListDevices();
        const ListedDevice* mine = nullptr;
        const ListedDevice* broken = nullptr;
        for (const ListedDevice& device : devices) {
            if (device.name == camera.friendlyName)
                mine = &device;
            if (device.name == failing.friendlyName)
                broken = &device;
        }
        ASSERT_NE(mine, nullptr);
        ASSERT_NE(broken, nullptr);
        ComPtr<IBaseFilter> unavailable;
        EXPECT_EQ(broken->moniker->BindToObject(nullptr, nullptr, IID_IBaseFilter, unavailable.PutVoid()),
            InjectedBindFailure);

        ComPtr<IBaseFilter> cameraFilter, sinkFilter;
        ASSERT_EQ(
            mine->moniker->BindToObject(nullptr, nullptr, IID_IBaseFilter, cameraFilter.PutVoid()), S_OK);
        ASSERT_EQ(CreateUnknownObject<SyntheticSink>(IID_IBaseFilter, sinkFilter.PutVoid()), S_OK);
        auto* sink = static_cast<SyntheticSink*>(sinkFilter.Get());
        Graph graph;
        ASSERT_EQ(graph.builder->AddFilter(cameraFilter.Get(), L"Camera"), S_OK);
        ASSERT_EQ(graph.builder->AddFilter(sinkFilter.Get(), L"Grabber"), S_OK);
        ComPtr<IPin> cameraPin, sinkPin;
        ASSERT_EQ(cameraFilter->FindPin(L"Capture", cameraPin.Put()), S_OK);
        ASSERT_EQ(sinkFilter->FindPin(L"In", sinkPin.Put()), S_OK);
        ComPtr<IAMStreamConfig> streamConfig;
        ASSERT_EQ(cameraPin->QueryInterface(IID_IAMStreamConfig, streamConfig.PutVoid()), S_OK);

        int count = 0, size = 0;
        ASSERT_EQ(streamConfig->GetNumberOfCapabilities(&count, &size), S_OK);
        // The DV mode is counted too, so the capabilities match camera.modes one for one.
        ASSERT_EQ(count, static_cast<int>(camera.modes.size()));
        for (int index = 0; index < count; ++index) {
            AM_MEDIA_TYPE* type = nullptr;
            VIDEO_STREAM_CONFIG_CAPS caps {};
            ASSERT_EQ(streamConfig->GetStreamCaps(index, &type, reinterpret_cast<BYTE*>(&caps)), S_OK);
            const GUID subtype = type->subtype;
            // Read before the type is freed; a negative height means top-down rows.
            const LONG height = VideoBitmapHeader(*type)->biHeight;
            SCOPED_TRACE(index);
            ASSERT_EQ(streamConfig->SetFormat(type), S_OK);
            DeleteMediaType(type);
            ASSERT_EQ(graph.builder->Connect(cameraPin.Get(), sinkPin.Get()), S_OK);
            ASSERT_EQ(graph.control->Run(), S_OK);
            // A timeout is recorded but the loop goes on, so Stop and the frame checks still run.
            EXPECT_TRUE(sink->WaitForFrames(2, GenerousWait));
            ASSERT_EQ(graph.control->Stop(), S_OK);

            const RawLayout layout = *LayoutOfSubtype(subtype);
            const SyntheticScene scene(FrameWidth, FrameHeight, camera.scene);
            for (const SinkFrame& frame : sink->Frames()) {
                EXPECT_EQ(frame.subtype, subtype);
                EXPECT_EQ(frame.height, height);
                ASSERT_GE(frame.mediaStart, 0);
                // MJPEG and DV frames are checked only by size: DV frames must be exactly
                // DvFrameBytes long, and MJPEG frames must not be.
                if (layout == RawLayout::Mjpg || layout == RawLayout::Dvsd) {
                    EXPECT_EQ(frame.bytes.size() == DvFrameBytes, layout == RawLayout::Dvsd);
                    continue;
                }
                // Every other layout must match, byte for byte, the scene rendered at the frame's
                // media start and encoded in the row order that the height's sign selects.
                EXPECT_EQ(frame.bytes,
                    EncodePicture(layout, scene.Render(static_cast<uint64_t>(frame.mediaStart)),
                        height < 0 ? RowOrder::TopDown : RowOrder::BottomUp));
            }
            // The frames are cleared, both pins are disconnected and the format is reset, so the
            // next capability connects afresh.
            sink->ClearFrames();
            ASSERT_EQ(graph.builder->Disconnect(cameraPin.Get()), S_OK);
            ASSERT_EQ(graph.builder->Disconnect(sinkPin.Get()), S_OK);
            ASSERT_EQ(streamConfig->SetFormat(nullptr), S_OK);
        }
    }
    // Checked only after the registration, the graph and every filter have gone out of scope.
    EXPECT_EQ(LiveMediaSampleCount(), 0);
}

TEST(SyntheticCameraGraph, MjpegFramesArriveDecodedAndUpright)
{
    SyntheticCameraConfig camera;
    camera.friendlyName = L"Synthetic MJPG";
    // With a manual clock, frames come only from DeliverFrames, so exactly two reach the sink.
    camera.manualClock = true;
    SyntheticMode mode;
    mode.subtype = MEDIASUBTYPE_MJPG;
    mode.width = 128;
    mode.height = 96;
    camera.modes = {mode};
    {
        SyntheticCameraRegistration registration({camera});
        ComPtr<IBaseFilter> cameraFilter, decoder, sinkFilter;
        for (const ListedDevice& device : ListDevices()) {
            if (device.name == camera.friendlyName) {
                ASSERT_EQ(
                    device.moniker->BindToObject(nullptr, nullptr, IID_IBaseFilter, cameraFilter.PutVoid()),
                    S_OK);
            }
        }
        ASSERT_TRUE(cameraFilter);
        ASSERT_EQ(CoCreateInstance(
                      CLSID_MjpegDec, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, decoder.PutVoid()),
            S_OK);
        // Because the sink accepts only RGB24, the decoder must output RGB24.
        ASSERT_EQ(CreateUnknownObject<SyntheticSink>(
                      IID_IBaseFilter, sinkFilter.PutVoid(), std::vector<GUID> {MEDIASUBTYPE_RGB24}),
            S_OK);
        auto* sink = static_cast<SyntheticSink*>(sinkFilter.Get());
        Graph graph;
        graph.builder->AddFilter(cameraFilter.Get(), L"Camera");
        graph.builder->AddFilter(decoder.Get(), L"Filter");
        graph.builder->AddFilter(sinkFilter.Get(), L"Grabber");
        ComPtr<IPin> cameraPin, decoderIn, decoderOut, sinkPin;
        ASSERT_EQ(cameraFilter->FindPin(L"Capture", cameraPin.Put()), S_OK);
        ASSERT_EQ(decoder->FindPin(L"XForm In", decoderIn.Put()), S_OK);
        ASSERT_EQ(decoder->FindPin(L"XForm Out", decoderOut.Put()), S_OK);
        ASSERT_EQ(sinkFilter->FindPin(L"In", sinkPin.Put()), S_OK);
        ASSERT_EQ(graph.builder->Connect(cameraPin.Get(), decoderIn.Get()), S_OK);
        ASSERT_EQ(graph.builder->Connect(decoderOut.Get(), sinkPin.Get()), S_OK);
        ASSERT_EQ(graph.control->Run(), S_OK);
        // Index 0 is the only camera in this registration.
        SyntheticCaptureFilter* bound = registration.BoundFilter(0);
        ASSERT_NE(bound, nullptr);
        ASSERT_EQ(bound->DeliverFrames(2), 2);
        ASSERT_EQ(graph.control->Stop(), S_OK);

        const std::vector<SinkFrame> frames = sink->Frames();
        ASSERT_EQ(frames.size(), 2u);
        const SyntheticScene scene(128, 96, camera.scene);
        for (size_t i = 0; i < frames.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(frames[i].width, 128);
            EXPECT_EQ(frames[i].height, 96); // positive: bottom-up
            ASSERT_EQ(frames[i].bytes.size(), 128u * 96 * 3);
            const RgbPicture picture = scene.Render(i);
            for (int y = 0; y < 96; ++y)
                for (int x = 0; x < 128; ++x) {
                    if (!IsFlatPixel(picture.rgb, 128, 96, x, y, 4))
                        continue;
                    // The output is bottom-up BGR, so picture pixel (0, 0) sits in row 95, at byte
                    // 95 x 128 x 3 = 36480, with blue first.
                    const uint8_t* bgr = &frames[i].bytes[(static_cast<size_t>(95 - y) * 128 + x) * 3];
                    const uint8_t* rgb = &picture.rgb[(static_cast<size_t>(y) * 128 + x) * 3];
                    ASSERT_NEAR(bgr[0], rgb[2], DecoderSlack) << x << "," << y;
                    ASSERT_NEAR(bgr[1], rgb[1], DecoderSlack) << x << "," << y;
                    ASSERT_NEAR(bgr[2], rgb[0], DecoderSlack) << x << "," << y;
                }
        }
    }
    EXPECT_EQ(LiveMediaSampleCount(), 0);
}

} // namespace
