#include "ui/DialogHelpers.h"

#include <algorithm>

#include <wx/choicdlg.h>
#include <wx/font.h>
#include <wx/listbox.h>

namespace {

// What a window manager's title bar holds besides the title: the icon and the window buttons.
constexpr int TitleBarDecorationWidth = 160; // pixels

// Widens the dialog, when needed, so that its title bar shows the whole title. The client size is
// set: before the dialog is first shown the window manager's frame is not known yet, and an outer
// size set now would later lose the title bar's height from the client area, squeezing the list.
void FitTitle(wxDialog& dialog)
{
    const wxFont titleFont = dialog.GetFont().Bold();
    int titleWidth = 0;
    dialog.GetTextExtent(dialog.GetTitle(), &titleWidth, nullptr, nullptr, nullptr, &titleFont);
    const wxSize client = dialog.GetClientSize();
    const int width = std::max(client.x, titleWidth + TitleBarDecorationWidth);
    if (width == client.x)
        return;
    dialog.SetClientSize(width, client.y);
    dialog.Centre();
}

// A list box never smaller than the toolkit lets it be. Its own estimate counts rows only, while
// the toolkit's list always shows a vertical scrollbar, which is longer than a list of two or three
// rows: allocated less, the toolkit reports a failed assertion on stderr.
class ListBoxAtLeastItsScrollbar : public wxListBox {
public:
    ListBoxAtLeastItsScrollbar(wxWindow* parent, int count, const wxString* strings, long style)
    {
        // Created here, not by the base constructor, so that the first best size is this class's.
        Create(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, count, strings, style);
    }

protected:
    wxSize DoGetBestSize() const override
    {
        wxSize best = wxListBox::DoGetBestSize();
        best.IncTo(GTKGetPreferredSize(m_widget));
        return best;
    }
};

// The toolkit's single-choice dialog around that list box.
class ChoiceDialog : public wxSingleChoiceDialog {
public:
    ChoiceDialog(const wxString& message, const wxString& caption, int count, const wxString* strings)
    {
        // Created here, not by the base constructor, so that the list comes from CreateList below.
        Create(nullptr, message, caption, count, strings, nullptr, wxCHOICEDLG_STYLE, wxDefaultPosition);
    }

protected:
    wxListBoxBase* CreateList(int count, const wxString* strings, long style) override
    {
        auto* list = new ListBoxAtLeastItsScrollbar(this, count, strings, style);
        // The base dialog's table answers a double click on its own list's id only.
        Bind(wxEVT_LISTBOX_DCLICK, &ChoiceDialog::OnListBoxDClick, this, list->GetId());
        return list;
    }
};

} // namespace

int ChooseFromList(
    const wxArrayString& list, const wxString& message, const wxString& caption, int preselected)
{
    std::vector<wxString> strings;
    const int count = CopyStringArray(list, strings);
    return ShowSingleChoiceDialog(message, caption, count, strings.data(), preselected);
}

int ShowSingleChoiceDialog(
    const wxString& message, const wxString& caption, int count, const wxString* strings, int preselected)
{
    ChoiceDialog dialog(message, caption, count, strings);
    FitTitle(dialog);
    // An index past the list would trip the toolkit's range check; it keeps the default instead.
    if (preselected >= 0 && preselected < count)
        dialog.SetSelection(preselected);
    if (dialog.ShowModal() != wxID_OK)
        return -1;
    return dialog.GetSelection();
}

int CopyStringArray(const wxArrayString& list, std::vector<wxString>& strings)
{
    strings.assign(list.begin(), list.end());
    return static_cast<int>(strings.size());
}
