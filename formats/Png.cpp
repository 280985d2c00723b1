// PNG files, and the PNG images inside MNG files, read through libpng from a ByteSource and
// written to C streams.
//
// A PNG file is the 8-byte signature and a chain of chunks: a 32-bit big-endian data length, a
// 4-letter type, the data and a CRC-32 of type and data. An MNG file has its own signature and
// carries whole PNG datastreams (IHDR .. IEND) among its own chunks; each becomes one frame of a
// chain. Samples are kept as the file holds them (grey and palette indexes of 1, 2, 4, 8 and 16
// bits, RGB and RGBA of 8 and 16 bits per channel; grey with alpha becomes RGBA with R = G = B,
// and an image with transparent entries (tRNS) RGBA of its colours, so its transparency stays);
// 16-bit samples are big-endian in the file and native in the raster. Alpha passes through
// unchanged (255 = opaque). A raster has only the rows the image data decoded to, taken as they
// come (an interlaced image: the rows its passes reach, at most as many as the bytes they decoded
// make whole rows): a header alone gives none, a truncated file the rows that came. An MNG
// stream's rows come from its own bytes.
// Every block the library allocates while reading is charged to the load, and a side longer
// than the load's limit is refused. The chunk "eXIf" (also spelt "exIf") travels as the property
// "Exif", a one-byte "orNT" chunk below 9 as the property "orientation". The writer puts the
// first "Exif" block into one eXIf chunk after the image data.

#include "formats/internal/Codecs.h"
#include "formats/internal/LoadBudget.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <new>
#include <optional>

#include <png.h>
#include <zlib.h>

#include "formats/ImageFormatList.h"
#include "formats/internal/ByteSource.h"
#include "formats/internal/ChannelRaster.h"
#include "formats/internal/FormatConstants.h"
#include "formats/internal/OutputFile.h"
#include "formats/internal/ReadGuard.h"
#include "formats/internal/Records.h"
#include "raster/Palette.h"
#include "raster/PixelCode.h"
#include "raster/Property.h"
#include "raster/Raster2D.h"
#include "raster/UsageCount.h"

namespace {

// Writer codes of this family besides the shared ones.
constexpr int PngNoWriteStruct = -2;
constexpr int PngNoInfoStruct = -3;
constexpr int PngHeaderRefused = -4; // the library refused the header (a depth PNG cannot hold)
constexpr int PngImageFailed = -6; // the image data could not be written
constexpr int PngEndFailed = -7; // the end of the file could not be written
constexpr int PngBadChannels = -8; // a colour raster of other than 3 or 4 channels

constexpr size_t SignatureSize = 8;
constexpr uint8_t MngSignature[SignatureSize] = {138, 77, 78, 71, 13, 10, 26, 10};
constexpr uint32_t ChunkFrameSize = 12; // length, type and CRC around the data
constexpr size_t ChunkTypeSize = 4;

constexpr int MaxColourDepth = 32;
constexpr uint32_t MaxPaletteEntries = 256;
constexpr png_alloc_size_t PngChunkMallocMax = 8000000; // bytes
constexpr size_t ChargedBlockHeader = alignof(std::max_align_t); // a block's size, alignment kept
constexpr uint8_t MaxOrientation = 8;

// Chunks the callback is given, with the chunk names libpng keeps for it as unknown chunks.
constexpr png_byte ExifChunk[] = "eXIf";
constexpr png_byte PrivateExifChunk[] = "exIf";
constexpr png_byte OrientationChunk[] = "orNT";
constexpr png_byte MngHeaderChunk[] = "MHDR";
constexpr png_byte KeptChunks[] = "eXIf\0exIf\0orNT\0MHDR";
// Known chunks the reader has no use for whose whole body the library would allocate, at any
// length the chunk declares: skipped unread.
constexpr png_byte IgnoredChunks[] = "tEXt\0zTXt\0iTXt\0iCCP\0sPLT\0pCAL\0sCAL";
constexpr int IgnoredChunkCount = 7;
constexpr int KeptChunkCount = 4;
constexpr char ImageHeaderChunk[] = "IHDR";
constexpr char ImageEndChunk[] = "IEND";

constexpr int ChunkHandled = 1;
constexpr int ChunkUnknown = 0;
constexpr int ChunkInError = -1;

// The raster a datastream decodes to: its samples and size.
struct RasterShape {
    uint32_t channels = 0;
    int sampleBits = 0;
    uint32_t width = 0;
    uint32_t height = 0;
};

// Everything one read keeps across a library error. It lives in the caller's frame, so the jump
// skips no object with a destructor; the reader fills it in, the caller owns what it made. A
// counting read (frame null) makes no raster: it finds whether the image is interlaced and, when
// it is, the rows its passes reach.
struct PngReadState {
    png_structp png = nullptr;
    png_infop info = nullptr;
    ImageFrame* frame = nullptr;
    LoadBudget* budget = nullptr;
    Raster2DAbstract* raster = nullptr;
    APalette* palette = nullptr;
    RasterShape shape;
    // The rows of a picture that is not interlaced, taken as the library writes them, and how many
    // it wrote whole (the last row taken may have been left when the data ended inside it).
    std::optional<RowsAsReached> rows;
    uint32_t rowsWritten = 0;
    // The rows of an interlaced picture its data make, counted by the counting read (AllPassRows
    // when no count was made).
    uint32_t passRows = AllPassRows;
    bool interlaced = false;

