// The whole program: the real executable with two synthetic cameras, and again with two fake video
// devices (one of them unplugged and plugged back in), on the test's display, watched through
// screenshots and driven through the menus by key presses.
#include <gtest/gtest.h>
#include <wx/filefn.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <numbers>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/ImageFileCommands.h"
#include "platform/synthetic/SyntheticScene.h"
#include "support/GuiTest.h"
#include "support/OracleRunner.h"
#include "support/Screenshot.h"
#include "support/TempFile.h"
#include "BuildDirectory.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* WindowTitle = "^Orvelle app 32$";

constexpr int Cameras = 2;
// The cameras' default mode; camera 1 is asked for a lower rate, camera 2 keeps its own.
constexpr int FrameWidth = 640;
constexpr int FrameHeight = 480;
constexpr int FrameSlack = 3;
constexpr const char* Camera1Rate = "12.5";
constexpr const char* Camera1Threshold = "201";
// Where and how large the window is asked to be: wide enough for two previews of a useful size.
constexpr int WindowX = 40;
constexpr int WindowY = 30;
constexpr int WindowWidth = 1000;
constexpr int WindowHeight = 480;

constexpr mode_t ErrorLogMode = 0600;

constexpr auto StartTimeout = std::chrono::seconds(60);
constexpr auto StateTimeout = std::chrono::seconds(20);
constexpr auto ExitTimeout = std::chrono::seconds(30);
constexpr auto PollPause = std::chrono::milliseconds(200);
constexpr auto KeyPause = std::chrono::milliseconds(600);
constexpr auto MotionPause = std::chrono::seconds(1);

// Pixel classes. The ball is white in every view; nothing else the window shows has all three
// channels this high.
constexpr int BallLevel = 250;
constexpr int StrongLevel = 120; // a scene colour channel that is on
constexpr int WeakLevel = 80; // ... and one that is off
constexpr int GreySpread = 12; // largest channel difference of a grey pixel
constexpr int ColourSpread = 60; // smallest channel difference of a coloured pixel
constexpr int BlackLevel = 30;
constexpr int WhiteLevel = 225;
// The scene's red mark covers an eighth of each side, its bars the bottom quarter.
constexpr int MarkDivisor = 8;
constexpr int BarStripDivisor = 4;
constexpr double MarkFilledShare = 0.6; // the ball may cover part of the mark
constexpr double MarkEmptyShare = 0.05;
constexpr double ColourShare = 0.1; // the bars alone are a quarter of the picture
constexpr double BallAreaLow = 0.5;
constexpr double BallAreaHigh = 1.5;
constexpr double PathToleranceScreenPixels = 2.5;
constexpr double PathToleranceFramePixels = 2.0;
constexpr double SmallestMove = 5.0; // screen pixels
constexpr int SmallestWindowSide = 100;
constexpr double ShapeTolerance = 0.02;
constexpr int FrameCorner = 4;
// A histogram curve: the red one, drawn last, covers most of the green one in the scene's colours.
constexpr int CurvePixels = 10;
constexpr int HistogramSpacing = 700; // wider than a histogram window
// The band across a stopped camera's picture: dark red, across nearly all of a row.
constexpr int StoppedBandLow = 95;
constexpr int StoppedBandHigh = 130;
constexpr double BandShare = 0.9;
// The status bar's rows at the bottom of the window, its text dark on light.
constexpr int StatusBarRows = 18;
constexpr int TextLevel = 100;
// How much more text the status bar shows for a stopped camera than its welcome.
constexpr double LongerText = 2.0;

double SecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

using PixelTest = bool (*)(const unsigned char* p);

bool IsBall(const unsigned char* p)
{
    return p[0] >= BallLevel && p[1] >= BallLevel && p[2] >= BallLevel;
}
bool IsRed(const unsigned char* p)
{
    return p[0] > StrongLevel && p[1] < WeakLevel && p[2] < WeakLevel;
}
bool IsBlue(const unsigned char* p)
{
    return p[2] > StrongLevel && p[0] < WeakLevel && p[1] < WeakLevel;
}
// The ball marker's yellow.
bool IsYellow(const unsigned char* p)
{
    return p[0] > WhiteLevel && p[1] > WhiteLevel && p[2] < WeakLevel;
}
int Spread(const unsigned char* p)
{
    return std::max({p[0], p[1], p[2]}) - std::min({p[0], p[1], p[2]});
}
// The histogram's curves, drawn in the pure colours of their channels.
bool IsPureRed(const unsigned char* p)
{
    return p[0] > WhiteLevel && p[1] < WeakLevel && p[2] < WeakLevel;
}
bool IsPureGreen(const unsigned char* p)
{
    return p[1] > WhiteLevel && p[0] < WeakLevel && p[2] < WeakLevel;
}
bool IsPureBlue(const unsigned char* p)
{
    return p[2] > WhiteLevel && p[0] < WeakLevel && p[1] < WeakLevel;
}
bool IsColoured(const unsigned char* p)
{
    return Spread(p) >= ColourSpread;
}
bool IsNotGrey(const unsigned char* p)
{
    return Spread(p) > GreySpread;
}
bool IsNeitherBlackNorWhite(const unsigned char* p)
{
    const bool black = p[0] < BlackLevel && p[1] < BlackLevel && p[2] < BlackLevel;
    const bool white = p[0] > WhiteLevel && p[1] > WhiteLevel && p[2] > WhiteLevel;
    return !black && !white;
}

// A rectangle of the screenshot, right and bottom exclusive.
struct Area {
    int left = 0, top = 0, right = 0, bottom = 0;
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
};

// The whole of the picture as an area.
Area AreaOf(const RgbImage& picture)
{
    return {0, 0, static_cast<int>(picture.width), static_cast<int>(picture.height)};
}

// The pixels of a class within an area: count, centre and extent.
struct PixelSet {
    int count = 0;
    double x = 0;
    double y = 0;
    Area bounds {};
};

PixelSet Collect(const RgbImage& picture, const Area& area, PixelTest test)
{
    PixelSet set;
    set.bounds = {area.right, area.bottom, area.left, area.top};
    const Area whole = AreaOf(picture);
    for (int y = std::max(area.top, 0); y < std::min(area.bottom, whole.bottom); ++y)
        for (int x = std::max(area.left, 0); x < std::min(area.right, whole.right); ++x) {
            if (!test(picture.At(x, y)))
                continue;
            ++set.count;
            set.x += x;
            set.y += y;
            set.bounds = {std::min(set.bounds.left, x), std::min(set.bounds.top, y),
                std::max(set.bounds.right, x + 1), std::max(set.bounds.bottom, y + 1)};
        }
    if (set.count > 0) {
        set.x /= set.count;
        set.y /= set.count;
    }
    return set;
}

// Where a camera's picture lies in the screenshot, found from the scene in colour and upright:
// the red mark starts at the picture's top-left corner, the blue bar ends at its bottom-right.
std::optional<Area> FindPictureArea(const RgbImage& picture, const Area& half)
{
    const PixelSet red = Collect(picture, half, IsRed);
    const PixelSet blue = Collect(picture, half, IsBlue);
    if (red.count == 0 || blue.count == 0)
        return std::nullopt;
    // The mark is the red above the bars (one bar is red as well).
    const Area aboveBars {
        half.left, half.top, half.right, red.bounds.top + (blue.bounds.bottom - red.bounds.top) / 2};
    const PixelSet mark = Collect(picture, aboveBars, IsRed);
    const Area area {mark.bounds.left, mark.bounds.top, blue.bounds.right, blue.bounds.bottom};
    if (area.Width() <= 0 || area.Height() <= 0)
        return std::nullopt;
    return area;
}

// The frame coordinates of a screen point within the picture area, before the preview's flips.
struct FramePoint {
    double x;
    double y;
};

struct Flips {
    bool vertical = false;
    bool horizontal = false;
};

enum class View { Grey, Thresholded, Colour };

struct CameraState {
    View view = View::Colour;
    Flips flips;
    bool centreSquare = false; // Rectangle: only the frame's centre square is shown
};

