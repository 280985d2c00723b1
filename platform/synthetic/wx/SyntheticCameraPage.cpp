/*
 * Builds the property page that edits a synthetic camera's scene through its ISyntheticScene
 * interface. The factory asks the given object for that interface and returns only a text label
 * when it is null or refuses. The page copies the scene settings once at construction. Each slider
 * then reads the camera's current settings, changes one field through its own apply function and
 * writes them straight back. RestoreOpeningValues puts the copied settings back.
 */
#include "platform/synthetic/wx/SyntheticCameraPage.h"

#include <algorithm>
#include <functional>

#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/slider.h>
#include <wx/stattext.h>
#include <wx/translation.h>

#include "platform/com/ComPtr.h"
#include "platform/synthetic/SyntheticCaptureFilter.h"
#include "platform/wx/PropertyFrameDialog.h"

namespace {

// Top of the radius slider; its bottom end 0 selects the automatic radius.
constexpr int LargestRadius = 100; // 0 = the automatic radius
constexpr int LargestSpeed = 20;
constexpr int Border = 6;

// The vertical speed keeps two thirds of the horizontal one, so the ball runs diagonally.
int VerticalSpeed(int speed)
{
    // Rounds 2/3 of the speed to the nearest integer, e.g. 3 gives 7 / 3 = 2 (the default speedY),
    // 20 gives 41 / 3 = 13, and 0 stays 0.
    return (2 * speed + 1) / 3;
}

class SyntheticCameraPage : public wxPanel, public RevertiblePropertyPage {
public:
    SyntheticCameraPage(wxWindow* parent, ComPtr<ISyntheticScene> scene)
        : wxPanel(parent)
        , scene_(std::move(scene))
        , opening_(scene_->GetScene())
    {
        const SceneSettings& settings = opening_;
        // Two columns, label then slider; only the slider column grows, so extra width goes to the
        // sliders.
        auto* grid = new wxFlexGridSizer(2, Border, Border);
        grid->AddGrowableCol(1);
        AddSlider(grid, wxTRANSLATE("Ball radius (0 = automatic)"), settings.ballRadius, 0, LargestRadius,
            [](SceneSettings& s, int v) { s.ballRadius = v; });
        // The slider shows the magnitude of speedX, so a negative speed set elsewhere appears as
        // positive, and moving it writes non-negative values to both speeds.
        AddSlider(grid, wxTRANSLATE("Ball speed"), std::abs(settings.speedX), 0, LargestSpeed,
            [](SceneSettings& s, int v) {
                s.speedX = v;
                s.speedY = VerticalSpeed(v);
            });
        AddSlider(grid, wxTRANSLATE("Ball brightness"), settings.ballBrightness, 0, 255,
            [](SceneSettings& s, int v) { s.ballBrightness = static_cast<uint8_t>(v); });
        // Capping the slider at BackgroundLevelMax keeps every background level below the ball
        // search threshold described in SceneSettings.
        AddSlider(grid, wxTRANSLATE("Background level"), settings.backgroundLevel, 0, BackgroundLevelMax,
            [](SceneSettings& s, int v) { s.backgroundLevel = static_cast<uint8_t>(v); });
        auto* outer = new wxBoxSizer(wxVERTICAL);
        outer->Add(grid, 1, wxEXPAND | wxALL, Border);
        SetSizerAndFit(outer);
    }

    // Writes back the settings copied at construction, undoing every slider change made on this
    // page since it opened.
    void RestoreOpeningValues() override { scene_->SetScene(opening_); }

private:
    using Apply = std::function<void(SceneSettings&, int)>;

    // The labels are marked with wxTRANSLATE at the call sites and translated here at run time.
    // The starting value is clamped into the slider range, so e.g. a ball radius of 150 shows as
    // 100.
    void AddSlider(wxFlexGridSizer* grid, const char* label, int value, int lowest, int highest, Apply apply)
    {
        grid->Add(new wxStaticText(this, wxID_ANY, wxGetTranslation(label)), 0, wxALIGN_CENTER_VERTICAL);
        auto* slider = new wxSlider(this, wxID_ANY, std::clamp(value, lowest, highest), lowest, highest,
            wxDefaultPosition, wxDefaultSize, wxSL_HORIZONTAL | wxSL_LABELS);
        grid->Add(slider, 1, wxEXPAND);
        // Reads the camera's current settings on every event rather than a copy kept by the page,
        // so changes made through the other sliders are preserved. `apply` is captured by value
        // because the parameter ends with this call.
        slider->Bind(wxEVT_SLIDER, [this, slider, apply](wxCommandEvent&) {
            SceneSettings settings = scene_->GetScene();
            apply(settings, slider->GetValue());
            scene_->SetScene(settings);
        });
    }

    ComPtr<ISyntheticScene> scene_;
    const SceneSettings opening_;
};

} // namespace

wxWindow* MakeSyntheticCameraPage(wxWindow* parent, IUnknown* object)
{
    ComPtr<ISyntheticScene> scene;
    // A null object and a failed QueryInterface both lead to the explanatory label instead of the
    // page.
    if (object == nullptr || FAILED(object->QueryInterface(IID_ISyntheticScene, scene.PutVoid())))
        return new wxStaticText(parent, wxID_ANY, _("This device is not a synthetic camera."));
    return new SyntheticCameraPage(parent, std::move(scene));
}

void RegisterSyntheticCameraPage()
{
    RegisterPropertyPage(CLSID_SyntheticCameraPage, wxTRANSLATE("Synthetic camera"), MakeSyntheticCameraPage);
}
