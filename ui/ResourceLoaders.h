#pragma once

// Bitmaps, cursors and icons from the program's embedded resources, or else from side files in
// the current directory, "./images/" or "../images/", tried in that order. Nothing is shown to the
// user when a file is missing or damaged. GUI thread.

#include <wx/bitmap.h>
#include <wx/cursor.h>
#include <wx/icon.h>
#include <wx/string.h>

// The resource of that name (case ignored) read as BMP, else the first side file that exists and
// reads as BMP. False, leaving the bitmap as it was, when none does or the bitmap is null.
bool LoadBitmapSearch(const wxString& name, wxBitmap* bitmap);

// The resource of that name read as a cursor file (first image, its own hot spot), else the first
// side file that exists and reads so. False, leaving the cursor as it was, when none does or the
// cursor is null.
bool LoadCursorSearch(const wxString& name, wxCursor* cursor);

// The icon resource of that name (first image). False, leaving the icon as it was, when there is
// none or the icon is null.
bool LoadIconResource(const wxString& name, wxIcon* icon);
