/*
 * Drives one DirectShow camera through its own filter graph. The constructor builds the graph from
 * the camera filter and a sample-grabber renderer; a decoder is added only when a mode needs one.
 * ConnectGraph wires camera, decoder and renderer. Start and Stop run and halt the graph, and Stop
 * with rebuild takes the filters out and puts them back so the next connect starts fresh.
 * SetVideoMode scores every stream capability against the request and applies the best through
 * SetFormat and ApplyModeFormat. On the streaming thread SampleCB only stamps, counts and
 * notifies, or records a format change in pendingType_. GetFrame then takes the grabber's current
 * sample under heldSampleMutex_, applies any pending format first, and ReleaseFrame drops the
 * sample.
 */
#include "camera/CameraInput.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>

#include <wx/string.h>
#include <wx/translation.h>

#include "camera/FrameGrabber.h"
#include "camera/MediaSubtypes.h"
#include "camera/MillisecondClock.h"
#include "camera/VideoModeDialog.h"
#include "camera/WinAPIException.h"
#include "raster/SampleMath.h"

namespace {

// REFERENCE_TIME counts 100 ns, so a second is 10^7 units; an interval of 333333 gives about 30
// frames per second in GetFrameRate.
constexpr double UnitsPerSecond = 1e7; // 100 ns units
// SetVideoMode refuses capability records larger than this and raises smaller ones to
// MinCapsRecordSize, so the memcpy into a VIDEO_STREAM_CONFIG_CAPS stays inside the buffer.
constexpr int MaxCapsRecordSize = 0x10000;
constexpr int MinCapsRecordSize = static_cast<int>(sizeof(VIDEO_STREAM_CONFIG_CAPS));
constexpr LCID UserDefaultLocale = 1024;
// The depth reported whenever a decoder is present, because the renderer then accepts only its
// RGB24 output.
constexpr int DecodedBitsPerPixel = 24;
// Three bytes per entry, red, green and blue, as ApplyModeFormat fills them.
constexpr int PaletteBytes = PaletteEntries * 3;
constexpr DWORD BitmapHeaderSize = sizeof(BITMAPINFOHEADER);

// Mode scoring.
constexpr double NoBestScore = -1000.0;
// Every capability keeps this score when the request has no width or no height. Since -10000 is
// not better than NoBestScore (-1000), bestIndex stays 0 and the first capability is chosen.
constexpr double NoScore = -10000.0;
constexpr double UnconvertedNamePenalty = 50; // "!" names: no converter
constexpr double UnknownNamePenalty = 50; // "{" names: a GUID nobody knows

// Added only when a capability is at least the requested size but of another depth. Shallower
// listed depths cost less: 8 bits costs 1, 32 costs 11, and any unlisted depth, such as 16, costs
// 30.
double DepthPenalty(int64_t bitsPerPixel)
{
    switch (bitsPerPixel) {
    case 8:
        return 1;
    case 12:
        return 5;
    case 24:
        return 10;
    case 32:
        return 11;
    default:
        return 30;
    }
}

// Deleter for the capability record, which comes from CoTaskMemAlloc.
struct TaskMemoryFree {
    void operator()(void* block) const { CoTaskMemFree(block); }
};

// Bits per pixel of a frame: its size over its pixel count (0 for an empty size), or the
// header's bit count times planes when that gives less than a byte.
int64_t FrameBitsPerPixel(ULONG sampleSize, int64_t width, int64_t height, const BITMAPINFOHEADER* header)
{
    // Height may be negative for a bottom-up bitmap, hence the abs. Example: 614400 bytes over
    // 640x480 = 307200 pixels gives 16 bits.
    const int64_t pixels = std::abs(width * height);
    int64_t bits = pixels > 0 ? static_cast<int64_t>(sampleSize) * CHAR_BIT / pixels : 0;
    // A sample size of 0 (usual for compressed types) gives 0 bits, so the header's own bit count
    // is used instead.
    if (bits < CHAR_BIT && header)
        bits = static_cast<int64_t>(header->biBitCount) * header->biPlanes;
    return bits;
}

// Three cases. A capability short in both dimensions scores the sum of the shortfalls. One short
// only in height scores that shortfall. One short only in width scores a negative number, capWidth
// - width, which ranks below every non-negative score. One at least as large in both dimensions
// scores the excess plus a depth penalty. Example, requesting 640x480 at 24 bits: 640x480 at 24
// scores 0, 800x600 at 16 scores 160+120+30 = 310, and 320x240 scores 560.
double ModeScore(int64_t capWidth, int64_t capHeight, int64_t capBits, const GUID& subtype, int width,
    int height, int bitsPerPixel)
{
    const int64_t absCapHeight = std::abs(capHeight);
    const int64_t absHeight = std::abs(static_cast<int64_t>(height));
    double score;
    if (absCapHeight < absHeight && capWidth < width)
        score
            = static_cast<double>(std::abs(std::abs(capWidth) - width) + std::abs(absCapHeight - absHeight));
    else if (absCapHeight < absHeight)
        score = static_cast<double>(std::abs(absCapHeight - absHeight));
    else if (capWidth < width)
        score = static_cast<double>(capWidth - width);
    else {
        score = static_cast<double>(std::abs(std::abs(capWidth) - std::abs(static_cast<int64_t>(width)))
            + std::abs(absCapHeight - absHeight));
        if (capBits != bitsPerPixel)
            score += DepthPenalty(capBits);
    }
    // Display names beginning "{" or "!" mark subtypes that are unknown or have no converter;
    // either costs 50 more.
    const std::string name = SubtypeDisplayName(subtype);
    if (!name.empty() && name[0] == '{')
        score += UnknownNamePenalty;
    if (!name.empty() && name[0] == '!')
        score += UnconvertedNamePenalty;
    return score;
}

// Any non-negative score beats every negative one, and a lower non-negative score is better. Among
// negative scores, the one nearest zero wins, but only if it lies above the running best. Example:
// -40 beats the starting -1000, and 5 then beats -40.
bool IsBetterScore(double score, double best)
{
    return (score >= 0 && (score < best || best < 0)) || (score < 0 && score > best);
}

[[noreturn]] void Fail(HRESULT code, const char* text)
{
    throw WinAPIException(code, text);
}

// The first pin of `filter` facing `direction`, or empty.
ComPtr<IPin> FirstPin(IBaseFilter* filter, PIN_DIRECTION direction)
{
    // A null filter gives an empty pin, so ConnectGraph can pass Decoder.Get() when there is no
    // decoder.
    ComPtr<IEnumPins> pins;
    if (!filter || FAILED(filter->EnumPins(pins.Put())) || !pins)
        return {};
    ComPtr<IPin> pin;
    // The loop ends when Next reports anything but S_OK, which includes the end of the pins.
    while (pins->Next(1, pin.Put(), nullptr) == S_OK) {
        PIN_DIRECTION pinDirection;
        if (SUCCEEDED(pin->QueryDirection(&pinDirection)) && pinDirection == direction)
            return pin;
    }
    return {};
}

// The stream configuration of the first output pin that has one.
ComPtr<IAMStreamConfig> FindStreamConfigByPins(IBaseFilter* filter)
{
    // Used only when no capture graph builder could be created.
    ComPtr<IEnumPins> pins;
    if (FAILED(filter->EnumPins(pins.Put())) || !pins)
        return {};
    ComPtr<IPin> pin;
    while (pins->Next(1, pin.Put(), nullptr) == S_OK) {
        PIN_DIRECTION direction;
        ComPtr<IAMStreamConfig> config;
        if (SUCCEEDED(pin->QueryDirection(&direction)) && direction == PINDIR_OUTPUT
            && SUCCEEDED(pin.As(config)) && config)
            return config;
    }
    return {};
}

bool IsDvCode(VideoFormatCode code)
{
    // These three codes make ApplyModeFormat insert the DV decoder.
    return code == VideoFormatDvsd || code == VideoFormatDvsl || code == VideoFormatDvhd;
}

// The video-mode dialog's view of a DirectShow camera.
class CameraInputModeHost final : public VideoModeHost {
public:
    // Lets RunVideoModeDialog write the device's mode fields directly; ApplyModeFormat and
    // ConnectGraph pass straight through to the device.
    explicit CameraInputModeHost(CameraInput& device)
        : device_(device)
    {
    }

