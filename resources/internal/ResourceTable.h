#pragma once

#include <cstddef>

// One embedded file; the table is generated at build time from the files in resources/.
struct EmbeddedResource {
    const char* name;
    const unsigned char* data;
    size_t size;
};

extern const EmbeddedResource EmbeddedResources[];
extern const size_t EmbeddedResourceCount;
