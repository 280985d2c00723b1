/*
 * Builds a side file's name by cutting the extension GetFileExtension finds, with its dot, and
 * appending another one; OpenSideFile tries each such name in turn and keeps the first that opens.
 */
#include "formats/internal/SideFile.h"

#include "formats/ImageFormatList.h"

std::string SideFileName(const char* path, std::string_view extension)
{
    const char* oldExtension = GetFileExtension(path);
    // A dot that is the path's very first character stays in the base name.
    const bool dotted = oldExtension - 1 > path && oldExtension[-1] == '.';
    const size_t baseLength = static_cast<size_t>(oldExtension - path) - (dotted ? 1 : 0);
    return std::string(path, baseLength).append(extension);
}

std::unique_ptr<ByteSource> OpenSideFile(const char* path, std::initializer_list<std::string_view> extensions)
{
    for (std::string_view extension : extensions) {
        auto source = std::make_unique<ByteSource>(SideFileName(path, extension).c_str());
        if (!source->Failed())
            return source;
    }
    return nullptr;
}
