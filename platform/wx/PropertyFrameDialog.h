#pragma once

// OleCreatePropertyFrame as a modal wx dialog: the caption as title, one notebook tab per page,
// OK and Cancel. GUI thread only.

#include "platform/com/Com.h"

#include <wx/dialog.h>
#include <wx/string.h>

#include <functional>
#include <memory>

// Makes a page's panel for the first object of the frame; the dialog owns the window.
using PropertyPageFactory = std::function<wxWindow*(wxWindow* parent, IUnknown* object)>;

// Registers (or with an empty factory removes) the page behind a page CLSID.
void RegisterPropertyPage(REFCLSID page, const wxString& title, PropertyPageFactory factory);

// The dialog for a request; a page without a registration gets a tab saying so.
std::unique_ptr<wxDialog> MakePropertyFrameDialog(const PropertyFrameRequest& request);

// Makes OleCreatePropertyFrame show the dialog (modal to the owner, a wxWindow*).
void InstallPropertyFrameDialog();
