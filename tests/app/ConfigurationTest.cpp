/*
 * Tests the configuration code, covering the profile file path and full round trips through a file
 * store. They also cover defaults for missing or malformed values, keys left out for unset values,
 * the store's current group after reads and writes, and failed writes. The remaining tests cover
 * when a camera needs a new mode and how a restored window is fitted to the screens. Each store
 * test works in its own TempDir, and destroying a store writes its file.
 */
#include "app/Configuration.h"

#include <gtest/gtest.h>
#include <wx/fileconf.h>
#include <wx/init.h>
#include <wx/log.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/TempFile.h"

namespace {

// wx's base library, initialised once for the configuration store.
class WxBase : public testing::Environment {
    void SetUp() override { ASSERT_TRUE(wxInitialize()); }
    void TearDown() override { wxUninitialize(); }
};
const testing::Environment* const wxBase = testing::AddGlobalTestEnvironment(new WxBase);

// Fills every field, including the optional camera modes and threshold, so a write emits every
// key. camera2Visible is false, the opposite of the true that an empty file reads as.
SavedSettings EveryKey()
{
    SavedSettings saved;
    saved.timerPeriod = 10;
    saved.threshold = 150.0;
    saved.cameraModes[0] = CameraModeSettings {640, -480, 24, 29.97};
    saved.cameraModes[1] = CameraModeSettings {320, 240, 16, 15.0};
    saved.previews[0] = {3, 1, 0};
    saved.previews[1] = {2, 0, 1};
    saved.camera2Visible = false;
    saved.geometry = {100, 80, 640, 480};
    return saved;
}

// A trailing separator is not doubled, a backslash directory keeps its backslashes, and an empty
// directory gives an empty path rather than a bare file name.
TEST(ConfigFilePath, JoinsTheProfileDirectoryWithTheFileName)
{
    const struct {
        const char* directory;
        const char* path;
    } cases[] = {
        {"/tmp/h", "/tmp/h/pelorin.ini"},
        {"/tmp/h/", "/tmp/h/pelorin.ini"},
        {"C:\\Users\\h\\", "C:\\Users\\h\\pelorin.ini"},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.directory);
        EXPECT_EQ(ConfigFilePath(c.directory), c.path);
    }
}

TEST(ConfigFilePath, ProfileDirectoryIsHomeElseThePasswordDatabase)
{
    // setenv changes the whole process, so HOME is saved here and put back at the end. If HOME was
    // unset it comes back as an empty string.
    const char* saved = std::getenv("HOME");
    const std::string home = saved ? saved : "";
    setenv("HOME", "/somewhere/else", 1);
    EXPECT_EQ(UserProfileDirectory(), "/somewhere/else");
    setenv("HOME", "", 1);
    // With HOME empty, the directory comes from the password database, which only has to give
    // something non-empty.
    EXPECT_NE(UserProfileDirectory(), ""); // the password database's entry
    setenv("HOME", home.c_str(), 1);
}

