#pragma once

#include <array>
#include <cstdint>

#include "raster/String.h"

// PostScript procedures and pattern names that vector objects and placed rasters call and that
// standard PostScript lacks. Objects report the ones they need as bits (CollectPrologueFlags);
// the page writer emits, inside its global dictionary (which must hold a matrix under /mtrx), the
// text of exactly the rows whose bit is set, in table order.

inline constexpr uint32_t PrologueDrawEllipse = 0x1;
inline constexpr uint32_t PrologueColorImage = 0x2; // colorimage for interpreters without it
inline constexpr uint32_t PrologueRleCmapImage = 0x4;
inline constexpr uint32_t PrologueAccentShow = 0x8;
inline constexpr uint32_t PrologueAccentShowCapital = 0x10; // ACCENTSHOW
inline constexpr uint32_t PrologueBoxFill1 = 0x20;
inline constexpr uint32_t PrologueBoxFill2 = 0x40;
inline constexpr uint32_t ProloguePlusFill = 0x80;
inline constexpr uint32_t PrologueBallsFill = 0x100;
inline constexpr uint32_t PrologueTriangleFill = 0x200;
inline constexpr uint32_t PrologueSmSquareFill = 0x400;
inline constexpr uint32_t PrologueBrickFill = 0x800;
inline constexpr uint32_t PrologueDiagBrickFill = 0x1000;
inline constexpr uint32_t PrologueHoneycombFill = 0x2000;
inline constexpr uint32_t PrologueFishscaleFill = 0x4000;
inline constexpr uint32_t PrologueArchFill = 0x8000;
inline constexpr uint32_t PrologueChainlinkFill = 0x10000;
inline constexpr uint32_t ProloguePatioFill = 0x20000;
inline constexpr uint32_t PrologueWeaveFill = 0x40000;
inline constexpr uint32_t PrologueWavesFill = 0x80000;

struct PsPrologueProc {
    uint32_t Bit;
    const char* Name; // the procedure or pattern the text defines
    const char* Text; // starts with a line feed, ends with one
};

extern const std::array<PsPrologueProc, 20> PsPrologueProcs;

// The texts of the rows whose bit is set in `flags`, in table order.
String PsPrologueText(uint32_t flags);
