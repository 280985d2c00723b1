#pragma once

// Character classes of the text formats, in the "C" locale whatever the program's locale. They take
// a character as read (an unsigned char value, or -1 at the end of the data, which is in no class).

constexpr bool IsDigit(int c)
{
    return c >= '0' && c <= '9';
}

constexpr bool IsLetter(int c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

constexpr bool IsAlphanumeric(int c)
{
    return IsDigit(c) || IsLetter(c);
}

// Blank, tab, line feed, vertical tab, form feed or carriage return.
constexpr bool IsWhiteSpace(int c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

constexpr bool IsLineEnd(int c)
{
    return c == '\n' || c == '\r';
}

constexpr int ToLower(int c)
{
    return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c;
}

// The value of a hexadecimal digit of either case, or -1.
constexpr int HexDigitValue(int c)
{
    constexpr int DigitTen = 10;
    if (IsDigit(c))
        return c - '0';
    const int lower = ToLower(c);
    return lower >= 'a' && lower <= 'f' ? lower - 'a' + DigitTen : -1;
}
