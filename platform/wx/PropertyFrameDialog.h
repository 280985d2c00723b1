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

// A page that changes its object as soon as the user changes one of its controls, and can take
// those changes back: a dialog that ends with anything but OK gives the object every value the
// page opened with. Pages made by a factory derive from it as well as from their window class.
class RevertiblePropertyPage {
public:
    // Sets every value the page shows back to what it was when the page was made.
    virtual void RestoreOpeningValues() = 0;

protected:
    ~RevertiblePropertyPage() = default;
};

// Registers (or with an empty factory removes) the page behind a page CLSID.
void RegisterPropertyPage(REFCLSID page, const wxString& title, PropertyPageFactory factory);

// The dialog for a request; a page without a registration gets a tab saying so.
std::unique_ptr<wxDialog> MakePropertyFrameDialog(const PropertyFrameRequest& request);

// Shows a dialog of MakePropertyFrameDialog modally and returns its answer; any answer but wxID_OK
// (Cancel, Escape, the close box) restores the opening values of each revertible page.
int ShowPropertyFrameDialog(wxDialog& dialog);

// Makes OleCreatePropertyFrame show the dialog (modal to the owner, a wxWindow*).
void InstallPropertyFrameDialog();
