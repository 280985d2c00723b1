// JPEG files (JFIF and Exif), read through libjpeg from a ByteSource and written to C streams.
//
// A file is a chain of markers: 0xFF and a code, most with a 16-bit big-endian length that counts
// itself. Of the application segments (APPn) two travel as frame properties: an APP1 whose payload
// starts with "Exif", 0, 0 (the property "Exif" holds what follows these 6 bytes) and an APP1 whose
// payload starts with the 29-byte XMP namespace signature (the property "XMP" holds the whole
// payload). Every image loads as an 8-bit RGB raster: grey, YCbCr and RGB files are converted by
// the library, CMYK and YCCK files (stored inverted, as Adobe writes them, when an Adobe marker
// says so) by us. Dimensions are at most 65500 either way (the library's limit) and within
// the load's limits. The writer puts 3-component baseline (or Huffman-optimised) JFIF files with the
// frame's "Exif" blocks as APP1 segments.
//
// What a load may take follows the scans' own bytes, counted ahead of the library: a DC scan
// (spectral start 0, every scan of a sequential file) spends at least one bit on each block it
// covers, so only those bytes buy the picture and the coefficient arrays of a multi-scan stream,
// and bound the work of every scan over the blocks. Of the rows decoded, those past the point where
// the first scan's data ended are given back (the library goes on with made-up zero data there).

#include "formats/internal/Codecs.h"
#include "formats/internal/LoadBudget.h"

#include <algorithm>
#include <array>
#include <climits>
#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <optional>
#include <span>

#include <jpeglib.h>
#include <jerror.h>

#include "formats/ImageFormatList.h"
#include "formats/internal/ByteSource.h"
#include "formats/internal/FormatConstants.h"
#include "formats/internal/OutputFile.h"
#include "formats/internal/ReadGuard.h"
#include "jpeg/JpegErrorManager.h"
#include "raster/Palette.h"
#include "raster/PixelCode.h"
#include "raster/Property.h"
#include "raster/Raster2D.h"
#include "raster/UsageCount.h"

