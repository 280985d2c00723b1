/*
 * Exercises the COM layer the platform code relies on: apartment counting per thread, result code
 * values, FourCC GUIDs, a class registry that CoCreateInstance consults, ComPtr reference
 * handling, BSTR and VARIANT helpers, and the hook behind OleCreatePropertyFrame. Apartment cases
 * run on throwaway threads because apartment state belongs to the calling thread. Registry cases
 * register Counter through ScopedComClass, whose lifetime bounds the registration, and use
 * liveCounters to show that each object created is destroyed. Cases that replace process-wide
 * state, such as a registry entry or the property frame handler, put the old state back before
 * they end.
 */
#include "platform/com/ComObject.h"
#include "platform/com/ComPtr.h"
#include "platform/dshow/DShow.h"

#include <gtest/gtest.h>

#include <exception>
#include <thread>
#include <vector>

namespace {

// Runs `body` on a fresh thread, so each case starts outside any apartment.
template <class Body> void OnFreshThread(Body body)
{
    // Joining before returning means the body has finished, and its expectations are recorded,
    // while the calling test is still running.
    std::thread thread(body);
    thread.join();
}

TEST(ComApartment, CountsInitialisationsPerThread)
{
    // One call on the thread, plus the apartment kind and initialisation count expected right
    // after it; mode is ignored for Uninit.
    struct Step {
        enum { Init, Uninit } action;
        DWORD mode;
        HRESULT expected;
        ApartmentKind kindAfter;
        int countAfter;
    };
    const struct {
        const char* name;
        std::vector<Step> steps;
    } cases[] = {
        {"first then again",
            {{Step::Init, COINIT_MULTITHREADED | COINIT_DISABLE_OLE1DDE, S_OK, ApartmentKind::MultiThreaded,
                 1},
                {Step::Init, COINIT_MULTITHREADED, S_FALSE, ApartmentKind::MultiThreaded, 2}}},
        {"other mode refused, not counted",
            {{Step::Init, COINIT_APARTMENTTHREADED, S_OK, ApartmentKind::SingleThreaded, 1},
                {Step::Init, COINIT_MULTITHREADED | COINIT_DISABLE_OLE1DDE, RPC_E_CHANGED_MODE,
                    ApartmentKind::SingleThreaded, 1}}},
        {"uninitialise back to none, extra ones ignored",
            {{Step::Init, COINIT_MULTITHREADED, S_OK, ApartmentKind::MultiThreaded, 1},
                {Step::Init, COINIT_MULTITHREADED, S_FALSE, ApartmentKind::MultiThreaded, 2},
                {Step::Uninit, 0, S_OK, ApartmentKind::MultiThreaded, 1},
                {Step::Uninit, 0, S_OK, ApartmentKind::None, 0},
                {Step::Uninit, 0, S_OK, ApartmentKind::None, 0},
                {Step::Init, COINIT_APARTMENTTHREADED, S_OK, ApartmentKind::SingleThreaded, 1}}},
    };
    // Trace of the third case: two multithreaded inits give S_OK then S_FALSE with count 2; the
    // first CoUninitialize drops the count to 1 but keeps the kind, the second reaches 0 and None,
    // a third leaves 0, and a later single-threaded init succeeds with S_OK as on a new thread.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own thread so counts never carry from one case into the next;
        // capturing c by reference holds because OnFreshThread joins before the loop moves on.
        OnFreshThread([&c] {
            for (size_t i = 0; i < c.steps.size(); ++i) {
                SCOPED_TRACE(i);
                const Step& step = c.steps[i];
                if (step.action == Step::Init)
                    EXPECT_EQ(CoInitializeEx(nullptr, step.mode), step.expected);
                else
                    CoUninitialize();
                // The apartment is read after every step, so a refused init (RPC_E_CHANGED_MODE in
                // the second case) is shown to leave both kind and count untouched.
                EXPECT_EQ(CurrentApartment().kind, step.kindAfter);
                EXPECT_EQ(CurrentApartment().initCount, step.countAfter);
            }
        });
    }
}

TEST(ComApartment, ThreadsAreIndependent)
{
    // The test thread enters a single-threaded apartment, yet the child thread still starts with
    // None and may enter the multithreaded one, so the state is kept per thread.
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
    OnFreshThread([] {
        EXPECT_EQ(CurrentApartment().kind, ApartmentKind::None);
        EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
        CoUninitialize();
    });
    // The child's init and uninit did not touch this thread's apartment.
    EXPECT_EQ(CurrentApartment().kind, ApartmentKind::SingleThreaded);
    CoUninitialize();
    EXPECT_EQ(CurrentApartment().kind, ApartmentKind::None);
}

