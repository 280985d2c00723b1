#pragma once

// A window handle: on this system it carries a wxWindow*. Apart from the COM types, so that
// interfaces passing a parent window need nothing else of COM.
using HWND = void*;
