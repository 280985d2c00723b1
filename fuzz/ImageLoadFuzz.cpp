// libFuzzer target: the readers of one family, reached through the registry's walk under the
// family's extensions (see ImageLoadFuzzInput.h for the input's shape). The family is the name of
// a folder of fuzz/corpus, given in the environment variable PELORIN_FUZZ_FAMILY; the input is
// read from memory.
//
// By default the input loads under the fuzz targets' low limits. With PELORIN_FUZZ_LIMITS=default
// every reader of the input's extension reads it under the default limits instead, and an input
// for which one of them charged more than its family's bound for the input's size (the bound times
// the size plus the fixed allowance, MostChargeForInput), or held more heap than that bound and
// HeapSlack, aborts, so that libFuzzer keeps it.

#include "fuzz/ImageLoadFuzzInput.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "formats/internal/ByteSource.h"
#include "formats/internal/LoadBudget.h"
#include "fuzz/HeapPeak.h"

namespace {

std::vector<std::string> FamilyExtensions;
bool UnderDefaultLimits = false;

// Heap a load may hold beyond its bound: the frame, properties, sources and small tables.
constexpr int64_t HeapSlack = int64_t {256} << 10;

// Reads the input with each reader of its extension under the default limits; aborts at the first
// whose highest charge or heap passes its family's bound.
void ReadWithinFamilyBounds(const uint8_t* data, size_t size)
{
    std::string name;
    const std::vector<uint8_t> body = FuzzFileBody(data, size, FamilyExtensions, name);
    const char* extension = GetFileExtension(name.c_str());
    for (const ImageFormatEntry* entry = ImageFormatList; entry; entry = entry->Next) {
        if (!entry->Load || !MatchesExtension(*entry, extension))
            continue;
        LastLoadHighestCharge() = 0;
        const auto peak = MeasureHeapPeak([entry, &body] {
            ByteSource in(body);
            return ReadWith(*entry, in);
        }).second;
        const uint64_t charge = LastLoadHighestCharge();
        const uint64_t bound = MostChargeForInput(*entry, body.size());
        if (charge > bound || peak > static_cast<int64_t>(bound) + HeapSlack) {
            std::fprintf(stderr,
                "over its bound: the %s%s%s reader charged %llu bytes and held %lld bytes of heap for %zu "
                "bytes of input, its bound is %llu\n",
                entry->Extension, entry->Variant ? " " : "", entry->Variant ? entry->Variant : "",
                static_cast<unsigned long long>(charge), static_cast<long long>(peak), body.size(),
                static_cast<unsigned long long>(bound));
            std::abort();
        }
    }
}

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
    const char* limits = std::getenv("PELORIN_FUZZ_LIMITS");
    UnderDefaultLimits = limits && std::strcmp(limits, "default") == 0;
    if (limits && *limits && !UnderDefaultLimits && std::strcmp(limits, "fuzz") != 0) {
        std::fprintf(stderr, "PELORIN_FUZZ_LIMITS must be \"fuzz\" or \"default\"\n");
        std::exit(EXIT_FAILURE);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (UnderDefaultLimits)
        ReadWithinFamilyBounds(data, size);
    else
        LoadFuzzInput(data, size, FamilyExtensions);
    return 0;
}
