#pragma once

// What the program does at start-up before its main window exists: the command line, the
// language and its message catalog, the instance marker and the camera count. GUI thread.

#include <array>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <wx/string.h>
#include <wx/translation.h>

#include "camera/CameraDriver.h"

// The help text of the command line; a catalog key.
inline constexpr char CommandLineHelp[]
    = wxTRANSLATE("Command line arguments:\n    /help      Show this help\n    /L "
                  "lang    Set localisation language (e.g. "
                  "CZ or EN)\n    /nosplash  Do not display splash screen\n");

struct CommandLine {
    bool splash = true;
    bool help = false;
    std::optional<std::string> language; // the argument after "/L" or "-L"
};

// Reads the arguments after the program name, compared exactly: "/nosplash" "-nosplash",
// "/help" "-help", "/L" "-L" with the next argument (when there is one) as the language.
// Anything else is ignored.
CommandLine ParseCommandLine(const std::vector<std::string>& arguments);

// Reads an environment variable: its text, or null when unset.
using EnvironmentReader = std::function<const char*(const char*)>;

// The user's language code: LANGUAGE as it stands when set (also empty); else by the first
// non-empty of LC_ALL, LC_MESSAGES, LANG: Czech "CS", German of Germany, Switzerland, Austria or
// Luxembourg "DE", Russian of Russia "RU", Chinese of China "ZH"; otherwise nothing.
std::optional<std::string> UserLanguage(const EnvironmentReader& environment);

// Whether a language code selects the Czech catalog: "CS" or "CZ" in any case, nothing else.
bool SelectsCzech(const std::optional<std::string>& code);

// Makes the Czech translations current: the catalog "Pelorin" from
// <prefix>/cs/LC_MESSAGES/Pelorin.mo, the first prefix holding it, and the toolkit's own. The C
// locale is left alone, so numbers keep their dot. False when the catalog is not found.
bool InstallCzechTranslations(const std::vector<wxString>& prefixes);

// The locales tried for the toolkit's own Czech texts, in order: Czech, else C in UTF-8, under
// which gettext follows LANGUAGE too (dates then stay English).
inline constexpr std::array<const char*, 2> CzechToolkitLocales = {"cs_CZ.UTF-8", "C.UTF-8"};

// Makes the toolkit's own texts (stock buttons, file and message dialogs, dates in them) Czech:
// LANGUAGE becomes "cs" and the message and time categories take the first of `locales` the
// system has; numbers and character handling stay as they are. Returns the locale taken, null
// when none exists (the toolkit's texts then stay as they were).
const char* UseCzechToolkitTexts(std::span<const char* const> locales = CzechToolkitLocales);

// The catalog folders next to the program: <program dir>/../locale, <program dir>/locale, ./locale.
std::vector<wxString> CatalogPrefixes();

// Marks a running instance with the named file "Pelorin_Mutex" in the user's runtime directory
// (else the temporary folder), kept open until the process ends; another instance is not
// looked for. Returns the marker's path, empty when neither could be created.
std::string CreateInstanceMutex();

// Every driver's devices: a driver adds nothing when it has no device 0, else 1 + the number of
// consecutive devices 1, 2, ... it has. Asking makes the drivers create the devices.
int CountCameras();

// The camera driver list in order: the first driver, and the one after a driver (null at the end).
BazeCameraDriver* FirstCameraDriver();
BazeCameraDriver* NextCameraDriver(const BazeCameraDriver& driver);
