#pragma once

// The most heap one thread holds while a piece of work runs, counted by the sanitizers' allocation
// hooks, so the libraries' own allocations count too; other threads are not counted. Only a
// sanitizer build can measure it (HEAP_PEAK_MEASURED).

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define HEAP_PEAK_MEASURED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define HEAP_PEAK_MEASURED 1
#endif
#endif

#ifdef HEAP_PEAK_MEASURED
// The sanitizers' allocator interface (GCC installs no header for it).
extern "C" {
int __sanitizer_install_malloc_and_free_hooks(
    void (*onAllocate)(const volatile void*, size_t), void (*onFree)(const volatile void*));
size_t __sanitizer_get_allocated_size(const volatile void* pointer);
}

namespace heap_peak {

inline thread_local bool recording = false;
inline thread_local int64_t held = 0;
inline thread_local int64_t peak = 0;

inline void OnAllocate(const volatile void*, size_t size)
{
    if (!recording)
        return;
    held += static_cast<int64_t>(size);
    peak = std::max(peak, held);
}

inline void OnFree(const volatile void* pointer)
{
    if (recording && pointer)
        held -= static_cast<int64_t>(__sanitizer_get_allocated_size(pointer));
}

// Installs the hooks once for the whole program: each installation would count every block again.
inline bool HooksInstalled()
{
    static const bool installed = __sanitizer_install_malloc_and_free_hooks(OnAllocate, OnFree) != 0;
    return installed;
}

} // namespace heap_peak
#endif

// Runs `work` on this thread: its result, and the most heap bytes the thread held at once while it
// ran (-1 when it cannot be measured). The result is freed after counting stopped.
template <class Work> auto MeasureHeapPeak(Work work) -> std::pair<decltype(work()), int64_t>
{
#ifdef HEAP_PEAK_MEASURED
    if (heap_peak::HooksInstalled()) {
        heap_peak::held = 0;
        heap_peak::peak = 0;
        heap_peak::recording = true;
        auto result = work();
        heap_peak::recording = false;
        return {std::move(result), heap_peak::peak};
    }
#endif
    return {work(), -1};
}
