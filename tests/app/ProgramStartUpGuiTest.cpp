/*
 * Tests the start-up helpers one at a time, without the main window: command-line parsing, the
 * language taken from the environment, which codes pick Czech, camera counting across drivers, the
 * Czech message catalog, the toolkit's Czech locales and the single-instance marker file. Several
 * tests change state the whole process shares, such as the locale categories, environment
 * variables, the installed wxTranslations and the camera manager's open devices. Each such test
 * puts that state back before it ends, so later tests start from the same defaults.
 */
#include "app/StartUp.h"

#include <gtest/gtest.h>
#include <wx/translation.h>

#include <libintl.h>

#include <array>
#include <clocale>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "camera/CameraDriver.h"
#include "support/GuiTest.h"
#include "support/TempFile.h"
#include "BuildDirectory.h"

namespace {

TEST(CommandLine, ReadsSplashHelpAndLanguage)
{
    // Per the table, "/" and "-" prefixes both work, but option names match only in the case
    // shown. The word after an L option is taken as the language even when it looks like an
    // option, the last L wins, and an L at the end with no word after it gives no language.
    const struct {
        std::vector<std::string> arguments;
        bool splash, help;
        const char* language; // null: none
    } cases[] = {
        {{}, true, false, nullptr},
        {{"/help", "/nosplash"}, false, true, nullptr},
        {{"-help", "-nosplash"}, false, true, nullptr},
        {{"-L"}, true, false, nullptr},
        {{"x", "/L"}, true, false, nullptr},
        {{"-L", "cs"}, true, false, "cs"},
        {{"/L", "cs_CZ", "/L", "DE"}, true, false, "DE"},
        {{"/L", "-nosplash"}, true, false, "-nosplash"},
        {{"-NOSPLASH", "/Help", "/l", "cs"}, true, false, nullptr},
    };
    // The joined arguments are traced so a failing row can be told apart from the others.
    for (const auto& c : cases) {
        std::string joined;
        for (const std::string& argument : c.arguments)
            joined += argument + " ";
        SCOPED_TRACE(joined);
        const CommandLine line = ParseCommandLine(c.arguments);
        EXPECT_EQ(line.splash, c.splash);
        EXPECT_EQ(line.help, c.help);
        EXPECT_EQ(line.language.has_value(), c.language != nullptr);
        // The value is compared only when both sides have one; the has_value check above already
        // reports a mismatch in presence.
        if (c.language && line.language) {
            EXPECT_EQ(*line.language, c.language);
        }
    }
}

TEST(CommandLine, LanguageFromEnvironment)
{
    using Environment = std::map<std::string, std::string>;
    // Per the table, LANGUAGE is returned verbatim, even when empty. Otherwise LC_ALL, then
    // LC_MESSAGES, then LANG is used, skipping empty ones, and the language part is upper-cased.
    // Only some language and territory pairs count, so de_AT and de_CH give DE but de_BE gives
    // none, and "C" or a longer code such as csb gives none.
    const struct {
        const char* name;
        Environment environment;
        const char* language; // null: none
    } cases[] = {
        {"nothing set", {}, nullptr},
        {"LANGUAGE as it stands", {{"LANGUAGE", "en_US:en"}, {"LANG", "cs_CZ.UTF-8"}}, "en_US:en"},
        {"empty LANGUAGE is taken", {{"LANGUAGE", ""}, {"LANG", "cs_CZ.UTF-8"}}, ""},
        {"Czech LANG", {{"LANG", "cs_CZ.UTF-8"}}, "CS"},
        {"bare cs", {{"LANG", "cs"}}, "CS"},
        {"LC_ALL over LANG", {{"LC_ALL", "cs_CZ"}, {"LANG", "de_DE.UTF-8"}}, "CS"},
        {"LC_MESSAGES over LANG", {{"LC_MESSAGES", "ru_RU.KOI8-R"}, {"LANG", "cs_CZ"}}, "RU"},
        {"empty LC_ALL skipped", {{"LC_ALL", ""}, {"LANG", "de_AT.UTF-8"}}, "DE"},
        {"German of Belgium", {{"LANG", "de_BE.UTF-8"}}, nullptr},
        {"Swiss German with modifier", {{"LANG", "de_CH@euro"}}, "DE"},
        {"Chinese of China", {{"LANG", "zh_CN.GB2312"}}, "ZH"},
        {"C locale", {{"LC_ALL", "C"}, {"LANG", "cs_CZ"}}, nullptr},
        {"csb is not Czech", {{"LANG", "csb_PL.UTF-8"}}, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each lookup is answered from the case's map, with null for a name the map lacks.
        const auto language = UserLanguage([&c](const char* name) -> const char* {
            const auto found = c.environment.find(name);
            return found == c.environment.end() ? nullptr : found->second.c_str();
        });
        EXPECT_EQ(language.has_value(), c.language != nullptr);
        if (c.language && language) {
            EXPECT_EQ(*language, c.language);
        }
    }
}

TEST(CommandLine, OnlyCsOrCzInAnyCaseSelectsCzech)
{
    // Only a two-letter cs or cz in any mix of case counts; a locale name, a three-letter code, an
    // empty string or no value at all does not.
    const std::pair<std::optional<std::string>, bool> cases[] = {
        {"cs", true},
        {"CS", true},
        {"cS", true},
        {"CZ", true}, // as the help names it
        {"cz", true},
        {"EN", false},
        {"en", false},
        {"cs_CZ", false},
        {"C", false},
        {"CZE", false},
        {"", false},
        {std::nullopt, false},
    };
    for (const auto& [code, czech] : cases) {
        SCOPED_TRACE(code.value_or("(none)"));
        EXPECT_EQ(SelectsCzech(code), czech);
    }
}

// A driver at the head of the list with devices at chosen indexes.
class CountingDriver final : public BazeCameraDriver {
public:
    explicit CountingDriver(std::vector<int> indexes)
        : indexes_(std::move(indexes))
    {
    }
    // Every call is counted, whatever the index. A listed index gets the one shared device, and
    // any other index gets null.
    CameraDevice* GetDevice(int index, int) override
    {
        ++asked;
        for (int present : indexes_)
            if (present == index)
                return &device_;
        return nullptr;
    }
    int asked = 0;

private:
    std::vector<int> indexes_;
    CameraDevice device_;
};

TEST(CountCameras, AddsEachDriversRunOfDevices)
{
    // Per the table, each driver is asked from index 0 upward and contributes only its unbroken
    // run. So {0, 1, 3} adds 2, {1, 2} adds 0, and two drivers with {0, 1} and {0} add 2 + 1 = 3.
    const struct {
        const char* name;
        std::vector<std::vector<int>> drivers;
        int count;
    } cases[] = {
        {"no devices", {{}}, 0},
        {"one", {{0}}, 1},
        {"three", {{0, 1, 2}}, 3},
        {"a gap ends the run", {{0, 1, 3}}, 2},
        {"no device 0: nothing", {{1, 2}}, 0},
        {"two drivers", {{0, 1}, {0}}, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Devices left open by an earlier case or test are released, so the baseline below counts
        // from a clean manager.
        CameraManagerDriver.GetDevice(ReleaseAllDevicesIndex, 0);
        const int before = CountCameras(); // the DirectShow driver's devices
        std::vector<std::unique_ptr<CountingDriver>> drivers;
        for (const auto& indexes : c.drivers)
            drivers.push_back(std::make_unique<CountingDriver>(indexes));
        // Subtracting the baseline leaves only the counting drivers' devices in the result.
        EXPECT_EQ(CountCameras() - before, c.count);
        // Every driver, even one with no devices, must have been asked at least once.
        for (const auto& driver : drivers)
            EXPECT_GT(driver->asked, 0);
    }
}

TEST(CzechCatalog, TranslatesFromTheFirstPrefixHoldingItAndKeepsTheDot)
{
    TempDir empty;
    // The first prefix is an empty directory, so both translations below must come from the second
    // prefix.
    const std::vector<wxString> prefixes
        = {wxString::FromUTF8(empty.Path()), wxString::FromUTF8(BuildDirectory() + "/locale")};
    ASSERT_TRUE(InstallCzechTranslations(prefixes));
    EXPECT_EQ(wxGetTranslation("Welcome to Orvelle!").utf8_string(), "Vítejte v programu Orvelle!");
    EXPECT_EQ(wxGetTranslation("&Exit").utf8_string(), "&Konec");
    // A Czech locale would write a decimal comma; LC_NUMERIC must stay "C" so numbers keep the
    // dot, as the next line checks with 29.97.
    EXPECT_STREQ(std::setlocale(LC_NUMERIC, nullptr), "C");
    EXPECT_EQ(wxString::FromCDouble(29.97), "29.97");
    // The translations are removed so that later tests see English again, which the next line
    // confirms.
    wxTranslations::Set(nullptr);
    EXPECT_EQ(wxGetTranslation("Welcome to Orvelle!"), "Welcome to Orvelle!");
}

TEST(CzechToolkitTexts, FollowTheFirstLocaleFoundAndKeepTheDot)
{
    // The current LC_MESSAGES, LC_TIME and LANGUAGE are saved here and restored after the loop.
    const std::string messages = std::setlocale(LC_MESSAGES, nullptr);
    const std::string time = std::setlocale(LC_TIME, nullptr);
    const char* savedLanguage = std::getenv("LANGUAGE");
    const std::optional<std::string> language
        = savedLanguage ? std::optional<std::string>(savedLanguage) : std::nullopt;
    // This probe decides whether the first case expects the Czech locale or the fallback;
    // LC_MESSAGES is reset to "C" right after it.
    const bool czechLocaleExists = std::setlocale(LC_MESSAGES, CzechToolkitLocales[0]) != nullptr;
    std::setlocale(LC_MESSAGES, "C");

    const std::array<const char*, 2> missingThenFallback = {"xx_XX.UTF-8", CzechToolkitLocales[1]};
    const std::array<const char*, 1> missingOnly = {"xx_XX.UTF-8"};
    const struct {
        const char* name;
        std::span<const char* const> locales;
        const char* taken; // null: none
    } cases[] = {
        {"Czech, or C in UTF-8 without it", CzechToolkitLocales,
            CzechToolkitLocales[czechLocaleExists ? 0 : 1]},
        {"a missing locale falls back", missingThenFallback, CzechToolkitLocales[1]},
        {"none found", missingOnly, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The result is the locale that was taken, or null when none of the listed locales exists.
        EXPECT_EQ(UseCzechToolkitTexts(c.locales), c.taken);
        // The toolkit's own "_Cancel" from the gtk30 domain is translated only when a locale was
        // taken.
        EXPECT_EQ(std::string(dgettext("gtk30", "_Cancel")), c.taken ? "_Zrušit" : "_Cancel");
        EXPECT_STREQ(std::setlocale(LC_NUMERIC, nullptr), "C");
        EXPECT_EQ(wxString::Format("%.2f", 29.97), "29.97");
        // LC_MESSAGES and LANGUAGE are reset after each case so the next one starts from "C" with
        // no LANGUAGE set.
        std::setlocale(LC_MESSAGES, "C");
        unsetenv("LANGUAGE");
    }

    std::setlocale(LC_MESSAGES, messages.c_str());
    std::setlocale(LC_TIME, time.c_str());
    if (language)
        setenv("LANGUAGE", language->c_str(), 1);
}

TEST(InstanceMarker, IsAFileInTheRuntimeDirectory)
{
    TempDir runtime;
    const char* saved = std::getenv("XDG_RUNTIME_DIR");
    const std::string before = saved ? saved : "";
    setenv("XDG_RUNTIME_DIR", runtime.Path().c_str(), 1);
    // The marker lies in XDG_RUNTIME_DIR, and calling again returns the same path rather than
    // failing.
    EXPECT_EQ(CreateInstanceMutex(), runtime.File("Pelorin_Mutex"));
    EXPECT_EQ(CreateInstanceMutex(), runtime.File("Pelorin_Mutex")); // a second instance opens it too
    // With a runtime directory that does not exist, the marker falls back to a path under /tmp
    // with a suffix.
    setenv("XDG_RUNTIME_DIR", (runtime.Path() + "/missing").c_str(), 1);
    EXPECT_NE(CreateInstanceMutex().find("/tmp/Pelorin_Mutex-"), std::string::npos);
    if (saved)
        setenv("XDG_RUNTIME_DIR", before.c_str(), 1);
    else
        unsetenv("XDG_RUNTIME_DIR");
}

} // namespace
