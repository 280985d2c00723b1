// FL32 files: raster images of 32-bit float samples.
//
// Layout: the signature "FL32", then rows, columns and channels (1 grey, 3 RGB, 4 RGBA) as
// 32-bit little-endian numbers, then the rows top first, each columns x channels floats with
// the channels of a pixel together, little-endian IEEE single precision. A cut file keeps the
// rows it holds. The writer takes float grey and colour rasters, converting all but 32-bit float
// grey through a float line of their channel count.

#include "formats/internal/Codecs.h"
#include "formats/internal/LoadBudget.h"

#include <algorithm>
#include <cstdint>
#include <string_view>

#include "formats/ImageFormatList.h"
#include "formats/internal/ByteSource.h"
#include "formats/internal/ChannelRaster.h"
#include "formats/internal/FormatConstants.h"
#include "formats/internal/OutputFile.h"
#include "formats/internal/ReadGuard.h"
#include "raster/PixelCode.h"
#include "raster/Raster2D.h"
#include "raster/UsageCount.h"

namespace {

// Writer codes of this family besides the shared ones.
constexpr int Fl32WriteFailed = -3; // a write or the closing of the file failed
constexpr int Fl32RowMissing = -7; // a row of the raster has no buffer; writing ended there
constexpr int Fl32NoLine = -10; // no float line for the raster's channel count

constexpr std::string_view Signature = "FL32";
constexpr int SampleBits = 32;

void ReadFile(ByteSource& in, LoadBudget& budget)
{
    if (!in.Match(Signature))
        return;
    const uint32_t rows = in.U32LE();
    const uint32_t columns = in.U32LE();
    const uint32_t channels = in.U32LE();
    if (in.Failed() || (channels != GreyChannels && channels != RgbChannels && channels != RgbaChannels))
        return;
    const int bitsPerPixel = -SampleBits * static_cast<int>(channels);
    const CheckedSize rowBytes = RowBytes(columns, bitsPerPixel);
    if (!budget.PictureFits(columns, rows, bitsPerPixel))
        return;
    // Only the whole rows the data hold are made: the top rows of a cut image.
    const uint32_t height = RowsFromData(in.Remaining(), rowBytes.Value(), rows);
    if (height == 0)
        return;
    Ref<Raster2DAbstract> raster(MakeChannelRaster(channels, -SampleBits, columns, height));
    if (!raster || !raster->RowData)
        return;
    for (uint32_t y = 0; y < height; ++y)
        in.Read(raster->GetRow(y), rowBytes.Value());
    budget.NextFrame().AttachRaster(raster.get());
}

int WriteFile(OutputFile& file, const ImageFrame& frame)
{
    Raster2DAbstract* raster = frame.Raster;
    if (!raster || raster->Size == 0 || raster->Rows == 0)
        return SaveNothingToWrite;
    // Integer grey is refused: the grey float line keeps the raw sample values, which a float
    // grey image does not show as the same levels, so the file would load as another picture.
    const uint32_t channels = raster->GetChannels();
    const int bits = raster->GetBitsPerPixel();
    if (channels == GreyChannels && bits > 0)
        return SaveNothingToWrite;
    const bool direct = channels == GreyChannels && bits == -SampleBits;
    Ref<Raster1DAbstract> line(direct ? nullptr : MakeChannelLine(channels, -SampleBits, raster->Size));
    if (!direct && (!line || !line->Data))
        return Fl32NoLine;
    file.Write(Signature.data(), Signature.size());
    for (const uint32_t value : {raster->Rows, raster->Size, channels})
        for (int shift = 0; shift < SampleBits; shift += 8)
            file.Put(static_cast<uint8_t>(value >> shift));
    const size_t rowBytes = RowBytes(raster->Size, -SampleBits * static_cast<int>(channels)).Value();
    int result = SaveOk;
    for (uint32_t y = 0; y < raster->Rows && !file.Failed(); ++y) {
        const uint8_t* row = raster->GetRow(y);
        if (!row) {
            result = Fl32RowMissing;
            break;
        }
        if (line)
            line->SetLine(raster->SelectRow(y));
        file.Write(line ? line->Data : row, rowBytes);
    }
    if (result != SaveOk)
        return result;
    return SaveOk;
}

} // namespace

const ImageFormatHandler Fl32Format {
    .read = ReadFile, .write = WriteFile, .outOfMemory = Fl32NoLine, .writeFailed = Fl32WriteFailed};
