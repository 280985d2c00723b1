/*
 * Tests the text readers that work on a ByteSource. Most of them take an optional look-ahead: a
 * character the caller already holds, which is used before the data and which receives the
 * character that stopped the read. When a null pointer is passed instead, that stopping character
 * goes back into the source, so the next GetChar returns it. Each case checks the result, the
 * look-ahead afterwards and the next character left in the data.
 */
#include "formats/internal/TextTokens.h"

#include <gtest/gtest.h>

#include <climits>
#include <clocale>
#include <cstdint>
#include <limits>
#include <cstdio>
#include <string>
#include <string_view>

#include "formats/internal/ByteSource.h"

namespace {

constexpr char NoLookAhead = '\x7F'; // marks the cases that pass a null look-ahead
// This is GetChar's result once the data is used up.
constexpr int AtEnd = -1;

// The bytes of a literal or of a string that outlives the source.
std::span<const uint8_t> BytesOf(std::string_view text)
{
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

} // namespace

TEST(ReadIntToken, ReadsSignedNumbersOnTheLine)
{
    // A line end met while skipping blanks fails and stays held, but one already held is passed
    // over, as is a zero look-ahead. Digits may start in the look-ahead, so '1' then "23" gives
    // 123, and values past the int range clamp to INT_MAX or INT_MIN.
    const struct {
        const char* name;
        std::string input;
        char lookAhead;
        int result;
        bool success;
        char lookAheadAfter; // unused without look-ahead
        int next; // the next character of the data afterwards
    } cases[] = {
        {"blanks, then a number", "  -12x", ' ', -12, true, 'x', AtEnd},
        {"line end read from the data", "\n5", ' ', 0, false, '\n', '5'},
        {"line end held in the look-ahead", "5 ", '\n', 5, true, ' ', AtEnd},
        {"minus without digits", "-x", ' ', 0, false, 'x', AtEnd},
        {"number held in the look-ahead", "23 ", '1', 123, true, ' ', AtEnd},
        {"zero look-ahead is white space", "\t7", '\0', 7, true, '\0', AtEnd},
        {"end of the data after digits", "42", ' ', 42, true, '\0', AtEnd},
        {"nothing", "   ", ' ', 0, false, '\0', AtEnd},
        {"saturates", "99999999999 ", ' ', INT_MAX, true, ' ', AtEnd},
        {"saturates negative", "-99999999999 ", ' ', INT_MIN, true, ' ', AtEnd},
        {"smallest int", "-2147483648,", ' ', INT_MIN, true, ',', AtEnd},
        {"no look-ahead: pushed back", "  17;", NoLookAhead, 17, true, 0, ';'},
        {"no look-ahead: line end pushed back", " \r9", NoLookAhead, 0, false, 0, '\r'},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ByteSource in {BytesOf(c.input)};
        char lookAhead = c.lookAhead;
        // Starts as the opposite of the expected flag, so a call that never writes it cannot pass.
        bool success = !c.success;
        const int result = ReadIntToken(in, c.lookAhead == NoLookAhead ? nullptr : &lookAhead, &success);
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(success, c.success);
        if (c.lookAhead != NoLookAhead) {
            EXPECT_EQ(lookAhead, c.lookAheadAfter);
        }
        // With a look-ahead the stopping character has moved into it, which is why the data is
        // used up in those cases.
        EXPECT_EQ(in.GetChar(), c.next);
    }
}

TEST(ReadIntToken, SecondCallReadsTheNextLine)
{
    ByteSource in {BytesOf("\n5")};
    char lookAhead = ' ';
    bool success = true;
    EXPECT_EQ(ReadIntToken(in, &lookAhead, &success), 0);
    EXPECT_FALSE(success);
    EXPECT_EQ(ReadIntToken(in, &lookAhead, nullptr), 5);
}

TEST(ReadIntToken, LoopOverTokensEnds)
{
    // A digit left in the look-ahead at the end of the data must not be read again and again.
    ByteSource in {BytesOf("1 2 3")};
    char lookAhead = ' ';
    bool success = true;
    int sum = 0, calls = 0;
    // The first three calls return 1, 2 and 3, and the third leaves '\0' as the look-ahead at the
    // data's end, so the fourth call fails; the cap of 10 stops a loop that never would.
    while (calls < 10) {
        ++calls;
        sum += ReadIntToken(in, &lookAhead, &success);
        if (!success)
            break;
    }
    EXPECT_EQ(sum, 6);
    EXPECT_EQ(calls, 4);
}

TEST(ReadFloatToken, ConvertsTheNumberRun)
{
    // ReadFloatToken has no success flag and skips no blanks, so " 7" gives 0 with the blank left.
    // It takes the whole run of number characters but converts only its valid prefix: "1.5.3"
    // gives 1.5 and ".5-3" gives 0.5, each stopping just after the run.
    const struct {
        const char* name;
        std::string input;
        char lookAhead;
        double result;
        char lookAheadAfter;
        int next;
    } cases[] = {
        {"exponent, then a comma", "1.5e3,", NoLookAhead, 1500.0, 0, ','},
        {"blank first", " 7", NoLookAhead, 0.0, 0, ' '},
        {"from the look-ahead", "25;", '-', -0.25 * 100, ';', AtEnd},
        {"prefix of a malformed run", "1.5.3 ", NoLookAhead, 1.5, 0, ' '},
        {"plus sign", "+2.5x", NoLookAhead, 2.5, 0, 'x'},
        {"sign alone", "-;", NoLookAhead, 0.0, 0, ';'},
        {"end of the data", "", NoLookAhead, 0.0, 0, AtEnd},
        {"a long run is read whole", "1234567890123456789012345678901234567890 z", NoLookAhead,
            1234567890123456789012345678901234567890.0, 0, ' '},
        {"fraction without integer digits", ".5-3;", NoLookAhead, 0.5, 0, ';'},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ByteSource in {BytesOf(c.input)};
        char lookAhead = c.lookAhead;
        EXPECT_DOUBLE_EQ(ReadFloatToken(in, c.lookAhead == NoLookAhead ? nullptr : &lookAhead), c.result);
        if (c.lookAhead != NoLookAhead) {
            EXPECT_EQ(lookAhead, c.lookAheadAfter);
        }
        EXPECT_EQ(in.GetChar(), c.next);
    }
}

TEST(ReadDecimal, ReadsEachFormToTheNearestDouble)
{
    const std::string zeros(60, '0');
    const std::string digits(50, '7');
    // The form limits how far a number is read: Digits stops at a dot, Fixed at an exponent mark,
    // and Scientific takes both. integer holds the whole part, clamped to UINT64_MAX, and fraction
    // is set only for a nonzero fraction, so "3.00" leaves it clear. An exponent mark counts even
    // without digits, as "7e;" shows, and out-of-range values go to 0 or to the largest finite
    // double.
    const struct {
        const char* name;
        std::string input;
        DecimalForm form;
        uint64_t integer;
        double value;
        bool fraction;
        bool exponent;
        int next; // the character left in c
    } cases[] = {
        {"digits stop at a dot", "12.5", DecimalForm::Digits, 12, 12, false, false, '.'},
        {"a zero fraction", "3.00 ", DecimalForm::Fixed, 3, 3, false, false, ' '},
        {"fixed stops at an exponent", "2.5e3", DecimalForm::Fixed, 2, 2.5, true, false, 'e'},
        {"exponent", "2.5e3,", DecimalForm::Scientific, 2, 2500, true, true, ','},
        {"signed exponent", "25E-1", DecimalForm::Scientific, 25, 2.5, false, true, AtEnd},
        {"dangling exponent mark", "7e;", DecimalForm::Scientific, 7, 7, false, true, ';'},
        {"underflow", "1e-400", DecimalForm::Scientific, 1, 0, false, true, AtEnd},
        {"nearest denormal", "3e-324", DecimalForm::Scientific, 3, std::numeric_limits<double>::denorm_min(),
            false, true, AtEnd},
        {"overflow", "1e99999999999999999999", DecimalForm::Scientific, 1, std::numeric_limits<double>::max(),
            false, true, AtEnd},
        {"leading zeros of a tiny fraction", "0." + zeros + "25", DecimalForm::Fixed, 0, 25e-62, true, false,
            AtEnd},
        {"more digits than a double holds", digits + ".5", DecimalForm::Fixed, UINT64_MAX, std::stod(digits),
            true, false, AtEnd},
        {"leading zeros of an integer", zeros + "42", DecimalForm::Digits, 42, 42, false, false, AtEnd},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ByteSource in {BytesOf(c.input)};
        // ReadDecimal takes the current character in next and leaves there the first one it did
        // not use.
        int next = in.GetChar();
        const DecimalNumber number = ReadDecimal(in, next, c.form);
        EXPECT_EQ(number.integer, c.integer);
        EXPECT_EQ(number.value, c.value);
        EXPECT_EQ(number.fraction, c.fraction);
        EXPECT_EQ(number.exponent, c.exponent);
        EXPECT_EQ(next, c.next);
    }
}

TEST(ReadFloatToken, IgnoresTheLocale)
{
    const char* const commaLocales[] = {"cs_CZ.UTF-8", "de_DE.UTF-8", "fr_FR.UTF-8"};
    // Copied into a string, because the text setlocale returns may be replaced by the next
    // setlocale call.
    std::string previous = std::setlocale(LC_ALL, nullptr);
    const char* chosen = nullptr;
    for (const char* name : commaLocales)
        if (std::setlocale(LC_ALL, name)) {
            chosen = name;
            break;
        }
    if (!chosen)
        GTEST_SKIP() << "no locale with a decimal comma is installed";
    ByteSource in {BytesOf("1.5 ")};
    const double value = ReadFloatToken(in, nullptr);
    // The locale is restored before the check, so a failure does not leave it changed for later
    // tests.
    std::setlocale(LC_ALL, previous.c_str());
    EXPECT_EQ(value, 1.5) << chosen;
}

TEST(ReadToken, StaysInsideItsBufferAndTerminatesIt)
{
    // size counts the terminator, so at size 4 only three characters fit and the next one, 'd',
    // goes into the look-ahead. Zero bytes are skipped as white space before a token, and the '#'
    // fill shows any write at buffer[size].
    const struct {
        const char* name;
        std::string input;
        size_t size;
        const char* token;
        char lookAheadAfter;
    } cases[] = {
        {"word cut at the buffer", "abcdef", 4, "abc", 'd'},
        {"word that fits", std::string(" \0\t word rest", 13), 8, "word", ' '},
        {"word ending the data", "xyz", 8, "xyz", '\0'},
        {"white space only", "  \n ", 8, "", '\0'},
        {"room for the terminator only", "abc", 1, "", 'a'},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ByteSource in {BytesOf(c.input)};
        char buffer[16];
        std::fill(std::begin(buffer), std::end(buffer), '#');
        char lookAhead = ' ';
        ReadToken(in, buffer, c.size, &lookAhead);
        EXPECT_STREQ(buffer, c.token);
        EXPECT_EQ(lookAhead, c.lookAheadAfter);
        EXPECT_EQ(buffer[c.size], '#') << "nothing written past the buffer";
    }
    ByteSource in {BytesOf("abc")};
    // A null buffer or a size of 0 reads nothing, leaving the position at 0 and the byte
    // untouched.
    ReadToken(in, nullptr, 8, nullptr);
    char none = '#';
    ReadToken(in, &none, 0, nullptr);
    EXPECT_EQ(none, '#');
    EXPECT_EQ(in.Position(), 0u);

    // A cut token leaves its rest for the next call.
    ByteSource pieces {BytesOf("abcdef g")};
    char buffer[4];
    // Without a look-ahead, the character that did not fit stays in the data, so the second call
    // continues with "def".
    ReadToken(pieces, buffer, sizeof buffer, nullptr);
    EXPECT_STREQ(buffer, "abc");
    ReadToken(pieces, buffer, sizeof buffer, nullptr);
    EXPECT_STREQ(buffer, "def");
}

TEST(SkipToLineEnd, StopsAtTheLineEnd)
{
    // A held '\n' or '\r' means the line end is already reached. Otherwise the read stops on the
    // first one and keeps it in the look-ahead, so of "\r\n" only '\r' is taken. Without a
    // look-ahead the line end itself is consumed.
    const struct {
        const char* name;
        std::string input;
        char lookAhead;
        char lookAheadAfter;
        int next;
    } cases[] = {
        {"reads up to the line feed", "# note\nP", '#', '\n', 'P'},
        {"carriage return ends too", "ab\r\n", ' ', '\r', '\n'},
        {"line feed held reads nothing", "ab\n", '\n', '\n', 'a'},
        {"carriage return held reads nothing", "ab\n", '\r', '\r', 'a'},
        {"end of the data", "abc", ' ', '\0', AtEnd},
        {"no look-ahead consumes the line end", "ab\ncd", NoLookAhead, 0, 'c'},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ByteSource in {BytesOf(c.input)};
        char lookAhead = c.lookAhead;
        SkipToLineEnd(in, c.lookAhead == NoLookAhead ? nullptr : &lookAhead);
        if (c.lookAhead != NoLookAhead) {
            EXPECT_EQ(lookAhead, c.lookAheadAfter);
        }
        EXPECT_EQ(in.GetChar(), c.next);
    }
}

TEST(ReadTextLine, ReadsOneLineWithoutItsEnd)
{
    // Both halves of "\r\n" are consumed, and zero bytes are dropped but still count toward the
    // limit, so "a\0bc" with a limit of 3 gives "ab". A line cut by the limit leaves the rest,
    // from 'd' on, in the data.
    const struct {
        const char* name;
        std::string input;
        int limit;
        const char* line;
        int next;
    } cases[] = {
        {"carriage return and line feed", "ab\r\ncd", 0, "ab", 'c'},
        {"zero bytes dropped", std::string("a\0b\n", 4), 0, "ab", AtEnd},
        {"limit", "abcdef\n", 3, "abc", 'd'},
        {"zero bytes count toward the limit", std::string("a\0bc", 4), 3, "ab", 'c'},
        {"negative limit is no limit", "abcdef", -1, "abcdef", AtEnd},
        {"empty line", "\nx", 5, "", 'x'},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ByteSource in {BytesOf(c.input)};
        // Starts with other text to show that the line replaces it rather than being appended to
        // it.
        String line("old text");
        EXPECT_EQ(&ReadTextLine(line, in, c.limit), &line);
        EXPECT_TRUE(line == c.line) << static_cast<const char*>(line);
        EXPECT_EQ(in.GetChar(), c.next);
    }
}

TEST(ReadHexByte, SkipsToTheNextTwoDigits)
{
    const struct {
        std::string input;
        int value;
    } cases[] = {{"zz4f", 79}, {"A0", 160}, {"\n ff", 255}, {"7", 112}, {"7g", 112}, {"xyz", 0}, {"", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        ByteSource in {BytesOf(c.input)};
        EXPECT_EQ(ReadHexByte(in), c.value);
    }
}

TEST(GetFileLength, KeepsThePosition)
{
    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    std::fputs("0123456789", file);
    std::fseek(file, 3, SEEK_SET);
    // The length is 10 although the position is at 3, and the position is left there; a null file
    // gives 0.
    EXPECT_EQ(GetFileLength(file), 10u);
    EXPECT_EQ(std::ftell(file), 3);
    std::fclose(file);
    EXPECT_EQ(GetFileLength(nullptr), 0u);
}
