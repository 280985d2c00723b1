// Portable bitmap, greymap and pixmap files (PBM, PGM, PPM).
//
// A file holds one or more images one after another. Each starts with a text header: the magic
// "P1".."P6", then width, height and, except for bitmaps (P1, P4), the largest sample value
// maxval, all decimal and separated by white space. A comment ('#' to the line end) may stand
// wherever white space may, also right after the magic or a number; a comment that ends the
// header ends it with its line end.
// P1..P3 then hold decimal samples separated by white space (a plain bitmap may run its 0 and 1
// digits together); P4..P6 hold binary rows after exactly one white-space character that ends
// the header. Bitmaps store 1 for black, eight pixels a byte, most significant bit first; the
// rasters hold 1 for white. Samples wider than a byte are two bytes, most significant first.
// Samples are rescaled from 0..maxval to the raster's full range (maxval 100 in an 8-bit raster:
// 100 becomes 255), so a file shows as other programs show it; maxval 2^n-1 rescales exactly
// as widening repeats bits.
//
// Width and height are limited to 1..65535 and maxval to 1..65535. Rows the data left after a
// header cannot reach are not made: a truncated image keeps the rows its data reaches, a header
// alone gives no image. Writers: .PBM raw P4, .PGM plain P2, .PPM raw P6 with maxval 255 or
// 65535; a palette image is written as its colours (as their grey in .PGM and .PBM).

#include "formats/internal/Codecs.h"
#include "formats/internal/LoadBudget.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "formats/ImageFormatList.h"
#include "formats/internal/ByteSource.h"
#include "formats/internal/ChannelRaster.h"
#include "formats/internal/FormatConstants.h"
#include "formats/internal/OutputFile.h"
#include "formats/internal/ReadGuard.h"
#include "formats/internal/TextCharacters.h"
#include "formats/internal/TextTokens.h"
#include "raster/Palette.h"
#include "raster/PixelCode.h"
#include "raster/PixelLine.h"
#include "raster/Raster2D.h"
#include "raster/UsageCount.h"

namespace {

// Writer codes of this family besides the shared ones.
constexpr int PnmNoLine = -10; // the conversion line or row buffer could not be made
constexpr int PnmRowMissing = -7; // a row of the raster has no buffer; the other rows were written
constexpr int PnmWriteFailed = SaveCannotOpen; // the file could not be written completely

constexpr size_t MagicTokenLength = 255;
constexpr uint32_t MaxSampleValue = 65535;
constexpr uint32_t MaxByteSample = 255;
constexpr uint32_t MaxNibbleSample = 15;
constexpr uint8_t AllBits = 0xFF;

enum class PnmKind { Bitmap, Greymap, Pixmap };

struct PnmHeader {
    int type = 0; // the magic's digit, 1..6
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t maxval = 1;

