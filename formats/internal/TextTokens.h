#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "raster/String.h"

class ByteSource;

// Token readers of the text formats. Promise: they read only through ByteSource (never past the
// data), never write past the buffer they are given and always leave it terminated, parse numbers
// with overflow checks and independently of the locale (a dot is the decimal point), and consume
// at least one character or stop at the end of the data on every call that is not at a line end,
// so a loop over tokens ends.
//
// Look-ahead: a reader is given either a character holding the current, already-read character
// (0 counts as white space), where it stores the first character it did not use, or null, and
// then starts by reading and steps back over the first unused character. At the end of the data
// the look-ahead becomes 0. White space is blank, tab, line feed, vertical tab, form feed and
// carriage return; line ends are line feed and carriage return.

// The forms of decimal numbers: digits only; digits, optionally '.' and digits; and that with an
// optional exponent ('e' or 'E', an optional sign, digits).
enum class DecimalForm { Digits, Fixed, Scientific };

struct DecimalNumber {
    uint64_t integer = 0; // the digits before any '.', saturated at UINT64_MAX
    double value = 0; // nearest double; beyond the range the largest one, below it 0 or a denormal
    bool fraction = false; // a non-zero digit after the '.'
    bool exponent = false; // an exponent mark was read
};

// The one reader of unsigned decimal numbers of the text formats, locale-independent. Reads the
// number of `form` whose first character, a digit or '.', is `c` (already read); `c` is left on
// the first character after it. An exponent mark without digits is read and ignored. The value
// keeps the first 40 significant digits. A number stops after MaxNumberCharacters characters, `c`
// then on the next one, so a caller checking its caps between numbers stops a long line early.
inline constexpr int MaxNumberCharacters = 4096;
DecimalNumber ReadDecimal(ByteSource& in, int& c, DecimalForm form);

// The stream's length in bytes, its position kept; 0 when the position cannot be read.
uint64_t GetFileLength(std::FILE* file);

// A decimal integer with an optional '-', after white space that stays on the line: a line end
// read from the data ends the call with 0 and success false (a line end already in the
// look-ahead is skipped). Without digits: 0 and success false (a consumed '-' is lost).
// Magnitudes beyond the int range saturate at INT_MAX (INT_MIN for negative numbers).
int ReadIntToken(ByteSource& in, char* lookAhead, bool* success);
// A number from the run of digits, '+', '-', '.', 'E' and 'e' that starts at the current
// character (no white space is skipped); 0.0 for no run. An optional sign and the ReadDecimal
// number after it give the value; the rest of the run is read and dropped.
double ReadFloatToken(ByteSource& in, char* lookAhead);
// Skips white space and zero bytes, then copies the token's characters up to the next white
// space, at most bufferSize - 1 of them, and terminates them. A token cut short leaves its next
// character as the look-ahead. A null buffer or size 0 reads nothing.
void ReadToken(ByteSource& in, char* buffer, size_t bufferSize, char* lookAhead);
// Reads up to the next line end (which becomes the look-ahead when one is given), unless the
// look-ahead already is a line end.
void SkipToLineEnd(ByteSource& in, char* lookAhead);
// The next line without its line feed, carriage returns and zero bytes; a positive limit ends the
// line after that many characters (zero bytes counted). Returns `line`.
String& ReadTextLine(String& line, ByteSource& in, int limit);
// The next two hexadecimal digits as a byte, after skipping characters that are not hexadecimal
// digits; 0 at the end of the data. A second character that is not a hexadecimal digit counts 0.
uint8_t ReadHexByte(ByteSource& in);
