/*
 * Finds an embedded file by a linear search of the generated table, comparing names
 * case-insensitively in ASCII only. It returns a view of the file's bytes, or an empty span when
 * no entry matches.
 */
#include "resources/ProgramResources.h"

#include <algorithm>
#include <string_view>

#include "resources/internal/ResourceTable.h"

namespace {

// ASCII only, whatever the locale: resource names are plain file names.
constexpr char AsciiLower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool SameNameIgnoringCase(std::string_view a, std::string_view b)
{
    // Names of different lengths never match, because ranges::equal compares sizes too.
    return std::ranges::equal(a, b, [](char x, char y) { return AsciiLower(x) == AsciiLower(y); });
}

} // namespace

std::span<const uint8_t> FindProgramResource(std::string_view name)
{
    const std::span<const EmbeddedResource> table(EmbeddedResources, EmbeddedResourceCount);
    // When several entries differ only in case, the first one in table order is the one returned.
    const auto found = std::ranges::find_if(
        table, [name](const EmbeddedResource& entry) { return SameNameIgnoringCase(entry.name, name); });
    if (found == table.end())
        return {};
    return {found->data, found->size};
}
