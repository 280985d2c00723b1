#pragma once

#include <wx/frame.h>
#include <wx/timer.h>

#include "app/AboutDialog.h"

// The borderless splash frame: closes itself at the first timer tick or a click on it.
class AboutFrame : public AboutBase, public wxFrame {
public:
    static constexpr int CloseTimerId = 4;
    static constexpr int ShowMilliseconds = 3000;

    // An empty title gives "About".
    AboutFrame(const wxString& title, wxWindow* parent);
    void SetText(const wxString& text);

    void OnCloseTimer(wxTimerEvent& event);
    void OnLeftDown(wxMouseEvent& event);

private:
    void OnPaint(wxPaintEvent& event);

    wxTimer closeTimer_;

    wxDECLARE_EVENT_TABLE();
};