    static constexpr uint32_t AllPassRows = UINT32_MAX;
};

bool ChunkIs(const png_byte* name, const png_byte* expected)
{
    return std::memcmp(name, expected, ChunkTypeSize) == 0;
}

// Adds a property holding `size` bytes; false when its memory cannot be had. Runs inside the
// library: no exception may leave it.
bool AddChunkProperty(ImageFrame& frame, const char* name, const png_byte* data, size_t size)
{
    auto* item = new (std::nothrow) PropertyItem(name, static_cast<uint32_t>(size));
    if (!item || !item->Data) {
        delete item;
        return false;
    }
    std::memcpy(item->Data, data, size);
    frame.AddProperty(item);
    return true;
}

// The library's callback for the chunks kept above: 1 handled, 0 left to the library's rule (an
// unknown critical chunk fails the read, an ancillary one is skipped), -1 a chunk in error.
int PngChunkCallback(png_structp png, png_unknown_chunkp chunk)
{
    auto* state = static_cast<PngReadState*>(png_get_user_chunk_ptr(png));
    const bool orientation = ChunkIs(chunk->name, OrientationChunk);
    if (orientation && chunk->size != 1)
        return ChunkInError;
    if (!ChunkIs(chunk->name, ExifChunk) && !ChunkIs(chunk->name, PrivateExifChunk) && !orientation)
        return ChunkIs(chunk->name, MngHeaderChunk) ? ChunkHandled : ChunkUnknown;
    if (!state || !state->frame || !chunk->data || chunk->size == 0)
        return ChunkHandled;
    if (orientation)
        return chunk->data[0] > MaxOrientation
                || AddChunkProperty(*state->frame, OrientationProperty, chunk->data, 1)
            ? ChunkHandled
            : ChunkUnknown;
    return AddChunkProperty(*state->frame, ExifProperty, chunk->data, chunk->size) ? ChunkHandled
                                                                                   : ChunkUnknown;
}

// The raster shape of the decoded layout of a width x height image; false when there is none,
// the picture is past the load's limits or the library's rows would not fit its rows.
bool ShapeFor(PngReadState& state, uint32_t width, uint32_t height, int depth, int channels)
{
    RasterShape& shape = state.shape;
    int bitsPerPixel = 0;
    if (channels == GreyChannels && GreyCodeBase + NormalizePlanes(depth) <= LargestGreyCode) {
        bitsPerPixel = NormalizePlanes(depth);
        shape.sampleBits = bitsPerPixel;
    } else if ((channels == RgbChannels || channels == RgbaChannels) && depth <= MaxColourDepth) {
        bitsPerPixel = channels * depth;
        shape.sampleBits = depth;
    }
    if (bitsPerPixel == 0 || !state.budget->PictureFits(uint64_t {width}, uint64_t {height}))
        return false;
    shape.channels = static_cast<uint32_t>(channels);
    shape.width = width;
    shape.height = height;
    return png_get_rowbytes(state.png, state.info) <= RowBytes(width, bitsPerPixel).Value();
}

// A zeroed raster of the first `rows` rows of the shape (none: rows are taken later), or null
// when the load's budget refuses it.
Raster2DAbstract* MakeRows(const RasterShape& shape, uint32_t rows)
{
    return MakeChannelRaster(shape.channels, shape.sampleBits, shape.width, rows);
}

// Ends a picture whose rows were taken as the library wrote them: it keeps the rows written whole.
void KeepRowsWritten(PngReadState& state)
{
    if (!state.rows)
        return;
    if (state.rows->Finish() && state.rowsWritten < state.raster->Rows)
        state.raster->ResizeRows(state.shape.width, state.rowsWritten);
    if (state.rowsWritten == 0) {
        delete state.raster;
        state.raster = nullptr;
    }
}

APalette* MakePalette(PngReadState& state, int bitsPerPixel)
{
    png_colorp entries = nullptr;
    int count = 0;
    if (!png_get_PLTE(state.png, state.info, &entries, &count) || count < 1)
        return nullptr;
    const uint32_t used
        = std::min<uint32_t>(static_cast<uint32_t>(count), uint32_t {1} << std::min(bitsPerPixel, CHAR_BIT));
    APalette* palette = BuildPalette(used, CHAR_BIT);
    for (uint32_t i = 0; palette && i < used; ++i) {
        const PixelRGB colour {entries[i].red, entries[i].green, entries[i].blue, 0};
        palette->SetRGB(i, &colour);
    }
    return palette;
}

// The library's error handler: instead of printing the message it jumps back to the setjmp of the
// reading or writing function, whose result tells the caller.
[[noreturn]] void JumpBackOnError(png_structp png, png_const_charp)
{
    png_longjmp(png, 1);
}

// The library's warning handler: damage the library works around changes no result, so its
// message is dropped instead of printed.
void DropWarning(png_structp, png_const_charp)
{
}

// The library's read callback: the bytes come from the ByteSource given as the read's io pointer,
// as many as the library asks for; data ending early is a library error.
void ReadFromByteSource(png_structp png, png_bytep data, size_t length)
{
    if (!static_cast<ByteSource*>(png_get_io_ptr(png))->Read(data, length))
        png_error(png, "Read Error");
}

// The rows of an interlaced image its data make, into state.passRows: the rows the passes reach
// before the data end, at most as many as the bytes the passes decoded make as whole rows of
// `fileBits` bits a pixel (each row with its filter byte). A pass reads its rows in picture order,
// and a read that came back for a row of the pass decoded its pixels.
void CountPassRows(PngReadState& state, int passes, uint32_t width, uint32_t height, int fileBits)
{
    const uint64_t fileRowBytes = RowBytes(width, fileBits).Value() + 1;
    uint64_t decoded = 0;
    uint32_t reached = 0;
    state.passRows = 0;
    for (int pass = 0; pass < passes; ++pass)
        for (uint32_t y = 0; y < height; ++y) {
            png_read_row(state.png, nullptr, nullptr);
            const uint32_t columns = PNG_PASS_COLS(width, pass);
            if (!PNG_ROW_IN_INTERLACE_PASS(y, pass) || columns == 0)
                continue;
            reached = std::max(reached, y + 1);
            decoded += RowBytes(columns, fileBits).Value() + 1;
            state.passRows = RowsFromData(decoded, fileRowBytes, reached);
        }
}

// Reads one datastream into state.raster and state.palette; false when the library failed
// (what was made stays in the state).
bool ReadWithJump(PngReadState& state, ByteSource& in, unsigned flags)
{
    png_structp png = state.png;
    png_infop info = state.info;
    if (setjmp(png_jmpbuf(png)))
        return false;
    if (flags & PngStreamMngFeatures)
        png_permit_mng_features(png, PNG_ALL_MNG_FEATURES);
    if (flags & PngStreamSignatureRead)
        png_set_sig_bytes(png, SignatureSize);
    png_set_read_fn(png, &in, ReadFromByteSource);
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_ALWAYS, KeptChunks, KeptChunkCount);
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, IgnoredChunks, IgnoredChunkCount);
    png_set_read_user_chunk_fn(png, &state, PngChunkCallback);
    png_read_info(png, info);
    const int fileBits = png_get_bit_depth(png, info) * png_get_channels(png, info);
    if (png_get_valid(png, info, PNG_INFO_tRNS))
        png_set_tRNS_to_alpha(png); // palette, grey or RGB with a transparent entry: read as RGBA
    const int colourType = png_get_color_type(png, info);
    if (colourType == PNG_COLOR_TYPE_GRAY_ALPHA
        || (colourType == PNG_COLOR_TYPE_GRAY && png_get_valid(png, info, PNG_INFO_tRNS)))
        png_set_gray_to_rgb(png); // read as RGBA with R = G = B
    const int passes = png_set_interlace_handling(png);
    state.interlaced = passes > 1;
    png_set_swap(png); // 16-bit samples: big-endian in the file, native in the raster
    png_read_update_info(png, info);
    const uint32_t width = png_get_image_width(png, info);
    const uint32_t height = png_get_image_height(png, info);
    if (!state.frame) {
        if (state.interlaced)
            CountPassRows(state, passes, width, height, fileBits);
        return true;
    }
    if (!ShapeFor(state, width, height, png_get_bit_depth(png, info), png_get_channels(png, info)))
        return true;
    if (png_get_color_type(png, info) == PNG_COLOR_TYPE_PALETTE
        && png_get_channels(png, info) == GreyChannels)
        state.palette = MakePalette(state, NormalizePlanes(png_get_bit_depth(png, info)));
    if (state.interlaced) {
        // Every pass writes some pixels of the rows it reaches: those rows are made at once.
        const uint32_t rows = std::min(state.passRows, height);
        state.raster = rows == 0 ? nullptr : MakeRows(state.shape, rows);
        if (!state.raster)
            return true;
        for (int pass = 0; pass < passes; ++pass)
            for (uint32_t y = 0; y < height; ++y)
                png_read_row(png, y < rows ? state.raster->GetRow(y) : nullptr, nullptr);
    } else {
        // Rows are taken as the data reach them; data ending early or a refused row stop there.
        state.raster = MakeRows(state.shape, 0);
        if (!state.raster)
            return true;
        state.rows.emplace(*state.raster, width, height);
        for (; state.rowsWritten < height; ++state.rowsWritten) {
            uint8_t* row = state.rows->Reach(state.rowsWritten);
            if (!row)
                return true;
            png_read_row(png, row, nullptr);
        }
    }
    png_read_end(png, info);
    return true;
}

