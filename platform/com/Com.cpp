/*
 * Implements the COM services over the standard library. UTF-8 text is decoded by hand, and task
 * memory is malloc. A BSTR is a 4-byte length prefix followed by the wide characters. Apartments
 * are counted per thread. CoCreateInstance looks classes up in a mutex-guarded map from CLSID to
 * factory, seeded with the built-in classes, and property frames go to a swappable handler.
 */
#include "platform/com/Com.h"

#include "platform/internal/BuiltinClasses.h"

#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <map>
#include <mutex>
#include <tuple>
#include <utility>

std::wstring WideFromUtf8(std::string_view text)
{
    std::wstring wide;
    for (size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        // The lead byte gives the count of continuation bytes: below 0x80 none, 0xC0–0xDF one,
        // 0xE0–0xEF two, 0xF0 and up three; 0x80–0xBF starts nothing and gives -1.
        const int extra = lead < 0x80 ? 0 : lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : -1;
        // A sequence that would run past the end of the text is replaced, one byte at a time.
        if (extra < 0 || i + extra >= text.size()) {
            wide += L'?';
            ++i;
            continue;
        }
        // The mask keeps the lead's payload bits; for C3 A9, 0xC3 & 0x1F = 3, then (3 << 6) | 0x29
        // = 0xE9.
        uint32_t code = extra == 0 ? lead : lead & (0x3F >> extra);
        for (int k = 1; k <= extra; ++k)
            code = (code << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        wide += static_cast<wchar_t>(code);
        i += extra + 1;
    }
    return wide;
}

void* CoTaskMemAlloc(size_t bytes)
{
    // A zero-byte request asks for one byte, because malloc(0) may return null.
    return std::malloc(bytes == 0 ? 1 : bytes);
}

void CoTaskMemFree(void* block)
{
    std::free(block);
}

namespace {

// A BSTR points just past its 32-bit length in bytes, and ends with a null character.
constexpr size_t BstrPrefixBytes = sizeof(uint32_t);
static_assert(BstrPrefixBytes % alignof(WCHAR) == 0);

uint32_t* BstrPrefix(BSTR text)
{
    // Steps back from the text to the start of the malloc'd block, where the byte length is
    // stored.
    return reinterpret_cast<uint32_t*>(reinterpret_cast<char*>(text) - BstrPrefixBytes);
}

} // namespace

BSTR SysAllocString(const WCHAR* text)
{
    if (!text)
        return nullptr;
    const size_t length = std::wcslen(text);
    const size_t bytes = length * sizeof(WCHAR);
    // The prefix holds 32 bits, so a longer string yields null.
    if (bytes > UINT32_MAX)
        return nullptr;
    // The layout is the prefix, then the characters, then one terminating null character.
    char* block = static_cast<char*>(std::malloc(BstrPrefixBytes + bytes + sizeof(WCHAR)));
    if (!block)
        return nullptr;
    const uint32_t prefix = static_cast<uint32_t>(bytes);
    std::memcpy(block, &prefix, sizeof prefix);
    BSTR result = reinterpret_cast<BSTR>(block + BstrPrefixBytes);
    std::wmemcpy(result, text, length + 1);
    return result;
}

void SysFreeString(BSTR text)
{
    if (text)
        std::free(BstrPrefix(text));
}

UINT SysStringLen(BSTR text)
{
    // The prefix holds bytes; with a 4-byte WCHAR, "abc" stores 12 and yields 3.
    return text ? *BstrPrefix(text) / sizeof(WCHAR) : 0;
}

void VariantInit(VARIANT* variant)
{
    variant->vt = VT_EMPTY;
    variant->bstrVal = nullptr;
}

HRESULT VariantClear(VARIANT* variant)
{
    if (!variant)
        return E_POINTER;
    // Only a BSTR payload is owned; VT_EMPTY and VT_I4 have nothing to free.
    if (variant->vt == VT_BSTR)
        SysFreeString(variant->bstrVal);
    VariantInit(variant);
    return S_OK;
}

namespace {

// Each thread keeps its own kind and count, starting with no apartment.
thread_local ApartmentState threadApartment {ApartmentKind::None, 0};

} // namespace

HRESULT CoInitializeEx(void*, DWORD coInit)
{
    // Any flags without COINIT_APARTMENTTHREADED mean multithreaded, so COINIT_DISABLE_OLE1DDE
    // alone gives MultiThreaded.
    const ApartmentKind wanted
        = (coInit & COINIT_APARTMENTTHREADED) ? ApartmentKind::SingleThreaded : ApartmentKind::MultiThreaded;
    if (threadApartment.kind == ApartmentKind::None) {
        threadApartment = {wanted, 1};
        return S_OK;
    }
    if (threadApartment.kind != wanted)
        return RPC_E_CHANGED_MODE;
    ++threadApartment.initCount;
    return S_FALSE;
}

void CoUninitialize()
{
    // Extra calls at count 0 do nothing; reaching 0 clears the kind so either kind can be chosen
    // next.
    if (threadApartment.initCount > 0 && --threadApartment.initCount == 0)
        threadApartment.kind = ApartmentKind::None;
}

ApartmentState CurrentApartment()
{
    return threadApartment;
}

namespace {

struct GuidLess {
    bool operator()(const GUID& a, const GUID& b) const
    {
        // Orders lexicographically by Data1, Data2 and Data3, then by the Data4 bytes, as std::map
        // requires.
        return std::tie(a.Data1, a.Data2, a.Data3) < std::tie(b.Data1, b.Data2, b.Data3)
            || (std::tie(a.Data1, a.Data2, a.Data3) == std::tie(b.Data1, b.Data2, b.Data3)
                && std::memcmp(a.Data4, b.Data4, sizeof a.Data4) < 0);
    }
};

class ClassRegistry {
public:
    ClassRegistry()
    {
        // Runs once, on the first Registry() call, before any other thread can reach the map.
        for (const BuiltinClass& builtin : BuiltinComClasses())
            factories_[builtin.clsid] = builtin.factory;
    }

    ComClassFactory Replace(REFCLSID clsid, ComClassFactory factory)
    {
        std::lock_guard lock(mutex_);
        ComClassFactory previous;
        auto found = factories_.find(clsid);
        // The old entry is removed first, so an empty factory leaves the class unregistered.
        if (found != factories_.end()) {
            previous = std::move(found->second);
            factories_.erase(found);
        }
        if (factory)
            factories_[clsid] = std::move(factory);
        return previous;
    }

    ComClassFactory Find(REFCLSID clsid)
    {
        std::lock_guard lock(mutex_);
        auto found = factories_.find(clsid);
        // A copy is returned so the caller runs the factory after the lock is released.
        return found == factories_.end() ? ComClassFactory {} : found->second;
    }

private:
    std::mutex mutex_; // guards factories_
    std::map<CLSID, ComClassFactory, GuidLess> factories_;
};

ClassRegistry& Registry()
{
    static ClassRegistry registry;
    return registry;
}

} // namespace

ComClassFactory RegisterComClass(REFCLSID clsid, ComClassFactory factory)
{
    return Registry().Replace(clsid, std::move(factory));
}

ScopedComClass::ScopedComClass(REFCLSID clsid, ComClassFactory factory)
    : clsid_(clsid)
    , previous_(RegisterComClass(clsid, std::move(factory)))
{
}

ScopedComClass::~ScopedComClass()
{
    // Puts the replaced factory back; if there was none, the class ends up unregistered.
    RegisterComClass(clsid_, std::move(previous_));
}

HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD, REFIID iid, void** object)
{
    if (!object)
        return E_POINTER;
    *object = nullptr;
    if (outer)
        return CLASS_E_NOAGGREGATION;
    // Called outside the registry lock: a factory may create further objects.
    const ComClassFactory factory = Registry().Find(clsid);
    if (!factory)
        return REGDB_E_CLASSNOTREG;
    const HRESULT hr = factory(iid, object);
    // The object is nulled on failure even if the factory stored something.
    if (FAILED(hr))
        *object = nullptr;
    return hr;
}

namespace {

std::mutex propertyFrameMutex; // guards propertyFrameHandler
PropertyFrameHandler propertyFrameHandler;

} // namespace

PropertyFrameHandler SetPropertyFrameHandler(PropertyFrameHandler handler)
{
    std::lock_guard lock(propertyFrameMutex);
    return std::exchange(propertyFrameHandler, std::move(handler));
}

HRESULT OleCreatePropertyFrame(HWND owner, UINT x, UINT y, LPCOLESTR caption, ULONG objectCount,
    IUnknown** objects, ULONG pageCount, const CLSID* pages, LCID locale, DWORD, void*)
{
    PropertyFrameHandler handler;
    {
        std::lock_guard lock(propertyFrameMutex);
        // The handler is copied under the lock and called outside it, so it can run a modal dialog
        // or call SetPropertyFrameHandler without blocking on the mutex.
        handler = propertyFrameHandler;
    }
    if (!handler)
        return E_NOTIMPL;
    // Null arrays are accepted when their counts are zero.
    if ((objectCount > 0 && !objects) || (pageCount > 0 && !pages))
        return E_POINTER;
    return handler({owner, x, y, caption, objectCount, objects, pageCount, pages, locale});
}
