/*
 * Exercises the about dialog and the splash frame by sending synthetic wx events straight to their
 * handlers. The fixture swaps the global web page opener for a recorder in SetUp and puts the
 * previous opener back in TearDown, so link clicks can be checked without a browser. The tests
 * compare the recorded addresses with the link labels and check that escape hides the dialog. They
 * also check whether the splash frame schedules its own destruction, and that each window's client
 * area holds its sizer's minimum size.
 */
#include "app/AboutDialog.h"

#include <vector>

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/sizer.h>

#include "app/SplashFrame.h"
#include "support/GuiTest.h"

namespace {

// Records the pages opened instead of starting a browser.
class AboutTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The recorder captures this fixture. The opener it replaces is kept in saved_ and
        // reinstalled in TearDown, so no later code can call into a destroyed fixture.
        saved_ = SetWebPageOpener([this](const wxString& address) { opened_.push_back(address); });
    }
    void TearDown() override
    {
        SetWebPageOpener(saved_);
        // Runs pending events, such as the delayed deletion of closed splash frames, before the
        // next test starts.
        guitest::RunPendingEvents();
    }
    static void Click(wxWindow* window)
    {
        wxMouseEvent press(wxEVT_LEFT_DOWN);
        press.SetEventObject(window);
        window->GetEventHandler()->ProcessEvent(press);
    }

    WebPageOpener saved_;
    std::vector<wxString> opened_;
};

TEST_F(AboutTest, DialogLinksOpenTwoDistinctPages)
{
    AboutDialog dialog(nullptr, "");
    EXPECT_EQ(dialog.GetTitle(), "About");
    Click(dialog.FirstLink);
    Click(dialog.SecondLink);
    ASSERT_EQ(opened_.size(), 2u);
    EXPECT_EQ(opened_[0], dialog.FirstLink->GetLabel());
    EXPECT_EQ(opened_[1], dialog.SecondLink->GetLabel());
    EXPECT_NE(opened_[0], opened_[1]);
}

TEST_F(AboutTest, DialogTextIsSetLiterally)
{
    AboutDialog dialog(nullptr, "Help title");
    // GetLabelText drops mnemonic ampersands. The expected text still contains its &, which shows
    // that SetText keeps the character literal.
    dialog.SetText("Tamberlo\nQ&Z 1.0");
    EXPECT_EQ(dialog.GetTitle(), "Help title");
    EXPECT_EQ(dialog.ContentText->GetLabelText(), "Tamberlo\nQ&Z 1.0");
    EXPECT_EQ(dialog.ContentText->GetBackgroundColour(), wxColour(255, 255, 255));
}

TEST_F(AboutTest, EscapeClosesTheDialog)
{
    AboutDialog dialog(nullptr, "");
    dialog.Show();
    wxKeyEvent escape(wxEVT_CHAR_HOOK);
    escape.m_keyCode = WXK_ESCAPE;
    escape.SetEventObject(&dialog);
    dialog.ProcessWindowEvent(escape);
    EXPECT_FALSE(dialog.IsShown());
}

TEST_F(AboutTest, SplashLinksOpenNothing)
{
    auto* splash = new AboutFrame("", nullptr);
    Click(splash->FirstLink);
    Click(splash->SecondLink);
    EXPECT_TRUE(opened_.empty());
    // A click on a splash link must not start the frame's own close. The frame is therefore
    // destroyed by hand.
    EXPECT_FALSE(wxTheApp->IsScheduledForDestruction(splash));
    splash->Destroy();
}

TEST_F(AboutTest, SplashClosesAtTheTimerOrAClick)
{
    const struct {
        const char* name;
        void (*close)(AboutFrame&);
    } cases[] = {
        {"timer tick",
            [](AboutFrame& frame) {
                // The local timer only serves as the event's source. OnCloseTimer is called
                // directly instead of waiting for a real tick.
                wxTimer timer;
                wxTimerEvent tick(timer);
                frame.OnCloseTimer(tick);
            }},
        {"click on the frame", [](AboutFrame& frame) { Click(&frame); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto* splash = new AboutFrame("", nullptr);
        splash->Show();
        c.close(*splash);
        // Closing only schedules the frame for deletion. RunPendingEvents lets the application
        // delete it before the next case creates another.
        EXPECT_TRUE(wxTheApp->IsScheduledForDestruction(splash));
        guitest::RunPendingEvents();
    }
}

TEST_F(AboutTest, WindowsHoldTheirWholeContent)
{
    AboutDialog dialog(nullptr, "");
    dialog.SetText("Tamberlo 1.0\nAll rights reserved.");
    auto* splash = new AboutFrame("", nullptr);
    splash->SetText("Tamberlo 1.0\nAll rights reserved.");
    const struct {
        const char* name;
        wxWindow* window;
    } cases[] = {{"dialog", &dialog}, {"splash", splash}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The sizer's minimum size is what the content needs. A client area smaller in either
        // direction would cut part of it off.
        const wxSize needed = c.window->GetSizer()->GetMinSize();
        const wxSize client = c.window->GetClientSize();
        EXPECT_GE(client.x, needed.x);
        EXPECT_GE(client.y, needed.y);
    }
    splash->Destroy();
}

} // namespace
