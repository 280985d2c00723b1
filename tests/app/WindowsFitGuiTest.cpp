// Every top-level window of the program, opened as the program opens it, is large enough for its
// controls under the toolkit's own fonts and themes: checked on the window's layout and on a
// screenshot of it.
#include "app/PelorinMainFrame.h"

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/button.h>
#include <wx/fileconf.h>
#include <wx/intl.h>
#include <wx/menu.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/statusbr.h>
#include <wx/textctrl.h>
#include <wx/toplevel.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <set>
#include <string>
#include <thread>

#include <unistd.h>

#include "app/AboutDialog.h"
#include "app/CameraPreview.h"
#include "app/PlotGraphFrame.h"
#include "app/PlotHistogram.h"
#include "app/SplashFrame.h"
#include "app/VideoSetting.h"
#include "camera/CameraDriver.h"
#include "platform/synthetic/SyntheticCaptureFilter.h"
#include "platform/synthetic/SyntheticDevices.h"
#include "support/GuiTest.h"
#include "support/Screenshot.h"
#include "support/SyntheticCameras.h"
#include "ProgramState.h"
#include "ui/WindowRegister.h"

namespace {

// The main window as the program's start-up makes it.
constexpr const char* MainTitle = "Orvelle app 32";
constexpr int MainWidth = 600;
constexpr int MainHeight = 500;
constexpr auto FindLimit = std::chrono::seconds(10);
constexpr auto SettleTime = std::chrono::milliseconds(300);
constexpr auto SettleStep = std::chrono::milliseconds(20);

SyntheticCameraConfig Camera(const wchar_t* name)
{
    constexpr int Width = 320, Height = 240;
    return ManualCamera({ModeOf(MEDIASUBTYPE_RGB24, Width, Height)}, name);
}

// Lets the toolkit map, size and paint what was shown.
void Settle(wxTopLevelWindow& window)
{
    const auto end = std::chrono::steady_clock::now() + SettleTime;
    while (std::chrono::steady_clock::now() < end) {
        wxTheApp->Yield(true);
        window.Update();
        std::this_thread::sleep_for(SettleStep);
    }
    wxTheApp->Yield(true);
}

// Controls that draw something of their own: a blank rectangle means they were not drawn.
bool DrawsContent(wxWindow& window)
{
    if (dynamic_cast<wxButton*>(&window) || dynamic_cast<wxTextCtrl*>(&window)
        || dynamic_cast<wxStatusBar*>(&window))
        return true;
    const auto* label = dynamic_cast<wxStaticText*>(&window);
    return label && !label->GetLabel().empty();
}

bool OneColour(const RgbImage& picture, const wxRect& area)
{
    const unsigned char* first = picture.At(area.x, area.y);
    for (int y = area.y; y < area.y + area.height; ++y)
        for (int x = area.x; x < area.x + area.width; ++x)
            if (!std::equal(first, first + 3, picture.At(x, y)))
                return false;
    return true;
}

std::string Describe(wxWindow& window)
{
    std::string text = wxString(window.GetClassInfo()->GetClassName()).utf8_string();
    if (const wxString label = window.GetLabel(); !label.empty())
        text += " \"" + label.utf8_string() + "\"";
    return text;
}

// The window's visible descendants each lie inside its client area (the frame's bars inside the
// window) and each control is drawn in the screenshot.
void ExpectHoldsItsControls(wxTopLevelWindow& window)
{
    ASSERT_TRUE(window.IsShown());
    Settle(window);
    const std::string id = FindWindowByTitle(getpid(), window.GetTitle().utf8_string(), FindLimit);
    ASSERT_FALSE(id.empty()) << "no single visible window titled " << window.GetTitle();
    Settle(window); // paints what the mapping exposed
    if (wxSizer* sizer = window.GetSizer()) {
        const wxSize needed = sizer->GetMinSize();
        const wxSize client = window.GetClientSize();
        EXPECT_GE(client.x, needed.x) << "client width short of the sizer's minimum";
        EXPECT_GE(client.y, needed.y) << "client height short of the sizer's minimum";
    }

    const RgbImage shot = CaptureWindow(id);
    ASSERT_GT(shot.width, 0u) << "screenshot failed";
    EXPECT_EQ(wxSize(static_cast<int>(shot.width), static_cast<int>(shot.height)), window.GetSize());

    // Everything below is in the window's (and the screenshot's) coordinates.
    const wxPoint windowOrigin = window.GetScreenPosition();
    const wxRect clientArea(window.ClientToScreen(wxPoint(0, 0)) - windowOrigin, window.GetClientSize());
    const wxRect wholeWindow(wxPoint(0, 0), window.GetSize());
    std::set<const wxWindow*> bars;
    if (auto* frame = dynamic_cast<wxFrame*>(&window))
        bars = {frame->GetStatusBar(), frame->GetMenuBar()};

    const std::function<void(wxWindow&)> visit = [&](wxWindow& parent) {
        for (wxWindow* child : parent.GetChildren()) {
            if (!child->IsShown() || child->IsTopLevel())
                continue;
            SCOPED_TRACE(Describe(*child));
            const wxRect rect(child->GetScreenPosition() - windowOrigin, child->GetSize());
            const wxRect& room = bars.count(child) ? wholeWindow : clientArea;
            EXPECT_TRUE(room.Contains(rect))
                << "control at " << rect.x << "," << rect.y << " size " << rect.width << "x" << rect.height
                << " outside " << room.x << "," << room.y << " size " << room.width << "x" << room.height;
            const wxRect visible = rect.Intersect(wholeWindow);
            if (DrawsContent(*child)) {
                EXPECT_TRUE(visible.IsEmpty() || !OneColour(shot, visible)) << "control not drawn";
            }
            visit(*child);
        }
    };
    visit(window);
}

// The program's set-up: two synthetic cameras chosen by the configuration, opened as start-up
// opens them, a main window over them showing a frame of each.
class WindowsFitTest : public testing::Test {
protected:
    void SetUp() override
    {
        wxConfigBase::Get(false)->Write("/camera1/CameraDriver", "#0 Camera: Synthetic 1");
        wxConfigBase::Get(false)->Write("/camera2/CameraDriver", "#1 Camera: Synthetic 2");
        OpenCameras(&GlobalCamRtExec(), OpenCameraOne | OpenCameraTwo);
        frame_ = new PelorinMainFrame(MainTitle, wxDefaultPosition, wxSize(MainWidth, MainHeight));
        for (size_t camera = 0; camera < cameras_.CameraCount(); ++camera)
            if (SyntheticCaptureFilter* filter = cameras_.BoundFilter(camera))
                filter->DeliverFrames(1);
        frame_->Pump().Run();
    }
    void TearDown() override
    {
        frame_->Destroy();
        guitest::RunPendingEvents();
    }
    void Command(int id)
    {
        wxCommandEvent command(wxEVT_MENU, id);
        frame_->ProcessWindowEvent(command);
    }

