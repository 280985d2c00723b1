// OKO grey images: a 512-byte little-endian header (a text beginning "OBR2 Image File", version
// words, width, height and the number of grey levels n), then rows top first of
// ceil(bits x width / 8) bytes, bits = floor(log2(n + 1)); 16-bit samples low byte first.
// The writer writes 1..16-bit grey rasters as they are and every other raster as 16-bit grey;
// palette images are written as the grey of their colours.

#include "formats/internal/Codecs.h"
#include "formats/internal/LoadBudget.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "formats/internal/ByteSource.h"
#include "formats/internal/FormatConstants.h"
#include "formats/internal/OutputFile.h"
#include "formats/internal/ReadGuard.h"
#include "formats/internal/Records.h"
#include "raster/ImageFilters.h"
#include "raster/PixelCode.h"
#include "raster/Raster2D.h"
#include "raster/UsageCount.h"

namespace {

// Writer codes of this family besides the shared ones.
constexpr int OkoWriteFailed = -3; // the header or the rows could not be written

constexpr const char* OkoHeaderRecord = "a80wwwwwwwwa416";
constexpr int OkoHeaderBytes = 512;
constexpr char OkoSignature[] = "OBR2 Image File";
constexpr char OkoWriterText[] = "OBR2 Image File v3.05";
constexpr uint16_t OkoMajorVersion = 3;
constexpr uint16_t OkoMinorVersion = 5;
constexpr uint16_t OkoDeepLevels = 65535; // 16-bit samples
constexpr int OkoWideBits = 16;
constexpr double LevelRounding = 0.001;

struct OkoHeader {
    uint8_t text[80] = {};
    uint16_t major = 0;
    uint16_t minor = 0;
    uint16_t unnamed1 = 0;
    uint16_t unnamed2 = 0;
    uint16_t width = 0;
    uint16_t height = 0;
    uint16_t levels = 0;
    uint16_t unnamed3 = 0;
    uint8_t reserved[416] = {};
};

int LevelBits(uint16_t levels)
{
    return static_cast<int>(std::floor(std::log2(static_cast<double>(levels) + 1) + LevelRounding));
}

void ReadOkoFile(ByteSource& in, LoadBudget& budget)
{
    OkoHeader h;
    if (loadstruct(in, OkoHeaderRecord, h.text, &h.major, &h.minor, &h.unnamed1, &h.unnamed2, &h.width,
            &h.height, &h.levels, &h.unnamed3, h.reserved)
            != OkoHeaderBytes
        || std::memcmp(h.text, OkoSignature, sizeof OkoSignature - 1) != 0 || h.levels == 0)
        return;
    const int bits = LevelBits(h.levels);
    const CheckedSize rowBytes = RowBytes(h.width, bits);
    if (!rowBytes.Valid() || rowBytes.Value() == 0 || h.height == 0)
        return;
    // Only the rows the file's data reach are made; a header alone gives no image.
    Ref<Raster2DAbstract> raster(MakeRaster2D(GreyCode(bits), h.width, 0));
    if (!raster)
        return;
    RowsAsReached rows(*raster, h.width, h.height);
    Buffer<uint8_t> bytes(rowBytes.Value());
    for (uint32_t y = 0; y < h.height && MoreData(in); ++y) {
        const bool complete = in.Read(bytes.data(), bytes.size());
        uint8_t* row = rows.Reach(y);
        if (!row)
            break;
        if (bits == OkoWideBits)
            for (uint32_t x = 0; x < h.width; ++x)
                raster->SetPixel(y, x, PeekWordLE(&bytes[2 * size_t {x}]));
        else
            std::memcpy(row, bytes.data(), bytes.size());
        if (!complete)
            break;
    }
    if (rows.Finish())
        budget.NextFrame().AttachRaster(raster.get());
}

int WriteOkoFile(OutputFile& file, const ImageFrame& original)
{
    // A palette image is written as the grey of its colours.
    ImageFrame frame(original, false);
    if (frame.GetKind() == ImageFrame::KindPalette)
        ConvertToGrey(frame);
    Raster2DAbstract* raster = frame.Raster;
    if (!raster || raster->Size == 0 || raster->Rows == 0 || raster->Size > MaxDimension
        || raster->Rows > MaxDimension)
        return SaveNothingToWrite;
    const int rasterBits = raster->GetBitsPerPixel();
    const bool direct = raster->GetChannels() == 1 && rasterBits >= 1 && rasterBits <= OkoWideBits;
    const int fileBits = direct ? rasterBits : OkoWideBits;
    Ref<Raster1DAbstract> line(direct ? nullptr : MakeRaster1D(Grey16Code, raster->Size));
    if (!direct && (!line || !line->Data))
        return SaveNothingToWrite;
    const size_t rowBytes = RowBytes(raster->Size, fileBits).Value();
    Buffer<uint8_t> bytes(rowBytes);

    OkoHeader h;
    std::memcpy(h.text, OkoWriterText, sizeof OkoWriterText - 1);
    const auto levels = static_cast<uint16_t>(fileBits < OkoWideBits ? 1U << fileBits : OkoDeepLevels);
    if (savestruct(file.get(), OkoHeaderRecord, h.text, OkoMajorVersion, OkoMinorVersion, h.unnamed1,
            h.unnamed2, static_cast<uint16_t>(raster->Size), static_cast<uint16_t>(raster->Rows), levels,
            h.unnamed3, h.reserved)
        != OkoHeaderBytes)
        return OkoWriteFailed;
    for (uint32_t y = 0; y < raster->Rows; ++y) {
        const uint8_t* row = raster->GetRow(y);
        if (row && line)
            line->SetLine(raster->SelectRow(y));
        if (fileBits == OkoWideBits)
            for (uint32_t x = 0; x < raster->Size; ++x) {
                const uint32_t value = !row ? 0 : line ? line->GetValue(x) : raster->GetValueRaw(row, x);
                bytes[2 * size_t {x}] = static_cast<uint8_t>(value);
                bytes[2 * size_t {x} + 1] = static_cast<uint8_t>(value >> CHAR_BIT);
            }
        else if (row)
            std::memcpy(bytes.data(), row, rowBytes);
        else
            std::fill(bytes.begin(), bytes.end(), 0);
        file.Write(bytes.data(), rowBytes);
    }
    return SaveOk;
}

} // namespace

const ImageFormatHandler OkoFormat {
    .read = ReadOkoFile, .write = WriteOkoFile, .outOfMemory = OkoWriteFailed, .writeFailed = OkoWriteFailed};
