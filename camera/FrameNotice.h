#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>

// The notice a camera's streaming thread gives for every arriving frame, and that its owner sets
// and clears on another thread. Thread-safe. The notice runs outside the lock, so it may ask for
// GUI-thread work (CoalescedGuiCall); it must return quickly, never wait for the GUI thread and
// never Set its own FrameNotice.
class FrameNotice {
public:
    FrameNotice() = default;
    FrameNotice(const FrameNotice&) = delete;
    FrameNotice& operator=(const FrameNotice&) = delete;

    // Replaces the notice (empty: none). Returns once no call of an earlier notice is under way,
    // so the earlier notice's target may go.
    void Set(std::function<void()> notice);
    // Runs the notice, if there is one; an exception it throws is dropped.
    void Call();

private:
    std::mutex mutex_; // guards notice_ and calls_
    std::condition_variable returned_;
    std::function<void()> notice_;
    int calls_ = 0; // calls under way
};