// The library's allocator while reading: every block is charged to the load's budget (the read's
// mem pointer) and its size kept in front of it, so freeing gives back exactly what was charged.
// A refused charge is the library's out-of-memory.
png_voidp ChargedMalloc(png_structp png, png_alloc_size_t size)
{
    auto* budget = static_cast<LoadBudget*>(png_get_mem_ptr(png));
    if (size > SIZE_MAX - ChargedBlockHeader || !budget->ChargeBytes(size))
        return nullptr;
    auto* block = static_cast<uint8_t*>(::operator new(ChargedBlockHeader + size, std::nothrow));
    if (!block) {
        budget->RefundBytes(size);
        return nullptr;
    }
    std::memcpy(block, &size, sizeof size);
    return block + ChargedBlockHeader;
}

void ChargedFree(png_structp png, png_voidp pointer)
{
    if (!pointer)
        return;
    uint8_t* block = static_cast<uint8_t*>(pointer) - ChargedBlockHeader;
    png_alloc_size_t size = 0;
    std::memcpy(&size, block, sizeof size);
    ::operator delete(block);
    static_cast<LoadBudget*>(png_get_mem_ptr(png))->RefundBytes(size);
}

// Runs one read of a datastream from the source's read position with a library read structure
// of its own; what it made stays in the state.
void RunRead(PngReadState& state, ByteSource& in, unsigned flags, LoadBudget& budget)
{
    state.budget = &budget;
    state.png = png_create_read_struct_2(
        PNG_LIBPNG_VER_STRING, nullptr, JumpBackOnError, DropWarning, &budget, ChargedMalloc, ChargedFree);
    if (!state.png)
        return;
    // A chunk's declared length is allocated before its bytes are read: hold it to libpng's own
    // default limit, which this build of the library leaves unset.
    png_set_chunk_malloc_max(state.png, PngChunkMallocMax);
    const uint32_t side = budget.Limits().pictureSide;
    png_set_user_limits(state.png, side, side);
    state.info = png_create_info_struct(state.png);
    if (state.info)
        static_cast<void>(ReadWithJump(state, in, flags));
    png_destroy_read_struct(&state.png, state.info ? &state.info : nullptr, nullptr);
}

