#pragma once

// Screenshots of X windows on the test's display, taken by other people's tools (xdotool finds
// the window, ImageMagick's import grabs it). Header only; needs OracleRunner.

#include <chrono>
#include <cstddef>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/OracleRunner.h"

inline constexpr const char* Xdotool = "/usr/bin/xdotool";
inline constexpr const char* ImageMagickImport = "/usr/bin/import-im6.q16";

// Eight-bit RGB pixels, rows top first.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> rgb;

    const unsigned char* At(int x, int y) const { return &rgb[(static_cast<size_t>(y) * width + x) * 3]; }
};

// A binary PPM ("P6", maxval 255) as ImageMagick writes it; an empty picture for anything else.
inline Picture ParsePpm(const std::string& bytes)
{
    constexpr int ByteMaxval = 255;
    Picture picture;
    std::istringstream in(bytes);
    std::string magic;
    int maxval = 0;
    in >> magic >> picture.width >> picture.height >> maxval;
    in.get();
    if (magic != "P6" || maxval != ByteMaxval || picture.width <= 0 || picture.height <= 0)
        return {};
    picture.rgb.resize(static_cast<size_t>(picture.width) * static_cast<size_t>(picture.height) * 3);
    in.read(reinterpret_cast<char*>(picture.rgb.data()), static_cast<std::streamsize>(picture.rgb.size()));
    return in ? picture : Picture{};
}

// The X id of the only visible window whose name is exactly `title`, or "" when none or several
// are found within `limit`.
inline std::string FindWindowByTitle(const std::string& title, std::chrono::milliseconds limit)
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
        const OracleResult found = RunOracle(Xdotool, {"search", "--onlyvisible", "--name", pattern});
        const size_t end = found.out.find('\n');
        if (found.exitCode == 0 && end != std::string::npos && end + 1 == found.out.size())
            return found.out.substr(0, end);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    } while (std::chrono::steady_clock::now() < deadline);
    return {};
}

// The window's pixels as the X server holds them; an empty picture when the grab fails.
inline Picture CaptureWindow(const std::string& windowId)
{
    const OracleResult shot = RunOracle(ImageMagickImport, {"-window", windowId, "-depth", "8", "ppm:-"});
    return shot.exitCode == 0 ? ParsePpm(shot.out) : Picture{};
}
