#pragma once

// A plain reference-counted COM object implementing the listed interfaces. The count starts at 0:
// creators hand the object out through QueryInterface (see CreateComObject). Thread-safe counting.

#include "platform/com/Com.h"

#include <atomic>
#include <new>
#include <tuple>
#include <utility>

template <class... Interfaces> class ComObject : public Interfaces... {
public:
    using FirstInterface = std::tuple_element_t<0, std::tuple<Interfaces...>>;

    HRESULT QueryInterface(REFIID iid, void** object) override
    {
        if (!object)
            return E_POINTER;
        *object = nullptr;
        if (iid == IID_IUnknown)
            *object = static_cast<IUnknown*>(static_cast<FirstInterface*>(this));
        else if (!(FindInterface<Interfaces>(iid, object) || ...) && !QueryOther(iid, object))
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return static_cast<ULONG>(++refs_); }
    ULONG Release() override
    {
        const int32_t count = --refs_;
        if (count == 0)
            delete this;
        return static_cast<ULONG>(count);
    }

protected:
    ComObject() = default;
    virtual ~ComObject() = default;
    ComObject(const ComObject&) = delete;
    ComObject& operator=(const ComObject&) = delete;

    // Further interfaces (e.g. a base of a listed interface): store the pointer and return true.
    virtual bool QueryOther(REFIID, void**) { return false; }

private:
    template <class I> bool FindInterface(REFIID iid, void** object)
    {
        if (iid != I::Iid())
            return false;
        *object = static_cast<I*>(this);
        return true;
    }

    std::atomic<int32_t> refs_ {0};
};

// Creates T and hands out its interface `iid`; the object is gone again when that fails.
template <class T, class... Args> HRESULT CreateComObject(REFIID iid, void** object, Args&&... args)
{
    if (!object)
        return E_POINTER;
    *object = nullptr;
    T* created = new (std::nothrow) T(std::forward<Args>(args)...);
    if (!created)
        return E_OUTOFMEMORY;
    created->AddRef();
    const HRESULT hr = created->QueryInterface(iid, object);
    created->Release();
    return hr;
}
