#pragma once

#include <unistd.h>

#include <filesystem>
#include <string>

// A benchmark's scratch file, removed when the object goes. It lies on tmpfs, so no write-back to a
// disk is timed with the file's close (the system's temporary folder where there is no /dev/shm),
// and its name holds the process id, so benchmarks running side by side keep apart.
class BenchFile {
public:
    explicit BenchFile(const char* name)
    {
        const std::filesystem::path memoryFolder = "/dev/shm";
        std::error_code error;
        const std::filesystem::path folder = std::filesystem::is_directory(memoryFolder, error)
            ? memoryFolder
            : std::filesystem::temp_directory_path();
        path_ = (folder / (std::to_string(getpid()) + "-" + name)).string();
    }
    ~BenchFile()
    {
        std::error_code error;
        std::filesystem::remove(path_, error);
    }
    BenchFile(const BenchFile&) = delete;
    BenchFile& operator=(const BenchFile&) = delete;

    const char* Path() const { return path_.c_str(); }

private:
    std::string path_;
};
