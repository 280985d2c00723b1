/*
 * Builds a property frame dialog for one registered page and one unregistered page, then checks
 * its caption, its parent and its notebook tabs. The registered page is titled with its registered
 * name, and the unregistered page is titled with its CLSID in string form.
 */
#include "platform/wx/PropertyFrameDialog.h"

#include <gtest/gtest.h>
#include <wx/frame.h>
#include <wx/notebook.h>
#include <wx/stattext.h>
#include <wx/window.h>

namespace {

constexpr CLSID PageA {0x0A0A0A0A, 1, 1, {1, 1, 1, 1, 1, 1, 1, 1}};
constexpr CLSID PageUnknown {0x0B0B0B0B, 2, 2, {2, 2, 2, 2, 2, 2, 2, 2}};

TEST(PropertyFrameDialog, OneTabPerPageUnderTheCaption)
{
    // Starts at a non-null value, so the later null check also shows that the page factory was
    // called.
    IUnknown* seenObject = reinterpret_cast<IUnknown*>(1);
    RegisterPropertyPage(PageA, "Picture", [&seenObject](wxWindow* parent, IUnknown* object) {
        seenObject = object;
        return new wxStaticText(parent, wxID_ANY, "page A");
    });
    auto* owner = new wxFrame(nullptr, wxID_ANY, "owner");
    const CLSID pages[] = {PageA, PageUnknown};
    const PropertyFrameRequest request {owner, 0, 0, L"Camera Properties", 0, nullptr, 2, pages, 1024};
    std::unique_ptr<wxDialog> dialog = MakePropertyFrameDialog(request);
    EXPECT_EQ(dialog->GetTitle(), "Camera Properties");
    EXPECT_EQ(dialog->GetParent(), owner);
    wxNotebook* notebook = nullptr;
    for (wxWindow* child : dialog->GetChildren())
        if (!notebook)
            notebook = dynamic_cast<wxNotebook*>(child);
    ASSERT_NE(notebook, nullptr);
    ASSERT_EQ(notebook->GetPageCount(), 2u);
    EXPECT_EQ(notebook->GetPageText(0), "Picture");
    EXPECT_TRUE(notebook->GetPageText(1).StartsWith("{0B0B0B0B-"));
    EXPECT_EQ(seenObject, nullptr); // no object was given
    // The dialog is destroyed before its owner. PageA is then registered again with an empty name
    // and factory, because the lambda holds a reference to seenObject.
    dialog.reset();
    owner->Destroy();
    RegisterPropertyPage(PageA, "", {});
}

} // namespace
