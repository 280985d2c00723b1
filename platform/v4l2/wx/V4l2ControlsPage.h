#pragma once

#include "platform/com/Com.h"

class wxWindow;

// The "Video device" property page: one row per control of the device (a slider for an integer,
// a check box for a boolean, a choice for a menu), each setting the device at once, and a button
// that sets every control that can be set to its default. Read-only and inactive controls are
// shown disabled. A property frame that ends with anything but OK sets every control back to the
// value the page opened with (RevertiblePropertyPage). An object that is no video device gets a page saying
// so. GUI thread only.
wxWindow* MakeV4l2ControlsPage(wxWindow* parent, IUnknown* object);

// Registers the page with the property frame under CLSID_V4l2ControlsPage.
void RegisterV4l2ControlsPage();
