/*
 * Tests Ref, a holder that adds to an object's UsageCount and deletes the object when the count
 * falls to zero. It also tests ReadMark and WriteMark, which add UsageReadMark or UsageWriteMark
 * to that same counter to admit several readers or one writer. Counted sets a flag in its
 * destructor, so tests see exactly when the last holder lets go. The mark tests also run on plain
 * atomic counters preset to chosen values. Each checks that a mark leaves the count as it found it
 * on scope exit.
 */
#include "raster/UsageCount.h"

#include <utility>

#include <gtest/gtest.h>

namespace {

// A counted object that reports its own deletion.
struct Counted {
    // The count starts at zero; the first Ref taking the object raises it to one.
    explicit Counted(bool* deleted)
        : deleted_(deleted)
    {
    }
    // Virtual, so a Ref<Counted> that came from a Ref<DerivedCounted> destroys the whole object;
    // the flag records when that happens.
    virtual ~Counted() { *deleted_ = true; }
    std::atomic<int32_t> UsageCount {0};
    bool* deleted_;
};

struct DerivedCounted : Counted {
    using Counted::Counted;
};

// Each copy or assignment adds one holder, for 3 in all. Leaving scope brings the count back to 1,
// and the object goes only with the first handle.
TEST(UsageCountRef, CountsHoldersAndDeletesWithTheLast)
{
    bool deleted = false;
    auto* object = new Counted(&deleted);
    {
        Ref<Counted> first(object);
        EXPECT_EQ(object->UsageCount, 1);
        {
            Ref<Counted> copy(first);
            Ref<Counted> assigned;
            assigned = first;
            EXPECT_EQ(object->UsageCount, 3);
        }
        EXPECT_EQ(object->UsageCount, 1);
        EXPECT_FALSE(deleted);
    }
    EXPECT_TRUE(deleted);
}

// Assigning a handle to itself, or to another handle on the same object, must not let the count
// touch zero in between.
TEST(UsageCountRef, SelfAssignmentKeepsTheObject)
{
    bool deleted = false;
    Ref<Counted> handle(new Counted(&deleted));
    Ref<Counted> sameObject(handle.get());
    handle = handle;
    handle = sameObject;
    sameObject = Ref<Counted>();
    EXPECT_FALSE(deleted);
    EXPECT_EQ(handle->UsageCount, 1);
    handle.reset();
    EXPECT_TRUE(deleted);
}

// Moving takes the pointer without touching the count; move assignment releases the object second
// held, deleting it.
TEST(UsageCountRef, MoveHandsOverWithoutCounting)
{
    bool firstDeleted = false;
    bool secondDeleted = false;
    Ref<Counted> first(new Counted(&firstDeleted));
    Ref<Counted> second(new Counted(&secondDeleted));
    Counted* object = first.get();

    Ref<Counted> moved(std::move(first));
    EXPECT_FALSE(first);
    EXPECT_EQ(object->UsageCount, 1);

    second = std::move(moved);
    EXPECT_TRUE(secondDeleted);
    EXPECT_FALSE(firstDeleted);
    EXPECT_EQ(second.get(), object);
    EXPECT_EQ(object->UsageCount, 1);
}

// A base handle built from a derived one shares the same counter, so either handle alone keeps the
// object alive.
TEST(UsageCountRef, ConvertsToBaseHandleSharingTheCount)
{
    bool deleted = false;
    Ref<DerivedCounted> derived(new DerivedCounted(&deleted));
    Ref<Counted> base(derived);
    EXPECT_EQ(base->UsageCount, 2);
    derived.reset();
    EXPECT_FALSE(deleted);
    base.reset();
    EXPECT_TRUE(deleted);
}

// ReleaseUsage deletes once its decrement reaches zero or below, and it accepts null.
TEST(UsageCountRef, ReleaseDeletesAtZeroOrBelow)
{
    bool deleted = false;
    auto* object = new Counted(&deleted);
    object->UsageCount = 0; // never taken: the release goes below zero
    ReleaseUsage(object);
    EXPECT_TRUE(deleted);
    ReleaseUsage<Counted>(nullptr);
}

// Which marks a newcomer gets, by what is already in the count (one holder in every case).
TEST(UsageCountMarks, GrantsByWhatIsAlreadyIn)
{
    // Each count is one holder plus mark values. UsageReadMark - 1 holders with no mark still
    // admit both kinds.
    const struct {
        const char* name;
        int32_t countBefore;
        bool readGranted;
        bool writeGranted;
    } cases[] = {
        {"only holders", 1, true, true},
        {"one reader", 1 + UsageReadMark, true, false},
        {"many holders, no marks", UsageReadMark - 1, true, true},
        {"a writer", 1 + UsageWriteMark, false, false},
        {"a writer and a reader backing off", 1 + UsageWriteMark + UsageReadMark, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::atomic<int32_t> count {c.countBefore};
        {
            ReadMark reader(count);
            EXPECT_EQ(static_cast<bool>(reader), c.readGranted);
            // A granted mark adds its value and a refused one leaves the count alone; either way
            // the count is back at countBefore on scope exit.
            EXPECT_EQ(count, c.countBefore + (c.readGranted ? UsageReadMark : 0));
        }
        EXPECT_EQ(count, c.countBefore);
        {
            WriteMark writer(count);
            EXPECT_EQ(static_cast<bool>(writer), c.writeGranted);
            EXPECT_EQ(count, c.countBefore + (c.writeGranted ? UsageWriteMark : 0));
        }
        EXPECT_EQ(count, c.countBefore);
    }
}

// Read marks share the object and shut out a writer; one write mark shuts out a second writer and
// any reader.
TEST(UsageCountMarks, HeldMarksKeepTheOtherKindOut)
{
    bool deleted = false;
    Ref<Counted> holder(new Counted(&deleted));
    {
        ReadMark first(*holder);
        ReadMark second(*holder);
        WriteMark writer(*holder);
        EXPECT_TRUE(first);
        EXPECT_TRUE(second);
        EXPECT_FALSE(writer);
    }
    {
        WriteMark writer(*holder);
        WriteMark secondWriter(*holder);
        ReadMark reader(*holder);
        EXPECT_TRUE(writer);
        EXPECT_FALSE(secondWriter);
        EXPECT_FALSE(reader);
    }
    EXPECT_EQ(holder->UsageCount, 1);
}

// DowngradeToRead turns the write mark into one read mark, and a second call changes nothing.
// Readers may then join, but writers may not. A refused mark stays refused after downgrading and
// leaves the count unchanged.
TEST(UsageCountMarks, DowngradedWriteMarkAdmitsReadersOnly)
{
    std::atomic<int32_t> count {1};
    {
        WriteMark writer(count);
        ASSERT_TRUE(writer);
        writer.DowngradeToRead();
        writer.DowngradeToRead();
        EXPECT_EQ(count, 1 + UsageReadMark);
        ReadMark reader(count);
        WriteMark otherWriter(count);
        EXPECT_TRUE(reader);
        EXPECT_FALSE(otherWriter);
    }
    EXPECT_EQ(count, 1);

    std::atomic<int32_t> busy {1 + UsageReadMark};
    {
        WriteMark refused(busy);
        refused.DowngradeToRead();
        EXPECT_FALSE(refused);
    }
    EXPECT_EQ(busy, 1 + UsageReadMark);
}

} // namespace
