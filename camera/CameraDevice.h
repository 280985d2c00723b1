#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "camera/MediaSubtypes.h"
#include "camera/VideoLineConverters.h"
#include "platform/com/WindowHandle.h"
#include "platform/dshow/DShow.h"

struct IMediaSample;

// The camera as the rest of the system sees it. Every operation has a harmless body, so a device
// that cannot deliver frames (NoCamera) overrides almost nothing. Drivers create devices with new
// and delete them through the virtual destructor; nobody else deletes one.
//
// Threads: FrameCount and the last-frame time are written on the thread that delivers frames and
// read elsewhere; GetFrame and ReleaseFrame are safe against each other and against arriving
// frames; SetFrameNotice is safe against arriving frames; UseCount and everything else belong to
// the GUI thread.
class CameraDevice {
public:
    CameraDevice() = default;
    // Frees FramePalette when set.
    virtual ~CameraDevice();
    CameraDevice(const CameraDevice&) = delete;
    CameraDevice& operator=(const CameraDevice&) = delete;

    // Size and depth of the frames GetFrame delivers. A negative width means mirrored lines, a
    // negative height the other vertical line order; 0 means no usable mode. The base: 0.
    virtual int GetWidth() const;
    virtual int GetHeight() const;
    virtual int GetBitsPerPixel() const;
    // Frames per second of the chosen mode: CurrentRate, HighestRate or LowestRate (FrameRateKind);
    // 0.0 when unknown (the base always).
    virtual double GetFrameRate(int kind) const;
    // Begins delivering frames; true when the device runs. The base: false.
    virtual bool Start();
    // Stops delivering frames and drops the held frame; `rebuild` also drops every internal
    // connection so that the next Start builds them anew.
    virtual void Stop(bool rebuild);
    // A name valid as long as the device. The base: "??".
    virtual const char* GetName() const;
    // The held frame, taking the newest one first when none is held; every call until
    // ReleaseFrame returns the same frame. `*sample` receives the owning sample with one
    // reference for the caller, who releases it also when the result is null but the sample is
    // not; `*length` (when not null) the valid bytes. Without a frame: null, `*sample` null and
    // `*length` 0. The base returns null and leaves both arguments untouched.
    virtual unsigned char* GetFrame(int* length, IMediaSample** sample);
    // Drops the held frame; harmless when none is held.
    virtual void ReleaseFrame();
    // Lets the user choose a mode in a dialog and applies it (GUI thread; the caller stops the
    // device with rebuild before and starts it after).
    virtual void SelectVideoMode();
    // Shows the device's property pages, modal to `parent` (a wxWindow* as window handle).
    virtual void ShowProperties(HWND parent);
    // Chooses the mode closest to the request; a rate above 0 also asks for that rate.
    virtual void SetVideoMode(int width, int height, int bitsPerPixel, double framesPerSecond);
    // MillisecondClock value when the newest frame arrived; 0 before any (the base always).
    virtual int GetLastFrameTime() const;
    // Every arriving frame calls `notice` on the delivering thread; an empty one stops the
    // notices. Once this returns, no call of the previous notice runs any more, so its target may
    // go. The notice must return quickly and never wait for the GUI thread (it asks for a
    // GUI-thread run, see CoalescedGuiCall), and must not set the device's notice. The base
    // ignores it: it delivers no frames.
    virtual void SetFrameNotice(std::function<void()> notice);
    // True when frames pass through a decoder (DV or MJPEG). The base: false.
    virtual bool HasDecoder() const;
    // Why the device stopped delivering frames without being asked to (unplugged, stalled, a
    // failing device) or failed its last start; None while it delivers, and again after a start
    // that succeeds. GUI thread. The base: None.
    virtual StreamFault GetStreamFault() const;

    // Camera positions using this device (GUI thread).
    int32_t UseCount = 0;
    // Frames delivered since the rate measurement last took the count with an exchange.
    std::atomic<int32_t> FrameCount {0};
    // Pixel format of the delivered frames, set with every mode choice; 0 ("other") before.
    VideoFormatCode FormatCode = VideoFormatOther;
    // Set with FormatCode: which chroma plane follows the luma plane in planar 4:2:0 frames.
    ChromaOrder PlanarChroma = ChromaOrder::UFirst;
    // Set with FormatCode: how YUV frames become R, G, B.
    YuvMatrix Matrix = YuvMatrix::Bt601Limited;
    // PaletteEntries colours of R, G, B bytes for 8-bit palette formats, from malloc, or null.
    uint8_t* FramePalette = nullptr;
};

// The kinds of GetFrameRate.
inline constexpr int CurrentRate = 0;
inline constexpr int HighestRate = 1;
inline constexpr int LowestRate = 2;
inline constexpr int PaletteEntries = 256;

// A device that exists but could not be opened: listed under a name beginning "NOT WORKING!",
// never delivers a frame and has a zero size, so camera selection reports it as not working.
class NoCamera : public CameraDevice {
public:
    // Named "NOT WORKING!".
    NoCamera();
    // Named "NOT WORKING!", a blank, then `text` (a null text adds nothing after the blank).
    explicit NoCamera(const char* text);
    ~NoCamera() override;

    const char* GetName() const override;
    // Null with both arguments untouched: the placeholder never delivers a frame.
    unsigned char* GetFrame(int* length, IMediaSample** sample) override;

    // Sets the name back to "NOT WORKING!".
    void ResetName();

    // UTF-8 text that GetName returns; kept as bytes so the pointer stays valid.
    std::string DeviceName;
};
