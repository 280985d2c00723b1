/*
 * Implements the filter graph object. It keeps an ordered list of filters with unique names under
 * mutex_ and connects pins directly, with no filters inserted between them. It drives state
 * changes in an order computed from the live connections: UpstreamFirst ranks filters by longest
 * distance from a source, and SinksFirst reverses it. State calls refuse to run on a streaming
 * thread that belongs to one of this graph's filters, because stopping that filter would join the
 * calling thread.
 */
#include "platform/com/ComObject.h"
#include "platform/com/ComPtr.h"
#include "platform/dshow/BaseClasses.h"
#include "platform/internal/BuiltinClasses.h"
#include "platform/internal/PinWalk.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace {

// The success code AddFilter returns when it had to change the requested name.
inline constexpr HRESULT VFW_S_DUPLICATE_NAME = 0x0004022D;
// Suffixes are formatted as four digits, from " 0001" to " 9999".
inline constexpr int MaxNameSuffix = 9999;

// A filter graph: named filters, direct connections, and state changes in stream order
// (sources first when stopping, sinks first when starting). Control thread only; a state change
// asked for on one of the graph's own streaming threads is refused with VFW_E_WRONG_STATE.
class FilterGraph final : public ComObject<IGraphBuilder, IMediaControl> {
public:
    ~FilterGraph() override
    {
        // Filters are stopped sources first, the same order Stop uses.
        const std::vector<ComPtr<IBaseFilter>> filters = UpstreamFirst();
        for (const ComPtr<IBaseFilter>& filter : filters)
            filter->Stop();
        // Connections hold references both ways; breaking them lets the filters go.
        for (const ComPtr<IBaseFilter>& filter : filters) {
            DisconnectPins(filter.Get());
            filter->JoinFilterGraph(nullptr, nullptr);
        }
    }

    HRESULT AddFilter(IBaseFilter* filter, LPCWSTR name) override
    {
        if (!filter)
            return E_POINTER;
        // A null name is treated as an empty one.
        std::wstring uniqueName = name ? name : L"";
        HRESULT result = S_OK;
        {
            std::lock_guard lock(mutex_);
            if (Find(filter) != entries_.end())
                return E_INVALIDARG;
            // Each try appends the suffix to the original name, not to the last try. Example: if
            // "Cam" and "Cam 0001" are taken, the filter becomes "Cam 0002" and the result is
            // VFW_S_DUPLICATE_NAME.
            for (int suffix = 1; NameTaken(uniqueName) && suffix <= MaxNameSuffix; ++suffix) {
                wchar_t number[8];
                std::swprintf(number, 8, L" %04d", suffix);
                uniqueName = std::wstring(name ? name : L"") + number;
                result = VFW_S_DUPLICATE_NAME;
            }
            // The entry reserves the name before JoinFilterGraph runs, and the join is called
            // outside mutex_, so a filter calling back into the graph does not block on the
            // non-recursive mutex.
            entries_.push_back({ComPtr<IBaseFilter>::Share(filter), uniqueName});
        }
        const HRESULT joined = filter->JoinFilterGraph(static_cast<IGraphBuilder*>(this), uniqueName.c_str());
        if (FAILED(joined)) {
            std::lock_guard lock(mutex_);
            // A filter that refuses to join is taken back out, and its failure is returned.
            entries_.erase(Find(filter));
            return joined;
        }
        return result;
    }

    HRESULT RemoveFilter(IBaseFilter* filter) override
    {
        if (!filter)
            return E_POINTER;
        // Holding a reference keeps the filter alive after the lock is released and while it is
        // stopped and disconnected.
        ComPtr<IBaseFilter> held;
        {
            std::lock_guard lock(mutex_);
            auto found = Find(filter);
            if (found == entries_.end())
                return VFW_E_NOT_FOUND;
            held = found->filter;
        }
        const HRESULT stopped = held->Stop();
        // A filter that fails to stop stays in the graph, still connected.
        if (FAILED(stopped))
            return stopped;
        DisconnectPins(held.Get());
        held->JoinFilterGraph(nullptr, nullptr);
        std::lock_guard lock(mutex_);
        // The filter is looked up again because the list may have changed while the lock was
        // released.
        auto found = Find(filter);
        if (found != entries_.end())
            entries_.erase(found);
        return S_OK;
    }

