#include "ui/CoalescedGuiCall.h"

#include <gtest/gtest.h>
#include <wx/thread.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "support/GuiTest.h"

namespace {

// A main window as the camera layer sees it: frame notices come in on streaming threads and only
// ask for a pump run; the pump counts its runs and where they happened.
class PumpedWindow {
public:
    PumpedWindow()
        : pump_([this] {
            ++pumpRuns;
            if (!wxIsMainThread())
                ++pumpRunsOffGuiThread;
        })
    {
    }

    // Sends `frames` frame notices from each of `threads` streaming threads, and joins them.
    void Stream(int threads, int frames)
    {
        std::vector<std::thread> streams;
        for (int t = 0; t < threads; ++t)
            streams.emplace_back([this, frames] {
                for (int f = 0; f < frames; ++f)
                    Notice();
            });
        for (std::thread& stream : streams)
            stream.join();
    }

    CoalescedGuiCall& Pump() { return pump_; }

    std::atomic<int> handled {0}, handledOffGuiThread {0};
    int pumpRuns = 0, pumpRunsOffGuiThread = 0;

private:
    void Notice()
    {
        ++handled;
        if (!wxIsMainThread())
            ++handledOffGuiThread;
        pump_.Request();
    }

    CoalescedGuiCall pump_;
};

TEST(CoalescedGuiCall, BurstOfFramesFromStreamingThreadsGivesOnePumpRunOnTheGuiThread)
{
    const struct {
        int threads, frames;
    } cases[] = {{1, 1}, {1, 500}, {4, 250}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.threads << " threads x " << c.frames);
        PumpedWindow window;
        window.Stream(c.threads, c.frames);
        EXPECT_EQ(window.handled, c.threads * c.frames);
        EXPECT_EQ(window.handledOffGuiThread, c.threads * c.frames);
        EXPECT_EQ(window.pumpRuns, 0); // nothing ran on a streaming thread
        EXPECT_TRUE(window.Pump().Pending());

        guitest::RunPendingEvents();
        EXPECT_EQ(window.pumpRuns, 1);
        EXPECT_FALSE(window.Pump().Pending());
        guitest::RunPendingEvents();
        EXPECT_EQ(window.pumpRuns, 1);

        window.Stream(c.threads, c.frames);
        guitest::RunPendingEvents();
        EXPECT_EQ(window.pumpRuns, 2);
        EXPECT_EQ(window.pumpRunsOffGuiThread, 0);
    }
    guitest::RunPendingEvents();
}

TEST(CoalescedGuiCall, RequestDuringARunAsksForOneMore)
{
    int runs = 0;
    std::unique_ptr<CoalescedGuiCall> call;
    call = std::make_unique<CoalescedGuiCall>([&] {
        if (++runs == 1) {
            std::thread([&] { call->Request(); }).join(); // a frame arriving mid-run
            EXPECT_TRUE(call->Pending());
        }
    });
    call->Request();
    guitest::RunPendingEvents();
    guitest::RunPendingEvents();
    EXPECT_EQ(runs, 2);
    EXPECT_FALSE(call->Pending());
}

TEST(CoalescedGuiCall, QueuedRunIsDroppedWithTheCall)
{
    int runs = 0;
    auto call = std::make_unique<CoalescedGuiCall>([&] { ++runs; });
    std::thread([&] { call->Request(); }).join();
    call.reset();
    guitest::RunPendingEvents();
    EXPECT_EQ(runs, 0);
}

} // namespace
