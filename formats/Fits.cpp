// Flexible image transport files (FITS).
//
// A file is a run of 2880-byte blocks: a header of 80-character cards ("KEYWORD = value / note")
// ended by the card END, the data from the next block boundary padded with zeros to a whole
// block, then optional extensions laid out alike. Samples are big-endian (unless an XENDIAN card
// says otherwise, which then holds for the rest of the file); integers of 16, 32 and 64 bits are
// stored with their sign bit flipped (the value minus 2^(bits - 1)); rows run bottom row first.
//
// The reader takes two-dimensional images (grey of BITPIX 8, 16, 32, 64, -32 or -64) and
// three-dimensional colour images of BITPIX 8 or 16, as three planes on the third axis or (when
// the third axis is not 3) with the three components on the first axis, from the primary header and from
// IMAGE extensions; the last image in the file is returned. A truncated image keeps the rows its data hold.
// The writer writes one image: grey at the smallest BITPIX that holds the raster's depth, colour of up to 16
// bits per channel as three planes (opacity is left out), floats as -32 or -64.

#include "formats/internal/Codecs.h"
#include "formats/internal/LoadBudget.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>

#include "formats/ImageFormatList.h"
#include "formats/internal/ByteSource.h"
#include "formats/internal/ChannelRaster.h"
#include "formats/internal/FormatConstants.h"
#include "formats/internal/OutputFile.h"
#include "formats/internal/PaletteRows.h"
#include "formats/internal/ReadGuard.h"
#include "raster/PixelCode.h"
#include "raster/PixelLine.h"
#include "raster/Raster2D.h"
#include "raster/UsageCount.h"