    HRESULT FindFilterByName(LPCWSTR name, IBaseFilter** filter) override
    {
        if (!name || !filter)
            return E_POINTER;
        *filter = nullptr;
        std::lock_guard lock(mutex_);
        for (const Entry& entry : entries_) {
            // Names match exactly and case-sensitively; the caller gets its own reference.
            if (entry.name == name) {
                *filter = ComPtr<IBaseFilter>(entry.filter).Detach();
                return S_OK;
            }
        }
        return VFW_E_NOT_FOUND;
    }

    HRESULT ConnectDirect(IPin* output, IPin* input, const AM_MEDIA_TYPE* type) override
    {
        if (!output || !input)
            return E_POINTER;
        // The output pin drives the connection. No converter is inserted, and Connect does the
        // same with no required type.
        return output->Connect(input, type);
    }

    HRESULT Connect(IPin* output, IPin* input) override { return ConnectDirect(output, input, nullptr); }

    HRESULT Reconnect(IPin* pin) override
    {
        if (!pin)
            return E_POINTER;
        ComPtr<IPin> peer;
        if (pin->ConnectedTo(peer.Put()) != S_OK)
            return VFW_E_NOT_CONNECTED;
        ComPtr<IPin> self = ComPtr<IPin>::Share(pin);
        // Either end may be given; the output end is disconnected first, and the connection is
        // renegotiated with no fixed type.
        const bool pinIsOutput = PinDirection(pin) == PINDIR_OUTPUT;
        const ComPtr<IPin>& output = pinIsOutput ? self : peer;
        const ComPtr<IPin>& input = pinIsOutput ? peer : self;
        HRESULT hr = output->Disconnect();
        if (FAILED(hr))
            return hr;
        hr = input->Disconnect();
        if (FAILED(hr))
            return hr;
        // If this connect fails, both pins stay disconnected.
        return output->Connect(input.Get(), nullptr);
    }

    HRESULT Disconnect(IPin* pin) override
    {
        if (!pin)
            return E_POINTER;
        return pin->Disconnect();
    }

    HRESULT Run() override
    {
        if (OnOwnStreamingThread())
            return VFW_E_WRONG_STATE;
        // From stopped, the graph pauses first, sinks first, and then runs in the same order.
        if (state_ == State_Stopped) {
            const HRESULT hr = Pause();
            if (FAILED(hr))
                return hr;
        }
        return ChangeState(State_Running, SinksFirst());
    }

    HRESULT Pause() override
    {
        if (OnOwnStreamingThread())
            return VFW_E_WRONG_STATE;
        // Leaving running, sources pause first so they stop pushing before downstream filters
        // change. From stopped, sinks pause first so they are ready before sources start.
        return ChangeState(State_Paused, state_ == State_Running ? UpstreamFirst() : SinksFirst());
    }

    HRESULT Stop() override
    {
        if (OnOwnStreamingThread())
            return VFW_E_WRONG_STATE;
        return ChangeState(State_Stopped, UpstreamFirst());
    }

    // Stops at once, with no wait for pending data.
    HRESULT StopWhenReady() override { return Stop(); }

    // The timeout is ignored; the recorded state is returned straight away.
    HRESULT GetState(LONG, OAFilterState* state) override
    {
        if (!state)
            return E_POINTER;
        *state = state_;
        return S_OK;
    }

protected:
    bool QueryOther(REFIID iid, void** object) override
    {
        if (iid != IID_IFilterGraph)
            return false;
        *object = static_cast<IFilterGraph*>(static_cast<IGraphBuilder*>(this));
        return true;
    }

private:
    struct Entry {
        ComPtr<IBaseFilter> filter;
        std::wstring name;
    };

    std::vector<Entry>::iterator Find(IBaseFilter* filter)
    {
        return std::find_if(entries_.begin(), entries_.end(),
            [filter](const Entry& entry) { return entry.filter.Get() == filter; });
    }

    bool NameTaken(const std::wstring& name) const
    {
        return std::any_of(
            entries_.begin(), entries_.end(), [&name](const Entry& entry) { return entry.name == name; });
    }

