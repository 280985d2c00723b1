#include "ui/DialogHelpers.h"

#include <wx/choicdlg.h>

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