namespace {

// Writer codes of this family besides the shared ones.
// Memory the library may take beside a multi-scan stream's coefficient arrays: its sample,
// colour and Huffman buffers.
constexpr uint64_t LibraryWorkingBytes = uint64_t {16} << 20;
constexpr int JpegNoLine = -10; // the RGB line buffer could not be made
constexpr int JpegWriteFailed = SaveCannotOpen; // the library failed or the file was not written

constexpr int CmykChannels = 4;
constexpr int MaxSample = 255;
constexpr int DefaultQuality = 75;
constexpr uint32_t QualityPropertyMinSize = 4;

constexpr int MarkerEnd = -1;
constexpr unsigned SegmentLengthSize = 2; // the length field counts itself
constexpr unsigned MaxMarkerData = 65533; // 65535 minus the length field
constexpr uint8_t ExifHeader[] = {'E', 'x', 'i', 'f', 0, 0};
constexpr unsigned ExifHeaderSize = sizeof ExifHeader;
constexpr char XmpSignature[] = "http://ns.adobe.com/xap/1.0/"; // with its NUL: 29 bytes
constexpr unsigned XmpSignatureSize = sizeof XmpSignature;

// APPn markers whose segments the reader looks at: APP1, APP3..APP12, APP15.
constexpr int HandledAppMarkers[] = {1, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 15};

// Bytes a source over a file hands the library per refill.
constexpr size_t FileBlockSize = 64 * 1024;
constexpr JOCTET EndOfImage[] = {0xFF, JPEG_EOI};

constexpr int MarkerPrefix = 0xFF;
constexpr int StuffedZero = 0x00; // 0xFF 0x00 in coded data: a data byte 0xFF
constexpr int MarkerTem = 0x01;
constexpr int MarkerRestart0 = 0xD0; // RST0..RST7 stand alone inside a scan's data
constexpr int MarkerRestart7 = 0xD7;
constexpr int MarkerStartOfImage = 0xD8;
constexpr int MarkerStartOfScan = 0xDA;
constexpr unsigned MaxScanComponents = 4;
constexpr unsigned ComponentIds = 256;

// Work of all scans together, in visits of a block by a scan, for each byte of DC scans. libjpeg's
// default progression visits the blocks of a flat grey picture 6 times against 2 bits a block of
// its two DC scans (24 visits a byte; colour pictures fewer); a sequential file visits each block
// once for at least 2 bits (4 a byte). A stream past this revisits its blocks more often than any
// encoder's script would, for nearly no data: an empty refinement of a block costs the library
// about as much as decoding a coded one. It is refused.
constexpr uint64_t BlockVisitsPerDcByte = 32;
// Visits any stream may make whatever its data (a few milliseconds of work): small pictures with
// unusual scripts.
constexpr uint64_t FreeBlockVisits = 1 << 16;
// Blocks a byte of a sequential scan codes at most: each takes a DC code and an end-of-block code
// (or more AC codes), at least a bit each.
constexpr uint64_t SequentialBlocksPerByte = 4;

// The library's data source over a ByteSource. A source over memory hands the library all its
// bytes in place; one over a file goes through a block buffer from the library's pool. At the data
// end it warns and supplies an end-of-image marker, as the library's own sources do, and never
// fails the ByteSource. The ByteSource ends up somewhere after the data the library used.
struct JpegByteSource {
    jpeg_source_mgr library;
    ByteSource* in;
    JOCTET* block; // null until a source over a file first refills
};

JpegByteSource& SourceOf(j_decompress_ptr info)
{
    return *reinterpret_cast<JpegByteSource*>(info->src);
}

boolean FillFromByteSource(j_decompress_ptr info)
{
    JpegByteSource& source = SourceOf(info);
    ByteSource& in = *source.in;
    std::span<const uint8_t> bytes = in.ReadInPlace(ByteSource::UnknownSize);
    if (bytes.empty() && in.Remaining() > 0) {
        if (!source.block)
            source.block = static_cast<JOCTET*>((*info->mem->alloc_small)(
                reinterpret_cast<j_common_ptr>(info), JPOOL_PERMANENT, FileBlockSize));
        bytes
            = {source.block, in.ReadPartial(source.block, std::min<uint64_t>(FileBlockSize, in.Remaining()))};
    }
    if (bytes.empty()) {
        WARNMS(info, JWRN_JPEG_EOF);
        bytes = EndOfImage;
    }
    source.library.next_input_byte = bytes.data();
    source.library.bytes_in_buffer = bytes.size();
    return TRUE;
}

// Skips within the bytes handed out, then in the ByteSource up to its end; the next refill after
// a skip past the end gives the end-of-image marker.
void SkipInByteSource(j_decompress_ptr info, long count)
{
    if (count <= 0)
        return;
    jpeg_source_mgr& library = SourceOf(info).library;
    const auto wanted = static_cast<uint64_t>(count);
    if (wanted <= library.bytes_in_buffer) {
        library.next_input_byte += wanted;
        library.bytes_in_buffer -= wanted;
        return;
    }
    ByteSource& in = *SourceOf(info).in;
    in.Skip(std::min(wanted - library.bytes_in_buffer, in.Remaining()));
    library.next_input_byte = nullptr;
    library.bytes_in_buffer = 0;
}

void NoSourceStep(j_decompress_ptr)
{
}

// Makes `in` the decompressor's data source; the manager lives in the library's pool.
void UseByteSource(j_decompress_ptr info, ByteSource& in)
{
    void* memory = (*info->mem->alloc_small)(
        reinterpret_cast<j_common_ptr>(info), JPOOL_PERMANENT, sizeof(JpegByteSource));
    auto* source = new (memory) JpegByteSource {};
    source->library.init_source = NoSourceStep;
    source->library.fill_input_buffer = FillFromByteSource;
    source->library.skip_input_data = SkipInByteSource;
    source->library.resync_to_restart = jpeg_resync_to_restart;
    source->library.term_source = NoSourceStep;
    source->in = &in;
    info->src = &source->library;
}

// The scans of a stream as counted ahead of the library: the bytes of its DC scans and, for each
// component id, how many scan slots name it (a slot repeating an id within its scan is decoded by
// the library as some other component: those are counted apart).
struct ScanCensus {
    bool counted = false; // false: a stream of unknown size, which is not read ahead
    uint64_t dcBytes = 0;
    uint64_t scans = 0;
    uint64_t firstScanBytes = 0; // all a stream decoded as one scan decodes
    std::array<uint64_t, ComponentIds> slotsOf {};
    uint64_t repeatedSlots = 0;
};

// Reads a source ahead byte by byte: in place over memory, through a block of the load's memory
// over a file.
class ByteCursor {
public:
    ByteCursor(ByteSource& in, LoadBudget& budget)
        : in_(in)
        , budget_(budget)
    {
    }

