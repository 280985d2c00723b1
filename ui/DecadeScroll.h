#pragma once

// A number tied to a scroll bar by decades: within the value's decade, positions 1 to 90 stand
// for the mantissas 9.9 down to 1.0 (position 0 for 10.0, the top of the decade below).
// Values without a decade (subnormals, infinities, NaN) are left alone. GUI thread.
// No other part of the program uses these yet.

#include <wx/scrolbar.h>
#include <wx/textctrl.h>

// -1.0, 0.0 or 1.0 (NaN gives 0.0).
double SignOf(double value);

// 100 - n, the position that stands for n tenths of a decade and back.
int HundredMinus(int n);

// Adds a tenth of the value's decade, away from zero (0 becomes 0.1). A scroll bar given moves to
// the next mantissa, from 9.9 on to the 1.0 of the next decade; a text control given shows the value.
void StepUpByDecade(double& value, wxScrollBar* scrollBar, wxTextCtrl* text);

// Takes a tenth of the value's decade off, toward zero (0 stays 0 and nothing changes); the scroll
// bar moves to the previous mantissa, from 1.0 back to 9.9 of the decade below.
void StepDownByDecade(double& value, wxScrollBar* scrollBar, wxTextCtrl* text);

// Puts the value's mantissa on the scroll bar; 0 leaves it as it is.
void SetScrollFromValue(wxScrollBar& scrollBar, double value);

// The value the scroll bar's position stands for in the decade of `value`, with its sign; a value
// without a decade (0 among them) comes back unchanged.
double ValueFromScroll(const wxScrollBar& scrollBar, double value);
