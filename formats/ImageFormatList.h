#pragma once

#include <cstdint>
#include <span>

#include "formats/LoadLimits.h"
#include "raster/ImageFrame.h"

class ByteSource;
class LoadBudget;
class OutputFile;

// The registry of image file formats. Each format is a static ImageFormatEntry defined, in a fixed
// order, in one table; constructing an entry pushes it at the head of the list ImageFormatList, so
// the list runs in the reverse of the table order. Formats are chosen by the file name's
// extension only; readers check their own signatures.
//
// A format supplies only what is its own (ImageFormatHandler): reading its images from a
// ByteSource into the load, and writing a frame chain into an open file. The registry applies the
// rest once for every format: the path forms (LoadWith, SaveWith: the file opened, closed and put
// in place), the load's budget and frame chain (ReadWith, through ReadChainWithBudget), and the
// turn of std::bad_alloc into the failure result (SaveWith).
//
// The list is complete before main() runs and only read afterwards; loading and saving run on the
// GUI thread.

// A format's reading: its images, from the source's read position, each into the frame the budget
// gives (LoadBudget::NextFrame). Memory or budget running out may end it by std::bad_alloc; the
// load keeps the frames completed.
using ImageReadBody = void (*)(ByteSource& in, LoadBudget& budget);
// A format's writing, into the file opened for the save: 0 when the frame was written whole (the
// registry then closes the file), a negative code otherwise (the file is dropped, the earlier one
// kept); may end by std::bad_alloc.
using ImageWriteBody = int (*)(OutputFile& file, const ImageFrame& frame);
// Adds to the frame read from `path` (it holds a raster) what files beside it hold; runs after the
// read, outside its budget.
using SideFileReader = void (*)(const char* path, ImageFrame& frame);

// Writer result codes shared by every writer; each family's own codes sit at the top of its file.
inline constexpr int SaveOk = 0;
inline constexpr int SaveCannotOpen = -1; // the output file cannot be created
inline constexpr int SaveNothingToWrite = -5; // the frame holds nothing this writer can write

// What one format supplies; the registry rows name it as their reader, their writer or both.
struct ImageFormatHandler {
    ImageReadBody read = nullptr; // null: the format cannot be read
    ImageWriteBody write = nullptr; // null: the format cannot be written
    int outOfMemory = SaveCannotOpen; // the writer's result when memory runs out
    int writeFailed = SaveCannotOpen; // its result when the written file does not land whole
    SideFileReader sideFiles = nullptr; // what the path form adds; null: nothing
    bool mapFile = false; // the path form hands the reader the file mapped, read where it lies
};

// Entry flags. Only ImageFormatFallback is read; the other two are carried as registered.
inline constexpr uint32_t ImageFormatFlag1 = 1;
inline constexpr uint32_t ImageFormatFlag2 = 2;
inline constexpr uint32_t ImageFormatFallback = 4; // the reader also takes part in the fallback pass

class ImageFormatEntry {
public:
    // Registers the entry: it becomes the head of ImageFormatList. `extension` is upper case with
    // its leading dot (".BMP"); `variant` tells apart formats sharing an extension, null when
    // none. `load` gives the reader (its `read` set) and `save` the writer (its `write` set), each
    // null when there is none. The strings and handlers must outlive the entry.
    // `codec` is how the family codes its pictures: its bound (CodecBound) is what a load of it may
    // hold for each byte of its source.
    ImageFormatEntry(const char* extension, Codec codec, uint32_t flags, const ImageFormatHandler* load,
        const ImageFormatHandler* save, const char* variant = nullptr);
    // Unlinks the entry from ImageFormatList; its own links are left as they were.
    ~ImageFormatEntry();

    ImageFormatEntry(const ImageFormatEntry&) = delete;
    ImageFormatEntry& operator=(const ImageFormatEntry&) = delete;

    // The accessors of the registry's interface; the main window reads the fields below directly,
    // which stay public in the registry's record layout.
    ImageFormatEntry* GetNext() const { return Next; }
    const char* GetExtension() const { return Extension; }
    const char* GetVariant() const { return Variant; }

