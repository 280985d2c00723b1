#pragma once

// One COM reference. Construction says whether the pointer arrives with a reference (Adopt: what
// CoCreateInstance and QueryInterface hand out) or without one (Share: a reference is added).
// Using a null pointer through -> or As throws ComError(E_POINTER).

#include "platform/com/Com.h"

#include <utility>

template <class T> class ComPtr {
public:
    ComPtr() = default;
    ComPtr(std::nullptr_t) { }
    ~ComPtr() { Reset(); }

    static ComPtr Adopt(T* pointer)
    {
        ComPtr result;
        result.pointer_ = pointer;
        return result;
    }
    static ComPtr Share(T* pointer)
    {
        if (pointer)
            pointer->AddRef();
        return Adopt(pointer);
    }

    ComPtr(const ComPtr& other)
        : pointer_(other.pointer_)
    {
        if (pointer_)
            pointer_->AddRef();
    }
    ComPtr(ComPtr&& other) noexcept
        : pointer_(std::exchange(other.pointer_, nullptr))
    {
    }
    ComPtr& operator=(const ComPtr& other)
    {
        if (other.pointer_)
            other.pointer_->AddRef(); // the new reference before the old one goes
        T* old = std::exchange(pointer_, other.pointer_);
        if (old)
            old->Release();
        return *this;
    }
    ComPtr& operator=(ComPtr&& other) noexcept
    {
        T* old = std::exchange(pointer_, std::exchange(other.pointer_, nullptr));
        if (old)
            old->Release();
        return *this;
    }

    T* operator->() const
    {
        if (!pointer_)
            throw ComError(E_POINTER);
        return pointer_;
    }
    T* Get() const { return pointer_; }
    explicit operator bool() const { return pointer_ != nullptr; }

    void Reset()
    {
        if (T* old = std::exchange(pointer_, nullptr))
            old->Release();
    }
    // Out-parameter: drops the current reference and lets a callee store an adopted one.
    T** Put()
    {
        Reset();
        return &pointer_;
    }
    void** PutVoid() { return reinterpret_cast<void**>(Put()); }
    // Hands the reference to the caller.
    [[nodiscard]] T* Detach() { return std::exchange(pointer_, nullptr); }

    // QueryInterface for U; the result is empty with the failure code.
    template <class U> HRESULT As(ComPtr<U>& out) const
    {
        return operator->()->QueryInterface(U::Iid(), out.PutVoid());
    }

private:
    T* pointer_ = nullptr;
};