TEST(ComResultCodes, HaveTheirPublicValues)
{
    const struct {
        HRESULT code;
        uint32_t value;
    } cases[] = {
        {S_OK, 0},
        {S_FALSE, 1},
        {E_NOTIMPL, 0x80004001},
        {E_NOINTERFACE, 0x80004002},
        {E_POINTER, 0x80004003},
        {E_FAIL, 0x80004005},
        {E_OUTOFMEMORY, 0x8007000E},
        {RPC_E_CHANGED_MODE, 0x80010106},
        {VFW_E_NOT_CONNECTED, 0x80040209},
        {REGDB_E_CLASSNOTREG, 0x80040154},
        {VFW_E_MEDIA_TIME_NOT_SET, 0x80040251},
    };
    // FAILED must agree with the top bit of each value, so E_FAIL at 0x80004005 counts as failed
    // while S_FALSE at 1 does not.
    for (const auto& c : cases) {
        EXPECT_EQ(static_cast<uint32_t>(c.code), c.value);
        EXPECT_EQ(FAILED(c.code), (c.value & 0x80000000u) != 0);
    }
}

TEST(ComGuids, FourCCSubtypesKeepCaseAndByteOrder)
{
    // Data1 is compared with fixed integers, so a subtype built with its characters in the wrong
    // byte order fails here.
    EXPECT_EQ(MEDIASUBTYPE_YUY2.Data1, 0x32595559u);
    EXPECT_EQ(MEDIATYPE_Video.Data1, 0x73646976u);
    // FourCCGuid keeps the case of its characters, so an upper-case code gives a different GUID
    // from the lower-case subtype.
    EXPECT_FALSE(MEDIASUBTYPE_dvsd == FourCCGuid("DVSD"));
    EXPECT_TRUE(MEDIASUBTYPE_dvsd == FourCCGuid("dvsd"));
    EXPECT_FALSE(MEDIASUBTYPE_RGB24 == MEDIASUBTYPE_RGB32);
}

// A tiny class for the registry: counts live objects so leaks show.
int liveCounters = 0;
// Test-only interface; Iid supplies the fixed IID that callers pass to CoCreateInstance.
struct ICounter : IUnknown {
    static const IID& Iid()
    {
        static constexpr IID iid {0x12345678, 0x1, 0x2, {1, 2, 3, 4, 5, 6, 7, 8}};
        return iid;
    }
    virtual int Value() = 0;
};
// Each instance raises liveCounters while it lives, so a count still above zero after its owners
// are gone shows a leaked reference.
class Counter final : public ComObject<ICounter> {
public:
    Counter() { ++liveCounters; }
    ~Counter() override { --liveCounters; }
    int Value() override { return 42; }
};
constexpr CLSID CLSID_TestCounter {0xABCDEF01, 0x1, 0x2, {8, 7, 6, 5, 4, 3, 2, 1}};

// Factory in the shape ScopedComClass registers: creates a Counter and returns it through iid, or
// an error when Counter lacks that interface, as the E_NOINTERFACE check below shows.
HRESULT CreateCounter(REFIID iid, void** object)
{
    return CreateComObject<Counter>(iid, object);
}

