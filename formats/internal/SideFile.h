#pragma once

#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>

#include "formats/internal/ByteSource.h"

// Side files: files beside an image that share its name and differ in the extension (palettes,
// value tables).

// `path` with the extension of its file name replaced by `extension` (which brings its own dot,
// or is empty to drop the extension); a name without an extension gets `extension` appended.
// The extension is what GetFileExtension (formats/ImageFormatList.h) finds.
std::string SideFileName(const char* path, std::string_view extension);

// A source over the first side file, in the order of `extensions`, that opens; null when none does.
std::unique_ptr<ByteSource> OpenSideFile(
    const char* path, std::initializer_list<std::string_view> extensions);