    ImageFormatEntry* Prev = nullptr;
    ImageFormatEntry* Next = nullptr;
    const char* Extension;
    const char* Variant;
    const ImageFormatHandler* Load; // the reader, or null
    const ImageFormatHandler* Save; // the writer, or null
    uint32_t Flags;
    Codec Coding;

private:
    void RegisterImageFormat();
    void UnregisterImageFormat();
};

// The most bytes a load of a family coded by `codec` may hold for each byte of its source: its
// rasters, palettes, work buffers and its codec's own memory (the figures and their reasons are in
// ImageFormatTable.cpp, beside the registry rows).
uint64_t CodecBound(Codec codec);

// What any load may hold whatever its size, beside its bound times its size: headers, tables and
// the pictures of small files coded flatter than their bound (a blank picture of up to 4 million
// RGBA pixels), well under what a load of an attacker's file may take.
inline constexpr uint64_t FixedAllowance = uint64_t {16} << 20;

// The most a load of `sourceBytes` bytes (ByteSource::UnknownSize for a pipe) of `codec` may hold
// at once: CodecBound(codec) x sourceBytes + FixedAllowance, never above `limits.loadBytes`.
uint64_t MostChargeForInput(Codec codec, uint64_t sourceBytes, const LoadLimits& limits = DefaultLoadLimits);
uint64_t MostChargeForInput(
    const ImageFormatEntry& entry, uint64_t sourceBytes, const LoadLimits& limits = DefaultLoadLimits);

// The entry's reader on the file at `path`, its side files included: the image (possibly a chain
// of frames) or, on any failure, the frames completed so far or an empty frame (also when the
// entry has no reader). The load keeps to the thread's limits (LoadImageFile's, otherwise
// DefaultLoadLimits) with a budget of its own.
ImageFrame LoadWith(const ImageFormatEntry& entry, const char* path);
// The same from the source's read position (no side files).
ImageFrame ReadWith(const ImageFormatEntry& entry, ByteSource& in);
// The entry's writer on the frame chain, into `path`: its code unchanged, its out-of-memory code
// when memory runs out, its write-failed code when the file does not land whole, SaveCannotOpen
// when the file cannot be opened or the entry has no writer.
[[nodiscard]] int SaveWith(const ImageFormatEntry& entry, const char* path, const ImageFrame& frame);

// Head of the doubly linked list of every registered format; null before the first registration.
extern constinit ImageFormatEntry* ImageFormatList;

ImageFormatEntry* GetFirstImageFormat();

// The text after the last '.' of the file name in `path`, or the path's terminating NUL when the
// name has none ('/', '\\' and ':' end the name; the path's first character is never taken for
// the dot). Null for a null path.
const char* GetFileExtension(const char* path);

// True when the entry has an extension that equals `extension` (given without its dot), ignoring
// ASCII case. The empty extension matches nothing.
bool MatchesExtension(const ImageFormatEntry& entry, const char* extension);

// Reads the file with the first reader, in list order, whose extension matches and which yields
// an image; when none does, with the fallback readers of the other extensions. Returns that
// image, or else the last reader's result, or an empty frame (also for a null path). Each reader
// tried keeps to `limits` (DefaultLoadLimits without them) with a budget of its own.
ImageFrame LoadImageFile(const char* path);
ImageFrame LoadImageFile(const char* path, const LoadLimits& limits);

// The same walk over a block of memory: each reader tried gets a fresh source over all of
// `bytes`; `name` supplies only the extension (null or without one: the fallback readers alone).
// Entries without a reader are passed over. The bytes must stay alive during the call.
ImageFrame LoadImageMemory(std::span<const uint8_t> bytes, const char* name);
ImageFrame LoadImageMemory(std::span<const uint8_t> bytes, const char* name, const LoadLimits& limits);

// The entry whose writer saves a file of this path: the first in list order with a writer and a
// matching extension; null when none (or for a null path).
const ImageFormatEntry* FindImageWriter(const char* path);

// Writes the frame chain with the writer FindImageWriter picks and returns its code unchanged;
// SaveCannotOpen when no writer matches (no file is created then).
[[nodiscard]] int SaveImageFile(const char* path, const ImageFrame& frame);

// True when a save dialog should offer this entry: it has a writer, and that writer is the one
// SaveImageFile uses for the entry's extension (an entry shadowed by an earlier one with the same
// extension is not offered).
bool OfferedForSaving(const ImageFormatEntry& entry);
