#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

// A reader-writer lock: readers never block each other; a writer waits until no reader is
// inside and then holds the (recursive) section, which also keeps new readers out. Thread-safe.
class CriticalSectionExt {
public:
    CriticalSectionExt() = default;
    // Waits for a writer that still holds the section.
    virtual ~CriticalSectionExt();
    CriticalSectionExt(const CriticalSectionExt&) = delete;
    CriticalSectionExt& operator=(const CriticalSectionExt&) = delete;

    void ReadLock();
    void ReadUnlock();
    // Re-tests the reader count after every wake-up and after every slice of WriterWaitSlice.
    void WriteLock();
    void WriteUnlock();

    class ReadGuard {
    public:
        explicit ReadGuard(CriticalSectionExt& lock)
            : lock_(lock)
        {
            lock_.ReadLock();
        }
        ~ReadGuard() { lock_.ReadUnlock(); }
        ReadGuard(const ReadGuard&) = delete;
        ReadGuard& operator=(const ReadGuard&) = delete;

    private:
        CriticalSectionExt& lock_;
    };

    class WriteGuard {
    public:
        explicit WriteGuard(CriticalSectionExt& lock)
            : lock_(lock)
        {
            lock_.WriteLock();
        }
        ~WriteGuard() { lock_.WriteUnlock(); }
        WriteGuard(const WriteGuard&) = delete;
        WriteGuard& operator=(const WriteGuard&) = delete;

    private:
        CriticalSectionExt& lock_;
    };

    static constexpr std::chrono::milliseconds WriterWaitSlice {10000};

protected:
    // A manual-reset event, signalled while no reader is inside.
    class ManualResetEvent {
    public:
        void Set();
        void Reset();
        void WaitFor(std::chrono::milliseconds timeout);

    private:
        std::mutex mutex_; // guards signalled_
        std::condition_variable changed_;
        bool signalled_ = true;
    };

    ManualResetEvent NoReaders;
    std::atomic<int> Readers {0};
    std::recursive_mutex Section;
};
