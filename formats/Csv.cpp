// Images as text tables of numbers (CSV): one line per image row, one number per pixel.
//
// Numbers are an optional '-', decimal digits, optionally '.' and digits, optionally an exponent
// ('e' or 'E', an optional sign, digits); blanks, tabs, commas and other punctuation separate
// them, and ';' starts a comment that runs to the line end. A line without numbers is no row.
// A letter, a NUL byte, a byte above 128, or a ':' after a number on its line marks a file that
// is no table: no image. The reader picks the smallest grey depth that holds the largest number,
// or 64-bit float samples when a number is negative, has a fraction or an exponent; numbers are
// read with a dot whatever the locale; beyond the range of a double they read as the largest one,
// below it as 0 or the nearest denormal. Missing numbers at a row's end leave zeros.
//
// The writer writes grey samples: integers in decimal, floats in the shortest form that reads
// back to the same value, separated by ", ".

#include "formats/internal/Codecs.h"
#include "formats/internal/LoadBudget.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>

#include "formats/ImageFormatList.h"
#include "formats/internal/ByteSource.h"
#include "formats/internal/FormatConstants.h"
#include "formats/internal/OutputFile.h"
#include "formats/internal/PaletteRows.h"
#include "formats/internal/ReadGuard.h"
#include "formats/internal/TextCharacters.h"
#include "formats/internal/TextTokens.h"
#include "raster/PixelCode.h"
#include "raster/Raster2D.h"
#include "raster/UsageCount.h"

