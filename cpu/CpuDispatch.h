#pragma once

#include <array>
#include <atomic>
#include <cstddef>

#include "cpu/CpuFeatures.h"

// Every processor-specific routine of the program is called through a CpuDispatch: a record of
// routine pointers made for each level at compile time, of which the one of the processor's level
// is chosen. A library registers its records once, from a static initialiser (RegisterCpuDispatch),
// which chooses them; RestrictCpuFeatures chooses every registered one again. A call reads the chosen
// record through one atomic pointer: no level is compared at a call site, and a reader always sees
// one whole record.

// A routine built for a level.
template <class Routine> struct LevelRoutine {
    CpuLevel level;
    Routine routine;
};

// The variants of a list, from the lowest level up, that a routine has: those up to where the levels
// stop rising (a list padded to a fixed length with empty places).
template <class Routine, size_t Count>
constexpr size_t LevelVariantCount(const LevelRoutine<Routine> (&variants)[Count])
{
    size_t count = 1;
    while (count < Count && variants[count].level > variants[count - 1].level)
        ++count;
    return count;
}

// Of a routine's variants, listed from the lowest level up, the one of the highest level not above
// `level`; the first when none is.
template <class Routine, size_t Count>
constexpr Routine RoutineForLevel(const LevelRoutine<Routine> (&variants)[Count], CpuLevel level)
{
    const size_t count = LevelVariantCount(variants);
    Routine chosen = variants[0].routine;
    for (size_t i = 1; i < count && variants[i].level <= level; ++i)
        chosen = variants[i].routine;
    return chosen;
}

// What the dispatch chooses again when the level changes.
class CpuDispatchTable {
protected:
    constexpr CpuDispatchTable() = default;
    ~CpuDispatchTable() = default;

private:
    friend CpuLevel RegisterCpuDispatch(CpuDispatchTable& table);
    friend void RestrictCpuFeatures(CpuFeatures mask);
    // Makes the routines of `level` the chosen ones. Called by the dispatch alone, one level at a
    // time; may run while other threads call the routines.
    virtual void Choose(CpuLevel level) = 0;

    CpuDispatchTable* next_ = nullptr; // the table registered before this one
    bool registered_ = false;
};

// A record of routine pointers (Routines) for each level, made by `routinesFor` when the object is
// constant-initialised; the record of the plain level is chosen until the first RegisterCpuDispatch.
// Define it constinit with static storage.
template <class Routines> class CpuDispatch final : public CpuDispatchTable {
public:
    constexpr explicit CpuDispatch(Routines (*routinesFor)(CpuLevel))
        : byLevel_(RecordsOf(routinesFor))
        , chosen_(&For(CpuLevel::Plain))
    {
    }

    // The chosen record. Safe from any thread.
    const Routines& operator*() const { return *chosen_.load(std::memory_order_acquire); }
    const Routines* operator->() const { return chosen_.load(std::memory_order_acquire); }
    // For a record that is an array of routines: the chosen routine of an entry.
    auto operator[](size_t entry) const requires requires(const Routines& r, size_t i) { r[i]; }
    {
        return (**this)[entry];
    }
    // The record of a level, whether or not this processor runs it.
    constexpr const Routines& For(CpuLevel level) const { return byLevel_[static_cast<size_t>(level)]; }

private:
    void Choose(CpuLevel level) override { chosen_.store(&For(level), std::memory_order_release); }

    static constexpr std::array<Routines, std::size(CpuLevels)> RecordsOf(Routines (*routinesFor)(CpuLevel))
    {
        std::array<Routines, std::size(CpuLevels)> records {};
        for (const CpuLevel level : CpuLevels)
            records[static_cast<size_t>(level)] = routinesFor(level);
        return records;
    }

    std::array<Routines, std::size(CpuLevels)> byLevel_;
    std::atomic<const Routines*> chosen_;
};

// Adds the table to those RestrictCpuFeatures chooses again (once, however often it is called) and
// chooses its routines for ProcessorCpuLevel(), which it returns. The table must live until the
// program ends. Safe from any thread.
CpuLevel RegisterCpuDispatch(CpuDispatchTable& table);

// The features the routines are chosen by: DetectCpuFeatures() less those the environment variable
// PELORIN_CPU_FEATURES (read once, at the first call) and RestrictCpuFeatures leave out.
// PELORIN_CPU_FEATURES holds a level name (the features of that level are kept) or a mask of
// CpuFeature bits in decimal or 0x hexadecimal; an unreadable value is reported on standard error
// and ignored. Safe from any thread.
CpuFeatures ProcessorCpuFeatures();
// HighestCpuLevel(ProcessorCpuFeatures()): the level every dispatched routine is chosen by.
CpuLevel ProcessorCpuLevel();

// Keeps only the features in `mask` (a level's: CpuLevelFeatures(CpuLevel::Avx2)) from now on, and
// chooses the routines of every registered table for the level left. Restrictions add up. Safe from
// any thread: a call running meanwhile gets a routine of the level before or of the level after,
// which give the same results.
void RestrictCpuFeatures(CpuFeatures mask);
