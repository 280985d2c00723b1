/*
 * Checks that the file written by WriteSettings can be read by Python's configparser, used here as
 * an independent INI reader. The expected output also fixes the order of the groups and keys, and
 * shows that decimals are written with a dot. A global gtest environment initialises wx's base
 * library once, because the configuration store needs it.
 */
#include "app/Configuration.h"

#include <gtest/gtest.h>
#include <wx/fileconf.h>
#include <wx/init.h>

#include <string>

#include "support/OracleRunner.h"
#include "support/TempFile.h"

namespace {

class WxBase : public testing::Environment {
    void SetUp() override { ASSERT_TRUE(wxInitialize()); }
    void TearDown() override { wxUninitialize(); }
};
// Registering at namespace scope gives gtest ownership of the environment, so SetUp runs before
// the first test and TearDown after the last.
const testing::Environment* const wxBase = testing::AddGlobalTestEnvironment(new WxBase);

// Python's ini parser prints every group and key it finds, as "group/key=value" lines.
constexpr const char* DumpIni = R"(import configparser, sys
parser = configparser.ConfigParser(interpolation=None)
parser.optionxform = str
parser.read(sys.argv[1])
for section in parser.sections():
    for key, value in parser.items(section):
        print(f"{section}/{key}={value}")
)";

TEST(ConfigStoreOracle, WrittenFileReadsAsIniWithDotNumbers)
{
    // When RequireOracle reports no usable system Python, the test ends here without checking
    // anything.
    if (!RequireOracle(SystemPython))
        return;
    TempDir home;
    const std::string path = ConfigFilePath(home.Path());
    SavedSettings saved;
    saved.timerPeriod = 10;
    saved.threshold = 150.0;
    // A negative height and a fractional rate show that signs and the dot decimal pass through to
    // the file unchanged.
    saved.cameraModes[0] = CameraModeSettings {640, -480, 24, 29.97};
    saved.cameraModes[1] = CameraModeSettings {320, 240, 8, 30.0};
    saved.previews[0] = {3, 1, 0};
    saved.previews[1] = {1, 0, 1};
    saved.camera2Visible = true;
    saved.geometry = {100, 80, 640, 480};
    {
        // The store is destroyed when this block ends, which writes the file before Python reads
        // it.
        const auto store = MakeConfigStore(path);
        WriteSettings(*store, saved);
    }
    const OracleResult dump = RunOracle(SystemPython, {"-c", DumpIni, path});
    ASSERT_EQ(dump.exitCode, 0) << dump.err;
    // 150.0 comes out as 150 and 30.0 as 30, while 29.97 keeps its fraction. The threshold sits in
    // camera1, and only camera2 has a visible key.
    EXPECT_EQ(dump.out,
        "HwSetting/timer=10\n"
        "camera1/threshold=150\n"
        "camera1/width=640\n"
        "camera1/height=-480\n"
        "camera1/depth=24\n"
        "camera1/framerate=29.97\n"
        "camera1/viewmode=3\n"
        "camera1/vflip=1\n"
        "camera1/hflip=0\n"
        "camera2/width=320\n"
        "camera2/height=240\n"
        "camera2/depth=8\n"
        "camera2/framerate=30\n"
        "camera2/viewmode=1\n"
        "camera2/vflip=0\n"
        "camera2/hflip=1\n"
        "camera2/visible=1\n"
        "MainFrame/x=100\n"
        "MainFrame/y=80\n"
        "MainFrame/w=640\n"
        "MainFrame/h=480\n");
}

} // namespace