    bool Plain() const { return type <= 3; }
    PnmKind Kind() const { return static_cast<PnmKind>((type - 1) % 3); }
};

void SkipToLineEnd(ByteSource& in, int& c)
{
    while (c != EndOfData && !IsLineEnd(c))
        c = in.GetChar();
}

void SkipSpace(ByteSource& in, int& c)
{
    while (IsWhiteSpace(c))
        c = in.GetChar();
}

void SkipSpaceAndComments(ByteSource& in, int& c)
{
    for (SkipSpace(in, c); c == '#'; SkipSpace(in, c))
        SkipToLineEnd(in, c);
}

// A run of decimal digits starting at c, saturated just above `limit`; false without digits.
// c is left on the first character after the digits.
bool ReadBoundedNumber(ByteSource& in, int& c, uint32_t limit, uint32_t& value)
{
    if (!IsDigit(c))
        return false;
    value = static_cast<uint32_t>(
        std::min<uint64_t>(ReadDecimal(in, c, DecimalForm::Digits).integer, uint64_t {limit} + 1));
    return true;
}

bool ReadHeaderNumber(ByteSource& in, int& c, uint32_t& value)
{
    SkipSpaceAndComments(in, c);
    return ReadBoundedNumber(in, c, MaxSampleValue, value) && value >= 1 && value <= MaxSampleValue;
}

// Reads one header; false when there is none or it is not usable. For raw images `in` is left at
// the first data byte; for plain ones `c` holds the first character after the header.
bool ReadHeader(ByteSource& in, int& c, PnmHeader& header)
{
    char magic[MagicTokenLength + 1];
    char lookAhead = ' ';
    ReadToken(in, magic, sizeof magic, &lookAhead);
    const size_t magicLength = std::strlen(magic);
    const bool commentAfterMagic = magicLength > 2 && magic[2] == '#';
    if ((magicLength != 2 && !commentAfterMagic) || magic[0] != 'P' || magic[1] < '1' || magic[1] > '6')
        return false;
    header.type = magic[1] - '0';
    c = lookAhead == '\0' ? EndOfData : static_cast<unsigned char>(lookAhead);
    if (commentAfterMagic)
        SkipToLineEnd(in, c); // the token held the comment's start
    SkipSpaceAndComments(in, c);
    if (!ReadBoundedNumber(in, c, MaxDimension, header.width) || !ReadHeaderNumber(in, c, header.height))
        return false;
    if (header.width < 1 || header.width > MaxDimension || header.height > MaxDimension)
        return false;
    if (header.Kind() != PnmKind::Bitmap && !ReadHeaderNumber(in, c, header.maxval))
        return false;
    if (header.Plain())
        return true; // c may begin a comment; the samples' reader skips it
    // One white-space character ends the header of a raw image; it has been read into c.
    if (c == '#')
        SkipToLineEnd(in, c);
    return IsWhiteSpace(c);
}

// The bits of one sample of the raster a header's samples go into.
int SampleBits(const PnmHeader& header)
{
    const bool wide = header.maxval > MaxByteSample;
    switch (header.Kind()) {
    case PnmKind::Bitmap:
        return 1;
    case PnmKind::Greymap:
        return wide ? 16 : header.maxval > MaxNibbleSample ? 8 : 4;
    case PnmKind::Pixmap:
        return wide ? 16 : 8;
    }
    return 0;
}

// The largest sample of the raster a header's samples go into.
uint32_t FullRange(const PnmHeader& header)
{
    if (header.Kind() == PnmKind::Bitmap)
        return header.maxval;
    if (header.maxval > MaxByteSample)
        return MaxSampleValue;
    return header.Kind() == PnmKind::Pixmap || header.maxval > MaxNibbleSample ? MaxByteSample
                                                                               : MaxNibbleSample;
}

// Rescales samples from 0..maxval to the raster's full range, rounding to nearest.
class SampleScale {
public:
    explicit SampleScale(const PnmHeader& header)
        : maxval_(header.maxval)
        , full_(FullRange(header))
    {
    }

