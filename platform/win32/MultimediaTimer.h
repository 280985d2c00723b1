#pragma once

#include <cstdint>

// Periodic multimedia timers: each timer is one thread that calls its callback every period.
// Thread-safe. A callback runs on its timer's thread; a tick that is due while the callback
// still runs is skipped, never queued.

using UINT = uint32_t;
using MMRESULT = uint32_t;
using DWORD_PTR = uintptr_t;

using LPTIMECALLBACK
    = void (*)(UINT timerId, UINT message, DWORD_PTR user, DWORD_PTR reserved1, DWORD_PTR reserved2);

inline constexpr UINT TIME_ONESHOT = 0x0000;
inline constexpr UINT TIME_PERIODIC = 0x0001;
inline constexpr MMRESULT TIMERR_NOERROR = 0;
inline constexpr MMRESULT MMSYSERR_INVALPARAM = 11;

// Starts a periodic timer whose first tick comes `delayMs` after the call. Returns its id (never
// 0), or 0 for a null callback, a zero delay or a flag other than TIME_PERIODIC. `resolutionMs`
// is accepted and ignored.
MMRESULT timeSetEvent(UINT delayMs, UINT resolutionMs, LPTIMECALLBACK callback, DWORD_PTR user, UINT flags);

// Ends a timer. Called from any other thread it returns once the timer's thread has ended (so
// no callback runs afterwards); called from the timer's own callback it lets that thread end
// after the callback returns. Unknown ids give MMSYSERR_INVALPARAM.
MMRESULT timeKillEvent(UINT timerId);
