/*
 * Keeps a registry from page CLSIDs to titles and factories, and builds the property frame from it
 * as a wxDialog with one notebook tab per requested page. Pages() is a function-local static,
 * built on first use. ShowPropertyFrameDialog runs the dialog modally and, on any answer but OK,
 * asks each page that is also a RevertiblePropertyPage to restore its opening values.
 * InstallPropertyFrameDialog joins the two behind SetPropertyFrameHandler.
 */
#include "platform/wx/PropertyFrameDialog.h"

#include <wx/notebook.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/translation.h>

#include <cstring>
#include <map>
#include <tuple>

namespace {

struct PageEntry {
    wxString title;
    PropertyPageFactory factory;
};

struct GuidLess {
    // Byte order rather than field order, but consistent, and two GUIDs compare equal exactly when
    // their bytes match.
    bool operator()(const GUID& a, const GUID& b) const { return std::memcmp(&a, &b, sizeof a) < 0; }
};

std::map<CLSID, PageEntry, GuidLess>& Pages()
{
    static std::map<CLSID, PageEntry, GuidLess> pages;
    return pages;
}

wxString GuidText(const GUID& id)
{
    return wxString::Format("{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", id.Data1, id.Data2,
        id.Data3, id.Data4[0], id.Data4[1], id.Data4[2], id.Data4[3], id.Data4[4], id.Data4[5], id.Data4[6],
        id.Data4[7]);
}

wxWindow* MissingPage(wxWindow* parent, const GUID& page)
{
    auto* panel = new wxPanel(parent);
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(new wxStaticText(panel, wxID_ANY, _("No settings page ") + GuidText(page)), 0, wxALL, 10);
    panel->SetSizer(sizer);
    return panel;
}

} // namespace

void RegisterPropertyPage(REFCLSID page, const wxString& title, PropertyPageFactory factory)
{
    // Registering a CLSID again replaces its entry.
    if (factory)
        Pages()[page] = {title, std::move(factory)};
    else
        Pages().erase(page);
}

std::unique_ptr<wxDialog> MakePropertyFrameDialog(const PropertyFrameRequest& request)
{
    auto* owner = static_cast<wxWindow*>(request.owner);
    auto dialog = std::make_unique<wxDialog>(owner, wxID_ANY,
        request.caption ? wxGetTranslation(wxString(request.caption)) : wxString(), wxDefaultPosition,
        wxDefaultSize, wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER);
    auto* notebook = new wxNotebook(dialog.get(), wxID_ANY);
    // Only the first object reaches the factories; with none they get null.
    IUnknown* object = request.objectCount > 0 ? request.objects[0] : nullptr;
    for (ULONG i = 0; i < request.pageCount; ++i) {
        const auto found = Pages().find(request.pages[i]);
        if (found == Pages().end()) {
            notebook->AddPage(MissingPage(notebook, request.pages[i]), GuidText(request.pages[i]));
            continue;
        }
        wxWindow* page = found->second.factory(notebook, object);
        // A factory that returns null still gets a tab, under its registered title.
        notebook->AddPage(
            page ? page : MissingPage(notebook, request.pages[i]), wxGetTranslation(found->second.title));
    }
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(notebook, 1, wxEXPAND | wxALL, 5);
    sizer->Add(dialog->CreateButtonSizer(wxOK | wxCANCEL), 0, wxEXPAND | wxALL, 5);
    dialog->SetSizerAndFit(sizer);
    return dialog;
}

int ShowPropertyFrameDialog(wxDialog& dialog)
{
    const int answer = dialog.ShowModal();
    if (answer == wxID_OK)
        return answer;
    // The notebook is a direct child of the dialog; the cross-cast finds pages that derive from
    // both a window class and RevertiblePropertyPage.
    for (wxWindow* child : dialog.GetChildren()) {
        auto* notebook = dynamic_cast<wxNotebook*>(child);
        for (size_t i = 0; notebook && i < notebook->GetPageCount(); ++i)
            if (auto* page = dynamic_cast<RevertiblePropertyPage*>(notebook->GetPage(i)))
                page->RestoreOpeningValues();
    }
    return answer;
}

void InstallPropertyFrameDialog()
{
    SetPropertyFrameHandler([](const PropertyFrameRequest& request) {
        std::unique_ptr<wxDialog> dialog = MakePropertyFrameDialog(request);
        ShowPropertyFrameDialog(*dialog);
        // Returns S_OK whatever button ended the dialog.
        return S_OK;
    });
}