TEST(ConfigStore, EverySettingSurvivesTheFile)
{
    TempDir home;
    const std::string path = ConfigFilePath(home.Path());
    const SavedSettings saved = EveryKey();
    {
        const auto store = MakeConfigStore(path);
        // A new file has none of the groups yet.
        EXPECT_TRUE(ConfigGroupsMissing(*store));
        WriteSettings(*store, saved);
    } // deleting the store writes the file
    const auto store = MakeConfigStore(path);
    EXPECT_FALSE(ConfigGroupsMissing(*store));
    EXPECT_TRUE(ConfigGroupsComplete(*store));
    // These preview values differ from the saved ones, so the preview checks below prove the
    // values came from the file rather than from current.
    const PreviewSettings current[CameraPositions] = {{1, 0, 0}, {1, 0, 0}};
    const LoadedSettings loaded = ReadSettings(*store, current);
    // EveryKey sets every optional, so dereferencing threshold and the camera modes is defined
    // here.
    EXPECT_EQ(loaded.threshold, *saved.threshold);
    for (size_t camera = 0; camera < CameraPositions; ++camera) {
        SCOPED_TRACE(camera);
        EXPECT_EQ(loaded.cameraModes[camera].width, saved.cameraModes[camera]->width);
        EXPECT_EQ(loaded.cameraModes[camera].height, saved.cameraModes[camera]->height);
        EXPECT_EQ(loaded.cameraModes[camera].depth, saved.cameraModes[camera]->depth);
        EXPECT_EQ(loaded.cameraModes[camera].frameRate, saved.cameraModes[camera]->frameRate);
        EXPECT_EQ(loaded.previews[camera].viewMode, saved.previews[camera].viewMode);
        EXPECT_EQ(loaded.previews[camera].flipV, saved.previews[camera].flipV);
        EXPECT_EQ(loaded.previews[camera].flipH, saved.previews[camera].flipH);
    }
    EXPECT_EQ(loaded.camera2Visible, saved.camera2Visible);
    const WindowGeometry geometry = ReadWindowGeometry(*store);
    EXPECT_EQ(geometry.x, saved.geometry.x);
    EXPECT_EQ(geometry.y, saved.geometry.y);
    EXPECT_EQ(geometry.width, saved.geometry.width);
    EXPECT_EQ(geometry.height, saved.geometry.height);
    // The timer is read straight from its key; the 0 passed is only the fallback if the key were
    // absent.
    EXPECT_EQ(ReadConfigInt(*store, "/HwSetting/timer", 0), saved.timerPeriod);
}

