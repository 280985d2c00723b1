// Images as text, both under ".TXT":
// - plain: a matrix of decimal numbers, one raster row per line of at least two numbers, grey
//   samples (a float raster when a number has a non-zero fraction). Numbers are separated by any
//   character but a letter, ':', ';', a line end, NUL or a byte above 0x7F; ';' after the numbers
//   starts a comment; a line without numbers ends an image, so blocks are frames of a chain.
//   Signs are never read. A letter, NUL or a byte above 0x7F anywhere, or ':' after numbers, ends
//   the reading; the image under way is then dropped.
// - gm: one line per pixel, "x,y: (r,g,b) #hex", read into RGB, or into RGBA when a pixel has a
//   fourth value, its opacity (the others are then opaque); a line with x = y = 0 after the
//   first pixel starts the next image; '#' before the first digit starts a comment line. A pixel
//   with a negative coordinate lies outside the picture: it is read and dropped.
// Sizes are counted in 16 bits. A raster may be larger than the values the file gives (the rest
// is zero), but not more than SparseLimit times: a few bytes of text never make a huge raster.

#include "formats/internal/Codecs.h"
#include "formats/internal/LoadBudget.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>

#include "formats/internal/ByteSource.h"
#include "formats/internal/ChannelRaster.h"
#include "formats/internal/FormatConstants.h"
#include "formats/internal/OutputFile.h"
#include "formats/internal/ReadGuard.h"
#include "formats/internal/TextCharacters.h"
#include "formats/internal/TextTokens.h"
#include "raster/ImageFilters.h"
#include "raster/Palette.h"
#include "raster/PixelCode.h"
#include "raster/Raster2D.h"
#include "raster/UsageCount.h"

