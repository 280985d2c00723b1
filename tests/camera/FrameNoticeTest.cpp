#include "camera/FrameNotice.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <stdexcept>
#include <thread>

namespace {

using namespace std::chrono_literals;

TEST(FrameNotice, CallsTheNoticeSetLastAndNothingOnceEmptied)
{
    FrameNotice notice;
    notice.Call(); // none set: nothing
    int first = 0, second = 0;
    notice.Set([&] { ++first; });
    notice.Call();
    notice.Set([&] { ++second; });
    notice.Call();
    notice.Call();
    notice.Set(nullptr);
    notice.Call();
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 2);
}

TEST(FrameNotice, DropsWhatTheNoticeThrowsAndStaysUsable)
{
    FrameNotice notice;
    int calls = 0;
    notice.Set([&] {
        ++calls;
        throw std::runtime_error("queue full");
    });
    EXPECT_NO_THROW(notice.Call());
    EXPECT_NO_THROW(notice.Call());
    EXPECT_EQ(calls, 2);
    notice.Set(nullptr); // would wait forever if a thrown call were still counted
}

// The owner's side must not let its target go while a streaming thread is still inside the
// notice: Set returns only after that call returned.
TEST(FrameNotice, SetWaitsForTheCallUnderWay)
{
    FrameNotice notice;
    std::promise<void> entered;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> returned {false};
    notice.Set([&] {
        entered.set_value();
        released.wait();
        returned = true;
    });
    std::thread streaming([&] { notice.Call(); });
    entered.get_future().wait();

    std::atomic<bool> cleared {false};
    std::thread owner([&] {
        notice.Set(nullptr);
        cleared = true;
        EXPECT_TRUE(returned);
    });
    std::this_thread::sleep_for(30ms);
    EXPECT_FALSE(cleared) << "Set returned while the notice still ran";
    release.set_value();
    owner.join();
    streaming.join();
    EXPECT_TRUE(cleared);
}

} // namespace
