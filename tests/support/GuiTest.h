#pragma once

// The gui test harness (linked through pelorin_gui_test_main). wx runs without a main loop under
// Xvfb; a wx assert, a warning or error logged, and a modal dialog the running test did not ask
// for each fail the test (the dialog is answered with wxID_CANCEL). A test scripts the modal
// dialogs it expects, in order; expectations left over at the end of a test fail it.

#include <gtest/gtest.h>
#include <wx/dialog.h>
#include <wx/string.h>

#include <functional>
#include <optional>
#include <typeinfo>

namespace guitest {

// Answers a dialog that matched: may inspect or change it; returns what ShowModal gives back.
using DialogAnswer = std::function<int(wxDialog&)>;
// A matcher gives the answer for the dialog it expects, or nothing for any other dialog.
using DialogMatcher = std::function<std::optional<int>(wxDialog&)>;

// Queues one expected dialog; `what` names it in failure messages.
void ExpectDialog(const wxString& what, DialogMatcher matcher);

// The next modal dialog must be a `Dialog` (or derived); `answer` handles it.
template <class Dialog> void ExpectModal(std::function<int(Dialog&)> answer)
{
    ExpectDialog(typeid(Dialog).name(), [answer](wxDialog& dialog) -> std::optional<int> {
        auto* typed = dynamic_cast<Dialog*>(&dialog);
        if (!typed)
            return std::nullopt;
        return answer(*typed);
    });
}

// The next modal dialog must be a single-choice dialog: `index` is selected and OK pressed.
// `seen`, when given, receives the selection the dialog opened with.
void ExpectChoice(int index, int* seen = nullptr);

// The next modal dialog must be a single-choice dialog; it is cancelled.
void ExpectChoiceCancelled();

// The next modal dialog must be a message box (wxMessageBox included) with this text and caption;
// it is answered with `answerId` (wxID_OK, wxID_YES, ...).
void ExpectMessageBox(const wxString& message, const wxString& caption, int answerId = wxID_OK);

// Expected dialogs that have not been shown yet.
int PendingDialogs();

// Runs what a main loop would between events: queued events and calls (CallAfter, wxQueueEvent),
// then idle processing, which deletes the windows closed with Destroy().
void RunPendingEvents();

} // namespace guitest
