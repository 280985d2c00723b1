/*
 * Tests ComStartup's counted wrapper around COM startup. ComInitialize and ComUninitialize keep a
 * shared ComInitCount. Only the first counted start initialises COM, and only the drop back to
 * zero uninitialises it. When a thread already has an apartment, neither call counts nor changes
 * it. Each scenario runs on a new thread because COM apartments belong to threads.
 */
#include "camera/ComStartup.h"

#include <gtest/gtest.h>

#include <thread>

#include "platform/com/Com.h"

namespace {

// Runs `body` on a fresh thread, whose apartment starts empty.
template <typename Body> void OnFreshThread(Body body)
{
    // Joining before returning means any EXPECT failures are recorded inside the calling test.
    std::thread thread(body);
    thread.join();
}

TEST(ComStartup, CountsStartsAndUninitialisesOnceAtZero)
{
    OnFreshThread([] {
        // The counter is shared across threads, so each scenario resets it before starting.
        ComInitCount = 0;
        EXPECT_TRUE(ComInitialize());
        EXPECT_EQ(ComInitCount, 1);
        EXPECT_TRUE(ComInitialize());
        EXPECT_EQ(ComInitCount, 2);
        EXPECT_EQ(CurrentApartment().kind, ApartmentKind::MultiThreaded);
        EXPECT_EQ(CurrentApartment().initCount, 1); // the second start did not call COM

        ComUninitialize();
        EXPECT_EQ(ComInitCount, 1);
        EXPECT_EQ(CurrentApartment().kind, ApartmentKind::MultiThreaded);
        ComUninitialize();
        EXPECT_EQ(ComInitCount, 0);
        EXPECT_EQ(CurrentApartment().kind, ApartmentKind::None);
        // An extra uninitialise at zero keeps the count at 0 instead of going negative.
        ComUninitialize();
        EXPECT_EQ(ComInitCount, 0);
    });
}

TEST(ComStartup, ThreadAlreadyInAnApartmentIsNotCounted)
{
    const struct {
        const char* name;
        DWORD existing;
        ApartmentKind kind;
    } cases[] = {
        {"single-threaded (changed mode)", COINIT_APARTMENTTHREADED, ApartmentKind::SingleThreaded},
        {"multithreaded (already initialised)", COINIT_MULTITHREADED, ApartmentKind::MultiThreaded},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OnFreshThread([&] {
            ComInitCount = 0;
            // The thread enters an apartment itself before the wrapper sees it, in the mode this
            // case specifies.
            ASSERT_EQ(CoInitializeEx(nullptr, c.existing), S_OK);
            EXPECT_TRUE(ComInitialize());
            EXPECT_EQ(ComInitCount, 0);
            ComUninitialize(); // nothing counted: COM stays as the thread set it
            EXPECT_EQ(CurrentApartment().kind, c.kind);
            // Uninitialises until no apartment is left, so the thread ends clean however many
            // starts COM recorded.
            while (CurrentApartment().kind != ApartmentKind::None)
                CoUninitialize();
        });
    }
}

} // namespace