    bool Identity() const { return maxval_ == full_; }
    uint32_t operator()(uint32_t value) const
    {
        return static_cast<uint32_t>((uint64_t {value} * full_ + maxval_ / 2) / maxval_);
    }

private:
    uint32_t maxval_;
    uint32_t full_;
};

void RescaleRow(Raster2DAbstract& raster, uint32_t y, const SampleScale& scale)
{
    if (scale.Identity())
        return;
    if (auto* rgb = dynamic_cast<Raster2DAbstractRGB*>(&raster)) {
        for (uint32_t index = 0; index < RgbChannels * raster.Size; ++index)
            rgb->SetPixelComponent(index, y, scale(rgb->GetPixelComponent(index, y)));
        return;
    }
    uint8_t* row = raster.GetRow(y);
    for (uint32_t x = 0; x < raster.Size; ++x)
        raster.SetValueRaw(row, x, scale(raster.GetValueRaw(row, x)));
}

uint32_t SamplesPerRow(const PnmHeader& header)
{
    return header.width * (header.Kind() == PnmKind::Pixmap ? RgbChannels : 1);
}

// Binary rows, top first, each taken as the data reach it and rescaled as it comes; a short read
// ends reading (missing bytes stay zero).
void ReadRawRows(ByteSource& in, const PnmHeader& header, Raster2DAbstract& raster, RowsAsReached& rows)
{
    const SampleScale scale(header);
    const bool nibbles = header.Kind() == PnmKind::Greymap && header.maxval <= MaxNibbleSample;
    const bool wide = header.maxval > MaxByteSample;
    Buffer<uint8_t> bytes(nibbles ? header.width : 0);
    for (uint32_t y = 0; y < header.height && MoreData(in); ++y) {
        uint8_t* row = rows.Reach(y);
        if (!row)
            return;
        bool complete = false;
        if (nibbles) {
            complete = in.Read(bytes.data(), bytes.size());
            for (uint32_t x = 0; x < header.width; ++x)
                raster.SetValueRaw(row, x, scale(std::min<uint32_t>(bytes[x], header.maxval)));
        } else {
            complete = in.Read(row, RowBytes(header.width, raster.GetBitsPerPixel()).Value());
            if (header.Kind() == PnmKind::Bitmap)
                InvertBytes(row, (header.width + CHAR_BIT - 1) / CHAR_BIT);
            if (wide)
                Swap16(row, SamplesPerRow(header));
            RescaleRow(raster, y, scale);
        }
        if (!complete)
            return;
    }
}

// The next sample of plain data, clamped to 0..maxval: white space and comments are skipped; a
// plain bitmap takes one digit. False at the end of the data and at any character that starts
// no number (a following header or stray text), which is left in c.
bool NextPlainSample(ByteSource& in, int& c, const PnmHeader& header, uint32_t& value)
{
    SkipSpaceAndComments(in, c);
    if (header.Kind() == PnmKind::Bitmap) {
        if (c != '0' && c != '1')
            return false;
        value = static_cast<uint32_t>(c - '0');
        c = in.GetChar();
        return true;
    }
    const bool negative = c == '-';
    if (negative)
        c = in.GetChar();
    if (!ReadBoundedNumber(in, c, header.maxval, value))
        return false;
    if (c == '.') // a fraction is read and dropped
        for (c = in.GetChar(); IsDigit(c); c = in.GetChar()) { }
    value = negative ? 0 : std::min(value, header.maxval);
    return true;
}

// Samples into rows taken as the samples reach them.
void ReadPlainSamples(
    ByteSource& in, int& c, const PnmHeader& header, Raster2DAbstract& raster, RowsAsReached& rows)
{
    const SampleScale scale(header);
    const uint32_t channels = header.Kind() == PnmKind::Pixmap ? RgbChannels : 1;
    auto* colour = dynamic_cast<Raster2DAbstractRGB*>(&raster);
    for (uint32_t y = 0; y < header.height; ++y) {
        for (uint32_t x = 0; x < header.width; ++x) {
            uint32_t samples[RgbChannels] = {};
            for (uint32_t channel = 0; channel < channels; ++channel)
                if (!NextPlainSample(in, c, header, samples[channel]))
                    return;
            if (x == 0 && !rows.Reach(y))
                return;
            if (header.Kind() == PnmKind::Bitmap)
                raster.SetPixel(y, x, 1 - samples[0]);
            else if (colour)
                for (uint32_t channel = 0; channel < channels; ++channel)
                    colour->SetPixelComponent(RgbChannels * x + channel, y, scale(samples[channel]));
            else
                raster.SetPixel(y, x, scale(samples[0]));
        }
    }
}

void ReadChain(ByteSource& in, LoadBudget& budget)
{
    while (!in.Failed() && in.Remaining() > 0) {
        PnmHeader header;
        int c = EndOfData;
        if (!ReadHeader(in, c, header))
            return;
        // Rows the data never reach are not made: a header alone gives no image.
        const uint32_t channels = header.Kind() == PnmKind::Pixmap ? RgbChannels : GreyChannels;
        Ref<Raster2DAbstract> raster(MakeChannelRaster(channels, SampleBits(header), header.width, 0));
        if (!raster || !budget.PictureFits(header.width, header.height, raster->GetBitsPerPixel()))
            return;
        RowsAsReached rows(*raster, header.width, header.height);
        if (header.Plain()) {
            ReadPlainSamples(in, c, header, *raster, rows);
            if (c != EndOfData)
                in.UngetChar(); // the character after the samples may begin the next header
        } else {
            ReadRawRows(in, header, *raster, rows);
        }
        if (!rows.Finish())
            return;
        budget.NextFrame().AttachRaster(raster.get());
    }
}

// --- Writers ---

// "P<n>\n# <path>\n<width> <height>\n"; line ends in the path become blanks, so the comment
// stays one line.
std::string HeaderText(char type, const char* path, const Raster2DAbstract& raster)
{
    std::string comment(path);
    std::replace_if(comment.begin(), comment.end(), IsLineEnd, ' ');
    return std::string("P") + type + "\n# " + comment + "\n" + std::to_string(raster.Size) + " "
        + std::to_string(raster.Rows) + "\n";
}

// The raster to write, or null when the frame has none with pixels. Writers convert rows through
// the raster's line object (SelectRow), so they run on the thread that owns the raster.
Raster2DAbstract* RasterToWrite(const ImageFrame& frame)
{
    Raster2DAbstract* raster = frame.Raster;
    return raster && raster->Size > 0 && raster->Rows > 0 ? raster : nullptr;
}

// Bits per channel of the samples a writer puts into the file for this raster: 8 for integer
// depths of up to 8 bits per channel and for palette colours, 16 for wider ones, 0 for floats
// and palette indexes without a palette.
int FileSampleBits(const ImageFrame& frame, const Raster2DAbstract& raster)
{
    if (frame.GetKind() == ImageFrame::KindPalette)
        return CHAR_BIT;
    const int bits = raster.GetBitsPerPixel();
    if (bits <= 0)
        return 0;
    return bits / raster.GetChannels() <= CHAR_BIT ? CHAR_BIT : 2 * CHAR_BIT;
}

std::string MaxvalText(int bits)
{
    return std::to_string((uint32_t {1} << bits) - 1);
}

// The raster of `frame` with the bits per channel its file samples take; a null raster when the
// frame has no pixels or its samples are floats or palette indexes.
struct SampledRaster {
    Raster2DAbstract* raster = nullptr;
    int fileBits = 0;
};

SampledRaster SampledRasterToWrite(const ImageFrame& frame)
{
    Raster2DAbstract* raster = RasterToWrite(frame);
    if (!raster)
        return {};
    const int fileBits = FileSampleBits(frame, *raster);
    return fileBits == 0 ? SampledRaster {} : SampledRaster {raster, fileBits};
}

// The rows of a palette frame as their colours: each index row becomes an 8-bit RGB line, which
// a writer's line then converts as it converts any colour row. Inactive for other frames.
class PaletteColourRows {
public:
    explicit PaletteColourRows(const ImageFrame& frame)
    {
        if (frame.GetKind() != ImageFrame::KindPalette)
            return;
        colours_.resize(frame.Palette->Size);
        for (uint32_t i = 0; i < frame.Palette->Size; ++i)
            colours_[i] = frame.Palette->GetValue(i);
        line_.reset(MakeRaster1DRGB(Rgb8Code, frame.Raster->Size));
    }