    CameraDevice& Device() override { return device_; }
    void SetMode(int width, int height, int bitsPerPixel) override
    {
        device_.Width = width;
        device_.Height = height;
        device_.BitsPerPixel = bitsPerPixel;
    }
    REFERENCE_TIME AverageFrameTime() const override { return device_.AvgTimePerFrame; }
    void SetAverageFrameTime(REFERENCE_TIME frameTime) override { device_.AvgTimePerFrame = frameTime; }
    void SetFrameIntervalRange(REFERENCE_TIME minimum, REFERENCE_TIME maximum) override
    {
        device_.MinFrameInterval = minimum;
        device_.MaxFrameInterval = maximum;
    }
    const char* ApplyModeFormat(const AM_MEDIA_TYPE& type) override { return device_.ApplyModeFormat(type); }
    HRESULT ConnectGraph() override { return device_.ConnectGraph(); }

private:
    CameraInput& device_;
};

bool IsDecodedOrPaletteSubtype(const GUID& subtype)
{
    // SampleCB refuses a format change to any of these types, since they need a decoder or a
    // palette that only a mode choice sets up.
    return subtype == MEDIASUBTYPE_RGB8 || subtype == MEDIASUBTYPE_dvsl || subtype == MEDIASUBTYPE_dvsd
        || subtype == MEDIASUBTYPE_dvhd || subtype == MEDIASUBTYPE_MJPG;
}

} // namespace

