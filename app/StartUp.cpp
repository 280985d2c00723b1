/*
 * Start-up helpers run before the main window exists. ParseCommandLine reads the switches, and
 * UserLanguage derives a language code from the environment that SelectsCzech tests.
 * InstallCzechTranslations, fed by CatalogPrefixes, and UseCzechToolkitTexts then switch the
 * program's and the toolkit's texts to Czech. CreateInstanceMutex leaves a locked marker file open
 * for the process's life, and CountCameras walks the driver list through FirstCameraDriver and
 * NextCameraDriver.
 */
#include "app/StartUp.h"

#include <wx/filename.h>
#include <wx/stdpaths.h>
#include <wx/translation.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <clocale>
#include <cstdlib>
#include <string_view>

namespace {

constexpr char CatalogName[] = "Pelorin";
// The codes that choose Czech: its language code and the country code the help names.
constexpr std::array<std::string_view, 2> CzechCodes = {"CS", "CZ"};
constexpr char CatalogLanguage[] = "cs";
constexpr char InstanceMarkerName[] = "Pelorin_Mutex";
constexpr mode_t InstanceMarkerMode = 0600;

struct LocaleLanguage {
    std::string_view prefix; // the locale name's start: language, or language_TERRITORY
    const char* code;
};
// Two-letter prefixes match the language in any territory; longer ones match only exactly, so
// "de_BE" or "ru_UA" give nothing.
constexpr std::array<LocaleLanguage, 7> LocaleLanguages = {{
    {"cs", "CS"},
    {"de_DE", "DE"},
    {"de_CH", "DE"},
    {"de_AT", "DE"},
    {"de_LU", "DE"},
    {"ru_RU", "RU"},
    {"zh_CN", "ZH"},
}};

// The locale name's language and territory, without codeset and modifier ("cs_CZ.UTF-8" gives
// "cs_CZ").
std::string_view LanguageAndTerritory(std::string_view locale)
{
    // find_first_of returns npos when neither separator is present, and substr then keeps the
    // whole name.
    return locale.substr(0, locale.find_first_of(".@"));
}

} // namespace

CommandLine ParseCommandLine(const std::vector<std::string>& arguments)
{
    CommandLine line;
    // A later switch overrides an earlier one; "/L" as the last argument is ignored because no
    // value follows it.
    for (size_t index = 0; index < arguments.size(); ++index) {
        const std::string& argument = arguments[index];
        if (argument == "/nosplash" || argument == "-nosplash")
            line.splash = false;
        else if (argument == "/help" || argument == "-help")
            line.help = true;
        else if ((argument == "/L" || argument == "-L") && index + 1 < arguments.size())
            line.language = arguments[++index];
    }
    return line;
}

std::optional<std::string> UserLanguage(const EnvironmentReader& environment)
{
    if (const char* language = environment("LANGUAGE"))
        return std::string(language);
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = environment(variable);
        if (!value || !*value)
            continue;
        const std::string_view locale = LanguageAndTerritory(value);
        for (const LocaleLanguage& entry : LocaleLanguages) {
            const bool languageOnly = entry.prefix.size() == 2;
            // For "cs_CZ", the prefix "cs" matches because locale[2] is '_'; for "csb_PL" it fails
            // because locale[2] is 'b'.
            if (languageOnly ? locale.substr(0, 2) == entry.prefix && (locale.size() == 2 || locale[2] == '_')
                             : locale == entry.prefix)
                return std::string(entry.code);
        }
        // Only the first non-empty variable is consulted: if it names no listed language, the
        // later variables are not tried.
        return std::nullopt;
    }
    return std::nullopt;
}

bool SelectsCzech(const std::optional<std::string>& code)
{
    if (!code)
        return false;
    // Upper-casing a copy lets "cs", "Cs" and "cz" match as well.
    std::string upper = *code;
    for (char& letter : upper)
        letter = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
    return std::ranges::find(CzechCodes, upper) != CzechCodes.end();
}

bool InstallCzechTranslations(const std::vector<wxString>& prefixes)
{
    for (const wxString& prefix : prefixes)
        wxFileTranslationsLoader::AddCatalogLookupPathPrefix(prefix);
    auto* translations = new wxTranslations;
    wxTranslations::Set(translations); // the toolkit owns it from here
    // The language is forced rather than detected from the system.
    translations->SetLanguage(CatalogLanguage);
    translations->AddStdCatalog();
    // Only the program's own catalog decides the result; whether the toolkit's standard catalog
    // loaded is not reported.
    return translations->AddCatalog(CatalogName);
}

const char* UseCzechToolkitTexts(std::span<const char* const> locales)
{
    for (const char* locale : locales) {
        // setlocale returns null when the system lacks that locale, and the next one is tried;
        // LC_TIME is set only after LC_MESSAGES has accepted the same name.
        if (!std::setlocale(LC_MESSAGES, locale))
            continue;
        std::setlocale(LC_TIME, locale);
        // LANGUAGE is overwritten even when already set, so gettext picks Czech under the C.UTF-8
        // fallback too.
        setenv("LANGUAGE", CatalogLanguage, 1);
        return locale;
    }
    return nullptr;
}

std::vector<wxString> CatalogPrefixes()
{
    const wxFileName program(wxStandardPaths::Get().GetExecutablePath());
    const wxString directory = program.GetPath();
    // The bare "locale" is resolved against the current working directory, not the program's
    // directory.
    return {directory + "/../locale", directory + "/locale", "locale"};
}

std::string CreateInstanceMutex()
{
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    // The user id in the name keeps users who share /tmp from contending for one file.
    const std::string temporary = "/tmp/" + std::string(InstanceMarkerName) + "-" + std::to_string(getuid());
    for (const std::string& path :
        {runtime && *runtime ? std::string(runtime) + "/" + InstanceMarkerName : std::string(), temporary}) {
        if (path.empty())
            continue;
        // Left open on purpose: the marker lives as long as the process.
        const int descriptor = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, InstanceMarkerMode);
        if (descriptor < 0)
            continue;
        // The path is returned whatever flock reports.
        flock(descriptor, LOCK_SH | LOCK_NB); // unowned: a shared hold only says "running"
        return path;
    }
    return {};
}

int CountCameras()
{
    int count = 0;
    // Example: a driver with devices 0, 1 and 2 but no 3 stops index at 3 and adds 3; with 0, 1
    // and 3, the gap stops the count at 2.
    for (BazeCameraDriver* driver = FirstCameraDriver(); driver; driver = NextCameraDriver(*driver)) {
        if (!driver->GetDevice(0, 0))
            continue;
        int index = 1;
        while (driver->GetDevice(index, 0))
            ++index;
        count += index;
    }
    return count;
}

BazeCameraDriver* FirstCameraDriver()
{
    return CameraDriverList;
}

BazeCameraDriver* NextCameraDriver(const BazeCameraDriver& driver)
{
    return driver.Next;
}
