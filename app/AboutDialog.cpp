#include "app/AboutDialog.h"

#include <algorithm>
#include <initializer_list>
#include <utility>

#include <wx/dcclient.h>
#include <wx/dcmemory.h>
#include <wx/intl.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/utils.h>

#include "ui/OwnEvents.h"
#include "ui/ResourceLoaders.h"

namespace {

constexpr int DialogWidth = 299;
constexpr int DialogHeight = 402;
constexpr int PictureSide = 180;
constexpr int BallBottom = 250; // the first row of the picture below its light ball
constexpr int TextMargin = 4;
constexpr int SideSpacerWidth = 10;
constexpr int SideSpacerProportion = 512;
constexpr int ContentProportion = 8704;
constexpr int ButtonGap = 20;
constexpr int LinkGap = 5;
constexpr int FillerProportion = 1024;
constexpr int BottomGap = 7;
constexpr long CentredTransparent = wxTRANSPARENT_WINDOW | wxALIGN_CENTRE_HORIZONTAL;

WebPageOpener& CurrentOpener()
{
    static WebPageOpener opener;
    return opener;
}

void OpenWebPage(const wxString& address)
{
    if (CurrentOpener())
        CurrentOpener()(address);
    else
        wxLaunchDefaultBrowser(address);
}

} // namespace

WebPageOpener SetWebPageOpener(WebPageOpener opener)
{
    return std::exchange(CurrentOpener(), std::move(opener));
}

mouseStaticText::mouseStaticText(wxWindow* parent, wxWindowID id, const wxString& label)
    : wxStaticText(parent, id, label, wxDefaultPosition, wxDefaultSize, CentredTransparent, "staticText")
{
    Bind(wxEVT_LEFT_DOWN, &mouseStaticText::OnLeftDown, this);
}

void mouseStaticText::OnLeftDown(wxMouseEvent&)
{
    SendOwnEvent(*this, TextClickedEvent);
}

wxString AboutTitle(const wxString& title)
{
    return title.empty() ? _("About") : title;
}

void AboutBase::Build(wxWindow* parent, wxWindow* window)
{
    auto* column = new wxBoxSizer(wxVERTICAL);
    NoteText = new wxStaticText(window, wxID_ANY,
        _("Free for private and educational use.\nNo warranty of any kind is given."), wxDefaultPosition,
        wxDefaultSize, CentredTransparent);
    column->Add(NoteText, 0, wxEXPAND | wxLEFT | wxRIGHT, TextMargin);
    FirstLink = new mouseStaticText(window, FirstLinkId, FirstWebPage);
    SecondLink = new mouseStaticText(window, SecondLinkId, SecondWebPage);

    auto* row = new wxBoxSizer(wxHORIZONTAL);
    row->Add(SideSpacerWidth, 0, SideSpacerProportion);
    OkButton = new wxButton(window, OkButtonId, _("OK"));
    row->Add(OkButton, 0);
    row->Add(ButtonGap, ButtonGap);
    // The text stands on a white box with a margin of its own.
    auto* box = new wxPanel(window);
    box->SetBackgroundColour(wxColour(255, 255, 255));
    ContentText = new wxStaticText(box, wxID_ANY, "", wxDefaultPosition, wxDefaultSize, CentredTransparent);
    auto* boxSizer = new wxBoxSizer(wxVERTICAL);
    boxSizer->Add(ContentText, 1, wxEXPAND | wxALL, TextMargin);
    box->SetSizer(boxSizer);
    row->Add(box, ContentProportion);
    row->Add(SideSpacerWidth, 0, SideSpacerProportion);

    // The links stand below the ball, on the picture's dark blue.
    column->Add(PictureSide, std::max(0, BallBottom - NoteText->GetBestSize().y));
    column->Add(FirstLink, 0, wxALIGN_CENTRE_HORIZONTAL);
    column->Add(LinkGap, LinkGap);
    column->Add(SecondLink, 0, wxALIGN_CENTRE_HORIZONTAL);
    column->Add(0, LinkGap, FillerProportion);
    column->Add(row, 0);
    column->Add(0, BottomGap);
    window->SetSizer(column);

    LoadBitmapSearch("ballshow.bmp", &Picture);
    auto* topLevel = dynamic_cast<wxTopLevelWindow*>(window);
    if (auto* parentTopLevel = dynamic_cast<wxTopLevelWindow*>(parent); parentTopLevel && topLevel)
        topLevel->SetIcons(parentTopLevel->GetIcons());
    ContentText->SetBackgroundColour(wxColour(255, 255, 255));
    ContentText->SetForegroundColour(wxColour(0, 0, 0));
    // The texts standing on the picture are light, as its dark blue needs.
    for (wxStaticText* onPicture : std::initializer_list<wxStaticText*> {NoteText, FirstLink, SecondLink})
        onPicture->SetForegroundColour(wxColour(255, 255, 255));
    window->SetAutoLayout(true);
    FitContent(*window);
}

