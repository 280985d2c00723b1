/*
 * Reads the text formats' tokens one character at a time through a ByteSource; every reader hands
 * its first unused character back through Keep, either into the caller's look-ahead or onto the
 * data. Numbers go through ReadDecimal, which gathers at most 40 significant digits and a power of
 * ten as text and converts them with strtod_l in the "C" locale. GetFileLength seeks to the end
 * and back.
 */
#include "formats/internal/TextTokens.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <limits>
#include <locale.h>
#include <string>
#include <sys/types.h>

#include "formats/internal/ByteSource.h"
#include "formats/internal/FormatConstants.h"
#include "formats/internal/TextCharacters.h"

namespace {

constexpr unsigned HexDigitBits = 4;
constexpr uint64_t DecimalBase = 10;
// INT_MIN's magnitude, one more than INT_MAX, so a negative number can reach INT_MIN.
constexpr uint64_t LargestNegativeMagnitude = uint64_t {INT_MAX} + 1;
constexpr size_t SignificantDigits = 40; // beyond any double's precision
constexpr int64_t ExponentLimit = 1000000000; // far beyond any double's range, far from int64's

bool IsNumberCharacter(int c)
{
    return IsDigit(c) || c == '+' || c == '-' || c == '.' || c == 'E' || c == 'e';
}

// The character a caller's look-ahead holds, as read from the data.
int Held(const char* lookAhead)
{
    // Through unsigned char, so a byte 0xFF gives 255 and not a negative value that the character
    // classes would take for the end of the data.
    return static_cast<unsigned char>(*lookAhead);
}

// Hands the first unused character back: into the look-ahead, or back onto the data.
void Keep(ByteSource& in, char* lookAhead, int c)
{
    // With a look-ahead the end of the data is stored as 0, which the readers then treat as white
    // space.
    if (lookAhead)
        *lookAhead = c == EndOfData ? '\0' : static_cast<char>(c);
    else if (c != EndOfData)
        in.UngetChar();
}

double ParseCLocale(const char* text)
{
    // Created once; strtod_l with it ignores the program's locale, so '.' is always the decimal
    // point.
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return strtod_l(text, nullptr, cLocale);
}

int64_t ClampExponent(int64_t exponent)
{
    return std::clamp(exponent, -ExponentLimit, ExponentLimit);
}

// The digits of an exponent at c, saturated at ExponentLimit, at most `left` characters.
int64_t ReadExponentDigits(ByteSource& in, int& c, int& left)
{
    int64_t exponent = 0;
    for (; IsDigit(c) && left > 0; --left, c = in.GetChar())
        exponent = ClampExponent(exponent * static_cast<int64_t>(DecimalBase) + (c - '0'));
    return exponent;
}

} // namespace

DecimalNumber ReadDecimal(ByteSource& in, int& c, DecimalForm form)
{
    DecimalNumber number;
    std::string significand; // without leading zeros
    int64_t scale = 0; // the power of ten the significand is to be multiplied by
    int left = MaxNumberCharacters;
    const auto next = [&in, &c, &left] {
        --left;
        c = in.GetChar();
    };
    for (; IsDigit(c) && left > 0; next()) {
        const auto digit = static_cast<uint64_t>(c - '0');
        // (UINT64_MAX - digit) / 10 is the largest value that can still take this digit, so 25
        // nines saturate at UINT64_MAX.
        number.integer = number.integer > (UINT64_MAX - digit) / DecimalBase
            ? UINT64_MAX
            : number.integer * DecimalBase + digit;
        // Past 40 significant digits each further integer digit only raises the scale: 41 nines
        // become 40 nines with scale 1.
        if (significand.size() == SignificantDigits)
            scale = ClampExponent(scale + 1);
        else if (!significand.empty() || c != '0')
            significand += static_cast<char>(c);
    }
    if (form != DecimalForm::Digits && c == '.' && left > 0) {
        for (next(); IsDigit(c) && left > 0; next()) {
            number.fraction = number.fraction || c != '0';
            // Fraction digits past 40 are dropped without changing the scale, since they lie below
            // the kept precision.
            if (significand.size() == SignificantDigits)
                continue;
            if (!significand.empty() || c != '0')
                significand += static_cast<char>(c);
            // Leading fraction zeros are not stored but still lower the scale: 0.05 gives
            // significand 5 and scale -2, parsed as "5e-2".
            scale = ClampExponent(scale - 1);
        }
    }
    if (form == DecimalForm::Scientific && (c == 'e' || c == 'E') && left > 0) {
        number.exponent = true;
        next();
        const bool negative = c == '-';
        if (negative || c == '+')
            next();
        // An 'e' without digits reads exponent 0, so "3e" is 3.
        const int64_t exponent = ReadExponentDigits(in, c, left);
        scale = ClampExponent(negative ? scale - exponent : scale + exponent);
    }
    // Only zeros or no digits: the value stays 0 and no conversion is made.
    if (significand.empty())
        return number;
    number.value = ParseCLocale((significand + "e" + std::to_string(scale)).c_str());
    // strtod gives infinity on overflow; this caps it at the largest finite double.
    number.value = std::min(number.value, std::numeric_limits<double>::max());
    return number;
}

