/*
 * Shows each control of a V4L2 camera as one labelled row of a property page and writes every
 * change to the camera as soon as the user makes it. The constructor asks AddRow for one row per
 * entry of Controls(). AddRow builds the window for the control's kind, binds its event to
 * SetControl, and stores a Row holding the control, a callback that redraws the window, and the
 * value read at opening. The Defaults button runs SetDefaults, which writes each default and
 * redraws from a fresh read. The property frame calls RestoreOpeningValues when the dialog ends
 * with anything but OK.
 */
#include "platform/v4l2/wx/V4l2ControlsPage.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <vector>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/slider.h>
#include <wx/stattext.h>
#include <wx/translation.h>

#include "platform/com/ComPtr.h"
#include "platform/v4l2/V4l2CaptureFilter.h"
#include "platform/wx/PropertyFrameDialog.h"

namespace {

constexpr int Border = 6;
constexpr int SliderWidth = 240;

class V4l2ControlsPage : public wxPanel, public RevertiblePropertyPage {
public:
    V4l2ControlsPage(wxWindow* parent, ComPtr<IV4l2Camera> camera)
        : wxPanel(parent)
        , camera_(std::move(camera))
    {
        // Two columns, label then window; column 1 grows so the windows take the spare width.
        auto* grid = new wxFlexGridSizer(2, Border, Border);
        grid->AddGrowableCol(1);
        for (const V4l2Control& control : camera_->Controls())
            AddRow(grid, control);
        auto* outer = new wxBoxSizer(wxVERTICAL);
        // AddRow pushes one Row per control, so this note appears only when the camera lists no
        // controls.
        if (rows_.empty())
            outer->Add(new wxStaticText(this, wxID_ANY, _("This device has no controls.")), 0, wxALL, Border);
        outer->Add(grid, 1, wxEXPAND | wxALL, Border);
        auto* defaults = new wxButton(this, wxID_ANY, _("&Defaults"));
        defaults->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { SetDefaults(); });
        outer->Add(defaults, 0, wxALIGN_RIGHT | wxALL, Border);
        SetSizerAndFit(outer);
    }

    // Skips read-only controls and controls whose value could not be read at opening, and writes
    // only when a fresh read differs. A failed fresh read gives an empty optional, which differs
    // from any opening value, so the opening value is written then.
    void RestoreOpeningValues() override
    {
        for (const Row& row : rows_)
            if (!row.control.readOnly && row.opening && camera_->GetControl(row.control.id) != row.opening)
                camera_->SetControl(row.control.id, *row.opening);
    }

private:
    // One control's window: shows a value and reports the one chosen.
    struct Row {
        // A copy of the control; its id, readOnly flag and default are used after AddRow returns.
        V4l2Control control;
        // Sets the window to a device value without writing to the device: wx sends no event for
        // SetValue or SetSelection.
        std::function<void(int32_t)> show;
        std::optional<int32_t> opening; // the value the page opened with, when it could be read
    };