TEST(ConfigStore, MissingAndMalformedValuesGiveTheDefaults)
{
    const PreviewSettings current[CameraPositions] = {{3, 1, 0}, {2, 0, 1}};
    const struct {
        const char* name;
        const char* file;
        int width1, height1, depth1, depth2, viewMode1, flipV1;
        double frameRate1, threshold;
        bool visible2;
    } cases[] = {
        {"empty file", "", 640, 480, 24, 8, 3, 1, 0.0, 220.0, true},
        {"letters and overflow", "[camera1]\nwidth=abc\nheight=99999999999\ndepth=24.5\nframerate=fast\n",
            640, 480, 24, 8, 3, 1, 0.0, 220.0, true},
        {"taken as written",
            "[camera1]\nwidth= 800 \nheight=-600\nviewmode=7\nvflip=-1\nframerate=30\n"
            "[camera2]\ndepth=12\nvisible=0\n",
            800, -600, 24, 12, 7, -1, 30.0, 220.0, false},
        {"older threshold key", "[HwSetting]\nthreshold=180\n", 640, 480, 24, 8, 3, 1, 0.0, 180.0, true},
        {"threshold of camera 1 wins", "[HwSetting]\nthreshold=180\n[camera1]\nthreshold=99.5\n", 640, 480,
            24, 8, 3, 1, 0.0, 99.5, true},
        {"non-finite numbers", "[camera1]\nthreshold=nan\nframerate=inf\n", 640, 480, 24, 8, 3, 1, 0.0, 220.0,
            true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir home;
        const std::string path = ConfigFilePath(home.Path());
        WriteFileText(path, c.file);
        const auto store = MakeConfigStore(path);
        const LoadedSettings loaded = ReadSettings(*store, current);
        EXPECT_EQ(loaded.cameraModes[0].width, c.width1);
        EXPECT_EQ(loaded.cameraModes[0].height, c.height1);
        EXPECT_EQ(loaded.cameraModes[0].depth, c.depth1);
        EXPECT_EQ(loaded.cameraModes[1].depth, c.depth2);
        EXPECT_EQ(loaded.cameraModes[0].frameRate, c.frameRate1);
        EXPECT_EQ(loaded.previews[0].viewMode, c.viewMode1);
        EXPECT_EQ(loaded.previews[0].flipV, c.flipV1);
        // Camera 2's preview keys never appear in these files, so its view mode comes from
        // current.
        EXPECT_EQ(loaded.previews[1].viewMode, current[1].viewMode);
        EXPECT_EQ(loaded.threshold, c.threshold);
        EXPECT_EQ(loaded.camera2Visible, c.visible2);
    }
}

TEST(ConfigStore, CamerasWithoutAUsableSizeWriteNoModeKeys)
{
    TempDir home;
    const std::string path = ConfigFilePath(home.Path());
    SavedSettings saved = EveryKey();
    // With camera 1's mode and the threshold absent, and camera 2's rate at 0, those keys are left
    // out of the file. The preview keys and camera 2's size are still written.
    saved.cameraModes[0].reset();
    saved.cameraModes[1]->frameRate = 0.0;
    saved.threshold.reset();
    {
        const auto store = MakeConfigStore(path);
        WriteSettings(*store, saved);
    }
    const auto store = MakeConfigStore(path);
    for (const char* key : {"/camera1/width", "/camera1/height", "/camera1/depth", "/camera1/framerate",
             "/camera1/threshold", "/camera2/framerate"}) {
        SCOPED_TRACE(key);
        EXPECT_FALSE(store->HasEntry(key));
    }
    EXPECT_TRUE(store->HasEntry("/camera1/viewmode"));
    EXPECT_TRUE(store->HasEntry("/camera2/width"));
}

TEST(ConfigStore, GroupsAreLeftWhereTheyWereEntered)
{
    TempDir home;
    const auto store = MakeConfigStore(ConfigFilePath(home.Path()));
    WriteSettings(*store, EveryKey());
    // Writing and both reads must leave the store's current path at the root, where it started.
    EXPECT_EQ(store->GetPath(), "");
    ReadWindowGeometry(*store);
    // Empty braces zero-initialise both previews.
    const PreviewSettings current[CameraPositions] = {};
    ReadSettings(*store, current);
    EXPECT_EQ(store->GetPath(), "");
    // Reading made the groups; they still count as missing without keys.
    TempDir empty;
    const auto fresh = MakeConfigStore(ConfigFilePath(empty.Path()));
    ReadWindowGeometry(*fresh);
    ReadSettings(*fresh, current);
    EXPECT_TRUE(ConfigGroupsMissing(*fresh));
    EXPECT_FALSE(ConfigGroupsComplete(*fresh));
}

TEST(ConfigStore, AFileThatCannotBeWrittenLeavesNothingBehind)
{
    TempDir home;
    const std::string path = ConfigFilePath(home.Path());
    // A directory sitting at the file's path makes every attempt to write the file fail.
    std::filesystem::create_directory(path); // a folder where the file should be
    {
        // wxLogNull silences wx's error messages for as long as it lives, which covers the failing
        // flushes and the store's destructor.
        const wxLogNull quiet;
        const auto store = MakeConfigStore(path);
        WriteSettings(*store, EveryKey());
        EXPECT_FALSE(store->Flush());
        EXPECT_FALSE(store->Flush()) << "a second try fails the same way";
    } // and once more as the store goes
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(home.Path()))
        left.push_back(entry.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string> {ConfigFileName}) << "no temporary file stays";
    // The directory at the path was left untouched by the failed writes.
    EXPECT_TRUE(std::filesystem::is_empty(path));

    // Where it can be written it is, once per change.
    std::filesystem::remove(path);
    const auto store = MakeConfigStore(path);
    // A store with no changes flushes successfully without creating the file.
    EXPECT_TRUE(store->Flush());
    EXPECT_FALSE(std::filesystem::exists(path)) << "nothing to write yet";
    WriteSettings(*store, EveryKey());
    EXPECT_TRUE(store->Flush());
    EXPECT_TRUE(std::filesystem::is_regular_file(path));
    std::filesystem::remove(path);
    // After the file is deleted, a flush with nothing changed since the last write does not
    // recreate it.
    EXPECT_TRUE(store->Flush());
    EXPECT_FALSE(std::filesystem::exists(path)) << "unchanged since it was written";
}

