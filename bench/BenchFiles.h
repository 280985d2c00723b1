#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <set>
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
        Live().insert(path_);
    }
    ~BenchFile()
    {
        Remove(path_);
        Live().erase(path_);
    }
    BenchFile(const BenchFile&) = delete;
    BenchFile& operator=(const BenchFile&) = delete;

    const char* Path() const { return path_.c_str(); }

private:
    static void Remove(const std::string& path)
    {
        std::error_code error;
        std::filesystem::remove(path, error);
    }
    // The files not yet removed. A failing benchmark ends with std::exit, which destroys no local
    // BenchFile, so whatever is left is removed at exit.
    static std::set<std::string>& Live()
    {
        static std::set<std::string>& files = []() -> std::set<std::string>& {
            static std::set<std::string> paths;
            std::atexit([] {
                for (const std::string& path : paths)
                    Remove(path);
            });
            return paths;
        }();
        return files;
    }

    std::string path_;
};
