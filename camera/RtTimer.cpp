/*
 * Runs a periodic multimedia timer whose callback, RtTimerProc, forwards each tick to OnTimer on
 * the timer thread.
 */
#include "camera/RtTimer.h"

#include "platform/win32/MultimediaTimer.h"

namespace {

constexpr UINT TimerResolutionMs = 1;

} // namespace

RtTimer::~RtTimer()
{
    Stop();
}

void RtTimer::Start(int32_t periodMs)
{
    // Stopping first makes a second Start replace the running timer.
    Stop();
    Period = periodMs;
    TimerId = timeSetEvent(static_cast<UINT>(Period), TimerResolutionMs, RtTimerProc,
        reinterpret_cast<DWORD_PTR>(this), TIME_PERIODIC);
}

void RtTimer::Stop()
{
    if (TimerId == 0)
        return;
    timeKillEvent(TimerId);
    TimerId = 0;
}

void RtTimer::SetPeriod()
{
    // RequestedPeriod starts at 0, so only the first call restarts the timer with PeriodMs; later
    // calls return here.
    if (RequestedPeriod == PeriodMs)
        return;
    RequestedPeriod = PeriodMs;
    Period = PeriodMs;
    if (TimerId != 0)
        Start(Period);
}

void RtTimerProc(uint32_t, uint32_t, uintptr_t user, uintptr_t, uintptr_t)
{
    auto* timer = reinterpret_cast<RtTimer*>(user);
    // A tick arriving while OnTimer still runs is dropped.
    if (timer == nullptr || timer->Busy)
        return;
    timer->Busy = true;
    try {
        timer->OnTimer();
    } catch (...) { // a tick's failure must not leave the timer thread
    }
    timer->Busy = false;
}