namespace {

// Writer codes of this family besides the shared ones.
constexpr int CsvWriteFailed = SaveCannotOpen; // the file could not be written completely

constexpr int FirstHighByte = 129; // this byte and the ones above mark a file that is no table
// A table may leave cells empty, but not so many that a small file asks for a huge picture:
// the cells are at most this many per number read, plus a fixed allowance.
constexpr uint64_t CellsPerNumber = 64;
constexpr uint64_t FreeCells = 65536;

struct Number {
    uint64_t integer = 0; // the digits before any '.', saturated
    double real = 0;
    bool isFloat = false; // negative, with a non-zero fraction, or with an exponent
};

// Reads the number whose first digit is c (after a '-' already read when `negative`); c is left on
// the first character after it.
Number ReadNumber(ByteSource& in, int& c, bool negative)
{
    const DecimalNumber decimal = ReadDecimal(in, c, DecimalForm::Scientific);
    Number number;
    number.integer = decimal.integer;
    number.real = negative ? -decimal.value : decimal.value;
    number.isFloat = negative || decimal.fraction || decimal.exponent;
    return number;
}

// Calls store(row, column, number) for every number of the table, rows counting only lines with
// numbers; false when the data are no table, or as soon as a row or a column passes `maxSide`.
bool ScanTable(
    ByteSource& in, uint32_t maxSide, const std::function<void(uint32_t, uint32_t, const Number&)>& store)
{
    uint32_t row = 0;
    uint32_t column = 0; // numbers on the current line
    for (int c = in.GetChar(); c != EndOfData;) {
        bool negative = false;
        if (c == '-') {
            c = in.GetChar();
            negative = IsDigit(c);
            if (!negative)
                continue; // a '-' before no digit is punctuation
        }
        if (IsDigit(c)) {
            if (column == maxSide)
                return false;
            store(row, column++, ReadNumber(in, c, negative));
            continue;
        }
        if (c == 0 || c >= FirstHighByte || IsLetter(c) || (c == ':' && column > 0))
            return false;
        if (c == ';')
            while (c != EndOfData && c != '\n' && c != '\r')
                c = in.GetChar();
        if (c == '\n' || c == '\r') {
            if (column > 0 && ++row == maxSide)
                return false;
            column = 0;
        }
        if (c != EndOfData)
            c = in.GetChar();
    }
    return true;
}

int PixelCodeFor(uint64_t largest, bool isFloat)
{
    return isFloat
        ? GreyDoubleCode
        : SmallestGreyCodeFor(std::min<uint64_t>(largest, UINT32_MAX)); // values are clamped to 32 bits
}

ImageFrame ReadTable(ByteSource& in, LoadBudget& budget)
{
    const uint64_t start = in.Position();
    uint32_t width = 0;
    uint32_t height = 0;
    uint64_t numbers = 0;
    uint64_t largest = 0;
    bool isFloat = false;
    const uint32_t maxSide = budget.Limits().pictureSide;
    const bool table = ScanTable(in, maxSide, [&](uint32_t row, uint32_t column, const Number& number) {
        width = std::max(width, column + 1);
        height = row + 1;
        ++numbers;
        largest = std::max(largest, number.integer);
        isFloat = isFloat || number.isFloat;
    });
    const int pixelCode = PixelCodeFor(largest, isFloat);
    const int bits = isFloat ? -64 : pixelCode - GreyCodeBase;
    if (!table || numbers == 0 || !(CheckedSize(width) * height).AtMost(numbers * CellsPerNumber + FreeCells)
        || !budget.PictureFits(width, height, bits) || !in.Seek(start))
        return {};
    Ref<Raster2DAbstract> raster(MakeRaster2D(pixelCode, width, height));
    if (!raster || !raster->RowData)
        return {};
    ScanTable(in, maxSide, [&](uint32_t row, uint32_t column, const Number& number) {
        if (isFloat)
            raster->SetPixelD(row, column, number.real);
        else
            raster->SetPixel(
                row, column, static_cast<uint32_t>(std::min<uint64_t>(number.integer, UINT32_MAX)));
    });
    ImageFrame frame;
    frame.AttachRaster(raster.get());
    return frame;
}

// The shortest decimal form that reads back as the same double, independent of the locale.
std::string RealText(double value)
{
    std::array<char, 64> text {};
    const auto result = std::to_chars(text.data(), text.data() + text.size(), value);
    return std::string(text.data(), result.ptr);
}

bool AllFinite(Raster2DAbstract& raster)
{
    for (uint32_t y = 0; y < raster.Rows; ++y)
        for (uint32_t x = 0; x < raster.Size; ++x)
            if (!std::isfinite(raster.GetPixelD(y, x)))
                return false;
    return true;
}

int WriteTable(OutputFile& file, const ImageFrame& frame)
{
    Raster2DAbstract* raster = frame.Raster;
    if (!raster || raster->Size == 0 || raster->Rows == 0 || raster->GetChannels() != 1)
        return SaveNothingToWrite;
    // Integer depths the reader gives back as they are; floats with finite samples.
    const int bits = raster->GetBitsPerPixel();
    const bool isFloat = bits < 0;
    if (isFloat ? !AllFinite(*raster) : bits > 32 || bits == 24)
        return SaveNothingToWrite;
    // A palette picture is written as the grey levels of its colours.
    Ref<Raster1DAbstract> grey(
        frame.GetKind() == ImageFrame::KindPalette ? MakeRaster1D(Grey8Code, raster->Size) : nullptr);
    ColourRows greyRows(frame, grey.get());
    if (!greyRows.Ready())
        return CsvWriteFailed;
    std::string line;
    for (uint32_t y = 0; y < raster->Rows && !file.Failed(); ++y) {
        line.clear();
        const uint8_t* levels = grey ? greyRows.Load(y) : nullptr;
        for (uint32_t x = 0; x < raster->Size; ++x) {
            if (x > 0)
                line += ", ";
            if (levels)
                line += std::to_string(levels[x]);
            else
                line += isFloat ? RealText(raster->GetPixelD(y, x)) : std::to_string(raster->GetPixel(y, x));
        }
        line += '\n';
        file.Write(line);
    }
    return SaveOk;
}

void ReadCsvFile(ByteSource& in, LoadBudget& budget)
{
    budget.NextFrame() = ReadTable(in, budget);
}

} // namespace

const ImageFormatHandler CsvFormat {.read = ReadCsvFile,
    .write = WriteTable,
    .outOfMemory = SaveNothingToWrite,
    .writeFailed = CsvWriteFailed};
