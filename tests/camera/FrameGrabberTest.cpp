/*
 * Tests CFrameGrabber, a sample-grabber filter that keeps only the newest media sample in a slot
 * and calls back the device with each one. GrabberGraph builds a filter graph with a TestSource
 * connected to the grabber. Tests then run the graph, push frames synchronously and check the
 * callback calls, the slot, the live sample count, and how proposed or renegotiated media types
 * are accepted or refused. GetCurrentSample moves the held sample to the caller. Turning buffering
 * off, stopping, running again or flushing drops it.
 */
#include "camera/FrameGrabber.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "platform/GraphTestFilters.h"

namespace {

// Records what the grabber hands to the device; answers with `answer`.
class RecordingCallback final : public ISampleGrabberCB {
public:
    // One recorded callback: the time passed in and whether a sample came with it.
    struct Call {
        double time;
        bool hadSample;
    };

    HRESULT QueryInterface(REFIID, void** object) override
    {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    // The test owns this object, so reference counting is a no-op that returns a fixed 1.
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }
    HRESULT SampleCB(double time, IMediaSample* sample) override
    {
        calls.push_back({time, sample != nullptr});
        return answer;
    }
    HRESULT BufferCB(double, BYTE*, LONG) override { return E_NOTIMPL; }

    std::vector<Call> calls;
    HRESULT answer = S_OK;
};

// Builds a video type whose format block is a VIDEOINFOHEADER2, filling in only the width and
// height of its bitmap header.
CMediaType VideoInfo2Type(const GUID& subtype, int32_t width, int32_t height)
{
    CMediaType type(&MEDIATYPE_Video);
    type.SetSubtype(&subtype);
    type.SetFormatType(&FORMAT_VideoInfo2);
    auto* info = reinterpret_cast<VIDEOINFOHEADER2*>(type.AllocFormatBuffer(sizeof(VIDEOINFOHEADER2)));
    info->bmiHeader.biWidth = width;
    info->bmiHeader.biHeight = height;
    return type;
}

// The first byte of a sample: TestSource writes the frame index there.
int FirstByte(IMediaSample* sample)
{
    BYTE* data = nullptr;
    sample->GetPointer(&data);
    return data[0];
}

// A test source connected to a new grabber in a graph, both stopped; frames on the test's clock.
struct GrabberGraph {
    // The setup order matters: the source's offer is set before Connect so the pin agrees on 4×4
    // YUY2, and the callback and buffering are set after connecting.
    GrabberGraph()
    {
        EXPECT_EQ(CoCreateInstance(
                      CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder, builder.PutVoid()),
            S_OK);
        EXPECT_EQ(builder.As(control), S_OK);
        sourceFilter = MakeFilter(source, false);
        source->Pin()->offers = {VideoType(MEDIASUBTYPE_YUY2, 4, 4)};
        grabber = ComPtr<ISampleGrabber>::Adopt(CreateFrameGrabber());
        EXPECT_EQ(grabber.As(grabberFilter), S_OK);
        filter = static_cast<CFrameGrabber*>(grabber.Get());
        EXPECT_EQ(builder->AddFilter(sourceFilter.Get(), L"Camera"), S_OK);
        EXPECT_EQ(builder->AddFilter(grabberFilter.Get(), L"Grabber"), S_OK);
        EXPECT_EQ(builder->Connect(source->Pin(), filter->GetPin(0)), S_OK);
        grabber->SetCallback(&callback, 0);
        grabber->SetBufferSamples(TRUE);
    }
    // Stopping the graph releases any sample the grabber still holds before the members are
    // destroyed.
    ~GrabberGraph() { control->Stop(); }

    // Each DeliverNextFrame pushes one frame through the grabber on the calling thread before it
    // returns.
    void Deliver(int frames)
    {
        for (int i = 0; i < frames; ++i)
            source->DeliverNextFrame();
    }

