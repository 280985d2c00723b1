#pragma once

#include <string>

#include <wx/filename.h>
#include <wx/stdpaths.h>

// The build directory: the app test programs sit in <build>/tests/app.
inline std::string BuildDirectory()
{
    return wxFileName(wxStandardPaths::Get().GetExecutablePath()).GetPath().utf8_string() + "/../..";
}
