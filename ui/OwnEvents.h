#pragma once

// The program's own command events. Each travels in a wxCommandEvent whose id is the sender's
// window id; being command events, they go on to the sender's parent when the sender does not
// handle them or its handler skips them.

#include <wx/event.h>
#include <wx/window.h>

wxDECLARE_EVENT(NewFrameEvent, wxCommandEvent); // a camera delivered a sample
wxDECLARE_EVENT(ChartClosedEvent, wxCommandEvent); // a frame-rate chart window closed itself
wxDECLARE_EVENT(HistogramClosedEvent, wxCommandEvent); // a histogram window closed itself
wxDECLARE_EVENT(CameraModeChangedEvent, wxCommandEvent); // a camera's size, depth or rate may have changed
wxDECLARE_EVENT(CameraSelectedEvent, wxCommandEvent); // another camera device was chosen
wxDECLARE_EVENT(TextClickedEvent, wxCommandEvent); // a clickable label got a left-button press

// Passes NewFrameEvent (no event object) to the window's own event handler and returns after it
// ran. GUI thread only, like every event dispatch: a camera's streaming thread asks for a GUI-thread
// run instead (CameraDevice::SetFrameNotice, CoalescedGuiCall). Null: nothing.
void SendNewFrameEvent(wxWindow* window);

// Sends an own event from `sender`: its id and itself as event object, processed synchronously by
// its own event handler and from there by its parents. GUI thread.
void SendOwnEvent(wxWindow& sender, wxEventType type);