void AboutBase::FitContent(wxWindow& window)
{
    // Toolkit fonts may need more room than the fixed size gives; the size stays the floor.
    // The whole size is set: a client size given to a dialog not yet shown is lost on GTK.
    wxSize client = window.GetClientSize();
    client.IncTo(window.GetSizer()->GetMinSize());
    window.SetSize(window.ClientToWindowSize(client));
    window.Layout();
}

void AboutBase::PaintBackground(wxWindow& window)
{
    wxPaintDC dc(&window);
    if (!Picture.IsOk()) {
        dc.Clear();
        return;
    }
    dc.DrawBitmap(Picture, 0, 0, false);
    // A window that texts made larger than the picture continues its last column and row, so
    // the light texts keep their dark ground.
    const wxSize client = window.GetClientSize();
    const int width = Picture.GetWidth(), height = Picture.GetHeight();
    wxMemoryDC source;
    source.SelectObjectAsSource(Picture);
    if (client.x > width)
        dc.StretchBlit(width, 0, client.x - width, client.y, &source, width - 1, 0, 1, height);
    if (client.y > height)
        dc.StretchBlit(0, height, width, client.y - height, &source, 0, height - 1, width, 1);
}

wxBEGIN_EVENT_TABLE(AboutDialog, wxDialog) EVT_PAINT(AboutDialog::OnPaint) EVT_BUTTON(AboutBase::OkButtonId,
    AboutDialog::OnOk) EVT_COMMAND(AboutBase::FirstLinkId, TextClickedEvent, AboutDialog::OnLinkClicked)
    EVT_COMMAND(AboutBase::SecondLinkId, TextClickedEvent, AboutDialog::OnLinkClicked) wxEND_EVENT_TABLE()

        AboutDialog::AboutDialog(wxWindow* parent, const wxString& title)
    : wxDialog(parent, wxID_ANY, AboutTitle(title), wxDefaultPosition, wxSize(DialogWidth, DialogHeight),
        wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX, "dialog")
{
    Build(parent, this);
    // Escape closes the box as OK does (the toolkit's own Escape looks for a Cancel button).
    Bind(wxEVT_CHAR_HOOK, [this](wxKeyEvent& key) {
        if (key.GetKeyCode() == WXK_ESCAPE)
            Close(true);
        else
            key.Skip();
    });
}

void AboutDialog::SetText(const wxString& text)
{
    ContentText->SetLabelText(text);
    FitContent(*this);
}

void AboutDialog::OnPaint(wxPaintEvent&)
{
    PaintBackground(*this);
}

void AboutDialog::OnOk(wxCommandEvent&)
{
    Close(true);
}

void AboutDialog::OnLinkClicked(wxCommandEvent& event)
{
    OpenWebPage(event.GetId() == FirstLinkId ? FirstWebPage : SecondWebPage);
}
