// Test main for the gui tests: a wx application object without a main loop; a wx assert fails the
// running test.
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/init.h>

namespace {

class TestApp : public wxApp {
public:
    bool OnInit() override { return true; }
    void OnAssertFailure(const wxChar* file, int line, const wxChar* function, const wxChar* condition,
                         const wxChar* message) override
    {
        ADD_FAILURE() << "wx assert at " << wxString(file) << ":" << line << " in " << wxString(function)
                      << ": " << wxString(condition) << " " << wxString(message);
    }
};

}  // namespace

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    wxApp::SetInstance(new TestApp);
    wxInitializer initializer(argc, argv);
    if (!initializer.IsOk() || !wxTheApp->CallOnInit())
        return 1;
    const int result = RUN_ALL_TESTS();
    wxTheApp->OnExit();
    return result;
}
