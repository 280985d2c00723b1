/*
 * Drives the V4L2 controls page through its wx widgets against a fake camera. The first test
 * builds a capture filter on a fake device and finds the page's sliders, check box, choices and
 * button by widget type. It checks how each widget was set up from the device's controls, sends
 * the events a user would cause, and reads the resulting values back from the fake access object.
 * The second test checks that a null filter yields a plain text note instead of controls.
 */
#include "platform/v4l2/wx/V4l2ControlsPage.h"

#include <gtest/gtest.h>
#include <linux/videodev2.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/frame.h>
#include <wx/slider.h>
#include <wx/stattext.h>

#include <vector>

#include "platform/com/ComPtr.h"
#include "platform/v4l2/FakeV4l2Device.h"
#include "platform/v4l2/V4l2CaptureFilter.h"

namespace {

// Collects the page's direct children of one widget type, in child order. The test relies on that
// order to tell controls apart, for example sliders[0] as brightness. Grandchildren are not
// searched.
template <class Control> std::vector<Control*> ChildrenOf(wxWindow& page)
{
    std::vector<Control*> found;
    for (wxWindow* child : page.GetChildren())
        if (auto* control = dynamic_cast<Control*>(child))
            found.push_back(control);
    return found;
}

// Builds and dispatches the command event a user action would raise, carrying the control's id and
// the control itself as event object. This is needed because SetValue and SetSelection alone raise
// no wx event, so the page's handlers would not run.
template <class Control> void Send(Control& control, wxEventType type)
{
    wxCommandEvent event(type, control.GetId());
    event.SetEventObject(&control);
    control.ProcessWindowEvent(event);
}

// Every kind of control gets its window, each window sets its control, and the defaults button
// sets every control and window back. Inactive and read-only controls are shown disabled.
TEST(V4l2ControlsPage, EachControlKindSetsTheDeviceAndDefaultsResetThemAll)
{
    auto access = std::make_shared<FakeV4l2Access>(DefaultFakeCameras(1));
    ComPtr<IBaseFilter> filter;
    // The filter is made on the fake access's /dev/video0 node. The test stops here if creation
    // fails, since the page needs a filter.
    ASSERT_EQ(CreateV4l2CaptureFilter(access, "/dev/video0", {}, IID_IBaseFilter, filter.PutVoid()), S_OK);
    auto* owner = new wxFrame(nullptr, wxID_ANY, "owner");
    // The page is a child of owner, so destroying owner at the end also frees the page and its
    // widgets.
    wxWindow* page = MakeV4l2ControlsPage(owner, filter.Get());

    // brightness, contrast (inactive), exposure (read-only)
    const std::vector<wxSlider*> sliders = ChildrenOf<wxSlider>(*page);
    const std::vector<wxCheckBox*> boxes = ChildrenOf<wxCheckBox>(*page); // automatic white balance
    const std::vector<wxChoice*> choices = ChildrenOf<wxChoice>(*page); // power line, ISO
    const std::vector<wxButton*> buttons = ChildrenOf<wxButton>(*page);
    ASSERT_EQ(sliders.size(), 3u);
    ASSERT_EQ(boxes.size(), 1u);
    ASSERT_EQ(choices.size(), 2u);
    ASSERT_EQ(buttons.size(), 1u);
    EXPECT_TRUE(sliders[0]->IsEnabled());
    EXPECT_FALSE(sliders[1]->IsEnabled());
    EXPECT_FALSE(sliders[2]->IsEnabled());
    // A disabled read-only slider still shows the device's current value.
    EXPECT_EQ(sliders[2]->GetValue(), 156);
    for (wxWindow* enabled : std::vector<wxWindow*> {boxes[0], choices[0], choices[1]})
        EXPECT_TRUE(enabled->IsEnabled());
    EXPECT_EQ(sliders[0]->GetMin(), -64);
    EXPECT_EQ(sliders[0]->GetMax(), 64);
    EXPECT_EQ(sliders[1]->GetValue(), 50);
    EXPECT_TRUE(boxes[0]->GetValue());
    EXPECT_EQ(choices[0]->GetString(2), "60 Hz");
    EXPECT_EQ(choices[1]->GetCount(), 3u) << "the gap in the integer menu is left out";
    EXPECT_EQ(choices[1]->GetStringSelection(), "200");

    sliders[0]->SetValue(-30);
    Send(*sliders[0], wxEVT_SLIDER);
    boxes[0]->SetValue(false);
    Send(*boxes[0], wxEVT_CHECKBOX);
    // Index 2 is the third item, "60 Hz" as checked above, and the table below expects the device
    // to receive 2.
    choices[0]->SetSelection(2);
    Send(*choices[0], wxEVT_CHOICE);
    choices[1]->SetSelection(2);
    Send(*choices[1], wxEVT_CHOICE);
    const struct {
        uint32_t id;
        int32_t changed, defaultValue;
    } controls[] = {
        {V4L2_CID_BRIGHTNESS, -30, 0}, {V4L2_CID_AUTO_WHITE_BALANCE, 0, 1},
        {V4L2_CID_POWER_LINE_FREQUENCY, 2, 1},
        {V4L2_CID_ISO_SENSITIVITY, 3, 1}, // the third item stands for value 3
    };
    // Each event must have reached the device at once, with no separate apply step.
    for (const auto& control : controls)
        EXPECT_EQ(access->ControlValue(0, control.id), control.changed) << control.id;

    // One click on the defaults button must restore every control on the device and also move each
    // widget back to show the restored value.
    Send(*buttons[0], wxEVT_BUTTON);
    for (const auto& control : controls)
        EXPECT_EQ(access->ControlValue(0, control.id), control.defaultValue) << control.id;
    EXPECT_EQ(sliders[0]->GetValue(), 0);
    EXPECT_TRUE(boxes[0]->GetValue());
    // Selection 1 matches the power line default value 1 in the table.
    EXPECT_EQ(choices[0]->GetSelection(), 1);
    EXPECT_EQ(choices[1]->GetStringSelection(), "200");
    owner->Destroy();
}

TEST(V4l2ControlsPage, AnObjectThatIsNoVideoDeviceGetsANote)
{
    auto* owner = new wxFrame(nullptr, wxID_ANY, "owner");
    auto* note = dynamic_cast<wxStaticText*>(MakeV4l2ControlsPage(owner, nullptr));
    ASSERT_NE(note, nullptr);
    EXPECT_EQ(note->GetLabel(), "This device is not a video device.");
    owner->Destroy();
}

} // namespace