CameraInput::CameraInput(const CaptureDeviceEntry& entry)
{
    // The graph is held as IMediaControl and its IGraphBuilder is queried from it. A missing
    // interface goes through Fail; any other failed query throws ComError.
    if (FAILED(CoCreateInstance(
            CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IMediaControl, Graph.PutVoid()))
        || !Graph)
        Fail(E_NOINTERFACE, "Failed to create filter graph - CLSID_FilterGraph");
    ComPtr<IGraphBuilder> graphBuilder;
    const HRESULT queried = Graph.As(graphBuilder);
    if (queried == E_NOINTERFACE || (SUCCEEDED(queried) && !graphBuilder))
        Fail(E_NOINTERFACE, "Failed to get IGraphBuilder interface for the filter graph");
    if (FAILED(queried))
        throw ComError(queried);

    // The capture graph builder is optional. If it cannot be created, Builder stays empty and
    // later code falls back to searching pins and connecting them directly.
    if (SUCCEEDED(CoCreateInstance(CLSID_CaptureGraphBuilder2, nullptr, CLSCTX_INPROC_SERVER,
            IID_ICaptureGraphBuilder2, Builder.PutVoid()))
        && Builder) {
        const HRESULT hr = Builder->SetFiltergraph(graphBuilder.Get());
        if (FAILED(hr))
            Fail(hr, "Failed to attach filter graph to the capture graph builder");
    }

    HRESULT hr = entry.Moniker->BindToObject(nullptr, nullptr, IID_IBaseFilter, CameraFilter.PutVoid());
    if (FAILED(hr))
        Fail(hr, "Failed to instantiate camera filter");
    hr = graphBuilder->AddFilter(CameraFilter.Get(), L"Camera");
    if (FAILED(hr))
        Fail(hr, "Failed to add camera filter to filter graph");

    // Without a grabber no frame can be read, so its absence is fatal like every other step.
    Grabber = ComPtr<ISampleGrabber>::Adopt(CreateFrameGrabber());
    if (!Grabber)
        Fail(E_NOINTERFACE, "Failed to create sample grabber");
    // Callback mode 0 makes the grabber call SampleCB rather than BufferCB.
    Grabber->SetCallback(this, 0);
    if (FAILED(Grabber.As(GrabberFilter)) || !GrabberFilter)
        Fail(E_NOINTERFACE, "Failed to get BaseFilter interface for the sample grabber");
    hr = graphBuilder->AddFilter(GrabberFilter.Get(), L"Grabber");
    if (FAILED(hr))
        Fail(hr, "Failed to add sample grabber filter to filter graph");

    // With a builder, the capture pin's stream configuration is required. Without one, the pin
    // search may leave StreamConfig empty, and SetVideoMode then does nothing.
    if (Builder) {
        if (FAILED(Builder->FindInterface(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, CameraFilter.Get(),
                IID_IAMStreamConfig, StreamConfig.PutVoid())))
            Fail(E_NOINTERFACE, "Failed to get the IAMStreamConfig the camera output pin");
    } else {
        StreamConfig = FindStreamConfigByPins(CameraFilter.Get());
    }
    DeviceName = wxString(entry.FriendlyName).utf8_string();
}