    // The one window the register lists, or null.
    template <class Window> static wxTopLevelWindow* OnlyOpen(const WindowRegister<Window>& list)
    {
        return list.Windows().size() == 1 ? list.Windows().front() : nullptr;
    }

    SyntheticCameraRegistration cameras_ {{Camera(L"Synthetic 1"), Camera(L"Synthetic 2")}};
    ProgramState program_;
    PelorinMainFrame* frame_ = nullptr;
};

TEST_F(WindowsFitTest, EveryWindowHoldsItsControls)
{
    if (!RequireOracle(Xdotool) || !RequireOracle(ImageMagickImport))
        return;
    const OwnWindowPixels ownPixels; // other tests' windows may lie over ours
    const struct {
        const char* name;
        std::function<wxTopLevelWindow*()> open; // opens and shows the window as the program does
    } windows[] = {
        {"main window",
            [this] {
                frame_->Show();
                return frame_;
            }},
        {"splash frame",
            [this] {
                auto* splash = new AboutFrame(_("About Orvelle"), frame_);
                // Its close timer must not take it down while it is being looked at.
                splash->Bind(
                    wxEVT_TIMER, [](wxTimerEvent&) {}, AboutFrame::CloseTimerId);
                splash->SetText(AboutText);
                splash->Layout();
                splash->Show();
                return splash;
            }},
        {"About dialog",
            [this] {
                // Built as the Help command builds it, shown without its modal loop.
                auto* about = new AboutDialog(frame_, _("About Orvelle"));
                about->SetText(AboutText);
                about->Layout();
                about->Show();
                return about;
            }},
        {"frame-rate chart",
            [this] {
                Command(IdChartFrameRate);
                return OnlyOpen(ChartFrameList);
            }},
        {"camera settings",
            [this] {
                Command(IdSettingsCamera1);
                return OnlyOpen(VideoSettingList);
            }},
        {"histogram",
            [this] {
                Command(IdHistogram1);
                return OnlyOpen(HistogramList);
            }},
    };
    for (const auto& w : windows) {
        SCOPED_TRACE(w.name);
        wxTopLevelWindow* window = w.open();
        ASSERT_NE(window, nullptr);
        ExpectHoldsItsControls(*window);
        if (window == frame_)
            frame_->Hide();
        else
            window->Destroy();
        guitest::RunPendingEvents();
    }
}

} // namespace
