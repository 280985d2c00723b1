/*
 * Tests WindowRegister's list rules without real windows. Adding keeps the order and allows
 * duplicates, and null is never added. Remove drops every entry of a pointer and ignores pointers
 * that are absent. RegisterMembership adds its window when constructed and removes it on Leave or
 * when destroyed; calling Leave again changes nothing. The process-wide registers must be empty
 * when checked.
 */
#include "ui/WindowRegister.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// An empty type: only the objects' addresses are used.
struct FakeWindow { };

TEST(WindowRegister, AddAndRemoveFollowTheListRules)
{
    FakeWindow a, b;
    enum class Op { Add, Remove };
    const struct {
        const char* name;
        std::vector<std::pair<Op, FakeWindow*>> ops;
        std::vector<FakeWindow*> listed;
    } cases[] = {
        {"in order of adding", {{Op::Add, &a}, {Op::Add, &b}}, {&a, &b}},
        {"removal keeps the others", {{Op::Add, &a}, {Op::Add, &b}, {Op::Remove, &a}}, {&b}},
        {"removal takes every entry", {{Op::Add, &a}, {Op::Add, &b}, {Op::Add, &a}, {Op::Remove, &a}}, {&b}},
        {"null is not added", {{Op::Add, nullptr}, {Op::Add, &a}}, {&a}},
        {"removing what is absent", {{Op::Add, &a}, {Op::Remove, &b}, {Op::Remove, nullptr}}, {&a}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WindowRegister<FakeWindow> windows;
        for (const auto& [op, window] : c.ops)
            op == Op::Add ? windows.Add(window) : windows.Remove(window);
        EXPECT_EQ(windows.Windows(), c.listed);
        EXPECT_EQ(windows.Size(), c.listed.size());
        EXPECT_EQ(windows.Empty(), c.listed.empty());
        // Null is never reported as a member.
        EXPECT_FALSE(windows.Contains(nullptr));
        for (FakeWindow* window : {&a, &b})
            EXPECT_EQ(windows.Contains(window), std::ranges::find(c.listed, window) != c.listed.end());
    }
}

TEST(WindowRegister, MembershipListsTheWindowUntilItLeavesOrEnds)
{
    WindowRegister<FakeWindow> windows;
    FakeWindow a, b;
    RegisterMembership<FakeWindow> stays(windows, &a);
    {
        RegisterMembership<FakeWindow> closes(windows, &b);
        EXPECT_TRUE(windows.Contains(&b));
        closes.Leave();
        EXPECT_FALSE(windows.Contains(&b));
        // A second Leave does nothing and leaves the other member listed.
        closes.Leave();
        EXPECT_TRUE(windows.Contains(&a));
    }
    EXPECT_EQ(windows.Windows(), std::vector<FakeWindow*> {&a});
    {
        // Going out of scope without Leave removes b as well.
        RegisterMembership<FakeWindow> ends(windows, &b);
    }
    EXPECT_EQ(windows.Windows(), std::vector<FakeWindow*> {&a});
}

TEST(WindowRegister, ProcessWideRegistersStartEmpty)
{
    EXPECT_TRUE(ChartFrameList.Empty());
    EXPECT_TRUE(HistogramList.Empty());
    EXPECT_TRUE(VideoSettingList.Empty());
}

} // namespace
