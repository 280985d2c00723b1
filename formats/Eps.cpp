// Encapsulated PostScript and PostScript pages (EPS, PS).
//
// The writer makes an EPSF 2.0 page: the comment header with the bounding box in points
// (71 points an inch, frame placement in millimetres), an optional dictionary holding the
// prologue procedures the page needs, then per frame its vector objects and its raster as
// hexadecimal image data (vector/RasterPostScript.h). Every number is written with a dot.
//
// The reader is no PostScript interpreter: it scans the text for one raster image in one of two
// layouts and reads its hexadecimal data. Data it cannot decode (binary, read through a filter, or
// one procedure per colour channel) give no image rather than a wrong one.
// - Image operator layout (our pages): "width height bits" followed by a "[...]" mapping matrix
//   line, then "rlecmapimage" (8-bit indexes in run-length packets: a count byte c >= 128 before
//   c - 127 literal bytes, a smaller one before one byte repeated c + 1 times; the colour map is
//   the hex string read into /cmap), or a "{...}" procedure line followed by "image" (grey,
//   packed rows of 1, 2, 4 or 8 bits) or "colorimage" (RGB, 8 bits a channel).
// - DisplayImage layout: after the token "DisplayImage", lines of translation, scale, point
//   size, "columns rows", class (0 direct colour, 1 colour map or grey) and compression (1:
//   every packet ends with a repeat count byte, the run being count + 1 pixels). Direct colour
//   is packets of R G B; the colour map class then holds 1 and the grey depth followed by packed
//   grey rows, or 0, the colour count, the map and packets of an index.
// Width and height are limited to 1..65535; rows the data left cannot fill are not made.

#include "formats/internal/Codecs.h"
#include "formats/internal/LoadBudget.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "formats/internal/ByteSink.h"
#include "formats/internal/ByteSource.h"
#include "formats/internal/ChannelRaster.h"
#include "formats/internal/FormatConstants.h"
#include "formats/internal/OutputFile.h"
#include "formats/internal/ReadGuard.h"
#include "formats/internal/TextCharacters.h"
#include "formats/internal/TextTokens.h"
#include "raster/Palette.h"
#include "raster/PixelCode.h"
#include "raster/Raster2D.h"
#include "raster/UsageCount.h"
#include "vector/PsFormat.h"
#include "vector/PsPrologue.h"
#include "vector/RasterPostScript.h"
#include "vector/VectorGeometry.h"
#include "vector/VectorImage.h"

