#pragma once

#include <atomic>
#include <concepts>
#include <cstdint>
#include <type_traits>

// Shared use of rasters and palettes across threads. One atomic count per object holds three
// things at once: +1 per holder (a reference), +UsageReadMark per reader that is reading rows, and
// +UsageWriteMark while a writer resizes or rewrites the object. Nobody waits: a reader that finds
// a writer in, or a writer that finds a reader or another writer in, takes its mark back and skips.

inline constexpr int32_t UsageReadMark = 100;
inline constexpr int32_t UsageWriteMark = 10000;

// Any class with an atomic `UsageCount`; deleted through `delete` (a virtual destructor for
// polymorphic classes) when its last reference goes.
template <class T>
concept UsageCounted = requires(T& object)
{
    {
        object.UsageCount
        } -> std::same_as<std::atomic<int32_t>&>;
};

// Adds one reference. Null does nothing.
template <UsageCounted T> void AcquireUsage(T* object)
{
    if (object)
        object->UsageCount.fetch_add(1);
}

// Drops one reference and deletes the object when the count falls to 0 or below. Null does nothing.
template <UsageCounted T> void ReleaseUsage(T* object)
{
    if (object && object->UsageCount.fetch_sub(1) - 1 <= 0)
        delete object;
}

// Intrusive handle: holds one reference to a counted object for as long as it points at it.
// Constructing from a pointer adds a reference (a factory's object starts at count 0).
template <UsageCounted T> class Ref {
public:
    Ref() = default;
    explicit Ref(T* object)
        : object_(object)
    {
        AcquireUsage(object_);
    }
    Ref(const Ref& other)
        : Ref(other.object_)
    {
    }
    Ref(Ref&& other) noexcept
        : object_(other.object_)
    {
        other.object_ = nullptr;
    }
    template <UsageCounted U>
    requires std::convertible_to<U*, T*> Ref(const Ref<U>& other)
        : Ref(other.get())
    {
    }
    ~Ref() { ReleaseUsage(object_); }

    // The new object gains its reference before the old one loses its own, so assigning a handle
    // to itself, or to another handle of the same object, never deletes it.
    Ref& operator=(const Ref& other)
    {
        reset(other.object_);
        return *this;
    }
    Ref& operator=(Ref&& other) noexcept
    {
        if (this != &other) {
            T* old = object_;
            object_ = other.object_;
            other.object_ = nullptr;
            ReleaseUsage(old);
        }
        return *this;
    }

    void reset(T* object = nullptr)
    {
        AcquireUsage(object);
        T* old = object_;
        object_ = object;
        ReleaseUsage(old);
    }

    T* get() const { return object_; }
    T& operator*() const { return *object_; }
    T* operator->() const { return object_; }
    explicit operator bool() const { return object_ != nullptr; }

private:
    T* object_ = nullptr;
};

// Scoped read mark: adds UsageReadMark and holds it only when no writer is in; otherwise it takes
// the mark back at once and tests false. The mark is removed on every path out of the scope.
// The caller must hold a reference while marking: removing a mark never deletes.
class ReadMark {
public:
    explicit ReadMark(std::atomic<int32_t>& count);
    template <UsageCounted T>
    explicit ReadMark(T& object)
        : ReadMark(object.UsageCount)
    {
    }
    ~ReadMark();
    ReadMark(const ReadMark&) = delete;
    ReadMark& operator=(const ReadMark&) = delete;

    explicit operator bool() const { return held_ != nullptr; }

private:
    std::atomic<int32_t>* held_ = nullptr;
};

// Scoped write mark: adds UsageWriteMark and holds it only when no reader and no other writer was
// in; otherwise it takes the mark back at once and tests false. Removed on every path out.
class WriteMark {
public:
    explicit WriteMark(std::atomic<int32_t>& count);
    template <UsageCounted T>
    explicit WriteMark(T& object)
        : WriteMark(object.UsageCount)
    {
    }
    ~WriteMark();
    WriteMark(const WriteMark&) = delete;
    WriteMark& operator=(const WriteMark&) = delete;

    explicit operator bool() const { return held_ != nullptr; }

    // Turns a held write mark into a read mark (resizing done, rows still being read): other
    // readers may then come in, writers still stay out. The guard then removes UsageReadMark.
    // Does nothing when the mark is not held.
    void DowngradeToRead();

private:
    std::atomic<int32_t>* held_ = nullptr;
    int32_t mark_ = UsageWriteMark;
};
