// The frame pump's cost for two 640x480 cameras: FramePump::Run drives each camera's
// CameraPreview::UpdateImage (conversion into the preview's raster and the optional smoothing) and
// the preview's paint path (scaling into a panel-sized memory DC). Frames come from the synthetic
// scene through the synthetic encoders; an MJPG camera's frames pass the MJPEG decoder routine
// first, as its decoder filter does on the streaming thread. Beside it, in the same run, libswscale
// converts and scales the same frames to the same panel size, nearest neighbour (the quality the
// preview paints) and bilinear.
//
// Counters are process CPU milliseconds per second of video: 30 frames of each of the two cameras.
// "ours/swscale" compares the pump's work from the delivered frame on (update and paint, without
// the MJPEG decoding both sides would share) with libswscale's nearest-neighbour scaling: the
// median of per-pair ratios, the two timed in alternated pairs. A wrong picture ends the program
// with a failure. --features=MASK (bench/BenchFeatures.h) chooses our routines' path, and without
// AVX-512 in the mask libswscale's AVX-512 routines are switched off too.
//
// The paint path needs the toolkit, and the toolkit a display: run under xvfb-run.

#include <algorithm>
#include <array>
#include <chrono>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

extern "C" {
#include <libavutil/cpu.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <wx/app.h>
#include <wx/bitmap.h>
#include <wx/dcmemory.h>
#include <wx/frame.h>
#include <wx/image.h>
#include <wx/init.h>
#include <wx/log.h>

#include "BenchFeatures.h"
#include "BenchTiming.h"
#include "app/CameraPreview.h"
#include "app/FramePump.h"
#include "app/PlotHistogram.h"
#include "camera/CameraDevice.h"
#include "camera/CameraTool.h"
#include "platform/dshow/BaseClasses.h"
#include "platform/mjpeg/MjpegDecode.h"
#include "platform/synthetic/SyntheticEncoders.h"
#include "platform/synthetic/SyntheticScene.h"
#include "tests/support/SampleHoldingCamera.h"

namespace {

constexpr int FrameWidth = 640;
constexpr int FrameHeight = 480;
constexpr double FramesPerSecond = 30.0;
constexpr size_t CameraCount = 2;
// Distinct pictures each camera cycles through, so the ball moves from frame to frame.
constexpr uint64_t FrameRing = 8;
// Camera 2 shows the scene a few frames behind camera 1.
constexpr uint64_t SecondCameraLag = 3;
constexpr int Rgb24Bits = 24;
constexpr int PaintBits = 24;

using CpuDuration = std::chrono::nanoseconds;

CpuDuration ProcessCpuNow()
{
    timespec now {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return std::chrono::seconds(now.tv_sec) + CpuDuration(now.tv_nsec);
}

struct FormatFacts {
    const char* name;
    RawLayout layout;
    VideoFormatCode code;
    int bitsPerPixel; // as the device states it; MJPG frames arrive decoded to RGB24
    bool compressed; // frames pass the MJPEG decoder before the pump gets them
    AVPixelFormat delivered; // the frame the pump gets, as libswscale names it
    bool bottomUp; // rows of the delivered frame, as the device's RGB subtype has them
};

const FormatFacts Formats[] = {
    {"YUY2", RawLayout::Yuy2, VideoFormatYuyv, LayoutBitsPerPixel(RawLayout::Yuy2), false, AV_PIX_FMT_YUYV422,
        false},
    {"MJPG", RawLayout::Mjpg, VideoFormatMjpg, Rgb24Bits, true, AV_PIX_FMT_BGR24, true},
    {"RGB24", RawLayout::Rgb24, VideoFormatOther, Rgb24Bits, false, AV_PIX_FMT_BGR24, true},
};

struct ViewFacts {
    const char* name;
    int viewMode;
    AVPixelFormat painted; // what libswscale produces for the same view
};

constexpr ViewFacts Views[] = {
    {"colour", ViewColour, AV_PIX_FMT_RGB24},
    {"grey", ViewGrey, AV_PIX_FMT_GRAY8},
    {"threshold", ViewThreshold, AV_PIX_FMT_GRAY8},
};

// The panel of the default 600 x 500 main window showing two cameras, and a panel that shows
// the frame at its own size.
const wxSize PanelSizes[] = {{290, 218}, {FrameWidth, FrameHeight}};

// A camera device as the capture layer's is seen by the pump, its newest frame stamped with its
// arrival. Its frames are prepared up front;
// Advance delivers the next one (decoding it first when the camera sends MJPG).
class BenchCamera final : public SampleHoldingCamera {
public:
    BenchCamera(const FormatFacts& facts, uint64_t firstFrame)
        : facts_(facts)
    {
        FormatCode = facts_.code;
        const SyntheticScene scene(FrameWidth, FrameHeight, SceneSettings {});
        const size_t decodedBytes = static_cast<size_t>(FrameWidth) * FrameHeight * (Rgb24Bits / CHAR_BIT);
        for (uint64_t index = 0; index < FrameRing; ++index) {
            std::vector<uint8_t> encoded = EncodePicture(facts_.layout, scene.Render(firstFrame + index));
            ComPtr<IMediaSample> sample;
            if (encoded.empty()
                || FAILED(CreateMediaSample(
                    static_cast<LONG>(facts_.compressed ? decodedBytes : encoded.size()), sample.Put())))
                return;
            if (facts_.compressed)
                compressed_.push_back(std::move(encoded));
            else
                Fill(*sample.Get(), encoded);
            samples_.push_back(std::move(sample));
        }
        ready_ = true;
    }

    // Every frame was encoded and has its sample.
    bool Ready() const { return ready_; }

    int GetWidth() const override { return FrameWidth; }
    int GetHeight() const override { return FrameHeight; }
    int GetBitsPerPixel() const override { return facts_.bitsPerPixel; }
    int GetLastFrameTime() const override { return stamp_; }

    // The next frame arrives; false when it could not be made (a frame the decoder refused).
    bool Advance()
    {
        const size_t slot = next_++ % samples_.size();
        IMediaSample& sample = *samples_[slot].Get();
        if (!compressed_.empty() && !Decode(compressed_[slot], sample))
            return false;
        newest_ = samples_[slot];
        ++stamp_;
        return true;
    }

    // The frame as delivered (decoded for MJPG), for the reference to work on.
    const uint8_t* NewestBytes() const
    {
        BYTE* bytes = nullptr;
        newest_->GetPointer(&bytes);
        return bytes;
    }

private:
    static void Fill(IMediaSample& sample, const std::vector<uint8_t>& bytes)
    {
        BYTE* buffer = nullptr;
        sample.GetPointer(&buffer);
        std::copy(bytes.begin(), bytes.end(), buffer);
        sample.SetActualDataLength(static_cast<LONG>(bytes.size()));
    }
    static bool Decode(const std::vector<uint8_t>& compressed, IMediaSample& sample)
    {
        BYTE* buffer = nullptr;
        sample.GetPointer(&buffer);
        if (!DecodeMjpegFrame(compressed.data(), compressed.size(), FrameWidth, FrameHeight, buffer))
            return false;
        sample.SetActualDataLength(sample.GetSize());
        return true;
    }

    FormatFacts facts_;
    std::vector<std::vector<uint8_t>> compressed_; // MJPG payloads; empty for raw formats
    std::vector<ComPtr<IMediaSample>> samples_;
    size_t next_ = 0;
    int stamp_ = 0;
    bool ready_ = false;
};

// One camera position as the main window's is: the preview updated by the pump; the refresh is
// the preview's paint of the whole panel, done at once into a memory DC of the panel's size.
class BenchSlot final : public PumpedCamera {
public:
    BenchSlot(CameraTool& tool, CameraPreview& preview, const wxSize& panel)
        : tool_(tool)
        , preview_(preview)
        , panel_(panel)
        , canvas_(panel.GetWidth(), panel.GetHeight(), PaintBits)
        , dc_(canvas_)
    {
    }

    CameraTool& Tool() override { return tool_; }
    bool Frozen() const override { return false; }
    bool PreviewShown() const override { return preview_.IsShown(); }
    bool PictureWatched() const override { return true; }
    bool UpdatePreview(bool release) override
    {
        const bool updated = preview_.UpdateImage(release);
        if (!updated)
            ++failedUpdates;
        return updated;
    }
    void NotifyHistogram() override
    {
        ::NotifyHistogram(preview_.GetRaster(), preview_.GetViewMode() == ViewColour);
    }
    void RefreshPreview() override
    {
        const CpuDuration start = ProcessCpuNow();
        preview_.PaintOnto(dc_, panel_);
        paintTime += ProcessCpuNow() - start;
    }

    // The last paint showed a converted picture of the view's kind at the panel's size, not the
    // empty grid.
    bool ShowedPicture(int channels) const
    {
        const Raster2DAbstract* raster = preview_.GetRaster();
        return raster && raster->GetChannels() == channels && preview_.Bitmap.IsOk()
            && preview_.Bitmap.GetSize() == panel_;
    }

    // The panel as the last paint left it, RGB a pixel.
    wxImage Painted()
    {
        dc_.SelectObject(wxNullBitmap);
        wxImage image = canvas_.ConvertToImage();
        dc_.SelectObject(canvas_);
        return image;
    }
    CpuDuration paintTime {};
    int failedUpdates = 0;

private:
    CameraTool& tool_;
    CameraPreview& preview_;
    wxSize panel_;
    wxBitmap canvas_;
    wxMemoryDC dc_;
};

int BytesPerPixel(AVPixelFormat format)
{
    return av_get_bits_per_pixel(av_pix_fmt_desc_get(format)) / CHAR_BIT;
}

// libswscale's conversion of one camera's delivered frame to the panel, in the view's format.
class SwscaleReference {
public:
    SwscaleReference(const FormatFacts& format, AVPixelFormat to, const wxSize& panel, int flags)
        : context_(sws_getContext(FrameWidth, FrameHeight, format.delivered, panel.GetWidth(),
            panel.GetHeight(), to, flags, nullptr, nullptr, nullptr))
        , bottomUp_(format.bottomUp)
        , stride_(panel.GetWidth() * BytesPerPixel(to))
        , out_(static_cast<size_t>(stride_) * panel.GetHeight())
        , sourceStride_(FrameWidth * BytesPerPixel(format.delivered))
    {
        // Grey keeps the source's range, as the preview's grey from YUV is the Y byte itself;
        // libswscale would otherwise stretch limited-range Y to full range.
        int* inverse = nullptr;
        int* table = nullptr;
        int sourceRange = 0, range = 0, brightness = 0, contrast = 0, saturation = 0;
        if (context_ && to == AV_PIX_FMT_GRAY8
            && sws_getColorspaceDetails(
                   context_, &inverse, &sourceRange, &table, &range, &brightness, &contrast, &saturation)
                >= 0)
            sws_setColorspaceDetails(
                context_, inverse, sourceRange, table, sourceRange, brightness, contrast, saturation);
    }
    ~SwscaleReference() { sws_freeContext(context_); }
    SwscaleReference(const SwscaleReference&) = delete;
    SwscaleReference& operator=(const SwscaleReference&) = delete;

    bool Ok() const { return context_ != nullptr; }
    const std::vector<uint8_t>& Picture() const { return out_; }

    void Scale(const uint8_t* frame)
    {
        // A bottom-up frame starts at its last row and steps backwards, as the preview reads it.
        const uint8_t* source[]
            = {bottomUp_ ? frame + static_cast<ptrdiff_t>(sourceStride_) * (FrameHeight - 1) : frame};
        const int sourceStrides[] = {bottomUp_ ? -sourceStride_ : sourceStride_};
        uint8_t* target[] = {out_.data()};
        const int targetStrides[] = {stride_};
        sws_scale(context_, source, sourceStrides, 0, FrameHeight, target, targetStrides);
    }

private:
    SwsContext* context_;
    bool bottomUp_;
    int stride_;
    std::vector<uint8_t> out_;
    int sourceStride_;
};

// The view the pump paints, made from libswscale's nearest-neighbour pictures of the same frame
// by the program's rules: grey from YUV is the Y byte, grey from RGB the mean of the channels, and
// the threshold view is 255 where that grey reaches the threshold. RGB a pixel.
std::vector<uint8_t> ExpectedView(int viewMode, bool yuv, const std::vector<uint8_t>& rgb,
    const std::vector<uint8_t>& luma, uint8_t threshold)
{
    if (viewMode == ViewColour)
        return rgb;
    std::vector<uint8_t> view(rgb.size());
    for (size_t pixel = 0; pixel < luma.size(); ++pixel) {
        const uint8_t* p = &rgb[3 * pixel];
        uint8_t grey = yuv ? luma[pixel] : static_cast<uint8_t>((p[0] + p[1] + p[2]) / 3);
        if (viewMode == ViewThreshold)
            grey = grey >= threshold ? 255 : 0;
        std::fill_n(&view[3 * pixel], 3, grey);
    }
    return view;
}

// Nearest-neighbour pictures agree when almost every pixel is within a few levels of the other:
// the two scalers may take a neighbouring source pixel at an edge, and the colour conversions
// round differently.
bool PicturesAgree(const std::vector<uint8_t>& expected, const wxImage& painted)
{
    constexpr int Levels = 8;
    constexpr double LeastAgreeing = 0.97;
    const size_t pixels = expected.size() / 3;
    if (!painted.IsOk() || static_cast<size_t>(painted.GetWidth()) * painted.GetHeight() != pixels)
        return false;
    const uint8_t* ours = painted.GetData();
    size_t agreeing = 0;
    for (size_t i = 0; i < pixels; ++i) {
        bool close = true;
        for (size_t channel = 0; channel < 3; ++channel)
            close = close && std::abs(ours[3 * i + channel] - expected[3 * i + channel]) <= Levels;
        agreeing += close ? 1 : 0;
    }
    return static_cast<double>(agreeing) >= LeastAgreeing * static_cast<double>(pixels);
}

struct PumpCase {
    FormatFacts format;
    ViewFacts view;
    bool smoothing;
    wxSize panel;
};

// Two cameras with their own devices, tools and previews in a main window that is never shown,
// and the pump over them.
struct PumpRig {
    explicit PumpRig(const PumpCase& c)
    {
        for (size_t camera = 0; camera < CameraCount; ++camera) {
            devices[camera] = std::make_unique<BenchCamera>(c.format, camera * SecondCameraLag);
            tools[camera].Device = devices[camera].get();
        }
        window = new wxFrame(nullptr, wxID_ANY, "pump bench");
        for (size_t camera = 0; camera < CameraCount; ++camera) {
            CameraPreview* preview = new CameraPreview(window, &tools[camera]);
            preview->SetSize(c.panel);
            preview->SetViewMode(c.view.viewMode);
            preview->Filter = c.smoothing ? 1 : 0;
            slots[camera] = std::make_unique<BenchSlot>(tools[camera], *preview, c.panel);
        }
        pump = std::make_unique<FramePump>(*slots[0], *slots[1]);
    }
    ~PumpRig()
    {
        pump.reset();
        for (auto& slot : slots)
            slot.reset();
        window->Destroy();
        wxTheApp->ProcessPendingEvents();
        wxTheApp->ProcessIdle();
    }
    PumpRig(const PumpRig&) = delete;
    PumpRig& operator=(const PumpRig&) = delete;

    // The next frame arrives at both cameras; false when one could not be made.
    bool Advance()
    {
        bool delivered = true;
        for (auto& device : devices)
            delivered = device->Advance() && delivered;
        return delivered;
    }

    // Every preview update so far succeeded and the last paints showed `channels`-channel pictures.
    bool ShowedPictures(int channels) const
    {
        for (const auto& slot : slots)
            if (slot->failedUpdates > 0 || !slot->ShowedPicture(channels))
                return false;
        return true;
    }

    std::array<std::unique_ptr<BenchCamera>, CameraCount> devices;
    std::array<CameraTool, CameraCount> tools;
    wxFrame* window = nullptr; // owns the previews
    std::array<std::unique_ptr<BenchSlot>, CameraCount> slots;
    std::unique_ptr<FramePump> pump;
};

double MsPerVideoSecond(CpuDuration total, double frames)
{
    return std::chrono::duration<double, std::milli>(total).count() / frames * FramesPerSecond;
}

void PumpFrames(benchmark::State& state, const PumpCase& c)
{
    const std::string where = std::string(c.format.name) + "/" + c.view.name + ": ";
    PumpRig rig(c);
    for (const auto& device : rig.devices)
        if (!device->Ready())
            FailBenchmark(where + "the synthetic frames could not be prepared");
    std::vector<std::unique_ptr<SwscaleReference>> nearest, bilinear;
    for (size_t camera = 0; camera < CameraCount; ++camera) {
        nearest.push_back(std::make_unique<SwscaleReference>(c.format, c.view.painted, c.panel, SWS_POINT));
        bilinear.push_back(
            std::make_unique<SwscaleReference>(c.format, c.view.painted, c.panel, SWS_BILINEAR));
        if (!nearest.back()->Ok() || !bilinear.back()->Ok())
            FailBenchmark(where + "libswscale refused the conversion");
    }

    // Before timing: one frame pumped through both previews must show a picture of the view's kind.
    const int channels = c.view.viewMode == ViewColour ? 3 : 1;
    const bool delivered = rig.Advance();
    if (delivered)
        rig.pump->Run();
    if (!delivered || !rig.ShowedPictures(channels))
        FailBenchmark(where + "a frame did not reach both previews before timing");
    // Before timing: each painted picture is libswscale's picture of the same frame.
    const bool yuv = c.format.delivered != AV_PIX_FMT_BGR24;
    for (size_t camera = 0; camera < CameraCount; ++camera) {
        SwscaleReference rgb(c.format, AV_PIX_FMT_RGB24, c.panel, SWS_POINT);
        SwscaleReference luma(c.format, AV_PIX_FMT_GRAY8, c.panel, SWS_POINT);
        if (!rgb.Ok() || !luma.Ok())
            FailBenchmark(where + "libswscale refused the conversion");
        rgb.Scale(rig.devices[camera]->NewestBytes());
        luma.Scale(rig.devices[camera]->NewestBytes());
        const std::vector<uint8_t> expected
            = ExpectedView(c.view.viewMode, yuv, rgb.Picture(), luma.Picture(), rig.tools[camera].Threshold);
        if (!PicturesAgree(expected, rig.slots[camera]->Painted()))
            FailBenchmark(where + "a painted picture differs from libswscale's picture of the frame");
    }
    for (auto& slot : rig.slots)
        slot->paintTime = {};

    // The pump and libswscale's nearest-neighbour scaling of the same frames in alternated pairs
    // (bench/BenchTiming.h), one pair a frame; the delivery and the bilinear scaling beside them.
    CpuDuration deliverTime {}, pumpTime {}, nearestTime {}, bilinearTime {};
    auto timed = [](CpuDuration& total, auto step) {
        const CpuDuration start = ProcessCpuNow();
        step();
        total += ProcessCpuNow() - start;
    };
    auto pump = [&] { timed(pumpTime, [&] { rig.pump->Run(); }); };
    auto scaleNearest = [&] {
        timed(nearestTime, [&] {
            for (size_t camera = 0; camera < CameraCount; ++camera)
                nearest[camera]->Scale(rig.devices[camera]->NewestBytes());
        });
    };
    AlternatedPairs pairs;
    size_t frameCount = 0;
    auto pumpFrame = [&] {
        timed(deliverTime, [&] {
            if (!rig.Advance())
                FailBenchmark(where + "the MJPEG decoder refused a frame");
        });
        pairs.TimePair(pump, scaleNearest);
        timed(bilinearTime, [&] {
            for (size_t camera = 0; camera < CameraCount; ++camera)
                bilinear[camera]->Scale(rig.devices[camera]->NewestBytes());
        });
        benchmark::ClobberMemory();
        ++frameCount;
    };
    for (auto _ : state)
        pumpFrame();
    while (pairs.Pairs() < LeastPairs)
        pumpFrame();
    if (!rig.ShowedPictures(channels))
        FailBenchmark(where + "a preview update or paint failed");

    const double frames = static_cast<double>(frameCount);
    const CpuDuration paintTime = rig.slots[0]->paintTime + rig.slots[1]->paintTime;
    const CpuDuration updateTime = pumpTime - paintTime;
    state.counters["cpu_ms_per_video_s"] = MsPerVideoSecond(deliverTime + pumpTime, frames);
    if (c.format.compressed)
        state.counters["decode_ms_per_video_s"] = MsPerVideoSecond(deliverTime, frames);
    state.counters["update_ms_per_video_s"] = MsPerVideoSecond(updateTime, frames);
    state.counters["paint_ms_per_video_s"] = MsPerVideoSecond(paintTime, frames);
    state.counters["swscale_ms_per_video_s"] = MsPerVideoSecond(nearestTime, frames);
    state.counters["swscale_bilinear_ms_per_video_s"] = MsPerVideoSecond(bilinearTime, frames);
    pairs.Report(state, "ours/swscale", "pump", "swscale");
}

void RegisterPumpCases()
{
    for (const FormatFacts& format : Formats)
        for (const ViewFacts& view : Views)
            for (const bool smoothing : {false, true})
                for (const wxSize& panel : PanelSizes) {
                    const PumpCase c {format, view, smoothing, panel};
                    const std::string name = std::string("FramePump/") + format.name + "/" + view.name
                        + (smoothing ? "/smoothed/" : "/plain/") + std::to_string(panel.GetWidth()) + "x"
                        + std::to_string(panel.GetHeight());
                    benchmark::RegisterBenchmark(
                        name.c_str(), [c](benchmark::State& state) { PumpFrames(state, c); })
                        ->MeasureProcessCPUTime()
                        ->Unit(benchmark::kMillisecond);
                }
}

class BenchApp : public wxApp {
public:
    // The base OnInit would parse the benchmark's command line.
    bool OnInit() override { return true; }
};

// A toolkit assertion ends the run: it must not wait in a dialog nobody answers.
void FailOnAssert(const wxString& file, int line, const wxString& function, const wxString& condition,
    const wxString& message)
{
    std::fprintf(stderr, "wx assertion failed at %s:%d in %s: %s %s\n", file.utf8_str().data(), line,
        function.utf8_str().data(), condition.utf8_str().data(), message.utf8_str().data());
    std::abort();
}

constexpr char NeedsDisplay[]
    = "FramePumpBench paints through the toolkit and needs an X display; run it under xvfb-run -a.\n";

} // namespace

int main(int argc, char** argv)
{
    if ((TakeFeaturesOption(argc, argv) & CpuFeatureAvx512F) == 0)
        av_force_cpu_flags(av_get_cpu_flags() & ~(AV_CPU_FLAG_AVX512 | AV_CPU_FLAG_AVX512ICL));
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    setenv("NO_AT_BRIDGE", "1", 0); // no accessibility-bus waits under Xvfb
    setenv("GDK_BACKEND", "x11", 0);
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) {
        std::fputs(NeedsDisplay, stderr);
        return 1;
    }
    wxSetAssertHandler(FailOnAssert);
    wxApp::SetInstance(new BenchApp);
    wxInitializer initializer(argc, argv);
    if (!initializer.IsOk() || !wxTheApp->CallOnInit()) {
        std::fputs(NeedsDisplay, stderr);
        return 1;
    }
    delete wxLog::SetActiveTarget(new wxLogStderr);

    RegisterPumpCases();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    wxTheApp->OnExit();
    return 0;
}
