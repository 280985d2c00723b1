#pragma once

#include <atomic>
#include <mutex>

#include "platform/dshow/Renderer.h"

// SampleCB times without a sample that tell the callback of a new format and of the end of the
// stream (the source stopped on its own).
inline constexpr double FormatChangeSignal = -1.0;
inline constexpr double EndOfStreamSignal = -2.0;

// The renderer at the end of every camera graph. It accepts uncompressed video with a VideoInfo or
// VideoInfo2 format block, keeps only the newest sample in one slot (an older one nobody took is
// released) and hands every sample synchronously to the device's ISampleGrabberCB.
//
// Threads: DoRenderSample runs on the graph's streaming thread under the renderer locks; the
// ISampleGrabber methods take no filter lock, so the frame pump may call GetCurrentSample from
// inside the callback. The slot is exchanged atomically: a sample is either in the slot or owned
// by exactly one taker.
class CFrameGrabber : public CBaseRenderer, public ISampleGrabber {
public:
    CFrameGrabber();
    // Releases the held sample; buffering ends.
    ~CFrameGrabber() override;

    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override;

    // Pin 0 is the grabber's own input pin "In", created once.
    CBasePin* GetPin(int n) override;
    HRESULT CheckMediaType(const CMediaType* type) override;
    // Stores the connection's type.
    HRESULT SetMediaType(const CMediaType* type) override;
    HRESULT DoRenderSample(IMediaSample* sample) override;
    HRESULT Stop() override;
    HRESULT Run(REFERENCE_TIME start) override;
    HRESULT BeginFlush() override;
    // Tells the callback with SampleCB(EndOfStreamSignal, null). Streaming thread.
    HRESULT EndOfStream() override;

    // A new type proposed by the pin already connected (the camera changing its format while
    // connected): same major type and subtype, a video block with a non-zero size. Stores it
    // and tells the callback with SampleCB(-1.0, null). Streaming or control thread.
    HRESULT AcceptFormatChange(const AM_MEDIA_TYPE* type);

    // ISampleGrabber.
    HRESULT SetOneShot(BOOL oneShot) override;
    // Fixes the accepted type (a subtype other than GUID_NULL also fixes the subtype); null
    // accepts any type again. While stopped.
    HRESULT SetMediaType(const AM_MEDIA_TYPE* type) override;
    // A copy of the current type for the caller (block in task memory; size 0 when that failed).
    HRESULT GetConnectedMediaType(AM_MEDIA_TYPE* type) override;
    // Samples are kept and passed on only while set; switching off drops the held sample.
    HRESULT SetBufferSamples(BOOL buffer) override;
    HRESULT GetCurrentBuffer(LONG* size, LONG* buffer) override;
    // Takes the held sample with its reference (null when the slot is empty); S_OK either way.
    HRESULT GetCurrentSample(IMediaSample** sample) override;
    // The receiver of every sample, held without a reference; null for none.
    HRESULT SetCallback(ISampleGrabberCB* callback, LONG whichMethod) override;

private:
    void ReleaseHeldSample();

    std::atomic<ISampleGrabberCB*> SampleCallback {nullptr};
    std::mutex connectionTypeMutex_; // guards ConnectionType and SubtypeFixed
    CMediaType ConnectionType;
    std::atomic<IMediaSample*> HeldSample {nullptr}; // one reference while set
    std::atomic<bool> BufferSamples {false};
    bool SubtypeFixed = false;
};

// The grabber's input pin: a new connection from the pin already connected is a format change.
class CGrabberInputPin : public CRendererInputPin {
public:
    CGrabberInputPin(CFrameGrabber* grabber, HRESULT* result);

    HRESULT ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* type) override;

private:
    CFrameGrabber* grabber_;
};

// A new grabber (not aggregated) as ISampleGrabber with one reference for the caller, or null
// when it cannot be made.
[[nodiscard]] ISampleGrabber* CreateFrameGrabber();
