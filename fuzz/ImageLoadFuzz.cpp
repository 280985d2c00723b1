// libFuzzer target: every reader reachable through the registry's walk, under a fuzzed extension
// (see ImageLoadFuzzInput.h for the input's shape). The input is read from memory.

#include "fuzz/ImageLoadFuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    LoadFuzzInput(data, size);
    return 0;
}
