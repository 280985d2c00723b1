/*
 * Builds the lock from a recursive mutex, an atomic reader count and an event signalled while that
 * count is 0. Readers pass through the mutex only to register, so a writer holding it keeps them
 * out. A writer takes the mutex; if readers are inside, it releases the mutex and waits on the
 * event before trying again.
 */
#include "camera/CriticalSectionExt.h"

CriticalSectionExt::~CriticalSectionExt()
{
    std::lock_guard wait(Section);
}

void CriticalSectionExt::ReadLock()
{
    std::lock_guard lock(Section);
    Readers.fetch_add(1);
    NoReaders.Reset();
}

void CriticalSectionExt::ReadUnlock()
{
    if (Readers.fetch_sub(1) == 1)
        NoReaders.Set();
}

void CriticalSectionExt::WriteLock()
{
    for (;;) {
        Section.lock();
        if (Readers.load() == 0)
            return;
        Section.unlock();
        NoReaders.WaitFor(WriterWaitSlice);
    }
}

void CriticalSectionExt::WriteUnlock()
{
    Section.unlock();
}

void CriticalSectionExt::ManualResetEvent::Set()
{
    {
        std::lock_guard lock(mutex_);
        signalled_ = true;
    }
    changed_.notify_all();
}

void CriticalSectionExt::ManualResetEvent::Reset()
{
    std::lock_guard lock(mutex_);
    signalled_ = false;
}

void CriticalSectionExt::ManualResetEvent::WaitFor(std::chrono::milliseconds timeout)
{
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, timeout, [this] { return signalled_; });
}
