#pragma once

// Process-wide lists of the open windows of one kind. The lists do not own the windows. GUI thread.

#include <wx/window.h>

#include <algorithm>
#include <cstddef>
#include <vector>

template <class Window> class WindowRegister {
public:
    // A null window is not added; a window added twice is listed twice until removed.
    void Add(Window* window)
    {
        if (window)
            windows_.push_back(window);
    }
    // Removes every entry of the window; a window not listed is ignored.
    void Remove(const Window* window) { std::erase(windows_, window); }
    bool Contains(const Window* window) const
    {
        return window && std::ranges::find(windows_, window) != windows_.end();
    }
    bool Empty() const { return windows_.empty(); }
    size_t Size() const { return windows_.size(); }
    // The windows in the order they were added. Callers that may close windows walk a copy.
    const std::vector<Window*>& Windows() const { return windows_; }

private:
    std::vector<Window*> windows_;
};

// Lists a window from its construction until it leaves: at close, through Leave, or at the latest
// when the membership (a member of the window) is destroyed.
template <class Window> class RegisterMembership {
public:
    RegisterMembership(WindowRegister<Window>& windowRegister, Window* window)
        : register_(windowRegister)
        , window_(window)
    {
        register_.Add(window_);
    }
    ~RegisterMembership() { Leave(); }
    RegisterMembership(const RegisterMembership&) = delete;
    RegisterMembership& operator=(const RegisterMembership&) = delete;

    // Removes the window from its register; later calls do nothing.
    void Leave() { register_.Remove(window_); }

private:
    WindowRegister<Window>& register_;
    Window* window_;
};

// How a window closes itself: it leaves its register at once, so nobody finds it while it waits
// for deletion, and is deleted by the toolkit once its events are done (never `delete this`).
template <class Window> void LeaveAndDestroy(RegisterMembership<Window>& membership, wxWindow& window)
{
    membership.Leave();
    window.Destroy();
}

class PlotGraphFrame;
class PlotHistogram;
class VideoSetting;

extern WindowRegister<PlotGraphFrame> ChartFrameList; // every open frame-rate chart window
extern WindowRegister<PlotHistogram> HistogramList; // every open histogram window
extern WindowRegister<VideoSetting> VideoSettingList; // every open camera settings window
