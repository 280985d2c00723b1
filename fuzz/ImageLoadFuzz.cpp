// libFuzzer target: the readers of one family, reached through the registry's walk under the
// family's extensions (see ImageLoadFuzzInput.h for the input's shape). The family is the name of
// a folder of fuzz/corpus, given in the environment variable PELORIN_FUZZ_FAMILY; the input is
// read from memory.

#include "fuzz/ImageLoadFuzzInput.h"

#include <cstdio>
#include <cstdlib>

namespace {

std::vector<std::string> FamilyExtensions;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    const char* family = std::getenv("PELORIN_FUZZ_FAMILY");
    const std::filesystem::path folder
        = std::filesystem::path(PELORIN_FUZZ_CORPUS_DIR) / (family ? family : "");
    if (family && *family && std::filesystem::is_directory(folder))
        FamilyExtensions = FuzzFamilyExtensions(folder);
    if (FamilyExtensions.empty()) {
        std::fprintf(stderr, "PELORIN_FUZZ_FAMILY must name a folder of %s holding seed-* files\n",
            PELORIN_FUZZ_CORPUS_DIR);
        std::exit(EXIT_FAILURE);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    LoadFuzzInput(data, size, FamilyExtensions);
    return 0;
}