    void AddRow(wxFlexGridSizer* grid, const V4l2Control& control)
    {
        // Read once at opening; on failure the window shows the default, but opening stays empty
        // so RestoreOpeningValues leaves this control alone.
        const std::optional<int32_t> opening = camera_->GetControl(control.id);
        const int32_t value = opening.value_or(control.defaultValue);
        wxWindow* window = nullptr;
        std::function<void(int32_t)> show;
        const uint32_t id = control.id;
        switch (control.kind) {
        case V4l2Control::Kind::Integer: {
            // wxSlider needs its start value inside its range; with minimum 0 and maximum 255, a
            // read of 300 is shown as 255.
            auto* slider = new wxSlider(this, wxID_ANY, std::clamp(value, control.minimum, control.maximum),
                control.minimum, control.maximum, wxDefaultPosition, wxSize(SliderWidth, -1),
                wxSL_HORIZONTAL | wxSL_LABELS);
            // The control's step becomes the amount an arrow key moves the slider.
            slider->SetLineSize(control.step);
            // Fires for every slider event, so dragging writes the device over and over.
            slider->Bind(wxEVT_SLIDER,
                [this, slider, id](wxCommandEvent&) { camera_->SetControl(id, slider->GetValue()); });
            show = [slider](int32_t shown) { slider->SetValue(shown); };
            window = slider;
            break;
        }
        case V4l2Control::Kind::Boolean: {
            auto* box = new wxCheckBox(this, wxID_ANY, wxString());
            // Any nonzero value shows as checked; a click writes exactly 0 or 1.
            box->SetValue(value != 0);
            box->Bind(wxEVT_CHECKBOX,
                [this, box, id](wxCommandEvent&) { camera_->SetControl(id, box->GetValue() ? 1 : 0); });
            show = [box](int32_t shown) { box->SetValue(shown != 0); };
            window = box;
            break;
        }
        case V4l2Control::Kind::Menu:
        case V4l2Control::Kind::IntegerMenu: {
            auto* choice = new wxChoice(this, wxID_ANY);
            // Choice position i stands for items[i], so indexes and items stay in the same order.
            for (const auto& [item, text] : control.items)
                choice->Append(wxString::FromUTF8(text));
            const auto& items = control.items;
            // Maps a device value to its choice position by linear search. With items (0, "A") and
            // (2, "B"), value 2 gives 1; a value not in the list gives wxNOT_FOUND, which leaves
            // nothing selected.
            auto indexOf = [items](int32_t shown) {
                const auto found = std::find_if(
                    items.begin(), items.end(), [shown](const auto& item) { return item.first == shown; });
                return found == items.end() ? wxNOT_FOUND : static_cast<int>(found - items.begin());
            };
            choice->SetSelection(indexOf(value));
            // Holds its own copy of the items so that positions can still be turned into device
            // values later.
            choice->Bind(wxEVT_CHOICE, [this, choice, id, items](wxCommandEvent&) {
                const int selected = choice->GetSelection();
                if (selected != wxNOT_FOUND)
                    camera_->SetControl(id, items[static_cast<size_t>(selected)].first);
            });
            show = [choice, indexOf](int32_t shown) { choice->SetSelection(indexOf(shown)); };
            window = choice;
            break;
        }
        }
        grid->Add(
            new wxStaticText(this, wxID_ANY, wxString::FromUTF8(control.name)), 0, wxALIGN_CENTER_VERTICAL);
        // Inactive controls are disabled here, yet SetDefaults still writes them; only read-only
        // ones are skipped there.
        window->Enable(!control.readOnly && !control.inactive);
        grid->Add(window, 1, wxEXPAND);
        rows_.push_back({control, std::move(show), opening});
    }

    // Redraws from a read after each write, so the window shows what the device kept; if the read
    // fails, it shows the default.
    void SetDefaults()
    {
        for (const Row& row : rows_) {
            if (row.control.readOnly)
                continue;
            camera_->SetControl(row.control.id, row.control.defaultValue);
            row.show(camera_->GetControl(row.control.id).value_or(row.control.defaultValue));
        }
    }

    ComPtr<IV4l2Camera> camera_;
    std::vector<Row> rows_;
};

} // namespace

// Returns a plain note instead of a page when there is no object or it has no IV4l2Camera
// interface.
wxWindow* MakeV4l2ControlsPage(wxWindow* parent, IUnknown* object)
{
    ComPtr<IV4l2Camera> camera;
    if (object == nullptr || FAILED(object->QueryInterface(IID_IV4l2Camera, camera.PutVoid())))
        return new wxStaticText(parent, wxID_ANY, _("This device is not a video device."));
    return new V4l2ControlsPage(parent, std::move(camera));
}

void RegisterV4l2ControlsPage()
{
    // wxTRANSLATE only marks the title for translation; the dialog translates it when it builds
    // the tab.
    RegisterPropertyPage(CLSID_V4l2ControlsPage, wxTRANSLATE("Video device"), MakeV4l2ControlsPage);
}
