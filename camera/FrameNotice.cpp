#include "camera/FrameNotice.h"

#include <utility>

void FrameNotice::Set(std::function<void()> notice)
{
    std::unique_lock lock(mutex_);
    notice_ = std::move(notice);
    returned_.wait(lock, [this] { return calls_ == 0; });
}

void FrameNotice::Call()
{
    std::function<void()> notice;
    {
        std::lock_guard lock(mutex_);
        if (!notice_)
            return;
        notice = notice_;
        ++calls_;
    }
    try {
        notice();
    } catch (...) {
        // A notice that fails is dropped: the frame stays for the next pump run.
    }
    // Told under the lock: once Set sees no call under way, this one touches nothing any more.
    std::lock_guard lock(mutex_);
    --calls_;
    returned_.notify_all();
}
