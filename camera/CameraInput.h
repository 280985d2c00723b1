#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "camera/CameraDevice.h"
#include "camera/FrameNotice.h"
#include "platform/com/ComPtr.h"
#include "platform/dshow/DShow.h"

// One enumerated video-input device: its moniker (one reference) and its friendly name.
struct CaptureDeviceEntry {
    ComPtr<IMoniker> Moniker;
    std::wstring FriendlyName;
};

// A DirectShow video-input device with its own capture graph: the camera ("Camera"), the
// renderer filter ("Grabber") and, for DV and Motion JPEG modes, a decoder ("Filter"). The
// renderer calls SampleCB for every frame, which stamps the time, counts the frame and calls the
// frame notice.
//
// Threads: mode changes, Start, Stop and the destructor run on the GUI thread; SampleCB on the
// graph's streaming thread; GetFrame and ReleaseFrame on whichever thread runs the frame pump
// (one at a time per device, the pump's business), safe against each other and against Stop;
// SetFrameNotice on any thread but the streaming one.
// The mode fields (FormatCode, PlanarChroma, Width, Height) are written by mode changes and by
// GetFrame only, never on the streaming thread: a format change while streaming waits until
// GetFrame takes the first frame of it, so a frame and the fields it is read with agree.
class CameraInput : public CameraDevice, public virtual ISampleGrabberCB {
public:
    // Builds the graph without connecting it. Throws WinAPIException with the failing step's
    // code and text; whatever was acquired by then is released.
    explicit CameraInput(const CaptureDeviceEntry& entry);
    // Stops the graph and detaches from the renderer before anything goes away.
    ~CameraInput() override;

    int GetWidth() const override { return Width; }
    int GetHeight() const override { return Height; }
    int GetBitsPerPixel() const override { return BitsPerPixel; }
    double GetFrameRate(int kind) const override;
    // Connects the graph (false when that fails), turns buffering on and runs the graph; false
    // also when the graph does not run.
    bool Start() override;
    void Stop(bool rebuild) override;
    const char* GetName() const override { return DeviceName.c_str(); }
    // The video-mode dialog over the camera's capabilities (GUI thread; the caller stops the
    // device with rebuild before and starts it after).
    void SelectVideoMode() override;
    unsigned char* GetFrame(int* length, IMediaSample** sample) override;
    void ReleaseFrame() override;
    // The camera's property pages in a modal frame "Camera Properties" owned by `parent`.
    void ShowProperties(HWND parent) override;
    // Chooses the capability that scores best for the request and applies it (connecting the
    // graph first); nothing without a stream configuration or when the graph cannot connect.
    void SetVideoMode(int width, int height, int bitsPerPixel, double framesPerSecond) override;
    int GetLastFrameTime() const override { return LastFrameTime; }
    void SetFrameNotice(std::function<void()> notice) override { frameNotice_.Set(std::move(notice)); }
    bool HasDecoder() const override { return static_cast<bool>(Decoder); }
    // What the camera filter tells of its stream; None from a filter that tells nothing.
    StreamFault GetStreamFault() const override;

    // Connects camera, decoder (when present) and renderer: S_FALSE when already connected,
    // S_OK, or the connection's error.
    HRESULT ConnectGraph();
    // Creates a decoder of `decoderClass` and adds it as "Filter" unless one exists; a connected
    // graph is stopped with rebuild first. Nothing when the class cannot be created.
    void InsertDecoder(REFCLSID decoderClass);
    // Takes a decoder out of the graph and releases it; a connected graph is stopped with
    // rebuild first. Nothing without a decoder.
    void RemoveDecoder();
    // What a chosen mode needs besides its format (both mode choices): the palette of an 8-bit
    // palette mode, a decoder for DV and Motion JPEG (then the renderer accepts only its RGB24
    // output) or no decoder, and the renderer's accepted type. Returns the decoder class name
    // ("CLSID_DVVideoCodec", "CLSID_MjpegDec") when one was needed and could not be created, else
    // null.
    const char* ApplyModeFormat(const AM_MEDIA_TYPE& type);

    // ISampleGrabberCB. The reference count is the callback interface's own; it never deletes
    // the device.
    HRESULT QueryInterface(REFIID iid, void** object) override;
    ULONG AddRef() override;
    ULONG Release() override;
    HRESULT BufferCB(double time, BYTE* buffer, LONG length) override;
    // Streaming thread. A sample (or a time other than -1.0 and -2.0): stamps LastFrameTime,
    // counts the frame and calls the frame notice; S_OK. Time -2.0 without a sample, the end of
    // the stream: calls the frame notice only; S_OK. Time -1.0 without a sample: the renderer's type
    // changed; E_NOTIMPL with a decoder or for a compressed or palette type, else the new type
    // waits for the next frame GetFrame takes (an older frame still in the renderer is dropped),
    // and the format code and size follow it then.
    HRESULT SampleCB(double time, IMediaSample* sample) override;

    // Released in the order decoder, grabber filter, camera filter, builder, grabber, stream
    // configuration, graph (reverse declaration order).
    ComPtr<IMediaControl> Graph;
    ComPtr<IAMStreamConfig> StreamConfig; // the camera's output pin; may be empty
    ComPtr<ISampleGrabber> Grabber;
    ComPtr<ICaptureGraphBuilder2> Builder; // may be empty
    ComPtr<IBaseFilter> CameraFilter;
    ComPtr<IBaseFilter> GrabberFilter;
    ComPtr<IBaseFilter> Decoder; // DV or MJPEG decoder; may be empty

    std::atomic<int> Width {0};
    std::atomic<int> Height {0}; // keeps the bitmap header's sign
    std::atomic<int> BitsPerPixel {0};
    // 100 ns units: the current frame time and the mode's limits.
    int64_t AvgTimePerFrame = 0;
    int64_t MinFrameInterval = 0;
    int64_t MaxFrameInterval = 0;
    std::string DeviceName; // UTF-8
    bool Connected = false;
    std::atomic<int32_t> CallbackRefs {1};
    std::atomic<int32_t> LastFrameTime {0};

private:
    // FormatCode, PlanarChroma and Matrix of frames of `type`.
    void SetFormatOf(const AM_MEDIA_TYPE& type);
    ComPtr<IGraphBuilder> GraphBuilder() const;
    ComPtr<IPin> CameraOutputPin() const;
    // Forgets a format change no frame was taken of: a mode choice sets the fields anew.
    void DropPendingFormat();

    struct MediaTypeDelete {
        void operator()(AM_MEDIA_TYPE* type) const { DeleteMediaType(type); }
    };
    using MediaTypePtr = std::unique_ptr<AM_MEDIA_TYPE, MediaTypeDelete>;

    // Guards HeldSample between its read and the caller's AddRef, and the pending type.
    std::mutex heldSampleMutex_;
    IMediaSample* HeldSample = nullptr; // one reference while set
    // The renderer's type after a format change while streaming, until a frame is taken.
    MediaTypePtr pendingType_;
    FrameNotice frameNotice_;
};

// Takes `type` (task memory, may be null) and frees it; a VideoInfo or VideoInfo2 block large
// enough for its header sets the device's width and height first.
void UpdateSizeFromMediaType(AM_MEDIA_TYPE* type, CameraInput& device);