uint64_t GetFileLength(std::FILE* file)
{
    const off_t position = file ? ftello(file) : -1;
    if (position < 0 || fseeko(file, 0, SEEK_END) != 0)
        return 0;
    const off_t end = ftello(file);
    // Puts the stream back where it was.
    fseeko(file, position, SEEK_SET);
    return end < 0 ? 0 : static_cast<uint64_t>(end);
}

int ReadIntToken(ByteSource& in, char* lookAhead, bool* success)
{
    if (success)
        *success = false;
    // Without a look-ahead a blank is assumed, so the loop reads the first character.
    int c = lookAhead ? Held(lookAhead) : ' ';
    while (c == 0 || IsWhiteSpace(c)) {
        c = in.GetChar();
        // A line end stops the search, so an integer is never taken from the next line.
        if (c == EndOfData || IsLineEnd(c)) {
            Keep(in, lookAhead, c);
            return 0;
        }
    }
    const bool negative = c == '-';
    if (negative)
        c = in.GetChar();
    if (!IsDigit(c)) {
        Keep(in, lookAhead, c);
        return 0;
    }
    const uint64_t limit = negative ? LargestNegativeMagnitude : INT_MAX;
    const uint64_t magnitude = std::min(ReadDecimal(in, c, DecimalForm::Digits).integer, limit);
    Keep(in, lookAhead, c);
    if (success)
        *success = true;
    // Negating through int64 turns 2147483648 into INT_MIN without int overflow.
    return negative ? static_cast<int>(-static_cast<int64_t>(magnitude)) : static_cast<int>(magnitude);
}

double ReadFloatToken(ByteSource& in, char* lookAhead)
{
    int c = lookAhead ? Held(lookAhead) : in.GetChar();
    const bool negative = c == '-';
    if (negative || c == '+')
        c = in.GetChar();
    const double value = IsDigit(c) || c == '.' ? ReadDecimal(in, c, DecimalForm::Scientific).value : 0.0;
    // Drops the rest of the run: for "1.2.3" ReadDecimal stops at the second '.', and ".3" is read
    // and discarded here.
    while (IsNumberCharacter(c))
        c = in.GetChar();
    Keep(in, lookAhead, c);
    return negative ? -value : value;
}

void ReadToken(ByteSource& in, char* buffer, size_t bufferSize, char* lookAhead)
{
    if (!buffer || bufferSize == 0)
        return;
    int c = lookAhead ? Held(lookAhead) : ' ';
    while (c == 0 || IsWhiteSpace(c))
        c = in.GetChar();
    size_t length = 0;
    // length + 1 < bufferSize keeps a byte for the terminator: size 4 copies at most 3 characters.
    for (; c != EndOfData && !IsWhiteSpace(c) && length + 1 < bufferSize; c = in.GetChar())
        buffer[length++] = static_cast<char>(c);
    buffer[length] = '\0';
    Keep(in, lookAhead, c);
}

void SkipToLineEnd(ByteSource& in, char* lookAhead)
{
    // A line end already held is where the caller wants to be, so nothing is read.
    if (lookAhead && IsLineEnd(Held(lookAhead)))
        return;
    int c = in.GetChar();
    while (c != EndOfData && !IsLineEnd(c))
        c = in.GetChar();
    if (lookAhead)
        *lookAhead = c == EndOfData ? '\0' : static_cast<char>(c);
}

String& ReadTextLine(String& line, ByteSource& in, int limit)
{
    std::string text;
    // A limit of 0 or less means no limit.
    for (int counted = 0; limit <= 0 || counted < limit;) {
        const int c = in.GetChar();
        if (c == EndOfData || c == '\n')
            break;
        if (c == '\r')
            continue;
        ++counted;
        // Zero bytes count but are not stored, since the line is assigned from a C string that
        // would end at one.
        if (c != 0)
            text += static_cast<char>(c);
    }
    line = text.c_str();
    return line;
}

uint8_t ReadHexByte(ByteSource& in)
{
    int high = -1;
    // Any characters that are not hexadecimal digits are skipped; only the end of the data stops
    // the search.
    while (high < 0) {
        const int c = in.GetChar();
        if (c == EndOfData)
            return 0;
        high = HexDigitValue(c);
    }
    const int low = HexDigitValue(in.GetChar());
    return static_cast<uint8_t>(high << HexDigitBits | (low < 0 ? 0 : low));
}
