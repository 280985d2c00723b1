#pragma once

// Paint attributes a window keeps. GUI thread.

class wxWindow;

// Makes the window's font and colours, the theme's defaults until now, its own: every device
// context made for the window takes them, and defaults are looked up in the theme each time.
void KeepThemeAttributes(wxWindow& window);
