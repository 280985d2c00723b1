#pragma once

// The application object: start-up (command line, configuration store, language, cameras, main
// window) and shut-down (configuration written, cameras released).

#include <wx/app.h>

class PELORINApp : public wxApp {
public:
    // Never fails: whatever is missing (cameras, catalog, profile directory) is done without.
    bool OnInit() override;
    // Writes the configuration and releases every camera driver's devices; returns 0.
    int OnExit() override;
};

wxDECLARE_APP(PELORINApp);
