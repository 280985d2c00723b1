#include "ui/OwnEvents.h"

#include "ui/WindowRegister.h"

// The event types take their values from the toolkit's counter in the order defined here, and the
// registers are built in between, so the order of these definitions is the start-up order.
wxDEFINE_EVENT(NewFrameEvent, wxCommandEvent);
WindowRegister<PlotGraphFrame> ChartFrameList;
wxDEFINE_EVENT(ChartClosedEvent, wxCommandEvent);
WindowRegister<PlotHistogram> HistogramList;
wxDEFINE_EVENT(HistogramClosedEvent, wxCommandEvent);
WindowRegister<VideoSetting> VideoSettingList;
wxDEFINE_EVENT(CameraModeChangedEvent, wxCommandEvent);
wxDEFINE_EVENT(CameraSelectedEvent, wxCommandEvent);
wxDEFINE_EVENT(TextClickedEvent, wxCommandEvent);

void SendNewFrameEvent(wxWindow* window)
{
    if (!window)
        return;
    wxCommandEvent event(NewFrameEvent, window->GetId());
    window->GetEventHandler()->ProcessEvent(event);
}

void SendOwnEvent(wxWindow& sender, wxEventType type)
{
    wxCommandEvent event(type, sender.GetId());
    event.SetEventObject(&sender);
    sender.GetEventHandler()->ProcessEvent(event);
}