CameraInput::~CameraInput()
{
    // The renderer holds this device without a reference: no frame may arrive once it goes.
    Graph->Stop();
    // Stopping comes first and detaching second, so SampleCB cannot run on a device being
    // destroyed. The held sample is released last.
    Grabber->SetCallback(nullptr, 0);
    ReleaseFrame();
}

double CameraInput::GetFrameRate(int kind) const
{
    // HighestRate reads the shortest interval and LowestRate the longest. Example: 400000 gives
    // 25.0; an interval of 0 gives 0.0.
    const int64_t interval = kind == HighestRate ? MinFrameInterval
        : kind == LowestRate                     ? MaxFrameInterval
                                                 : AvgTimePerFrame;
    return interval > 0 ? UnitsPerSecond / static_cast<double>(interval) : 0.0;
}

bool CameraInput::Start()
{
    // Drops a sample held from an earlier run, so GetFrame cannot hand out an old frame.
    ReleaseFrame();
    if (FAILED(ConnectGraph()))
        return false;
    // Buffering keeps the latest sample in the grabber, where GetFrame's GetCurrentSample finds
    // it.
    Grabber->SetBufferSamples(TRUE);
    return SUCCEEDED(Graph->Run());
}

void CameraInput::Stop(bool rebuild)
{
    ReleaseFrame();
    if (!Connected)
        return;
    Grabber->SetBufferSamples(FALSE);
    // The second release drops a sample GetFrame may have taken between the first release and
    // buffering going off.
    ReleaseFrame();
    CameraFilter->Stop();
    Graph->StopWhenReady();
    // Without rebuild the pins stay connected and Connected stays true, so the next Start's
    // ConnectGraph returns S_FALSE and reuses the old connection.
    if (!rebuild)
        return;
    // Removing filters breaks their connections. Re-adding them under the same names leaves them
    // unconnected, so the next ConnectGraph builds a new chain, for example after a decoder was
    // added or a format was refused.
    Connected = false;
    const ComPtr<IGraphBuilder> graph = GraphBuilder();
    graph->RemoveFilter(GrabberFilter.Get());
    graph->RemoveFilter(CameraFilter.Get());
    if (Decoder)
        graph->RemoveFilter(Decoder.Get());
    graph->AddFilter(CameraFilter.Get(), L"Camera");
    graph->AddFilter(GrabberFilter.Get(), L"Grabber");
    if (Decoder)
        graph->AddFilter(Decoder.Get(), L"Filter");
}

