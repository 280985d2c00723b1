#pragma once

#include "platform/com/Com.h"

class wxWindow;

// The "Synthetic camera" property page: sliders for the ball radius, the ball speed, the ball
// brightness and the background level, each changing the camera's scene at once; a property
// frame that ends with anything but OK gives the camera back the scene the page opened with. An object
// that is no synthetic camera gets a page saying so. GUI thread only.
wxWindow* MakeSyntheticCameraPage(wxWindow* parent, IUnknown* object);

// Registers the page with the property frame under CLSID_SyntheticCameraPage.
void RegisterSyntheticCameraPage();
