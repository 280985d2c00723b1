/*
 * Starts and ends the program. OnInit reads the command line, installs the configuration store,
 * picks the language, registers image handlers, camera pages and cameras, opens one or two
 * cameras, and shows the main window, with an about frame first as a splash when the command line
 * asks for one. OnExit deletes the store, releases camera 1, and then has every camera driver
 * release its devices.
 */
#include "app/PelorinApp.h"

#include <wx/confbase.h>
#include <wx/fileconf.h>
#include <wx/image.h>
#include <wx/intl.h>
#include <wx/msgdlg.h>

#include <string>
#include <vector>

#include "app/Configuration.h"
#include "app/PelorinMainFrame.h"
#include "app/SplashFrame.h"
#include "app/StartUp.h"
#include "camera/CameraDriver.h"
#include "camera/CameraTool.h"
#include "platform/synthetic/SyntheticDevices.h"
#include "platform/synthetic/wx/SyntheticCameraPage.h"
#include "platform/v4l2/V4l2Devices.h"
#include "platform/v4l2/wx/V4l2ControlsPage.h"
#include "platform/wx/PropertyFrameDialog.h"

wxIMPLEMENT_APP(PELORINApp);

namespace {

constexpr unsigned TitleNumber = 32;
constexpr int MainWindowWidth = 600;
constexpr int MainWindowHeight = 500;
constexpr char HelpCaption[] = wxTRANSLATE("Pelorin");

} // namespace

bool PELORINApp::OnInit()
{
    // The base's command-line parser would refuse "/L" and "-nosplash": it is not called.
    CreateInstanceMutex();
    SetVendorName(ConfigVendorName);
    SetAppName(ConfigAppName);

    // Index 0 is the program's own name and is skipped. Each argument is handed on as UTF-8.
    std::vector<std::string> arguments;
    for (int index = 1; index < argc; ++index)
        arguments.push_back(argv[index].utf8_string());
    const CommandLine commandLine = ParseCommandLine(arguments);
    // Help is only shown: start-up goes on after the box is closed.
    if (commandLine.help)
        wxMessageBox(
            wxGetTranslation(CommandLineHelp), wxGetTranslation(HelpCaption), wxOK | wxICON_INFORMATION);

    // The global store takes the released pointer. OnExit deletes it through Set(nullptr). It must
    // be installed before the main window, whose constructor reads it.
    wxConfigBase::Set(MakeConfigStore(ConfigFilePath(UserProfileDirectory())).release());
    // Get(false) does not create a store on demand. The flag records whether the file lacked
    // groups at start, and Reload Config checks it later.
    ConfigFileMissing = ConfigGroupsMissing(*wxConfigBase::Get(false));

    // A language from the command line wins; otherwise it comes from the environment.
    const std::optional<std::string> language = commandLine.language
        ? commandLine.language
        : UserLanguage([](const char* name) { return std::getenv(name); });
    if (SelectsCzech(language)) {
        InstallCzechTranslations(CatalogPrefixes());
        UseCzechToolkitTexts();
    }

    // Handlers are installed before any image file can be loaded or saved from the File menu.
    wxInitAllImageHandlers();
    InstallPropertyFrameDialog();
    RegisterSyntheticCameraPage();
    RegisterV4l2ControlsPage();
    RegisterV4l2CamerasOnce();
    RegisterSyntheticCamerasFromEnvironment();
    // The second camera is opened only when more than one camera is counted, after both kinds of
    // camera have been registered.
    OpenCameras(&GlobalCamRtExec(), CountCameras() > 1 ? OpenCameraOne | OpenCameraTwo : OpenCameraOne);

    auto* frame = new PelorinMainFrame(wxString::Format(_("Orvelle app %u"), TitleNumber), wxDefaultPosition,
        wxSize(MainWindowWidth, MainWindowHeight));
    if (commandLine.splash) {
        auto* splash = new AboutFrame(_("About Orvelle"), frame); // closes itself
        splash->SetText(wxGetTranslation(AboutText));
        splash->Layout();
        splash->Show();
        splash->Refresh();
        // Lets the splash paint before the main window is shown.
        wxYield();
    }
    frame->Show(true);
    SetTopWindow(frame);
    return true;
}

int PELORINApp::OnExit()
{
    // Set(nullptr) hands back the installed store, which is deleted here. DontCreateOnDemand keeps
    // a later Get from making a new one.
    delete wxConfigBase::Set(nullptr); // writes pelorin.ini
    wxConfigBase::DontCreateOnDemand();
    CamRtExec& exec = GlobalCamRtExec();
    exec.ReleaseCamera1();
    exec.Tool2.Device = nullptr; // its device goes with the drivers' devices below
    // Each registered driver is asked, through ReleaseAllDevicesIndex, to let go of all its
    // devices.
    for (BazeCameraDriver* driver = FirstCameraDriver(); driver; driver = NextCameraDriver(*driver))
        driver->GetDevice(ReleaseAllDevicesIndex, 0);
    return wxApp::OnExit();
}
