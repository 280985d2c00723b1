/*
 * Tests the filter graph itself: how Connect picks a media type, which connections the pin
 * protocol refuses, disconnecting, reconnecting and removing filters, filter naming, and streaming
 * while running. Graph pairs an IGraphBuilder with the IMediaControl of the same graph.
 * StreamingGraph connects a source offering YUY2 to a renderer, either with the source's own
 * streaming thread or with frames pushed by the test through DeliverNextFrame, and compares live
 * samples against the count taken before it built anything. Several tests then check
 * liveTestFilters, which returns to zero only once the graphs have stopped and released their
 * filters.
 */
#include "GraphTestFilters.h"

#include <gtest/gtest.h>

#include <chrono>

namespace {

struct Graph {
    Graph()
    {
        EXPECT_EQ(CoCreateInstance(
                      CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder, builder.PutVoid()),
            S_OK);
        // control is queried from builder, so both act on one graph.
        EXPECT_EQ(builder.As(control), S_OK);
    }
    ComPtr<IGraphBuilder> builder;
    ComPtr<IMediaControl> control;
};

IPin* InputOf(TestRenderer* renderer)
{
    // Pin 0 is the renderer's input pin.
    return renderer->GetPin(0);
}

template <class Condition> bool WaitFor(Condition condition)
{
    // Polls every millisecond for up to five seconds and returns false on timeout, so a stuck
    // stream fails an ASSERT_TRUE instead of hanging the run.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

TEST(FilterGraphConnect, FirstOfferTheInputAcceptsIsUsed)
{
    const struct {
        const char* name;
        std::vector<GUID> accepted;
        HRESULT expected;
        GUID connectedSubtype;
    } cases[] = {
        {"first offer", {MEDIASUBTYPE_YUY2, MEDIASUBTYPE_RGB24}, S_OK, MEDIASUBTYPE_YUY2},
        {"second offer", {MEDIASUBTYPE_RGB24}, S_OK, MEDIASUBTYPE_RGB24},
        {"none", {MEDIASUBTYPE_MJPG}, VFW_E_NO_ACCEPTABLE_TYPES, GUID_NULL},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Graph graph;
        TestSource* source = nullptr;
        TestRenderer* renderer = nullptr;
        ComPtr<IBaseFilter> sourceFilter = MakeFilter(source, false);
        ComPtr<IBaseFilter> rendererFilter = MakeFilter(renderer, c.accepted);
        // Trace: the source offers YUY2 then RGB24, so a renderer taking both gets YUY2, one
        // taking only RGB24 gets RGB24, and one taking only MJPG refuses both.
        source->Pin()->offers = {VideoType(MEDIASUBTYPE_YUY2, 4, 4), VideoType(MEDIASUBTYPE_RGB24, 4, 4)};
        ASSERT_EQ(graph.builder->AddFilter(sourceFilter.Get(), L"Camera"), S_OK);
        ASSERT_EQ(graph.builder->AddFilter(rendererFilter.Get(), L"Grabber"), S_OK);

        EXPECT_EQ(graph.builder->Connect(source->Pin(), InputOf(renderer)), c.expected);
        AM_MEDIA_TYPE connected {};
        // On failure the pin reports VFW_E_NOT_CONNECTED and connected stays as initialised, and
        // FreeMediaType still has to accept it.
        const HRESULT hr = source->Pin()->ConnectionMediaType(&connected);
        EXPECT_EQ(hr, c.expected == S_OK ? S_OK : VFW_E_NOT_CONNECTED);
        EXPECT_TRUE(connected.subtype == c.connectedSubtype);
        FreeMediaType(connected);
        EXPECT_EQ(renderer->GetPin(0)->IsConnected(), c.expected == S_OK);
        if (c.expected == S_OK) {
            EXPECT_TRUE(*renderer->CurrentType().Subtype() == c.connectedSubtype);
        }
    }
    EXPECT_EQ(liveTestFilters, 0); // the graphs broke the connections and let go
}

TEST(FilterGraphConnect, RefusesWhatTheProtocolForbids)
{
    Graph graph;
    TestSource* source = nullptr;
    TestRenderer* renderer = nullptr;
    TestRenderer* second = nullptr;
    ComPtr<IBaseFilter> sourceFilter = MakeFilter(source, false);
    ComPtr<IBaseFilter> rendererFilter = MakeFilter(renderer, std::vector<GUID> {MEDIASUBTYPE_YUY2});
    ComPtr<IBaseFilter> secondFilter = MakeFilter(second, std::vector<GUID> {MEDIASUBTYPE_YUY2});
    source->Pin()->offers = {VideoType(MEDIASUBTYPE_YUY2, 4, 4)};
    graph.builder->AddFilter(sourceFilter.Get(), L"Camera");
    graph.builder->AddFilter(rendererFilter.Get(), L"Grabber");
    graph.builder->AddFilter(secondFilter.Get(), L"Other");

    // Arguments must be the output pin and then the input pin; reversed ones give
    // VFW_E_INVALID_DIRECTION.
    EXPECT_EQ(graph.builder->Connect(InputOf(renderer), source->Pin()), VFW_E_INVALID_DIRECTION);
    ASSERT_EQ(second->Run(0), S_OK);
    // A running input refuses: Connect reports VFW_E_NO_ACCEPTABLE_TYPES, while ReceiveConnection
    // itself gives VFW_E_NOT_STOPPED.
    EXPECT_EQ(graph.builder->Connect(source->Pin(), InputOf(second)), VFW_E_NO_ACCEPTABLE_TYPES);
    EXPECT_EQ(
        InputOf(second)->ReceiveConnection(source->Pin(), &source->Pin()->offers[0]), VFW_E_NOT_STOPPED);
    ASSERT_EQ(second->Stop(), S_OK);
    ASSERT_EQ(graph.builder->Connect(source->Pin(), InputOf(renderer)), S_OK);
    // Once connected, neither the output nor the input takes a second partner.
    EXPECT_EQ(graph.builder->Connect(source->Pin(), InputOf(second)), VFW_E_ALREADY_CONNECTED);
    EXPECT_EQ(InputOf(renderer)->ReceiveConnection(second->GetPin(0), &source->Pin()->offers[0]),
        VFW_E_ALREADY_CONNECTED);
    ASSERT_EQ(graph.control->Run(), S_OK);
    // Disconnect is refused while the graph runs.
    EXPECT_EQ(graph.builder->Disconnect(source->Pin()), VFW_E_NOT_STOPPED);
    ASSERT_EQ(graph.control->Stop(), S_OK);
}

TEST(FilterGraphConnect, DisconnectRemoveAndReconnect)
{
    Graph graph;
    TestSource* source = nullptr;
    TestRenderer* renderer = nullptr;
    ComPtr<IBaseFilter> sourceFilter = MakeFilter(source, false);
    ComPtr<IBaseFilter> rendererFilter = MakeFilter(renderer, std::vector<GUID> {MEDIASUBTYPE_YUY2});
    source->Pin()->offers = {VideoType(MEDIASUBTYPE_YUY2, 4, 4), VideoType(MEDIASUBTYPE_YUY2, 8, 6)};
    graph.builder->AddFilter(sourceFilter.Get(), L"Camera");
    graph.builder->AddFilter(rendererFilter.Get(), L"Grabber");
    ASSERT_EQ(graph.builder->Connect(source->Pin(), InputOf(renderer)), S_OK);

    // Disconnect takes one end only.
    EXPECT_EQ(graph.builder->Disconnect(source->Pin()), S_OK);
    EXPECT_FALSE(source->Pin()->IsConnected());
    EXPECT_TRUE(renderer->GetPin(0)->IsConnected());
    // A second Disconnect of a pin that is no longer connected returns S_FALSE.
    EXPECT_EQ(graph.builder->Disconnect(source->Pin()), S_FALSE);
    // The renderer end has to be disconnected on its own before the pair can connect again.
    EXPECT_EQ(graph.builder->Disconnect(InputOf(renderer)), S_OK);

    // A preferred type (what SetFormat stores) reconnects the pair with that type.
    ASSERT_EQ(graph.builder->Connect(source->Pin(), InputOf(renderer)), S_OK);
    // preferred is set to the 8x6 offer, so Reconnect uses it instead of the first match, which is
    // 4x4.
    source->Pin()->preferred = source->Pin()->offers[1];
    ASSERT_EQ(graph.builder->Reconnect(source->Pin()), S_OK);
    const CMediaType rendererType = renderer->CurrentType();
    const auto* header = VideoBitmapHeader(rendererType);
    ASSERT_NE(header, nullptr);
    // A width of 8 proves the renderer took the preferred type rather than the first offer.
    EXPECT_EQ(header->biWidth, 8);
    EXPECT_EQ(source->Pin()->CurrentMediaType(), source->Pin()->offers[1]);

    // Removing a filter disconnects both ends and the filter leaves the graph.
    EXPECT_EQ(graph.builder->RemoveFilter(rendererFilter.Get()), S_OK);
    EXPECT_FALSE(source->Pin()->IsConnected());
    EXPECT_FALSE(renderer->GetPin(0)->IsConnected());
    EXPECT_EQ(renderer->Graph(), nullptr);
    // A second removal finds nothing; the name Grabber is gone as well, while Camera remains.
    EXPECT_EQ(graph.builder->RemoveFilter(rendererFilter.Get()), VFW_E_NOT_FOUND);
    ComPtr<IBaseFilter> found;
    EXPECT_EQ(graph.builder->FindFilterByName(L"Grabber", found.Put()), VFW_E_NOT_FOUND);
    EXPECT_EQ(graph.builder->FindFilterByName(L"Camera", found.Put()), S_OK);
    EXPECT_EQ(found.Get(), sourceFilter.Get());
    // With its partner removed, the source has nothing to reconnect.
    EXPECT_EQ(graph.builder->Reconnect(source->Pin()), VFW_E_NOT_CONNECTED);
}

TEST(FilterGraphConnect, ReAddedNamesStayAndDuplicatesAreRenamed)
{
    Graph graph;
    TestRenderer* first = nullptr;
    TestRenderer* second = nullptr;
    ComPtr<IBaseFilter> firstFilter = MakeFilter(first, std::vector<GUID> {});
    ComPtr<IBaseFilter> secondFilter = MakeFilter(second, std::vector<GUID> {});
    EXPECT_EQ(graph.builder->AddFilter(firstFilter.Get(), L"Grabber"), S_OK);
    // Adding the same filter a second time is refused.
    EXPECT_EQ(graph.builder->AddFilter(firstFilter.Get(), L"Grabber"), E_INVALIDARG);
    // A different filter under a name already taken still joins, under another name checked below.
    EXPECT_TRUE(SUCCEEDED(graph.builder->AddFilter(secondFilter.Get(), L"Grabber")));
    FILTER_INFO info {};
    ASSERT_EQ(secondFilter->QueryFilterInfo(&info), S_OK);
    // QueryFilterInfo returns pGraph with a reference, which Adopt takes over so that it is
    // released.
    ComPtr<IFilterGraph> joined = ComPtr<IFilterGraph>::Adopt(info.pGraph);
    EXPECT_NE(std::wstring(info.achName), L"Grabber");
    EXPECT_NE(joined.Get(), nullptr);
    EXPECT_EQ(graph.builder->RemoveFilter(firstFilter.Get()), S_OK);
    // Once the first filter is removed, its name is free again.
    EXPECT_EQ(graph.builder->AddFilter(firstFilter.Get(), L"Grabber"), S_OK);
}

class StreamingGraph : public ::testing::Test {
protected:
    void Build(bool ownThread, StopLog* log = nullptr)
    {
        // `log` must outlive the graph, which stops the filters once more when it goes.
        sourceFilter = MakeFilter(source, ownThread, log);
        rendererFilter = MakeFilter(renderer, std::vector<GUID> {MEDIASUBTYPE_YUY2, MEDIASUBTYPE_RGB24}, log);
        // Only YUY2 is offered, and it is the renderer's first accepted subtype.
        source->Pin()->offers = {VideoType(MEDIASUBTYPE_YUY2, 4, 4)};
        graph.builder->AddFilter(sourceFilter.Get(), L"Camera");
        graph.builder->AddFilter(rendererFilter.Get(), L"Grabber");
        ASSERT_EQ(graph.builder->Connect(source->Pin(), InputOf(renderer)), S_OK);
    }

    // Taken before any filter exists, so tests can compare against it once samples are freed.
    const int samplesBefore = LiveMediaSampleCount();
    // Declared before graph, so it is destroyed after it; the graph stops the filters again when
    // it is destroyed, and they may still write to log.
    StopLog log;
    Graph graph;
    TestSource* source = nullptr;
    TestRenderer* renderer = nullptr;
    ComPtr<IBaseFilter> sourceFilter;
    ComPtr<IBaseFilter> rendererFilter;
};

TEST_F(StreamingGraph, RunDeliversOnTheStreamingThreadAndStopJoinsIt)
{
    Build(true);
    ASSERT_EQ(graph.control->Run(), S_OK);
    ASSERT_TRUE(WaitFor([this] { return renderer->rendered >= 5; }));
    // The renderer ran on a thread other than the test thread.
    EXPECT_NE(renderer->renderThread, std::this_thread::get_id());
    ASSERT_EQ(graph.control->StopWhenReady(), S_OK);
    const int renderedAtStop = renderer->rendered;
    // The 20 ms gives a late frame time to arrive if delivery had not stopped.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(renderer->rendered, renderedAtStop); // the thread is gone, nothing arrives late
    OAFilterState state = State_Running;
    EXPECT_EQ(graph.control->GetState(0, &state), S_OK);
    EXPECT_EQ(state, State_Stopped);
    // Stopping released each sample delivered so far.
    EXPECT_EQ(LiveMediaSampleCount(), samplesBefore);

    // A restart starts a fresh thread.
    ASSERT_EQ(graph.control->Run(), S_OK);
    // The count keeps rising after Run is called again, so a new thread is delivering.
    ASSERT_TRUE(WaitFor([&] { return renderer->rendered >= renderedAtStop + 3; }));
    ASSERT_EQ(graph.control->Stop(), S_OK);
}

TEST_F(StreamingGraph, StopsSourcesFirst)
{
    Build(true, &log);
    ASSERT_EQ(graph.control->Run(), S_OK);
    ASSERT_TRUE(WaitFor([this] { return renderer->rendered >= 1; }));
    ASSERT_EQ(graph.control->Stop(), S_OK);
    // The log shows the source stopped before the renderer.
    EXPECT_EQ(log.names, (std::vector<std::string> {"source", "renderer"}));
    // The renderer was never handed a sample once stopped.
    EXPECT_EQ(source->lastDeliverResult, S_OK);
}

TEST_F(StreamingGraph, StopFromTheStreamingThreadIsRefused)
{
    Build(true);
    // Atomics, because they are written on the streaming thread and read here.
    std::atomic<HRESULT> graphStop {S_OK};
    std::atomic<HRESULT> sourceStop {S_OK};
    std::atomic<bool> tried {false};
    renderer->duringRender = [&] {
        // exchange lets only the first render try the stops, so later frames keep streaming.
        if (tried.exchange(true))
            return;
        graphStop = graph.control->Stop();
        sourceStop = sourceFilter->Stop();
    };
    ASSERT_EQ(graph.control->Run(), S_OK);
    ASSERT_TRUE(WaitFor([this] { return renderer->rendered >= 3; })); // still streaming
    // Both stops made from the streaming thread were refused with VFW_E_WRONG_STATE, so the graph
    // is stopped from the test thread instead.
    EXPECT_EQ(graphStop, VFW_E_WRONG_STATE);
    EXPECT_EQ(sourceStop, VFW_E_WRONG_STATE);
    ASSERT_EQ(graph.control->Stop(), S_OK);
}

TEST_F(StreamingGraph, SamplesAreCountedWhileHeld)
{
    Build(false);
    // holdSamples makes the renderer keep each sample in held, so the live count rises.
    renderer->holdSamples = true;
    // The call succeeds, but the stopped renderer refuses this sample, frame 0, and it is freed at
    // once.
    EXPECT_EQ(source->DeliverNextFrame(), S_OK);
    EXPECT_EQ(source->lastDeliverResult, VFW_E_WRONG_STATE); // stopped: refused, not kept
    EXPECT_EQ(LiveMediaSampleCount(), samplesBefore);
    ASSERT_EQ(graph.control->Run(), S_OK);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(source->DeliverNextFrame(), S_OK);
    EXPECT_EQ(source->lastDeliverResult, S_OK);
    EXPECT_EQ(renderer->rendered, 3);
    EXPECT_EQ(renderer->lastFirstByte, 3); // frame index 3 of 0..3
    EXPECT_EQ(LiveMediaSampleCount(), samplesBefore + 3);
    LONGLONG start = -1;
    LONGLONG end = -1;
    // held[1] is the second kept sample, frame 2, stamped with media time 2 to 3.
    EXPECT_EQ(renderer->held[1]->GetMediaTime(&start, &end), S_OK);
    EXPECT_EQ(start, 2);
    EXPECT_EQ(end, 3);
    // Clearing held drops the last references, so the count returns to its start value.
    renderer->held.clear();
    EXPECT_EQ(LiveMediaSampleCount(), samplesBefore);
    ASSERT_EQ(graph.control->Stop(), S_OK);
}

TEST_F(StreamingGraph, FormatChangeWhileRunning)
{
    Build(false);
    ASSERT_EQ(graph.control->Run(), S_OK);
    const CMediaType larger = VideoType(MEDIASUBTYPE_YUY2, 8, 8);
    // Both ends take the 8x8 YUY2 type while running.
    EXPECT_EQ(source->Pin()->RenegotiateFormat(larger), S_OK);
    EXPECT_EQ(source->Pin()->CurrentMediaType(), larger);
    EXPECT_EQ(renderer->CurrentType(), larger);
    // A type the renderer refuses leaves the current type unchanged.
    EXPECT_EQ(source->Pin()->RenegotiateFormat(VideoType(MEDIASUBTYPE_MJPG, 8, 8)), VFW_E_TYPE_NOT_ACCEPTED);
    EXPECT_EQ(source->Pin()->CurrentMediaType(), larger);

    // A sample carrying a type: accepted types are taken on, others dropped unrendered.
    source->typeForNextSample = VideoType(MEDIASUBTYPE_RGB24, 2, 2);
    source->DeliverNextFrame();
    EXPECT_EQ(source->lastDeliverResult, S_OK);
    EXPECT_TRUE(*renderer->CurrentType().Subtype() == MEDIASUBTYPE_RGB24);
    source->typeForNextSample = VideoType(MEDIASUBTYPE_MJPG, 2, 2);
    source->DeliverNextFrame();
    // The MJPG sample is dropped, so only the RGB24 frame was rendered.
    EXPECT_EQ(source->lastDeliverResult, VFW_E_INVALIDMEDIATYPE);
    EXPECT_EQ(renderer->rendered, 1);
    ASSERT_EQ(graph.control->Stop(), S_OK);
}

TEST_F(StreamingGraph, FlushingRendererTakesNothing)
{
    Build(false);
    ASSERT_EQ(graph.control->Run(), S_OK);
    // While flushing, the input returns S_FALSE for the frame; after EndFlush it takes the next
    // one.
    ASSERT_EQ(InputOf(renderer)->BeginFlush(), S_OK);
    source->DeliverNextFrame();
    EXPECT_EQ(source->lastDeliverResult, S_FALSE);
    ASSERT_EQ(InputOf(renderer)->EndFlush(), S_OK);
    source->DeliverNextFrame();
    EXPECT_EQ(source->lastDeliverResult, S_OK);
    EXPECT_EQ(renderer->rendered, 1);
    ASSERT_EQ(graph.control->Stop(), S_OK);
}

TEST(FilterGraphLifetime, ReleasingTheGraphStopsAndFreesConnectedFilters)
{
    {
        Graph graph;
        TestSource* source = nullptr;
        TestRenderer* renderer = nullptr;
        // true gives the source its own thread, so the graph is released while frames are still
        // flowing.
        ComPtr<IBaseFilter> sourceFilter = MakeFilter(source, true);
        ComPtr<IBaseFilter> rendererFilter = MakeFilter(renderer, std::vector<GUID> {MEDIASUBTYPE_YUY2});
        source->Pin()->offers = {VideoType(MEDIASUBTYPE_YUY2, 4, 4)};
        graph.builder->AddFilter(sourceFilter.Get(), L"Camera");
        graph.builder->AddFilter(rendererFilter.Get(), L"Grabber");
        ASSERT_EQ(graph.builder->Connect(source->Pin(), InputOf(renderer)), S_OK);
        ASSERT_EQ(graph.control->Run(), S_OK);
        ASSERT_TRUE(WaitFor([&] { return renderer->rendered >= 1; }));
    } // the graph goes last here, while still running
    // Destroying the running graph stopped the thread and released both filters.
    EXPECT_EQ(liveTestFilters, 0);
}

} // namespace
