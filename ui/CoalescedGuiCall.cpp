#include "ui/CoalescedGuiCall.h"

#include <utility>

CoalescedGuiCall::CoalescedGuiCall(std::function<void()> run)
    : run_(std::move(run))
{
}

void CoalescedGuiCall::Request()
{
    if (!requested_.exchange(true))
        queue_.CallAfter([this] { RunQueued(); });
}

void CoalescedGuiCall::RunQueued()
{
    wxASSERT(wxIsMainThread());
    requested_.store(false); // cleared first: a frame arriving during the run asks for another
    run_();
}
