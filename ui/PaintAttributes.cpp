/*
 * Makes a window's inherited theme font and colours into its own attributes.
 */
#include "ui/PaintAttributes.h"

#include <wx/window.h>

void KeepThemeAttributes(wxWindow& window)
{
    window.SetOwnFont(window.GetFont());
    window.SetOwnForegroundColour(window.GetForegroundColour());
    window.SetOwnBackgroundColour(window.GetBackgroundColour());
}
