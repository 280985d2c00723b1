// WebP files (.WEBP) through libwebp: lossy and lossless pictures, with or without alpha, and the
// colour profile, Exif and XMP chunks of the container (properties "ICC", "Exif" and "XMP").
//
// A file is a RIFF container, read where it lies (a file named by its path is mapped, not copied).
// A picture loads as 8-bit RGBA when its bitstream has alpha (255 opaque), else as 8-bit RGB,
// decoded straight into the raster's rows by the incremental decoder. The raster is made only for
// the rows the stream's own bytes can make (a lossless stream with whole headers, the macroblock
// rows a lossy first partition can code; a lossy picture whose rows are many beside its file in
// growing steps) and keeps the rows decoded, so a cut file gives the rows before its end.
// Animated files are not read. The decoder's own memory is charged to the load from the headers
// before it runs. The "Exif" property holds the Exif data without a leading "Exif", 0, 0. The
// writer encodes with the photo preset at the quality of the "QUALITY" property (78 without one);
// a frame with metadata is assembled with the mux library. Every buffer the library hands out goes
// back through the library's own release call.

#include "formats/internal/Codecs.h"
#include "formats/internal/LoadBudget.h"

#include <webp/decode.h>
#include <webp/encode.h>
#include <webp/mux.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "formats/ImageFormatList.h"
#include "formats/internal/ByteSource.h"
#include "formats/internal/ChannelRaster.h"
#include "formats/internal/FormatConstants.h"
#include "formats/internal/OutputFile.h"
#include "formats/internal/PaletteRows.h"
#include "formats/internal/ReadGuard.h"
#include "formats/internal/WebpLosslessMemory.h"
#include "raster/PixelCode.h"
#include "raster/Property.h"
#include "raster/Raster1DRGB.h"
#include "raster/Raster2D.h"
#include "raster/UsageCount.h"