    bool OnOwnStreamingThread()
    {
        // Filled in by CSourceFilter::StreamingLoop; a streaming thread of a filter in another
        // graph may still drive this graph.
        IBaseFilter* streaming = StreamingThreadFilter();
        if (!streaming)
            return false;
        std::lock_guard lock(mutex_);
        return Find(streaming) != entries_.end();
    }

    static void DisconnectPins(IBaseFilter* filter)
    {
        for (ComPtr<IPin>& pin : FilterPins(filter)) {
            ComPtr<IPin> peer;
            // Both ends are released: the peer first, then the pin itself.
            if (pin->ConnectedTo(peer.Put()) == S_OK)
                peer->Disconnect();
            pin->Disconnect();
        }
    }

    // Filters ordered by their distance from a source along the connections: sources first.
    std::vector<ComPtr<IBaseFilter>> UpstreamFirst()
    {
        std::vector<ComPtr<IBaseFilter>> filters;
        {
            std::lock_guard lock(mutex_);
            for (const Entry& entry : entries_)
                filters.push_back(entry.filter);
        }
        // Maps each filter to the filters feeding its connected input pins; filters with no
        // connected input are absent and keep level 0.
        std::map<IBaseFilter*, std::vector<IBaseFilter*>> upstream;
        std::vector<ComPtr<IBaseFilter>> peers; // keeps the upstream filters alive meanwhile
        for (const ComPtr<IBaseFilter>& filter : filters) {
            for (ComPtr<IPin>& pin : FilterPins(filter.Get())) {
                ComPtr<IPin> peer;
                if (PinDirection(pin.Get()) != PINDIR_INPUT || pin->ConnectedTo(peer.Put()) != S_OK)
                    continue;
                // The peer filter's pointer is used as a map key, so its reference is held here
                // until sorting ends.
                peers.push_back(PinFilter(peer.Get()));
                upstream[filter.Get()].push_back(peers.back().Get());
            }
        }
        std::map<IBaseFilter*, size_t> level;
        // Longest path from a source; at most one pass per filter, so a cycle cannot loop.
        for (size_t pass = 0; pass < filters.size(); ++pass)
            for (const auto& [filter, sources] : upstream)
                for (IBaseFilter* source : sources)
                    level[filter] = std::max(level[filter], std::min(level[source] + 1, filters.size()));
        // Example: with renderer, camera and decoder added in that order and chained camera,
        // decoder, renderer, the levels become 0, 1 and 2, giving camera, decoder, renderer. A
        // stable sort keeps insertion order among filters on the same level.
        std::stable_sort(filters.begin(), filters.end(),
            [&level](const ComPtr<IBaseFilter>& a, const ComPtr<IBaseFilter>& b) {
                return level[a.Get()] < level[b.Get()];
            });
        return filters;
    }

    std::vector<ComPtr<IBaseFilter>> SinksFirst()
    {
        std::vector<ComPtr<IBaseFilter>> filters = UpstreamFirst();
        // Sinks first is the exact reverse of UpstreamFirst.
        std::reverse(filters.begin(), filters.end());
        return filters;
    }

    HRESULT ChangeState(FILTER_STATE target, const std::vector<ComPtr<IBaseFilter>>& order)
    {
        HRESULT result = S_OK;
        for (const ComPtr<IBaseFilter>& filter : order) {
            HRESULT hr = S_OK;
            switch (target) {
            case State_Stopped:
                hr = filter->Stop();
                break;
            case State_Paused:
                hr = filter->Pause();
                break;
            case State_Running:
                hr = filter->Run(0);
                break;
            }
            // Every filter is still asked after a failure, and the first failure is returned.
            if (FAILED(hr) && SUCCEEDED(result))
                result = hr;
        }
        // The graph records the target state even when some filter failed.
        state_ = target;
        return result;
    }

    std::mutex mutex_; // guards entries_
    std::vector<Entry> entries_;
    // Atomic, so GetState can read it without taking mutex_.
    std::atomic<FILTER_STATE> state_ {State_Stopped};
};

} // namespace

HRESULT CreateFilterGraph(REFIID iid, void** object)
{
    return CreateComObject<FilterGraph>(iid, object);
}
