#pragma once

#include <cstdlib>
#include <cstring>

#include "formats/ImageFormatList.h"

// The registry row of `extension` (".BMP") and `variant` (null: the row without one). Tests reach
// a family's reader and writer through it (LoadWith, ReadWith, SaveWith), with the row's codec and
// side files as the registry applies them. A row that is not registered is a fault of the test.
inline const ImageFormatEntry& Format(const char* extension, const char* variant = nullptr)
{
    const auto same = [](const char* a, const char* b) { return a && b ? std::strcmp(a, b) == 0 : a == b; };
    for (const ImageFormatEntry* entry = ImageFormatList; entry; entry = entry->Next)
        if (same(entry->Extension, extension) && same(entry->Variant, variant))
            return *entry;
    std::abort();
}
