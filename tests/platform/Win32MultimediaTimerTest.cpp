#include "platform/win32/MultimediaTimer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

using namespace std::chrono_literals;
constexpr auto GenerousWait = 10s;

void Ignore(UINT, UINT, DWORD_PTR, DWORD_PTR, DWORD_PTR)
{
}

// What one timer's callbacks saw; shared between the timer thread and the test. A callback
// changes and notifies under the lock, so a test that saw the change under the lock may let the
// ticks go once the callback has nothing left to do with them (after the kill, or once the timer
// is killed from outside).
struct Ticks {
    std::mutex mutex; // guards count, lastId, killResult and killed
    std::condition_variable changed;
    int count = 0;
    UINT lastId = 0;
    MMRESULT killResult = MMSYSERR_INVALPARAM;
    bool killed = false; // the callback's own kill returned
    int killAt = 0; // kill the timer from its own callback at this tick (0: never)
    std::chrono::milliseconds work {0};

    bool WaitFor(int atLeast)
    {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, GenerousWait, [&] { return count >= atLeast; });
    }
    bool WaitForKill()
    {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, GenerousWait, [&] { return killed; });
    }
    int Count()
    {
        std::lock_guard lock(mutex);
        return count;
    }
};

void CountTick(UINT id, UINT, DWORD_PTR user, DWORD_PTR, DWORD_PTR)
{
    auto& ticks = *reinterpret_cast<Ticks*>(user);
    std::this_thread::sleep_for(ticks.work);
    std::unique_lock lock(ticks.mutex);
    const int count = ++ticks.count;
    ticks.lastId = id;
    ticks.changed.notify_all();
    if (count != ticks.killAt)
        return;
    lock.unlock();
    const MMRESULT result = timeKillEvent(id);
    lock.lock();
    ticks.killResult = result;
    ticks.killed = true;
    ticks.changed.notify_all();
}

TEST(Win32MultimediaTimer, RefusesBadArguments)
{
    const struct {
        const char* name;
        UINT delay;
        LPTIMECALLBACK callback;
        UINT flags;
    } cases[] = {
        {"null callback", 10, nullptr, TIME_PERIODIC},
        {"zero delay", 0, Ignore, TIME_PERIODIC},
        {"one-shot", 10, Ignore, TIME_ONESHOT},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(timeSetEvent(c.delay, 1, c.callback, 0, c.flags), 0u);
    }
    EXPECT_EQ(timeKillEvent(0), MMSYSERR_INVALPARAM);
}

TEST(Win32MultimediaTimer, TicksUntilKilled)
{
    Ticks ticks;
    const MMRESULT id = timeSetEvent(5, 1, CountTick, reinterpret_cast<DWORD_PTR>(&ticks), TIME_PERIODIC);
    ASSERT_NE(id, 0u);
    ASSERT_TRUE(ticks.WaitFor(3));
    EXPECT_EQ(timeKillEvent(id), TIMERR_NOERROR);
    const int killedAt = ticks.Count();
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(ticks.Count(), killedAt);
    EXPECT_EQ(ticks.lastId, id);
    EXPECT_EQ(timeKillEvent(id), MMSYSERR_INVALPARAM);
}

TEST(Win32MultimediaTimer, KillFromItsOwnCallbackDoesNotJoinItself)
{
    Ticks ticks;
    ticks.killAt = 2;
    const MMRESULT id = timeSetEvent(2, 1, CountTick, reinterpret_cast<DWORD_PTR>(&ticks), TIME_PERIODIC);
    ASSERT_NE(id, 0u);
    ASSERT_TRUE(ticks.WaitForKill());
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(ticks.Count(), 2);
    std::lock_guard lock(ticks.mutex);
    EXPECT_EQ(ticks.killResult, TIMERR_NOERROR);
}

TEST(Win32MultimediaTimer, SlowCallbackSkipsTicksInsteadOfBursting)
{
    Ticks ticks;
    ticks.work = 25ms; // five periods of work per tick
    const auto start = std::chrono::steady_clock::now();
    const MMRESULT id = timeSetEvent(5, 1, CountTick, reinterpret_cast<DWORD_PTR>(&ticks), TIME_PERIODIC);
    ASSERT_NE(id, 0u);
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(timeKillEvent(id), TIMERR_NOERROR);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    // Each tick takes 25 ms of work and a wait for the next 5 ms slot.
    EXPECT_LE(ticks.Count(), elapsed / 25ms + 1);
    EXPECT_GE(ticks.Count(), 3);
}

} // namespace
