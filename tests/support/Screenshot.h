#pragma once

// Screenshots of X windows on the test's display, taken by other people's tools (xdotool finds
// the window, ImageMagick's import grabs it). Header only; needs OracleRunner and Netpbm.

#include <dlfcn.h>

#include <chrono>
#include <cstddef>
#include <string>
#include <thread>

#include "support/Netpbm.h"
#include "support/OracleRunner.h"

inline constexpr const char* Xdotool = "/usr/bin/xdotool";
inline constexpr const char* ImageMagickImport = "/usr/bin/import-im6.q16";

// The X id of the only visible window of process `pid` whose name is exactly `title`, or "" when
// none or several are found within `limit`.
inline std::string FindWindowByTitle(int pid, const std::string& title, std::chrono::milliseconds limit)
{
    std::string pattern = "^";
    for (const char c : title) {
        if (std::string("\\^$.|?*+()[]{}").find(c) != std::string::npos)
            pattern += '\\';
        pattern += c;
    }
    pattern += '$';
    const auto deadline = std::chrono::steady_clock::now() + limit;
    do {
        const OracleResult found = RunOracle(
            Xdotool, {"search", "--all", "--onlyvisible", "--pid", std::to_string(pid), "--name", pattern});
        const size_t end = found.out.find('\n');
        if (found.exitCode == 0 && end != std::string::npos && end + 1 == found.out.size())
            return found.out.substr(0, end);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    } while (std::chrono::steady_clock::now() < deadline);
    return {};
}

// While it lives, the X server keeps every top-level window's pixels in a buffer of its own (the
// Composite extension's automatic redirection), so a grab shows the window even where windows of
// other programs on the same display lie over it. The X libraries are the ones the toolkit has
// loaded; without them, or without the extension, nothing changes.
class OwnWindowPixels {
public:
    OwnWindowPixels()
    {
        const auto open = reinterpret_cast<void* (*)(const char*)>(dlsym(RTLD_DEFAULT, "XOpenDisplay"));
        const auto root
            = reinterpret_cast<unsigned long (*)(void*)>(dlsym(RTLD_DEFAULT, "XDefaultRootWindow"));
        const auto redirect = reinterpret_cast<void (*)(void*, unsigned long, int)>(
            dlsym(RTLD_DEFAULT, "XCompositeRedirectSubwindows"));
        const auto sync = reinterpret_cast<int (*)(void*, int)>(dlsym(RTLD_DEFAULT, "XSync"));
        close_ = reinterpret_cast<int (*)(void*)>(dlsym(RTLD_DEFAULT, "XCloseDisplay"));
        if (!open || !root || !redirect || !sync || !close_)
            return;
        display_ = open(nullptr);
        if (!display_)
            return;
        constexpr int RedirectAutomatic = 0;
        redirect(display_, root(display_), RedirectAutomatic);
        sync(display_, 0);
    }
    ~OwnWindowPixels()
    {
        if (display_)
            close_(display_); // the redirection ends with the connection
    }
    OwnWindowPixels(const OwnWindowPixels&) = delete;
    OwnWindowPixels& operator=(const OwnWindowPixels&) = delete;

private:
    void* display_ = nullptr;
    int (*close_)(void*) = nullptr;
};

// The window's pixels as the X server holds them; an empty picture when the grab fails.
inline RgbImage CaptureWindow(const std::string& windowId)
{
    const OracleResult shot = RunOracle(ImageMagickImport, {"-window", windowId, "-depth", "8", "ppm:-"});
    return shot.exitCode == 0 ? ParsePnm(shot.out) : RgbImage {};
}