namespace {

constexpr uint64_t SmallestFile = 17; // more than the 16 bytes of the RIFF and WEBP headers
constexpr uint64_t LargestFile = uint64_t {UINT32_MAX} + 8; // a RIFF size and the 8 bytes before it
constexpr std::string_view RiffMagic = "RIFF";

constexpr int LosslessFormat = 2; // WebPBitstreamFeatures::format: 0 mixed, 1 lossy, 2 lossless
// What the lossy decoder holds beside the output rows (libwebp 1.2), per macroblock column of 16
// pixels: intra modes 4, top samples 32, block info 2, filter strength 4, coefficients 800, and
// 36 cache rows of top samples (16 rows of the macroblock and 8 for the filter, with chroma).
constexpr uint64_t LossyMacroblockColumnBytes = 4 + 32 + 2 + 4 + 800 + 36 * 32;
constexpr uint64_t MacroblockSide = 16;
constexpr uint64_t UpsamplingBytesPerColumn = 2; // a luma and two half-width chroma rows
constexpr uint64_t AlphaPlanes = 2; // the alpha plane, and its place in the frame memory
constexpr size_t RiffHeaderSize = 12; // "RIFF", its size, "WEBP"
constexpr size_t ChunkHeaderSize = 8; // four characters and a 32-bit size
constexpr size_t LosslessHeaderBits = 40; // VP8L signature, sides, alpha and version
constexpr uint8_t AlphaLossless = 1; // ALPH's compression method in its first byte's low 2 bits
// A lossy key frame: a 24-bit tag (bit 0 inter frame, bits 1-3 version, bit 4 shown, bits 5-23
// the first partition's size), the start code 9d 01 2a, 16-bit width and height; the first
// partition follows.
constexpr size_t LossyFrameHeaderSize = 10;
constexpr uint32_t FirstPartitionSizeShift = 5;
// The first partition codes each macroblock's modes with fixed probabilities: at the least 0.81
// bits that it is split into 4 x 4 blocks, 0.84 bits of chroma mode, and a share of a bit for each
// of its 16 block modes; so no macroblock costs under 1.7 bits. The boolean decoder reads up to
// a few bytes past what it has decoded.
constexpr uint64_t LeastMacroblockMilliBits = 1700;
constexpr uint64_t BoolDecoderSlackBytes = 4;
// Photographs take well under 256 bytes of rows for each byte of file (at the default quality
// about 16). A flatter picture of more than FirstStepBytes of rows is decoded in steps: its first
// FirstStepBytes of rows (with the decoder's own rows, within the 64 MiB a small file may take),
// then StepGrowth times as many each step while the data go on making rows.
constexpr uint64_t MostRowBytesPerFileByte = 256;
constexpr uint64_t FirstStepBytes = uint64_t {48} << 20;
constexpr uint32_t StepGrowth = 8;
// The lossless decoder's tables (five prefix codes for each group of the entropy image) and its
// transforms' data, beside its copy of the picture. Encoders merge their groups into few: files
// of the webp tools at every effort hold well under 1 MiB of them beside a picture of any size
// (a 2000 x 2000 photograph 0.3 MiB, a 64 x 64 one of noise 29 KiB). A stream whose tables take
// more than the copy again and FixedAllowance beside it spends the decoder's memory on codes
// rather than pixels and is refused (12,100 groups of one symbol each for a 440 x 440 picture
// ask 148 MB).
constexpr uint64_t MostTablesBeyondPicture = FixedAllowance;

constexpr std::string_view ExifHeader {"Exif\0\0", 6};
constexpr int DefaultQuality = 78;

// Writer codes of this family besides the shared ones.
constexpr int WebpPictureInitFailed = -50;
constexpr int WebpPictureAllocFailed = -15;
constexpr int WebpEncodeFailed = -12;
constexpr int WebpTooLarge = -13; // a side longer than the format holds

// The metadata chunks and the properties they travel as.
struct MetadataChunk {
    const char* property;
    const char* fourcc;
    uint32_t flag;
};
constexpr MetadataChunk MetadataChunks[] = {
    {IccProperty, "ICCP", ICCP_FLAG},
    {ExifProperty, "EXIF", EXIF_FLAG},
    {XmpProperty, "XMP ", XMP_FLAG},
};

struct MuxDeleter {
    void operator()(WebPMux* mux) const { WebPMuxDelete(mux); }
};
using MuxHandle = std::unique_ptr<WebPMux, MuxDeleter>;

void AddBlock(ImageFrame& frame, const char* name, std::span<const uint8_t> bytes)
{
    auto* item = new PropertyItem(name, static_cast<uint32_t>(bytes.size()));
    frame.AddProperty(item);
    if (item->Data)
        std::memcpy(item->Data, bytes.data(), item->Size);
}

void ReadMetadata(ImageFrame& frame, std::span<const uint8_t> file)
{
    const WebPData data {file.data(), file.size()};
    const MuxHandle mux(WebPMuxCreate(&data, 0));
    uint32_t flags = 0;
    if (!mux || WebPMuxGetFeatures(mux.get(), &flags) != WEBP_MUX_OK)
        return;
    for (const MetadataChunk& chunk : MetadataChunks) {
        WebPData bytes {};
        if ((flags & chunk.flag) == 0 || WebPMuxGetChunk(mux.get(), chunk.fourcc, &bytes) != WEBP_MUX_OK
            || bytes.size == 0)
            continue;
        std::span<const uint8_t> block(bytes.bytes, bytes.size);
        if (chunk.flag == EXIF_FLAG) {
            if (block.size() <= ExifHeader.size())
                continue;
            if (std::equal(ExifHeader.begin(), ExifHeader.end(), block.begin()))
                block = block.subspan(ExifHeader.size());
        }
        AddBlock(frame, chunk.property, block);
    }
}

// The data of the image chunks as the decoder takes them: of a VP8L chunk, from its payload to
// the file's end; of a VP8 chunk, its payload as far as the file holds it; of the last ALPH chunk
// before a VP8 chunk, its payload.
struct ImageChunks {
    std::span<const uint8_t> lossless;
    std::span<const uint8_t> lossy;
    std::span<const uint8_t> alpha;
};

ImageChunks FindImageChunks(std::span<const uint8_t> file)
{
    ImageChunks chunks;
    for (size_t at = RiffHeaderSize; file.size() >= at + ChunkHeaderSize;) {
        const std::span<const uint8_t> header = file.subspan(at, ChunkHeaderSize);
        const std::string_view fourcc(reinterpret_cast<const char*>(header.data()), 4);
        const uint64_t size = uint64_t {header[4]} | uint64_t {header[5]} << 8 | uint64_t {header[6]} << 16
            | uint64_t {header[7]} << 24;
        const std::span<const uint8_t> rest = file.subspan(at + ChunkHeaderSize);
        if (fourcc == "VP8L")
            chunks.lossless = rest;
        if (fourcc == "VP8 ")
            chunks.lossy = rest.first(std::min<uint64_t>(size, rest.size()));
        if (fourcc == "VP8L" || fourcc == "VP8 " || size > rest.size())
            break;
        if (fourcc == "ALPH")
            chunks.alpha = rest.first(size);
        at += ChunkHeaderSize + size + (size & 1);
    }
    return chunks;
}

// The lossless decoder's memory for a stream, or nothing when the decoder would stop in its
// headers or when its tables pass the line below.
std::optional<uint64_t> LosslessDecoderBytes(
    std::span<const uint8_t> stream, uint32_t width, uint32_t height, WebpStream kind)
{
    const WebpLosslessMemory memory
        = WebpLosslessDecoderMemory(stream, width, height, kind, MostTablesBeyondPicture);
    if (!memory.headersWhole
        || memory.peakBytes - memory.pictureBytes > memory.pictureBytes + MostTablesBeyondPicture)
        return std::nullopt;
    return memory.peakBytes;
}

// Bytes the library holds beside the picture while it decodes into our rows: the lossless
// decoder's buffers as its stream sets them; for a lossy picture, macroblock rows, and with an
// ALPH chunk the alpha planes and the lossless decoder of their data. Nothing for a lossless
// stream (of the picture or its alpha) refused by LosslessDecoderBytes.
std::optional<uint64_t> LibraryBytes(const WebPBitstreamFeatures& features, const ImageChunks& chunks)
{
    const uint32_t width = static_cast<uint32_t>(features.width);
    const uint32_t height = static_cast<uint32_t>(features.height);
    if (features.format == LosslessFormat) {
        if (chunks.lossless.size() * CHAR_BIT < LosslessHeaderBits)
            return std::nullopt;
        return LosslessDecoderBytes(
            chunks.lossless.subspan(LosslessHeaderBits / CHAR_BIT), width, height, WebpStream::Picture);
    }
    const uint64_t macroblocks = (width + MacroblockSide - 1) / MacroblockSide + 1;
    uint64_t bytes = LossyMacroblockColumnBytes * macroblocks + UpsamplingBytesPerColumn * width;
    if (!chunks.alpha.empty()) {
        bytes += AlphaPlanes * width * height;
        if ((chunks.alpha[0] & 3) == AlphaLossless) {
            const std::optional<uint64_t> alpha
                = LosslessDecoderBytes(chunks.alpha.subspan(1), width, height, WebpStream::Alpha);
            if (!alpha)
                return std::nullopt;
            bytes += *alpha;
        }
    }
    return bytes;
}

// The rows of the picture that the stream's own bytes can make, before any is decoded; 0 when
// they make none. A lossless stream whose headers are whole makes every row: a code of one symbol
// costs no bits. A lossy frame decodes only once its first partition is whole, and that partition
// holds the modes of every macroblock: its bytes bound the macroblock rows.
uint32_t RowsShown(const WebPBitstreamFeatures& features, const ImageChunks& chunks)
{
    const auto height = static_cast<uint32_t>(features.height);
    if (features.format == LosslessFormat)
        return height;
    if (chunks.lossy.size() < LossyFrameHeaderSize)
        return 0;
    const uint64_t firstPartition
        = (uint64_t {chunks.lossy[0]} | uint64_t {chunks.lossy[1]} << 8 | uint64_t {chunks.lossy[2]} << 16)
        >> FirstPartitionSizeShift;
    if (chunks.lossy.size() <= LossyFrameHeaderSize + firstPartition) // and a byte of tokens
        return 0;
    const uint64_t macroblocks
        = (firstPartition + BoolDecoderSlackBytes) * CHAR_BIT * 1000 / LeastMacroblockMilliBits;
    const uint64_t columns = (static_cast<uint64_t>(features.width) + MacroblockSide - 1) / MacroblockSide;
    return static_cast<uint32_t>(std::min<uint64_t>(height, macroblocks / columns * MacroblockSide));
}

struct DecoderDeleter {
    void operator()(WebPIDecoder* decoder) const { WebPIDelete(decoder); }
};

// Decodes the file into the output `config` names as far as its data go; the rows made, 0 when
// the data are in error before a row (a stream that ends early keeps the rows before its end).
uint32_t DecodeRows(std::span<const uint8_t> file, WebPDecoderConfig& config)
{
    const std::unique_ptr<WebPIDecoder, DecoderDeleter> decoder(WebPIDecode(nullptr, 0, &config));
    if (!decoder)
        return 0;
    const VP8StatusCode status = WebPIUpdate(decoder.get(), file.data(), file.size());
    if (status != VP8_STATUS_OK && status != VP8_STATUS_SUSPENDED && status != VP8_STATUS_NOT_ENOUGH_DATA)
        return 0;
    int lastRow = 0;
    if (!WebPIDecGetRGB(decoder.get(), &lastRow, nullptr, nullptr, nullptr))
        return 0;
    return static_cast<uint32_t>(std::max(lastRow, 0));
}

// Decodes the first rows of the picture, as many as the raster has, into the raster's block
// (cropping the picture when they are fewer than its height); the rows made.
uint32_t DecodeInto(std::span<const uint8_t> file, WebPDecoderConfig& config, Raster2DAbstract& raster)
{
    WebPDecBuffer& output = config.output;
    output.u.RGBA.rgba = raster.Block();
    output.u.RGBA.stride = static_cast<int>(raster.RowStride());
    output.u.RGBA.size = raster.RowStride() * raster.Rows;
    config.options.use_cropping = raster.Rows < static_cast<uint32_t>(config.input.height);
    config.options.crop_width = config.input.width;
    config.options.crop_height = static_cast<int>(raster.Rows);
    return DecodeRows(file, config);
}

// The rows a lossy picture is first decoded into: every row its data show, unless those rows are
// many, and many beside the file (a flat picture, or a first partition of noise); then the rows of
// FirstStepBytes, each later step decoding again from the start. So a file whose data end early
// takes rows near to those it made.
uint32_t FirstStepRows(uint32_t rows, uint64_t rowBytes, uint64_t fileBytes)
{
    const uint64_t bytes = rows * rowBytes;
    if (bytes <= FirstStepBytes || bytes <= fileBytes * MostRowBytesPerFileByte)
        return rows;
    return static_cast<uint32_t>(std::clamp<uint64_t>(FirstStepBytes / rowBytes, MacroblockSide, rows));
}

// Decodes the picture straight into the rows of a new raster, made for the rows its data show
// (for a lossy picture whose rows are many beside its file, in steps); it keeps the rows decoded.
// An animated file, or one whose data make no row, leaves the frame without a raster.
void DecodePicture(ImageFrame& frame, std::span<const uint8_t> file, LoadBudget& budget)
{
    WebPDecoderConfig config;
    if (!WebPInitDecoderConfig(&config)
        || WebPGetFeatures(file.data(), file.size(), &config.input) != VP8_STATUS_OK
        || config.input.has_animation)
        return;
    const WebPBitstreamFeatures& features = config.input;
    const bool alpha = features.has_alpha != 0;
    const uint32_t channels = alpha ? RgbaChannels : RgbChannels;
    if (!budget.PictureFits(features.width, features.height, static_cast<int>(channels * CHAR_BIT)))
        return;
    const ImageChunks chunks = FindImageChunks(file);
    const uint32_t rows = RowsShown(features, chunks);
    const std::optional<uint64_t> libraryBytes = LibraryBytes(features, chunks);
    if (rows == 0 || !libraryBytes)
        return;
    const std::optional<LoadBudget::Held> library = budget.Hold(*libraryBytes);
    if (!library)
        return;
    const auto width = static_cast<uint32_t>(features.width);
    const auto makeRaster = [alpha, width](uint32_t height) {
        return Ref<Raster2DAbstract>(MakeChannelRaster(
            alpha ? RgbaChannels : RgbChannels, CHAR_BIT, width, height, RowInit::Unwritten));
    };
    uint32_t step
        = features.format == LosslessFormat ? rows : FirstStepRows(rows, channels * width, file.size());
    Ref<Raster2DAbstract> raster = makeRaster(step);
    if (!raster || !raster->Block())
        return;
    config.output.colorspace = alpha ? MODE_RGBA : MODE_RGB;
    config.output.is_external_memory = 1;
    uint32_t decoded = DecodeInto(file, config, *raster);
    while (decoded == step && step < rows) {
        step = static_cast<uint32_t>(std::min<uint64_t>(uint64_t {step} * StepGrowth, rows));
        Ref<Raster2DAbstract> next = makeRaster(step);
        if (!next || !next->Block())
            break;
        raster = next;
        decoded = DecodeInto(file, config, *raster);
    }
    if (decoded == 0 || (decoded < raster->Rows && !raster->ResizeRows(width, decoded)))
        return;
    frame.AttachRaster(raster.get());
}

// The file's bytes where they lie, or read into `copy` from a source over a file; empty when the
// source holds no WebP file.
std::span<const uint8_t> FileBytes(ByteSource& in, Buffer<uint8_t>& copy)
{
    const uint64_t size = in.Remaining();
    if (size < SmallestFile || size > LargestFile)
        return {};
    std::span<const uint8_t> file = in.ReadInPlace(size);
    if (file.empty()) {
        copy.resize(size);
        if (!in.Read(copy.data(), copy.size()))
            return {};
        file = copy;
    }
    if (!std::equal(RiffMagic.begin(), RiffMagic.end(), file.begin()))
        return {};
    return file;
}

ImageFrame ReadWebpFile(ByteSource& in, LoadBudget& budget)
{
    ImageFrame frame;
    Buffer<uint8_t> copy;
    const std::span<const uint8_t> file = FileBytes(in, copy);
    if (file.empty())
        return frame;
    DecodePicture(frame, file, budget);
    if (frame.Raster)
        ReadMetadata(frame, file);
    return frame;
}

// --- Writing ---

struct PictureHolder {
    WebPPicture picture {};
    bool initialised = false;
    ~PictureHolder()
    {
        if (initialised)
            WebPPictureFree(&picture);
    }
};

struct MemoryWriterHolder {
    WebPMemoryWriter writer {};
    MemoryWriterHolder() { WebPMemoryWriterInit(&writer); }
    ~MemoryWriterHolder() { WebPMemoryWriterClear(&writer); }
};

struct AssembledHolder {
    WebPData data {};
    ~AssembledHolder() { WebPDataClear(&data); }
};

bool HasPixels(const ImageFrame& frame)
{
    const Raster2DAbstract* raster = frame.Raster;
    return raster && raster->Size > 0 && raster->Rows > 0 && raster->RowData;
}

int QualityOf(const ImageFrame& frame)
{
    uint32_t cursor = 0;
    const PropertyItem* quality = frame.Properties.Find(cursor, QualityProperty);
    if (!quality || quality->Size < sizeof(int32_t))
        return DefaultQuality;
    int32_t value = 0;
    std::memcpy(&value, quality->Data, sizeof value);
    return value;
}

bool HasMetadata(const ImageFrame& frame)
{
    return std::any_of(
        std::begin(MetadataChunks), std::end(MetadataChunks), [&frame](const MetadataChunk& chunk) {
            uint32_t cursor = 0;
            return frame.Properties.Find(cursor, chunk.property) != nullptr;
        });
}

// The encoder's output callback for files without metadata: `picture->custom_ptr` is the
// OutputFile. Returns 1 when every byte was written, 0 otherwise, which stops the encoder.
int WebpFileWriter(const uint8_t* data, size_t size, const WebPPicture* picture)
{
    if (!picture || !picture->custom_ptr)
        return 0;
    auto& file = *static_cast<OutputFile*>(picture->custom_ptr);
    file.Write(data, size);
    return file.Failed() ? 0 : 1;
}

// The frame's colours as 8-bit RGB or RGBA into the picture; false when memory runs out.
bool ImportPixels(WebPPicture& picture, const ImageFrame& frame)
{
    const Raster2DAbstract& raster = *frame.Raster;
    const bool alpha = raster.GetChannels() == RgbaChannels;
    const uint32_t channels = alpha ? RgbaChannels : RgbChannels;
    const size_t rowBytes = size_t {channels} * raster.Size;
    std::unique_ptr<Raster1DAbstractRGB> line(
        alpha ? MakeRaster1DRGBA(Rgb8Code, raster.Size) : MakeRaster1DRGB(Rgb8Code, raster.Size));
    ColourRows colours(frame, line.get());
    if (!line || !colours.Ready())
        return false;
    Buffer<uint8_t> pixels(rowBytes * raster.Rows);
    for (uint32_t y = 0; y < raster.Rows; ++y)
        std::memcpy(pixels.data() + rowBytes * y, colours.Load(y), rowBytes);
    const int stride = static_cast<int>(rowBytes);
    return alpha ? WebPPictureImportRGBA(&picture, pixels.data(), stride)
                 : WebPPictureImportRGB(&picture, pixels.data(), stride);
}

// Encodes into memory and writes the container assembled with the frame's metadata chunks.
bool WriteWithMetadata(
    OutputFile& file, const WebPConfig& config, WebPPicture& picture, const ImageFrame& frame)
{
    MemoryWriterHolder memory;
    picture.writer = WebPMemoryWrite;
    picture.custom_ptr = &memory.writer;
    if (!WebPEncode(&config, &picture))
        return false;
    const MuxHandle mux(WebPMuxNew());
    const WebPData image {memory.writer.mem, memory.writer.size};
    if (!mux || WebPMuxSetImage(mux.get(), &image, 1) != WEBP_MUX_OK)
        return false;
    const PropertyList& properties = frame.Properties;
    for (uint32_t i = 0; i < properties.Count; ++i) {
        const PropertyItem* item = properties.Items[i];
        if (!item || !item->Data)
            continue;
        for (const MetadataChunk& chunk : MetadataChunks) {
            const WebPData bytes {item->Data, item->Size};
            if (item->Name == chunk.property
                && WebPMuxSetChunk(mux.get(), chunk.fourcc, &bytes, 1) != WEBP_MUX_OK)
                return false;
        }
    }
    AssembledHolder assembled;
    if (WebPMuxAssemble(mux.get(), &assembled.data) != WEBP_MUX_OK)
        return false;
    file.Write(assembled.data.bytes, assembled.data.size);
    return true;
}

int WriteWebp(OutputFile& file, const ImageFrame& frame)
{
    if (!HasPixels(frame))
        return SaveNothingToWrite;
    Raster2DAbstract& raster = *frame.Raster;
    if (raster.Size > WEBP_MAX_DIMENSION || raster.Rows > WEBP_MAX_DIMENSION)
        return WebpTooLarge;
    WebPConfig config;
    if (!WebPConfigPreset(&config, WEBP_PRESET_PHOTO, static_cast<float>(QualityOf(frame))))
        return SaveCannotOpen;
    PictureHolder holder;
    WebPPicture& picture = holder.picture;
    if (!WebPPictureInit(&picture))
        return WebpPictureInitFailed;
    holder.initialised = true;
    picture.width = static_cast<int>(std::min<uint32_t>(raster.Size, INT32_MAX));
    picture.height = static_cast<int>(std::min<uint32_t>(raster.Rows, INT32_MAX));
    if (!WebPPictureAlloc(&picture) || !ImportPixels(picture, frame))
        return WebpPictureAllocFailed;
    bool encoded = false;
    if (HasMetadata(frame)) {
        encoded = WriteWithMetadata(file, config, picture, frame);
    } else {
        picture.writer = WebpFileWriter;
        picture.custom_ptr = &file;
        encoded = WebPEncode(&config, &picture) != 0;
    }
    return encoded ? SaveOk : WebpEncodeFailed;
}

void ReadWebp(ByteSource& in, LoadBudget& budget)
{
    budget.NextFrame() = ReadWebpFile(in, budget);
}

} // namespace

const ImageFormatHandler WebpFormat {
    .read = ReadWebp, .write = WriteWebp, .writeFailed = WebpEncodeFailed, .mapFile = true};
