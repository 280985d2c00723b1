#pragma once

// The About content shared by the start-up splash frame and the About dialog: a picture as the
// background, the caller's text, a licence note, two links to the maker's web pages and OK.
// GUI thread only.

#include <functional>

#include <wx/bitmap.h>
#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/stattext.h>
#include <wx/translation.h>

// Addresses the two links show and open.
inline constexpr const char* FirstWebPage = "https://pelorin.example.org/";
inline constexpr const char* SecondWebPage = "https://pelorin.example.org/downloads/";

// Opens a web page in the user's browser; the result is ignored. Tests replace it.
// The text block of the About box and the splash frame: the program's self-designation, the
// rights holder and the version.
inline constexpr char AboutText[] = wxTRANSLATE("Tamberlo\n(c) The Pelorin developers\nVersion 0.1");

using WebPageOpener = std::function<void(const wxString& address)>;
// Installs `opener` (an empty one restores the system browser) and returns the one before.
WebPageOpener SetWebPageOpener(WebPageOpener opener);

// A label that turns a left-button press into a TextClickedEvent from itself.
class mouseStaticText : public wxStaticText {
public:
    mouseStaticText(wxWindow* parent, wxWindowID id, const wxString& label);

private:
    void OnLeftDown(wxMouseEvent& event);
};

// The window title: "About" for an empty one.
wxString AboutTitle(const wxString& title);

class AboutBase {
public:
    static constexpr int OkButtonId = 1;
    static constexpr int FirstLinkId = 2;
    static constexpr int SecondLinkId = 3;

    AboutBase() = default;
    AboutBase(const AboutBase&) = delete;
    AboutBase& operator=(const AboutBase&) = delete;

    // Builds the content as children of `window`; takes the parent's icon when there is a parent.
    void Build(wxWindow* parent, wxWindow* window);
    // Grows the window to hold its whole content, then lays it out; never shrinks it.
    static void FitContent(wxWindow& window);
    // Draws the picture at the origin, or clears the window when there is none.
    void PaintBackground(wxWindow& window);

    wxStaticText* ContentText = nullptr;
    wxStaticText* NoteText = nullptr;
    mouseStaticText* FirstLink = nullptr;
    mouseStaticText* SecondLink = nullptr;
    wxButton* OkButton = nullptr;
    wxBitmap Picture; // invalid when "ballshow.bmp" could not be loaded
};

// The About box of the Help menu, shown modally by its caller.
class AboutDialog : public AboutBase, public wxDialog {
public:
    // An empty title gives "About".
    AboutDialog(wxWindow* parent, const wxString& title);
    void SetText(const wxString& text);

private:
    void OnPaint(wxPaintEvent& event);
    void OnOk(wxCommandEvent& event);
    void OnLinkClicked(wxCommandEvent& event);

    wxDECLARE_EVENT_TABLE();
};
