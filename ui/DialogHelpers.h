#pragma once

// The single-choice dialog shared by camera selection and the video-mode dialog. GUI thread.

#include <wx/arrstr.h>
#include <wx/string.h>

#include <vector>

// Shows a modal single-choice dialog of the strings (no parent) with `preselected` selected when
// it is an index of the list; otherwise the toolkit's default (the first entry). Returns the
// chosen index, or -1 when the dialog is cancelled.
int ChooseFromList(
    const wxArrayString& list, const wxString& message, const wxString& caption, int preselected);

// The dialog itself, over `count` strings; same selection rule and result as ChooseFromList.
int ShowSingleChoiceDialog(
    const wxString& message, const wxString& caption, int count, const wxString* strings, int preselected);

// Copies the list into `strings` (replacing what it held) and returns the count.
int CopyStringArray(const wxArrayString& list, std::vector<wxString>& strings);
