// Test main for the gui programs: see GuiTest.h.
#include "support/GuiTest.h"

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/choicdlg.h>
#include <wx/debug.h>
#include <wx/init.h>
#include <wx/log.h>
#include <wx/modalhook.h>
#include <wx/msgdlg.h>
#include <wx/window.h>

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <utility>
#include <vector>

namespace {

struct Expectation {
    wxString what;
    guitest::DialogMatcher matcher;
};

// Guards `expected`; dialogs are shown on the GUI thread, but tests may queue from anywhere.
std::mutex expectedLock;
std::deque<Expectation> expected;

wxString DescribeDialog(wxDialog& dialog)
{
    wxString text = wxString(dialog.GetClassInfo()->GetClassName()) + " \"" + dialog.GetTitle() + "\"";
    if (auto* box = dynamic_cast<wxMessageDialogBase*>(&dialog))
        text += ": " + box->GetMessage();
    return text;
}

class ScriptedDialogs : public wxModalDialogHook {
protected:
    int Enter(wxDialog* dialog) override
    {
        std::optional<Expectation> next;
        {
            const std::lock_guard lock(expectedLock);
            if (!expected.empty()) {
                next = std::move(expected.front());
                expected.pop_front();
            }
        }
        if (!next) {
            ADD_FAILURE() << "unexpected modal dialog " << DescribeDialog(*dialog);
            return wxID_CANCEL;
        }
        if (const std::optional<int> answer = next->matcher(*dialog))
            return *answer;
        ADD_FAILURE() << "expected " << next->what << ", got modal dialog " << DescribeDialog(*dialog);
        return wxID_CANCEL;
    }
};

// What would pop up a message box in the program (messages, warnings, errors) fails the test;
// the rest goes to stderr.
class FailingLog : public wxLog {
protected:
    void DoLogTextAtLevel(wxLogLevel level, const wxString& text) override
    {
        if (level <= wxLOG_Message)
            ADD_FAILURE() << "wx logged: " << text;
        else
            std::fputs((text + "\n").utf8_str(), stderr);
    }
};

void FailOnAssert(const wxString& file, int line, const wxString& function, const wxString& condition,
    const wxString& message)
{
    ADD_FAILURE_AT(file.utf8_str(), line)
        << "wx assert in " << function << ": " << condition << " " << message;
}

// Fails a test that ended with dialogs still expected, and forgets them for the next test.
class LeftoverDialogs : public testing::EmptyTestEventListener {
    void OnTestEnd(const testing::TestInfo&) override
    {
        std::deque<Expectation> left;
        {
            const std::lock_guard lock(expectedLock);
            left.swap(expected);
        }
        for (const Expectation& e : left)
            ADD_FAILURE() << "expected modal dialog never shown: " << e.what;
    }
};

class TestApp : public wxApp {
public:
    // The base OnInit would parse the test's command line.
    bool OnInit() override { return true; }
};

} // namespace

namespace guitest {

void ExpectDialog(const wxString& what, DialogMatcher matcher)
{
    const std::lock_guard lock(expectedLock);
    expected.push_back({what, std::move(matcher)});
}

void ExpectChoice(int index, int* seen)
{
    ExpectModal<wxSingleChoiceDialog>([index, seen](wxSingleChoiceDialog& dialog) {
        if (seen)
            *seen = dialog.GetSelection();
        dialog.SetSelection(index);
        return wxID_OK;
    });
}

void ExpectChoiceCancelled()
{
    ExpectModal<wxSingleChoiceDialog>([](wxSingleChoiceDialog&) { return wxID_CANCEL; });
}

void ExpectMessageBox(const wxString& message, const wxString& caption, int answerId)
{
    ExpectModal<wxMessageDialogBase>([message, caption, answerId](wxMessageDialogBase& box) {
        EXPECT_EQ(box.GetMessage().utf8_string(), message.utf8_string());
        EXPECT_EQ(box.GetCaption().utf8_string(), caption.utf8_string());
        return answerId;
    });
}

int PendingDialogs()
{
    const std::lock_guard lock(expectedLock);
    return static_cast<int>(expected.size());
}

void RunPendingEvents()
{
    wxTheApp->ProcessPendingEvents();
    wxTheApp->ProcessIdle();
}

} // namespace guitest

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    // Our listener goes before the printer, so its failures are reported with the test.
    testing::TestEventListeners& listeners = testing::UnitTest::GetInstance()->listeners();
    testing::TestEventListener* printer = listeners.Release(listeners.default_result_printer());
    listeners.Append(new LeftoverDialogs);
    if (printer)
        listeners.Append(printer);

    setenv("NO_AT_BRIDGE", "1", 0); // no accessibility-bus waits under Xvfb
    setenv("GDK_BACKEND", "x11", 0);
    wxSetAssertHandler(FailOnAssert);
    wxApp::SetInstance(new TestApp);
    wxInitializer initializer(argc, argv);
    if (!initializer.IsOk() || !wxTheApp->CallOnInit())
        return 1;
    delete wxLog::SetActiveTarget(new FailingLog);
    ScriptedDialogs dialogs;
    dialogs.Register();
    guitest::RunPendingEvents(); // the application's event lookup is built on the GUI thread

    const int result = RUN_ALL_TESTS();
    const std::vector<wxWindow*> leftWindows(wxTopLevelWindows.begin(), wxTopLevelWindows.end());
    for (wxWindow* window : leftWindows)
        window->Destroy();
    guitest::RunPendingEvents();
    wxTheApp->OnExit();
    return result;
}
