/*
 * Keeps the image formats in a doubly linked list that each entry joins at its head when
 * constructed and leaves when destroyed, and routes every load and save through that list. A load
 * takes the file name's extension, tries each matching reader in list order until one yields a
 * non-empty frame, then tries the fallback readers of the other extensions. Each read runs under a
 * LimitsScope and, for files, from a mapping or a stream. A save picks the first entry with a
 * writer for the extension, opens the output, runs the writer, closes the file and turns
 * std::bad_alloc into the writer's own code.
 */
#include "formats/ImageFormatList.h"

#include <cassert>
#include <optional>
#include <utility>

#include "formats/internal/ByteSource.h"
#include "formats/internal/LoadBudget.h"
#include "formats/internal/MappedFile.h"
#include "formats/internal/OutputFile.h"
#include "formats/internal/ReadGuard.h"

namespace {

constexpr char ExtensionDot = '.';

char AsciiUpper(char c)
{
    // Only 'a' to 'z' change ('q' gives 'Q'); every other byte, non-ASCII included, comes back as
    // given.
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// Case-insensitive equality of ASCII texts, independent of the locale.
bool EqualIgnoringCase(const char* a, const char* b)
{
    for (; *a && *b; ++a, ++b)
        if (AsciiUpper(*a) != AsciiUpper(*b))
            return false;
    // Both texts end together only when their lengths are equal: "PNG" against "PNGX" stops with
    // *a at NUL and *b at 'X', so the result is false.
    return *a == *b;
}

bool EndsFileName(char c)
{
    // Both separator styles and a drive colon mark where the file name starts, so a dot found
    // before them belongs to a directory.
    return c == '/' || c == '\\' || c == ':';
}

// Reads with every entry `wanted` picks, in list order, until one yields an image. `read` gives an
// entry's result, or nothing when the entry has no reader for the input. `result` holds the last
// reader's output; true when it is an image.
template <class Wanted, class Read> bool ReadWithEach(Wanted wanted, Read& read, ImageFrame& result)
{
    for (const ImageFormatEntry* entry = ImageFormatList; entry; entry = entry->Next) {
        if (!wanted(*entry))
            continue;
        // A nullopt skips the entry and leaves `result` as it was. An empty frame is still stored,
        // so the caller gets the last reader's output even when no reader succeeds.
        std::optional<ImageFrame> frame = read(*entry);
        if (!frame)
            continue;
        result = std::move(*frame);
        if (!result.IsEmpty())
            return true;
    }
    return false;
}

// The walk of every load: the readers whose extension matches the name's, then the fallback
// readers of the other extensions.
template <class Read> ImageFrame ReadByName(const char* name, Read read)
{
    ImageFrame result;
    const char* extension = GetFileExtension(name);
    const auto matching
        = [extension](const ImageFormatEntry& entry) { return MatchesExtension(entry, extension); };
    const auto fallback = [extension](const ImageFormatEntry& entry) {
        return (entry.Flags & ImageFormatFallback) && !MatchesExtension(entry, extension);
    };
    // The fallback pass runs only when no matching reader gave an image, and it leaves out
    // matching entries, so no reader is tried twice. With a null name the extension is null and
    // nothing matches, so only fallback readers run.
    if (!ReadWithEach(matching, read, result))
        ReadWithEach(fallback, read, result);
    return result;
}

// The first entry in list order with a writer whose extension matches.
const ImageFormatEntry* FindWriterFor(const char* extension)
{
    for (const ImageFormatEntry* entry = ImageFormatList; entry; entry = entry->Next)
        if (entry->Save && MatchesExtension(*entry, extension))
            return entry;
    return nullptr;
}

} // namespace

ImageFormatEntry::ImageFormatEntry(const char* extension, Codec codec, uint32_t flags,
    const ImageFormatHandler* load, const ImageFormatHandler* save, const char* variant)
    : Extension(extension)
    , Variant(variant)
    , Load(load)
    , Save(save)
    , Flags(flags)
    , Coding(codec)
{
    // Each handler passed in must be able to do its part.
    assert(!load || load->read);
    assert(!save || save->write);
    RegisterImageFormat();
}

ImageFormatEntry::~ImageFormatEntry()
{
    UnregisterImageFormat();
}

void ImageFormatEntry::RegisterImageFormat()
{
    // Prepending makes the list run in the reverse of construction order.
    Prev = nullptr;
    Next = ImageFormatList;
    if (ImageFormatList)
        ImageFormatList->Prev = this;
    ImageFormatList = this;
}

void ImageFormatEntry::UnregisterImageFormat()
{
    // Removing the head moves the head to the next entry. Otherwise the neighbours are relinked
    // around the entry.
    if (ImageFormatList == this) {
        ImageFormatList = Next;
        if (Next)
            Next->Prev = nullptr;
        return;
    }
    if (Next)
        Next->Prev = Prev;
    if (Prev)
        Prev->Next = Next;
}

ImageFormatEntry* GetFirstImageFormat()
{
    return ImageFormatList;
}

const char* GetFileExtension(const char* path)
{
    if (!path)
        return nullptr;
    const char* end = path;
    while (*end)
        ++end;
    // The scan runs backward from the NUL and stops before path[0]. So "dir.x/a.bmp" gives "bmp",
    // "dir.x/a" hits '/' first and gives the NUL, and ".bmp" also gives the NUL.
    for (const char* p = end; p != path; --p) {
        if (*p == ExtensionDot)
            return p + 1;
        if (EndsFileName(*p))
            return end;
    }
    return end;
}

bool MatchesExtension(const ImageFormatEntry& entry, const char* extension)
{
    if (!entry.Extension || !extension || !*extension)
        return false;
    const char* own = entry.Extension;
    // Registered extensions carry their dot (".BMP") while GetFileExtension returns the text after
    // it, so the dot is skipped before comparing.
    if (*own == ExtensionDot)
        ++own;
    return EqualIgnoringCase(own, extension);
}

ImageFrame LoadImageFile(const char* path)
{
    return LoadImageFile(path, DefaultLoadLimits);
}

ImageFrame LoadImageFile(const char* path, const LoadLimits& limits)
{
    if (!path)
        return {};
    // The scope covers the whole walk, so every reader tried keeps to `limits`.
    const LimitsScope scope(limits);
    return ReadByName(path, [path](const ImageFormatEntry& entry) -> std::optional<ImageFrame> {
        if (!entry.Load)
            return std::nullopt;
        return LoadWith(entry, path);
    });
}

ImageFrame LoadImageMemory(std::span<const uint8_t> bytes, const char* name)
{
    return LoadImageMemory(bytes, name, DefaultLoadLimits);
}

ImageFrame LoadImageMemory(std::span<const uint8_t> bytes, const char* name, const LoadLimits& limits)
{
    const LimitsScope scope(limits);
    return ReadByName(name, [bytes](const ImageFormatEntry& entry) -> std::optional<ImageFrame> {
        if (!entry.Load)
            return std::nullopt;
        // Each entry gets a fresh source, so a reader starts at byte 0 rather than where an
        // earlier reader stopped.
        ByteSource in(bytes);
        return ReadWith(entry, in);
    });
}

uint64_t MostChargeForInput(Codec codec, uint64_t sourceBytes, const LoadLimits& limits)
{
    // Without a known size, the whole load limit is allowed.
    if (sourceBytes == ByteSource::UnknownSize)
        return limits.loadBytes;
    // For example, a 1 MiB source with a bound of 4 gives 4 MiB + 16 MiB = 20 MiB, which is kept
    // when within limits.loadBytes; otherwise the limit is returned.
    const CheckedSize most = CheckedSize(sourceBytes) * CodecBound(codec) + FixedAllowance;
    return most.AtMost(limits.loadBytes) ? most.Value() : limits.loadBytes;
}

uint64_t MostChargeForInput(const ImageFormatEntry& entry, uint64_t sourceBytes, const LoadLimits& limits)
{
    return MostChargeForInput(entry.Coding, sourceBytes, limits);
}

ImageFrame ReadWith(const ImageFormatEntry& entry, ByteSource& in)
{
    if (!entry.Load)
        return {};
    return ReadChainWithBudget(in, entry.Coding, entry.Load->read);
}

namespace {

// The file read by the entry's reader: from its mapping when the format reads files where they lie
// and the file can be mapped, else as a stream.
ImageFrame ReadFile(const ImageFormatEntry& entry, const char* path)
{
    // An empty mapping, whether the mapping failed or the file is empty, falls through to reading
    // the file as a stream.
    if (entry.Load->mapFile) {
        const MappedFile mapped(path);
        if (!mapped.Bytes().empty()) {
            ByteSource in(mapped.Bytes());
            return ReadWith(entry, in);
        }
    }
    ByteSource in(path);
    return ReadWith(entry, in);
}

} // namespace

ImageFrame LoadWith(const ImageFormatEntry& entry, const char* path)
{
    if (!entry.Load)
        return {};
    ImageFrame frame = ReadFile(entry, path);
    const SideFileReader sideFiles = entry.Load->sideFiles;
    // Side files are read only when the frame holds a raster.
    if (!sideFiles || !frame.Raster)
        return frame;
    // Memory running out while the side files are read gives an empty frame.
    const bool complete = ReturnOnBadAlloc(false, [&] {
        sideFiles(path, frame);
        return true;
    });
    return complete ? std::move(frame) : ImageFrame();
}

const ImageFormatEntry* FindImageWriter(const char* path)
{
    return FindWriterFor(GetFileExtension(path));
}

int SaveWith(const ImageFormatEntry& entry, const char* path, const ImageFrame& frame)
{
    if (!entry.Save || !path)
        return SaveCannotOpen;
    const ImageFormatHandler& writer = *entry.Save;
    // The open, the write and the close all sit inside the wrapper, so std::bad_alloc in any of
    // them yields writer.outOfMemory.
    return ReturnOnBadAlloc(writer.outOfMemory, [&] {
        OutputFile file(path);
        if (!file.IsOpen())
            return SaveCannotOpen;
        const int result = writer.write(file, frame);
        // Close runs only after the writer reports success; a failed close maps to
        // writer.writeFailed.
        if (result != SaveOk)
            return result;
        return file.Close() ? SaveOk : writer.writeFailed;
    });
}

int SaveImageFile(const char* path, const ImageFrame& frame)
{
    const ImageFormatEntry* writer = FindImageWriter(path);
    // When no writer matches, no output file is opened.
    return writer ? SaveWith(*writer, path, frame) : SaveCannotOpen;
}

bool OfferedForSaving(const ImageFormatEntry& entry)
{
    if (!entry.Save || !entry.Extension)
        return false;
    const char* own = *entry.Extension == ExtensionDot ? entry.Extension + 1 : entry.Extension;
    // The entry is offered only if it is the writer FindWriterFor picks first in list order; a
    // later entry with the same extension is shadowed.
    return FindWriterFor(own) == &entry;
}
