#include "ui/DialogHelpers.h"

#include <algorithm>

#include <wx/choicdlg.h>
#include <wx/font.h>

namespace {

// What a window manager's title bar holds besides the title: the icon and the window buttons.
constexpr int TitleBarDecorationWidth = 160; // pixels

// Widens the dialog, when needed, so that its title bar shows the whole title.
void FitTitle(wxDialog& dialog)
{
    const wxFont titleFont = dialog.GetFont().Bold();
    int titleWidth = 0;
    dialog.GetTextExtent(dialog.GetTitle(), &titleWidth, nullptr, nullptr, nullptr, &titleFont);
    const wxSize size = dialog.GetSize();
    const int width = std::max(size.x, titleWidth + TitleBarDecorationWidth);
    if (width == size.x)
        return;
    dialog.SetSize(width, size.y);
    dialog.Centre();
}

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
    wxSingleChoiceDialog dialog(
        nullptr, message, caption, count, strings, nullptr, wxCHOICEDLG_STYLE, wxDefaultPosition);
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
