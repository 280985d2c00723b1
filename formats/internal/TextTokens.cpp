#include "formats/internal/TextTokens.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <locale.h>
#include <string>
#include <sys/types.h>

#include "formats/internal/ByteSource.h"

namespace {

constexpr int EndOfData = -1;
constexpr size_t MaxNumberCharacters = 31;
constexpr unsigned HexDigitBits = 4;
constexpr int DecimalBase = 10;
constexpr uint64_t LargestNegativeMagnitude = uint64_t {INT_MAX} + 1;

bool IsWhiteSpace(int c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

bool IsLineEnd(int c)
{
    return c == '\n' || c == '\r';
}

bool IsDigit(int c)
{
    return c >= '0' && c <= '9';
}

bool IsNumberCharacter(int c)
{
    return IsDigit(c) || c == '+' || c == '-' || c == '.' || c == 'E' || c == 'e';
}

int ToUpper(int c)
{
    return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c;
}

// Value of an upper-case hexadecimal digit, or -1.
int HexValue(int c)
{
    if (IsDigit(c))
        return c - '0';
    return c >= 'A' && c <= 'F' ? c - 'A' + DecimalBase : -1;
}

// The character a caller's look-ahead holds, as read from the data.
int Held(const char* lookAhead)
{
    return static_cast<unsigned char>(*lookAhead);
}

// Hands the first unused character back: into the look-ahead, or back onto the data.
void Keep(ByteSource& in, char* lookAhead, int c)
{
    if (lookAhead)
        *lookAhead = c == EndOfData ? '\0' : static_cast<char>(c);
    else if (c != EndOfData)
        in.UngetChar();
}

double ParseCLocale(const char* text)
{
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return strtod_l(text, nullptr, cLocale);
}

} // namespace

uint64_t GetFileLength(std::FILE* file)
{
    const off_t position = file ? ftello(file) : -1;
    if (position < 0 || fseeko(file, 0, SEEK_END) != 0)
        return 0;
    const off_t end = ftello(file);
    fseeko(file, position, SEEK_SET);
    return end < 0 ? 0 : static_cast<uint64_t>(end);
}

int ReadIntToken(ByteSource& in, char* lookAhead, bool* success)
{
    if (success)
        *success = false;
    int c = lookAhead ? Held(lookAhead) : ' ';
    while (c == 0 || IsWhiteSpace(c)) {
        c = in.GetChar();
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
    uint64_t magnitude = 0;
    for (; IsDigit(c); c = in.GetChar())
        magnitude = std::min<uint64_t>(magnitude * DecimalBase + static_cast<uint64_t>(c - '0'), limit);
    Keep(in, lookAhead, c);
    if (success)
        *success = true;
    return negative ? static_cast<int>(-static_cast<int64_t>(magnitude)) : static_cast<int>(magnitude);
}

double ReadFloatToken(ByteSource& in, char* lookAhead)
{
    int c = lookAhead ? Held(lookAhead) : in.GetChar();
    std::string text;
    for (; IsNumberCharacter(c); c = in.GetChar())
        if (text.size() < MaxNumberCharacters)
            text += static_cast<char>(c);
    Keep(in, lookAhead, c);
    return text.empty() ? 0.0 : ParseCLocale(text.c_str());
}

void ReadToken(ByteSource& in, char* buffer, size_t bufferSize, char* lookAhead)
{
    if (!buffer || bufferSize == 0)
        return;
    int c = lookAhead ? Held(lookAhead) : ' ';
    while (c == 0 || IsWhiteSpace(c))
        c = in.GetChar();
    size_t length = 0;
    for (; c != EndOfData && !IsWhiteSpace(c) && length + 1 < bufferSize; c = in.GetChar())
        buffer[length++] = static_cast<char>(c);
    buffer[length] = '\0';
    Keep(in, lookAhead, c);
}

void SkipToLineEnd(ByteSource& in, char* lookAhead)
{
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
    for (int counted = 0; limit <= 0 || counted < limit;) {
        const int c = in.GetChar();
        if (c == EndOfData || c == '\n')
            break;
        if (c == '\r')
            continue;
        ++counted;
        if (c != 0)
            text += static_cast<char>(c);
    }
    line = text.c_str();
    return line;
}

uint8_t ReadHexByte(ByteSource& in)
{
    int high = -1;
    while (high < 0) {
        const int c = in.GetChar();
        if (c == EndOfData)
            return 0;
        high = HexValue(ToUpper(c));
    }
    const int low = HexValue(ToUpper(in.GetChar()));
    return static_cast<uint8_t>(high << HexDigitBits | (low < 0 ? 0 : low));
}
