/*
 * Converts between doubles and text-control contents, always with a dot separator, and marks a
 * control red while its text cannot be read.
 */
#include "ui/TextControlHelpers.h"

#include <wx/colour.h>
#include <wx/gdicmn.h>

#include <charconv>
#include <cmath>
#include <limits>

double ReadDoubleFromText(wxTextCtrl* control)
{
    if (!control)
        return 0.0;
    const wxString text = control->GetValue();
    const wxColour red = wxTheColourDatabase->Find("RED");
    // Remembered so that Refresh runs only when the background actually switches between red and
    // the default.
    const bool wasRed = control->GetBackgroundColour() == red;
    double value = 0.0;
    if (text.ToCDouble(&value) && std::isfinite(value)) {
        control->SetBackgroundColour(wxNullColour);
        if (wasRed)
            control->Refresh();
        return value;
    }
    control->SetBackgroundColour(red);
    if (!wasRed)
        control->Refresh();
    return std::numeric_limits<double>::quiet_NaN();
}

wxString FormatNumberG(double value)
{
    constexpr int GPrecision = 6; // the precision "%g" uses by default
    constexpr size_t TextSize = 32; // "-1.23457e-308" and the like, with room to spare
    char text[TextSize];
    // Six significant digits in general format match "%g"; to_chars writes no terminator, so the
    // length comes from result.ptr.
    const auto result = std::to_chars(text, text + TextSize, value, std::chars_format::general, GPrecision);
    return wxString::FromAscii(text, static_cast<size_t>(result.ptr - text));
}