    // The next byte, -1 at the end.
    int Next() { return at_ < bytes_.size() || Refill() ? bytes_[at_++] : -1; }
    void Skip(uint64_t count)
    {
        while (count > 0 && (at_ < bytes_.size() || Refill())) {
            const size_t step = static_cast<size_t>(std::min<uint64_t>(count, bytes_.size() - at_));
            at_ += step;
            count -= step;
        }
    }
    // Moves to the next 0xFF byte (or the end) and returns how many bytes it passed.
    uint64_t SkipToMarkerPrefix()
    {
        uint64_t passed = 0;
        while (at_ < bytes_.size() || Refill()) {
            const auto* found = static_cast<const uint8_t*>(
                std::memchr(bytes_.data() + at_, MarkerPrefix, bytes_.size() - at_));
            const size_t end = found ? static_cast<size_t>(found - bytes_.data()) : bytes_.size();
            passed += end - at_;
            at_ = end;
            if (found)
                break;
        }
        return passed;
    }

private:
    bool Refill()
    {
        bytes_ = in_.ReadInPlace(ByteSource::UnknownSize);
        if (bytes_.empty() && in_.Remaining() > 0) {
            if (!block_)
                block_ = budget_.MakeBuffer<uint8_t>(FileBlockSize);
            if (block_)
                bytes_ = {block_->data(),
                    in_.ReadPartial(block_->data(), std::min<uint64_t>(FileBlockSize, in_.Remaining()))};
        }
        at_ = 0;
        return !bytes_.empty();
    }

