#pragma once

// The COM services the capture code is written against: result codes with their public values,
// GUIDs, IUnknown, BSTR and VARIANT, task memory, per-thread apartments and a class registry
// behind CoCreateInstance. Fixed-width types keep records in their Windows byte layout.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/com/WindowHandle.h"

using HRESULT = int32_t;
using LONG = int32_t;
using ULONG = uint32_t;
using DWORD = uint32_t;
using BOOL = int32_t;
using UINT = uint32_t;
using WORD = uint16_t;
using BYTE = uint8_t;
using LONGLONG = int64_t;
using REFERENCE_TIME = int64_t; // 100 ns units
using WCHAR = wchar_t;
using LPWSTR = wchar_t*;
using LPCWSTR = const wchar_t*;
using LPOLESTR = wchar_t*;
using LPCOLESTR = const wchar_t*;
using BSTR = wchar_t*;
using LCID = DWORD;
using VARTYPE = uint16_t;
// Macros, as the toolkit and the C libraries define them: whichever header comes first defines
// them and the others keep its definition, so the include order does not matter.
#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif
static_assert(TRUE == 1 && FALSE == 0, "another header defines TRUE or FALSE with other values");

constexpr HRESULT MakeResult(uint32_t code)
{
    return static_cast<HRESULT>(code);
}

inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT S_FALSE = 1;
inline constexpr HRESULT E_NOTIMPL = MakeResult(0x80004001u);
inline constexpr HRESULT E_NOINTERFACE = MakeResult(0x80004002u);
inline constexpr HRESULT E_POINTER = MakeResult(0x80004003u);
inline constexpr HRESULT E_FAIL = MakeResult(0x80004005u);
inline constexpr HRESULT E_UNEXPECTED = MakeResult(0x8000FFFFu);
inline constexpr HRESULT E_OUTOFMEMORY = MakeResult(0x8007000Eu);
inline constexpr HRESULT E_INVALIDARG = MakeResult(0x80070057u);
inline constexpr HRESULT RPC_E_CHANGED_MODE = MakeResult(0x80010106u);
inline constexpr HRESULT REGDB_E_CLASSNOTREG = MakeResult(0x80040154u);
inline constexpr HRESULT CLASS_E_NOAGGREGATION = MakeResult(0x80040110u);

constexpr bool SUCCEEDED(HRESULT hr)
{
    return hr >= 0;
}
constexpr bool FAILED(HRESULT hr)
{
    return hr < 0;
}

struct GUID {
    uint32_t Data1;
    uint16_t Data2;
    uint16_t Data3;
    uint8_t Data4[8];

    friend constexpr bool operator==(const GUID& a, const GUID& b)
    {
        if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3)
            return false;
        for (int i = 0; i < 8; ++i)
            if (a.Data4[i] != b.Data4[i])
                return false;
        return true;
    }
};
static_assert(sizeof(GUID) == 16);

using IID = GUID;
using CLSID = GUID;
using REFGUID = const GUID&;
using REFIID = const GUID&;
using REFCLSID = const GUID&;