namespace {

// Writer codes of this family besides the shared ones.
constexpr int EpsWriteFailed = -3; // the page could not be written completely
constexpr int EpsPlacementRefused = -10; // a frame's position, size or rotation is not finite
constexpr int EpsDepthRefused = -11; // a one-channel raster of 24 bits, which shows as colour

constexpr size_t TokenBufferSize = 256;
constexpr uint32_t MaxMapEntries = 256;
constexpr uint32_t RgbBytes = 3;
constexpr int ColourBits = 24;
constexpr int HexDigitBits = 4;
// Tokens looked at from the start of an image procedure for the image operator.
constexpr int OperatorTokenLimit = 16;
// DisplayImage parameters before the size: translation x y, scale x y, point size.
constexpr int DisplayPlacementTokens = 5;

// Run-length packets: literal packets start from this count byte.
constexpr uint8_t LiteralPacket = 0x80;
constexpr size_t LiteralBias = 127; // a literal packet of count c holds c - 127 bytes

enum class DataCoding {
    Hex, // packed rows in hexadecimal
    CmapRuns, // run-length packets of 8-bit indexes, row by row
    DirectPackets, // DisplayImage R G B packets
    IndexPackets, // DisplayImage colour-map index packets
};

struct ImageLayout {
    uint32_t width = 0;
    uint32_t height = 0;
    int bits = 0; // bits per pixel: grey 1, 2, 4 or 8, colour 24
    DataCoding coding = DataCoding::Hex;
    bool counted = false; // DisplayImage packets end with a repeat count
};

bool StartsWith(std::string_view text, std::string_view start)
{
    return text.substr(0, start.size()) == start;
}

bool EndsWith(std::string_view text, std::string_view end)
{
    return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

// The PostScript text as white-space separated tokens, with the character after each token held
// back so that line ends stay visible.
class TokenScanner {
public:
    explicit TokenScanner(ByteSource& in)
        : in_(in)
    {
    }

    // The next token; false (an empty token) at the end of the data.
    bool Next()
    {
        ReadToken(in_, token_, sizeof token_, &lookAhead_);
        return token_[0] != '\0';
    }
    // The next token that does not start a comment; comments are skipped to their line end.
    bool NextCode()
    {
        while (Next()) {
            if (token_[0] != '%')
                return true;
            SkipLine();
        }
        return false;
    }
    std::string_view Token() const { return token_; }
    // True when the last token ended its line.
    bool AtLineEnd() const { return IsLineEnd(lookAhead_) || lookAhead_ == '\0'; }
    void SkipLine() { SkipToLineEnd(in_, &lookAhead_); }

    // The next code token as a whole decimal number in `low`..`high`.
    std::optional<int> NextInteger(int low, int high)
    {
        if (!NextCode())
            return std::nullopt;
        int value = 0;
        const std::string_view token = Token();
        const auto result = std::from_chars(token.data(), token.data() + token.size(), value);
        if (result.ec != std::errc() || result.ptr != token.data() + token.size() || value < low
            || value > high)
            return std::nullopt;
        return value;
    }

    // Skips the rest of a definition after its name: procedure bodies in braces and comments,
    // up to the first letter or digit outside braces, which is held back.
    void SkipDefinition()
    {
        int depth = 0;
        for (int c = static_cast<unsigned char>(lookAhead_);; c = in_.GetChar()) {
            if (c == EndOfData) {
                lookAhead_ = '\0';
                return;
            }
            if (c == '{') {
                ++depth;
            } else if (c == '}') {
                depth -= depth > 0 ? 1 : 0;
            } else if (c == '%') {
                lookAhead_ = ' ';
                SkipLine();
            } else if (depth == 0 && IsAlphanumeric(c)) {
                in_.UngetChar();
                lookAhead_ = ' ';
                return;
            }
        }
    }

    // Reads two hexadecimal digits after white space directly from the source; the scanner
    // resumes after them. Another character ends the data: from there on every byte is 0.
    uint8_t HexByte()
    {
        lookAhead_ = ' ';
        int digits[2] = {};
        for (int& digit : digits) {
            int c = stopped_ ? EndOfData : in_.GetChar();
            while (IsWhiteSpace(c))
                c = in_.GetChar();
            digit = HexDigitValue(c);
            if (digit < 0) {
                stopped_ = stopped_ || c != EndOfData;
                return 0;
            }
        }
        return static_cast<uint8_t>(digits[0] << HexDigitBits | digits[1]);
    }
    // True when a character other than a hexadecimal digit or white space ended the data.
    bool Stopped() const { return stopped_; }
    bool DataEnded() const { return stopped_ || in_.Remaining() == 0; }

private:
    ByteSource& in_;
    char token_[TokenBufferSize] = {};
    char lookAhead_ = ' ';
    bool stopped_ = false;
};

// "/cmap n": a palette of n / 3 entries, kept until the map's data are read.
Ref<APalette> MakeColourMap(TokenScanner& scanner)
{
    const std::optional<int> bytes = scanner.NextInteger(RgbBytes, RgbBytes * MaxMapEntries);
    if (!bytes)
        return {};
    Ref<APalette> palette(new Palette_8bit(static_cast<uint32_t>(*bytes) / RgbBytes));
    return palette->Data ? palette : Ref<APalette>();
}

void ReadColourMap(TokenScanner& scanner, APalette& palette)
{
    for (uint32_t i = 0; i < palette.Size; ++i) {
        PixelRGB colour;
        colour.R = scanner.HexByte();
        colour.G = scanner.HexByte();
        colour.B = scanner.HexByte();
        palette.SetRGB(i, &colour);
    }
}

bool SideOk(int side)
{
    return side >= 1 && side <= static_cast<int>(MaxDimension);
}

// After "width height bits": the mapping matrix line, then the operator that decides the data.
std::optional<ImageLayout> ReadImageOperator(TokenScanner& scanner, ImageLayout layout)
{
    if (!scanner.NextCode() || !StartsWith(scanner.Token(), "["))
        return std::nullopt;
    scanner.SkipLine();
    if (!scanner.NextCode())
        return std::nullopt;
    if (scanner.Token() == "rlecmapimage") {
        layout.coding = DataCoding::CmapRuns;
        layout.bits = CHAR_BIT;
        return layout;
    }
    if (!StartsWith(scanner.Token(), "{"))
        return std::nullopt;
    // Only one procedure reading hexadecimal data straight from the file is read: data through a
    // filter, and colorimage with a procedure for each channel ("true 3"), are refused.
    std::string previous[2]; // the two tokens before the current one
    for (int i = 0; i < OperatorTokenLimit; ++i) {
        const std::string_view token = scanner.Token();
        if (token.find("filter") != std::string_view::npos)
            return std::nullopt;
        if (token == "colorimage") {
            layout.bits *= static_cast<int>(RgbBytes);
            const bool oneProcedure = previous[0] == "false" && previous[1] == "3";
            return layout.bits == ColourBits && oneProcedure ? std::optional(layout) : std::nullopt;
        }
        if (EndsWith(token, "image"))
            return layout;
        previous[0] = std::move(previous[1]);
        previous[1] = token;
        if (!scanner.NextCode())
            return std::nullopt;
    }
    return std::nullopt;
}

bool GreyBitsOk(int bits)
{
    return bits == 1 || bits == 2 || bits == 4 || bits == CHAR_BIT;
}

// "width height bits" of the image operator layout, the width already read as `first`.
std::optional<ImageLayout> ReadImageHeader(TokenScanner& scanner, int first)
{
    const std::optional<int> height = scanner.NextInteger(1, MaxDimension);
    const std::optional<int> bits = scanner.NextInteger(1, CHAR_BIT);
    if (!SideOk(first) || !height || !bits || !GreyBitsOk(*bits))
        return std::nullopt;
    ImageLayout layout;
    layout.width = static_cast<uint32_t>(first);
    layout.height = static_cast<uint32_t>(*height);
    layout.bits = *bits;
    return ReadImageOperator(scanner, layout);
}

// The parameter lines after "DisplayImage"; a colour map is read into `palette`.
std::optional<ImageLayout> ReadDisplayImage(TokenScanner& scanner, Ref<APalette>& palette)
{
    for (int skipped = 0; skipped < DisplayPlacementTokens; ++skipped)
        if (!scanner.NextCode())
            return std::nullopt;
    const std::optional<int> width = scanner.NextInteger(1, MaxDimension);
    const std::optional<int> height = scanner.NextInteger(1, MaxDimension);
    const std::optional<int> mapped = scanner.NextInteger(0, 1);
    const std::optional<int> counted = scanner.NextInteger(0, 1);
    if (!width || !height || !mapped || !counted)
        return std::nullopt;
    ImageLayout layout;
    layout.width = static_cast<uint32_t>(*width);
    layout.height = static_cast<uint32_t>(*height);
    layout.counted = *counted == 1;
    if (*mapped == 0) {
        layout.bits = ColourBits;
        layout.coding = DataCoding::DirectPackets;
        return layout;
    }
    const std::optional<int> grey = scanner.NextInteger(0, 1);
    const std::optional<int> value = scanner.NextInteger(1, MaxMapEntries);
    if (!grey || !value)
        return std::nullopt;
    if (*grey == 1) {
        if (!GreyBitsOk(*value))
            return std::nullopt;
        layout.bits = *value;
        return layout;
    }
    palette.reset(new Palette_8bit(static_cast<uint32_t>(*value)));
    if (!palette->Data)
        return std::nullopt;
    ReadColourMap(scanner, *palette);
    layout.bits = CHAR_BIT;
    layout.coding = DataCoding::IndexPackets;
    return layout;
}

// Scans the page for the image; the colour map of our pages is read on the way.
std::optional<ImageLayout> ScanForImage(TokenScanner& scanner, Ref<APalette>& palette)
{
    while (scanner.Next()) {
        const std::string_view token = scanner.Token();
        if (token[0] == '%') {
            scanner.SkipLine();
        } else if (token[0] == '/') {
            if (token == "/cmap")
                palette = MakeColourMap(scanner);
            scanner.SkipDefinition();
        } else if (token == "cmap" && palette) {
            if (scanner.Next() && scanner.Token() == "readhexstring")
                ReadColourMap(scanner, *palette);
        } else if (token == "DisplayImage") {
            return ReadDisplayImage(scanner, palette);
        } else if (int first = 0; std::from_chars(token.data(), token.data() + token.size(), first).ptr
                   == token.data() + token.size()) {
            if (auto layout = ReadImageHeader(scanner, first))
                return layout;
        }
    }
    return std::nullopt;
}

void ReadHexRows(TokenScanner& scanner, ByteSink& sink)
{
    while (!sink.Full() && !scanner.DataEnded())
        sink.Put(scanner.HexByte());
}

// Row by row, so a packet never runs into the next row.
void ReadCmapRuns(TokenScanner& scanner, ByteSink& sink)
{
    for (size_t row = 0; row < sink.Rows() && !scanner.DataEnded(); ++row) {
        size_t left = sink.RowBytes();
        while (left > 0 && !scanner.DataEnded()) {
            const uint8_t count = scanner.HexByte();
            if (count >= LiteralPacket) {
                for (size_t i = 0; i < count - LiteralBias; ++i) {
                    const uint8_t index = scanner.HexByte();
                    if (left > 0) {
                        sink.Put(index);
                        --left;
                    }
                }
            } else {
                const size_t run = std::min<size_t>(size_t {count} + 1, left);
                sink.PutRun(scanner.HexByte(), run);
                left -= run;
            }
        }
        sink.Skip(left);
    }
}

// DisplayImage packets: a pixel of `unitBytes` bytes and, when counted, a repeat count.
void ReadPackets(
    TokenScanner& scanner, ByteSink& sink, size_t unitBytes, bool counted, const APalette* palette)
{
    uint8_t unit[RgbBytes] = {};
    while (!sink.Full() && !scanner.DataEnded()) {
        for (size_t i = 0; i < unitBytes; ++i)
            unit[i] = scanner.HexByte();
        if (palette && unit[0] >= palette->Size)
            unit[0] = 0; // an index past the map shows its first colour
        const size_t run = counted ? size_t {scanner.HexByte()} + 1 : 1;
        sink.PutRun(std::span<const uint8_t>(unit, unitBytes), run);
    }
}

Raster2DAbstract* MakeRaster(const ImageLayout& layout, uint32_t rows)
{
    const bool colour = layout.bits == ColourBits;
    return MakeChannelRaster(
        colour ? RgbChannels : GreyChannels, colour ? CHAR_BIT : layout.bits, layout.width, rows);
}

void ReadPostScript(ByteSource& in, LoadBudget& budget)
{
    TokenScanner scanner(in);
    if (!scanner.Next() || !StartsWith(scanner.Token(), "%!PS"))
        return;
    scanner.SkipLine();
    Ref<APalette> palette;
    const std::optional<ImageLayout> layout = ScanForImage(scanner, palette);
    if (!layout)
        return;
    const uint64_t rowBytes = RowBytes(layout->width, layout->bits).Value();
    Ref<Raster2DAbstract> raster(MakeRaster(*layout, 0));
    if (!raster)
        return;
    // Rows are taken as the decoded data reach them.
    RowsAsReached rows(*raster, layout->width, layout->height);
    ByteSink sink(
        rowBytes, layout->height, [&rows](size_t row) { return rows.Reach(static_cast<uint32_t>(row)); });
    switch (layout->coding) {
    case DataCoding::Hex:
        ReadHexRows(scanner, sink);
        break;
    case DataCoding::CmapRuns:
        ReadCmapRuns(scanner, sink);
        break;
    case DataCoding::DirectPackets:
        ReadPackets(scanner, sink, RgbBytes, layout->counted, nullptr);
        break;
    case DataCoding::IndexPackets:
        ReadPackets(scanner, sink, 1, layout->counted, palette.get());
        break;
    }
    // Data that stop before a whole row are not hexadecimal at all: binary, or encoded.
    if ((scanner.Stopped() && sink.Row() == 0) || !rows.Finish())
        return;
    ImageFrame& frame = budget.NextFrame();
    frame.AttachRaster(raster.get());
    frame.AttachPalette(palette.get());
}

// --- Writer ---

// Frame placement is in millimetres; the page in points of 1/71 inch.
constexpr double PointsPerMillimetre = 71 * 0.03937007874015748;
constexpr double PageWidthPoints = 612; // 8.5 x 11 inches
constexpr double PageHeightPoints = 792;
constexpr float SizeEpsilon = 1e-6f;
constexpr float SpanEpsilon = 1e-5f;
constexpr double IntegralEpsilon = 0.005;

double Points(double millimetres)
{
    return millimetres * PointsPerMillimetre;
}

bool PlacementFinite(const ImageFrame& frame)
{
    return AllFinite({frame.X, frame.Y, frame.Width, frame.Height, frame.Rotation});
}

// A raster whose kind is colour while it has one channel: its samples are not colours.
bool ColourKindOfGreyRaster(const ImageFrame& frame)
{
    return frame.GetKind() == ImageFrame::KindTrueColour && frame.Raster->GetChannels() == 1;
}

// The page box in millimetres, holding what the page marks: the rectangle each raster is drawn in
// (from X and Y, whatever the signs of the sizes, which only mirror the picture), rotated about
// its centre, and the marks of the vector objects; the first frame's centre when nothing marks.
FloatBBox PageBox(const ImageFrame& first)
{
    FloatBBox box;
    for (const ImageFrame* frame = &first; frame; frame = frame->Next.get()) {
        if (FrameHasPixels(*frame))
            ExtendBBoxRotatedRect(
                box, frame->Rotation, frame->X, frame->Y, std::fabs(frame->Width), std::fabs(frame->Height));
        FloatBBox marks; // in points
        if (frame->Vectors)
            frame->Vectors->UpdateBoundingBox(marks);
        if (!marks.IsEmpty())
            ExtendBBoxRotatedRect(box, 0, static_cast<float>(marks.MinX / PointsPerMillimetre),
                static_cast<float>(marks.MinY / PointsPerMillimetre),
                static_cast<float>((marks.MaxX - marks.MinX) / PointsPerMillimetre),
                static_cast<float>((marks.MaxY - marks.MinY) / PointsPerMillimetre));
    }
    if (box.IsEmpty()) {
        box.MinX = box.MaxX = first.X + std::fabs(first.Width) / 2;
        box.MinY = box.MaxY = first.Y + std::fabs(first.Height) / 2;
    }
    const bool atOrigin = std::fabs(box.MaxX) <= SizeEpsilon || std::fabs(box.MaxY) <= SizeEpsilon;
    const bool flat
        = std::fabs(box.MaxX - box.MinX) <= SpanEpsilon || std::fabs(box.MaxY - box.MinY) <= SpanEpsilon;
    if (!atOrigin || !flat)
        return box;
    // No usable placement: the first raster fills a letter page, its shape kept.
    double width = box.MaxX;
    double height = box.MaxY;
    if (FrameHasPixels(first)) {
        width = first.Raster->Size;
        height = first.Raster->Rows;
    }
    if (height <= SizeEpsilon)
        height = 1;
    const double scale = width / height >= PageWidthPoints / PageHeightPoints
        ? PageWidthPoints / (PointsPerMillimetre * width)
        : PageHeightPoints / (PointsPerMillimetre * height);
    box.MinX = box.MinY = 0;
    box.MaxX = static_cast<float>(width * scale);
    box.MaxY = static_cast<float>(height * scale);
    return box;
}

uint32_t PrologueFlags(const ImageFrame& first)
{
    uint32_t flags = 0;
    for (const ImageFrame* frame = &first; frame; frame = frame->Next.get()) {
        if (frame->Vectors)
            frame->Vectors->CollectPrologueFlags(flags);
        flags |= RasterPrologueFlags(frame->Raster, frame->Palette, frame->GetKind());
    }
    return flags;
}

bool Integral(double value)
{
    return std::fabs(value - std::trunc(value + 0.5)) < IntegralEpsilon;
}

String HeaderText(const char* path, const FloatBBox& box, uint32_t flags)
{
    std::string title(path);
    std::replace_if(
        title.begin(), title.end(), [](char c) { return IsLineEnd(c); }, ' ');
    const double left = Points(box.MinX);
    const double bottom = Points(box.MinY);
    const double right = Points(box.MaxX);
    const double top = Points(box.MaxY);
    String text("%!PS-Adobe-2.0 EPSF-2.0\n%%Title: ");
    text += title.c_str();
    text += "\n%%Creator: Vantrel\n";
    PsAppend(text, "%%%%BoundingBox: %2.0f %2.0f %2.0f %2.0f", std::floor(left), std::floor(bottom),
        std::ceil(right), std::ceil(top));
    if (!Integral(left) || !Integral(bottom) || !Integral(right) || !Integral(top))
        PsAppend(text, "\n%%%%HiResBoundingBox: %2.2f %2.2f %2.2f %2.2f", left, bottom, right, top);
    text += "\n%%Pages: 1\n%%DocumentFonts:\n%%EndComments\n%%EndProlog\n\n%%Page: 1 1";
    if (flags != 0) {
        text += "\n/$F2psDict 200 dict def\n$F2psDict begin\n$F2psDict /mtrx matrix put\n\n";
        text += PsPrologueText(flags);
    }
    return text;
}

bool WriteString(FILE* file, const String& text)
{
    return text.GetLength() == 0
        || std::fwrite(static_cast<const char*>(text), 1, text.GetLength(), file) == text.GetLength();
}

// One frame inside its own save level and dictionary: its vector objects (written with a copy
// of the image's state, so the frame stays as it was), then its raster.
bool WriteFrame(FILE* file, const ImageFrame& frame, const FloatBBox& box)
{
    bool written = WriteString(file,
        "\n% remember original state\n/origstate save def\n\n% build a temporary dictionary\n20 dict "
        "begin\n");
    if (frame.Vectors) {
        PsState state = frame.Vectors->State;
        state.LineCap = 0;
        state.LineJoin = 0;
        written = WriteString(file, "% ") && frame.Vectors->WritePostScript(file, &state)
            && WriteString(file, "\n") && written;
    }
    const bool unsized = std::fabs(frame.Width) < SizeEpsilon || std::fabs(frame.Height) < SizeEpsilon;
    const double centerX = unsized ? (box.MinX + box.MaxX) / 2.0 : std::fabs(frame.Width) / 2.0 + frame.X;
    const double centerY = unsized ? (box.MinY + box.MaxY) / 2.0 : std::fabs(frame.Height) / 2.0 + frame.Y;
    const double halfWidth = unsized ? (box.MaxX - box.MinX) / 2.0 : frame.Width / 2.0;
    const double halfHeight = unsized ? (box.MaxY - box.MinY) / 2.0 : frame.Height / 2.0;
    written = WriteRasterPostScript(file, frame.Raster, frame.Palette, static_cast<float>(Points(centerX)),
                  static_cast<float>(Points(centerY)), static_cast<float>(Points(halfWidth)),
                  static_cast<float>(Points(halfHeight)), frame.Rotation, frame.GetKind())
        && written;
    return WriteString(file,
               "% stop using temporary dictionary\nend\n\n% restore original state\norigstate restore\n")
        && written;
}

int WriteEps(OutputFile& out, const ImageFrame& first)
{
    if (first.IsEmpty())
        return SaveNothingToWrite;
    for (const ImageFrame* frame = &first; frame; frame = frame->Next.get()) {
        if (!PlacementFinite(*frame))
            return EpsPlacementRefused;
        if (ColourKindOfGreyRaster(*frame))
            return EpsDepthRefused;
    }
    const FloatBBox box = PageBox(first);
    if (!AllFinite({box.MinX, box.MaxX, box.MinY, box.MaxY}))
        return EpsPlacementRefused;
    const uint32_t flags = PrologueFlags(first);
    bool written = WriteString(out.get(), HeaderText(out.Path(), box, flags));
    for (const ImageFrame* frame = &first; frame; frame = frame->Next.get())
        written = WriteFrame(out.get(), *frame, box) && written;
    if (flags != 0)
        written = WriteString(out.get(), "\nend  %finish global function dictionary") && written;
    written = WriteString(out.get(), "\nshowpage\n\n%%Trailer") && written;
    return written ? SaveOk : EpsWriteFailed;
}

} // namespace

const ImageFormatHandler PostScriptFormat {.read = ReadPostScript,
    .write = WriteEps,
    .outOfMemory = static_cast<int>(EpsWriteFailed),
    .writeFailed = static_cast<int>(EpsWriteFailed)};