    ByteSource& in_;
    LoadBudget& budget_;
    std::optional<Buffer<uint8_t>> block_;
    std::span<const uint8_t> bytes_;
    size_t at_ = 0;
};

// Passes the bytes up to the next 0xFF and the fill bytes 0xFF after it, adding those before it
// to `passed`; the code that follows, -1 at the end.
int NextCodeAfterPrefix(ByteCursor& bytes, uint64_t& passed)
{
    passed += bytes.SkipToMarkerPrefix();
    int code = bytes.Next();
    while (code == MarkerPrefix)
        code = bytes.Next();
    return code;
}

// The next marker code as the library finds it: bytes up to a 0xFF are passed over, fill bytes
// 0xFF and stuffed zeros too; -1 at the end.
int NextMarker(ByteCursor& bytes)
{
    uint64_t passed = 0;
    int code = StuffedZero;
    while (code == StuffedZero)
        code = NextCodeAfterPrefix(bytes, passed);
    return code;
}

// Passes over a scan's coded data, adding its bytes to `counted` (a stuffed 0xFF as one, restart
// markers none), and returns the marker that ends it, -1 at the end.
int PassScanData(ByteCursor& bytes, uint64_t& counted)
{
    for (;;) {
        const int code = NextCodeAfterPrefix(bytes, counted);
        if (code == StuffedZero)
            ++counted;
        else if (code < MarkerRestart0 || code > MarkerRestart7)
            return code;
    }
}

// Reads a start-of-scan segment of `length` bytes after its length field into the census; false
// when it is malformed (the library refuses it).
bool CountScanHeader(ByteCursor& bytes, unsigned length, ScanCensus& census, bool& dcScan)
{
    const int components = bytes.Next();
    if (components < 1 || static_cast<unsigned>(components) > MaxScanComponents
        || length != 2u * static_cast<unsigned>(components) + 4)
        return false;
    std::array<int, MaxScanComponents> ids {};
    for (int c = 0; c < components; ++c) {
        ids[c] = bytes.Next();
        bytes.Next(); // table selectors
        if (ids[c] < 0)
            return false;
        if (std::find(ids.begin(), ids.begin() + c, ids[c]) != ids.begin() + c)
            ++census.repeatedSlots;
        else
            ++census.slotsOf[ids[c]];
    }
    dcScan = bytes.Next() == 0; // spectral start
    bytes.Skip(2); // spectral end, successive approximation
    return true;
}

// Counts the scans of the stream at the source's read position, which it leaves there. Segments
// are passed over as the library does, up to the end-of-image marker or the data's end.
ScanCensus TakeScanCensus(ByteSource& in, LoadBudget& budget)
{
    ScanCensus census;
    if (in.Remaining() == ByteSource::UnknownSize)
        return census;
    census.counted = true;
    const uint64_t start = in.Position();
    ByteCursor bytes(in, budget);
    int marker = bytes.Next() == MarkerPrefix && bytes.Next() == MarkerStartOfImage ? NextMarker(bytes) : -1;
    while (marker >= 0 && marker != JPEG_EOI) {
        if (marker == MarkerTem || (marker >= MarkerRestart0 && marker <= MarkerStartOfImage)) {
            marker = NextMarker(bytes);
            continue;
        }
        const int high = bytes.Next();
        const int low = bytes.Next();
        if (high < 0 || low < 0)
            break;
        // A length below its own 2 bytes skips nothing, as the library's segment skipping does.
        const unsigned length = static_cast<unsigned>(high << CHAR_BIT | low);
        const unsigned payload = length > SegmentLengthSize ? length - SegmentLengthSize : 0;
        bool dcScan = false;
        if (marker != MarkerStartOfScan) {
            bytes.Skip(payload);
            marker = NextMarker(bytes);
        } else if (CountScanHeader(bytes, payload, census, dcScan)) {
            uint64_t data = 0;
            marker = PassScanData(bytes, data);
            census.dcBytes += dcScan ? data : 0;
            census.firstScanBytes = census.scans++ == 0 ? data : census.firstScanBytes;
        } else {
            break;
        }
    }
    in.Seek(start);
    return census;
}

// The progress monitor's record, with the most scans the stream may have.
struct JpegScanLimit {
    jpeg_progress_mgr progress;
    int scans;
};

// Everything a decoding keeps across a library error. It lives in the caller's frame, so the
// jump skips no object with a destructor; the decoder fills it in.
struct JpegReadState {
    JpegErrorManager errors {};
    JpegScanLimit scanLimit {};
    LoadBudget* budget = nullptr;
    const ScanCensus* census = nullptr;
    jpeg_decompress_struct decompressor {};
    ImageFrame* frame = nullptr; // takes the Exif and XMP blocks; null: none read
    Raster2DAbstractRGB* raster = nullptr; // made by the decoder, owned by the caller
    std::optional<RowsAsReached> rows; // the rows kept, counted as scanlines come
    // Output rows the first scan's data made, at most those its bytes can code: past them the
    // library made up zero data.
    uint32_t rowsWithData = UINT32_MAX;
    void (*countWarning)(j_common_ptr, int) = nullptr; // the error manager's own
    PropertyItem* pending = nullptr; // a block being read, owned by the caller
    std::optional<LoadBudget::Held> library; // the library's own memory while it decodes
};

// The next byte of the current segment, or MarkerEnd when the source has no more data. At the
// end of the data the source warns and hands out a made-up end-of-image marker instead of
// failing: that warning ends the segment too, and the marker is left for the library to find.
int JpegReadMarkerByte(j_decompress_ptr info)
{
    jpeg_source_mgr* source = info->src;
    if (source->bytes_in_buffer == 0) {
        const long warnings = info->err->num_warnings;
        if (!(*source->fill_input_buffer)(info) || source->bytes_in_buffer == 0)
            return MarkerEnd;
        if (info->err->num_warnings != warnings && info->err->msg_code == JWRN_JPEG_EOF)
            return MarkerEnd;
    }
    --source->bytes_in_buffer;
    return *source->next_input_byte++;
}

// A 16-bit big-endian value, 0 when a byte is missing.
unsigned JpegReadMarkerLength(j_decompress_ptr info)
{
    const int high = JpegReadMarkerByte(info);
    const int low = JpegReadMarkerByte(info);
    if (high == MarkerEnd || low == MarkerEnd)
        return 0;
    return static_cast<unsigned>(high) << CHAR_BIT | static_cast<unsigned>(low);
}

void SkipSegmentBytes(j_decompress_ptr info, unsigned count)
{
    if (count > 0)
        (*info->src->skip_input_data)(info, static_cast<long>(count));
}

// Reads `count` bytes into item->Data + offset; false when the data ended first.
bool ReadSegmentBytes(j_decompress_ptr info, PropertyItem& item, uint32_t offset, unsigned count)
{
    for (unsigned i = 0; i < count; ++i) {
        const int byte = JpegReadMarkerByte(info);
        if (byte == MarkerEnd)
            return false;
        item.Data[offset + i] = static_cast<uint8_t>(byte);
    }
    return true;
}

// Makes the pending property of `size` bytes, starting with `head`; false (nothing pending)
// when its memory cannot be had. Runs inside the library: no exception may leave it.
bool StartProperty(
    JpegReadState& state, const char* name, uint32_t size, const uint8_t* head, uint32_t headSize)
{
    state.pending = new (std::nothrow) PropertyItem(name, size);
    if (state.pending && (state.pending->Data || size == 0)) {
        if (headSize > 0)
            std::memcpy(state.pending->Data, head, headSize);
        return true;
    }
    delete state.pending;
    state.pending = nullptr;
    return false;
}

// Hands the pending property to the frame when it is complete, else drops it.
void FinishProperty(JpegReadState& state, bool complete)
{
    if (complete)
        state.frame->AddProperty(state.pending);
    else
        delete state.pending;
    state.pending = nullptr;
}

// Reads an APP1 payload of `count` bytes: an Exif or XMP block becomes a property, the rest
// is skipped.
void ReadApp1Payload(j_decompress_ptr info, JpegReadState& state, unsigned count)
{
    uint8_t head[XmpSignatureSize] = {};
    const int first = JpegReadMarkerByte(info);
    if (first == MarkerEnd)
        return;
    head[0] = static_cast<uint8_t>(first);
    unsigned read = 1;
    auto readHead = [&](unsigned upTo) {
        for (; read < upTo; ++read) {
            const int byte = JpegReadMarkerByte(info);
            if (byte == MarkerEnd)
                return false;
            head[read] = static_cast<uint8_t>(byte);
        }
        return true;
    };
    if (head[0] == ExifHeader[0]) {
        if (!readHead(ExifHeaderSize))
            return;
        if (std::memcmp(head, ExifHeader, ExifHeaderSize) == 0) {
            const unsigned size = count - ExifHeaderSize;
            if (StartProperty(state, ExifProperty, size, head, 0))
                FinishProperty(state, ReadSegmentBytes(info, *state.pending, 0, size));
            else
                SkipSegmentBytes(info, size);
            return;
        }
    } else if (head[0] == static_cast<uint8_t>(XmpSignature[0]) && count > XmpSignatureSize - 1) {
        if (!readHead(XmpSignatureSize))
            return;
        if (std::memcmp(head, XmpSignature, XmpSignatureSize) == 0) {
            if (StartProperty(state, XmpProperty, count, head, XmpSignatureSize))
                FinishProperty(state,
                    ReadSegmentBytes(info, *state.pending, XmpSignatureSize, count - XmpSignatureSize));
            else
                SkipSegmentBytes(info, count - XmpSignatureSize);
            return;
        }
    }
    SkipSegmentBytes(info, count - read);
}

// The marker processor for the APPn segments: consumes the whole segment and always lets the
// library go on with the next marker.
boolean JpegAppMarkerHandler(j_decompress_ptr info)
{
    auto& state = *static_cast<JpegReadState*>(info->client_data);
    const unsigned length = JpegReadMarkerLength(info);
    if (length <= SegmentLengthSize)
        return TRUE;
    const unsigned count = length - SegmentLengthSize;
    if (info->unread_marker == JPEG_APP0 + 1 && count >= ExifHeaderSize)
        ReadApp1Payload(info, state, count);
    else
        SkipSegmentBytes(info, count);
    return TRUE;
}

// The Adobe convention stores CMYK inverted (0 = full ink); plain CMYK files store ink amounts.
void CmykToRgb(const uint8_t* cmyk, uint8_t* rgb, uint32_t width, bool inverted)
{
    for (uint32_t x = 0; x < width; ++x, cmyk += CmykChannels, rgb += RgbChannels) {
        const int black = inverted ? cmyk[3] : MaxSample - cmyk[3];
        for (uint32_t c = 0; c < RgbChannels; ++c) {
            const int ink = inverted ? cmyk[c] : MaxSample - cmyk[c];
            rgb[c] = static_cast<uint8_t>((ink * black + MaxSample / 2) / MaxSample);
        }
    }
}

// Ends decoding with a library error once the stream has more scans than its limit.
void StopPastScanLimit(j_common_ptr common)
{
    const auto* limit = reinterpret_cast<const JpegScanLimit*>(common->progress);
    if (reinterpret_cast<j_decompress_ptr>(common)->input_scan_number > limit->scans)
        (*common->err->error_exit)(common);
}

// Output rows made of the first `mcuRows` rows of MCUs alone. Smooth upsampling of a component
// sampled at half the height mixes the next row of MCUs into the last row.
uint32_t RowsOfMcuRows(const jpeg_decompress_struct& info, uint32_t mcuRows)
{
    const auto rows = mcuRows * static_cast<uint32_t>(info.max_v_samp_factor * info.min_DCT_scaled_size);
    bool blendsNextRow = false;
    for (int c = 0; c < info.num_components; ++c)
        blendsNextRow |= info.comp_info[c].v_samp_factor * 2 == info.max_v_samp_factor;
    return rows > 0 && blendsNextRow && info.do_fancy_upsampling ? rows - 1 : rows;
}

// Counts a warning, and notes where the first scan's data ended: a Huffman decoder warns when it
// needs bits past the scan's data, and goes on with zeros. An arithmetic decoder takes zeros past
// its data by rule (encoders leave trailing zeros out), so for it only the end of the file's data
// counts.
void NoteDataEnd(j_common_ptr common, int level)
{
    auto* info = reinterpret_cast<j_decompress_ptr>(common);
    auto& state = *static_cast<JpegReadState*>(info->client_data);
    (*state.countWarning)(common, level);
    const int code = common->err->msg_code;
    if (level < 0 && info->input_scan_number == 1 && info->input_iMCU_row < info->total_iMCU_rows
        && (code == JWRN_HIT_MARKER || (code == JWRN_JPEG_EOF && info->arith_code)))
        state.rowsWithData = std::min(state.rowsWithData, RowsOfMcuRows(*info, info->input_iMCU_row));
}

// The rows of a stream decoded as one scan that the scan's bytes can code, at most its height: the
// share of its blocks SequentialBlocksPerByte a byte cover (all rows for a stream not counted).
uint32_t RowsShownByScan(const jpeg_decompress_struct& info, const ScanCensus& census)
{
    uint64_t blocks = 0;
    for (int c = 0; c < info.num_components; ++c)
        blocks += uint64_t {info.comp_info[c].width_in_blocks} * info.comp_info[c].height_in_blocks;
    const CheckedSize coded = CheckedSize(census.firstScanBytes) * SequentialBlocksPerByte;
    if (!census.counted || !coded.Valid() || coded.Value() >= blocks)
        return info.image_height;
    return static_cast<uint32_t>(uint64_t {info.image_height} * coded.Value() / blocks);
}

// True when the census's scans visit the stream's blocks within what its DC scans' bytes allow
// (BlockVisitsPerDcByte), or when the stream was not counted.
bool ScanWorkFits(const jpeg_decompress_struct& info, const ScanCensus& census)
{
    if (!census.counted)
        return true;
    CheckedSize visits;
    uint64_t mostBlocks = 0;
    for (int c = 0; c < info.num_components; ++c) {
        const jpeg_component_info& component = info.comp_info[c];
        const uint64_t blocks = uint64_t {component.width_in_blocks} * component.height_in_blocks;
        mostBlocks = std::max(mostBlocks, blocks);
        // An id past a byte, made up by the library for a repeated one, is named by no scan header.
        const auto id = static_cast<unsigned>(component.component_id);
        visits = visits + CheckedSize(id < ComponentIds ? census.slotsOf[id] : 0) * blocks;
    }
    visits = visits + CheckedSize(census.repeatedSlots) * mostBlocks;
    return visits.AtMost((CheckedSize(census.dcBytes) * BlockVisitsPerDcByte + FreeBlockVisits).Value());
}

// Holds the library's memory against the budget while it decodes: the coefficient arrays of a
// multi-scan stream, with the library's memory capped at them and its working buffers, two row
// groups of every component's samples (decoded and upsampled context rows) and a CMYK stream's
// output scanline, which grow with the picture's width. The coefficient arrays are decoded pictures too:
// they also draw on the allowance of the scans' data. False when the budget refuses them.
bool HoldLibraryMemory(
    jpeg_decompress_struct& info, LoadBudget& budget, std::optional<LoadBudget::Held>& held)
{
    CheckedSize coefficients;
    if (jpeg_has_multiple_scans(&info))
        for (int c = 0; c < info.num_components; ++c) {
            const jpeg_component_info& component = info.comp_info[c];
            coefficients = coefficients
                + CheckedSize(component.width_in_blocks) * component.height_in_blocks * sizeof(JBLOCK);
        }
    const CheckedSize rowGroups
        = CheckedSize(info.image_width) * info.num_components * (info.max_v_samp_factor * DCTSIZE * 2 + 1);
    held = budget.Hold(coefficients + rowGroups);
    if (!held || !budget.TakeDecoded(coefficients.Value()))
        return false;
    if (coefficients.Value() > 0)
        info.mem->max_memory_to_use = static_cast<long>(coefficients.Value() + LibraryWorkingBytes);
    return true;
}

// Decodes the source into state.raster, whose rows are then those the data made; false when the
// library failed or no raster could be made (state.raster may then still hold one, partly decoded).
bool DecodeWithJump(JpegReadState& state, ByteSource& in)
{
    jpeg_decompress_struct& info = state.decompressor;
    info.err = UseJpegErrorManager(state.errors);
    state.countWarning = info.err->emit_message;
    info.err->emit_message = NoteDataEnd;
    if (setjmp(state.errors.jump)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    UseByteSource(&info, in);
    info.client_data = &state;
    if (state.frame)
        for (int marker : HandledAppMarkers)
            jpeg_set_marker_processor(&info, JPEG_APP0 + marker, JpegAppMarkerHandler);
    state.scanLimit.progress.progress_monitor = StopPastScanLimit;
    state.scanLimit.scans = static_cast<int>(state.budget->Limits().jpegScans);
    info.progress = &state.scanLimit.progress;
    jpeg_read_header(&info, TRUE);
    const bool cmyk = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
    info.out_color_space = cmyk ? JCS_CMYK : JCS_RGB;
    // The raster, and a multi-scan stream's coefficient arrays, are paid from the DC scans' bytes
    // before any is made. A single scan's rows are only those its bytes can code, neither taken
    // nor decoded past them; rows the data did not make are given back at the end.
    const uint32_t rows
        = jpeg_has_multiple_scans(&info) ? info.image_height : RowsShownByScan(info, *state.census);
    state.rowsWithData = rows;
    if (state.budget->PictureFits(info.image_width, info.image_height, RgbChannels * CHAR_BIT)
        && ScanWorkFits(info, *state.census) && HoldLibraryMemory(info, *state.budget, state.library))
        // Left unwritten: every row kept is one the library wrote whole.
        state.raster = MakeRaster2DRGB(Rgb8Code, info.image_width, rows, RowInit::Unwritten);
    if (!state.raster || !state.raster->RowData) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    state.rows.emplace(*state.raster, info.image_width, rows);
    jpeg_start_decompress(&info);
    // RGB scanlines go straight into the raster's rows (the output has the raster's size); CMYK
    // ones pass through one scanline of the library's memory. A row decoded once the first scan's
    // data ended is not kept.
    JSAMPARRAY cmykLine = cmyk ? (*info.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&info), JPOOL_IMAGE,
                              info.output_width * CmykChannels, 1)
                               : nullptr;
    while (info.output_scanline < std::min(info.output_height, state.rowsWithData)) {
        const uint32_t y = info.output_scanline;
        uint8_t* row = state.raster->GetRow(y);
        JSAMPROW target = cmykLine ? cmykLine[0] : row;
        jpeg_read_scanlines(&info, &target, 1);
        if (y >= state.rowsWithData || !state.rows->Reach(y))
            break;
        if (cmykLine)
            CmykToRgb(cmykLine[0], row, info.output_width, info.saw_Adobe_marker);
    }
    jpeg_destroy_decompress(&info);
    return state.rows->Finish();
}

// Decodes and hands back the raster with the rows its data made, or nothing when the library
// failed; a block left pending by a library error is dropped. The raster draws on the allowance
// of the DC scans' bytes only: segments, padding and trailing bytes buy no pixels.
Raster2DAbstractRGB* Decode(ByteSource& in, ImageFrame* frame, LoadBudget& budget)
{
    const ScanCensus census = TakeScanCensus(in, budget);
    const LoadBudget::MemberScope scans
        = budget.Member(census.counted ? census.dcBytes : ByteSource::UnknownSize, Codec::Jpeg);
    JpegReadState state;
    state.frame = frame;
    state.budget = &budget;
    state.census = &census;
    const bool decoded = DecodeWithJump(state, in);
    delete state.pending;
    if (!decoded) {
        Ref<Raster2DAbstractRGB> discarded(state.raster);
        return nullptr;
    }
    return state.raster;
}

// --- Writer ---

struct JpegWriteState {
    JpegErrorManager errors {};
    jpeg_compress_struct compressor {};
    const ImageFrame* frame = nullptr;
    Raster2DAbstract* raster = nullptr;
    Raster1DAbstract* line = nullptr; // 8-bit RGB; null when the raster's rows are written as they are
};

int QualityOf(const ImageFrame& frame)
{
    uint32_t cursor = 0;
    const PropertyItem* quality = frame.Properties.Find(cursor, QualityProperty);
    if (!quality || quality->Size < QualityPropertyMinSize)
        return DefaultQuality;
    int32_t value = 0;
    std::memcpy(&value, quality->Data, sizeof value);
    return value;
}

bool OptimizeCodingOf(const ImageFrame& frame)
{
    uint32_t cursor = 0;
    const PropertyItem* optimize = frame.Properties.Find(cursor, JpegOptimizeCodingProperty);
    return optimize && optimize->Data[0] != 0;
}

// Each "Exif" block as APP1 markers: the first with the Exif header, the rest of a long block in
// further markers without it.
void WriteExifMarkers(jpeg_compress_struct& info, const ImageFrame& frame)
{
    uint32_t cursor = 0;
    while (const PropertyItem* exif = frame.Properties.Find(cursor, ExifProperty)) {
        uint32_t done = 0;
        bool first = true;
        while (first || done < exif->Size) {
            const unsigned header = first ? ExifHeaderSize : 0;
            const unsigned count = std::min<uint32_t>(exif->Size - done, MaxMarkerData - header);
            jpeg_write_m_header(&info, JPEG_APP0 + 1, header + count);
            for (unsigned i = 0; i < header; ++i)
                jpeg_write_m_byte(&info, ExifHeader[i]);
            for (unsigned i = 0; i < count; ++i)
                jpeg_write_m_byte(&info, exif->Data[done + i]);
            done += count;
            first = false;
        }
    }
}

// Fills state.line with row y as 8-bit RGB: palette colours for a palette image (an index past
// the palette gives black), the raster library's conversion otherwise.
JSAMPROW RgbRow(JpegWriteState& state, uint32_t y, bool palette)
{
    Raster2DAbstract& raster = *state.raster;
    if (!state.line)
        return raster.GetRow(y);
    uint8_t* rgb = state.line->Data;
    if (palette) {
        for (uint32_t x = 0; x < raster.Size; ++x) {
            const uint32_t packed = state.frame->GetPixelRGB(y, x);
            for (uint32_t c = 0; c < RgbChannels; ++c)
                rgb[RgbChannels * x + c] = static_cast<uint8_t>(packed >> (CHAR_BIT * c));
        }
    } else if (raster.GetRow(y)) {
        state.line->SetLine(raster.SelectRow(y));
    } else {
        std::memset(rgb, 0, size_t {raster.Size} * RgbChannels);
    }
    return rgb;
}

// Encodes the frame into the stream; false when the library failed.
bool EncodeWithJump(JpegWriteState& state, std::FILE* stream)
{
    jpeg_compress_struct& info = state.compressor;
    info.err = UseJpegErrorManager(state.errors);
    if (setjmp(state.errors.jump)) {
        jpeg_destroy_compress(&info);
        return false;
    }
    jpeg_create_compress(&info);
    jpeg_stdio_dest(&info, stream);
    info.image_width = state.raster->Size;
    info.image_height = state.raster->Rows;
    info.input_components = RgbChannels;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, QualityOf(*state.frame), TRUE);
    info.optimize_coding = OptimizeCodingOf(*state.frame) ? TRUE : FALSE;
    jpeg_start_compress(&info, TRUE);
    WriteExifMarkers(info, *state.frame);
    const bool palette = state.frame->GetKind() == ImageFrame::KindPalette;
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = RgbRow(state, info.next_scanline, palette);
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    return true;
}

