/*
 * Tests the capture graph builder on a graph that holds a camera source, an inverter and a
 * renderer. The fixture creates the filter graph and the builder, binds the builder to the graph
 * with SetFiltergraph, then adds the three filters. The source offers only YUY2 and the renderer
 * accepts only RGB32, so a direct link fails and RenderStream has to pass through the inverter,
 * which supplies a type the renderer accepts.
 */
#include "GraphTestFilters.h"

#include <gtest/gtest.h>

namespace {

class CaptureBuilder : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(CoCreateInstance(
                      CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder, graph.PutVoid()),
            S_OK);
        ASSERT_EQ(graph.As(control), S_OK);
        ASSERT_EQ(CoCreateInstance(CLSID_CaptureGraphBuilder2, nullptr, CLSCTX_INPROC_SERVER,
                      IID_ICaptureGraphBuilder2, builder.PutVoid()),
            S_OK);
        // The builder works inside the graph given here, which is where the filters below are
        // added.
        ASSERT_EQ(builder->SetFiltergraph(graph.Get()), S_OK);
        // MakeFilter fills the raw pointer for test-only access while the returned ComPtr owns the
        // filter; false gives a source without its own streaming thread, so frames arrive only
        // through DeliverNextFrame.
        sourceFilter = MakeFilter(source, false);
        source->Pin()->offers = {VideoType(MEDIASUBTYPE_YUY2, 2, 2)};
        rendererFilter = MakeFilter(renderer, std::vector<GUID> {MEDIASUBTYPE_RGB32});
        inverterFilter = MakeFilter(inverter);
        graph->AddFilter(sourceFilter.Get(), L"Camera");
        graph->AddFilter(rendererFilter.Get(), L"Grabber");
        graph->AddFilter(inverterFilter.Get(), L"Filter");
    }

    ComPtr<IGraphBuilder> graph;
    ComPtr<IMediaControl> control;
    ComPtr<ICaptureGraphBuilder2> builder;
    TestSource* source = nullptr;
    TestRenderer* renderer = nullptr;
    TestInverter* inverter = nullptr;
    ComPtr<IBaseFilter> sourceFilter;
    ComPtr<IBaseFilter> rendererFilter;
    ComPtr<IBaseFilter> inverterFilter;
};

TEST_F(CaptureBuilder, FindInterfaceLooksAtTheCaptureOutputPin)
{
    ComPtr<IPin> pin;
    EXPECT_EQ(builder->FindInterface(
                  &PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, sourceFilter.Get(), IID_IPin, pin.PutVoid()),
        S_OK);
    // The pin found is the source's own output pin.
    EXPECT_EQ(pin.Get(), static_cast<IPin*>(source->Pin()));
    ComPtr<IBaseFilter> filterItself;
    // With no category and no type, the filter itself answers the interface.
    EXPECT_EQ(
        builder->FindInterface(nullptr, nullptr, sourceFilter.Get(), IID_IBaseFilter, filterItself.PutVoid()),
        S_OK);
    const GUID audio = FourCCGuid("auds");
    ComPtr<IPin> none;
    EXPECT_EQ(
        builder->FindInterface(&PIN_CATEGORY_CAPTURE, &audio, sourceFilter.Get(), IID_IPin, none.PutVoid()),
        E_NOINTERFACE);
    // The renderer has no capture output, so nothing is found there and none stays empty.
    EXPECT_EQ(builder->FindInterface(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, rendererFilter.Get(),
                  IID_IAMStreamConfig, none.PutVoid()),
        E_NOINTERFACE);
    EXPECT_FALSE(none);
}

TEST_F(CaptureBuilder, RenderStreamThroughAnIntermediate)
{
    ASSERT_EQ(builder->RenderStream(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, sourceFilter.Get(),
                  inverterFilter.Get(), rendererFilter.Get()),
        S_OK);
    // The renderer takes only the inverter's second offer.
    EXPECT_TRUE(*renderer->CurrentType().Subtype() == MEDIASUBTYPE_RGB32);
    ASSERT_EQ(control->Run(), S_OK);
    // Frames are delivered on this thread; the sample count returning to its start value shows
    // each sample was released after rendering.
    const int samplesBefore = LiveMediaSampleCount();
    source->DeliverNextFrame();
    source->DeliverNextFrame();
    EXPECT_EQ(source->lastDeliverResult, S_OK);
    EXPECT_EQ(renderer->rendered, 2);
    EXPECT_EQ(renderer->lastFirstByte, static_cast<BYTE>(~1)); // frame 1, inverted
    EXPECT_EQ(LiveMediaSampleCount(), samplesBefore);
    ASSERT_EQ(control->Stop(), S_OK);
}

TEST_F(CaptureBuilder, FailedSecondStepUndoesTheFirst)
{
    TestRenderer* picky = nullptr;
    ComPtr<IBaseFilter> pickyFilter = MakeFilter(picky, std::vector<GUID> {MEDIASUBTYPE_MJPG});
    graph->AddFilter(pickyFilter.Get(), L"Picky");
    EXPECT_EQ(builder->RenderStream(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, sourceFilter.Get(),
                  inverterFilter.Get(), pickyFilter.Get()),
        VFW_E_NO_ACCEPTABLE_TYPES);
    // The failed second step left neither the source nor the inverter connected.
    EXPECT_FALSE(source->Pin()->IsConnected());
    EXPECT_FALSE(inverter->InputPin()->IsConnected());
    // Direct: the renderer does not take YUY2 either.
    EXPECT_EQ(builder->RenderStream(
                  &PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, sourceFilter.Get(), nullptr, rendererFilter.Get()),
        VFW_E_NO_ACCEPTABLE_TYPES);
    // With neither an intermediate nor a sink there is nothing to render to, which gives
    // E_INVALIDARG.
    EXPECT_EQ(
        builder->RenderStream(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, sourceFilter.Get(), nullptr, nullptr),
        E_INVALIDARG);
}

} // namespace
