/*
 * Tests the synthetic capture filter with its output pin wired straight to a SyntheticSink through
 * CameraBench, without a filter graph. Most cameras use a manual clock, so frames are produced
 * only when a test calls DeliverFrames. The sink records every sample it receives, and frames are
 * compared with ExpectedFrame, which renders the scene again and encodes it in the same layout.
 * The cases cover IAMStreamConfig capabilities and SetFormat, faults scripted through
 * config.faults, scene changes through ISyntheticScene, the property page, and the pacing of the
 * free-running thread.
 */
#include "platform/synthetic/SyntheticCaptureFilter.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

#include "platform/SyntheticTestSink.h"
#include "platform/com/ComPtr.h"

namespace {

using namespace std::chrono_literals;

// Sets only the subtype, size and rate; every other SyntheticMode field keeps its default. A
// negative height asks for top-down rows.
SyntheticMode Mode(const GUID& subtype, int width, int height, double fps = 30)
{
    SyntheticMode mode;
    mode.subtype = subtype;
    mode.width = width;
    mode.height = height;
    mode.framesPerSecond = fps;
    return mode;
}

// A manual-clock camera and a sink, connected directly (no graph) and running.
class CameraBench {
public:
    // With connect false the pins stay unconnected, so a test can query capabilities or call
    // SetFormat first. The casts assume the factories build these concrete classes; camera and
    // sink are borrowed pointers whose objects are kept alive by the two ComPtr fields.
    explicit CameraBench(SyntheticCameraConfig config, bool connect = true)
    {
        EXPECT_EQ(CreateSyntheticCaptureFilter(config, IID_IBaseFilter, cameraFilter.PutVoid()), S_OK);
        EXPECT_EQ(CreateUnknownObject<SyntheticSink>(IID_IBaseFilter, sinkFilter.PutVoid()), S_OK);
        camera = static_cast<SyntheticCaptureFilter*>(cameraFilter.Get());
        sink = static_cast<SyntheticSink*>(sinkFilter.Get());
        cameraPin = camera->GetPin(0);
        sinkPin = sink->GetPin(0);
        if (connect)
            Connect();
    }
    // Both filters are stopped before the pins are disconnected, because the DirectShow base
    // classes refuse to disconnect the pin of a filter that is not stopped.
    ~CameraBench()
    {
        cameraFilter->Stop();
        sinkFilter->Stop();
        cameraPin->Disconnect();
        sinkPin->Disconnect();
    }
    // ASSERT_EQ in a void helper only returns from Connect; the calling test keeps running after a
    // failed connection.
    void Connect() { ASSERT_EQ(cameraPin->Connect(sinkPin, nullptr), S_OK); }
    // The sink starts first, so it is already running when the camera's first sample can arrive.
    void Run()
    {
        ASSERT_EQ(sinkFilter->Run(0), S_OK);
        ASSERT_EQ(cameraFilter->Run(0), S_OK);
    }
    // The QueryInterface result is ignored on purpose: an empty ComPtr means the pin does not
    // expose IAMStreamConfig, which NoStreamConfigWhenAskedToMisbehave checks.
    ComPtr<IAMStreamConfig> StreamConfig()
    {
        ComPtr<IAMStreamConfig> config;
        cameraPin->QueryInterface(IID_IAMStreamConfig, config.PutVoid());
        return config;
    }