unsigned char* CameraInput::GetFrame(int* length, IMediaSample** sample)
{
    if (!sample)
        return nullptr;
    MediaTypePtr changedType;
    {
        std::lock_guard lock(heldSampleMutex_);
        if (!HeldSample && Grabber) {
            Grabber->GetCurrentSample(&HeldSample); // the grabber's reference moves here
            if (HeldSample)
                changedType = std::move(pendingType_); // this frame is of the changed format
        }
        *sample = HeldSample;
        if (HeldSample)
            HeldSample->AddRef(); // the caller's
    }
    // Applied outside the lock. UpdateSizeFromMediaType frees the type, hence the release.
    if (changedType) {
        SetFormatOf(*changedType);
        UpdateSizeFromMediaType(changedType.release(), *this);
    }
    if (!*sample) {
        if (length)
            *length = 0;
        return nullptr;
    }
    if (length)
        *length = (*sample)->GetActualDataLength();
    BYTE* data = nullptr;
    if (FAILED((*sample)->GetPointer(&data)))
        return nullptr;
    AM_MEDIA_TYPE* carried = nullptr;
    // GetMediaType gives S_OK with a type only when the type changed at this sample; the type is
    // taken and freed by UpdateSizeFromMediaType.
    if ((*sample)->GetMediaType(&carried) == S_OK && carried)
        UpdateSizeFromMediaType(carried, *this);
    return data;
}

void CameraInput::ReleaseFrame()
{
    IMediaSample* old;
    {
        std::lock_guard lock(heldSampleMutex_);
        // The reference is released outside the lock, so Release never runs while GetFrame waits
        // on the mutex.
        old = std::exchange(HeldSample, nullptr);
    }
    if (old)
        old->Release();
}

void CameraInput::SelectVideoMode()
{
    // A format change nobody took a frame of would overwrite the fields the dialog is about to
    // set.
    DropPendingFormat();
    CameraInputModeHost host(*this);
    RunVideoModeDialog(StreamConfig.Get(), host);
}

void CameraInput::ShowProperties(HWND parent)
{
    if (!CameraFilter)
        return;
    ComPtr<ISpecifyPropertyPages> specify;
    if (FAILED(CameraFilter.As(specify)) || !specify)
        return;
    CAUUID pages {};
    if (SUCCEEDED(specify->GetPages(&pages)) && pages.cElems > 0) {
        IUnknown* object = CameraFilter.Get();
        OleCreatePropertyFrame(parent, 0, 0, wxTRANSLATE(L"Camera Properties"), 1, &object, pages.cElems,
            pages.pElems, UserDefaultLocale, 0, nullptr);
    }
    // pages starts zeroed, so this frees nothing when GetPages failed.
    CoTaskMemFree(pages.pElems);
}

