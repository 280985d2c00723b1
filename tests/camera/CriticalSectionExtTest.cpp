/*
 * Tests CriticalSectionExt, a lock with shared readers and an exclusive writer that may re-enter
 * on its own thread. A second thread, started with std::async, tries to take the lock while the
 * test thread holds it. A short timed wait shows that the thread is still blocked, and a long one
 * shows it gets in once the lock is released.
 */
#include "camera/CriticalSectionExt.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

namespace {

// Long enough that a thread which is truly free to run does not fail the test on a slow machine.
constexpr auto GenerousWait = std::chrono::seconds(20);
// A short probe can only show the other thread has stayed blocked for this long, not that it will
// block forever.
constexpr auto BlockedProbe = std::chrono::milliseconds(100);

TEST(CriticalSectionExt, WriterWaitsForTheLastReader)
{
    CriticalSectionExt lock;
    lock.ReadLock();
    lock.ReadLock();
    std::atomic<bool> writerIn {false};
    auto writer = std::async(std::launch::async, [&] {
        lock.WriteLock();
        writerIn = true;
        lock.WriteUnlock();
    });
    // Two read locks are held, so the writer must wait.
    EXPECT_EQ(writer.wait_for(BlockedProbe), std::future_status::timeout);
    lock.ReadUnlock();
    // After only one of the two reads is released, the writer is still kept out.
    EXPECT_EQ(writer.wait_for(BlockedProbe), std::future_status::timeout);
    EXPECT_FALSE(writerIn);
    lock.ReadUnlock();
    ASSERT_EQ(writer.wait_for(GenerousWait), std::future_status::ready);
    EXPECT_TRUE(writerIn);
}

TEST(CriticalSectionExt, WriterKeepsNewReadersOut)
{
    CriticalSectionExt lock;
    lock.WriteLock();
    // The guard takes and releases a read lock in its scope, so the future becomes ready only once
    // the read was granted.
    auto reader = std::async(std::launch::async, [&] { CriticalSectionExt::ReadGuard guard(lock); });
    EXPECT_EQ(reader.wait_for(BlockedProbe), std::future_status::timeout);
    lock.WriteUnlock();
    EXPECT_EQ(reader.wait_for(GenerousWait), std::future_status::ready);
}

TEST(CriticalSectionExt, ReadersDoNotBlockEachOther)
{
    CriticalSectionExt lock;
    CriticalSectionExt::ReadGuard mine(lock);
    // A read held on the test thread must not delay a read on another thread.
    auto reader = std::async(std::launch::async, [&] { CriticalSectionExt::ReadGuard guard(lock); });
    EXPECT_EQ(reader.wait_for(GenerousWait), std::future_status::ready);
}

TEST(CriticalSectionExt, WriterMayReadAndWriteAgainOnItsThread)
{
    CriticalSectionExt lock;
    lock.WriteLock();
    {
        // Nested write on the thread that already holds the write lock; it must not deadlock.
        CriticalSectionExt::WriteGuard inner(lock);
    }
    // A read lock taken on the writer's own thread is also granted.
    lock.ReadLock();
    lock.ReadUnlock();
    // The section is still held: another thread's reader waits until the outer write ends.
    auto reader = std::async(std::launch::async, [&] { CriticalSectionExt::ReadGuard guard(lock); });
    EXPECT_EQ(reader.wait_for(BlockedProbe), std::future_status::timeout);
    lock.WriteUnlock();
    EXPECT_EQ(reader.wait_for(GenerousWait), std::future_status::ready);
}

} // namespace