    ComPtr<IGraphBuilder> builder;
    ComPtr<IMediaControl> control;
    TestSource* source = nullptr;
    ComPtr<IBaseFilter> sourceFilter;
    ComPtr<ISampleGrabber> grabber;
    ComPtr<IBaseFilter> grabberFilter;
    CFrameGrabber* filter = nullptr;
    RecordingCallback callback;
};

TEST(FrameGrabber, IdentifiesItselfAndItsPin)
{
    ComPtr<ISampleGrabber> grabber = ComPtr<ISampleGrabber>::Adopt(CreateFrameGrabber());
    ASSERT_TRUE(grabber);
    ComPtr<IBaseFilter> filter;
    ASSERT_EQ(grabber.As(filter), S_OK);
    CLSID clsid {};
    filter->GetClassID(&clsid);
    EXPECT_TRUE(clsid == CLSID_SampleGrabber);

    auto* self = static_cast<CFrameGrabber*>(grabber.Get());
    CBasePin* pin = self->GetPin(0);
    ASSERT_NE(pin, nullptr);
    EXPECT_NE(dynamic_cast<CGrabberInputPin*>(pin), nullptr);
    EXPECT_EQ(pin->Name(), L"In");
    // The pin is created once; the same pointer comes back each time, and only index 0 exists.
    EXPECT_EQ(self->GetPin(0), pin); // created once
    EXPECT_EQ(self->GetPin(1), nullptr);
    EXPECT_EQ(grabber->SetOneShot(TRUE), E_NOTIMPL);
    EXPECT_EQ(grabber->GetCurrentBuffer(nullptr, nullptr), E_NOTIMPL);
}

TEST(FrameGrabber, KeepsOnlyTheNewestSample)
{
    {
        GrabberGraph graph;
        ASSERT_EQ(graph.control->Run(), S_OK);
        graph.Deliver(2);
        // Each new sample replaces the held one, so after two frames only the second is alive.
        EXPECT_EQ(LiveMediaSampleCount(), 1); // the first was dropped when the second came

        ComPtr<IMediaSample> taken;
        ASSERT_EQ(graph.grabber->GetCurrentSample(taken.Put()), S_OK);
        ASSERT_TRUE(taken);
        // Byte 1 shows the held sample is the second frame (frame index 1).
        EXPECT_EQ(FirstByte(taken.Get()), 1);
        ComPtr<IMediaSample> again;
        // Taking the sample empties the slot, so a second take succeeds with a null sample.
        EXPECT_EQ(graph.grabber->GetCurrentSample(again.Put()), S_OK);
        EXPECT_FALSE(again);
        EXPECT_EQ(graph.grabber->GetCurrentSample(nullptr), E_POINTER);
    }
    EXPECT_EQ(LiveMediaSampleCount(), 0);
}

TEST(FrameGrabber, CallsBackWithMediaTimeAndPassesTheAnswerOn)
{
    GrabberGraph graph;
    graph.callback.answer = S_FALSE;
    ASSERT_EQ(graph.control->Run(), S_OK);
    graph.Deliver(3);
    ASSERT_EQ(graph.callback.calls.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        // Frame i's time arrives in seconds as i × 1e-7, i.e. i units of 100 ns.
        EXPECT_DOUBLE_EQ(graph.callback.calls[i].time, i * 1e-7);
        EXPECT_TRUE(graph.callback.calls[i].hadSample);
    }
    // The callback's S_FALSE answer comes back to the source as the delivery result.
    EXPECT_EQ(graph.source->lastDeliverResult, S_FALSE);
}

TEST(FrameGrabber, BufferingOffDropsTheSlotAndSkipsTheCallback)
{
    GrabberGraph graph;
    ASSERT_EQ(graph.control->Run(), S_OK);
    graph.Deliver(1);
    EXPECT_EQ(LiveMediaSampleCount(), 1);
    graph.grabber->SetBufferSamples(FALSE);
    // Turning buffering off frees the held sample at once.
    EXPECT_EQ(LiveMediaSampleCount(), 0);

    graph.Deliver(2);
    // With buffering off, the two later frames neither call back nor fill the slot, so only the
    // first frame's call is recorded.
    EXPECT_EQ(graph.callback.calls.size(), 1u);
    ComPtr<IMediaSample> taken;
    graph.grabber->GetCurrentSample(taken.Put());
    EXPECT_FALSE(taken);
    EXPECT_EQ(LiveMediaSampleCount(), 0);
}

TEST(FrameGrabber, StateChangesReleaseTheHeldSample)
{
    const struct {
        const char* name;
        std::function<void(GrabberGraph&)> change;
    } cases[] = {
        {"stop", [](GrabberGraph& g) { g.control->Stop(); }},
        {"run again", [](GrabberGraph& g) { g.filter->Run(0); }},
        {"flush", [](GrabberGraph& g) { g.filter->GetPin(0)->BeginFlush(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        GrabberGraph graph;
        ASSERT_EQ(graph.control->Run(), S_OK);
        graph.Deliver(1);
        ASSERT_EQ(LiveMediaSampleCount(), 1);
        c.change(graph);
        EXPECT_EQ(LiveMediaSampleCount(), 0);
    }
}

TEST(FrameGrabber, FormatChangeFromTheConnectedPin)
{
    CMediaType truncated = VideoType(MEDIASUBTYPE_YUY2, 8, 8);
    // One byte shorter than a VIDEOINFOHEADER, so the format block cannot hold its header.
    truncated.cbFormat = sizeof(VIDEOINFOHEADER) - 1;
    const struct {
        const char* name;
        CMediaType proposed;
        HRESULT expected;
        int widthAfter;
    } cases[] = {
        {"same subtype, new size", VideoType(MEDIASUBTYPE_YUY2, 8, 6), S_OK, 8},
        {"same subtype, VideoInfo2", VideoInfo2Type(MEDIASUBTYPE_YUY2, 2, 2), S_OK, 2},
        {"other subtype", VideoType(MEDIASUBTYPE_RGB24, 8, 6), E_FAIL, 4},
        {"zero width", VideoType(MEDIASUBTYPE_YUY2, 0, 6), E_FAIL, 4},
        {"zero height", VideoType(MEDIASUBTYPE_YUY2, 8, 0), E_FAIL, 4},
        {"block too short for its header", truncated, E_FAIL, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        GrabberGraph graph;
        ASSERT_EQ(graph.control->Run(), S_OK);
        // A renegotiation is accepted only for the same subtype with nonzero width and height and
        // a complete block. A refused one leaves the connected width at 4.
        EXPECT_EQ(graph.source->Pin()->RenegotiateFormat(c.proposed), c.expected);

        AM_MEDIA_TYPE now {};
        ASSERT_EQ(graph.grabber->GetConnectedMediaType(&now), S_OK);
        const BITMAPINFOHEADER* header = VideoBitmapHeader(now);
        ASSERT_NE(header, nullptr);
        EXPECT_EQ(header->biWidth, c.widthAfter);
        FreeMediaType(now);
        if (c.expected == S_OK) {
            ASSERT_EQ(graph.callback.calls.size(), 1u);
            // An accepted format change is announced by one callback with time -1 and no sample.
            EXPECT_EQ(graph.callback.calls[0].time, -1.0);
            EXPECT_FALSE(graph.callback.calls[0].hadSample);
        } else {
            EXPECT_TRUE(graph.callback.calls.empty());
        }
    }
}

TEST(FrameGrabber, SampleWithANewTypeMustMatchWhileRunning)
{
    const struct {
        const char* name;
        CMediaType carried;
        HRESULT expected;
        int widthAfter;
    } cases[] = {
        {"same subtype, new size", VideoType(MEDIASUBTYPE_YUY2, 2, 2), S_OK, 2},
        {"other subtype", VideoType(MEDIASUBTYPE_RGB24, 2, 2), VFW_E_INVALIDMEDIATYPE, 4},
        {"zero height", VideoType(MEDIASUBTYPE_YUY2, 2, 0), VFW_E_INVALIDMEDIATYPE, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        GrabberGraph graph;
        ASSERT_EQ(graph.control->Run(), S_OK);
        // The type travels with the next sample instead of through renegotiation; the same rules
        // apply, but a refusal gives VFW_E_INVALIDMEDIATYPE.
        graph.source->typeForNextSample = c.carried;
        graph.Deliver(1);
        EXPECT_EQ(graph.source->lastDeliverResult, c.expected);
        AM_MEDIA_TYPE now {};
        graph.grabber->GetConnectedMediaType(&now);
        // Only the accepted case changes the width; refused samples leave it at the original 4.
        EXPECT_EQ(VideoBitmapHeader(now)->biWidth, c.widthAfter);
        FreeMediaType(now);
    }
}

TEST(FrameGrabber, ChecksProposedTypes)
{
    CMediaType truncated = VideoType(MEDIASUBTYPE_YUY2, 4, 4);
    truncated.cbFormat = 40;
    CMediaType audio = VideoType(MEDIASUBTYPE_YUY2, 4, 4);
    audio.majortype = FourCCGuid("auds");
    CMediaType noFormat(&MEDIATYPE_Video);
    noFormat.SetSubtype(&MEDIASUBTYPE_YUY2);
    noFormat.SetFormatType(&FORMAT_None);
    const CMediaType yuy2 = VideoType(MEDIASUBTYPE_YUY2, 4, 4);
    const CMediaType largerYuy2 = VideoType(MEDIASUBTYPE_YUY2, 9, 9);
    const CMediaType zeroWidthYuy2 = VideoType(MEDIASUBTYPE_YUY2, 0, 9);
    const CMediaType rgb24 = VideoType(MEDIASUBTYPE_RGB24, 9, 9);
    const CMediaType rgb24Info2 = VideoInfo2Type(MEDIASUBTYPE_RGB24, 4, 4);
    const CMediaType empty;

    // Fixed goes through ISampleGrabber::SetMediaType, Connection through the filter's own
    // SetMediaType, and Nothing sets no type.
    enum class Given { Nothing, Fixed, Connection }; // how the grabber learnt `type`
    const struct {
        const char* name;
        Given given;
        const CMediaType* type;
        bool running;
        const CMediaType* proposed;
        HRESULT expected;
    } cases[] = {
        {"null", Given::Nothing, nullptr, false, nullptr, E_POINTER},
        {"stopped, any video", Given::Nothing, nullptr, false, &yuy2, S_OK},
        {"stopped, VideoInfo2", Given::Nothing, nullptr, false, &rgb24Info2, S_OK},
        {"stopped, no video block", Given::Nothing, nullptr, false, &noFormat, S_FALSE},
        {"stopped, any major type while nothing is set", Given::Nothing, nullptr, false, &audio, S_OK},
        {"stopped, other major type than connected", Given::Connection, &yuy2, false, &audio, S_FALSE},
        {"fixed RGB24 rejects YUY2", Given::Fixed, &rgb24, false, &yuy2, S_FALSE},
        {"fixed empty subtype takes any", Given::Fixed, &empty, false, &yuy2, S_OK},
        {"running, same kind", Given::Connection, &yuy2, true, &largerYuy2, S_OK},
        {"running, other subtype", Given::Connection, &yuy2, true, &rgb24, E_FAIL},
        {"running, fixed and other subtype", Given::Fixed, &yuy2, true, &rgb24, S_FALSE},
        {"running, zero width", Given::Connection, &yuy2, true, &zeroWidthYuy2, E_FAIL},
        {"running, truncated block", Given::Connection, &yuy2, true, &truncated, E_FAIL},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ComPtr<ISampleGrabber> grabber = ComPtr<ISampleGrabber>::Adopt(CreateFrameGrabber());
        auto* filter = static_cast<CFrameGrabber*>(grabber.Get());
        if (c.given == Given::Fixed)
            grabber->SetMediaType(static_cast<const AM_MEDIA_TYPE*>(c.type));
        else if (c.given == Given::Connection)
            filter->SetMediaType(c.type);
        if (c.running)
            filter->Run(0);
        EXPECT_EQ(filter->CheckMediaType(c.proposed), c.expected);
        // Stops the filter before the grabber is released at the end of the iteration.
        filter->Stop();
    }
}

TEST(FrameGrabber, ConnectedTypeCopyOwnsItsBlock)
{
    ComPtr<ISampleGrabber> grabber = ComPtr<ISampleGrabber>::Adopt(CreateFrameGrabber());
    const CMediaType rgb = VideoType(MEDIASUBTYPE_RGB24, 7, 5);
    grabber->SetMediaType(&rgb);
    AM_MEDIA_TYPE copy {};
    ASSERT_EQ(grabber->GetConnectedMediaType(&copy), S_OK);
    EXPECT_TRUE(copy.subtype == MEDIASUBTYPE_RGB24);
    // The copy must have its own format block, so freeing it cannot free the grabber's block.
    ASSERT_NE(copy.pbFormat, rgb.pbFormat);
    EXPECT_EQ(VideoBitmapHeader(copy)->biWidth, 7);
    FreeMediaType(copy); // freed separately from the grabber's (ASan catches a shared block)

    // A null type clears the stored one: the next copy has GUID_NULL as its major type and a null
    // format block.
    grabber->SetMediaType(nullptr);
    AM_MEDIA_TYPE cleared {};
    grabber->GetConnectedMediaType(&cleared);
    EXPECT_TRUE(cleared.majortype == GUID_NULL);
    EXPECT_EQ(cleared.pbFormat, nullptr);
    EXPECT_EQ(grabber->GetConnectedMediaType(nullptr), E_POINTER);
}

TEST(FrameGrabber, SamplesCrossThreadsWithoutLossOrDoubleRelease)
{
    constexpr int Frames = 2000;
    {
        GrabberGraph graph;
        // The callback is removed so that only the buffering slot is exercised.
        graph.grabber->SetCallback(nullptr, 0);
        ASSERT_EQ(graph.control->Run(), S_OK);
        std::atomic<bool> done {false};
        std::thread producer([&] {
            graph.Deliver(Frames);
            done = true;
        });
        int taken = 0;
        // The slot is polled while the producer delivers, so takes race with replacements.
        while (!done) {
            ComPtr<IMediaSample> sample;
            graph.grabber->GetCurrentSample(sample.Put());
            taken += sample ? 1 : 0;
        }
        producer.join();
        // Each sample can be taken at most once, so the count cannot exceed the frames delivered.
        EXPECT_LE(taken, Frames);
    }
    // After the graph is torn down, every sample must be gone; a leaked sample would stay in this
    // count.
    EXPECT_EQ(LiveMediaSampleCount(), 0);
}

} // namespace