void ReadStream(ByteSource& in, ImageFrame& frame, unsigned flags, LoadBudget& budget)
{
    PngReadState state;
    // An interlaced image's rows are made before its passes fill them: a counting read first finds
    // the rows its data reach. A source that cannot go back is read for every row.
    const uint64_t start = in.Position();
    if (in.Size() != ByteSource::UnknownSize) {
        PngReadState count;
        RunRead(count, in, flags, budget);
        state.passRows = count.passRows;
        if (!in.Seek(start))
            return;
    }
    state.frame = &frame;
    RunRead(state, in, flags, budget);
    KeepRowsWritten(state);
    frame.AttachRaster(state.raster);
    frame.AttachPalette(state.palette);
}

// The end of the datastream whose IHDR chunk starts at `start`: just after its IEND chunk, at the
// next IHDR chunk, or at the source's end when the chunks end first. The source is left anywhere,
// not failed.
uint64_t StreamEnd(ByteSource& in, uint64_t start)
{
    const uint64_t size = in.Size();
    for (uint64_t at = start; size - at >= ChunkFrameSize && in.Seek(at);) {
        const uint64_t length = in.U32BE();
        char type[ChunkTypeSize] = {};
        in.Read(type, sizeof type);
        if (at != start && std::memcmp(type, ImageHeaderChunk, ChunkTypeSize) == 0)
            return at;
        at += length + ChunkFrameSize;
        if (at > size)
            break;
        if (std::memcmp(type, ImageEndChunk, ChunkTypeSize) == 0)
            return at;
    }
    return size;
}

