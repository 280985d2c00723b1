/*
 * Implements periodic multimedia timers with one std::thread per timer. timeSetEvent builds a
 * TimerState, picks a free nonzero id under registryMutex, records it and starts RunTimer.
 * timeKillEvent takes the state out of the registry, sets stopping under the state's mutex, wakes
 * the thread, then joins it, or detaches it when called from the timer's own callback. The thread
 * holds its own shared_ptr, so the state outlives its registry entry.
 */
#include "platform/win32/MultimediaTimer.h"

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

struct TimerState {
    UINT id = 0;
    std::chrono::milliseconds period {0};
    LPTIMECALLBACK callback = nullptr;
    DWORD_PTR user = 0;
    std::mutex mutex; // guards stopping
    std::condition_variable wake;
    bool stopping = false;
    std::thread thread; // joined or detached by timeKillEvent only
};

// The running timers by id.
std::mutex registryMutex;
std::map<UINT, std::shared_ptr<TimerState>> registry;
UINT lastTimerId = 0;

void RunTimer(const std::shared_ptr<TimerState>& state)
{
    Clock::time_point due = Clock::now() + state->period;
    for (;;) {
        {
            std::unique_lock lock(state->mutex);
            // The predicate is tested under the lock, so a stop set before the wait begins is
            // still seen and ends the loop.
            if (state->wake.wait_until(lock, due, [&] { return state->stopping; }))
                return;
        }
        state->callback(state->id, 0, state->user, 0, 0);
        due += state->period;
        const Clock::time_point now = Clock::now();
        // With period 10 and due 110 after a callback that ran until 135, due moves by (25 / 10 +
        // 1) * 10 = 30 to 140, so one tick is skipped.
        if (due < now) // late ticks are dropped
            due += ((now - due) / state->period + 1) * state->period;
    }
}

} // namespace

MMRESULT timeSetEvent(UINT delayMs, UINT, LPTIMECALLBACK callback, DWORD_PTR user, UINT flags)
{
    if (callback == nullptr || delayMs == 0 || flags != TIME_PERIODIC)
        return 0;
    auto state = std::make_shared<TimerState>();
    state->period = std::chrono::milliseconds(delayMs);
    state->callback = callback;
    state->user = user;
    std::lock_guard lock(registryMutex);
    // Skips 0 and, once the counter wraps, any id still in use.
    do
        ++lastTimerId;
    while (lastTimerId == 0 || registry.count(lastTimerId) != 0);
    state->id = lastTimerId;
    registry[state->id] = state;
    state->thread = std::thread(RunTimer, state);
    return state->id;
}

MMRESULT timeKillEvent(UINT timerId)
{
    std::shared_ptr<TimerState> state;
    {
        std::lock_guard lock(registryMutex);
        const auto found = registry.find(timerId);
        if (found == registry.end())
            return MMSYSERR_INVALPARAM;
        state = std::move(found->second);
        registry.erase(found);
    }
    {
        std::lock_guard lock(state->mutex);
        state->stopping = true;
    }
    state->wake.notify_all();
    // A thread cannot join itself: std::thread::join would throw.
    if (state->thread.get_id() == std::this_thread::get_id())
        state->thread.detach(); // the thread holds its own state and ends after the callback
    else
        state->thread.join();
    return TIMERR_NOERROR;
}
