// MacPaint pictures: 576 x 720 pixels of 1 bit (1 = black in the file, 1 = white in the raster).
// A 512-byte header, preceded by a 128-byte prefix when the file's second byte is not 0 (the
// first must be 0), then PackBits packets over 720 rows of 72 bytes: a count byte c taken signed,
// 0..127 for c + 1 literal bytes, -127..-1 for the next byte repeated 1 - c times, -128 for the
// next byte repeated 129 times.

#include "formats/internal/Codecs.h"
#include "formats/internal/LoadBudget.h"

#include <array>
#include <climits>
#include <cstdint>

#include "formats/internal/ByteSink.h"
#include "formats/internal/ByteSource.h"
#include "raster/PixelCode.h"
#include "raster/Raster2D.h"
#include "raster/UsageCount.h"

namespace {

constexpr uint32_t MacWidth = 576;
constexpr uint32_t MacHeight = 720;
constexpr size_t MacRowBytes = MacWidth / CHAR_BIT;
constexpr uint64_t MacHeaderBytes = 512;
constexpr uint64_t MacPrefixBytes = 128;
constexpr int MacLiteralLimit = 127; // a count byte up to this one starts a literal packet
constexpr int MacLongestRun = 129; // the run length of count byte -128

// Decodes packets into the sink, every byte inverted, until the image is full or the data end;
// false when not one byte of image data was there.
bool DecodePackets(ByteSource& in, ByteSink& sink)
{
    bool decoded = false;
    while (!sink.Full()) {
        const int count = static_cast<int8_t>(in.U8());
        if (in.Failed())
            break;
        if (count >= 0) {
            std::array<uint8_t, MacLiteralLimit + 1> literal {};
            const size_t length = static_cast<size_t>(count) + 1;
            const size_t read = in.ReadPartial(literal.data(), length);
            for (size_t i = 0; i < read; ++i)
                literal[i] = static_cast<uint8_t>(~literal[i]);
            sink.PutBytes(std::span(literal).first(read));
            decoded = decoded || read > 0;
            if (read < length)
                break;
        } else {
            const auto value = static_cast<uint8_t>(~in.U8());
            if (in.Failed())
                break;
            sink.PutRun(value, count == INT8_MIN ? MacLongestRun : static_cast<size_t>(1 - count));
            decoded = true;
        }
    }
    return decoded;
}

void ReadMacFile(ByteSource& in, LoadBudget& budget)
{
    const uint8_t first = in.U8();
    const uint8_t second = in.U8();
    if (in.Failed() || first != 0 || !in.Seek(second != 0 ? MacPrefixBytes + MacHeaderBytes : MacHeaderBytes))
        return;
    Ref<Raster2DAbstract> raster(MakeRaster2D(Grey1Code, MacWidth, 0));
    if (!raster)
        return;
    // Rows the packets never reach are not made.
    RowsAsReached rows(*raster, MacWidth, MacHeight);
    ByteSink sink(
        MacRowBytes, MacHeight, [&rows](size_t row) { return rows.Reach(static_cast<uint32_t>(row)); });
    if (DecodePackets(in, sink) && rows.Finish())
        budget.NextFrame().AttachRaster(raster.get());
}

} // namespace

const ImageFormatHandler MacPaintFormat {.read = ReadMacFile};
