#pragma once

// The hand-off from camera streaming threads to the GUI thread: any thread asks for a run of a
// function, which then runs on the GUI thread once for all the requests made before it started.
// A request made while the function runs asks for one more run, so none is lost.

#include <wx/event.h>

#include <atomic>
#include <functional>

class CoalescedGuiCall {
public:
    // `run` is called on the GUI thread only.
    explicit CoalescedGuiCall(std::function<void()> run);
    // GUI thread, after every thread that may call Request has stopped; a queued run is dropped.
    ~CoalescedGuiCall() = default;
    CoalescedGuiCall(const CoalescedGuiCall&) = delete;
    CoalescedGuiCall& operator=(const CoalescedGuiCall&) = delete;

    // Any thread. Queues one run unless one is queued already; never waits, calls no window.
    void Request();
    // A run is queued and has not started yet. Any thread.
    bool Pending() const { return requested_.load(); }

private:
    void RunQueued();

    std::function<void()> run_;
    std::atomic<bool> requested_ {false};
    wxEvtHandler queue_; // holds the queued run; destroying it drops the run
};