    ComPtr<IBaseFilter> cameraFilter, sinkFilter;
    SyntheticCaptureFilter* camera = nullptr;
    SyntheticSink* sink = nullptr;
    CBasePin* cameraPin = nullptr;
    CBasePin* sinkPin = nullptr;
};

// A manual clock means the camera sends frames only through DeliverFrames;
// ThreadStreamsAtTheModeRate turns it off again.
SyntheticCameraConfig ManualCamera(std::vector<SyntheticMode> modes)
{
    SyntheticCameraConfig config;
    config.modes = std::move(modes);
    config.manualClock = true;
    return config;
}

// What the camera must have sent for a frame: the scene of that index in the layout.
std::vector<uint8_t> ExpectedFrame(
    const SyntheticCameraConfig& config, RawLayout layout, int width, int height, uint64_t index)
{
    // The scene is rendered at the absolute height, and the sign chooses the row order: 64x-48
    // renders 64x48 and encodes it top-down, while 64x48 encodes it bottom-up.
    const SyntheticScene scene(width, std::abs(height), config.scene);
    return EncodePicture(layout, scene.Render(index), height < 0 ? RowOrder::TopDown : RowOrder::BottomUp);
}

TEST(SyntheticCaptureFilter, OffersItsModesAsCapabilities)
{
    SyntheticMode v2 = Mode(MEDIASUBTYPE_NV12, 320, 240);
    v2.videoInfo2 = true;
    SyntheticMode bigInput = Mode(MEDIASUBTYPE_RGB24, 640, 480);
    bigInput.inputSize = {1280, 960};
    // Five modes: an NV12 mode in VideoInfo2, an RGB24 mode with a larger input size, a palettised
    // RGB8 mode and a zero-width mode. failingCaps makes index 1 fail.
    SyntheticCameraConfig config = ManualCamera({Mode(MEDIASUBTYPE_YUY2, 640, 480), v2, bigInput,
        Mode(MEDIASUBTYPE_RGB8, 160, 120), Mode(MEDIASUBTYPE_RGB24, 0, 480)});
    config.faults.failingCaps = {1};
    CameraBench bench(config, false);
    ComPtr<IAMStreamConfig> streamConfig = bench.StreamConfig();
    ASSERT_TRUE(streamConfig);
    int count = 0, size = 0;
    ASSERT_EQ(streamConfig->GetNumberOfCapabilities(&count, &size), S_OK);
    EXPECT_EQ(count, 5);
    // 128 is the size of VIDEO_STREAM_CONFIG_CAPS, which each caps buffer passed to GetStreamCaps
    // must hold.
    EXPECT_EQ(size, 128);

    const struct {
        int index;
        HRESULT result;
        GUID formatType;
        int width, height, bitCount;
        SIZE inputSize;
        ULONG formatBytes;
    } cases[] = {
        {0, S_OK, FORMAT_VideoInfo, 640, 480, 16, {640, 480}, 88},
        {1, E_FAIL, GUID_NULL, 0, 0, 0, {0, 0}, 0},
        {2, S_OK, FORMAT_VideoInfo, 640, 480, 24, {1280, 960}, 88},
        {3, S_OK, FORMAT_VideoInfo, 160, 120, 8, {160, 120}, 1128}, // palette in a full VIDEOINFO
        {4, S_OK, FORMAT_VideoInfo, 0, 480, 24, {0, 480}, 88}, // a faulty capability is offered
        {5, S_FALSE, GUID_NULL, 0, 0, 0, {0, 0}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.index);
        AM_MEDIA_TYPE* type = nullptr;
        VIDEO_STREAM_CONFIG_CAPS caps {};
        ASSERT_EQ(streamConfig->GetStreamCaps(c.index, &type, reinterpret_cast<BYTE*>(&caps)), c.result);
        if (c.result != S_OK)
            continue;
        ASSERT_NE(type, nullptr);
        EXPECT_EQ(type->formattype, c.formatType);
        EXPECT_EQ(type->cbFormat, c.formatBytes);
        const BITMAPINFOHEADER* header = VideoBitmapHeader(*type);
        ASSERT_NE(header, nullptr);
        EXPECT_EQ(header->biWidth, c.width);
        EXPECT_EQ(header->biHeight, c.height);
        EXPECT_EQ(header->biBitCount, c.bitCount);
        EXPECT_EQ(caps.InputSize.cx, c.inputSize.cx);
        EXPECT_EQ(caps.InputSize.cy, c.inputSize.cy);
        // 333333 units of 100 ns is 1/30 s (10,000,000 / 30), the default 30 fps of Mode.
        EXPECT_EQ(caps.MinFrameInterval, 333333);
        // DeleteMediaType frees both the format block and the structure that GetStreamCaps
        // allocated.
        DeleteMediaType(type);
    }
    // The NV12 capability in a VideoInfo2 block, reached once the index no longer fails.
    CameraBench plain(ManualCamera({v2}), false);
    // The separate bench has no failing index, so the NV12 mode shows its VideoInfo2 format; 4:2:0
    // gives 320*240*3/2 = 115200 bytes a sample.
    AM_MEDIA_TYPE* type = nullptr;
    VIDEO_STREAM_CONFIG_CAPS caps {};
    ASSERT_EQ(plain.StreamConfig()->GetStreamCaps(0, &type, reinterpret_cast<BYTE*>(&caps)), S_OK);
    EXPECT_EQ(type->formattype, FORMAT_VideoInfo2);
    EXPECT_EQ(type->lSampleSize, 320u * 240 * 3 / 2);
    DeleteMediaType(type);
}

TEST(SyntheticCaptureFilter, CapabilityCountMayNeedAConnection)
{
    SyntheticCameraConfig config = ManualCamera({Mode(MEDIASUBTYPE_YUY2, 64, 48)});
    config.faults.capsNeedConnection = true;
    CameraBench bench(config, false);
    int count = 0, size = 0;
    // The fault returns VFW_E_NOT_CONNECTED while still writing the count; after Connect the same
    // call succeeds.
    EXPECT_EQ(bench.StreamConfig()->GetNumberOfCapabilities(&count, &size), VFW_E_NOT_CONNECTED);
    EXPECT_EQ(count, 1); // filled all the same
    bench.Connect();
    EXPECT_EQ(bench.StreamConfig()->GetNumberOfCapabilities(&count, &size), S_OK);
}

TEST(SyntheticCaptureFilter, DeliversTheSceneInEachLayoutAndOrientation)
{
    const struct {
        const char* name;
        SyntheticMode mode;
        RawLayout layout;
    } cases[] = {
        {"YUY2", Mode(MEDIASUBTYPE_YUY2, 64, 48), RawLayout::Yuy2},
        {"RGB24 bottom-up", Mode(MEDIASUBTYPE_RGB24, 64, 48), RawLayout::Rgb24},
        {"RGB565 top-down", Mode(MEDIASUBTYPE_RGB565, 64, -48), RawLayout::Rgb565},
        {"YV12", Mode(MEDIASUBTYPE_YV12, 64, 48), RawLayout::Yv12},
        {"HDYC", Mode(FourCCGuid("HDYC"), 64, 48), RawLayout::Uyvy},
        {"v210", Mode(FourCCGuid("v210"), 64, 48), RawLayout::V210},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const SyntheticCameraConfig config = ManualCamera({c.mode});
        CameraBench bench(config);
        // Before Run, DeliverFrames sends nothing and reports 0.
        EXPECT_EQ(bench.camera->DeliverFrames(1), 0); // stopped: nothing
        bench.Run();
        ASSERT_EQ(bench.camera->DeliverFrames(3), 3);
        const std::vector<SinkFrame> frames = bench.sink->Frames();
        ASSERT_EQ(frames.size(), 3u);
        for (uint64_t i = 0; i < frames.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(frames[i].subtype, c.mode.subtype);
            EXPECT_EQ(frames[i].height, c.mode.height);
            // With the manual clock, each frame's media start equals its index: 0, 1, 2.
            EXPECT_EQ(frames[i].mediaStart, static_cast<LONGLONG>(i));
            EXPECT_EQ(frames[i].bytes, ExpectedFrame(config, c.layout, c.mode.width, c.mode.height, i));
        }
    }
    // Once every bench is destroyed, no media sample may still be alive; a sample the filter or
    // sink failed to release would leave this count above zero.
    EXPECT_EQ(LiveMediaSampleCount(), 0);
}

TEST(SyntheticCaptureFilter, SetFormatChoosesTheConnectionType)
{
    SyntheticMode slow = Mode(MEDIASUBTYPE_I420, 64, 48, 30);
    slow.minFramesPerSecond = 5;
    slow.maxFramesPerSecond = 30;
    SyntheticCameraConfig config = ManualCamera({Mode(MEDIASUBTYPE_YUY2, 64, 48), slow});
    // One scripted failure: the first SetFormat returns E_FAIL and later calls go through
    // normally.
    config.faults.setFormatFailures = 1;
    CameraBench bench(config, false);
    ComPtr<IAMStreamConfig> streamConfig = bench.StreamConfig();
    AM_MEDIA_TYPE* type = nullptr;
    VIDEO_STREAM_CONFIG_CAPS caps {};
    ASSERT_EQ(streamConfig->GetStreamCaps(1, &type, reinterpret_cast<BYTE*>(&caps)), S_OK);
    *VideoAvgTimePerFrame(*type) = 10'000'000; // 1 fps: below the slowest, so clamped to 5 fps
    EXPECT_EQ(streamConfig->SetFormat(type), E_FAIL); // the injected failure
    // A null type is accepted with S_OK.
    EXPECT_EQ(streamConfig->SetFormat(nullptr), S_OK);
    EXPECT_EQ(streamConfig->SetFormat(type), S_OK);
    DeleteMediaType(type);

    AM_MEDIA_TYPE* current = nullptr;
    ASSERT_EQ(streamConfig->GetFormat(&current), S_OK);
    EXPECT_EQ(current->subtype, MEDIASUBTYPE_I420);
    // 2,000,000 units of 100 ns is 1/5 s: the requested 1 fps was raised to minFramesPerSecond.
    EXPECT_EQ(*VideoAvgTimePerFrame(*current), 2'000'000);
    DeleteMediaType(current);

    bench.Connect();
    // The connection takes the format chosen by SetFormat, I420, and not YUY2, the first mode.
    EXPECT_EQ(bench.sinkPin->CurrentMediaType().subtype, MEDIASUBTYPE_I420);

    CMediaType unknown;
    // No mode is 32x24, so this type is refused while the filter is stopped. A type that matches a
    // mode is then refused once the filter runs, with VFW_E_NOT_STOPPED.
    ASSERT_TRUE(BuildModeMediaType(Mode(MEDIASUBTYPE_YUY2, 32, 24), unknown));
    EXPECT_EQ(streamConfig->SetFormat(&unknown), VFW_E_INVALIDMEDIATYPE);
    bench.Run();
    CMediaType first;
    ASSERT_TRUE(BuildModeMediaType(config.modes[0], first));
    EXPECT_EQ(streamConfig->SetFormat(&first), VFW_E_NOT_STOPPED);
}

TEST(SyntheticCaptureFilter, ScriptedFaultsReachTheReceiver)
{
    SyntheticCameraConfig config = ManualCamera({Mode(MEDIASUBTYPE_YUY2, 64, 48)});
    // formatChangeAfter 2 switches to 32x24 from frame 2 on, shortSampleAt 1 halves frame 1, and
    // stampMediaTime false leaves media times unset, which the sink records as -1.
    config.faults.formatChangeAfter = 2;
    config.faults.formatChangeTo = Mode(MEDIASUBTYPE_YUY2, 32, 24);
    config.faults.shortSampleAt = 1;
    config.faults.stampMediaTime = false;
    CameraBench bench(config);
    bench.Run();
    ASSERT_EQ(bench.camera->DeliverFrames(4), 4);
    const std::vector<SinkFrame> frames = bench.sink->Frames();
    ASSERT_EQ(frames.size(), 4u);
    // YUY2 uses 2 bytes a pixel: 64*48*2 = 6144 bytes and 32*24*2 = 1536 bytes.
    const size_t full = 64 * 48 * 2, changed = 32 * 24 * 2;
    const struct {
        size_t bytes;
        int width;
        bool carriedType;
    } expected[] = {{full, 64, false}, {full / 2, 64, false}, {changed, 32, true}, {changed, 32, false}};
    for (size_t i = 0; i < frames.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(frames[i].bytes.size(), expected[i].bytes);
        EXPECT_EQ(frames[i].width, expected[i].width);
        EXPECT_EQ(frames[i].carriedType, expected[i].carriedType);
        EXPECT_EQ(frames[i].mediaStart, -1);
    }
}

TEST(SyntheticCaptureFilter, SceneChangesTakeEffectOnTheNextFrame)
{
    const SyntheticCameraConfig config = ManualCamera({Mode(MEDIASUBTYPE_RGB24, 64, -48)});
    CameraBench bench(config);
    ComPtr<ISyntheticScene> scene;
    ASSERT_EQ(bench.cameraFilter->QueryInterface(IID_ISyntheticScene, scene.PutVoid()), S_OK);
    // Reads the current settings and changes two fields so the others keep their values. The
    // change is made before Run, so frame 0 already shows it.
    SceneSettings settings = scene->GetScene();
    settings.ballBrightness = 230;
    settings.ballRadius = 5;
    scene->SetScene(settings);
    bench.Run();
    ASSERT_EQ(bench.camera->DeliverFrames(1), 1);
    const SyntheticScene expected(64, 48, settings);
    const BallPosition centre = expected.BallCentre(0);
    const std::vector<uint8_t> bytes = bench.sink->Frames().at(0).bytes;
    // The mode is top-down RGB24, so the pixel at (x, y) starts at byte (y*64 + x)*3. Four pixels
    // right of the centre still lies inside a radius of 5, so the first byte of that pixel must
    // equal the ball brightness.
    EXPECT_EQ(bytes[(static_cast<size_t>(centre.y) * 64 + centre.x + 4) * 3], 230);
}

TEST(SyntheticCaptureFilter, ListsOnePropertyPage)
{
    CameraBench bench(ManualCamera({Mode(MEDIASUBTYPE_YUY2, 64, 48)}), false);
    ComPtr<ISpecifyPropertyPages> pages;
    ASSERT_EQ(bench.cameraFilter->QueryInterface(IID_ISpecifyPropertyPages, pages.PutVoid()), S_OK);
    CAUUID list {};
    ASSERT_EQ(pages->GetPages(&list), S_OK);
    // Exactly one page is expected; the caller frees pElems with CoTaskMemFree, as
    // ISpecifyPropertyPages requires.
    ASSERT_EQ(list.cElems, 1u);
    EXPECT_EQ(list.pElems[0], CLSID_SyntheticCameraPage);
    CoTaskMemFree(list.pElems);
}

TEST(SyntheticCaptureFilter, ThreadStreamsAtTheModeRate)
{
    SyntheticCameraConfig config = ManualCamera({Mode(MEDIASUBTYPE_YUY2, 64, 48, 50)});
    // Without the manual clock, the filter's own thread delivers frames at the mode's 50 fps.
    config.manualClock = false;
    CameraBench bench(config);
    bench.Run();
    std::this_thread::sleep_for(500ms);
    const auto stopStart = std::chrono::steady_clock::now();
    ASSERT_EQ(bench.cameraFilter->Stop(), S_OK);
    // Stop has to end the streaming thread within 500 ms.
    EXPECT_LT(std::chrono::steady_clock::now() - stopStart, 500ms);
    // 25 frames are due; a loaded machine drops late ones, but pacing never delivers more.
    const size_t frames = bench.sink->Frames().size();
    // At 50 fps, 500 ms is 25 frames. The upper bound allows two frames around start and stop, and
    // the lower bound tolerates a loaded machine.
    EXPECT_GE(frames, 3u);
    EXPECT_LE(frames, 27u);
    EXPECT_EQ(LiveMediaSampleCount(), 0);
}

TEST(SyntheticCaptureFilter, NoStreamConfigWhenAskedToMisbehave)
{
    SyntheticCameraConfig config = ManualCamera({Mode(MEDIASUBTYPE_YUY2, 64, 48)});
    config.faults.noStreamConfig = true;
    CameraBench bench(config, false);
    EXPECT_FALSE(bench.StreamConfig());
    // bindFailure makes the factory return E_OUTOFMEMORY. The output pointer is first set to a
    // non-null value to show that the factory clears it on failure.
    config.faults.bindFailure = E_OUTOFMEMORY;
    void* object = reinterpret_cast<void*>(1);
    EXPECT_EQ(CreateSyntheticCaptureFilter(config, IID_IBaseFilter, &object), E_OUTOFMEMORY);
    EXPECT_EQ(object, nullptr);
}

} // namespace
