/*
 * Runs a source filter's frames on a thread of its own. Run starts StreamingLoop only after the
 * base filter has entered running. The loop waits for each slot on stopSignal_ and then calls
 * DeliverNextFrame. Stop, Pause and the destructor end the loop through StopStreaming. The two
 * threads share threadMutex_, stopRequested_ and the atomic thread id, and the thread-local filter
 * pointer lets graph code recognise its own streaming threads.
 */
#include "platform/dshow/SourceFilter.h"

#include <algorithm>
#include <chrono>

namespace {

// Set only while StreamingLoop runs, so StreamingThreadFilter returns null on every other thread.
thread_local IBaseFilter* currentStreamingFilter = nullptr;

} // namespace

IBaseFilter* StreamingThreadFilter()
{
    return currentStreamingFilter;
}

CSourceFilter::CSourceFilter(const char* objectName, IUnknown* outer, REFCLSID clsid, HRESULT* result)
    : CBaseFilter(objectName, outer, &m_csFilter, clsid, result)
{
}

CSourceFilter::~CSourceFilter()
{
    StopStreaming();
}

bool CSourceFilter::OnStreamingThread() const
{
    return streamingThreadId_.load() == std::this_thread::get_id();
}

HRESULT CSourceFilter::StopStreaming()
{
    if (OnStreamingThread())
        return VFW_E_WRONG_STATE;
    std::thread finished;
    {
        std::lock_guard lock(threadMutex_);
        stopRequested_ = true;
        // The thread is moved out under the lock but joined after the lock is released: the loop
        // takes threadMutex_ to wait, so joining while holding it would deadlock.
        finished = std::move(thread_);
    }
    stopSignal_.notify_all();
    if (finished.joinable())
        finished.join();
    return S_OK;
}

HRESULT CSourceFilter::Stop()
{
    const HRESULT hr = StopStreaming();
    if (FAILED(hr))
        return hr;
    return CBaseFilter::Stop();
}

HRESULT CSourceFilter::Pause()
{
    const HRESULT hr = StopStreaming();
    if (FAILED(hr))
        return hr;
    return CBaseFilter::Pause();
}

HRESULT CSourceFilter::Run(REFERENCE_TIME start)
{
    if (OnStreamingThread())
        return VFW_E_WRONG_STATE;
    const bool wasRunning = m_State == State_Running;
    const HRESULT hr = CBaseFilter::Run(start);
    // A Run while already running, or on a filter that streams on its owner's thread, starts no
    // thread.
    if (FAILED(hr) || wasRunning || !StreamsOnOwnThread())
        return hr;
    std::lock_guard lock(threadMutex_);
    stopRequested_ = false;
    thread_ = std::thread(&CSourceFilter::StreamingLoop, this);
    return hr;
}

void CSourceFilter::StreamingLoop()
{
    streamingThreadId_ = std::this_thread::get_id();
    currentStreamingFilter = this;
    using Clock = std::chrono::steady_clock;
    constexpr int64_t NanosecondsPerUnit = 100;
    auto slot = Clock::now();
    for (;;) {
        {
            std::unique_lock lock(threadMutex_);
            if (stopSignal_.wait_until(lock, slot, [this] { return stopRequested_; }))
                break;
        }
        if (DeliverNextFrame() != S_OK) {
            std::unique_lock lock(threadMutex_);
            stopSignal_.wait(lock, [this] { return stopRequested_; });
            break;
        }
        const REFERENCE_TIME interval = FrameInterval();
        slot += std::chrono::nanoseconds(interval > 0 ? interval * NanosecondsPerUnit : 0);
        // Example: an interval of 333333 units is 33.3333 ms. If delivery took 50 ms, the new slot
        // is already past, so it becomes now and only one frame follows at once.
        slot = std::max(slot, Clock::now());
    }
    currentStreamingFilter = nullptr;
    streamingThreadId_ = std::thread::id();
}