// Walks the chunks of an MNG file from the source's position and reads each embedded PNG
// datastream, from its own bytes alone, into the next frame of the chain. The chunks are walked
// back and forth: a source that cannot go back gives nothing.
void ReadMngChunks(ByteSource& in, LoadBudget& budget)
{
    if (in.Size() == ByteSource::UnknownSize)
        return;
    ChainGuard guard;
    for (uint64_t start = in.Position(); guard.Visit(start) && in.Seek(start);) {
        const uint64_t length = in.U32BE();
        char type[ChunkTypeSize] = {};
        in.Read(type, sizeof type);
        if (in.Failed())
            return;
        if (std::memcmp(type, ImageHeaderChunk, ChunkTypeSize) != 0) {
            start += length + ChunkFrameSize;
            continue;
        }
        const uint64_t end = StreamEnd(in, start);
        in.Seek(start);
        ByteSource stream = in.Sub(end - start);
        const auto member = budget.Member(end - start, Codec::Deflate);
        ReadStream(stream, budget.NextFrame(), PngStreamMngFeatures | PngStreamSignatureRead, budget);
        start = end;
    }
}

// --- Writer ---

struct PngWriteState {
    png_structp png = nullptr;
    png_infop info = nullptr;
    const ImageFrame* frame = nullptr;
    std::array<png_color, MaxPaletteEntries> paletteEntries {};
};

