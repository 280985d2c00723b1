/*
 * Shows a fixed-size, borderless, stay-on-top frame centred on the screen that closes itself once,
 * either when its single-shot timer fires after ShowMilliseconds or on a left click on it, handing
 * painting and content layout to its base's helpers.
 */
#include "app/SplashFrame.h"

namespace {

constexpr int FrameWidth = 293;
constexpr int FrameHeight = 376;

} // namespace

wxBEGIN_EVENT_TABLE(AboutFrame, wxFrame) EVT_PAINT(AboutFrame::OnPaint)
    EVT_TIMER(AboutFrame::CloseTimerId, AboutFrame::OnCloseTimer) EVT_LEFT_DOWN(AboutFrame::OnLeftDown)
        wxEND_EVENT_TABLE()

            AboutFrame::AboutFrame(const wxString& title, wxWindow* parent)
    : wxFrame(parent, wxID_ANY, AboutTitle(title), wxDefaultPosition, wxSize(FrameWidth, FrameHeight),
        wxSIMPLE_BORDER | wxSTAY_ON_TOP | wxFRAME_NO_TASKBAR, "frame")
    , closeTimer_(this, CloseTimerId)
{
    Build(parent, this);
    Centre(wxBOTH);
    // StartOnce gives one tick only, so the timer closes the frame at most once.
    closeTimer_.StartOnce(ShowMilliseconds);
}

void AboutFrame::SetText(const wxString& text)
{
    ContentText->SetLabelText(text);
    // The frame is refitted after the label changes, so the new text decides its layout.
    FitContent(*this);
}

void AboutFrame::OnPaint(wxPaintEvent&)
{
    PaintBackground(*this);
}

void AboutFrame::OnCloseTimer(wxTimerEvent&)
{
    Close(true);
}

void AboutFrame::OnLeftDown(wxMouseEvent& event)
{
    if (event.LeftDown())
        Close(true);
}
