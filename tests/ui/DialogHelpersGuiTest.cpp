/*
 * Tests ChooseFromList by intercepting the modal wxSingleChoiceDialog it opens.
 * guitest::ExpectModal hands the dialog to a callback that records what it shows and returns the
 * button to press. The tests also check the dialog's width against its title, its empty-list
 * behaviour, the scripted-choice helpers, silence on stderr, and that CopyStringArray replaces the
 * whole copy.
 */
#include "ui/DialogHelpers.h"

#include <gtest/gtest.h>
#include <wx/choicdlg.h>

#include <vector>

#include "support/GuiTest.h"

namespace {

// Builds the names "Camera 1" to "Camera count".
wxArrayString Cameras(int count)
{
    wxArrayString names;
    for (int i = 0; i < count; ++i)
        names.Add(wxString::Format("Camera %d", i + 1));
    return names;
}

TEST(ChooseFromList, ShowsTheListAndGivesTheChosenIndex)
{
    const struct {
        const char* name;
        int count, preselected;
        int choose; // -1 cancels
        // A preselection of -1, or one past the end of the list, is expected to open on entry 0.
        int opensAt, result;
    } cases[] = {
        {"default selection", 3, -1, 2, 0, 2},
        {"preselected entry", 3, 1, 1, 1, 1},
        {"last entry preselected", 3, 2, 0, 2, 0},
        {"preselection past the list", 3, 5, 1, 0, 1},
        {"cancelled", 3, 1, -1, 1, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // -2 differs from every selection the dialog can report, so a callback that never ran
        // shows up as a failure.
        int opensAt = -2;
        wxString caption, chosenText;
        guitest::ExpectModal<wxSingleChoiceDialog>([&](wxSingleChoiceDialog& dialog) {
            opensAt = dialog.GetSelection();
            caption = dialog.GetTitle();
            if (c.choose < 0)
                return wxID_CANCEL;
            // ChooseFromList is expected to return the dialog's selection when OK is pressed, so
            // the choice is made through SetSelection.
            dialog.SetSelection(c.choose);
            return wxID_OK;
        });
        EXPECT_EQ(
            ChooseFromList(Cameras(c.count), "Select camera", "Camera selection", c.preselected), c.result);
        EXPECT_EQ(opensAt, c.opensAt);
        EXPECT_EQ(caption, "Camera selection");
    }
}

// The dialog must fit the caption measured in the bold version of its font, plus the least room
// taken by the title bar's decorations.
TEST(ChooseFromList, DialogIsWideEnoughForItsTitle)
{
    // Room a title bar takes besides its text, at the least: an icon and three buttons.
    constexpr int LeastDecorationWidth = 100;
    for (const char* caption : {"Available Camera Devices", "Available Video Modes"}) {
        SCOPED_TRACE(caption);
        int width = 0;
        int titleWidth = 0;
        guitest::ExpectModal<wxSingleChoiceDialog>([&](wxSingleChoiceDialog& dialog) {
            width = dialog.GetSize().x;
            const wxFont titleFont = dialog.GetFont().Bold();
            dialog.GetTextExtent(caption, &titleWidth, nullptr, nullptr, nullptr, &titleFont);
            return wxID_CANCEL;
        });
        // The chosen index is not needed here; only the width measured inside the callback is
        // checked.
        static_cast<void>(ChooseFromList(Cameras(2), "Select camera:", caption, 0));
        EXPECT_GE(width, titleWidth + LeastDecorationWidth);
    }
}

// With no entries the dialog opens with selection -1, and OK still returns -1.
TEST(ChooseFromList, EmptyListOffersNothingToChoose)
{
    int opensAt = 0;
    guitest::ExpectModal<wxSingleChoiceDialog>([&](wxSingleChoiceDialog& dialog) {
        opensAt = dialog.GetSelection();
        return wxID_OK;
    });
    EXPECT_EQ(ChooseFromList(wxArrayString(), "Select camera", "Camera selection", 0), -1);
    EXPECT_EQ(opensAt, -1);
}

TEST(ChooseFromList, HarnessScriptsTheChoice)
{
    int opensAt = -2;
    // ExpectChoice scripts entry 2 and records the opening selection, which is expected to be the
    // preselected 3.
    guitest::ExpectChoice(2, &opensAt);
    EXPECT_EQ(ChooseFromList(Cameras(4), "m", "c", 3), 2);
    EXPECT_EQ(opensAt, 3);
    guitest::ExpectChoiceCancelled();
    EXPECT_EQ(ChooseFromList(Cameras(4), "m", "c", 3), -1);
}

TEST(ChooseFromList, ShownDialogLeavesStderrEmpty)
{
    // A list of a few rows is shorter than the toolkit's scrollbar unless sized for it.
    for (const int count : {1, 2, 3, 4, 12}) {
        SCOPED_TRACE(count);
        guitest::ExpectModal<wxSingleChoiceDialog>([](wxSingleChoiceDialog& dialog) {
            dialog.Show();
            guitest::RunPendingEvents();
            dialog.Hide();
            return wxID_CANCEL;
        });
        testing::internal::CaptureStderr();
        static_cast<void>(ChooseFromList(Cameras(count), "Select camera:", "Available Camera Devices", 0));
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    }
}

// The copy is replaced entirely, not appended to. The count is returned, and an empty list leaves
// the copy empty.
TEST(CopyStringArray, ReplacesTheCopyWithTheList)
{
    std::vector<wxString> copy {"stale"};
    const wxArrayString list = Cameras(2);
    EXPECT_EQ(CopyStringArray(list, copy), 2);
    EXPECT_EQ(copy, (std::vector<wxString> {"Camera 1", "Camera 2"}));
    EXPECT_EQ(CopyStringArray(wxArrayString(), copy), 0);
    EXPECT_TRUE(copy.empty());
}

} // namespace