    bool Active() const { return !colours_.empty(); }
    // False when the colour line could not be made.
    bool Ready() const { return !Active() || (line_ && line_->Data); }

    // Row `row` of `raster` as colours; indexes past the palette are black.
    const Raster1DAbstract* Colours(const Raster2DAbstract& raster, const uint8_t* row)
    {
        for (uint32_t x = 0; x < raster.Size; ++x) {
            const uint32_t index = raster.GetValueRaw(row, x);
            const uint32_t packed = index < colours_.size() ? colours_[index] : 0;
            for (uint32_t channel = 0; channel < RgbChannels; ++channel)
                line_->Data[RgbChannels * x + channel] = static_cast<uint8_t>(packed >> (CHAR_BIT * channel));
        }
        return line_.get();
    }

private:
    Buffer<uint32_t> colours_; // red in the low byte
    Ref<Raster1DAbstract> line_;
};

// Calls writeRow(row) for every row the raster holds, in order, after loading it into `line` when
// there is one (as colours for a palette frame); returns whether a row was missing (skipped).
template <class WriteRow>
bool WritePresentRows(
    Raster2DAbstract& raster, Raster1DAbstract* line, PaletteColourRows& palette, WriteRow writeRow)
{
    bool rowMissing = false;
    for (uint32_t y = 0; y < raster.Rows; ++y) {
        const uint8_t* row = raster.GetRow(y);
        if (!row) {
            rowMissing = true;
            continue;
        }
        if (line)
            line->SetLine(palette.Active() ? palette.Colours(raster, row) : raster.SelectRow(y));
        writeRow(row);
    }
    return rowMissing;
}

int WritePbm(OutputFile& file, const ImageFrame& frame)
{
    Raster2DAbstract* raster = RasterToWrite(frame);
    if (!raster)
        return SaveNothingToWrite;
    Ref<Raster1DAbstract> line(MakeRaster1D(Grey1Code, raster->Size));
    PaletteColourRows palette(frame);
    if (!line || !line->Data || !palette.Ready())
        return PnmNoLine;
    file.Write(HeaderText('4', file.Path(), *raster));
    const uint32_t rowBytes = (raster->Size + CHAR_BIT - 1) / CHAR_BIT;
    const uint32_t padBits = rowBytes * CHAR_BIT - raster->Size;
    const auto lastByteMask = static_cast<uint8_t>(AllBits << padBits);
    const bool rowMissing = WritePresentRows(*raster, line.get(), palette, [&](const uint8_t*) {
        InvertBytes(line->Data, rowBytes);
        line->Data[rowBytes - 1] &= lastByteMask; // padding bits are written as 0
        file.Write(line->Data, rowBytes);
    });
    return rowMissing ? PnmRowMissing : SaveOk;
}

int WritePgm(OutputFile& file, const ImageFrame& frame)
{
    // Plain variables rather than a structured binding: the row lambda below uses the raster.
    const SampledRaster sampled = SampledRasterToWrite(frame);
    Raster2DAbstract* const raster = sampled.raster;
    const int fileBits = sampled.fileBits;
    if (!raster)
        return SaveNothingToWrite;
    // Grey of up to 16 bits is written as it is; other depths and palette colours through a grey
    // line.
    PaletteColourRows palette(frame);
    const int rasterBits = raster->GetBitsPerPixel();
    const bool direct = !palette.Active() && raster->GetChannels() == 1 && rasterBits <= 2 * CHAR_BIT;
    const int sampleBits = direct ? rasterBits : fileBits;
    Ref<Raster1DAbstract> line(
        direct ? nullptr : MakeRaster1D(fileBits == CHAR_BIT ? Grey8Code : Grey16Code, raster->Size));
    if ((!direct && (!line || !line->Data)) || !palette.Ready())
        return PnmNoLine;
    file.Write(HeaderText('2', file.Path(), *raster) + MaxvalText(sampleBits));
    std::string text;
    const bool rowMissing = WritePresentRows(*raster, line.get(), palette, [&](const uint8_t* row) {
        text.assign(1, '\n'); // plain assignment trips a false -Wrestrict in GCC 12 at -O3
        for (uint32_t x = 0; x < raster->Size; ++x) {
            if (x > 0)
                text += ' ';
            text += std::to_string(line ? line->GetValue(x) : raster->GetValueRaw(row, x));
        }
        file.Write(text);
    });
    file.Write("\n"); // netpbm refuses a plain file whose last sample runs into its end
    return rowMissing ? PnmRowMissing : SaveOk;
}

int WritePpm(OutputFile& file, const ImageFrame& frame)
{
    const auto [raster, fileBits] = SampledRasterToWrite(frame);
    if (!raster)
        return SaveNothingToWrite;
    const bool wide = fileBits > CHAR_BIT;
    const uint32_t samples = RgbChannels * raster->Size;
    const size_t rowBytes = samples * static_cast<size_t>(fileBits / CHAR_BIT);
    // 8-bit RGB rows are written as they are; other depths and palette colours through an RGB
    // line.
    PaletteColourRows palette(frame);
    const bool direct
        = raster->GetChannels() == RgbChannels && raster->GetBitsPerPixel() == RgbChannels * CHAR_BIT;
    Ref<Raster1DAbstract> line(direct ? nullptr : MakeRaster1DRGB(wide ? Rgb16Code : Rgb8Code, raster->Size));
    if ((!direct && (!line || !line->Data)) || !palette.Ready())
        return PnmNoLine;
    Buffer<uint8_t> bytes(rowBytes);
    file.Write(HeaderText('6', file.Path(), *raster) + MaxvalText(fileBits) + "\n");
    const bool rowMissing = WritePresentRows(*raster, line.get(), palette, [&](const uint8_t* row) {
        std::memcpy(bytes.data(), line ? line->Data : row, rowBytes);
        if (wide)
            Swap16(bytes.data(), samples);
        file.Write(bytes.data(), rowBytes);
    });
    return rowMissing ? PnmRowMissing : SaveOk;
}

} // namespace

const ImageFormatHandler PbmFormat {
    .read = ReadChain, .write = WritePbm, .outOfMemory = PnmNoLine, .writeFailed = PnmWriteFailed};

const ImageFormatHandler PgmFormat {
    .read = ReadChain, .write = WritePgm, .outOfMemory = PnmNoLine, .writeFailed = PnmWriteFailed};

const ImageFormatHandler PpmFormat {
    .read = ReadChain, .write = WritePpm, .outOfMemory = PnmNoLine, .writeFailed = PnmWriteFailed};
