// The whole program: the real executable with two synthetic cameras on the test's display,
// watched through screenshots and driven through key presses.
#include <gtest/gtest.h>
#include <wx/filename.h>
#include <wx/stdpaths.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/GuiTest.h"
#include "support/OracleRunner.h"
#include "support/TempFile.h"

extern char** environ;

namespace {

constexpr const char* Xdotool = "/usr/bin/xdotool";
constexpr const char* ImageMagickImport = "/usr/bin/import-im6.q16";
constexpr const char* WindowTitle = "Orvelle app 32";
// The synthetic ball is white; nothing else the window shows (the menu and status bars are light
// grey) has all three channels this high.
constexpr int BallLevel = 250;
constexpr auto StartTimeout = std::chrono::seconds(30);
constexpr auto Pause = std::chrono::milliseconds(1000);

std::string BuildDirectory()
{
    return wxFileName(wxStandardPaths::Get().GetExecutablePath()).GetPath().utf8_string() + "/../..";
}

struct Picture {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> rgb;
    const unsigned char* At(int x, int y) const { return &rgb[(static_cast<size_t>(y) * width + x) * 3]; }
};

// A binary PPM ("P6", maxval 255) as ImageMagick writes it.
Picture ParsePpm(const std::string& bytes)
{
    Picture picture;
    std::istringstream in(bytes);
    std::string magic;
    int maxval = 0;
    in >> magic >> picture.width >> picture.height >> maxval;
    in.get();
    if (magic != "P6" || maxval != 255 || picture.width <= 0 || picture.height <= 0)
        return {};
    picture.rgb.resize(static_cast<size_t>(picture.width) * picture.height * 3);
    in.read(reinterpret_cast<char*>(picture.rgb.data()), static_cast<std::streamsize>(picture.rgb.size()));
    return in ? picture : Picture{};
}

struct Blob {
    int pixels = 0;
    double x = 0;  // centre
    double y = 0;
};

// The white pixels within the columns [left, right).
Blob WhiteBlob(const Picture& picture, int left, int right)
{
    Blob blob;
    for (int y = 0; y < picture.height; ++y)
        for (int x = left; x < right; ++x) {
            const unsigned char* p = picture.At(x, y);
            if (p[0] >= BallLevel && p[1] >= BallLevel && p[2] >= BallLevel) {
                ++blob.pixels;
                blob.x += x;
                blob.y += y;
            }
        }
    if (blob.pixels > 0) {
        blob.x /= blob.pixels;
        blob.y /= blob.pixels;
    }
    return blob;
}

// Pixels of the synthetic picture's green bar within the columns: a camera picture in colour.
int GreenBarPixels(const Picture& picture, int left, int right)
{
    constexpr int Bright = 120;
    constexpr int Dark = 60;
    int count = 0;
    for (int y = 0; y < picture.height; ++y)
        for (int x = left; x < right; ++x) {
            const unsigned char* p = picture.At(x, y);
            if (p[1] > Bright && p[0] < Dark && p[2] < Dark)
                ++count;
        }
    return count;
}

class RunningProgram {
public:
    RunningProgram(const std::string& program, const std::string& home)
    {
        std::vector<std::string> environment;
        for (char** variable = environ; *variable; ++variable) {
            const std::string entry = *variable;
            if (entry.rfind("HOME=", 0) != 0 && entry.rfind("PELORIN_SYNTHETIC_CAMERAS=", 0) != 0
                && entry.rfind("LANGUAGE=", 0) != 0)
                environment.push_back(entry);
        }
        environment.push_back("HOME=" + home);
        environment.push_back("PELORIN_SYNTHETIC_CAMERAS=2");
        environment.push_back("NO_AT_BRIDGE=1");
        std::vector<char*> envp;
        for (std::string& entry : environment)
            envp.push_back(entry.data());
        envp.push_back(nullptr);
        std::string path = program;
        std::string noSplash = "-nosplash";
        char* argv[] = {path.data(), noSplash.data(), nullptr};
        started_ = posix_spawn(&pid_, path.c_str(), nullptr, nullptr, argv, envp.data()) == 0;
    }
    ~RunningProgram()
    {
        if (started_ && !exited_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    bool Started() const { return started_; }
    // The exit status after waiting up to `limit`; -1 when it did not end normally in time.
    int WaitForExit(std::chrono::seconds limit)
    {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                exited_ = true;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return -1;
    }

private:
    pid_t pid_ = 0;
    bool started_ = false;
    bool exited_ = false;
};

std::string FindWindow()
{
    const auto deadline = std::chrono::steady_clock::now() + StartTimeout;
    while (std::chrono::steady_clock::now() < deadline) {
        const OracleResult found = RunOracle(Xdotool, {"search", "--name", WindowTitle});
        if (found.exitCode == 0 && !found.out.empty())
            return found.out.substr(0, found.out.find('\n'));
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return {};
}

Picture Screenshot(const std::string& window)
{
    const OracleResult shot = RunOracle(ImageMagickImport, {"-window", window, "-depth", "8", "ppm:-"});
    EXPECT_EQ(shot.exitCode, 0) << shot.err;
    return ParsePpm(shot.out);
}

void PressKeys(const std::string& window, const std::vector<std::string>& keys)
{
    // Without a window manager nobody gives the window the keyboard focus.
    EXPECT_EQ(RunOracle(Xdotool, {"windowfocus", "--sync", window}).exitCode, 0);
    for (const std::string& key : keys) {
        EXPECT_EQ(RunOracle(Xdotool, {"key", "--window", window, key}).exitCode, 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
}

TEST(Program, ShowsBothCamerasSwitchesViewsAndSavesItsSettings)
{
    if (!RequireOracle(Xdotool) || !RequireOracle(ImageMagickImport))
        return;
    const std::string program = BuildDirectory() + "/app/pelorin";
    ASSERT_EQ(access(program.c_str(), X_OK), 0) << program;
    TempDir home;
    // The camera choice is stored, so no choice dialog comes up.
    WriteFileText(home.File("pelorin.ini"),
                  "[camera1]\nCameraDriver=#0 Camera: Synthetic 1\n[camera2]\nCameraDriver=#1 Camera: Synthetic 2\n");

    RunningProgram running(program, home.Path());
    ASSERT_TRUE(running.Started());
    const std::string window = FindWindow();
    ASSERT_FALSE(window.empty()) << "no window titled " << WindowTitle;
    std::this_thread::sleep_for(Pause);

    const Picture first = Screenshot(window);
    std::this_thread::sleep_for(Pause);
    const Picture second = Screenshot(window);
    ASSERT_GT(first.width, 0);
    ASSERT_EQ(second.width, first.width);
    const int middle = first.width / 2;
    const struct {
        const char* name;
        int left, right;
    } halves[] = {{"camera 1 on the left", 0, middle}, {"camera 2 on the right", middle, first.width}};
    for (const auto& half : halves) {
        SCOPED_TRACE(half.name);
        const Blob before = WhiteBlob(first, half.left, half.right);
        const Blob after = WhiteBlob(second, half.left, half.right);
        // A disc of 1/32 of the frame width across, scaled into a panel of about half the window.
        EXPECT_GT(before.pixels, 20);
        EXPECT_GT(after.pixels, 20);
        EXPECT_GT(GreenBarPixels(first, half.left, half.right), 500) << "no camera picture";
        EXPECT_GT(std::abs(after.x - before.x) + std::abs(after.y - before.y), 5.0) << "the ball did not move";
    }

    // Camera menu, "Thresholded": camera 1's picture is black and white, camera 2's still in colour.
    PressKeys(window, {"alt+c", "t"});
    std::this_thread::sleep_for(Pause);
    const Picture thresholded = Screenshot(window);
    EXPECT_EQ(GreenBarPixels(thresholded, 0, middle), 0);
    EXPECT_GT(WhiteBlob(thresholded, 0, middle).pixels, 20);
    EXPECT_GT(GreenBarPixels(thresholded, middle, thresholded.width), 500);

    // File menu, "Exit": the window and the configuration store write the file.
    PressKeys(window, {"alt+f", "e"});
    EXPECT_EQ(running.WaitForExit(std::chrono::seconds(20)), 0);

    std::ifstream ini(home.File("pelorin.ini"));
    std::stringstream text;
    text << ini.rdbuf();
    for (const char* line : {"CameraDriver=#0 Camera: Synthetic 1", "CameraDriver=#1 Camera: Synthetic 2",
                             "[MainFrame]", "x=", "y=", "w=", "h="}) {
        SCOPED_TRACE(line);
        EXPECT_NE(text.str().find(line), std::string::npos) << text.str();
    }
}

}  // namespace