TEST(ComClassRegistry, CreatesRegisteredClassesOnly)
{
    // Starting from a non-null value lets the next check show that a failed creation writes null
    // to the out pointer.
    void* object = reinterpret_cast<void*>(1);
    EXPECT_EQ(CoCreateInstance(CLSID_TestCounter, nullptr, CLSCTX_INPROC_SERVER, ICounter::Iid(), &object),
        REGDB_E_CLASSNOTREG);
    EXPECT_EQ(object, nullptr);
    {
        // The registration lasts only for this block, so the calls after it see the class
        // unregistered again.
        ScopedComClass registration(CLSID_TestCounter, CreateCounter);
        ComPtr<ICounter> counter;
        ASSERT_EQ(CoCreateInstance(
                      CLSID_TestCounter, nullptr, CLSCTX_INPROC_SERVER, ICounter::Iid(), counter.PutVoid()),
            S_OK);
        EXPECT_EQ(counter->Value(), 42);
        ComPtr<IBaseFilter> wrong;
        EXPECT_EQ(counter.As(wrong), E_NOINTERFACE);
        EXPECT_FALSE(wrong);
        ComPtr<ICounter> refused;
        // Passing an outer object asks for aggregation, which this class refuses with
        // CLASS_E_NOAGGREGATION.
        EXPECT_EQ(CoCreateInstance(CLSID_TestCounter, counter.Get(), CLSCTX_INPROC_SERVER, ICounter::Iid(),
                      refused.PutVoid()),
            CLASS_E_NOAGGREGATION);
        ComPtr<IBaseFilter> noInterface;
        EXPECT_EQ(CoCreateInstance(CLSID_TestCounter, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                      noInterface.PutVoid()),
            E_NOINTERFACE);
        EXPECT_EQ(liveCounters, 1); // the failed creation left nothing behind
    }
    // counter was released when the block ended, and it was the only Counter still alive at that
    // point.
    EXPECT_EQ(liveCounters, 0);
    EXPECT_EQ(CoCreateInstance(CLSID_TestCounter, nullptr, CLSCTX_INPROC_SERVER, ICounter::Iid(), &object),
        REGDB_E_CLASSNOTREG);
    // A null out pointer gives E_POINTER even though the class is not registered, so that check
    // comes before the registry lookup.
    EXPECT_EQ(CoCreateInstance(CLSID_TestCounter, nullptr, CLSCTX_INPROC_SERVER, ICounter::Iid(), nullptr),
        E_POINTER);
}

TEST(ComClassRegistry, BuiltinClassesCanBeReplacedAndComeBack)
{
    const struct {
        const char* name;
        CLSID clsid;
        IID iid;
    } builtins[] = {
        {"filter graph as media control", CLSID_FilterGraph, IID_IMediaControl},
        {"filter graph as graph builder", CLSID_FilterGraph, IID_IGraphBuilder},
        {"capture graph builder", CLSID_CaptureGraphBuilder2, IID_ICaptureGraphBuilder2},
        {"system device enumerator", CLSID_SystemDeviceEnum, IID_ICreateDevEnum},
    };
    for (const auto& c : builtins) {
        SCOPED_TRACE(c.name);
        ComPtr<IUnknown> object;
        EXPECT_EQ(CoCreateInstance(c.clsid, nullptr, CLSCTX_INPROC_SERVER, c.iid, object.PutVoid()), S_OK);
        {
            // An empty factory hides the built-in class for this block only; the creation after
            // the block shows the built-in entry was put back rather than lost.
            ScopedComClass removed(c.clsid, {});
            EXPECT_EQ(CoCreateInstance(c.clsid, nullptr, CLSCTX_INPROC_SERVER, c.iid, object.PutVoid()),
                REGDB_E_CLASSNOTREG);
            // The failed creation leaves the pointer empty.
            EXPECT_FALSE(object);
        }
        EXPECT_EQ(CoCreateInstance(c.clsid, nullptr, CLSCTX_INPROC_SERVER, c.iid, object.PutVoid()), S_OK);
    }
}

TEST(ComPtrUse, NullPointerThrowsComErrorNotStdException)
{
    ComPtr<IMediaControl> none;
    bool caughtComError = false;
    // The inner handler catches only std::exception, so reaching the outer ComError handler shows
    // ComError does not derive from it; the error carries E_POINTER.
    try {
        try {
            none->Run();
        } catch (const std::exception&) {
            ADD_FAILURE() << "caught as a standard exception";
        }
    } catch (const ComError& error) {
        caughtComError = true;
        EXPECT_EQ(error.Error(), E_POINTER);
    }
    EXPECT_TRUE(caughtComError);
    ComPtr<IGraphBuilder> graph;
    // As on an empty pointer throws as well, instead of returning a code.
    EXPECT_THROW(none.As(graph), ComError);
}

