#pragma once

#include <optional>
#include <string>

#include "support/Netpbm.h"
#include "support/OracleRunner.h"

// PostScript pages run through ghostscript.

inline constexpr const char* Ghostscript = "/usr/bin/gs";

// What a page run prints on standard output at each showpage.
inline constexpr const char* ShowpageMarker = "SHOWPAGE-OK\n";

// A page size in points.
struct PageSize {
    int width = 0;
    int height = 0;
};

struct PageRun {
    OracleResult run;
    RgbImage render; // empty unless rendered and ghostscript succeeded
};

// Runs the PostScript file at `path` as plain PostScript (not as EPS, so a missing showpage shows),
// printing ShowpageMarker at showpage and, at the end, "STACK-NOT-EMPTY" for operands and
// "DICTSTACK-UNBALANCED" for dictionaries left behind. With `render` the page is rendered at 72 dpi
// (a pixel a point, row 0 at the top) on a page of that size; without, nothing is drawn.
PageRun RunPostScriptPage(const std::string& path, std::optional<PageSize> render = std::nullopt);

// Runs the file through ghostscript's bbox device, which prints the box of the page's marks as
// "%%BoundingBox:" and "%%HiResBoundingBox:" lines on standard error.
OracleResult RunBoundingBoxDevice(const std::string& path);
