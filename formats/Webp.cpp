// WebP files (.WEBP) through libwebp: lossy and lossless pictures, with or without alpha, and the
// colour profile, Exif and XMP chunks of the container (properties "ICC", "Exif" and "XMP").
//
// A file is a RIFF container read whole into memory. A picture loads as 8-bit RGBA when its
// bitstream has alpha (255 opaque), else as 8-bit RGB, decoded straight into the raster's rows;
// the decoder's own memory is charged to the load from the header before it runs. The "Exif"
// property holds the Exif data without a leading "Exif", 0, 0. The writer encodes with the photo
// preset at the quality of the "QUALITY" property (78 without one); a frame with metadata is
// assembled with the mux library. Every buffer the library hands out goes back through the
// library's own release call.

#include "formats/internal/Codecs.h"
#include "formats/internal/LoadBudget.h"

#include <webp/decode.h>
#include <webp/encode.h>
#include <webp/mux.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "formats/ImageFormatList.h"
#include "formats/internal/ByteSource.h"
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
// the file's end; of the last ALPH chunk before a VP8 chunk, its payload.
struct ImageChunks {
    std::span<const uint8_t> lossless;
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
        if (fourcc == "VP8L" || fourcc == "VP8 " || size > rest.size())
            break;
        if (fourcc == "ALPH")
            chunks.alpha = rest.first(size);
        at += ChunkHeaderSize + size + (size & 1);
    }
    return chunks;
}

// Bytes the library holds beside the picture while it decodes into our rows: the lossless
// decoder's buffers as its stream sets them; for a lossy picture, macroblock rows, and with an
// ALPH chunk the alpha planes and the lossless decoder of their data.
uint64_t LibraryBytes(const WebPBitstreamFeatures& features, std::span<const uint8_t> file)
{
    const uint32_t width = static_cast<uint32_t>(features.width);
    const uint32_t height = static_cast<uint32_t>(features.height);
    const ImageChunks chunks = FindImageChunks(file);
    if (features.format == LosslessFormat) {
        if (chunks.lossless.size() * CHAR_BIT < LosslessHeaderBits)
            return 0;
        return WebpLosslessDecoderBytes(
            chunks.lossless.subspan(LosslessHeaderBits / CHAR_BIT), width, height, WebpStream::Picture);
    }
    const uint64_t macroblocks = (width + MacroblockSide - 1) / MacroblockSide + 1;
    uint64_t bytes = LossyMacroblockColumnBytes * macroblocks + UpsamplingBytesPerColumn * width;
    if (!chunks.alpha.empty()) {
        bytes += AlphaPlanes * width * height;
        if ((chunks.alpha[0] & 3) == AlphaLossless)
            bytes += WebpLosslessDecoderBytes(chunks.alpha.subspan(1), width, height, WebpStream::Alpha);
    }
    return bytes;
}

// Decodes the picture straight into the rows of a new raster; a file whose data cannot be
// decoded leaves the frame without one.
void DecodePicture(ImageFrame& frame, std::span<const uint8_t> file, LoadBudget& budget)
{
    WebPDecoderConfig config;
    if (!WebPInitDecoderConfig(&config)
        || WebPGetFeatures(file.data(), file.size(), &config.input) != VP8_STATUS_OK)
        return;
    const WebPBitstreamFeatures& features = config.input;
    const bool alpha = features.has_alpha != 0;
    const uint32_t channels = alpha ? RgbaChannels : RgbChannels;
    if (!budget.PictureFits(features.width, features.height, static_cast<int>(channels * CHAR_BIT)))
        return;
    const std::optional<LoadBudget::Held> library = budget.Hold(LibraryBytes(features, file));
    if (!library)
        return;
    const uint32_t width = static_cast<uint32_t>(features.width);
    const uint32_t height = static_cast<uint32_t>(features.height);
    Ref<Raster2DAbstract> raster(alpha ? MakeRaster2DRGBA(Rgb8Code, width, height, RowInit::Unwritten)
                                       : MakeRaster2DRGB(Rgb8Code, width, height, RowInit::Unwritten));
    uint8_t* block = raster ? raster->Block() : nullptr;
    VP8StatusCode status = VP8_STATUS_OUT_OF_MEMORY;
    if (block) {
        WebPDecBuffer& output = config.output;
        output.colorspace = alpha ? MODE_RGBA : MODE_RGB;
        output.is_external_memory = 1;
        output.u.RGBA.rgba = block;
        output.u.RGBA.stride = static_cast<int>(raster->RowStride());
        output.u.RGBA.size = raster->RowStride() * height;
        status = WebPDecode(file.data(), file.size(), &config);
        WebPFreeDecBuffer(&output);
    }
    if (status == VP8_STATUS_OK)
        frame.AttachRaster(raster.get());
}

ImageFrame ReadWebpFile(ByteSource& in, LoadBudget& budget)
{
    ImageFrame frame;
    const uint64_t size = in.Remaining();
    if (size < SmallestFile || size > LargestFile)
        return frame;
    std::span<const uint8_t> file = in.ReadInPlace(size);
    Buffer<uint8_t> copy;
    if (file.empty()) { // a source over a file
        copy.resize(size);
        if (!in.Read(copy.data(), copy.size()))
            return frame;
        file = copy;
    }
    if (!std::equal(RiffMagic.begin(), RiffMagic.end(), file.begin()))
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
    if (!line || !line->Data)
        return false;
    ColourRows colours(frame, *line);
    if (!colours.Ready())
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

int WriteWebp(const char* path, const ImageFrame& frame)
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
    OutputFile file(path);
    if (!file.IsOpen())
        return SaveCannotOpen;
    bool encoded = false;
    if (HasMetadata(frame)) {
        encoded = WriteWithMetadata(file, config, picture, frame);
    } else {
        picture.writer = WebpFileWriter;
        picture.custom_ptr = &file;
        encoded = WebPEncode(&config, &picture) != 0;
    }
    return encoded && file.Close() ? SaveOk : WebpEncodeFailed;
}

void ReadWebp(ByteSource& in, LoadBudget& budget)
{
    budget.NextFrame() = ReadWebpFile(in, budget);
}

} // namespace

const ImageFormatHandler WebpFormat {.read = ReadWebp, .write = WriteWebp};