TEST(ComPtrUse, AdoptShareCopyAndMoveKeepTheCount)
{
    ScopedComClass registration(CLSID_TestCounter, CreateCounter);
    ComPtr<ICounter> first;
    // A context of 0 is accepted here, as well as CLSCTX_INPROC_SERVER.
    ASSERT_EQ(CoCreateInstance(CLSID_TestCounter, nullptr, 0, ICounter::Iid(), first.PutVoid()), S_OK);
    {
        // Share takes a new reference on a pointer another owner keeps, whereas Adopt takes over
        // one already held; the counts below depend on that difference.
        ComPtr<ICounter> shared = ComPtr<ICounter>::Share(first.Get());
        ComPtr<ICounter> copy = shared;
        ComPtr<ICounter> moved = std::move(copy);
        // The moved-from pointer is empty, and assigning it from moved then adds a reference.
        EXPECT_FALSE(copy);
        copy = moved;
        copy = copy; // self-assignment keeps the object
        EXPECT_EQ(copy->Value(), 42);
        EXPECT_EQ(first->AddRef(), 5u); // first, shared, moved, copy and this one
        // Release undoes the AddRef used to read the count, leaving four references until the
        // inner pointers go out of scope.
        first->Release();
    }
    // Detach hands out the one remaining reference without releasing it, so the Counter stays
    // alive with no ComPtr owning it.
    ICounter* raw = first.Detach();
    EXPECT_FALSE(first);
    EXPECT_EQ(liveCounters, 1);
    // Adopt takes over that reference without adding one, so Reset brings the count to zero and
    // destroys the Counter.
    ComPtr<ICounter> adopted = ComPtr<ICounter>::Adopt(raw);
    adopted.Reset();
    EXPECT_EQ(liveCounters, 0);
}

TEST(ComStrings, BstrAndVariantRoundTrip)
{
    // The names include characters outside ASCII, so the wide string must come through unchanged.
    const wchar_t* names[] = {L"", L"Camera", L"Kamera \u010d\u00ed\u0161"};
    for (const wchar_t* name : names) {
        VARIANT value;
        VariantInit(&value);
        EXPECT_EQ(value.vt, VT_EMPTY);
        value.vt = VT_BSTR;
        value.bstrVal = SysAllocString(name);
        ASSERT_NE(value.bstrVal, nullptr);
        EXPECT_EQ(std::wstring(value.bstrVal), name);
        // The BSTR length counts characters, matching wcslen for each name.
        EXPECT_EQ(SysStringLen(value.bstrVal), std::wcslen(name));
        // VariantClear frees the BSTR and sets the type back to VT_EMPTY.
        EXPECT_EQ(VariantClear(&value), S_OK);
        EXPECT_EQ(value.vt, VT_EMPTY);
    }
    // A null source gives no BSTR, and a null VARIANT is rejected with E_POINTER.
    EXPECT_EQ(SysAllocString(nullptr), nullptr);
    EXPECT_EQ(VariantClear(nullptr), E_POINTER);
}

TEST(ComPropertyFrame, HandlerReceivesTheRequest)
{
    // With the handler that is in place when the test starts, the call returns E_NOTIMPL.
    EXPECT_EQ(
        OleCreatePropertyFrame(nullptr, 0, 0, L"x", 0, nullptr, 0, nullptr, 1024, 0, nullptr), E_NOTIMPL);
    std::wstring caption;
    ULONG objects = 0;
    std::vector<CLSID> pages;
    LCID locale = 0;
    HWND owner = nullptr;
    // The handler copies each field into locals so they can be checked after the call;
    // SetPropertyFrameHandler returns the handler it replaces.
    PropertyFrameHandler previous = SetPropertyFrameHandler([&](const PropertyFrameRequest& request) {
        caption = request.caption;
        objects = request.objectCount;
        // pages and pageCount describe an array, which is copied whole: two ids here.
        pages.assign(request.pages, request.pages + request.pageCount);
        locale = request.locale;
        owner = request.owner;
        return S_OK;
    });
    int window = 0;
    ScopedComClass registration(CLSID_TestCounter, CreateCounter);
    ComPtr<IUnknown> object;
    ASSERT_EQ(CoCreateInstance(CLSID_TestCounter, nullptr, 0, IID_IUnknown, object.PutVoid()), S_OK);
    IUnknown* unknown = object.Get();
    const CLSID pageIds[] = {CLSID_TestCounter, CLSID_MjpegDec};
    // Arguments pass through to the handler unchanged: the address of window arrives as owner and
    // 1024 as locale, as the checks below confirm.
    EXPECT_EQ(OleCreatePropertyFrame(
                  &window, 0, 0, L"Camera Properties", 1, &unknown, 2, pageIds, 1024, 0, nullptr),
        S_OK);
    EXPECT_EQ(caption, L"Camera Properties");
    EXPECT_EQ(objects, 1u);
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_TRUE(pages[1] == CLSID_MjpegDec);
    EXPECT_EQ(locale, 1024u);
    EXPECT_EQ(owner, &window);
    // The previous handler must be back before the test ends, because the installed lambda refers
    // to locals of this test.
    SetPropertyFrameHandler(previous);
}

} // namespace