namespace {

constexpr uint64_t SparseLimit = 64; // raster pixels allowed per value read
// Characters a line may take: MaxDimension numbers of up to 63 characters and a separator each. A
// longer line ends the reading as soon as it passes the cap.
constexpr uint64_t MaxLineBytes = uint64_t {MaxDimension} * 64;
constexpr uint32_t MaxChannel = 65535;
constexpr uint32_t ByteMax = 255;
constexpr int HighByte = 0x80;

// A character that ends the whole reading wherever it stands.
bool EndsReading(int c)
{
    return c == 0 || IsLetter(c) || c >= HighByte;
}

// Whether a raster of this size may be made for `values` values read.
bool RasterFitsValues(uint64_t width, uint64_t height, uint64_t values)
{
    const CheckedSize allowed = CheckedSize(values) * SparseLimit;
    return allowed.Valid() && (CheckedSize(width) * height).AtMost(allowed.Value());
}

// --- Plain ---

struct PlainNumber {
    uint32_t integer = 0; // saturated
    bool fraction = false; // a non-zero fractional part
    double value = 0;
};

enum class ImageEnd { Complete, EndOfData, Abort };

// Reads one number whose first digit is c; c is left on the character after it.
PlainNumber ReadPlainNumber(ByteSource& in, int& c)
{
    const DecimalNumber decimal = ReadDecimal(in, c, DecimalForm::Fixed);
    return {static_cast<uint32_t>(std::min<uint64_t>(decimal.integer, UINT32_MAX)), decimal.fraction,
        decimal.value};
}

// Walks the lines of one image from the read position and hands every row (a line of at least
// two numbers) to `row`.
ImageEnd WalkPlainImage(ByteSource& in, const std::function<void(const Buffer<PlainNumber>&)>& row)
{
    uint32_t rows = 0;
    Buffer<PlainNumber> numbers;
    for (;;) {
        // Before the first number of a line.
        int c = in.GetChar();
        while (!IsDigit(c)) {
            if (c == EndOfData)
                return rows > 0 ? ImageEnd::Complete : ImageEnd::EndOfData;
            if (EndsReading(c))
                return ImageEnd::Abort;
            if (IsLineEnd(c) && rows > 0)
                return ImageEnd::Complete;
            c = in.GetChar();
        }
        // The numbers of the line, until a cap is passed.
        numbers.clear();
        const uint64_t lineStart = in.Position();
        const auto withinLine = [&] { return in.Position() - lineStart <= MaxLineBytes; };
        for (;;) {
            numbers.push_back(ReadPlainNumber(in, c));
            if (numbers.size() > MaxDimension)
                return ImageEnd::Abort;
            while (!IsDigit(c) && c != EndOfData && !IsLineEnd(c) && c != ';' && c != ':' && !EndsReading(c)
                && withinLine())
                c = in.GetChar();
            if (!withinLine())
                return ImageEnd::Abort;
            if (!IsDigit(c))
                break;
        }
        if (c == ':' || (c != EndOfData && EndsReading(c)))
            return ImageEnd::Abort;
        if (c == ';')
            while (c != EndOfData && !IsLineEnd(c) && withinLine())
                c = in.GetChar();
        if (!withinLine())
            return ImageEnd::Abort;
        if (c == '\r' && in.GetChar() != '\n')
            in.UngetChar(); // a CR LF pair ends one line
        if (numbers.size() >= 2) {
            if (++rows > MaxDimension)
                return ImageEnd::Abort;
            row(numbers);
        }
        if (c == EndOfData)
            return rows > 0 ? ImageEnd::Complete : ImageEnd::EndOfData;
    }
}

int PlainPixelCode(uint32_t largest, bool fraction)
{
    return fraction ? GreyDoubleCode : SmallestGreyCodeFor(largest);
}

void ReadPlainChain(ByteSource& in, LoadBudget& budget)
{
    for (;;) {
        const uint64_t start = in.Position();
        uint32_t height = 0;
        size_t width = 0;
        uint64_t values = 0;
        uint32_t largest = 0;
        bool fraction = false;
        const ImageEnd end = WalkPlainImage(in, [&](const Buffer<PlainNumber>& numbers) {
            ++height;
            width = std::max(width, numbers.size());
            values += numbers.size();
            for (const PlainNumber& number : numbers) {
                largest = std::max(largest, number.integer);
                fraction = fraction || number.fraction;
            }
        });
        if (end != ImageEnd::Complete)
            return;
        const uint64_t next = in.Position();
        const int code = PlainPixelCode(largest, fraction);
        if (!RasterFitsValues(width, height, values)
            || !budget.PictureFits(
                static_cast<int64_t>(width), height, code == GreyDoubleCode ? -64 : code - GreyCodeBase))
            return;
        Ref<Raster2DAbstract> raster(MakeRaster2D(code, static_cast<uint32_t>(width), height));
        if (!raster || !raster->RowData || !in.Seek(start))
            return;
        uint32_t y = 0;
        WalkPlainImage(in, [&](const Buffer<PlainNumber>& numbers) {
            uint8_t* row = raster->GetRow(y++);
            for (uint32_t x = 0; x < numbers.size(); ++x)
                if (fraction)
                    raster->SetValueRawD(row, x, numbers[x].value);
                else
                    raster->SetValueRaw(row, x, numbers[x].integer);
        });
        budget.NextFrame().AttachRaster(raster.get());
        if (!in.Seek(next))
            return;
    }
}

// --- Gm ---

struct GmPixel {
    uint32_t x = 0;
    uint32_t y = 0;
    bool outside = false; // a negative coordinate: the pixel lies outside the picture
    std::array<uint32_t, 3> rgb = {};
    std::optional<uint32_t> opacity; // a fourth value
};

enum class GmLine { Pixel, EndOfData, Abort };

// Characters a pixel or comment line may take; a longer one ends the reading as soon as it passes.
constexpr uint64_t MaxGmLineBytes = 4096;

// Where a pixel line starts, to stop it once it is too long.
class GmLineStart {
public:
    explicit GmLineStart(const ByteSource& in)
        : in_(in)
        , start_(in.Position())
    {
    }
    void Restart() { start_ = in_.Position(); }
    uint64_t Position() const { return start_; }
    bool TooLong() const { return in_.Position() - start_ > MaxGmLineBytes; }

private:
    const ByteSource& in_;
    uint64_t start_;
};

// Reads decimal digits at c, saturating just above MaxChannel; c is left after them.
uint32_t ReadGmNumber(ByteSource& in, int& c)
{
    return static_cast<uint32_t>(
        std::min<uint64_t>(ReadDecimal(in, c, DecimalForm::Digits).integer, MaxChannel + 1));
}

// Skips to the character `mark` on the same line (c is left on the character after it); false
// at a line end, the end of the data or past the line's cap.
bool SkipTo(ByteSource& in, int& c, int mark, const GmLineStart& line)
{
    while (c != mark) {
        if (c == EndOfData || IsLineEnd(c) || line.TooLong())
            return false;
        c = in.GetChar();
    }
    c = in.GetChar();
    return true;
}

// Reads the next pixel line, skipping empty and comment lines; `lineStart` is where it starts.
GmLine ReadGmLine(ByteSource& in, GmPixel& pixel, uint64_t& lineStart)
{
    GmLineStart line(in);
    int c = in.GetChar();
    bool negative = false; // a '-' just before the first digit
    while (!IsDigit(c)) {
        if (c == EndOfData)
            return GmLine::EndOfData;
        if (EndsReading(c))
            return GmLine::Abort;
        if (c == '#')
            while (c != EndOfData && !IsLineEnd(c) && !line.TooLong())
                c = in.GetChar();
        if (line.TooLong())
            return GmLine::Abort;
        if (IsLineEnd(c))
            line.Restart();
        negative = c == '-';
        c = in.GetChar();
    }
    pixel.x = ReadGmNumber(in, c);
    pixel.outside = negative && pixel.x > 0;
    if (!SkipTo(in, c, ',', line))
        return GmLine::Abort;
    negative = c == '-';
    if (negative)
        c = in.GetChar();
    pixel.y = ReadGmNumber(in, c);
    pixel.outside = pixel.outside || (negative && pixel.y > 0);
    if (!SkipTo(in, c, ':', line) || !SkipTo(in, c, '(', line))
        return GmLine::Abort;
    const auto skipToDigit = [&] {
        while (!IsDigit(c) && c != ',' && c != ')' && c != EndOfData && !IsLineEnd(c) && !line.TooLong())
            c = in.GetChar();
    };
    for (size_t channel = 0; channel < pixel.rgb.size(); ++channel) {
        if (channel > 0 && !SkipTo(in, c, ',', line))
            return GmLine::Abort;
        skipToDigit();
        pixel.rgb[channel] = ReadGmNumber(in, c);
    }
    if (c == ',') {
        c = in.GetChar();
        skipToDigit();
        if (IsDigit(c))
            pixel.opacity = ReadGmNumber(in, c);
    }
    if (!SkipTo(in, c, ')', line))
        return GmLine::Abort;
    while (c != EndOfData && !IsLineEnd(c) && !line.TooLong())
        c = in.GetChar();
    lineStart = line.Position();
    return line.TooLong() ? GmLine::Abort : GmLine::Pixel;
}

// Walks the pixel lines of one image from its start; `next` is where the next image starts, 0
// when none does. False when the reading must end without this image.
bool WalkGmImage(ByteSource& in, uint64_t& next, const std::function<void(const GmPixel&)>& visit)
{
    next = 0;
    bool first = true;
    for (;;) {
        GmPixel pixel;
        uint64_t lineStart = 0;
        const GmLine line = ReadGmLine(in, pixel, lineStart);
        if (line == GmLine::Abort)
            return false;
        if (line == GmLine::EndOfData)
            return !first;
        if (pixel.x == 0 && pixel.y == 0 && !first) {
            next = lineStart;
            return true;
        }
        if (pixel.x > MaxDimension || pixel.y > MaxDimension)
            return false;
        first = false;
        if (!pixel.outside)
            visit(pixel);
    }
}

void ReadGmChain(ByteSource& in, LoadBudget& budget)
{
    for (uint64_t start = in.Position();;) {
        uint32_t width = 0;
        uint32_t height = 0;
        uint32_t largest = 0;
        uint64_t values = 0;
        uint64_t next = 0;
        bool withOpacity = false;
        if (!WalkGmImage(in, next, [&](const GmPixel& pixel) {
                width = std::max(width, pixel.x + 1);
                height = std::max(height, pixel.y + 1);
                largest = std::max(
                    {largest, pixel.rgb[0], pixel.rgb[1], pixel.rgb[2], pixel.opacity.value_or(0)});
                withOpacity = withOpacity || pixel.opacity;
                ++values;
            }))
            return;
        const int code = largest > ByteMax ? Rgb16Code : Rgb8Code;
        const uint32_t channels = withOpacity ? RgbaChannels : RgbChannels;
        if (largest > MaxChannel || !RasterFitsValues(width, height, values)
            || !budget.PictureFits(width, height, static_cast<int>(channels) * (code - ColourCodeBase)))
            return;
        // The RGB class, not the channel factory: the samples are set by component.
        Ref<Raster2DAbstractRGB> raster(
            withOpacity ? MakeRaster2DRGBA(code, width, height) : MakeRaster2DRGB(code, width, height));
        if (!raster || !raster->RowData || !in.Seek(start))
            return;
        // Pixels without a fourth value are opaque.
        const uint32_t opaque = code == Rgb16Code ? MaxChannel : ByteMax;
        uint64_t ignored = 0;
        WalkGmImage(in, ignored, [&](const GmPixel& pixel) {
            for (uint32_t channel = 0; channel < 3; ++channel)
                raster->SetPixelComponent(channels * pixel.x + channel, pixel.y, pixel.rgb[channel]);
            if (withOpacity)
                raster->SetPixelComponent(channels * pixel.x + 3, pixel.y, pixel.opacity.value_or(opaque));
        });
        budget.NextFrame().AttachRaster(raster.get());
        if (next == 0 || !in.Seek(next))
            return;
        start = next;
    }
}

// --- Writers ---

bool FitsCounts(const Raster2DAbstract& raster)
{
    return raster.Size > 0 && raster.Rows > 0 && raster.Size <= MaxDimension && raster.Rows <= MaxDimension;
}

// A sample as text: integers in decimal, floats in the shortest fixed notation that reads back
// exactly (the reader takes no exponent and no sign).
std::string SampleText(const Raster1DAbstract& line, uint32_t x)
{
    const int bits = line.GetBitsPerPixel();
    if (bits > 0 && bits <= 32)
        return std::to_string(line.GetValue(x));
    std::array<char, 512> text {};
    const auto result
        = std::to_chars(text.data(), text.data() + text.size(), line.GetValueD(x), std::chars_format::fixed);
    return std::string(text.data(), result.ec == std::errc() ? result.ptr : text.data());
}

int WritePlain(OutputFile& file, const ImageFrame& chain)
{
    const ImageFrame* first = &chain;
    while (first && !(first->Raster && first->Raster->Size > 0))
        first = first->Next.get();
    if (!first)
        return SaveNothingToWrite;
    for (const ImageFrame* frame = first; frame; frame = frame->Next.get())
        if (frame->Raster && !FitsCounts(*frame->Raster))
            return SaveNothingToWrite;
    std::string text;
    for (const ImageFrame* frame = first; frame; frame = frame->Next.get()) {
        if (!frame->Raster)
            continue;
        // A palette picture is written as the grey of its colours.
        ImageFrame samples(*frame, false);
        if (samples.GetKind() == ImageFrame::KindPalette)
            ConvertToGrey(samples);
        Raster2DAbstract* raster = samples.Raster;
        if (frame != first)
            file.Write("\n");
        for (uint32_t y = 0; y < raster->Rows; ++y) {
            const Raster1DAbstract* line = raster->SelectRow(y);
            text.clear();
            for (uint32_t x = 0; x < raster->Size; ++x)
                text += (line ? SampleText(*line, x) : std::string("0")) + " ";
            file.Write(text + "\n");
        }
    }
    return SaveOk;
}

std::string Hex(uint64_t value, int digits)
{
    std::array<char, 24> text {};
    std::snprintf(text.data(), text.size(), "%0*llX", digits, static_cast<unsigned long long>(value));
    return text.data();
}

// One pixel line: "x,y: (r,g,b) #hex" or, with alpha, "x,y: (r,g,b,a) #hex", the hex field two
// digits a channel for 8-bit channels, four for 16-bit ones.
std::string GmLineText(uint32_t x, uint32_t y, const PixelRGB& pixel, bool wide, bool alpha)
{
    std::string numbers
        = std::to_string(pixel.R) + "," + std::to_string(pixel.G) + "," + std::to_string(pixel.B);
    std::string hex = Hex(pixel.R, wide ? 4 : 2) + Hex(pixel.G, wide ? 4 : 2) + Hex(pixel.B, wide ? 4 : 2);
    if (alpha) {
        numbers += ',';
        numbers += std::to_string(pixel.A);
        hex += Hex(pixel.A, wide ? 4 : 2);
    }
    return std::to_string(x) + "," + std::to_string(y) + ": (" + numbers + ") #" + hex + "\n";
}

// Writes one frame's pixels. Palette pictures take each sample's palette colour; all others go
// through an RGB line (RGBA when the raster has alpha) of 8-bit channels or, for integer channels
// wider than 8 bits and for floats, 16-bit channels.
void WriteGmFrame(OutputFile& file, const ImageFrame& frame)
{
    Raster2DAbstract& raster = *frame.Raster;
    const bool palette = frame.GetKind() == ImageFrame::KindPalette;
    const int bits = raster.GetBitsPerPixel();
    const bool alpha = raster.GetChannels() > 3;
    const bool wide = palette ? frame.Palette->GetBitsPerPixel() > 3 * CHAR_BIT
                              : bits < 0 || bits / raster.GetChannels() > CHAR_BIT;
    Ref<Raster1DAbstract> line;
    if (!palette)
        line = Ref<Raster1DAbstract>(
            MakeChannelLine(alpha ? RgbaChannels : RgbChannels, wide ? 2 * CHAR_BIT : CHAR_BIT, raster.Size));
    if (!palette && (!line || !line->Data))
        return;
    // The header line other programs' readers of pixel lists require; ours takes it for a comment.
    std::string text = "# ImageMagick pixel enumeration: " + std::to_string(raster.Size) + ","
        + std::to_string(raster.Rows) + (wide ? ",65535," : ",255,") + (alpha ? "srgba\n" : "srgb\n");
    file.Write(text);
    for (uint32_t y = 0; y < raster.Rows; ++y) {
        const Raster1DAbstract* row = raster.SelectRow(y);
        if (line && row)
            line->SetLine(row);
        text.clear();
        for (uint32_t x = 0; x < raster.Size; ++x) {
            PixelRGB pixel;
            if (palette && row)
                frame.Palette->GetRGB(row->GetValue(x), &pixel);
            else if (line && row)
                line->GetRGB(x, &pixel);
            text += GmLineText(x, y, pixel, wide, alpha);
        }
        file.Write(text);
    }
    file.Write("\n");
}

int WriteGm(OutputFile& file, const ImageFrame& chain)
{
    if (!chain.Raster)
        return SaveNothingToWrite;
    for (const ImageFrame* frame = &chain; frame; frame = frame->Next.get())
        if (frame->Raster && !FitsCounts(*frame->Raster))
            return SaveNothingToWrite;
    for (const ImageFrame* frame = &chain; frame; frame = frame->Next.get())
        if (frame->Raster)
            WriteGmFrame(file, *frame);
    return SaveOk;
}

} // namespace

const ImageFormatHandler PlainTextFormat {.read = ReadPlainChain, .write = WritePlain};

const ImageFormatHandler GmTextFormat {.read = ReadGmChain, .write = WriteGm};
