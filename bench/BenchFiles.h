#pragma once

#include <filesystem>
#include <string>

// Path of a benchmark's scratch file on tmpfs, so no write-back to a disk is timed with the
// file's close; the system's temporary folder where there is no /dev/shm.
inline std::string BenchFilePath(const char* name)
{
    const std::filesystem::path memoryFolder = "/dev/shm";
    std::error_code error;
    const std::filesystem::path folder = std::filesystem::is_directory(memoryFolder, error)
        ? memoryFolder
        : std::filesystem::temp_directory_path();
    return (folder / name).string();
}
