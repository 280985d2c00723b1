#pragma once

// The base of source filters that stream on their own thread while running. The thread calls
// DeliverNextFrame at FrameInterval's pace: the next slot is max(now, last slot + interval), so a
// late frame is dropped, never made up in a burst. Stop (and Pause from running) join the thread;
// called on that thread itself they are refused with VFW_E_WRONG_STATE instead of deadlocking.
// A filter whose StreamsOnOwnThread() is false (e.g. a test clock) starts no thread; its owner
// calls DeliverNextFrame itself.

#include "platform/dshow/BaseClasses.h"

#include <condition_variable>
#include <thread>

class CSourceFilter : public CBaseFilter {
public:
    CSourceFilter(const char* objectName, IUnknown* outer, REFCLSID clsid, HRESULT* result = nullptr);
    // Derived destructors call StopStreaming() first: the thread calls their methods.
    ~CSourceFilter() override;

    HRESULT Stop() override;
    HRESULT Pause() override;
    HRESULT Run(REFERENCE_TIME start) override;

    // Streaming thread: produces and delivers one frame. Anything but S_OK ends the stream
    // (the thread waits for Stop).
    virtual HRESULT DeliverNextFrame() = 0;
    // The pace in 100 ns units; 0 or less streams as fast as delivery allows.
    virtual REFERENCE_TIME FrameInterval() = 0;
    virtual bool StreamsOnOwnThread() const { return true; }

    bool OnStreamingThread() const;

protected:
    // Ends and joins the streaming thread; VFW_E_WRONG_STATE on that thread. Not under m_pLock.
    HRESULT StopStreaming();

    CCritSec m_csFilter; // the filter lock

private:
    void StreamingLoop();

    std::mutex threadMutex_; // guards thread_, stopRequested_
    std::condition_variable stopSignal_;
    bool stopRequested_ = false;
    std::thread thread_;
    std::atomic<std::thread::id> streamingThreadId_ {};
};