TEST(CameraMode, RemodedOnlyWhenTheStoredModeDiffers)
{
    // The device runs at 640 x -480, depth 24, 29.97 fps. A wanted rate of 0.0 means the rate is
    // kept, the height sign is ignored, and rates count as equal within 0.001. So 29.9705 (0.0005
    // away) matches, while 30.0 (0.03 away) does not.
    const DeviceMode device {640, -480, 24, 29.97};
    const struct {
        const char* name;
        CameraModeSettings wanted;
        bool differs;
    } cases[] = {
        {"same mode, rate kept", {640, -480, 24, 0.0}, false},
        {"height sign ignored", {640, 480, 24, 0.0}, false},
        {"rate within 0.001", {640, 480, 24, 29.9705}, false},
        {"rate further off", {640, 480, 24, 30.0}, true},
        {"width", {320, 480, 24, 0.0}, true},
        {"height", {640, 240, 24, 0.0}, true},
        {"depth", {640, 480, 8, 0.0}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ModeDiffers(device, c.wanted), c.differs);
    }
}

// One 1280 x 1024 screen whose work area leaves a 24-pixel panel at the top, and a second one of
// 1024 x 768 to its right.
TEST(WindowGeometry, RestoredSizeFitsAndPlaceStaysReachable)
{
    const std::vector<wxRect> one = {wxRect(0, 24, 1280, 1000)};
    const std::vector<wxRect> two = {one[0], wxRect(1280, 0, 1024, 768)};
    const struct {
        const char* name;
        const std::vector<wxRect>& screens;
        WindowGeometry stored;
        WindowGeometry fitted;
    } cases[] = {
        {"inside", one, {100, 80, 640, 480}, {100, 80, 640, 480}},
        {"an eighth off the right edge", one, {720, 80, 640, 480}, {720, 80, 640, 480}},
        {"half off the right edge", one, {960, 80, 640, 480}, {640, 80, 640, 480}},
        {"title bar under the panel", one, {100, 10, 640, 480}, {100, 24, 640, 480}},
        {"title bar below the screen", one, {100, 1000, 640, 480}, {100, 544, 640, 480}},
        {"far to the left", one, {-5000, 80, 640, 480}, {0, 80, 640, 480}},
        {"from a larger screen", one, {10, 10, 3000, 2000}, {0, 24, 1280, 1000}},
        {"too high only", one, {100, 80, 640, 1500}, {100, 24, 640, 1000}},
        {"largest size", one, {DefaultWindowX, DefaultWindowY, INT32_MAX, INT32_MAX}, {0, 24, 1280, 1000}},
        {"largest numbers", one, {INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX}, {0, 24, 1280, 1000}},
        {"smallest numbers", one, {INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN},
            {0, 24, DefaultWindowWidth, DefaultWindowHeight}},
        {"zero width", one, {100, 80, 0, 480}, {100, 80, DefaultWindowWidth, DefaultWindowHeight}},
        {"on the second screen", two, {1400, 100, 800, 600}, {1400, 100, 800, 600}},
        {"three quarters on the first screen", two, {680, 100, 800, 600}, {680, 100, 800, 600}},
        {"less than three quarters on either", two, {1000, 100, 800, 600}, {1280, 100, 800, 600}},
        {"larger than the second screen", two, {1400, 100, 1200, 900}, {1280, 0, 1024, 768}},
        {"below the second screen: onto the first", two, {1400, 900, 800, 600}, {480, 424, 800, 600}},
        {"no screen known", {}, {-5000, 80, 0, 480}, {-5000, 80, DefaultWindowWidth, DefaultWindowHeight}},
    };
    // Comparing as text makes a failure print all four numbers at once.
    auto text = [](const WindowGeometry& g) {
        return std::to_string(g.x) + ", " + std::to_string(g.y) + ", " + std::to_string(g.width) + " x "
            + std::to_string(g.height);
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(text(FitGeometry(c.stored, c.screens)), text(c.fitted));
    }
}

} // namespace
