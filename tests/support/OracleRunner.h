#pragma once

#include <string>
#include <vector>

// Runs external tools (other people's programs) that tests compare our results with.

struct OracleResult {
    bool started = false; // the tool was found and launched
    bool timedOut = false; // killed after the time limit
    int exitCode = -1; // exit status, or -1 when it did not exit normally
    std::string out; // everything written to standard output
    std::string err; // everything written to standard error
};

// Checks that the tool at an absolute path exists. When it does not, the current test is
// skipped, or failed when the environment variable CI is "true". Use as
//   if (!RequireOracle(ImageMagickConvert)) return;
bool RequireOracle(const std::string& path);

// Runs the tool with the arguments, feeding `input` to its standard input, and kills it after
// `timeoutSeconds`. The tool is never looked up on PATH.
OracleResult RunOracle(const std::string& path, const std::vector<std::string>& args,
    const std::string& input = {}, int timeoutSeconds = 60);

// Absolute paths of the oracles the setup script installs.
inline constexpr const char* ImageMagickConvert = "/usr/bin/convert-im6.q16";
inline constexpr const char* ImageMagickIdentify = "/usr/bin/identify-im6.q16";
inline constexpr const char* SystemPython = "/usr/bin/python3";
inline constexpr const char* Ffmpeg = "/usr/bin/ffmpeg";
inline constexpr const char* Vips = "/usr/bin/vips";