void CameraInput::SetVideoMode(int width, int height, int bitsPerPixel, double framesPerSecond)
{
    if (!StreamConfig || FAILED(ConnectGraph()))
        return;
    DropPendingFormat();
    int count = 0;
    int recordSize = 0;
    HRESULT hr = StreamConfig->GetNumberOfCapabilities(&count, &recordSize);
    // An unconnected pin's count is kept, and any other failure counts as 0. A count of 0 or 1
    // resets the pin's format with SetFormat(nullptr) and asks again, returning on failure.
    if (hr != S_OK && hr != VFW_E_NOT_CONNECTED)
        count = 0;
    if (count <= 1) {
        StreamConfig->SetFormat(nullptr);
        if (FAILED(StreamConfig->GetNumberOfCapabilities(&count, &recordSize)))
            return;
    }
    if (recordSize > MaxCapsRecordSize)
        return;
    recordSize = std::max(recordSize, MinCapsRecordSize);
    const std::unique_ptr<BYTE, TaskMemoryFree> record(
        static_cast<BYTE*>(CoTaskMemAlloc(static_cast<size_t>(recordSize))));
    if (!record)
        return;
    // At least one capability, index 0, is tried.
    count = std::max(count, 1);

    double best = NoBestScore;
    int bestIndex = 0;
    double score = NoScore;
    for (int i = 0; i < count; ++i) {
        AM_MEDIA_TYPE* offered = nullptr;
        if (FAILED(StreamConfig->GetStreamCaps(i, &offered, record.get())))
            continue;
        const MediaTypePtr type(offered);
        const BITMAPINFOHEADER* header = type ? VideoBitmapHeader(*type) : nullptr;
        if (!header)
            continue;
        const int64_t capWidth = header->biWidth;
        const int64_t capHeight = header->biHeight;
        const int64_t capBits = FrameBitsPerPixel(type->lSampleSize, capWidth, capHeight, header);
        // height may be negative, hence the check against 0. Otherwise the previous score, or
        // NoScore, is reused.
        if (width > 0 && height != 0)
            score = ModeScore(capWidth, capHeight, capBits, type->subtype, width, height, bitsPerPixel);
        if (IsBetterScore(score, best)) {
            best = score;
            bestIndex = i;
        }
    }

    AM_MEDIA_TYPE* chosenType = nullptr;
    // Fetched again so that record holds the winner's capabilities for the memcpy below.
    if (FAILED(StreamConfig->GetStreamCaps(bestIndex, &chosenType, record.get())) || !chosenType)
        return;
    const MediaTypePtr chosen(chosenType);
    if (REFERENCE_TIME* frameTime = VideoAvgTimePerFrame(*chosen)) {
        // Keeps the mode's own frame time. A requested rate then overwrites the frame time in the
        // type before SetFormat; example: 25 fps gives 400000.
        AvgTimePerFrame = *frameTime;
        if (framesPerSecond > 0)
            *frameTime = TruncInt64(UnitsPerSecond / framesPerSecond);
    }
    VIDEO_STREAM_CONFIG_CAPS caps;
    std::memcpy(&caps, record.get(), sizeof(caps));
    MinFrameInterval = caps.MinFrameInterval;
    MaxFrameInterval = caps.MaxFrameInterval;

    FormatCode = VideoFormatOther;
    if (FAILED(StreamConfig->SetFormat(chosen.get())) && Connected) {
        // A connected pin whose partner refuses the new type (a decoder taking another
        // compressed type) keeps its old format: disconnect and store the new one instead.
        Stop(true);
        StreamConfig->SetFormat(chosen.get());
    }
    SetFormatOf(*chosen);
    ApplyModeFormat(*chosen);

    const BITMAPINFOHEADER* header = VideoBitmapHeader(*chosen);
    // Without a bitmap header, the capability's input size stands in.
    const int64_t modeWidth = header ? header->biWidth : caps.InputSize.cx;
    const int64_t modeHeight = header ? header->biHeight : caps.InputSize.cy;
    Width = static_cast<int>(modeWidth);
    Height = static_cast<int>(modeHeight);
    BitsPerPixel = Decoder
        ? DecodedBitsPerPixel
        : static_cast<int>(FrameBitsPerPixel(chosen->lSampleSize, modeWidth, modeHeight, header));

    // After SetFormat, AvgTimePerFrame takes the frame time the pin now reports instead of the
    // requested one.
    if (framesPerSecond > 0) {
        AM_MEDIA_TYPE* current = nullptr;
        if (SUCCEEDED(StreamConfig->GetFormat(&current)) && current) {
            const MediaTypePtr currentType(current);
            if (const REFERENCE_TIME* frameTime = VideoAvgTimePerFrame(*currentType))
                AvgTimePerFrame = *frameTime;
        }
    }
}

StreamFault CameraInput::GetStreamFault() const
{
    ComPtr<ICaptureStreamHealth> health;
    if (!CameraFilter || FAILED(CameraFilter.As(health)) || !health)
        return StreamFault::None;
    return health->Fault();
}