// The frame columns a preview shows.
int ShownColumns(const CameraState& state)
{
    return state.centreSquare ? FrameHeight : FrameWidth;
}

FramePoint ToFrame(const Area& area, double x, double y, const CameraState& state)
{
    const int columns = ShownColumns(state);
    FramePoint point {(x - area.left + 0.5) * columns / area.Width() - 0.5 + (FrameWidth - columns) / 2.0,
        (y - area.top + 0.5) * FrameHeight / area.Height() - 0.5};
    if (state.flips.horizontal)
        point.x = FrameWidth - 1 - point.x;
    if (state.flips.vertical)
        point.y = FrameHeight - 1 - point.y;
    return point;
}

// Where the centre square of a camera's colour picture lies in the screenshot: the blue bar
// ends at its bottom-right corner under no flips, and the bars take a quarter of its side.
std::optional<Area> FindSquareArea(const RgbImage& picture, const Area& half, Flips flips)
{
    const PixelSet blue = Collect(picture, half, IsBlue);
    if (blue.count == 0)
        return std::nullopt;
    const int side = blue.bounds.Height() * BarStripDivisor;
    const int left = flips.horizontal ? blue.bounds.left : blue.bounds.right - side;
    const int top = flips.vertical ? blue.bounds.top : blue.bounds.bottom - side;
    return Area {left, top, left + side, top + side};
}

// The distance from a point to the nearest ball centre of the frames 0..lastFrame.
double DistanceToPath(const SyntheticScene& scene, FramePoint point, uint64_t lastFrame)
{
    double nearest = INFINITY;
    for (uint64_t frame = 0; frame <= lastFrame; ++frame) {
        const BallPosition centre = scene.BallCentre(frame);
        nearest = std::min(nearest, std::hypot(centre.x - point.x, centre.y - point.y));
    }
    return nearest;
}

// One screenshot judged against what one camera's preview should show.
struct PreviewVerdict {
    std::string fault; // empty when the preview shows the state
    double ballX = 0; // the ball's centre on the screen
    double ballY = 0;
};

std::string Describe(double x, double y)
{
    std::ostringstream text;
    text << "(" << x << ", " << y << ")";
    return text.str();
}

// Whether the yellow ring within the area is centred on the ball: off by no more than `share` of
// its radius (half its extent along the longer side); empty when it is.
std::string MarkerFault(const RgbImage& shot, const Area& area, const PreviewVerdict& ball, double share)
{
    const PixelSet marker = Collect(shot, area, IsYellow);
    if (marker.count == 0)
        return "no marker";
    const double radius = std::max(marker.bounds.Width(), marker.bounds.Height()) / 2.0;
    if (std::hypot(marker.x - ball.ballX, marker.y - ball.ballY) > share * radius)
        return "marker at " + Describe(marker.x, marker.y) + ", ball at " + Describe(ball.ballX, ball.ballY);
    return {};
}

// The mark's corner area on the screen under the flips.
Area MarkCorner(const Area& area, bool right, bool bottom)
{
    const int width = area.Width() / MarkDivisor, height = area.Height() / MarkDivisor;
    const int left = right ? area.right - width : area.left;
    const int top = bottom ? area.bottom - height : area.top;
    return {left, top, left + width, top + height};
}

PreviewVerdict JudgePreview(const RgbImage& shot, const Area& area, const CameraState& state,
    const SyntheticScene& scene, uint64_t lastFrame)
{
    PreviewVerdict verdict;
    // The panel's rounded frame reaches into the picture's corners.
    const Area inner {
        area.left + FrameCorner, area.top + FrameCorner, area.right - FrameCorner, area.bottom - FrameCorner};
    const double pixels = static_cast<double>(inner.Width()) * inner.Height();
    const PixelSet ball = Collect(shot, area, IsBall);
    const double scale = static_cast<double>(area.Width()) / ShownColumns(state);
    const double ballArea = std::numbers::pi * std::pow(scene.BallRadius() * scale, 2);
    if (ball.count < BallAreaLow * ballArea || ball.count > BallAreaHigh * ballArea) {
        verdict.fault = "ball of " + std::to_string(ball.count) + " pixels, expected about "
            + std::to_string(static_cast<int>(ballArea));
        return verdict;
    }
    verdict.ballX = ball.x;
    verdict.ballY = ball.y;

    // Out of colour, not even the corners under the frame keep the red of the colour view.
    if (const int count = Collect(shot, area, IsRed).count; state.view != View::Colour && count > 0) {
        verdict.fault = std::to_string(count) + " red pixels out of the colour view";
        return verdict;
    }
    switch (state.view) {
    case View::Grey:
        if (const int count = Collect(shot, inner, IsNotGrey).count; count > 0)
            verdict.fault = std::to_string(count) + " coloured pixels in the grey view";
        break;
    case View::Thresholded:
        if (const int count = Collect(shot, inner, IsNeitherBlackNorWhite).count; count > 0)
            verdict.fault = std::to_string(count) + " pixels neither black nor white in the thresholded view";
        break;
    case View::Colour: {
        if (Collect(shot, inner, IsColoured).count < ColourShare * pixels) {
            verdict.fault = "too few coloured pixels in the colour view";
            break;
        }
        // The centre square leaves the mark out; its corners beside the bars hold red bars.
        const bool right = state.flips.horizontal, bottom = state.flips.vertical;
        for (const bool cornerRight : {false, true})
            for (const bool cornerBottom : {false, true}) {
                if (state.centreSquare && cornerBottom != bottom)
                    continue;
                const Area corner = MarkCorner(area, cornerRight, cornerBottom);
                const double share = Collect(shot, corner, IsRed).count
                    / static_cast<double>(corner.Width() * corner.Height());
                const bool expected = !state.centreSquare && cornerRight == right && cornerBottom == bottom;
                if (expected ? share < MarkFilledShare : share > MarkEmptyShare)
                    verdict.fault = std::string("red mark ") + (expected ? "missing from" : "found in")
                        + " the " + (cornerBottom ? "bottom" : "top") + (cornerRight ? "-right" : "-left")
                        + " corner";
            }
        break;
    }
    }
    if (!verdict.fault.empty())
        return verdict;

    const FramePoint point = ToFrame(area, ball.x, ball.y, state);
    const double distance = DistanceToPath(scene, point, lastFrame);
    const double tolerance = PathToleranceScreenPixels / scale + PathToleranceFramePixels;
    if (distance > tolerance)
        verdict.fault = "ball at frame point " + Describe(point.x, point.y) + " is "
            + std::to_string(distance) + " pixels off the path of frames 0.." + std::to_string(lastFrame);
    return verdict;
}

// Where the program's two cameras come from: the variable that makes them, their labels and the
// fastest rate any of their modes streams at.
struct CameraSource {
    const char* name;
    const char* variable;
    const char* labels[Cameras];
    double fastestFrameRate;
    bool colour[Cameras]; // false: the camera's mode is grey only, so Raw color refuses it
};
const CameraSource cameraSources[] = {
    {"Synthetic", "PELORIN_SYNTHETIC_CAMERAS=2", {"#0 Camera: Synthetic 1", "#1 Camera: Synthetic 2"}, 30.0,
        {true, true}},
    {"FakeVideoDevices", "PELORIN_FAKE_V4L2=2",
        {"#0 Camera: Fake camera (usb-fake-1)", "#1 Camera: Fake camera (usb-fake-2)"}, 60.0, {true, false}},
};

void PrintTo(const CameraSource& source, std::ostream* out)
{
    *out << source.name;
}

