/*
 * Exercises RtTimer through a counting subclass. It covers SetPeriod on stopped and running
 * timers, and how the static RtTimerProc callback handles a null user value, the Busy flag and a
 * throwing tick. It also covers real ticking between Start and Stop, the stop done on destruction,
 * and copying a WinAPIException. Loops that wait for ticks poll in short sleeps and give up after
 * GenerousWait, so a slow machine fails the test instead of hanging.
 */
#include "camera/RtTimer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <thread>

#include "camera/WinAPIException.h"
#include "platform/win32/MultimediaTimer.h"

namespace {

constexpr auto GenerousWait = std::chrono::seconds(10);

class CountingTimer : public RtTimer {
public:
    // Stop runs here, before the RtTimer base is destroyed, so no tick can reach OnTimer once this
    // subclass's members are gone.
    ~CountingTimer() override { Stop(); }
    void OnTimer() override
    {
        ++ticks;
        if (throwOnTick)
            throw std::runtime_error("tick failed");
    }
    // Atomic because OnTimer runs on the timer's thread while the test thread polls the count.
    std::atomic<int> ticks {0};
    bool throwOnTick = false;
};

TEST(RtTimer, SetPeriodOnAStoppedTimerOnlyStoresIt)
{
    CountingTimer timer;
    // With no argument SetPeriod asks for 10 ms; a stopped timer, whose TimerId is 0, only stores
    // the value in both fields.
    timer.SetPeriod();
    EXPECT_EQ(timer.RequestedPeriod, 10);
    EXPECT_EQ(timer.Period, 10);
    EXPECT_EQ(timer.TimerId, 0u);
    timer.Period = 25;
    timer.SetPeriod(); // already 10: nothing changes
    EXPECT_EQ(timer.Period, 25);
    EXPECT_EQ(timer.TimerId, 0u);
}

TEST(RtTimer, ProcDropsTicksWhenBusyOrNull)
{
    CountingTimer timer;
    // The third argument carries the timer's address; a value of 0 must be ignored without any
    // call.
    RtTimerProc(1, 0, 0, 0, 0);
    timer.Busy = true;
    // While Busy is set the tick is dropped. After a tick it does deliver, the proc clears Busy
    // again.
    RtTimerProc(1, 0, reinterpret_cast<uintptr_t>(&timer), 0, 0);
    EXPECT_EQ(timer.ticks, 0);
    timer.Busy = false;
    RtTimerProc(1, 0, reinterpret_cast<uintptr_t>(&timer), 0, 0);
    EXPECT_EQ(timer.ticks, 1);
    EXPECT_FALSE(timer.Busy);
}

TEST(RtTimer, ProcSwallowsTheTicksException)
{
    CountingTimer timer;
    timer.throwOnTick = true;
    // The exception from OnTimer is caught inside the proc and Busy is still cleared, so later
    // ticks are not dropped.
    EXPECT_NO_THROW(RtTimerProc(1, 0, reinterpret_cast<uintptr_t>(&timer), 0, 0));
    EXPECT_EQ(timer.ticks, 1);
    EXPECT_FALSE(timer.Busy);
}

TEST(RtTimer, TicksWhileRunningAndNotAfterStop)
{
    CountingTimer timer;
    timer.Start(10);
    ASSERT_NE(timer.TimerId, 0u);
    const auto until = std::chrono::steady_clock::now() + GenerousWait;
    while (timer.ticks < 3 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_GE(timer.ticks, 3);
    timer.Stop();
    EXPECT_EQ(timer.TimerId, 0u);
    const int stoppedAt = timer.ticks;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // Once Stop has returned and TimerId is 0, no further tick may arrive.
    EXPECT_EQ(timer.ticks, stoppedAt);
}

TEST(RtTimer, SetPeriodRecreatesARunningTimer)
{
    CountingTimer timer;
    timer.Start(1000);
    const uint32_t first = timer.TimerId;
    ASSERT_NE(first, 0u);
    // The running timer is recreated at 10 ms, so a tick is expected well before the old 1000 ms
    // period could give one.
    timer.SetPeriod();
    EXPECT_EQ(timer.Period, 10);
    EXPECT_NE(timer.TimerId, 0u);
    const auto until = std::chrono::steady_clock::now() + GenerousWait;
    while (timer.ticks < 1 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_GE(timer.ticks, 1); // a 1000 ms period would not have ticked yet
}

TEST(RtTimer, DestructionStopsARunningTimer)
{
    auto timer = std::make_unique<CountingTimer>();
    timer->Start(1);
    const uint32_t id = timer->TimerId;
    ASSERT_NE(id, 0u);
    const auto until = std::chrono::steady_clock::now() + GenerousWait;
    while (timer->ticks < 1 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_GE(timer->ticks, 1);
    timer.reset(); // under ASan a later tick would be a use after free
    // The destruction killed the timer (and joined its thread): nothing is left to kill.
    EXPECT_EQ(timeKillEvent(id), MMSYSERR_INVALPARAM);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

TEST(WinAPIException, CopyKeepsCodeAndText)
{
    static const char text[] = "Failed to instantiate camera filter";
    const WinAPIException original(static_cast<int32_t>(0x80004002u), text);
    const WinAPIException copy(original);
    EXPECT_EQ(copy.ErrorCode, static_cast<int32_t>(0x80004002u));
    EXPECT_EQ(copy.Text, text);
    const std::exception& base = copy;
    EXPECT_STREQ(base.what(), text);
}

} // namespace