HRESULT CameraInput::ConnectGraph()
{
    // Connected only changes here and in Stop with rebuild; S_FALSE tells callers that nothing was
    // done.
    if (Connected)
        return S_FALSE;
    const ComPtr<IGraphBuilder> graph = GraphBuilder();
    const ComPtr<IPin> cameraPin = CameraOutputPin();
    const ComPtr<IPin> grabberPin = FirstPin(GrabberFilter.Get(), PINDIR_INPUT);
    // Old connections of either end are broken first, so Connect is not refused by a pin that is
    // still connected.
    if (cameraPin)
        graph->Disconnect(cameraPin.Get());
    if (grabberPin)
        graph->Disconnect(grabberPin.Get());

    const ComPtr<IPin> decoderIn = FirstPin(Decoder.Get(), PINDIR_INPUT);
    const ComPtr<IPin> decoderOut = FirstPin(Decoder.Get(), PINDIR_OUTPUT);
    HRESULT hr;
    if (decoderIn && decoderOut) {
        hr = graph->Connect(cameraPin.Get(), decoderIn.Get());
        if (SUCCEEDED(hr))
            hr = graph->Connect(decoderOut.Get(), grabberPin.Get());
    } else {
        hr = graph->Connect(cameraPin.Get(), grabberPin.Get());
    }
    // Fallback through the builder: camera, then the decoder when present, then the renderer.
    if (FAILED(hr) && Builder)
        hr = Builder->RenderStream(
            &PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, CameraFilter.Get(), Decoder.Get(), GrabberFilter.Get());
    if (FAILED(hr))
        return hr;
    Connected = true;
    return S_OK;
}

void CameraInput::InsertDecoder(REFCLSID decoderClass)
{
    if (Decoder)
        return;
    ComPtr<IBaseFilter> created;
    if (FAILED(
            CoCreateInstance(decoderClass, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, created.PutVoid()))
        || !created)
        return;
    // A rebuild lets the next ConnectGraph route the camera through the new decoder.
    if (Connected)
        Stop(true);
    Decoder = std::move(created);
    GraphBuilder()->AddFilter(Decoder.Get(), L"Filter");
}

void CameraInput::RemoveDecoder()
{
    if (!Decoder)
        return;
    if (Connected)
        Stop(true);
    GraphBuilder()->RemoveFilter(Decoder.Get());
    Decoder.Reset();
}

const char* CameraInput::ApplyModeFormat(const AM_MEDIA_TYPE& type)
{
    const VideoFormatCode code = VideoFormatCodeFromSubtype(&type.subtype);
    // The palette is copied only from a full VIDEOINFO with a standard header. It is allocated
    // once and then reused, and an allocation failure leaves it unset.
    if (code == VideoFormatRgb8 && type.formattype == FORMAT_VideoInfo && type.pbFormat
        && type.cbFormat >= sizeof(VIDEOINFO)) {
        const auto* info = reinterpret_cast<const VIDEOINFO*>(type.pbFormat);
        if (info->bmiHeader.biSize == BitmapHeaderSize) {
            if (!FramePalette)
                FramePalette = static_cast<uint8_t*>(std::malloc(PaletteBytes));
            for (int k = 0; FramePalette && k < PaletteEntries; ++k) {
                FramePalette[3 * k] = info->bmiColors[k].rgbRed;
                FramePalette[3 * k + 1] = info->bmiColors[k].rgbGreen;
                FramePalette[3 * k + 2] = info->bmiColors[k].rgbBlue;
            }
        }
    }

    const char* missingDecoder = nullptr;
    const bool dv = IsDvCode(code);
    if (dv || code == VideoFormatMjpg) {
        InsertDecoder(dv ? CLSID_DVVideoCodec : CLSID_MjpegDec);
        if (!Decoder)
            missingDecoder = dv ? "CLSID_DVVideoCodec" : "CLSID_MjpegDec";
        // The renderer accepts the camera's type with only its subtype changed to RGB24, as the
        // decoder outputs it.
        CMediaType decoded(type);
        decoded.SetSubtype(&MEDIASUBTYPE_RGB24);
        Grabber->SetMediaType(&decoded);
    } else {
        RemoveDecoder();
    }
    // This also holds when decoder creation failed: the renderer then takes any type, replacing
    // the RGB24 type set just above.
    if (!Decoder)
        Grabber->SetMediaType(nullptr);
    return missingDecoder;
}

