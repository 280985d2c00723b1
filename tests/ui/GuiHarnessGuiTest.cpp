// The harness itself: what it must turn into failures, and the scripted answers.
#include "support/GuiTest.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <wx/debug.h>
#include <wx/log.h>
#include <wx/msgdlg.h>
#include <wx/textdlg.h>

namespace {

int lastAnswer = 0;

TEST(GuiHarness, UnexpectedMessageBoxFailsAndIsCancelled)
{
    EXPECT_NONFATAL_FAILURE(
        lastAnswer = wxMessageBox("Surprise", "Caption", wxOK | wxCANCEL), "unexpected modal dialog");
    EXPECT_EQ(lastAnswer, wxCANCEL);
}

TEST(GuiHarness, ScriptedMessageBoxGetsItsAnswer)
{
    const struct {
        int style;
        int answerId;
        int result;
    } cases[] = {
        {wxOK, wxID_OK, wxOK},
        {wxYES_NO, wxID_YES, wxYES},
        {wxYES_NO, wxID_NO, wxNO},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.result);
        guitest::ExpectMessageBox("Cannot save pelorin.ini file.", "Tamberlo", c.answerId);
        EXPECT_EQ(wxMessageBox("Cannot save pelorin.ini file.", "Tamberlo", c.style | wxICON_EXCLAMATION),
            c.result);
        EXPECT_EQ(guitest::PendingDialogs(), 0);
    }
}

TEST(GuiHarness, MessageBoxWithOtherTextFails)
{
    guitest::ExpectMessageBox("expected text", "Caption");
    EXPECT_NONFATAL_FAILURE(wxMessageBox("other text", "Caption"), "expected text");
}

TEST(GuiHarness, DialogOfAnotherKindFailsAndIsCancelled)
{
    guitest::ExpectChoice(1);
    EXPECT_NONFATAL_FAILURE(
        lastAnswer = wxMessageBox("Not a choice", "Caption", wxOK | wxCANCEL), "got modal dialog");
    EXPECT_EQ(lastAnswer, wxCANCEL);
}

TEST(GuiHarness, ScriptedDialogCanChangeTheDialog)
{
    guitest::ExpectModal<wxTextEntryDialog>([](wxTextEntryDialog& dialog) {
        EXPECT_EQ(dialog.GetValue(), "1.00");
        dialog.SetValue("12");
        return wxID_OK;
    });
    wxTextEntryDialog dialog(nullptr, "Range of time axis[s]:\n", "Set Time Range", "1.00");
    EXPECT_EQ(dialog.ShowModal(), wxID_OK);
    EXPECT_EQ(dialog.GetValue(), "12");
}

TEST(GuiHarness, AssertsFail)
{
    EXPECT_NONFATAL_FAILURE(wxFAIL_MSG("broken invariant"), "broken invariant");
}

TEST(GuiHarness, LoggedErrorsAndWarningsFail)
{
    EXPECT_NONFATAL_FAILURE(wxLogError("disk on fire"), "disk on fire");
    EXPECT_NONFATAL_FAILURE(wxLogWarning("smoke seen"), "smoke seen");
    wxLogNull quiet;
    wxLogError("silenced on purpose");
}

} // namespace