namespace {

// Writer codes of this family besides the shared ones.
constexpr int FitsNoLine = -10; // the conversion line or row buffer could not be made
constexpr int FitsWriteFailed = SaveCannotOpen; // the file could not be written completely

constexpr size_t BlockBytes = 2880;
constexpr size_t CardBytes = 80;
constexpr size_t KeywordBytes = 8;
constexpr size_t FixedValueBytes = 20; // fixed-format values end in column 30
constexpr size_t MaxAxes = 4;
constexpr int64_t MaxSampleBits = 64;
constexpr uint8_t SignBit = 0x80;
constexpr int FloatDecimals = 6;

// --- Reader ---

std::string_view Trim(std::string_view text)
{
    const size_t first = text.find_first_not_of(' ');
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// A string value without its quotes and trailing blanks ("'IMAGE   '" gives "IMAGE"); other values
// as they are.
std::string_view Unquoted(std::string_view value)
{
    if (value.size() >= 2 && value.front() == '\'' && value.back() == '\'')
        return Trim(value.substr(1, value.size() - 2));
    return value;
}

struct Card {
    std::string keyword; // the non-blank characters before the first '=' or '/'
    std::string_view value; // after '=' up to '/', trimmed; quotes kept
};

Card ParseCard(std::string_view text)
{
    Card card;
    size_t i = 0;
    for (; i < text.size() && text[i] != '=' && text[i] != '/'; ++i)
        if (text[i] != ' ')
            card.keyword += text[i];
    if (i < text.size() && text[i] == '=') {
        const std::string_view rest = text.substr(i + 1);
        card.value = Trim(rest.substr(0, rest.find('/')));
    }
    return card;
}

// A whole decimal integer value (an optional sign, digits, nothing else); false otherwise.
bool ParseInteger(std::string_view text, int64_t& value)
{
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    return error == std::errc() && stop == end && !text.empty();
}

struct FitsHeader {
    bool image = true; // the primary header or an IMAGE extension
    bool simple = false;
    int64_t bitpix = 0;
    int64_t naxis = 0;
    std::array<int64_t, MaxAxes> axes = {};
    int64_t pcount = 0;
    int64_t gcount = 1;
    bool extend = false;
    bool valid = true; // every size card held a usable number
};

// Applies one card to the header; the byte order lives across headers. True for END.
bool ApplyCard(const Card& card, FitsHeader& header, bool& bigEndian)
{
    const std::string& key = card.keyword;
    const auto integer = [&](int64_t& field) {
        if (!ParseInteger(card.value, field))
            header.valid = false;
    };
    if (key == "END")
        return true;
    if (key == "SIMPLE")
        header.simple = card.value.starts_with('T');
    else if (key == "XTENSION")
        header.image = Unquoted(card.value) == "IMAGE";
    else if (key == "BITPIX")
        integer(header.bitpix);
    else if (key == "NAXIS")
        integer(header.naxis);
    else if (key.size() == 6 && key.starts_with("NAXIS") && key[5] >= '1'
        && key[5] < static_cast<char>('1' + MaxAxes))
        integer(header.axes[static_cast<size_t>(key[5] - '1')]);
    else if (key == "PCOUNT")
        integer(header.pcount);
    else if (key == "GCOUNT")
        integer(header.gcount);
    else if (key == "EXTEND")
        header.extend = card.value.starts_with('T');
    else if (key == "XENDIAN")
        bigEndian = Unquoted(card.value) == "BIG";
    return false;
}

bool SupportedBitpix(int64_t bitpix)
{
    return bitpix == 8 || bitpix == 16 || bitpix == 32 || bitpix == 64 || bitpix == -32 || bitpix == -64;
}

// Bytes of the data after the header: |BITPIX| / 8 x GCOUNT x (PCOUNT + the product of the axes),
// the first axis counting as 1 when 0 and axes below 1 skipped. Invalid for unusable headers.
CheckedSize DataBytes(const FitsHeader& header)
{
    if (!header.valid || header.naxis < 0 || header.naxis > static_cast<int64_t>(MaxAxes)
        || header.bitpix % 8 != 0 || header.bitpix < -MaxSampleBits || header.bitpix > MaxSampleBits)
        return CheckedSize::FromSigned(-1);
    if (header.naxis == 0)
        return 0;
    CheckedSize samples = 1;
    for (size_t n = 0; n < static_cast<size_t>(header.naxis); ++n) {
        const int64_t length = n == 0 && header.axes[n] == 0 ? 1 : header.axes[n];
        if (length >= 1)
            samples = samples * static_cast<uint64_t>(length);
    }
    return CheckedSize::FromSigned(std::abs(header.bitpix) / 8) * CheckedSize::FromSigned(header.gcount)
        * (CheckedSize::FromSigned(header.pcount) + samples);
}

// File samples of `bitpix` to the raster's native form, in place.
void FileToNative(uint8_t* samples, size_t count, int bitpix, bool bigEndian)
{
    const size_t sampleBytes = static_cast<size_t>(std::abs(bitpix)) / 8;
    if (sampleBytes == 1)
        return;
    if (bitpix > 0)
        for (size_t i = 0; i < count; ++i)
            samples[i * sampleBytes + (bigEndian ? 0 : sampleBytes - 1)] ^= SignBit;
    if (bigEndian)
        SwapSampleBytes(samples, count, static_cast<uint32_t>(sampleBytes));
}

// Where a three-axis image keeps its colour components.
enum class ColourAxis { None, First, Third };

ColourAxis ColourAxisOf(const FitsHeader& header)
{
    if (header.naxis != 3 || (header.bitpix != 8 && header.bitpix != 16))
        return ColourAxis::None;
    // Three planes come first: an image of them 3 pixels wide has 3 entries on both axes.
    if (header.axes[2] == RgbChannels)
        return ColourAxis::Third;
    return header.axes[0] == RgbChannels ? ColourAxis::First : ColourAxis::None;
}

// Reads a colour image stored as three planes (all of red, then green, then blue) into `raster`,
// whose rows are the bottom `raster.Rows` rows of each plane of `height` rows.
bool ReadPlanes(ByteSource& in, Raster2DAbstract& raster, int64_t height, int bitpix, bool bigEndian)
{
    const size_t sampleBytes = static_cast<size_t>(bitpix) / 8;
    const size_t rowBytes = raster.Size * sampleBytes;
    const uint64_t planeBytes = rowBytes * static_cast<uint64_t>(height);
    const uint64_t dataStart = in.Position();
    Buffer<uint8_t> plane(rowBytes);
    for (size_t c = 0; c < RgbChannels; ++c) {
        if (!in.Seek(dataStart + c * planeBytes))
            return false;
        for (uint32_t i = 0; i < raster.Rows; ++i) {
            in.Read(plane.data(), rowBytes);
            FileToNative(plane.data(), raster.Size, bitpix, bigEndian);
            uint8_t* row = raster.GetRow(raster.Rows - 1 - i);
            for (size_t x = 0; x < raster.Size; ++x)
                std::memcpy(
                    row + (x * RgbChannels + c) * sampleBytes, plane.data() + x * sampleBytes, sampleBytes);
        }
    }
    return true;
}

// Reads the image the header describes from its data, which start at the read position, into
// `frame` in place of its raster; nothing for data that hold no image of ours.
void ReadImage(
    ByteSource& in, const FitsHeader& header, bool bigEndian, ImageFrame& frame, LoadBudget& budget)
{
    if (!header.image || !SupportedBitpix(header.bitpix))
        return;
    const int bitpix = static_cast<int>(header.bitpix);
    const ColourAxis axis = ColourAxisOf(header);
    if (header.naxis != 2 && axis == ColourAxis::None)
        return;
    const int64_t width = axis == ColourAxis::First ? header.axes[1] : header.axes[0];
    const int64_t height = axis == ColourAxis::First ? header.axes[2] : header.axes[1];
    const uint32_t components = axis == ColourAxis::None ? GreyChannels : RgbChannels;
    const int bitsPerPixel = static_cast<int>(components) * bitpix;
    const CheckedSize rowBytes = RowBytes(width, bitsPerPixel);
    if (!budget.PictureFits(width, height, bitsPerPixel))
        return;
    // Only the rows the data hold are made: the bottom rows of a cut image; of planes, the rows
    // the last plane holds.
    const uint64_t sourceRowBytes
        = axis == ColourAxis::Third ? rowBytes.Value() / RgbChannels : rowBytes.Value();
    uint64_t held = in.Remaining();
    if (axis == ColourAxis::Third && held != ByteSource::UnknownSize) {
        const uint64_t otherPlanes = sourceRowBytes * static_cast<uint64_t>(height) * (RgbChannels - 1);
        held = held > otherPlanes ? held - otherPlanes : 0;
    }
    const uint32_t rows = RowsFromData(held, sourceRowBytes, static_cast<uint32_t>(height));
    if (rows == 0)
        return;
    const auto w = static_cast<uint32_t>(width);
    Ref<Raster2DAbstract> raster(MakeChannelRaster(components, bitpix, w, rows));
    if (!raster || !raster->RowData)
        return;
    if (axis == ColourAxis::Third) {
        if (!ReadPlanes(in, *raster, height, bitpix, bigEndian))
            return;
    } else {
        for (uint32_t i = 0; i < rows; ++i) {
            uint8_t* row = raster->GetRow(rows - 1 - i);
            in.Read(row, rowBytes.Value());
            FileToNative(row, static_cast<size_t>(w) * components, bitpix, bigEndian);
        }
    }
    frame.AttachRaster(raster.get());
}

void ReadFile(ByteSource& in, LoadBudget& budget)
{
    // A later image of the file takes the place of an earlier one.
    ImageFrame& frame = budget.NextFrame();
    bool bigEndian = true;
    bool primary = true;
    FitsHeader header;
    Buffer<char> block(BlockBytes);
    while (in.Read(block.data(), BlockBytes)) {
        bool ended = false;
        for (size_t at = 0; at < BlockBytes && !ended; at += CardBytes)
            ended = ApplyCard(ParseCard(std::string_view(block.data() + at, CardBytes)), header, bigEndian);
        if (primary && !(header.simple && header.bitpix != 0))
            return;
        if (!ended)
            continue;
        const CheckedSize dataBytes = DataBytes(header);
        if (!dataBytes.Valid())
            return;
        const uint64_t dataStart = in.Position();
        if (header.naxis > 0)
            ReadImage(in, header, bigEndian, frame, budget);
        const CheckedSize next = CheckedSize(dataStart) + CheckedSize(dataBytes.Value() + BlockBytes - 1);
        if (!next.Valid() || !in.Seek(next.Value() / BlockBytes * BlockBytes))
            return;
        if (primary && !header.extend)
            return;
        primary = false;
        header = FitsHeader();
    }
}

// --- Writer ---

// One card: the keyword in columns 1-8, "= " and the value right-justified to column 30.
std::string ValueCard(std::string_view keyword, std::string_view value)
{
    std::string card(keyword);
    card.resize(KeywordBytes, ' ');
    card += "= ";
    if (value.size() < FixedValueBytes)
        card.append(FixedValueBytes - value.size(), ' ');
    card += value;
    card.resize(CardBytes, ' ');
    return card;
}

std::string TextCard(std::string_view text)
{
    std::string card(text.substr(0, CardBytes));
    card.resize(CardBytes, ' ');
    return card;
}

// A real value in fixed notation with six decimals, or, when that does not fit the value field,
// in the shortest exponent form that reads back as the sample (of single precision when
// `single`); independent of the locale.
std::string RealText(double value, bool single)
{
    std::array<char, 64> text {};
    char* const last = text.data() + text.size();
    auto result = std::to_chars(text.data(), last, value, std::chars_format::fixed, FloatDecimals);
    if (result.ec != std::errc() || static_cast<size_t>(result.ptr - text.data()) > FixedValueBytes)
        result = single
            ? std::to_chars(text.data(), last, static_cast<float>(value), std::chars_format::scientific)
            : std::to_chars(text.data(), last, value, std::chars_format::scientific);
    std::string out(text.data(), result.ptr);
    std::replace(out.begin(), out.end(), 'e', 'E');
    return out;
}

// How the raster goes into the file.
struct FitsLayout {
    int bitpix = 0;
    uint32_t components = GreyChannels;
    bool throughLine = false; // rows are converted through a line of the file's sample type
};

FitsLayout LayoutFor(const ImageFrame& frame)
{
    const Raster2DAbstract& raster = *frame.Raster;
    const int bits = raster.GetBitsPerPixel();
    const uint32_t channels = raster.GetChannels();
    const auto direct = [&](int bitpix, uint32_t components) {
        return bits == bitpix * static_cast<int>(components) && channels == components;
    };
    FitsLayout layout;
    if (frame.GetKind() == ImageFrame::KindPalette) { // the palette's colours
        layout.bitpix = 8;
        layout.components = RgbChannels;
        layout.throughLine = true;
        return layout;
    }
    if (channels >= RgbChannels && bits > 0 && bits / channels <= 16) {
        layout.bitpix = bits / channels <= 8 ? 8 : 16;
        layout.components = RgbChannels;
        layout.throughLine = !direct(layout.bitpix, RgbChannels);
        return layout;
    }
    if (bits < 0)
        layout.bitpix = channels == 1 ? bits : -32;
    else
        layout.bitpix = bits <= 8 ? 8 : bits <= 16 ? 16 : bits <= 32 ? 32 : 64;
    layout.throughLine = !direct(layout.bitpix, 1);
    return layout;
}

// The smallest and largest finite float samples of the raster, or 0 and 0 without any.
std::pair<double, double> FloatExtremes(Raster2DAbstract& raster, Raster1DAbstract* line)
{
    double low = std::numeric_limits<double>::infinity();
    double high = -low;
    for (uint32_t y = 0; y < raster.Rows; ++y) {
        Raster1DAbstract* source = raster.SelectRow(y);
        if (line && source) {
            line->SetLine(source);
            source = line;
        }
        for (uint32_t x = 0; source && x < raster.Size; ++x) {
            const double value = source->GetValueD(x);
            if (std::isfinite(value)) {
                low = std::min(low, value);
                high = std::max(high, value);
            }
        }
    }
    return low <= high ? std::pair(low, high) : std::pair(0.0, 0.0);
}

std::string HeaderBlock(Raster2DAbstract& raster, const FitsLayout& layout, Raster1DAbstract* line)
{
    std::string header = ValueCard("SIMPLE", "T") + ValueCard("BITPIX", std::to_string(layout.bitpix));
    const std::string width = std::to_string(raster.Size);
    const std::string height = std::to_string(raster.Rows);
    if (layout.components == RgbChannels)
        header += ValueCard("NAXIS", "3") + ValueCard("NAXIS1", width) + ValueCard("NAXIS2", height)
            + ValueCard("NAXIS3", "3");
    else
        header += ValueCard("NAXIS", "2") + ValueCard("NAXIS1", width) + ValueCard("NAXIS2", height);
    if (layout.bitpix < 0) {
        const auto [low, high] = FloatExtremes(raster, line);
        const bool single = layout.bitpix == -32;
        header += ValueCard("DATAMIN", RealText(low, single)) + ValueCard("DATAMAX", RealText(high, single));
    } else {
        const unsigned __int128 full = (static_cast<unsigned __int128>(1) << layout.bitpix) - 1;
        header
            += ValueCard("DATAMIN", "0") + ValueCard("DATAMAX", std::to_string(static_cast<uint64_t>(full)));
        if (layout.bitpix > 8)
            header += ValueCard("BZERO", std::to_string(uint64_t {1} << (layout.bitpix - 1)));
    }
    header += TextCard("HISTORY Created by Pelorin.") + TextCard("END");
    header.resize(BlockBytes, ' ');
    return header;
}

// Native samples to the file's big-endian form, in place.
void NativeToFile(uint8_t* samples, size_t count, int bitpix)
{
    const size_t sampleBytes = static_cast<size_t>(std::abs(bitpix)) / 8;
    SwapSampleBytes(samples, count, static_cast<uint32_t>(sampleBytes));
    if (bitpix > 8)
        for (size_t i = 0; i < count; ++i)
            samples[i * sampleBytes] ^= SignBit;
}

int WriteFits(OutputFile& file, const ImageFrame& frame)
{
    Raster2DAbstract* raster = frame.Raster;
    if (!raster || raster->Size == 0 || raster->Rows == 0)
        return SaveNothingToWrite;
    const FitsLayout layout = LayoutFor(frame);
    Ref<Raster1DAbstract> line;
    if (layout.throughLine) {
        line.reset(MakeChannelLine(layout.components, layout.bitpix, raster->Size));
        if (!line || !line->Data)
            return FitsNoLine;
    }
    const size_t sampleBytes = static_cast<size_t>(std::abs(layout.bitpix)) / 8;
    const size_t components = static_cast<size_t>(layout.components);
    const size_t planeRowBytes = raster->Size * sampleBytes;
    Buffer<uint8_t> bytes(planeRowBytes);
    ColourRows rows(frame, line.get());
    if (!rows.Ready())
        return FitsNoLine;
    const std::string header = HeaderBlock(*raster, layout, line.get());
    file.Write(header);
    // Colour goes plane by plane: all of red, then green, then blue.
    for (size_t c = 0; c < components; ++c)
        for (uint32_t i = 0; i < raster->Rows; ++i) {
            const uint32_t y = raster->Rows - 1 - i;
            const uint8_t* row = rows.Load(y);
            if (!row)
                std::fill(bytes.begin(), bytes.end(), 0);
            for (size_t x = 0; row && x < raster->Size; ++x)
                std::memcpy(
                    bytes.data() + x * sampleBytes, row + (x * components + c) * sampleBytes, sampleBytes);
            NativeToFile(bytes.data(), raster->Size, layout.bitpix);
            file.Write(bytes.data(), planeRowBytes);
        }
    const size_t dataBytes = planeRowBytes * raster->Rows * components;
    const Buffer<uint8_t> padding((BlockBytes - dataBytes % BlockBytes) % BlockBytes);
    file.Write(padding.data(), padding.size());
    return SaveOk;
}

} // namespace

const ImageFormatHandler FitsFormat {
    .read = ReadFile, .write = WriteFits, .outOfMemory = FitsNoLine, .writeFailed = FitsWriteFailed};