inline constexpr GUID GUID_NULL {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
inline constexpr IID IID_IUnknown {0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

// Every interface names its IID through a static Iid() so ComPtr can query for it.
struct IUnknown {
    static const IID& Iid() { return IID_IUnknown; }
    virtual HRESULT QueryInterface(REFIID iid, void** object) = 0;
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;

protected:
    ~IUnknown() = default;
};

// The "COM support error": thrown when a null interface pointer is used through ComPtr.
// Deliberately not a std::exception, so handlers for standard exceptions let it pass.
class ComError {
public:
    explicit ComError(HRESULT error)
        : error_(error)
    {
    }
    HRESULT Error() const { return error_; }

private:
    HRESULT error_;
};

// Task memory: media types, format blocks and arrays handed across the interfaces come from here
// and are freed by the receiver. CoTaskMemFree accepts null.
void* CoTaskMemAlloc(size_t bytes);
void CoTaskMemFree(void* block);

// UTF-8 as wide text (device names come as UTF-8 whatever the locale); a byte that starts no
// complete sequence becomes '?'.
std::wstring WideFromUtf8(std::string_view text);

// BSTR: a length-prefixed wide string. SysAllocString(null) gives null; SysFreeString accepts null.
BSTR SysAllocString(const WCHAR* text);
void SysFreeString(BSTR text);
UINT SysStringLen(BSTR text);

inline constexpr VARTYPE VT_EMPTY = 0;
inline constexpr VARTYPE VT_I4 = 3;
inline constexpr VARTYPE VT_BSTR = 8;

struct VARIANT {
    VARTYPE vt;
    union {
        LONG lVal;
        BSTR bstrVal;
    };
};

void VariantInit(VARIANT* variant);
// Frees what the variant owns and leaves it VT_EMPTY. E_POINTER for null.
HRESULT VariantClear(VARIANT* variant);

// Apartments, counted per thread. The first initialisation of a thread gives S_OK, each further one
// of the same kind S_FALSE (and must be undone too); asking for the other kind gives
// RPC_E_CHANGED_MODE and is not counted. CoUninitialize undoes one counted initialisation.
inline constexpr DWORD COINIT_MULTITHREADED = 0x0;
inline constexpr DWORD COINIT_APARTMENTTHREADED = 0x2;
inline constexpr DWORD COINIT_DISABLE_OLE1DDE = 0x4;

HRESULT CoInitializeEx(void* reserved, DWORD coInit);
void CoUninitialize();

enum class ApartmentKind { None, SingleThreaded, MultiThreaded };
struct ApartmentState {
    ApartmentKind kind;
    int initCount;
};
// The calling thread's apartment, for tests.
ApartmentState CurrentApartment();

// Class registry behind CoCreateInstance. A factory creates a new object and returns the
// interface `iid` with one reference in *object, or fails with *object null.
using ComClassFactory = std::function<HRESULT(REFIID iid, void** object)>;

// Registers (or, with an empty factory, unregisters) a class; returns the factory it replaced.
// Thread-safe. The filter graph, the capture graph builder and the system device enumerator are
// registered from the start.
ComClassFactory RegisterComClass(REFCLSID clsid, ComClassFactory factory);

// Replaces a class for the life of the object and puts the previous registration back afterwards.
class ScopedComClass {
public:
    ScopedComClass(REFCLSID clsid, ComClassFactory factory);
    ~ScopedComClass();
    ScopedComClass(const ScopedComClass&) = delete;
    ScopedComClass& operator=(const ScopedComClass&) = delete;

private:
    CLSID clsid_;
    ComClassFactory previous_;
};

inline constexpr DWORD CLSCTX_INPROC_SERVER = 0x1;

// Creates an object of a registered class. E_POINTER without `object`; CLASS_E_NOAGGREGATION with
// an outer object; REGDB_E_CLASSNOTREG for an unknown class; otherwise the factory's result.
// *object is null on every failure.
HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID iid, void** object);

// The property sheet of a set of objects, modal to `owner`. What shows it is a handler: the wx
// dialog once installed (platform/wx), a recording stand-in in tests; E_NOTIMPL without one.
HRESULT OleCreatePropertyFrame(HWND owner, UINT x, UINT y, LPCOLESTR caption, ULONG objectCount,
    IUnknown** objects, ULONG pageCount, const CLSID* pages, LCID locale, DWORD reserved,
    void* reservedPointer);

struct PropertyFrameRequest {
    HWND owner;
    UINT x;
    UINT y;
    const WCHAR* caption;
    ULONG objectCount;
    IUnknown** objects;
    ULONG pageCount;
    const CLSID* pages;
    LCID locale;
};
using PropertyFrameHandler = std::function<HRESULT(const PropertyFrameRequest&)>;
// Installs the handler (empty: none); returns the one it replaced. GUI thread.
PropertyFrameHandler SetPropertyFrameHandler(PropertyFrameHandler handler);
