#pragma once

// DirectShow declarations: GUIDs with their public values, the records in their Windows byte
// layout, and the interfaces the capture code uses, trimmed to the methods it calls.
//
// What the runtime behind them does, and nothing more may be relied on:
// - pins connect directly; the output pin offers its types in order (a capture pin: the type set
//   by SetFormat when there is one, else every capability) and the first the input accepts is used;
// - no reference clock: samples are rendered at once, synchronously, on the source's streaming
//   thread; a source streams only while running;
// - IAMStreamConfig::SetFormat on a connected, stopped pin reconnects it with the new type;
// - stopping a graph stops its sources first, each joining its streaming thread.

#include <optional>

#include "platform/com/Com.h"

constexpr GUID FourCCGuid(const char (&code)[5])
{
    const uint32_t data1 = static_cast<uint32_t>(static_cast<uint8_t>(code[0]))
        | static_cast<uint32_t>(static_cast<uint8_t>(code[1])) << 8
        | static_cast<uint32_t>(static_cast<uint8_t>(code[2])) << 16
        | static_cast<uint32_t>(static_cast<uint8_t>(code[3])) << 24;
    return GUID {data1, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
}

// Major and format types.
inline constexpr GUID MEDIATYPE_Video = FourCCGuid("vids");
inline constexpr GUID FORMAT_None {
    0x0F6417D6, 0xC318, 0x11D0, {0xA4, 0x3F, 0x00, 0xA0, 0xC9, 0x22, 0x31, 0x96}};
inline constexpr GUID FORMAT_VideoInfo {
    0x05589F80, 0xC356, 0x11CE, {0xBF, 0x01, 0x00, 0xAA, 0x00, 0x55, 0x59, 0x5A}};
inline constexpr GUID FORMAT_VideoInfo2 {
    0xF72A76A0, 0xEB0A, 0x11D0, {0xAC, 0xE4, 0x00, 0x00, 0xC0, 0xCC, 0x16, 0xBA}};

// Subtypes: the RGB family and the FourCC ones the capture code names.
constexpr GUID RgbSubtype(uint32_t data1)
{
    return GUID {data1, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
}
inline constexpr GUID MEDIASUBTYPE_RGB1 = RgbSubtype(0xE436EB78);
inline constexpr GUID MEDIASUBTYPE_RGB4 = RgbSubtype(0xE436EB79);
inline constexpr GUID MEDIASUBTYPE_RGB8 = RgbSubtype(0xE436EB7A);
inline constexpr GUID MEDIASUBTYPE_RGB565 = RgbSubtype(0xE436EB7B);
inline constexpr GUID MEDIASUBTYPE_RGB555 = RgbSubtype(0xE436EB7C);
inline constexpr GUID MEDIASUBTYPE_RGB24 = RgbSubtype(0xE436EB7D);
inline constexpr GUID MEDIASUBTYPE_RGB32 = RgbSubtype(0xE436EB7E);
inline constexpr GUID MEDIASUBTYPE_ARGB32 {
    0x773C9AC0, 0x3274, 0x11D0, {0xB7, 0x24, 0x00, 0xAA, 0x00, 0x6C, 0x1A, 0x01}};
inline constexpr GUID MEDIASUBTYPE_ARGB1555 {
    0x297C55AF, 0xE209, 0x4CB3, {0xB7, 0x57, 0xC7, 0x6D, 0x6B, 0x9C, 0x88, 0xA8}};
inline constexpr GUID MEDIASUBTYPE_ARGB4444 {
    0x6E6415E6, 0x5C24, 0x425F, {0x93, 0xCD, 0x80, 0x10, 0x2B, 0x3D, 0x1C, 0xCA}};
inline constexpr GUID MEDIASUBTYPE_A2B10G10R10 {
    0x576F7893, 0xBDF6, 0x48C4, {0x87, 0x5F, 0xAE, 0x7B, 0x81, 0x83, 0x45, 0x67}};
inline constexpr GUID MEDIASUBTYPE_A2R10G10B10 {
    0x2F8BB76D, 0xB644, 0x4550, {0xAC, 0xF3, 0xD3, 0x0C, 0xAA, 0x65, 0xD5, 0xC5}};
inline constexpr GUID MEDIASUBTYPE_YUY2 = FourCCGuid("YUY2");
inline constexpr GUID MEDIASUBTYPE_YUYV = FourCCGuid("YUYV");
inline constexpr GUID MEDIASUBTYPE_UYVY = FourCCGuid("UYVY");
inline constexpr GUID MEDIASUBTYPE_YVYU = FourCCGuid("YVYU");
inline constexpr GUID MEDIASUBTYPE_I420 = FourCCGuid("I420");
inline constexpr GUID MEDIASUBTYPE_IYUV = FourCCGuid("IYUV");
inline constexpr GUID MEDIASUBTYPE_YV12 = FourCCGuid("YV12");
inline constexpr GUID MEDIASUBTYPE_NV12 = FourCCGuid("NV12");
inline constexpr GUID MEDIASUBTYPE_AYUV = FourCCGuid("AYUV");
inline constexpr GUID MEDIASUBTYPE_MJPG = FourCCGuid("MJPG");
inline constexpr GUID MEDIASUBTYPE_dvsd = FourCCGuid("dvsd");
inline constexpr GUID MEDIASUBTYPE_dvsl = FourCCGuid("dvsl");
inline constexpr GUID MEDIASUBTYPE_dvhd = FourCCGuid("dvhd");
inline constexpr GUID MEDIASUBTYPE_Y800 = FourCCGuid("Y800");

// Categories and classes.
inline constexpr GUID PIN_CATEGORY_CAPTURE {
    0xFB6C4281, 0x0353, 0x11D1, {0x90, 0x5F, 0x00, 0x00, 0xC0, 0xCC, 0x16, 0xBA}};
inline constexpr CLSID CLSID_VideoInputDeviceCategory {
    0x860BB310, 0x5D01, 0x11D0, {0xBD, 0x3B, 0x00, 0xA0, 0xC9, 0x11, 0xCE, 0x86}};
inline constexpr CLSID CLSID_SystemDeviceEnum {
    0x62BE5D10, 0x60EB, 0x11D0, {0xBD, 0x3B, 0x00, 0xA0, 0xC9, 0x11, 0xCE, 0x86}};
inline constexpr CLSID CLSID_FilterGraph {
    0xE436EBB3, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
inline constexpr CLSID CLSID_CaptureGraphBuilder2 {
    0xBF87B6E1, 0x8C27, 0x11D0, {0xB3, 0xF0, 0x00, 0xAA, 0x00, 0x37, 0x61, 0xC5}};
inline constexpr CLSID CLSID_MjpegDec {
    0x301056D0, 0x6DFF, 0x11D2, {0x9E, 0xEB, 0x00, 0x60, 0x08, 0x03, 0x9E, 0x37}};
inline constexpr CLSID CLSID_DVVideoCodec {
    0xB1B77C00, 0xC3E4, 0x11CF, {0xAF, 0x79, 0x00, 0xAA, 0x00, 0xB6, 0x7A, 0x42}};

// Result codes of the filter runtime.
inline constexpr HRESULT VFW_S_NO_MORE_ITEMS = 0x00040103;
inline constexpr HRESULT VFW_E_INVALIDMEDIATYPE = MakeResult(0x80040200u);
inline constexpr HRESULT VFW_E_ALREADY_CONNECTED = MakeResult(0x80040204u);
inline constexpr HRESULT VFW_E_NO_ACCEPTABLE_TYPES = MakeResult(0x80040207u);
inline constexpr HRESULT VFW_E_INVALID_DIRECTION = MakeResult(0x80040208u);
inline constexpr HRESULT VFW_E_NOT_CONNECTED = MakeResult(0x80040209u);
inline constexpr HRESULT VFW_E_NOT_FOUND = MakeResult(0x80040216u);
inline constexpr HRESULT VFW_E_NOT_STOPPED = MakeResult(0x80040224u);
inline constexpr HRESULT VFW_E_WRONG_STATE = MakeResult(0x80040227u);
inline constexpr HRESULT VFW_E_TYPE_NOT_ACCEPTED = MakeResult(0x8004022Au);
inline constexpr HRESULT VFW_E_MEDIA_TIME_NOT_SET = MakeResult(0x80040251u);

// Records.
struct RECT {
    LONG left, top, right, bottom;
};
struct SIZE {
    LONG cx, cy;
};
struct BITMAPINFOHEADER {
    DWORD biSize;
    LONG biWidth;
    LONG biHeight; // positive: bottom-up rows
    WORD biPlanes;
    WORD biBitCount;
    DWORD biCompression;
    DWORD biSizeImage;
    LONG biXPelsPerMeter;
    LONG biYPelsPerMeter;
    DWORD biClrUsed;
    DWORD biClrImportant;
};
struct RGBQUAD {
    BYTE rgbBlue, rgbGreen, rgbRed, rgbReserved;
};
struct VIDEOINFOHEADER {
    RECT rcSource;
    RECT rcTarget;
    DWORD dwBitRate;
    DWORD dwBitErrorRate;
    REFERENCE_TIME AvgTimePerFrame;
    BITMAPINFOHEADER bmiHeader;
};
inline constexpr int PaletteColourCount = 256;
inline constexpr int BitMaskCount = 3;
struct TRUECOLORINFO {
    DWORD dwBitMasks[BitMaskCount];
    RGBQUAD bmiColors[PaletteColourCount];
};
struct VIDEOINFO {
    RECT rcSource;
    RECT rcTarget;
    DWORD dwBitRate;
    DWORD dwBitErrorRate;
    REFERENCE_TIME AvgTimePerFrame;
    BITMAPINFOHEADER bmiHeader;
    union {
        RGBQUAD bmiColors[PaletteColourCount];
        DWORD dwBitMasks[BitMaskCount];
        TRUECOLORINFO TrueColorInfo;
    };
};
struct VIDEOINFOHEADER2 {
    RECT rcSource;
    RECT rcTarget;
    DWORD dwBitRate;
    DWORD dwBitErrorRate;
    REFERENCE_TIME AvgTimePerFrame;
    DWORD dwInterlaceFlags;
    DWORD dwCopyProtectFlags;
    DWORD dwPictAspectRatioX;
    DWORD dwPictAspectRatioY;
    DWORD dwControlFlags;
    DWORD dwReserved2;
    BITMAPINFOHEADER bmiHeader;
};
// The colours a VideoInfo2 block declares in dwControlFlags: a present flag, then 3-bit codes of
// the nominal range (from bit 12) and of the Y'CbCr transfer matrix (from bit 15).
inline constexpr DWORD AMCONTROL_COLORINFO_PRESENT = 0x80;
enum class VideoNominalRange : DWORD { Unknown = 0, Full = 1, Limited = 2 };
enum class VideoTransferMatrix : DWORD { Unknown = 0, Bt709 = 1, Bt601 = 2 };
struct VideoColourInfo {
    VideoNominalRange range = VideoNominalRange::Unknown;
    VideoTransferMatrix matrix = VideoTransferMatrix::Unknown;
};
struct VIDEO_STREAM_CONFIG_CAPS {
    GUID guid;
    ULONG VideoStandard;
    SIZE InputSize;
    SIZE MinCroppingSize;
    SIZE MaxCroppingSize;
    int32_t CropGranularityX;
    int32_t CropGranularityY;
    int32_t CropAlignX;
    int32_t CropAlignY;
    SIZE MinOutputSize;
    SIZE MaxOutputSize;
    int32_t OutputGranularityX;
    int32_t OutputGranularityY;
    int32_t StretchTapsX;
    int32_t StretchTapsY;
    int32_t ShrinkTapsX;
    int32_t ShrinkTapsY;
    LONGLONG MinFrameInterval; // 100 ns units
    LONGLONG MaxFrameInterval;
    LONG MinBitsPerSecond;
    LONG MaxBitsPerSecond;
};
// Holds two pointers, so it is 88 bytes here: always allocate sizeof(AM_MEDIA_TYPE).
struct AM_MEDIA_TYPE {
    GUID majortype;
    GUID subtype;
    BOOL bFixedSizeSamples;
    BOOL bTemporalCompression;
    ULONG lSampleSize;
    GUID formattype;
    IUnknown* pUnk;
    ULONG cbFormat;
    BYTE* pbFormat; // from CoTaskMemAlloc
};
struct CAUUID {
    ULONG cElems;
    GUID* pElems; // from CoTaskMemAlloc; the receiver frees it
};

static_assert(sizeof(BITMAPINFOHEADER) == 40);
static_assert(sizeof(RECT) == 16);
static_assert(offsetof(VIDEOINFOHEADER, AvgTimePerFrame) == 40);
static_assert(offsetof(VIDEOINFOHEADER, bmiHeader) == 48);
static_assert(offsetof(VIDEOINFO, bmiColors) == 88);
static_assert(sizeof(VIDEOINFO) == 1128);
static_assert(offsetof(VIDEOINFOHEADER2, bmiHeader) == 72);
static_assert(sizeof(VIDEO_STREAM_CONFIG_CAPS) == 128);
static_assert(offsetof(VIDEO_STREAM_CONFIG_CAPS, MinFrameInterval) == 104);

enum FILTER_STATE : int32_t { State_Stopped = 0, State_Paused = 1, State_Running = 2 };
enum PIN_DIRECTION : int32_t { PINDIR_INPUT = 0, PINDIR_OUTPUT = 1 };
using OAFilterState = LONG;

inline constexpr int MaxFilterName = 128;
struct IBaseFilter;
struct IFilterGraph;
struct PIN_INFO {
    IBaseFilter* pFilter; // one reference for the caller
    PIN_DIRECTION dir;
    WCHAR achName[MaxFilterName];
};
struct FILTER_INFO {
    WCHAR achName[MaxFilterName];
    IFilterGraph* pGraph; // one reference for the caller, or null
};

// Media type helpers. FreeMediaType frees the format block and the pUnk reference of a type;
// DeleteMediaType also frees the type itself (from CoTaskMemAlloc); both accept null.
void FreeMediaType(AM_MEDIA_TYPE& type);
void DeleteMediaType(AM_MEDIA_TYPE* type);
// Deep copy: E_OUTOFMEMORY leaves the target with no format block.
HRESULT CopyMediaType(AM_MEDIA_TYPE* target, const AM_MEDIA_TYPE* source);
// A deep copy in task memory, or null.
AM_MEDIA_TYPE* CreateMediaType(const AM_MEDIA_TYPE* source);

// The bitmap header of a VideoInfo or VideoInfo2 format block large enough to hold it, else null.
const BITMAPINFOHEADER* VideoBitmapHeader(const AM_MEDIA_TYPE& type);
// The frame time of such a block, or null.
REFERENCE_TIME* VideoAvgTimePerFrame(AM_MEDIA_TYPE& type);
// The colours a VideoInfo2 block declares; none for other blocks or without the present flag.
std::optional<VideoColourInfo> VideoColourOf(const AM_MEDIA_TYPE& type);
// Declares the colours in a VideoInfo2 block; false for other blocks.
bool SetVideoColour(AM_MEDIA_TYPE& type, VideoColourInfo colour);

// Interfaces.
inline constexpr IID IID_IPersist {0x0000010C, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr IID IID_IMoniker {0x0000000F, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr IID IID_IEnumMoniker {0x00000102, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr IID IID_IPropertyBag {
    0x55272A00, 0x42CB, 0x11CE, {0x81, 0x35, 0x00, 0xAA, 0x00, 0x4B, 0xB8, 0x51}};
inline constexpr IID IID_ISpecifyPropertyPages {
    0xB196B28B, 0xBAB4, 0x101A, {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}};
constexpr GUID FilterInterfaceId(uint32_t data1)
{
    return GUID {data1, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
}
inline constexpr IID IID_IPin = FilterInterfaceId(0x56A86891);
inline constexpr IID IID_IEnumPins = FilterInterfaceId(0x56A86892);
inline constexpr IID IID_IBaseFilter = FilterInterfaceId(0x56A86895);
inline constexpr IID IID_IMediaFilter = FilterInterfaceId(0x56A86899);
inline constexpr IID IID_IMediaSample = FilterInterfaceId(0x56A8689A);
inline constexpr IID IID_IMemInputPin = FilterInterfaceId(0x56A8689D);
inline constexpr IID IID_IFilterGraph = FilterInterfaceId(0x56A8689F);
inline constexpr IID IID_IGraphBuilder = FilterInterfaceId(0x56A868A9);
inline constexpr IID IID_IMediaControl = FilterInterfaceId(0x56A868B1);
inline constexpr IID IID_IEnumMediaTypes {
    0x89C31040, 0x846B, 0x11CE, {0x97, 0xD3, 0x00, 0xAA, 0x00, 0x55, 0x59, 0x5A}};
inline constexpr IID IID_ICaptureGraphBuilder2 {
    0x93E5A4E0, 0x2D50, 0x11D2, {0xAB, 0xFA, 0x00, 0xA0, 0xC9, 0xC6, 0xE3, 0x8D}};
inline constexpr IID IID_ICreateDevEnum {
    0x29840822, 0x5B84, 0x11D0, {0xBD, 0x3B, 0x00, 0xA0, 0xC9, 0x11, 0xCE, 0x86}};
inline constexpr IID IID_IAMStreamConfig {
    0xC6E13340, 0x30AC, 0x11D0, {0xA1, 0x8C, 0x00, 0xA0, 0xC9, 0x11, 0x89, 0x56}};
// Not a system interface: how a capture filter's stream is faring.
inline constexpr IID IID_ICaptureStreamHealth {
    0x4C27E915, 0x9A3D, 0x4B61, {0x8E, 0x52, 0x1D, 0x7B, 0xC0, 0x93, 0x46, 0xAF}};
inline constexpr IID IID_ISampleGrabber {
    0x6B652FFF, 0x11FE, 0x4FCE, {0x92, 0xAD, 0x02, 0x66, 0xB5, 0xD7, 0xC7, 0x8F}};
inline constexpr IID IID_ISampleGrabberCB {
    0x0579154A, 0x2B53, 0x4994, {0xB0, 0xD0, 0xE7, 0x73, 0x14, 0x8E, 0xFF, 0x85}};
inline constexpr CLSID CLSID_SampleGrabber {
    0x9BB2C3C0, 0x1228, 0x4990, {0xB3, 0x26, 0xAE, 0x9E, 0x9F, 0x8E, 0xCA, 0x78}};

struct IMediaSample : IUnknown {
    static const IID& Iid() { return IID_IMediaSample; }
    virtual HRESULT GetPointer(BYTE** buffer) = 0;
    virtual LONG GetSize() = 0;
    virtual HRESULT GetTime(REFERENCE_TIME* start, REFERENCE_TIME* end) = 0;
    virtual HRESULT SetTime(REFERENCE_TIME* start, REFERENCE_TIME* end) = 0;
    virtual LONG GetActualDataLength() = 0;
    virtual HRESULT SetActualDataLength(LONG length) = 0;
    // S_FALSE and null when the type did not change; else a task-memory copy for the caller.
    virtual HRESULT GetMediaType(AM_MEDIA_TYPE** type) = 0;
    virtual HRESULT SetMediaType(AM_MEDIA_TYPE* type) = 0;
    // VFW_E_MEDIA_TIME_NOT_SET when no media time was stamped.
    virtual HRESULT GetMediaTime(LONGLONG* start, LONGLONG* end) = 0;
    virtual HRESULT SetMediaTime(LONGLONG* start, LONGLONG* end) = 0;
};

struct IEnumMediaTypes : IUnknown {
    static const IID& Iid() { return IID_IEnumMediaTypes; }
    virtual HRESULT Next(ULONG count, AM_MEDIA_TYPE** types, ULONG* fetched) = 0;
    virtual HRESULT Skip(ULONG count) = 0;
    virtual HRESULT Reset() = 0;
    virtual HRESULT Clone(IEnumMediaTypes** clone) = 0;
};

struct IPin : IUnknown {
    static const IID& Iid() { return IID_IPin; }
    virtual HRESULT Connect(IPin* receivePin, const AM_MEDIA_TYPE* type) = 0;
    virtual HRESULT ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* type) = 0;
    virtual HRESULT Disconnect() = 0;
    virtual HRESULT ConnectedTo(IPin** pin) = 0;
    virtual HRESULT ConnectionMediaType(AM_MEDIA_TYPE* type) = 0;
    virtual HRESULT QueryPinInfo(PIN_INFO* info) = 0;
    virtual HRESULT QueryDirection(PIN_DIRECTION* direction) = 0;
    virtual HRESULT QueryAccept(const AM_MEDIA_TYPE* type) = 0;
    virtual HRESULT EnumMediaTypes(IEnumMediaTypes** types) = 0;
    virtual HRESULT EndOfStream() = 0;
    virtual HRESULT BeginFlush() = 0;
    virtual HRESULT EndFlush() = 0;
};

struct IEnumPins : IUnknown {
    static const IID& Iid() { return IID_IEnumPins; }
    virtual HRESULT Next(ULONG count, IPin** pins, ULONG* fetched) = 0;
    virtual HRESULT Skip(ULONG count) = 0;
    virtual HRESULT Reset() = 0;
    virtual HRESULT Clone(IEnumPins** clone) = 0;
};

struct IMemInputPin : IUnknown {
    static const IID& Iid() { return IID_IMemInputPin; }
    virtual HRESULT Receive(IMediaSample* sample) = 0;
};

struct IBaseFilter : IUnknown {
    static const IID& Iid() { return IID_IBaseFilter; }
    virtual HRESULT GetClassID(CLSID* clsid) = 0;
    virtual HRESULT Stop() = 0;
    virtual HRESULT Pause() = 0;
    virtual HRESULT Run(REFERENCE_TIME start) = 0;
    virtual HRESULT GetState(DWORD milliseconds, FILTER_STATE* state) = 0;
    virtual HRESULT EnumPins(IEnumPins** pins) = 0;
    virtual HRESULT FindPin(LPCWSTR id, IPin** pin) = 0;
    virtual HRESULT QueryFilterInfo(FILTER_INFO* info) = 0;
    // The graph is held without a reference; null leaves the graph.
    virtual HRESULT JoinFilterGraph(IFilterGraph* graph, LPCWSTR name) = 0;
};

struct IFilterGraph : IUnknown {
    static const IID& Iid() { return IID_IFilterGraph; }
    virtual HRESULT AddFilter(IBaseFilter* filter, LPCWSTR name) = 0;
    virtual HRESULT RemoveFilter(IBaseFilter* filter) = 0;
    virtual HRESULT FindFilterByName(LPCWSTR name, IBaseFilter** filter) = 0;
    virtual HRESULT ConnectDirect(IPin* output, IPin* input, const AM_MEDIA_TYPE* type) = 0;
    // Disconnects both ends of the pin's connection and connects them again (synchronously).
    virtual HRESULT Reconnect(IPin* pin) = 0;
    virtual HRESULT Disconnect(IPin* pin) = 0;
};

struct IGraphBuilder : IFilterGraph {
    static const IID& Iid() { return IID_IGraphBuilder; }
    // Direct connection only: no filter is inserted.
    virtual HRESULT Connect(IPin* output, IPin* input) = 0;
};

struct IMediaControl : IUnknown {
    static const IID& Iid() { return IID_IMediaControl; }
    virtual HRESULT Run() = 0;
    virtual HRESULT Pause() = 0;
    virtual HRESULT Stop() = 0;
    virtual HRESULT GetState(LONG milliseconds, OAFilterState* state) = 0;
    virtual HRESULT StopWhenReady() = 0;
};

struct ICaptureGraphBuilder2 : IUnknown {
    static const IID& Iid() { return IID_ICaptureGraphBuilder2; }
    virtual HRESULT SetFiltergraph(IGraphBuilder* graph) = 0;
    virtual HRESULT GetFiltergraph(IGraphBuilder** graph) = 0;
    virtual HRESULT FindInterface(
        const GUID* category, const GUID* type, IBaseFilter* filter, REFIID iid, void** object)
        = 0;
    virtual HRESULT RenderStream(const GUID* category, const GUID* type, IUnknown* source,
        IBaseFilter* intermediate, IBaseFilter* sink)
        = 0;
};

struct IPropertyBag;
struct IBindCtx; // never used; always null
struct IErrorLog; // never used; always null

struct IMoniker : IUnknown {
    static const IID& Iid() { return IID_IMoniker; }
    virtual HRESULT BindToObject(IBindCtx* context, IMoniker* left, REFIID iid, void** object) = 0;
    virtual HRESULT BindToStorage(IBindCtx* context, IMoniker* left, REFIID iid, void** object) = 0;
};

struct IEnumMoniker : IUnknown {
    static const IID& Iid() { return IID_IEnumMoniker; }
    virtual HRESULT Next(ULONG count, IMoniker** monikers, ULONG* fetched) = 0;
    virtual HRESULT Skip(ULONG count) = 0;
    virtual HRESULT Reset() = 0;
};

struct IPropertyBag : IUnknown {
    static const IID& Iid() { return IID_IPropertyBag; }
    virtual HRESULT Read(LPCOLESTR name, VARIANT* value, IErrorLog* log) = 0;
};

struct ICreateDevEnum : IUnknown {
    static const IID& Iid() { return IID_ICreateDevEnum; }
    // S_FALSE and null when the category has no device.
    virtual HRESULT CreateClassEnumerator(REFCLSID category, IEnumMoniker** monikers, DWORD flags) = 0;
};

struct ISpecifyPropertyPages : IUnknown {
    static const IID& Iid() { return IID_ISpecifyPropertyPages; }
    virtual HRESULT GetPages(CAUUID* pages) = 0;
};

struct IAMStreamConfig : IUnknown {
    static const IID& Iid() { return IID_IAMStreamConfig; }
    // Null resets to the pin's default offer.
    virtual HRESULT SetFormat(AM_MEDIA_TYPE* type) = 0;
    virtual HRESULT GetFormat(AM_MEDIA_TYPE** type) = 0;
    virtual HRESULT GetNumberOfCapabilities(int* count, int* recordSize) = 0;
    // S_FALSE for an index past the last capability.
    virtual HRESULT GetStreamCaps(int index, AM_MEDIA_TYPE** type, BYTE* caps) = 0;
};

// Why a capture filter's stream stopped, or failed to start, without being asked to.
enum class StreamFault {
    None, // streams, or was stopped on request
    DeviceLost, // the device went away (unplugged)
    Stalled, // no frame came within the filter's timeout
    Failed, // the device reported another error
};

struct ICaptureStreamHealth : IUnknown {
    static const IID& Iid() { return IID_ICaptureStreamHealth; }
    // The fault of the last start or stream; None again once a start succeeds. Any thread.
    virtual StreamFault Fault() = 0;
};

struct ISampleGrabberCB : IUnknown {
    static const IID& Iid() { return IID_ISampleGrabberCB; }
    virtual HRESULT SampleCB(double sampleTime, IMediaSample* sample) = 0;
    virtual HRESULT BufferCB(double sampleTime, BYTE* buffer, LONG length) = 0;
};

struct ISampleGrabber : IUnknown {
    static const IID& Iid() { return IID_ISampleGrabber; }
    virtual HRESULT SetOneShot(BOOL oneShot) = 0;
    virtual HRESULT SetMediaType(const AM_MEDIA_TYPE* type) = 0;
    virtual HRESULT GetConnectedMediaType(AM_MEDIA_TYPE* type) = 0;
    virtual HRESULT SetBufferSamples(BOOL buffer) = 0;
    virtual HRESULT GetCurrentBuffer(LONG* size, LONG* buffer) = 0;
    virtual HRESULT GetCurrentSample(IMediaSample** sample) = 0;
    virtual HRESULT SetCallback(ISampleGrabberCB* callback, LONG whichMethod) = 0;
};