bool IsRgb8(const Raster2DAbstract& raster)
{
    return raster.GetChannels() == RgbChannels && raster.GetBitsPerPixel() == RgbChannels * CHAR_BIT;
}

int WriteJpeg(OutputFile& file, const ImageFrame& frame)
{
    if (frame.GetKind() == ImageFrame::KindNone)
        return SaveNothingToWrite;
    const bool direct = IsRgb8(*frame.Raster) && frame.GetKind() != ImageFrame::KindPalette;
    Ref<Raster1DAbstract> line(direct ? nullptr : MakeRaster1DRGB(Rgb8Code, frame.Raster->Size));
    if (!direct && (!line || !line->Data))
        return JpegNoLine;
    JpegWriteState state;
    state.frame = &frame;
    state.raster = frame.Raster;
    state.line = line.get();
    const bool encoded = EncodeWithJump(state, file.get());
    return encoded ? SaveOk : JpegWriteFailed;
}

} // namespace

Raster2DAbstractRGB* DecodeJpegStream(ByteSource& in, LoadBudget& budget)
{
    Raster2DAbstractRGB* raster = nullptr;
    budget.ReadNested(
        in, [&raster](ByteSource& source, LoadBudget& load) { raster = Decode(source, nullptr, load); });
    return raster;
}

namespace {

void ReadJpegFile(ByteSource& in, LoadBudget& budget)
{
    ImageFrame& frame = budget.NextFrame();
    frame.AttachRaster(Decode(in, &frame, budget));
}

} // namespace

const ImageFormatHandler JpegFormat {
    .read = ReadJpegFile, .write = WriteJpeg, .outOfMemory = JpegNoLine, .writeFailed = JpegWriteFailed};
