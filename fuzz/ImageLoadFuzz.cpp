// libFuzzer target: every reader reachable through LoadImageFile, under a fuzzed extension (see
// ImageLoadFuzzInput.h for the input's shape).

#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "fuzz/ImageLoadFuzzInput.h"

namespace {

// A private folder per fuzzing process, so parallel jobs do not share input files.
const std::string& FuzzDirectory()
{
    static const std::string directory = [] {
        const char* base = std::getenv("TMPDIR");
        std::string folder
            = std::string(base && *base ? base : "/tmp") + "/pelorin-fuzz-" + std::to_string(getpid());
        mkdir(folder.c_str(), 0700);
        return folder;
    }();
    return directory;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    LoadFuzzInput(data, size, FuzzDirectory());
    return 0;
}
