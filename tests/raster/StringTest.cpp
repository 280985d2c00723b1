/*
 * Checks String's allocation rule, moves, assignment, number and printf-style formatting,
 * indexing, comparison, building operations, trimming and Check by reading its Buffer, Capacity
 * and Length fields directly through ExpectLayout. Most tests are tables of cases run under
 * SCOPED_TRACE, so a failure names its case. Formatted text is compared with the C library's
 * vsnprintf through Printf. Several tests point arguments into the String's own buffer to see that
 * an operation reads its input before reshaping that buffer. Others hand in a borrowed array to
 * see that such text is neither written to nor freed.
 */
#include "raster/String.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdarg>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

namespace {

// The expected state of a String: whether Buffer is set, and the Capacity and Length fields as
// stored.
struct Layout {
    bool hasBuffer;
    uint32_t capacity;
    uint32_t length;
    const char* text; // compared when the String has a buffer
};

// Checks the three fields directly. Text is compared only when both the String and the expectation
// have one, so NoBuffer's null text never reaches EXPECT_STREQ.
void ExpectLayout(const String& s, const Layout& expected)
{
    EXPECT_EQ(s.Buffer != nullptr, expected.hasBuffer);
    EXPECT_EQ(s.Capacity, expected.capacity);
    EXPECT_EQ(s.Length, expected.length);
    if (s.Buffer != nullptr && expected.text != nullptr) {
        EXPECT_STREQ(s.Buffer, expected.text);
    }
}

// Expected state of a String holding nothing: no buffer, zero capacity and zero length.
constexpr Layout NoBuffer {false, 0, 0, nullptr};

// glibc's formatted output, the reference for every formatted text.
std::string Printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Measures with a copy of the argument list, because vsnprintf consumes the list it is given, then
// writes into a string of exactly that length. The extra byte in the size lets the terminator land
// on the null byte std::string keeps past its end.
std::string Printf(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    va_list measureArgs;
    va_copy(measureArgs, args);
    const int size = std::vsnprintf(nullptr, 0, format, measureArgs);
    va_end(measureArgs);
    std::string text(static_cast<size_t>(size), '\0');
    std::vsnprintf(text.data(), text.size() + 1, format, args);
    va_end(args);
    return text;
}

// A String with `text` in a buffer of exactly `capacity` characters (capacity >= its length).
String WithCapacity(const char* text, unsigned capacity)
{
    // String(unsigned) allocates the buffer first, and the assignment keeps it because the text
    // fits, as StringAssignment checks.
    String s(capacity);
    s = text;
    return s;
}

// In these cases a length n gets a capacity rounded up to odd: 2 and 3 both give 3, and 4 gives 5.
// Empty, null or refused input leaves no buffer, yet String('\0') and String(0u) still allocate
// one byte.
TEST(StringConstruction, FollowsTheAllocationRule)
{
    // Three bytes with a zero in the middle: the capacity follows the count of 3, but the length
    // stops at the zero, giving 1.
    const char bytes[] = {'a', '\0', 'b'};
    const String abcd("abcd");
    // A buffer of 7 holding no text; its copy is expected to carry no buffer, so copying goes by
    // length rather than by capacity.
    const String emptyText(7u);
    const struct {
        const char* name;
        String made;
        Layout expected;
    } cases[] = {
        {"default", String(), NoBuffer},
        {"null text", String(static_cast<const char*>(nullptr)), NoBuffer},
        {"empty text", String(""), NoBuffer},
        {"two characters", String("ab"), {true, 3, 2, "ab"}},
        {"three characters", String("abc"), {true, 3, 3, "abc"}},
        {"four characters", String("abcd"), {true, 5, 4, "abcd"}},
        {"one character", String('x'), {true, 1, 1, "x"}},
        {"zero character", String('\0'), {true, 1, 1, ""}},
        {"room for none", String(0u), {true, 1, 0, ""}},
        {"room for five", String(5u), {true, 5, 0, ""}},
        {"prefix of longer text", String(2, "abcdef"), {true, 3, 2, "ab"}},
        {"prefix longer than text", String(5, "ab"), {true, 5, 2, "ab"}},
        {"prefix of null text", String(3, nullptr), {true, 3, 0, ""}},
        {"negative prefix", String(-1, "ab"), NoBuffer},
        {"bytes with a zero", String(bytes, 3u), {true, 3, 1, "a"}},
        {"null bytes", String(nullptr, 3u), NoBuffer},
        {"copy", String(abcd), {true, 5, 4, "abcd"}},
        {"copy of empty text in a buffer", String(emptyText), NoBuffer},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ExpectLayout(c.made, c.expected);
    }
}

// Every byte from the end of the copied text up to index 6, the capacity, must be zero, so the
// buffer holds capacity plus one bytes.
TEST(StringConstruction, PrefixZeroFillsTheRestOfTheBuffer)
{
    const String s(6, "ab");
    ASSERT_NE(s.Buffer, nullptr);
    for (int i = 2; i <= 6; ++i) {
        EXPECT_EQ(s.Buffer[i], '\0') << "at " << i;
    }
}

// A move hands over the pointer itself and leaves the source with no buffer; the target's earlier
// text is released by the assignment.
TEST(StringMoves, HandTheBufferOver)
{
    String source("abc");
    const char* buffer = source.Buffer;
    String moved(std::move(source));
    EXPECT_EQ(moved.Buffer, buffer);
    ExpectLayout(source, NoBuffer);

    String target("old text, freed on move");
    target = std::move(moved);
    EXPECT_EQ(target.Buffer, buffer);
    ExpectLayout(target, {true, 3, 3, "abc"});
    ExpectLayout(moved, NoBuffer);
}

// Moving from a String with nothing in it does not take the target's buffer away: the target keeps
// capacity 3 and only its length drops to zero.
TEST(StringMoves, FromEmptySourceOnlyEmptiesTheText)
{
    String target("abc");
    String emptySource;
    target = std::move(emptySource);
    ExpectLayout(target, {true, 3, 0, ""});

    // Likewise, a buffer holding no text is not moved into a String that has none.
    String noBuffer;
    String emptyText(4u);
    noBuffer = std::move(emptyText);
    ExpectLayout(noBuffer, NoBuffer);
}

// Assignment keeps the buffer whenever the new length is at most the capacity, 3 into 3 included.
// Otherwise it allocates as a constructor would, so four characters get capacity 5.
TEST(StringAssignment, ReusesTheBufferWhenTheTextFits)
{
    struct {
        const char* name;
        String target;
        const char* text;
        Layout expected;
    } cases[] = {
        {"fits", WithCapacity("abcdef", 7), "xy", {true, 7, 2, "xy"}},
        {"exactly fits", WithCapacity("a", 3), "xyz", {true, 3, 3, "xyz"}},
        {"does not fit", String("ab"), "wxyz", {true, 5, 4, "wxyz"}},
        {"into no buffer", String(), "wxyz", {true, 5, 4, "wxyz"}},
        {"null empties", String("ab"), nullptr, {true, 3, 0, ""}},
        {"empty empties", String("ab"), "", {true, 3, 0, ""}},
        {"empty into no buffer", String(), "", NoBuffer},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.target = c.text;
        ExpectLayout(c.target, c.expected);
    }
}

TEST(StringAssignment, CopiesFromStrings)
{
    const String xyz("xyz");
    const String longer("longer text");
    const String none;
    const String emptyText(4u);

    // Copying follows the same rule: three characters fit in 9, eleven do not and get a new buffer
    // of 11, and an empty source only empties the text.
    String target = WithCapacity("abc", 9);
    target = xyz;
    ExpectLayout(target, {true, 9, 3, "xyz"});
    target = longer;
    ExpectLayout(target, {true, 11, 11, "longer text"});
    target = none;
    ExpectLayout(target, {true, 11, 0, ""});
    target = emptyText;
    ExpectLayout(target, {true, 11, 0, ""});

    // A String without a buffer stays without one while the source has no text.
    String noBuffer;
    noBuffer = emptyText;
    ExpectLayout(noBuffer, NoBuffer);
    noBuffer = none;
    ExpectLayout(noBuffer, NoBuffer);
    noBuffer = xyz;
    ExpectLayout(noBuffer, {true, 3, 3, "xyz"});

    // Assigning a String to itself through an alias must keep its text.
    String self("self");
    const String& alias = self;
    self = alias;
    ExpectLayout(self, {true, 5, 4, "self"});
}

// The source starts two characters into the buffer being overwritten, so the copy must cope with
// overlapping bytes. Capacity 7 is kept because four characters fit.
TEST(StringAssignment, FromItsOwnText)
{
    String s("abcdef");
    s = s.Buffer + 2;
    ExpectLayout(s, {true, 7, 4, "cdef"});
}

// Assigning 'q' to an empty String allocates one byte, and later characters reuse the buffer of 7.
// Assigning '\0' leaves length 0, whereas the constructor String('\0') reports length 1.
TEST(StringAssignment, SetsOneCharacter)
{
    String s;
    s = 'q';
    ExpectLayout(s, {true, 1, 1, "q"});
    s = "longer";
    s = 'r';
    ExpectLayout(s, {true, 7, 1, "r"});
    s = '\0';
    ExpectLayout(s, {true, 7, 0, ""});
}

// Every number must read exactly as the C library prints it, both when assigned and when appended
// after existing text.
TEST(StringNumbers, MatchTheCFormattedText)
{
    const long longs[] = {0, 7, -1, 1234567890123L, LONG_MAX, LONG_MIN};
    for (const long value : longs) {
        SCOPED_TRACE(value);
        String assigned;
        assigned = value;
        EXPECT_EQ(std::string(assigned.Buffer), Printf("%ld", value));
        String appended("x=");
        appended += value;
        EXPECT_EQ(std::string(appended.Buffer), "x=" + Printf("%ld", value));
    }
    // The doubles cover signed zero, the smallest subnormal, infinities, NaN and the points where
    // %g switches to an exponent. 0.0001 prints plainly and 1e-5 does not; 123456 prints plainly
    // and 1234567 does not.
    const double doubles[] = {0.0, -0.0, 0.1, 1e-5, 123456.0, 1234567.0, 2.5e-300, 1e300, -3.75, 1.0 / 3,
        4.9e-324, HUGE_VAL, -HUGE_VAL, NAN, 99999.95, 0.0001};
    for (const double value : doubles) {
        SCOPED_TRACE(value);
        String assigned;
        assigned = value;
        EXPECT_EQ(std::string(assigned.Buffer), Printf("%g", value));
        String appended("y=");
        appended += value;
        EXPECT_EQ(std::string(appended.Buffer), "y=" + Printf("%g", value));
    }
}

// With a buffer, Reserve keeps one that is large enough and otherwise grows to exactly the
// capacity asked, 10 giving 10. Without a buffer, asking for 4 gives 5.
TEST(StringReserve, GrowsExactlyAndOnlyWhenNeeded)
{
    String s("ab");
    EXPECT_TRUE(s.Reserve(3));
    ExpectLayout(s, {true, 3, 2, "ab"});
    EXPECT_TRUE(s.Reserve(10));
    ExpectLayout(s, {true, 10, 2, "ab"});

    String none;
    EXPECT_TRUE(none.Reserve(4));
    ExpectLayout(none, {true, 5, 0, ""});
}

// A request past MaxLength returns false and also drops any buffer already held, so the old text
// is gone.
TEST(StringReserve, BeyondTheLargestLengthLeavesNoBuffer)
{
    String s("text");
    EXPECT_FALSE(s.Reserve(String::MaxLength + 1));
    ExpectLayout(s, NoBuffer);

    String none;
    EXPECT_FALSE(none.Reserve(String::MaxLength + 1));
    ExpectLayout(none, NoBuffer);
}

// Appending grows the capacity to exactly the new length, with no rounding up: 2 plus 3 gives 5,
// then 6, then 8.
TEST(StringAppend, GrowsByTheExactAmount)
{
    String s("ab");
    s += "cde";
    ExpectLayout(s, {true, 5, 5, "abcde"});
    s += 'f';
    ExpectLayout(s, {true, 6, 6, "abcdef"});
    s += String("gh");
    ExpectLayout(s, {true, 8, 8, "abcdefgh"});

    String none;
    none += 'a';
    ExpectLayout(none, {true, 1, 1, "a"});
}

// Null, empty text, a zero character, a String without a buffer and one with an empty buffer each
// add nothing and leave the layout as it was. A String without a buffer keeps none.
TEST(StringAppend, IgnoresNothingToAppend)
{
    String s("ab");
    s += static_cast<const char*>(nullptr);
    s += "";
    s += '\0';
    s += String();
    s += String(3u);
    ExpectLayout(s, {true, 3, 2, "ab"});

    String none;
    none += "";
    none += '\0';
    ExpectLayout(none, NoBuffer);
}

// Each case appends the String's own text. For doubled and tail the buffer must grow, and the
// expected text shows the source is copied in full even though it lives in the buffer being
// replaced. Roomy fits 4 characters in 21 and grows in place.
TEST(StringAppend, TakesItsOwnText)
{
    String doubled("abc");
    doubled += doubled;
    ExpectLayout(doubled, {true, 6, 6, "abcabc"});

    String tail("abcd");
    tail += tail.Buffer + 1;
    ExpectLayout(tail, {true, 7, 7, "abcdbcd"});

    String roomy = WithCapacity("xy", 21);
    roomy += roomy.Buffer;
    ExpectLayout(roomy, {true, 21, 4, "xyxy"});
}

// A Buffer set by hand with Capacity zero is borrowed. Appends leave it and Length untouched, and
// assignment allocates a buffer of its own instead of writing into the array.
TEST(StringAppend, LeavesABorrowedTextAlone)
{
    char text[] = "borrowed";
    String s;
    s.Buffer = text;
    s.Length = 8;
    s += "more";
    s += 'x';
    EXPECT_EQ(s.Buffer, text);
    EXPECT_EQ(s.Length, 8u);
    EXPECT_STREQ(text, "borrowed");
    s = "own text";
    EXPECT_NE(s.Buffer, text);
    EXPECT_STREQ(s.Buffer, "own text");
    EXPECT_STREQ(text, "borrowed");
}

// Format replaces the previous text with output much longer than it, built from the long argument
// and the extreme integers. AppendFormat then adds its output after that text.
TEST(StringFormat, MatchesTheCFormattedText)
{
    const std::string longText(5000, 'z');
    String s("previous");
    s.Format("%s|%ld|%d|%.3f", longText.c_str(), LONG_MIN, 42, 2.5);
    const std::string expected = Printf("%s|%ld|%d|%.3f", longText.c_str(), LONG_MIN, 42, 2.5);
    EXPECT_EQ(std::string(s.Buffer), expected);
    EXPECT_EQ(s.Length, expected.size());

    s.AppendFormat("+%lu", ULONG_MAX);
    EXPECT_EQ(std::string(s.Buffer), expected + Printf("+%lu", ULONG_MAX));
    EXPECT_EQ(s.Length, expected.size() + Printf("+%lu", ULONG_MAX).size());
}

// Formatted text gets a capacity one more than its length, 4 giving 5 and 6 giving 7. Plain
// appending, by contrast, grows to the exact length.
TEST(StringFormat, ReservesOneMoreThanTheText)
{
    String s;
    s.Format("%d", 1234);
    ExpectLayout(s, {true, 5, 4, "1234"});
    s.AppendFormat("%s", "ab");
    ExpectLayout(s, {true, 7, 6, "1234ab"});
}

// An empty Format result drops the buffer altogether. An empty AppendFormat result leaves the
// existing text and capacity as they were.
TEST(StringFormat, EmptyResultLeavesNoBuffer)
{
    String s("text");
    s.Format("%s", "");
    ExpectLayout(s, NoBuffer);

    String t("keep");
    t.AppendFormat("%s", "");
    ExpectLayout(t, {true, 5, 4, "keep"});
}

// Arguments pointing into the String's own buffer must be read before the text changes. Roomy
// already has room for the result, so its buffer is rewritten in place, yet the output must still
// show the original pq twice.
TEST(StringFormat, TakesItsOwnText)
{
    String s("abc");
    s.Format("[%s|%s]", s.Buffer, s.Buffer + 1);
    EXPECT_STREQ(s.Buffer, "[abc|bc]");

    String t("xyz");
    t.AppendFormat("-%s-%s", t.Buffer, t.Buffer);
    EXPECT_STREQ(t.Buffer, "xyz-xyz-xyz");

    String roomy = WithCapacity("pq", 31);
    roomy.Format("%s%s", roomy.Buffer, roomy.Buffer);
    EXPECT_STREQ(roomy.Buffer, "pqpq");
}

// Any index outside 0 to Length minus one gives a reference to a spare zero byte rather than to
// the terminator. That includes Length itself, negative values and extreme values.
TEST(StringAccess, OutOfRangeIndexesGiveASpareZeroByte)
{
    String s("abc");
    const int signedIndexes[] = {-1, 3, 4, INT_MAX, INT_MIN};
    for (const int index : signedIndexes) {
        SCOPED_TRACE(index);
        char& spare = s[index];
        EXPECT_EQ(spare, '\0');
        EXPECT_NE(&spare, s.Buffer + 3) << "the terminator is not handed out";
        // A write through the spare does not stick: the next out-of-range access reads zero again,
        // and the text is unchanged.
        spare = 'X';
        EXPECT_EQ(s[index], '\0');
        EXPECT_EQ(std::as_const(s)[index], '\0');
    }
    EXPECT_EQ(s[3u], '\0');
    EXPECT_EQ(s[UINT_MAX], '\0');
    EXPECT_STREQ(s.Buffer, "abc");

    // In-range indexes, signed or unsigned, reach the real characters.
    s[1] = 'B';
    s[2u] = 'C';
    EXPECT_STREQ(s.Buffer, "aBC");
    EXPECT_EQ(std::as_const(s)[0], 'a');

    // A String without a buffer still gives a zero byte for index 0.
    String none;
    EXPECT_EQ(none[0], '\0');
    EXPECT_EQ(std::as_const(none)[0u], '\0');
}

// Equality treats no buffer, an empty buffer, null and empty C text all as the same empty text;
// any character makes them differ.
TEST(StringAccess, EqualsCText)
{
    const struct {
        const char* name;
        String s;
        const char* text;
        bool equal;
    } cases[] = {
        {"no buffer and null", String(), nullptr, true},
        {"no buffer and empty", String(), "", true},
        {"empty text and null", String(4u), nullptr, true},
        {"one character and null", String("a"), nullptr, false},
        {"no buffer and text", String(), "a", false},
        {"same text", String("abc"), "abc", true},
        {"prefix", String("abc"), "ab", false},
        {"longer", String("ab"), "abc", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.s == c.text, c.equal);
    }
}

// Compare returns 1 when the argument sorts after the String it is called on, -1 when it sorts
// before, and 0 when they are equal. A shorter prefix sorts first, null counts as empty, and bytes
// are compared as unsigned.
TEST(StringAccess, CompareSaysWhereTheSecondSorts)
{
    const struct {
        const char* a;
        const char* b;
        int expected;
    } cases[] = {
        {"abc", "abd", 1}, {"abd", "abc", -1}, {"abc", "abc", 0}, {"ab", "abc", 1}, {"abc", "ab", -1},
        {nullptr, "", 0}, {nullptr, "a", 1}, {"a", nullptr, -1},
        {"a", "\x80", 1}, // unsigned bytes: 0x80 sorts after 'a'
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.a ? c.a : "(none)") + " / " + (c.b ? c.b : "(none)"));
        EXPECT_EQ(String(c.a).Compare(String(c.b)), c.expected);
    }
}