class RunningProgram {
public:
    // `cameras` is the variable that makes them, `switches` further test switches; standard error
    // goes to `errorLog` when one is named, else where the test's goes.
    RunningProgram(const std::string& program, const std::string& home, const std::string& cameras,
        const std::string& errorLog = {}, const std::vector<std::string>& switches = {})
    {
        // English menus, whatever the test's own language: the keys follow their mnemonics.
        const std::string replaced[]
            = {"HOME=", "PELORIN_SYNTHETIC_CAMERAS=", "PELORIN_FAKE_V4L2=", "PELORIN_FAKE_V4L2_UNPLUGGED=",
                "GSETTINGS_BACKEND=", "LANGUAGE=", "LC_ALL=", "LC_MESSAGES=", "LANG="};
        std::vector<std::string> environment;
        for (char** variable = environ; *variable; ++variable) {
            const std::string entry = *variable;
            if (std::ranges::none_of(
                    replaced, [&](const std::string& name) { return entry.starts_with(name); }))
                environment.push_back(entry);
        }
        environment.push_back("HOME=" + home);
        environment.push_back(cameras);
        environment.insert(environment.end(), switches.begin(), switches.end());
        environment.push_back("LANG=C.UTF-8");
        environment.push_back("NO_AT_BRIDGE=1");
        // No session bus here: the file chooser's settings stay in memory instead of a dconf warning.
        environment.push_back("GSETTINGS_BACKEND=memory");
        std::vector<char*> envp;
        for (std::string& entry : environment)
            envp.push_back(entry.data());
        envp.push_back(nullptr);
        std::string path = program;
        std::string noSplash = "-nosplash";
        char* argv[] = {path.data(), noSplash.data(), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        if (!errorLog.empty())
            posix_spawn_file_actions_addopen(
                &actions, STDERR_FILENO, errorLog.c_str(), O_WRONLY | O_CREAT | O_TRUNC, ErrorLogMode);
        started_ = posix_spawn(&pid_, path.c_str(), &actions, nullptr, argv, envp.data()) == 0;
        posix_spawn_file_actions_destroy(&actions);
        start_ = Clock::now();
    }
    ~RunningProgram()
    {
        if (started_ && !exited_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    bool Started() const { return started_; }
    double SecondsRunning() const { return SecondsSince(start_); }
    // The exit status after waiting up to `limit`; -1 when it did not end normally in time.
    int WaitForExit(std::chrono::seconds limit)
    {
        const auto deadline = Clock::now() + limit;
        while (Clock::now() < deadline) {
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
    Clock::time_point start_;
};

// The first mapped window whose title matches the pattern, waiting up to `limit`; empty if none.
std::string FindVisibleWindow(const std::string& titlePattern, Clock::duration limit)
{
    const auto deadline = Clock::now() + limit;
    do {
        const OracleResult found = RunOracle(Xdotool, {"search", "--onlyvisible", "--name", titlePattern});
        if (found.exitCode == 0 && !found.out.empty())
            return found.out.substr(0, found.out.find('\n'));
        std::this_thread::sleep_for(PollPause);
    } while (Clock::now() < deadline);
    return {};
}

struct WindowGeometry {
    int x = 0, y = 0, width = 0, height = 0;
};

std::optional<WindowGeometry> GeometryOf(const std::string& window)
{
    const OracleResult shell = RunOracle(Xdotool, {"getwindowgeometry", "--shell", window});
    if (shell.exitCode != 0)
        return std::nullopt;
    std::map<std::string, int> values;
    std::istringstream lines(shell.out);
    for (std::string line; std::getline(lines, line);)
        if (const size_t equals = line.find('='); equals != std::string::npos)
            values[line.substr(0, equals)] = std::atoi(line.c_str() + equals + 1);
    return WindowGeometry {values["X"], values["Y"], values["WIDTH"], values["HEIGHT"]};
}

// Key presses through the X test extension to the focused window, so they also reach the menus
// that open; without a window manager nobody else gives the window the keyboard focus.
void PressKeys(const std::string& window, const std::vector<std::string>& keys)
{
    EXPECT_EQ(RunOracle(Xdotool, {"windowfocus", "--sync", window}).exitCode, 0);
    for (const std::string& key : keys) {
        EXPECT_EQ(RunOracle(Xdotool, {"key", "--clearmodifiers", key}).exitCode, 0) << key;
        std::this_thread::sleep_for(KeyPause);
    }
}

enum class Menu { File, Settings, Camera, Camera2, Help };

// A menu command: the menu, then the item's keys: its mnemonic, or for an item that shares its
// mnemonic with another, Down from the first item (selected when a menu opens by key) and Return.
struct MenuCommand {
    Menu menu;
    std::vector<std::string> itemKeys;
};

// Places of items that share their mnemonic, counted from 0 without separators.
constexpr int SaveImageItem = 0; // File
constexpr int LoadImageItem = 1;
constexpr int SaveConfigItem = 3;
constexpr int SettingsCamera1Item = 0; // Settings
constexpr int SettingsCamera2Item = 1;
constexpr int RawGreyItem = 1; // Camera and Camera 2
constexpr int RawColourItem = 2;
constexpr int HorizontalFlipItem = 5;
constexpr int RectangleItem = 7;
constexpr int HistogramItem = 8;
// A settings window opens with the focus on Select Camera, which the space bar presses.
const std::vector<std::string> SelectCameraKeys = {"space"};

std::vector<std::string> Down(int item)
{
    std::vector<std::string> keys(static_cast<size_t>(item), "Down");
    keys.push_back("Return");
    return keys;
}

void RunMenuCommand(const std::string& window, const MenuCommand& command)
{
    // "Camera" and "Camera 2" share their mnemonic, and the toolkit cycles between them: both
    // are reached from "Settings", the menu before them.
    const std::vector<std::string> opening[] = {
        {"alt+f"},
        {"alt+s"},
        {"alt+s", "Right"},
        {"alt+s", "Right", "Right"},
        {"alt+h"},
    };
    std::vector<std::string> keys = opening[static_cast<size_t>(command.menu)];
    keys.insert(keys.end(), command.itemKeys.begin(), command.itemKeys.end());
    PressKeys(window, keys);
}

// Opens a file dialog through the menu command and types `path` into its name field; the dialog's
// id, or "" when no window titled `titlePattern` came up.
std::string TypeIntoFileDialog(
    const std::string& window, const MenuCommand& command, const char* titlePattern, const std::string& path)
{
    RunMenuCommand(window, command);
    const std::string dialog = FindVisibleWindow(titlePattern, StateTimeout);
    if (dialog.empty())
        return dialog;
    std::this_thread::sleep_for(MotionPause); // the chooser reads its folder first
    EXPECT_EQ(RunOracle(Xdotool, {"windowfocus", "--sync", dialog}).exitCode, 0);
    EXPECT_EQ(RunOracle(Xdotool, {"type", "--delay", "20", path}).exitCode, 0);
    return dialog;
}

// Screenshots until `judge` finds nothing wrong or the time is up; the last fault otherwise.
std::string PollScreen(const std::string& window, const std::function<std::string(const RgbImage&)>& judge)
{
    const auto deadline = Clock::now() + StateTimeout;
    std::string fault;
    do {
        const RgbImage shot = CaptureWindow(window);
        fault = shot.width > 0 ? judge(shot) : "no screenshot";
        if (fault.empty())
            return {};
        std::this_thread::sleep_for(PollPause);
    } while (Clock::now() < deadline);
    return fault;
}

// Where both cameras' pictures lie on the screen, camera 1's in the left half, once both show;
// the last fault otherwise.
std::string FindBothPictures(const std::string& window, Area (&pictures)[Cameras])
{
    return PollScreen(window, [&](const RgbImage& shot) -> std::string {
        const Area whole = AreaOf(shot);
        const int middle = whole.right / 2;
        const Area halves[Cameras] = {{0, 0, middle, whole.bottom}, {middle, 0, whole.right, whole.bottom}};
        for (int camera = 0; camera < Cameras; ++camera) {
            const std::optional<Area> area = FindPictureArea(shot, halves[camera]);
            if (!area)
                return "no picture of camera " + std::to_string(camera + 1);
            pictures[camera] = *area;
        }
        return {};
    });
}

// pelorin.ini as groups of keys.
using IniFile = std::map<std::string, std::map<std::string, std::string>>;

IniFile ReadIni(const std::string& path)
{
    IniFile ini;
    std::ifstream in(path);
    std::string group;
    for (std::string line; std::getline(in, line);) {
        if (line.size() > 1 && line.front() == '[' && line.back() == ']')
            group = line.substr(1, line.size() - 2);
        else if (const size_t equals = line.find('='); equals != std::string::npos)
            ini[group][line.substr(0, equals)] = line.substr(equals + 1);
    }
    return ini;
}

bool IsPlainNumber(const std::string& text)
{
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return !text.empty() && error == std::errc() && end == text.data() + text.size();
}

// A window manager on the test's display while it lives: openbox, which decorates and places
// windows as desktop window managers do.
class WindowManager {
public:
    WindowManager()
    {
        std::string path = Openbox;
        char* argv[] = {path.data(), nullptr};
        // Its notes about menus it does not find are no concern of the test.
        posix_spawn_file_actions_t quiet;
        posix_spawn_file_actions_init(&quiet);
        posix_spawn_file_actions_addopen(&quiet, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&quiet, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        started_ = posix_spawn(&pid_, path.c_str(), &quiet, nullptr, argv, environ) == 0;
        posix_spawn_file_actions_destroy(&quiet);
    }
    ~WindowManager()
    {
        if (!started_)
            return;
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
    WindowManager(const WindowManager&) = delete;
    WindowManager& operator=(const WindowManager&) = delete;

    // Whether it manages the display (it announces itself on the root window) within `limit`.
    bool Running(Clock::duration limit) const
    {
        const auto deadline = Clock::now() + limit;
        do {
            if (started_ && waitpid(pid_, nullptr, WNOHANG) == 0
                && RunOracle(Xprop, {"-root", "-notype", "_NET_SUPPORTING_WM_CHECK"}).out.find("window id")
                    != std::string::npos)
                return true;
            std::this_thread::sleep_for(PollPause);
        } while (Clock::now() < deadline);
        return false;
    }

    static constexpr const char* Openbox = "/usr/bin/openbox";
    static constexpr const char* Xprop = "/usr/bin/xprop";
    static constexpr const char* Xwininfo = "/usr/bin/xwininfo";

private:
    pid_t pid_ = 0;
    bool started_ = false;
};

// The rectangle a managed window takes on the screen, decorations included: its client area
// widened by the frame extents the window manager announces.
std::optional<WindowGeometry> OuterGeometryOf(const std::string& window)
{
    const OracleResult info = RunOracle(WindowManager::Xwininfo, {"-id", window});
    const OracleResult extents
        = RunOracle(WindowManager::Xprop, {"-id", window, "-notype", "_NET_FRAME_EXTENTS"});
    if (info.exitCode != 0 || extents.exitCode != 0)
        return std::nullopt;
    std::map<std::string, int> values;
    std::istringstream lines(info.out);
    for (std::string line; std::getline(lines, line);)
        if (const size_t colon = line.find(':'); colon != std::string::npos)
            values[line.substr(line.find_first_not_of(' '), colon - line.find_first_not_of(' '))]
                = std::atoi(line.c_str() + colon + 1);
    int left = 0, right = 0, top = 0, bottom = 0;
    const size_t equals = extents.out.find('=');
    if (equals == std::string::npos
        || std::sscanf(extents.out.c_str() + equals + 1, "%d, %d, %d, %d", &left, &right, &top, &bottom) != 4)
        return std::nullopt;
    return WindowGeometry {values["Absolute upper-left X"] - left, values["Absolute upper-left Y"] - top,
        values["Width"] + left + right, values["Height"] + top + bottom};
}

std::string Describe(const WindowGeometry& geometry)
{
    return Describe(geometry.x, geometry.y) + " " + std::to_string(geometry.width) + " x "
        + std::to_string(geometry.height);
}

// The decorated window's geometry once `settled` holds for it, or the last one seen.
std::string SettledOuterGeometry(
    const std::string& window, const std::function<bool(const WindowGeometry&)>& settled)
{
    const auto deadline = Clock::now() + StateTimeout;
    std::string seen = "nothing";
    for (;;) {
        const std::optional<WindowGeometry> outer = OuterGeometryOf(window);
        if (outer)
            seen = Describe(*outer);
        if ((outer && settled(*outer)) || Clock::now() > deadline)
            return seen;
        std::this_thread::sleep_for(PollPause);
    }
}

// The program wrote nothing on its standard error.
void ExpectNothingWritten(const std::string& errorLog)
{
    std::ifstream log(errorLog);
    for (std::string line; std::getline(log, line);)
        ADD_FAILURE() << "on standard error: " << line;
}

std::string ViewCode(View view)
{
    switch (view) {
    case View::Grey:
        return "1";
    case View::Thresholded:
        return "2";
    case View::Colour:
        return "3";
    }
    return {};
}

// The program in its own home folder on a display managed by openbox, as people run it.
class ManagedDisplay : public testing::Test {
protected:
    void SetUp() override
    {
        if (!RequireOracle(Xdotool) || !RequireOracle(WindowManager::Openbox)
            || !RequireOracle(WindowManager::Xprop) || !RequireOracle(WindowManager::Xwininfo))
            GTEST_SKIP();
        ASSERT_EQ(access(program.c_str(), X_OK), 0) << program;
        manager.emplace();
        ASSERT_TRUE(manager->Running(StartTimeout));
    }

    const std::string program = BuildDirectory() + "/app/pelorin";
    std::optional<WindowManager> manager;
    TempDir home;
};

class Program : public ManagedDisplay, public testing::WithParamInterface<CameraSource> { };

TEST_P(Program, ShowsBothCamerasFollowsItsMenusAndSavesItsSettings)
{
    const CameraSource& source = GetParam();
    if (!RequireOracle(ImageMagickImport))
        return;
    const OwnWindowPixels ownPixels; // windows of tests running beside this one may lie over it
    // The camera choice is stored, so no choice dialog comes up. Camera 1 gets a rate with a
    // fraction, which must come back with a decimal point, and a threshold other than the default.
    std::ostringstream ini;
    ini << "[camera1]\nCameraDriver=" << source.labels[0] << "\nwidth=" << FrameWidth
        << "\nheight=" << FrameHeight << "\ndepth=24\nframerate=" << Camera1Rate
        << "\nthreshold=" << Camera1Threshold << "\n[camera2]\nCameraDriver=" << source.labels[1]
        << "\n[MainFrame]\nx=" << WindowX << "\ny=" << WindowY << "\nw=" << WindowWidth
        << "\nh=" << WindowHeight << "\n";
    WriteFileText(home.File("pelorin.ini"), ini.str());

    const std::string errorLog = home.File("stderr.txt");
    RunningProgram running(program, home.Path(), source.variable, errorLog);
    ASSERT_TRUE(running.Started());
    const std::string window = FindVisibleWindow(WindowTitle, StartTimeout);
    ASSERT_FALSE(window.empty()) << "no window titled " << WindowTitle;
    const WindowGeometry stored {WindowX, WindowY, WindowWidth, WindowHeight};
    ASSERT_EQ(SettledOuterGeometry(
                  window, [&](const WindowGeometry& outer) { return Describe(outer) == Describe(stored); }),
        Describe(stored))
        << "the window took its stored place and size";
    const SyntheticScene scene(FrameWidth, FrameHeight, SceneSettings {});

    // Both pictures, in colour and upright, locate the previews on the screen.
    Area pictures[Cameras];
    {
        SCOPED_TRACE("both previews show their camera's whole picture");
        ASSERT_EQ(FindBothPictures(window, pictures), "");
        for (const Area& area : pictures) {
            // The frame's shape (the panel's border takes a few rows) at a useful size.
            EXPECT_NEAR(area.Width() * 3.0 / 4.0, area.Height(), area.Height() * ShapeTolerance);
            EXPECT_GT(area.Width(), FrameWidth / 4);
        }
        EXPECT_LE(pictures[0].right, pictures[1].left) << "camera 1 on the left, camera 2 on the right";
    }

    CameraState states[Cameras];
    // The newest frame either camera can have made by now.
    const auto newestFrame = [&] {
        return static_cast<uint64_t>(std::ceil(source.fastestFrameRate * running.SecondsRunning()))
            + FrameSlack;
    };
    auto judgeBoth = [&](const RgbImage& shot, PreviewVerdict(&verdicts)[Cameras]) -> std::string {
        const uint64_t lastFrame = newestFrame();
        for (int camera = 0; camera < Cameras; ++camera) {
            verdicts[camera] = JudgePreview(shot, pictures[camera], states[camera], scene, lastFrame);
            if (!verdicts[camera].fault.empty())
                return "camera " + std::to_string(camera + 1) + ": " + verdicts[camera].fault;
        }
        return {};
    };

    // Both previews show their state, and a second later both balls have moved on their path.
    const auto expectBothLive = [&] {
        PreviewVerdict first[Cameras];
        ASSERT_EQ(PollScreen(window, [&](const RgbImage& shot) { return judgeBoth(shot, first); }), "");
        std::this_thread::sleep_for(MotionPause);
        PreviewVerdict second[Cameras];
        EXPECT_EQ(PollScreen(window,
                      [&](const RgbImage& shot) -> std::string {
                          if (std::string fault = judgeBoth(shot, second); !fault.empty())
                              return fault;
                          for (int camera = 0; camera < Cameras; ++camera)
                              if (std::hypot(second[camera].ballX - first[camera].ballX,
                                      second[camera].ballY - first[camera].ballY)
                                  < SmallestMove)
                                  return "the ball of camera " + std::to_string(camera + 1) + " did not move";
                          return {};
                      }),
            "");
    };
    {
        SCOPED_TRACE("the balls run on their path");
        expectBothLive();
    }
    {
        SCOPED_TRACE("minimised a while and restored, both previews are live at once");
        ASSERT_EQ(RunOracle(Xdotool, {"windowminimize", "--sync", window}).exitCode, 0);
        std::this_thread::sleep_for(MotionPause);
        ASSERT_EQ(RunOracle(Xdotool, {"windowactivate", "--sync", window}).exitCode, 0);
        expectBothLive();
    }

    // Camera 1's circle search marks the ball, in whichever flips the picture shows; off again, no marker.
    const auto expectMarkerOnTheBall = [&] {
        RunMenuCommand(window, {Menu::Camera, {"c"}});
        EXPECT_EQ(PollScreen(window,
                      [&](const RgbImage& shot) -> std::string {
                          PreviewVerdict verdicts[Cameras];
                          if (std::string fault = judgeBoth(shot, verdicts); !fault.empty())
                              return fault;
                          return MarkerFault(shot, pictures[0], verdicts[0], 1.0);
                      }),
            "");
        RunMenuCommand(window, {Menu::Camera, {"c"}});
        EXPECT_EQ(PollScreen(window,
                      [&](const RgbImage& shot) -> std::string {
                          const int count = Collect(shot, pictures[0], IsYellow).count;
                          return count == 0 ? "" : "the marker stays with the search off";
                      }),
            "");
    };
    {
        SCOPED_TRACE("camera 1's circle search marks the ball");
        expectMarkerOnTheBall();
    }

    const struct {
        const char* name;
        MenuCommand command;
        int camera;
        CameraState state;
    } steps[] = {
        {"camera 1 raw grey", {Menu::Camera, Down(RawGreyItem)}, 0, {View::Grey, {}}},
        {"camera 1 thresholded", {Menu::Camera, {"t"}}, 0, {View::Thresholded, {}}},
        {"camera 1 raw colour", {Menu::Camera, Down(RawColourItem)}, 0, {View::Colour, {}}},
        {"camera 1 vertical flip", {Menu::Camera, {"v"}}, 0, {View::Colour, {true, false}}},
        {"camera 1 horizontal flip", {Menu::Camera, Down(HorizontalFlipItem)}, 0,
            {View::Colour, {true, true}}},
        {"camera 2 horizontal flip", {Menu::Camera2, Down(HorizontalFlipItem)}, 1,
            {View::Colour, {false, true}}},
        {"camera 2 thresholded", {Menu::Camera2, {"t"}}, 1, {View::Thresholded, {false, true}}},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        RunMenuCommand(window, step.command);
        states[step.camera] = step.state;
        PreviewVerdict verdicts[Cameras];
        EXPECT_EQ(PollScreen(window, [&](const RgbImage& shot) { return judgeBoth(shot, verdicts); }), "");
    }

    {
        SCOPED_TRACE("camera 1's circle search marks the ball in the flipped picture");
        expectMarkerOnTheBall();
    }

    const struct {
        Menu menu;
        const char* histogramTitle;
    } cameraMenus[Cameras] = {{Menu::Camera, "^Histogram$"}, {Menu::Camera2, "^Histogram 2$"}};
    for (int camera = 0; camera < Cameras; ++camera) {
        if (!source.colour[camera])
            continue;
        SCOPED_TRACE("camera " + std::to_string(camera + 1)
            + ": raw colour after raw grey with the histogram open: the histogram stays and draws three"
              " curves, the preview stays live in colour");
        const auto& menus = cameraMenus[camera];
        RunMenuCommand(window, {menus.menu, Down(RawGreyItem)});
        states[camera].view = View::Grey;
        RunMenuCommand(window, {menus.menu, Down(HistogramItem)});
        const std::string histogram = FindVisibleWindow(menus.histogramTitle, StateTimeout);
        ASSERT_FALSE(histogram.empty());
        // Below the main window, where it hides no preview.
        EXPECT_EQ(RunOracle(Xdotool,
                      {"windowmove", histogram, std::to_string(camera * HistogramSpacing),
                          std::to_string(WindowY + WindowHeight + HistogramSpacing / 10)})
                      .exitCode,
            0);
        RunMenuCommand(window, {menus.menu, Down(RawColourItem)});
        states[camera].view = View::Colour;
        expectBothLive();
        EXPECT_EQ(FindVisibleWindow(menus.histogramTitle, {}), histogram) << "the histogram went";
        EXPECT_EQ(PollScreen(histogram,
                      [](const RgbImage& shot) -> std::string {
                          const Area whole = AreaOf(shot);
                          const std::pair<const char*, PixelTest> curves[]
                              = {{"red", IsPureRed}, {"green", IsPureGreen}, {"blue", IsPureBlue}};
                          for (const auto& [name, test] : curves)
                              if (Collect(shot, whole, test).count < CurvePixels)
                                  return std::string("no ") + name + " curve";
                          return {};
                      }),
            "");
    }
    {
        SCOPED_TRACE("the histogram closed through its own Close menu: the preview stays live in colour");
        RunMenuCommand(window, {Menu::Camera, Down(HistogramItem)});
        const std::string histogram = FindVisibleWindow("^Histogram$", StateTimeout);
        ASSERT_FALSE(histogram.empty());
        // "Close" and "Clear" share their mnemonic: "Close" is reached from "Range", the menu after it.
        PressKeys(histogram, {"alt+r", "Left", "Return"});
        const auto deadline = Clock::now() + StateTimeout;
        while (!FindVisibleWindow("^Histogram$", {}).empty() && Clock::now() < deadline)
            std::this_thread::sleep_for(PollPause);
        EXPECT_TRUE(FindVisibleWindow("^Histogram$", {}).empty());
        expectBothLive();
    }
    {
        SCOPED_TRACE(
            "camera 1's Rectangle shows the centre square of its frame, and unchecked the whole frame");
        RunMenuCommand(window, {Menu::Camera, Down(RectangleItem)});
        states[0].centreSquare = true;
        const int middle = pictures[1].left;
        // Camera 1's centre square, where it lies, and both previews judged.
        std::optional<Area> square;
        const auto judgeSquare = [&](const RgbImage& shot, PreviewVerdict& camera1) -> std::string {
            square = FindSquareArea(shot, {0, 0, middle, AreaOf(shot).bottom}, states[0].flips);
            if (!square)
                return "no picture of camera 1";
            const uint64_t lastFrame = newestFrame();
            camera1 = JudgePreview(shot, *square, states[0], scene, lastFrame);
            if (!camera1.fault.empty())
                return "camera 1: " + camera1.fault;
            if (std::string fault = JudgePreview(shot, pictures[1], states[1], scene, lastFrame).fault;
                !fault.empty())
                return "camera 2: " + fault;
            return {};
        };
        EXPECT_EQ(PollScreen(window,
                      [&](const RgbImage& shot) {
                          PreviewVerdict camera1;
                          return judgeSquare(shot, camera1);
                      }),
            "");
        SCOPED_TRACE("with the circle search on, the marker is on the ball in the centre square");
        RunMenuCommand(window, {Menu::Camera, {"c"}});
        EXPECT_EQ(PollScreen(window,
                      [&](const RgbImage& shot) -> std::string {
                          PreviewVerdict camera1;
                          if (std::string fault = judgeSquare(shot, camera1); !fault.empty())
                              return fault;
                          // A marker drawn across the whole frame's width meets the ball only in the middle.
                          if (std::abs(camera1.ballX - (square->left + square->right) / 2.0)
                              < square->Width() / 6.0)
                              return "the ball is near the middle";
                          return MarkerFault(shot, *square, camera1, 0.25);
                      }),
            "");
        RunMenuCommand(window, {Menu::Camera, {"c"}});
        RunMenuCommand(window, {Menu::Camera, Down(RectangleItem)});
        states[0].centreSquare = false;
        expectBothLive();
    }

    const std::optional<WindowGeometry> mainGeometry = OuterGeometryOf(window);
    ASSERT_TRUE(mainGeometry);

    {
        SCOPED_TRACE("the secondary windows open");
        const struct {
            const char* name;
            MenuCommand command;
            const char* title;
        } windows[] = {
            {"frame-rate chart", {Menu::Settings, {"a"}}, "^Plotting frame rate \\[fps\\]$"},
            {"histogram of camera 1", {Menu::Camera, Down(HistogramItem)}, "^Histogram$"},
            {"histogram of camera 2", {Menu::Camera2, Down(HistogramItem)}, "^Histogram 2$"},
            {"settings of camera 1", {Menu::Settings, Down(SettingsCamera1Item)}, "^Video Settings #1$"},
            {"settings of camera 2", {Menu::Settings, Down(SettingsCamera2Item)}, "^Video Settings #2$"},
        };
        for (const auto& opened : windows) {
            SCOPED_TRACE(opened.name);
            RunMenuCommand(window, opened.command);
            const std::string id = FindVisibleWindow(opened.title, StateTimeout);
            ASSERT_FALSE(id.empty()) << "no window titled " << opened.title;
            const std::optional<WindowGeometry> geometry = GeometryOf(id);
            ASSERT_TRUE(geometry);
            EXPECT_GE(geometry->width, SmallestWindowSide);
            EXPECT_GE(geometry->height, SmallestWindowSide);
        }
    }

    {
        SCOPED_TRACE("the About dialog opens at its size and Escape closes it");
        constexpr const char* AboutTitle = "^About Orvelle$";
        RunMenuCommand(window, {Menu::Help, {"a"}});
        const std::string about = FindVisibleWindow(AboutTitle, StateTimeout);
        ASSERT_FALSE(about.empty());
        const std::optional<WindowGeometry> geometry = GeometryOf(about);
        ASSERT_TRUE(geometry);
        EXPECT_GE(geometry->width, SmallestWindowSide);
        EXPECT_GE(geometry->height, SmallestWindowSide);
        PressKeys(about, {"Escape"});
        const auto deadline = Clock::now() + StateTimeout;
        while (!FindVisibleWindow(AboutTitle, {}).empty() && Clock::now() < deadline)
            std::this_thread::sleep_for(PollPause);
        EXPECT_TRUE(FindVisibleWindow(AboutTitle, {}).empty()) << "the About dialog stays open";
    }

    {
        SCOPED_TRACE("File, Save img as, a name without extension: the offered filter's extension is added");
        wxArrayString descriptions, patterns;
        ASSERT_GT(wxParseCommonDialogsFilter(SaveImageWildcard(), descriptions, patterns), 0);
        const std::string extension = patterns[0].BeforeFirst(';').AfterFirst('.').utf8_string();
        const std::string bare = home.File("camera1");
        constexpr const char* SaveDialogTitle = "^Save image As \\.\\.\\.$";
        const std::string dialog
            = TypeIntoFileDialog(window, {Menu::File, Down(SaveImageItem)}, SaveDialogTitle, bare);
        ASSERT_FALSE(dialog.empty()) << "no save dialog";
        // The chooser's name completion may take the first Return: press again while it stays open.
        const std::string saved = bare + "." + extension;
        const auto deadline = Clock::now() + StateTimeout;
        for (int polls = 0; access(saved.c_str(), F_OK) != 0 && Clock::now() < deadline; ++polls) {
            if (polls % 10 == 0 && FindVisibleWindow(SaveDialogTitle, {}) == dialog)
                PressKeys(dialog, {"Return"});
            std::this_thread::sleep_for(PollPause);
        }
        EXPECT_EQ(access(saved.c_str(), F_OK), 0) << saved;
        EXPECT_NE(access(bare.c_str(), F_OK), 0) << "saved under the bare name";
    }

    {
        SCOPED_TRACE("File, Save Config, then File, Exit");
        RunMenuCommand(window, {Menu::File, Down(SaveConfigItem)});
        RunMenuCommand(window, {Menu::File, {"e"}});
        EXPECT_EQ(running.WaitForExit(ExitTimeout), 0);
    }
    ExpectNothingWritten(errorLog);

    const IniFile saved = ReadIni(home.File("pelorin.ini"));
    auto value = [&](const std::string& group, const std::string& key) -> std::string {
        const auto found = saved.find(group);
        if (found == saved.end())
            return "(no group)";
        const auto entry = found->second.find(key);
        return entry == found->second.end() ? "(no key)" : entry->second;
    };
    struct Expected {
        std::string group;
        std::string key;
        std::string value;
    };
    std::vector<Expected> keys = {
        {"camera1", "CameraDriver", source.labels[0]},
        {"camera2", "CameraDriver", source.labels[1]},
        {"camera1", "width", std::to_string(FrameWidth)},
        {"camera1", "depth", "24"},
        {"camera1", "framerate", Camera1Rate},
        {"camera1", "threshold", Camera1Threshold},
        {"camera2", "visible", "1"},
        {"MainFrame", "x", std::to_string(mainGeometry->x)},
        {"MainFrame", "y", std::to_string(mainGeometry->y)},
        {"MainFrame", "w", std::to_string(mainGeometry->width)},
        {"MainFrame", "h", std::to_string(mainGeometry->height)},
    };
    for (int camera = 0; camera < Cameras; ++camera) {
        const std::string group = "camera" + std::to_string(camera + 1);
        const CameraState& state = states[camera];
        keys.push_back({group, "viewmode", ViewCode(state.view)});
        keys.push_back({group, "vflip", state.flips.vertical ? "1" : "0"});
        keys.push_back({group, "hflip", state.flips.horizontal ? "1" : "0"});
    }
    for (const auto& key : keys) {
        SCOPED_TRACE(key.group + "/" + key.key);
        EXPECT_EQ(value(key.group, key.key), key.value);
    }
    for (const auto& [group, entries] : saved)
        for (const auto& [key, text] : entries)
            if (key != "CameraDriver") {
                SCOPED_TRACE(group + "/" + key);
                EXPECT_TRUE(IsPlainNumber(text)) << text;
            }
}

TEST(ProgramStart, OpensItsWindowsWithoutToolkitWarnings)
{
    if (!RequireOracle(Xdotool))
        return;
    const std::string program = BuildDirectory() + "/app/pelorin";
    ASSERT_EQ(access(program.c_str(), X_OK), 0) << program;
    TempDir home; // no settings: both camera choosers come up
    const std::string errorLog = home.File("stderr.txt");
    RunningProgram running(program, home.Path(), cameraSources[0].variable, errorLog);
    ASSERT_TRUE(running.Started());

    constexpr const char* ChooserTitle = "^Available Camera Devices$";
    for (int camera = 0; camera < Cameras; ++camera) {
        SCOPED_TRACE("the chooser of camera " + std::to_string(camera + 1));
        const std::string chooser = FindVisibleWindow(ChooserTitle, StartTimeout);
        ASSERT_FALSE(chooser.empty());
        PressKeys(chooser, {"Return"});
        const auto deadline = Clock::now() + StateTimeout;
        while (FindVisibleWindow(ChooserTitle, {}) == chooser && Clock::now() < deadline)
            std::this_thread::sleep_for(PollPause);
    }
    const std::string window = FindVisibleWindow(WindowTitle, StartTimeout);
    ASSERT_FALSE(window.empty()) << "no window titled " << WindowTitle;

    const struct {
        MenuCommand command;
        const char* title;
    } windows[] = {
        {{Menu::Settings, {"a"}}, "^Plotting frame rate \\[fps\\]$"},
        {{Menu::Camera, Down(HistogramItem)}, "^Histogram$"},
        {{Menu::Settings, Down(SettingsCamera1Item)}, "^Video Settings #1$"},
        {{Menu::Help, {"a"}}, "^About Orvelle$"},
    };
    for (const auto& opened : windows) {
        SCOPED_TRACE(opened.title);
        RunMenuCommand(window, opened.command);
        EXPECT_FALSE(FindVisibleWindow(opened.title, StateTimeout).empty());
    }
    PressKeys(FindVisibleWindow("^About Orvelle$", {}), {"Escape"});
    RunMenuCommand(window, {Menu::File, {"e"}});
    EXPECT_EQ(running.WaitForExit(ExitTimeout), 0);

    ExpectNothingWritten(errorLog);
}

INSTANTIATE_TEST_SUITE_P(Cameras, Program, testing::ValuesIn(cameraSources),
    [](const testing::TestParamInfo<CameraSource>& info) { return std::string(info.param.name); });

// pelorin.ini choosing both synthetic cameras, with this "[MainFrame]" group.
std::string IniWithMainFrame(const std::string& mainFrame)
{
    return "[camera1]\nCameraDriver=#0 Camera: Synthetic 1\n[camera2]\nCameraDriver=#1 Camera: Synthetic 2\n"
           "[MainFrame]\n"
        + mainFrame;
}

class ProgramWindow : public ManagedDisplay { };

// The first run learns the window manager's frame extents and stores them, though a settings
// window is open when it exits; the second shows its window at once from them.
TEST_F(ProgramWindow, ComesBackWhereAndAsLargeAsItWasUnderAWindowManager)
{
    // Away from the top-left corner, where the window manager puts a window it places itself.
    const WindowGeometry stored {230, 170, 820, 560};
    WriteFileText(home.File("pelorin.ini"),
        IniWithMainFrame("x=" + std::to_string(stored.x) + "\ny=" + std::to_string(stored.y)
            + "\nw=" + std::to_string(stored.width) + "\nh=" + std::to_string(stored.height) + "\n"));
    for (const bool settingsOpenAtExit : {true, false}) {
        SCOPED_TRACE(settingsOpenAtExit ? "from a file without frame extents, a settings window open at exit"
                                        : "from the file the first run saved");
        const std::string errorLog = home.File("stderr.txt");
        RunningProgram running(program, home.Path(), cameraSources[0].variable, errorLog);
        ASSERT_TRUE(running.Started());
        const std::string window = FindVisibleWindow(WindowTitle, StartTimeout);
        ASSERT_FALSE(window.empty()) << "no window titled " << WindowTitle;
        EXPECT_EQ(SettledOuterGeometry(window,
                      [&](const WindowGeometry& outer) { return Describe(outer) == Describe(stored); }),
            Describe(stored))
            << "the decorated window on the screen";
        if (settingsOpenAtExit) {
            RunMenuCommand(window, {Menu::Settings, Down(SettingsCamera1Item)});
            ASSERT_FALSE(FindVisibleWindow("^Video Settings #1$", StateTimeout).empty());
        }

        RunMenuCommand(window, {Menu::File, {"e"}});
        ASSERT_EQ(running.WaitForExit(ExitTimeout), 0);
        IniFile saved = ReadIni(home.File("pelorin.ini"));
        std::map<std::string, std::string>& frame = saved["MainFrame"];
        EXPECT_EQ(frame["x"] + ", " + frame["y"] + ", " + frame["w"] + ", " + frame["h"],
            std::to_string(stored.x) + ", " + std::to_string(stored.y) + ", " + std::to_string(stored.width)
                + ", " + std::to_string(stored.height))
            << "the stored geometry after a run that did not move the window";
        EXPECT_TRUE(frame.contains("decor_t")) << "no frame extents stored";
        ExpectNothingWritten(errorLog);
    }
}

// A size the screen cannot hold, from a damaged file or from a larger screen, is reduced to the
// screen, and the window moved onto it.
TEST_F(ProgramWindow, FromAStoredSizeTooLargeFitsTheScreen)
{
    const OracleResult display = RunOracle(Xdotool, {"getdisplaygeometry"});
    int screenWidth = 0, screenHeight = 0;
    ASSERT_EQ(std::sscanf(display.out.c_str(), "%d %d", &screenWidth, &screenHeight), 2) << display.out;
    const struct {
        const char* name;
        const char* mainFrame;
    } files[] = {
        {"the largest size", "w=2147483647\nh=2147483647\n"},
        {"a window from a larger screen", "x=10\ny=10\nw=3000\nh=2000\n"},
    };
    for (const auto& file : files) {
        SCOPED_TRACE(file.name);
        WriteFileText(home.File("pelorin.ini"), IniWithMainFrame(file.mainFrame));
        const std::string errorLog = home.File("stderr.txt");
        RunningProgram running(program, home.Path(), cameraSources[0].variable, errorLog);
        ASSERT_TRUE(running.Started());
        const std::string window = FindVisibleWindow(WindowTitle, StartTimeout);
        ASSERT_FALSE(window.empty()) << "no window titled " << WindowTitle;
        const auto onScreen = [&](const WindowGeometry& outer) {
            return outer.x >= 0 && outer.y >= 0 && outer.x + outer.width <= screenWidth
                && outer.y + outer.height <= screenHeight && outer.width >= screenWidth / 2
                && outer.height >= screenHeight / 2;
        };
        const std::string seen = SettledOuterGeometry(window, onScreen);
        const std::optional<WindowGeometry> outer = OuterGeometryOf(window);
        ASSERT_TRUE(outer);
        EXPECT_TRUE(onScreen(*outer)) << seen << " on a screen of " << screenWidth << " x " << screenHeight;
        RunMenuCommand(window, {Menu::File, {"e"}});
        ASSERT_EQ(running.WaitForExit(ExitTimeout), 0);
        ExpectNothingWritten(errorLog);
    }
}

// The band a stopped camera's preview shows across its last picture.
bool IsStoppedBand(const unsigned char* p)
{
    return p[0] > StoppedBandLow && p[0] < StoppedBandHigh && p[1] < BlackLevel && p[2] < BlackLevel;
}

// Whether a row of the area is filled with the stopped band.
bool ShowsStoppedBand(const RgbImage& shot, const Area& area)
{
    for (int y = area.top; y < area.bottom; ++y)
        if (Collect(shot, {area.left, y, area.right, y + 1}, IsStoppedBand).count >= BandShare * area.Width())
            return true;
    return false;
}

// The text pixels of the status bar, at the bottom of the window.
int StatusTextPixels(const RgbImage& shot)
{
    const Area whole = AreaOf(shot);
    return Collect(shot, {0, whole.bottom - StatusBarRows, whole.right, whole.bottom},
        [](const unsigned char* p) { return p[0] < TextLevel && p[1] < TextLevel && p[2] < TextLevel; })
        .count;
}

// The ball moves within the area: it shows, and a second later it shows elsewhere.
std::string BallMoves(const std::string& window, const Area& area)
{
    PixelSet first;
    if (std::string fault = PollScreen(window,
            [&](const RgbImage& shot) {
                first = Collect(shot, area, IsBall);
                return first.count > 0 ? "" : "no ball";
            });
        !fault.empty())
        return fault;
    std::this_thread::sleep_for(MotionPause);
    return PollScreen(window, [&](const RgbImage& shot) -> std::string {
        const PixelSet second = Collect(shot, area, IsBall);
        if (second.count == 0)
            return "no ball";
        return std::hypot(second.x - first.x, second.y - first.y) < SmallestMove ? "the ball stays" : "";
    });
}

class ProgramCamera : public ManagedDisplay { };

TEST_F(ProgramCamera, SaysWhenACameraIsUnpluggedAndTakesItBackWhenChosenAgain)
{
    if (!RequireOracle(ImageMagickImport))
        return;
    const OwnWindowPixels ownPixels;
    const CameraSource& source = cameraSources[1];
    std::ostringstream ini;
    ini << "[camera1]\nCameraDriver=" << source.labels[0] << "\n[camera2]\nCameraDriver=" << source.labels[1]
        << "\n[MainFrame]\nx=" << WindowX << "\ny=" << WindowY << "\nw=" << WindowWidth
        << "\nh=" << WindowHeight << "\n";
    WriteFileText(home.File("pelorin.ini"), ini.str());
    const std::string plugSwitch = home.File("unplugged");
    const std::string errorLog = home.File("stderr.txt");
    RunningProgram running(
        program, home.Path(), source.variable, errorLog, {"PELORIN_FAKE_V4L2_UNPLUGGED=" + plugSwitch});
    ASSERT_TRUE(running.Started());
    const std::string window = FindVisibleWindow(WindowTitle, StartTimeout);
    ASSERT_FALSE(window.empty()) << "no window titled " << WindowTitle;
    Area pictures[Cameras];
    ASSERT_EQ(FindBothPictures(window, pictures), "");
    const int welcomeText = StatusTextPixels(CaptureWindow(window));

    int stoppedText = 0;
    {
        SCOPED_TRACE("camera 1 unplugged: its picture is marked stopped and the status bar says more");
        WriteFileText(plugSwitch, "/dev/video0\n");
        EXPECT_EQ(PollScreen(window,
                      [&](const RgbImage& shot) -> std::string {
                          if (!ShowsStoppedBand(shot, pictures[0]))
                              return "no stopped band on camera 1";
                          stoppedText = StatusTextPixels(shot);
                          return stoppedText > LongerText * welcomeText ? "" : "the status bar says no more";
                      }),
            "");
    }
    {
        SCOPED_TRACE("camera 2 streams on and the menus answer");
        EXPECT_EQ(BallMoves(window, pictures[1]), "");
        RunMenuCommand(window, {Menu::Settings, Down(SettingsCamera1Item)});
    }
    const std::string settings = FindVisibleWindow("^Video Settings #1$", StateTimeout);
    ASSERT_FALSE(settings.empty());
    {
        SCOPED_TRACE("plugged back in, chosen again in the camera chooser: live");
        WriteFileText(plugSwitch, "");
        PressKeys(settings, SelectCameraKeys);
        constexpr const char* ChooserTitle = "^Available Camera Devices$";
        const std::string chooser = FindVisibleWindow(ChooserTitle, StateTimeout);
        ASSERT_FALSE(chooser.empty()) << "no camera chooser";
        PressKeys(chooser, {"Return"}); // the camera the position has is chosen
        EXPECT_EQ(PollScreen(window,
                      [&](const RgbImage& shot) -> std::string {
                          if (ShowsStoppedBand(shot, pictures[0]))
                              return "camera 1 still marked stopped";
                          const int text = StatusTextPixels(shot);
                          return text != stoppedText && text > welcomeText ? ""
                                                                           : "the status bar says the same";
                      }),
            "");
        EXPECT_EQ(BallMoves(window, pictures[0]), "");
    }
    RunMenuCommand(window, {Menu::File, {"e"}});
    EXPECT_EQ(running.WaitForExit(ExitTimeout), 0);
    ExpectNothingWritten(errorLog);
}

TEST_F(ProgramWindow, ShowsALoadedPaletteImageInItsColours)
{
    if (!RequireOracle(ImageMagickImport))
        return;
    const OwnWindowPixels ownPixels;
    std::ostringstream ini;
    ini << "[camera1]\nCameraDriver=" << cameraSources[0].labels[0]
        << "\n[camera2]\nCameraDriver=" << cameraSources[0].labels[1] << "\n[MainFrame]\nx=" << WindowX
        << "\ny=" << WindowY << "\nw=" << WindowWidth << "\nh=" << WindowHeight << "\n";
    WriteFileText(home.File("pelorin.ini"), ini.str());
    const std::string errorLog = home.File("stderr.txt");
    RunningProgram running(program, home.Path(), cameraSources[0].variable, errorLog);
    ASSERT_TRUE(running.Started());
    const std::string window = FindVisibleWindow(WindowTitle, StartTimeout);
    ASSERT_FALSE(window.empty()) << "no window titled " << WindowTitle;
    Area pictures[Cameras];
    ASSERT_EQ(FindBothPictures(window, pictures), "");

    // A 16-colour GIF; its colours, as ImageMagick wrote them beside it.
    const std::string data = PELORIN_TEST_DATA_DIR "/app/";
    std::ifstream file(data + "palette.ppm", std::ios::binary);
    const RgbImage expected = ParsePnm(std::string(std::istreambuf_iterator<char>(file), {}));
    ASSERT_GT(expected.width, 0u);
    std::vector<std::array<int, 3>> palette;
    for (uint32_t y = 0; y < expected.height; ++y)
        for (uint32_t x = 0; x < expected.width; ++x) {
            const unsigned char* p = expected.At(x, y);
            const std::array<int, 3> colour {p[0], p[1], p[2]};
            if (std::ranges::find(palette, colour) == palette.end())
                palette.push_back(colour);
        }

    constexpr const char* LoadDialogTitle = "^Load image into buffer \\.\\.\\.$";
    const std::string dialog = TypeIntoFileDialog(
        window, {Menu::File, Down(LoadImageItem)}, LoadDialogTitle, data + "palette.gif");
    ASSERT_FALSE(dialog.empty()) << "no load dialog";
    const auto deadline = Clock::now() + StateTimeout;
    for (int polls = 0; FindVisibleWindow(LoadDialogTitle, {}) == dialog && Clock::now() < deadline;
         ++polls) {
        if (polls % 10 == 0)
            PressKeys(dialog, {"Return"});
        std::this_thread::sleep_for(PollPause);
    }
    // The middle of camera 1's place shows the picture: every pixel one of the file's colours,
    // most of them in use.
    const Area middle {pictures[0].left + pictures[0].Width() / 4, pictures[0].top + pictures[0].Height() / 4,
        pictures[0].right - pictures[0].Width() / 4, pictures[0].bottom - pictures[0].Height() / 4};
    EXPECT_EQ(PollScreen(window,
                  [&](const RgbImage& shot) -> std::string {
                      constexpr int Reach = 6;
                      std::vector<bool> seen(palette.size());
                      int strangers = 0;
                      for (int y = middle.top; y < middle.bottom; ++y)
                          for (int x = middle.left; x < middle.right; ++x) {
                              const unsigned char* p = shot.At(x, y);
                              const auto entry = std::ranges::find_if(palette, [&](const auto& colour) {
                                  return std::abs(colour[0] - p[0]) <= Reach
                                      && std::abs(colour[1] - p[1]) <= Reach
                                      && std::abs(colour[2] - p[2]) <= Reach;
                              });
                              if (entry == palette.end())
                                  ++strangers;
                              else
                                  seen[static_cast<size_t>(entry - palette.begin())] = true;
                          }
                      const auto used = std::ranges::count(seen, true);
                      if (strangers > 0 || used * 2 < static_cast<long>(palette.size()))
                          return std::to_string(strangers) + " pixels not of the file's colours, "
                              + std::to_string(used) + " of its " + std::to_string(palette.size())
                              + " colours seen";
                      return {};
                  }),
        "");
    RunMenuCommand(window, {Menu::File, {"e"}});
    EXPECT_EQ(running.WaitForExit(ExitTimeout), 0);
    ExpectNothingWritten(errorLog);
}

} // namespace