// The header for the frame's kind (one CheckStorable accepted); PngHeaderRefused when the library
// refuses it, SaveOk otherwise.
int WriteHeaderWithJump(PngWriteState& state)
{
    png_structp png = state.png;
    png_infop info = state.info;
    const Raster2DAbstract& raster = *state.frame->Raster;
    const int bitsPerPixel = raster.GetBitsPerPixel();
    if (setjmp(png_jmpbuf(png)))
        return PngHeaderRefused;
    png_color_8 significant {};
    switch (state.frame->GetKind()) {
    case ImageFrame::KindGrey:
        png_set_IHDR(png, info, raster.Size, raster.Rows, bitsPerPixel, PNG_COLOR_TYPE_GRAY,
            PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        significant.gray = static_cast<png_byte>(bitsPerPixel);
        png_set_sBIT(png, info, &significant);
        break;
    case ImageFrame::KindPalette: {
        png_set_IHDR(png, info, raster.Size, raster.Rows, bitsPerPixel, PNG_COLOR_TYPE_PALETTE,
            PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        const uint32_t count
            = std::min<uint32_t>(MaxPaletteEntries, uint32_t {1} << std::min(bitsPerPixel, CHAR_BIT));
        for (uint32_t i = 0; i < count; ++i) {
            // Entries past the frame's palette are black.
            const uint32_t packed = i < state.frame->Palette->Size ? state.frame->Palette->GetValue(i) : 0;
            state.paletteEntries[i] = {static_cast<png_byte>(packed),
                static_cast<png_byte>(packed >> CHAR_BIT), static_cast<png_byte>(packed >> 2 * CHAR_BIT)};
        }
        png_set_PLTE(png, info, state.paletteEntries.data(), static_cast<int>(count));
        break;
    }
    case ImageFrame::KindTrueColour: {
        const int channels = raster.GetChannels();
        const int depth = bitsPerPixel / channels;
        png_set_IHDR(png, info, raster.Size, raster.Rows, depth,
            channels == RgbChannels ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
            PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        significant.red = significant.green = significant.blue = static_cast<png_byte>(depth);
        significant.alpha = static_cast<png_byte>(channels == RgbaChannels ? depth : 0);
        png_set_sBIT(png, info, &significant);
        break;
    }
    default:
        break; // CheckStorable has refused every other kind
    }
    return SaveOk;
}

// Writes the info, the image and, by hand, the first "Exif" block as an eXIf chunk; the end of
// the datastream follows in WriteEndWithJump. A library error gives PngImageFailed.
int WriteImageWithJump(PngWriteState& state, std::FILE* stream)
{
    png_structp png = state.png;
    if (setjmp(png_jmpbuf(png)))
        return PngImageFailed;
    png_write_info(png, state.info);
    png_set_swap(png); // 16-bit samples: native in the raster, big-endian in the file
    png_write_image(png, state.frame->Raster->RowData);
    uint32_t cursor = 0;
    if (const PropertyItem* exif = state.frame->Properties.Find(cursor, ExifProperty)) {
        uLong crc = crc32(0, ExifChunk, ChunkTypeSize);
        crc = crc32(crc, exif->Data, exif->Size);
        const bool written = WriteDwordBE(exif->Size, stream) == sizeof(uint32_t)
            && std::fwrite(ExifChunk, 1, ChunkTypeSize, stream) == ChunkTypeSize
            && std::fwrite(exif->Data, 1, exif->Size, stream) == exif->Size
            && WriteDwordBE(static_cast<uint32_t>(crc), stream) == sizeof(uint32_t);
        if (!written)
            return PngImageFailed;
    }
    return SaveOk;
}

int WriteEndWithJump(PngWriteState& state)
{
    if (setjmp(png_jmpbuf(state.png)))
        return PngEndFailed;
    png_write_end(state.png, nullptr);
    return SaveOk;
}

int WritePngStream(PngWriteState& state, std::FILE* stream)
{
    png_init_io(state.png, stream);
    int result = WriteHeaderWithJump(state);
    if (result == SaveOk)
        result = WriteImageWithJump(state, stream);
    if (result == SaveOk)
        result = WriteEndWithJump(state);
    return result;
}

bool IsOneOf(int value, std::initializer_list<int> allowed)
{
    return std::find(allowed.begin(), allowed.end(), value) != allowed.end();
}

// SaveOk when PNG holds the frame's kind and depth, else the code of the refusal: checked before
// the file is made, so a refusal leaves no file behind.
int CheckStorable(const ImageFrame& frame)
{
    const int kind = frame.GetKind();
    if (kind == ImageFrame::KindNone || !frame.Raster->RowData)
        return SaveNothingToWrite;
    const int bits = frame.Raster->GetBitsPerPixel();
    switch (kind) {
    case ImageFrame::KindGrey: // the bit depths PNG defines for each colour type
        return IsOneOf(bits, {1, 2, 4, 8, 16}) ? SaveOk : PngHeaderRefused;
    case ImageFrame::KindPalette:
        return IsOneOf(bits, {1, 2, 4, 8}) ? SaveOk : PngHeaderRefused;
    case ImageFrame::KindTrueColour: {
        const int channels = frame.Raster->GetChannels();
        if (channels != RgbChannels && channels != RgbaChannels)
            return PngBadChannels;
        return IsOneOf(bits, {CHAR_BIT * channels, 2 * CHAR_BIT * channels}) ? SaveOk : PngHeaderRefused;
    }
    default:
        return SaveNothingToWrite;
    }
}

int WritePng(OutputFile& file, const ImageFrame& frame)
{
    if (const int refusal = CheckStorable(frame); refusal != SaveOk)
        return refusal;
    PngWriteState state;
    state.frame = &frame;
    int result = PngNoWriteStruct;
    state.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, JumpBackOnError, DropWarning);
    if (state.png) {
        state.info = png_create_info_struct(state.png);
        result = state.info ? WritePngStream(state, file.get()) : PngNoInfoStruct;
        png_destroy_write_struct(&state.png, state.info ? &state.info : nullptr);
    }
    return result;
}

void ReadPngFile(ByteSource& in, LoadBudget& budget)
{
    uint8_t signature[SignatureSize] = {};
    if (in.Read(signature, SignatureSize) && png_sig_cmp(signature, 0, SignatureSize) == 0)
        ReadStream(in, budget.NextFrame(), PngStreamSignatureRead, budget);
}

void ReadMngFile(ByteSource& in, LoadBudget& budget)
{
    uint8_t signature[SignatureSize] = {};
    if (in.Read(signature, SignatureSize) && std::memcmp(signature, MngSignature, SignatureSize) == 0)
        ReadMngChunks(in, budget);
}

} // namespace

void ReadPngStream(ByteSource& in, ImageFrame& frame, unsigned flags, LoadBudget& budget)
{
    frame = budget.ReadNested(in,
        [flags](ByteSource& source, LoadBudget& load) { ReadStream(source, load.NextFrame(), flags, load); });
}

const ImageFormatHandler PngFormat {
    .read = ReadPngFile, .write = WritePng, .outOfMemory = PngImageFailed, .writeFailed = PngEndFailed};

const ImageFormatHandler MngFormat {.read = ReadMngFile};