// The free Compare returns 1 when the character sorts after the String's text and -1 when it sorts
// before, comparing as signed char. '\0' counts as empty text, and a lone character sorts before a
// longer text that starts with it.
TEST(StringAccess, CompareCharacterUsesSignedCharacters)
{
    const struct {
        char c;
        String s;
        int expected;
    } cases[] = {
        {'a', String(), 1},
        {'\0', String(), 0},
        {'b', String("a"), 1},
        {'a', String("b"), -1},
        {'a', String("a"), 0},
        {'a', String("ab"), -1},
        {'\x80', String("a"), -1}, // signed: 0x80 sorts before 'a'
        {'\0', String(4u), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(1, c.c) + " / " + (c.s.Buffer ? c.s.Buffer : "(none)"));
        EXPECT_EQ(Compare(c.c, c.s), c.expected);
    }
}

// Concatenation results get a capacity rounded up to odd, so 4 gives 5 and 13 stays 13. Two empty
// operands still allocate one byte, and null text or a zero character adds nothing.
TEST(StringBuild, Concatenates)
{
    const String ab("ab");
    const String none;
    const struct {
        const char* name;
        String made;
        Layout expected;
    } cases[] = {
        {"string + string", ab + String("cde"), {true, 5, 5, "abcde"}},
        {"empty + string", none + ab, {true, 3, 2, "ab"}},
        {"string + empty", ab + none, {true, 3, 2, "ab"}},
        {"empty + empty", none + none, {true, 1, 0, ""}},
        {"string + text", ab + " setpattern", {true, 13, 13, "ab setpattern"}},
        {"string + null", ab + static_cast<const char*>(nullptr), {true, 3, 2, "ab"}},
        {"text + string", "xy" + ab, {true, 5, 4, "xyab"}},
        {"null + string", static_cast<const char*>(nullptr) + ab, {true, 3, 2, "ab"}},
        {"text + empty", "xyz" + none, {true, 3, 3, "xyz"}},
        {"string + char", ab + 'c', {true, 3, 3, "abc"}},
        {"longer string + char", String("abc") + 'd', {true, 5, 4, "abcd"}},
        {"empty + char", none + 'c', {true, 1, 1, "c"}},
        {"char + string", 'z' + ab, {true, 3, 3, "zab"}},
        {"zero char + string", '\0' + ab, {true, 3, 2, "ab"}},
        {"char + empty", 'z' + none, {true, 1, 1, "z"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ExpectLayout(c.made, c.expected);
    }
    // Building leaves the operands' text unchanged.
    EXPECT_STREQ(ab.Buffer, "ab");
}

// Six characters get capacity 7; repeating zero times, or repeating nothing, still gives a
// one-byte buffer.
TEST(StringBuild, Repeats)
{
    ExpectLayout(String("ab") * 3, {true, 7, 6, "ababab"});
    ExpectLayout(String("ab") * 1, {true, 3, 2, "ab"});
    ExpectLayout(String("ab") * 0, {true, 1, 0, ""});
    ExpectLayout(String() * 5, {true, 1, 0, ""});
}

// 65536 times 65536 is 2^32, which does not fit a 32-bit length, so the result must have no buffer
// rather than a wrapped length.
TEST(StringBuild, RepeatBeyondTheLargestLengthGivesNoBuffer)
{
    const String block = String("x") * 65536;
    ASSERT_EQ(block.Length, 65536u);
    ExpectLayout(block * 65536u, NoBuffer); // exactly 2^32 characters
    ExpectLayout(block * UINT_MAX, NoBuffer);
}

// Left takes its capacity from the requested count, 10 giving 11, and its length from the text
// that exists. Negative positions or counts give no buffer, as does a position at or past the end
// for Mid and Delete. Insert accepts a position equal to the length, and Delete clips its count to
// the text.
TEST(StringBuild, CutsPieces)
{
    const String abc("abc");
    const struct {
        const char* name;
        String made;
        Layout expected;
    } cases[] = {
        {"left 2", abc.Left(2), {true, 3, 2, "ab"}},
        {"left past end", abc.Left(10), {true, 11, 3, "abc"}},
        {"left 0", abc.Left(0), NoBuffer},
        {"left negative", abc.Left(-3), NoBuffer},
        {"left of empty", String().Left(2), NoBuffer},
        {"mid", Mid("abcdef", 2, 3), {true, 3, 3, "cde"}},
        {"mid past end", Mid("abcdef", 4, 5), {true, 5, 2, "ef"}},
        {"mid at end", Mid("abc", 3, 1), NoBuffer},
        {"mid negative position", Mid("abc", -1, 2), NoBuffer},
        {"mid negative count", Mid("abc", 1, -2), NoBuffer},
        {"mid of null", Mid(nullptr, 0, 2), NoBuffer},
        {"mid of empty", Mid("", 0, 2), NoBuffer},
        {"delete clipped", abc.Delete(1, 100), {true, 1, 1, "a"}},
        {"delete middle", String("abcde").Delete(1, 2), {true, 3, 3, "ade"}},
        {"delete none", abc.Delete(0, 0), {true, 3, 3, "abc"}},
        {"delete at end", abc.Delete(3, 1), NoBuffer},
        {"delete negative position", abc.Delete(-1, 1), NoBuffer},
        {"delete negative count", abc.Delete(1, -1), NoBuffer},
        {"delete from empty", String().Delete(0, 1), NoBuffer},
        {"insert at end", abc.Insert(3, String("d")), {true, 5, 4, "abcd"}},
        {"insert at start", abc.Insert(0, String("xy")), {true, 5, 5, "xyabc"}},
        {"insert inside", abc.Insert(1, String("-")), {true, 5, 4, "a-bc"}},
        {"insert past end", abc.Insert(4, String("d")), NoBuffer},
        {"insert negative", abc.Insert(-1, String("d")), NoBuffer},
        {"insert into empty", String().Insert(0, String("de")), {true, 3, 2, "de"}},
        {"insert empty", abc.Insert(1, String()), {true, 3, 3, "abc"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ExpectLayout(c.made, c.expected);
    }
    // Each operation returns a new String and leaves abc alone.
    EXPECT_STREQ(abc.Buffer, "abc");
}

// Matching runs left to right and resumes after each match, so aa matches once in aaa, and
// inserted replacement text is never searched again. An empty or null pattern changes nothing, and
// a null replacement deletes the matches.
TEST(StringBuild, ReplacesLeftToRightWithoutOverlap)
{
    const struct {
        const char* text;
        const char* pattern;
        const char* replacement;
        const char* expected;
    } cases[] = {
        {"aaa", "aa", "b", "ba"},
        {"aaaa", "aa", "b", "bb"},
        {"abcabc", "b", "xyz", "axyzcaxyzc"},
        {"abcabc", "abc", "", ""},
        {"abcabc", "c", nullptr, "abab"},
        {"abc", "", "x", "abc"},
        {"abc", nullptr, "x", "abc"},
        {"ab", "abc", "x", "ab"},
        {"abc", "q", "x", "abc"},
        {"a.b.c", ".", "..", "a..b..c"}, // replacements are not searched again
        {"ab", "ab", "ab", "ab"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " " + (c.pattern ? c.pattern : "(null)"));
        const String source(c.text);
        const String replaced = source.Replace(c.pattern, c.replacement);
        // A result with no text may have no buffer, hence the fallback to empty text.
        EXPECT_STREQ(replaced.Buffer != nullptr ? replaced.Buffer : "", c.expected);
        EXPECT_EQ(replaced.Length, std::strlen(c.expected));
        EXPECT_STREQ(source.Buffer, c.text);
        // The overload taking Strings must give the same text.
        const String viaStrings = source.Replace(String(c.pattern), String(c.replacement));
        EXPECT_STREQ(viaStrings.Buffer != nullptr ? viaStrings.Buffer : "", c.expected);
    }
}

// The pattern ab and the replacement bab both point into the source, which must stay unchanged.
TEST(StringBuild, ReplacesWithPatternsFromItsOwnText)
{
    const String s("abab");
    const String replaced = s.Replace(s.Buffer + 2, s.Buffer + 1);
    EXPECT_STREQ(replaced.Buffer, "babbab");
    EXPECT_STREQ(s.Buffer, "abab");
}

// Only ASCII letters change case, and bytes above 127 such as 0xE9 and 0x80 are kept. Null text
// gives a one-byte empty buffer.
TEST(StringBuild, ChangesCase)
{
    const String upper = ToUpperCopy("abc XyZ 09\xe9");
    EXPECT_STREQ(upper.Buffer, "ABC XYZ 09\xe9");
    const String lower = ToLowerCopy("ABC xYz 09\xc9");
    EXPECT_STREQ(lower.Buffer, "abc xyz 09\xc9");
    ExpectLayout(ToUpperCopy(nullptr), {true, 1, 0, ""});
    ExpectLayout(ToLowerCopy(nullptr), {true, 1, 0, ""});

    String s("MiXed\x80");
    s.ToUpper();
    EXPECT_STREQ(s.Buffer, "MIXED\x80");
    s.ToLower();
    EXPECT_STREQ(s.Buffer, "mixed\x80");
}

// Trim removes C-locale white space from both ends in place and keeps the capacity. Trimmed
// returns a copy that has no buffer when nothing is left.
TEST(StringTrim, RemovesCLocaleWhiteSpace)
{
    const struct {
        const char* text;
        const char* expected;
    } cases[] = {
        {"  a b \t", "a b"}, {"\n\v\f\rx\r\f\v\n", "x"}, {"x", "x"}, {"   ", ""},
        {"\xa0x\xa0", "\xa0x\xa0"}, // bytes above 127 are not white space
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        String inPlace(c.text);
        const uint32_t capacity = inPlace.Capacity;
        inPlace.Trim();
        ExpectLayout(inPlace, {true, capacity, static_cast<uint32_t>(std::strlen(c.expected)), c.expected});

        const String copy = String(c.text).Trimmed();
        if (c.expected[0] == '\0') {
            ExpectLayout(copy, NoBuffer);
        } else {
            EXPECT_STREQ(copy.Buffer, c.expected);
            EXPECT_EQ(copy.Length, std::strlen(c.expected));
        }
    }
    String none;
    none.Trim();
    ExpectLayout(none, NoBuffer);
    ExpectLayout(none.Trimmed(), NoBuffer);
}

// The bytes are copied clipped to capacity plus one, so a text longer than the capacity fills the
// buffer with no terminator. Check sets the length from the real text and reports
// LengthOverCapacity when a full text has a length past the capacity. When there is no terminator
// it writes one at the capacity, and that code wins over a wrong length.
TEST(StringCheck, RepairsTheFields)
{
    const struct {
        const char* name;
        const char* bytes; // written into a buffer of `capacity` + 1 bytes
        uint32_t capacity;
        uint32_t length;
        int code;
        uint32_t repairedLength;
    } cases[] = {
        {"consistent", "abc", 5, 3, String::CheckOk, 3},
        {"length past capacity, then short text", "abc", 5, 7, String::CheckLengthMismatch, 3},
        {"length short of the text", "abc", 5, 2, String::CheckLengthMismatch, 3},
        {"length past capacity only", "abcde", 5, 9, String::CheckLengthOverCapacity, 5},
        {"no terminator", "abcdef", 5, 5, String::CheckMissingTerminator, 5},
        {"no terminator and wrong length", "abcdef", 5, 1, String::CheckMissingTerminator, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        String s(c.capacity);
        std::memcpy(s.Buffer, c.bytes, std::min<size_t>(std::strlen(c.bytes) + 1, c.capacity + 1));
        s.Length = c.length;
        EXPECT_EQ(s.Check(), c.code);
        EXPECT_EQ(s.Length, c.repairedLength);
        EXPECT_EQ(s.Capacity, c.capacity);
        // After every repair, the last byte of the buffer is zero.
        EXPECT_EQ(s.Buffer[c.capacity], '\0');
    }
}

// Without a buffer, any capacity is reported ahead of a stray length, and both fields are cleared.
TEST(StringCheck, ClearsTheSizesOfAStringWithoutBuffer)
{
    const struct {
        uint32_t capacity;
        uint32_t length;
        int code;
    } cases[] = {
        {0, 0, String::CheckOk},
        {0, 3, String::CheckLengthMismatch},
        {4, 0, String::CheckCapacityWithoutBuffer},
        {4, 3, String::CheckCapacityWithoutBuffer},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.capacity) + "/" + std::to_string(c.length));
        String s;
        s.Capacity = c.capacity;
        s.Length = c.length;
        EXPECT_EQ(s.Check(), c.code);
        ExpectLayout(s, NoBuffer);
    }
}

// A borrowed array with capacity zero passes Check as it stands, and Clear only forgets the
// pointer.
TEST(StringCheck, LeavesABorrowedTextAlone)
{
    char text[] = "abc";
    String s;
    s.Buffer = text;
    s.Length = 3;
    EXPECT_EQ(s.Check(), String::CheckOk);
    EXPECT_EQ(s.Length, 3u);
    s.Clear(); // must not free the borrowed array
    ExpectLayout(s, NoBuffer);
    EXPECT_STREQ(text, "abc");
}

} // namespace
