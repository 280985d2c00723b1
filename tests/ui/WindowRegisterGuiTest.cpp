/*
 * Checks that a frame which closes itself leaves its register as soon as it is closed, while its
 * deletion waits until pending events are run.
 */
#include "ui/WindowRegister.h"

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/frame.h>

#include "support/GuiTest.h"

namespace {

// The register is declared before the class, so the class is declared ahead of it.
class SelfClosingFrame;
WindowRegister<SelfClosingFrame> openFrames;
int framesDeleted = 0;

// A window of the kind that closes itself (chart, histogram).
class SelfClosingFrame : public wxFrame {
public:
    SelfClosingFrame()
        : wxFrame(nullptr, wxID_ANY, "chart")
        , membership_(openFrames, this)
    {
        // On close the frame leaves the register at once and is scheduled for destruction rather
        // than deleted inside the handler.
        Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { LeaveAndDestroy(membership_, *this); });
    }
    ~SelfClosingFrame() override { ++framesDeleted; }

private:
    RegisterMembership<SelfClosingFrame> membership_;
};

TEST(WindowRegisterWindows, ClosedWindowLeavesAtOnceAndIsDeletedLater)
{
    framesDeleted = 0;
    auto* first = new SelfClosingFrame;
    auto* second = new SelfClosingFrame;
    EXPECT_EQ(openFrames.Size(), 2u);

    // Close(true) forces the close, and the close handler runs before Close returns.
    first->Close(true);
    EXPECT_FALSE(openFrames.Contains(first));
    EXPECT_TRUE(openFrames.Contains(second));
    EXPECT_EQ(framesDeleted, 0);
    EXPECT_TRUE(wxTheApp->IsScheduledForDestruction(first));

    guitest::RunPendingEvents();
    EXPECT_EQ(framesDeleted, 1);
    EXPECT_TRUE(openFrames.Contains(second));

    second->Close(true);
    guitest::RunPendingEvents();
    EXPECT_EQ(framesDeleted, 2);
    EXPECT_TRUE(openFrames.Empty());
}

} // namespace
