#pragma once

// Numbers in text controls, always written and read with a dot whatever the locale. GUI thread.

#include <wx/string.h>
#include <wx/textctrl.h>

// Reads the control's whole text as a number (leading blanks allowed, nothing after it). A finite
// number comes back and the control gets the default background; anything else (garbage, trailing
// text, an empty text, NaN, infinities, numbers out of the double range) gives NaN and a red
// background. The control is refreshed when its colour changes. A null control gives 0.0.
double ReadDoubleFromText(wxTextCtrl* control);

// The number as C's "%g" writes it in the "C" locale.
wxString FormatNumberG(double value);