HRESULT CameraInput::QueryInterface(REFIID iid, void** object)
{
    if (!object)
        return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_ISampleGrabberCB) {
        *object = static_cast<ISampleGrabberCB*>(this);
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

ULONG CameraInput::AddRef()
{
    return static_cast<ULONG>(++CallbackRefs);
}

ULONG CameraInput::Release()
{
    // The count never drops below zero and nothing is deleted, since the driver owns the device.
    // Example: at 1 it returns 0; at 0 it stays 0.
    int32_t count = CallbackRefs.load();
    while (count > 0 && !CallbackRefs.compare_exchange_weak(count, count - 1)) { }
    return static_cast<ULONG>(count > 0 ? count - 1 : 0);
}

HRESULT CameraInput::BufferCB(double, BYTE*, LONG)
{
    // Never called, because the callback was registered in mode 0.
    return E_NOTIMPL;
}

HRESULT CameraInput::SampleCB(double time, IMediaSample* sample)
{
    if (time == EndOfStreamSignal && !sample) {
        frameNotice_.Call(); // the GUI thread's next look finds the stream's fault
        return S_OK;
    }
    if (time != FormatChangeSignal || sample) {
        LastFrameTime = MillisecondClock();
        ++FrameCount;
        frameNotice_.Call();
        return S_OK;
    }
    if (Decoder)
        return E_NOTIMPL;
    // Zeroed task memory, so MediaTypePtr can free it even when GetConnectedMediaType fails and
    // fills nothing.
    auto* type = static_cast<AM_MEDIA_TYPE*>(CoTaskMemAlloc(sizeof(AM_MEDIA_TYPE)));
    if (!type)
        return E_OUTOFMEMORY;
    std::memset(type, 0, sizeof(AM_MEDIA_TYPE));
    MediaTypePtr owned(type);
    const HRESULT hr = Grabber->GetConnectedMediaType(type);
    if (FAILED(hr))
        return hr;
    if (IsDecodedOrPaletteSubtype(type->subtype))
        return E_NOTIMPL;
    // Frames that arrive from now on are of the new type; one still waiting in the renderer is
    // of the old one and would be read with the wrong size.
    IMediaSample* stale = nullptr;
    {
        std::lock_guard lock(heldSampleMutex_);
        // A newer change replaces and frees an older pending type. Taking the grabber's current
        // sample under the same lock keeps GetFrame from taking that old-format frame.
        pendingType_.reset(owned.release());
        Grabber->GetCurrentSample(&stale);
    }
    if (stale)
        stale->Release();
    return S_OK;
}

void CameraInput::SetFormatOf(const AM_MEDIA_TYPE& type)
{
    FormatCode = VideoFormatCodeFromSubtype(&type.subtype);
    PlanarChroma = SubtypeStoresVFirst(&type.subtype) ? ChromaOrder::VFirst : ChromaOrder::UFirst;
    Matrix = YuvMatrixOfType(type);
}

void CameraInput::DropPendingFormat()
{
    std::lock_guard lock(heldSampleMutex_);
    pendingType_.reset();
}

ComPtr<IGraphBuilder> CameraInput::GraphBuilder() const
{
    // Queried each call; empty when the graph lacks IGraphBuilder.
    ComPtr<IGraphBuilder> graph;
    Graph.As(graph);
    return graph;
}

ComPtr<IPin> CameraInput::CameraOutputPin() const
{
    ComPtr<IPin> pin;
    // StreamConfig normally comes from the capture pin itself, so the pin is queried from it;
    // otherwise the first output pin is used.
    if (StreamConfig && SUCCEEDED(StreamConfig.As(pin)) && pin)
        return pin;
    return FirstPin(CameraFilter.Get(), PINDIR_OUTPUT);
}

void UpdateSizeFromMediaType(AM_MEDIA_TYPE* type, CameraInput& device)
{
    if (!type)
        return;
    if (const BITMAPINFOHEADER* header = VideoBitmapHeader(*type)) {
        // Height keeps its sign; the type is freed on every path past the null check.
        device.Width = header->biWidth;
        device.Height = header->biHeight;
    }
    DeleteMediaType(type);
}
