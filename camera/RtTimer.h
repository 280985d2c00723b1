#pragma once

#include <cstdint>

// A periodic multimedia timer calling OnTimer on its own thread. Start, Stop and SetPeriod are
// for one controlling thread; OnTimer runs on the timer's thread.
class RtTimer {
public:
    RtTimer() = default;
    // Stops a running timer, so no tick reaches a destroyed object. A class overriding OnTimer
    // must Stop in its own destructor too: by the time this one runs, the override is gone.
    virtual ~RtTimer();
    RtTimer(const RtTimer&) = delete;
    RtTimer& operator=(const RtTimer&) = delete;

    // One tick; the base does nothing.
    virtual void OnTimer() { }

    // (Re)creates the periodic timer with `periodMs`; a failed creation leaves TimerId 0.
    void Start(int32_t periodMs);
    // Kills a running timer; returns once no tick runs any more (unless called from a tick).
    void Stop();
    // Sets both periods to PeriodMs; a running timer is re-created with it.
    void SetPeriod();

    static constexpr int32_t PeriodMs = 10;

    uint32_t TimerId = 0;
    int32_t Period = 0;
    bool Busy = false; // re-entry guard of the timer thread
    int32_t ElapsedMs = 0;
    int32_t RequestedPeriod = 0;
};

// The multimedia-timer callback: `user` is the RtTimer. Drops the tick when the timer is null or
// Busy; otherwise runs OnTimer with every exception caught.
void RtTimerProc(
    uint32_t timerId, uint32_t message, uintptr_t user, uintptr_t reserved1, uintptr_t reserved2);
