/*
 * Implements a text type that keeps Buffer, Capacity and Length together, with a null Buffer
 * meaning empty text and a terminator after the text. Buffer changes go through Install, which
 * frees the old buffer unless IsBorrowed holds; AllocateFresh, Reserve and AssignBytes build on
 * it. Operations that return a new String measure the result first and fill one buffer through
 * Joined or ReplaceAll, giving an empty String when the length passes MaxLength or allocation
 * fails. Numbers are written with to_chars, and formatting uses a separate heap buffer, so
 * arguments that point into the String are read before it changes.
 */
#include "raster/String.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string_view>

namespace {

// Room for the text of any long or of any double at "%g" precision, with the terminator.
constexpr size_t NumberTextSize = 32;
constexpr int DoubleTextPrecision = 6; // the precision "%g" uses

using NumberText = std::array<char, NumberTextSize>;

// Numbers are written the same whatever the locale: the decimal point is always a dot.
NumberText LongText(long value)
{
    NumberText text {};
    // The last byte is left out of to_chars's range so the terminator always fits; a long needs at
    // most 20 characters.
    const auto result = std::to_chars(text.data(), text.data() + text.size() - 1, value);
    *result.ptr = '\0';
    return text;
}

NumberText DoubleText(double value)
{
    NumberText text {};
    const auto result = std::to_chars(
        text.data(), text.data() + text.size() - 1, value, std::chars_format::general, DoubleTextPrecision);
    *result.ptr = '\0';
    return text;
}

// Out-of-range indexing returns this byte. It is cleared on each call, so a write through one such
// reference does not show in the next, and each thread has its own.
char& SpareByte()
{
    thread_local char spare = '\0';
    spare = '\0';
    return spare;
}

// The white space of the C locale, whatever the current locale says.
bool IsWhiteSpace(char c)
{
    switch (c) {
    case ' ':
    case '\t':
    case '\n':
    case '\v':
    case '\f':
    case '\r':
        return true;
    default:
        return false;
    }
}

std::string_view View(const String& s)
{
    // A null Buffer gives an empty view rather than a view built from a null pointer.
    return s.Buffer != nullptr ? std::string_view(s.Buffer, s.Length) : std::string_view();
}

// A fresh String holding the pieces one after the other, its buffer allocated once.
String Joined(std::initializer_list<std::string_view> pieces)
{
    uint64_t total = 0;
    for (const std::string_view piece : pieces) {
        total += piece.size();
    }
    // The sum is kept in 64 bits, so it cannot wrap before the MaxLength check.
    if (total > String::MaxLength) {
        return String();
    }
    String result(static_cast<unsigned>(total));
    if (result.Buffer == nullptr) {
        return result;
    }
    char* out = result.Buffer;
    for (const std::string_view piece : pieces) {
        // Empty pieces may carry a null data pointer, and memcpy must not be given one.
        if (!piece.empty()) {
            std::memcpy(out, piece.data(), piece.size());
            out += piece.size();
        }
    }
    *out = '\0';
    result.Length = static_cast<uint32_t>(total);
    return result;
}

String ReplaceAll(const String& source, std::string_view pattern, std::string_view replacement)
{
    const std::string_view text = View(source);
    if (pattern.empty() || pattern.size() > text.size()) {
        return source;
    }
    uint64_t occurrences = 0;
    // Each search resumes after the previous match, so matches never overlap: "aa" occurs twice in
    // "aaaa".
    for (size_t at = text.find(pattern); at != std::string_view::npos;
         at = text.find(pattern, at + pattern.size())) {
        ++occurrences;
    }
    if (occurrences == 0) {
        return source;
    }
    // "a-b-c" with "-" replaced by "::" gives 5 - 2 + 4 = 7 characters, "a::b::c".
    const uint64_t total = text.size() - occurrences * pattern.size() + occurrences * replacement.size();
    if (total > String::MaxLength) {
        return String();
    }
    String result(static_cast<unsigned>(total));
    if (result.Buffer == nullptr) {
        return result;
    }
    char* out = result.Buffer;
    const auto put = [&out](std::string_view piece) {
        if (!piece.empty()) {
            std::memcpy(out, piece.data(), piece.size());
            out += piece.size();
        }
    };
    size_t from = 0;
    // This pass finds the same matches as the counting pass, so the writes fill exactly total
    // bytes.
    for (size_t at = text.find(pattern); at != std::string_view::npos; at = text.find(pattern, from)) {
        put(text.substr(from, at - from));
        put(replacement);
        from = at + pattern.size();
    }
    put(text.substr(from));
    *out = '\0';
    result.Length = static_cast<uint32_t>(total);
    return result;
}

struct FreeDeleter {
    void operator()(char* p) const { std::free(p); }
};

struct FormattedText {
    std::unique_ptr<char, FreeDeleter> text;
    size_t length = 0;
};

// Formats into a buffer of its own, so arguments that point into the String being written
// stay valid. An empty result, a formatting error and a failed allocation give no text.
FormattedText FormatSeparately(const char* format, va_list args)
{
    if (format == nullptr) {
        return {};
    }
    // vsnprintf consumes the argument list, so measuring uses a copy and args stays usable for the
    // real write.
    va_list measureArgs;
    va_copy(measureArgs, args);
    const int measured = std::vsnprintf(nullptr, 0, format, measureArgs);
    va_end(measureArgs);
    // 0 is an empty result and a negative count an error; neither yields text.
    if (measured <= 0) {
        return {};
    }
    const size_t size = static_cast<size_t>(measured) + 1;
    FormattedText result {std::unique_ptr<char, FreeDeleter>(static_cast<char*>(std::malloc(size))),
        static_cast<size_t>(measured)};
    // A write that returns another count than the measure is treated as failure, and the buffer is
    // freed.
    if (result.text == nullptr || std::vsnprintf(result.text.get(), size, format, args) != measured) {
        return {};
    }
    return result;
}

bool PointsInto(const char* p, const char* start, uint64_t size)
{
    const auto address = reinterpret_cast<uintptr_t>(p);
    const auto first = reinterpret_cast<uintptr_t>(start);
    // Addresses are compared as integers, and the subtraction form avoids computing first + size.
    return start != nullptr && address >= first && address - first < size;
}

} // namespace

String::String(const char* text)
{
    *this = text;
}

String::String(const String& other)
{
    const std::string_view text = View(other);
    AssignBytes(text.data(), text.size());
}

// The source gives up its buffer and is left as an empty String with a null buffer.
String::String(String&& other) noexcept
    : Buffer(other.Buffer)
    , Capacity(other.Capacity)
    , Length(other.Length)
{
    other.Buffer = nullptr;
    other.Capacity = 0;
    other.Length = 0;
}

String::String(char c)
{
    if (AllocateFresh(1)) {
        Buffer[0] = c;
        Buffer[1] = '\0';
        Length = 1;
    }
}

String::String(unsigned reserve)
{
    AllocateFresh(reserve);
}

String::String(int count, const char* text)
{
    // A negative count or a failed allocation leaves a null String.
    if (count < 0 || !AllocateFresh(static_cast<uint64_t>(count))) {
        return;
    }
    // strnlen stops at count or at the first NUL. For count 5 and text "ab", 2 bytes are copied
    // and indices 2 to 5 zeroed, so the terminator at index count is always written.
    const size_t copied = text != nullptr ? strnlen(text, static_cast<size_t>(count)) : 0;
    if (copied > 0) {
        std::memcpy(Buffer, text, copied);
    }
    std::memset(Buffer + copied, 0, static_cast<size_t>(count) - copied + 1);
    Length = static_cast<uint32_t>(copied);
}

String::String(const char* bytes, unsigned count)
{
    if (bytes == nullptr || !AllocateFresh(count)) {
        return;
    }
    std::memcpy(Buffer, bytes, count);
    Buffer[count] = '\0';
    // Length stops at the first NUL among the bytes: "ab\0cd" with count 5 gives length 2.
    Length = static_cast<uint32_t>(strnlen(Buffer, count));
}

String& String::operator=(const char* text)
{
    AssignBytes(text, text != nullptr ? std::strlen(text) : 0);
    return *this;
}

String& String::operator=(const String& other)
{
    if (this == &other) {
        return *this;
    }
    // A source with no buffer empties this one but keeps its buffer; a source sharing this buffer
    // needs no copy.
    if (other.Buffer == nullptr) {
        EmptyText();
    } else if (other.Buffer != Buffer) {
        AssignBytes(other.Buffer, other.Length);
    }
    return *this;
}

String& String::operator=(String&& other) noexcept
{
    if (this == &other) {
        return *this;
    }
    // An empty source is not taken: this keeps its own buffer with empty text, and the source
    // keeps its buffer.
    if (other.IsEmpty()) {
        EmptyText();
        return *this;
    }
    Install(other.Buffer, other.Capacity, other.Length);
    other.Buffer = nullptr;
    other.Capacity = 0;
    other.Length = 0;
    return *this;
}

String& String::operator=(char c)
{
    AssignBytes(&c, c != '\0' ? 1 : 0);
    return *this;
}

String& String::operator=(long value)
{
    return *this = LongText(value).data();
}

String& String::operator=(double value)
{
    return *this = DoubleText(value).data();
}

void String::Clear()
{
    Install(nullptr, 0, 0);
}

// A borrowed buffer is never freed here; a null buffer forces Capacity and Length to 0.
void String::Install(char* buffer, uint32_t capacity, uint32_t length)
{
    if (!IsBorrowed()) {
        std::free(Buffer);
    }
    Buffer = buffer;
    Capacity = buffer != nullptr ? capacity : 0;
    Length = buffer != nullptr ? length : 0;
}

bool String::AllocateFresh(uint64_t count)
{
    if (count > MaxLength) {
        Clear();
        return false;
    }
    // Capacity is the allocated size less the terminator byte, so any rounding becomes spare room.
    const uint64_t bytes = RoundUpEven(count + 1);
    char* fresh = static_cast<char*>(std::malloc(bytes));
    if (fresh != nullptr) {
        // A fresh buffer starts as empty text, with Length set to 0 by Install.
        fresh[0] = '\0';
    }
    Install(fresh, static_cast<uint32_t>(bytes - 1), 0);
    return fresh != nullptr;
}

bool String::Reserve(uint64_t count)
{
    // A null buffer with zero capacity counts as enough only for a count of 0.
    if (Capacity >= count && (Buffer != nullptr || count == 0)) {
        return true;
    }
    if (IsBorrowed()) {
        return false;
    }
    if (Buffer == nullptr || Capacity == 0) {
        return AllocateFresh(count);
    }
    // realloc leaves the old block on failure, but AllocateFresh then replaces it, so the old text
    // is lost and the String holds an empty buffer of the wanted size, or none past MaxLength or
    // without memory.
    char* grown = count <= MaxLength ? static_cast<char*>(std::realloc(Buffer, count + 1)) : nullptr;
    if (grown == nullptr) {
        AllocateFresh(count);
        return false;
    }
    Buffer = grown;
    Capacity = static_cast<uint32_t>(count);
    return true;
}

void String::EmptyText()
{
    // A borrowed buffer is dropped rather than written to.
    if (IsBorrowed()) {
        Buffer = nullptr;
    } else if (Buffer != nullptr) {
        Buffer[0] = '\0';
    }
    Length = 0;
}

void String::AssignBytes(const char* bytes, uint64_t count)
{
    if (count == 0) {
        EmptyText();
        return;
    }
    // memmove, because the bytes may lie inside Buffer, as when a String is assigned part of
    // itself.
    if (Buffer != nullptr && count <= Capacity) {
        std::memmove(Buffer, bytes, count);
        Buffer[count] = '\0';
        Length = static_cast<uint32_t>(count);
        return;
    }
    if (count > MaxLength) {
        Clear();
        return;
    }
    // The old buffer stays until the copy is made: the bytes may lie in it.
    const uint64_t size = RoundUpEven(count + 1);
    char* fresh = static_cast<char*>(std::malloc(size));
    if (fresh != nullptr) {
        std::memcpy(fresh, bytes, count);
        fresh[count] = '\0';
    }
    Install(fresh, static_cast<uint32_t>(size - 1), static_cast<uint32_t>(count));
}

void String::AppendBytes(const char* bytes, uint64_t count)
{
    // The offset is taken before Reserve because realloc may move the buffer; bytes inside it are
    // then read at the same offset of the new one. The range includes the terminator byte.
    const bool inside = PointsInto(bytes, Buffer, uint64_t {Capacity} + 1);
    const uint64_t offset = inside ? static_cast<uint64_t>(bytes - Buffer) : 0;
    if (!Reserve(uint64_t {Length} + count)) {
        return;
    }
    std::memmove(Buffer + Length, inside ? Buffer + offset : bytes, count);
    Length += static_cast<uint32_t>(count);
    Buffer[Length] = '\0';
}

char& String::operator[](int index)
{
    return index >= 0 ? (*this)[static_cast<unsigned>(index)] : SpareByte();
}

char& String::operator[](unsigned index)
{
    return Buffer != nullptr && index < Length ? Buffer[index] : SpareByte();
}

char String::operator[](int index) const
{
    return index >= 0 ? (*this)[static_cast<unsigned>(index)] : '\0';
}

char String::operator[](unsigned index) const
{
    return Buffer != nullptr && index < Length ? Buffer[index] : '\0';
}

bool String::operator==(const char* text) const
{
    if (text == nullptr || text[0] == '\0') {
        return IsEmpty();
    }
    return Buffer != nullptr && std::strcmp(Buffer, text) == 0;
}

int String::Compare(const String& other) const
{
    const int order
        = std::strcmp(Buffer != nullptr ? Buffer : "", other.Buffer != nullptr ? other.Buffer : "");
    // The sign is inverted: "a" against "b" gives 1, since strcmp is negative.
    return order < 0 ? 1 : (order > 0 ? -1 : 0);
}

String& String::operator+=(const char* text)
{
    if (text != nullptr && text[0] != '\0') {
        AppendBytes(text, std::strlen(text));
    }
    return *this;
}

String& String::operator+=(const String& other)
{
    if (other.Buffer != nullptr && other.Length > 0) {
        AppendBytes(other.Buffer, other.Length);
    }
    return *this;
}

String& String::operator+=(char c)
{
    // A NUL character and a String already at MaxLength leave the text unchanged.
    if (c == '\0' || Length == MaxLength) {
        return *this;
    }
    if ((Length + 1u > Capacity || Buffer == nullptr) && !Reserve(Length + 1u)) {
        return *this;
    }
    Buffer[Length++] = c;
    Buffer[Length] = '\0';
    return *this;
}

String& String::operator+=(long value)
{
    return *this += LongText(value).data();
}

String& String::operator+=(double value)
{
    return *this += DoubleText(value).data();
}

void String::Format(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const FormattedText formatted = FormatSeparately(format, args);
    va_end(args);
    // Formatting runs before Reserve, so arguments pointing into this String are read first; an
    // empty or failed format clears the String. The copy includes the terminator.
    if (formatted.length == 0 || !Reserve(formatted.length + 1)) {
        Clear();
        return;
    }
    std::memcpy(Buffer, formatted.text.get(), formatted.length + 1);
    Length = static_cast<uint32_t>(formatted.length);
}

void String::AppendFormat(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const FormattedText formatted = FormatSeparately(format, args);
    va_end(args);
    if (formatted.length == 0 || !Reserve(uint64_t {Length} + formatted.length + 1)) {
        return;
    }
    std::memcpy(Buffer + Length, formatted.text.get(), formatted.length + 1);
    Length += static_cast<uint32_t>(formatted.length);
}

String String::Left(int count) const
{
    if (count <= 0 || IsEmpty()) {
        return String();
    }
    return String(count, Buffer);
}

String String::Delete(int pos, int count) const
{
    // A position at or past the end gives an empty String, not a copy. "hello" deleting 10 from
    // position 1 removes min(10, 4) = 4 characters, leaving "h".
    if (IsEmpty() || pos < 0 || count < 0 || static_cast<unsigned>(pos) >= Length) {
        return String();
    }
    const std::string_view text = View(*this);
    const size_t start = static_cast<size_t>(pos);
    const size_t removed = std::min(static_cast<size_t>(count), text.size() - start);
    return Joined({text.substr(0, start), text.substr(start + removed)});
}

String String::Insert(int pos, const String& other) const
{
    if (pos < 0 || static_cast<unsigned>(pos) > Length) {
        return String();
    }
    if (IsEmpty()) {
        return other;
    }
    if (other.IsEmpty()) {
        return *this;
    }
    const std::string_view text = View(*this);
    const size_t at = static_cast<size_t>(pos);
    return Joined({text.substr(0, at), View(other), text.substr(at)});
}

String String::Replace(const char* pattern, const char* replacement) const
{
    return ReplaceAll(*this, pattern != nullptr ? std::string_view(pattern) : std::string_view(),
        replacement != nullptr ? std::string_view(replacement) : std::string_view());
}

String String::Replace(const String& pattern, const String& replacement) const
{
    return ReplaceAll(*this, View(pattern), View(replacement));
}

String String::Trimmed() const
{
    const std::string_view text = View(*this);
    // IsWhiteSpace uses the C set, so the result does not depend on the current locale.
    const auto first = std::find_if_not(text.begin(), text.end(), IsWhiteSpace);
    if (first == text.end()) {
        return String();
    }
    // base() of the reverse iterator points one past the last non-space: "  ab " keeps indices 2
    // to 3, "ab".
    const auto last = std::find_if_not(text.rbegin(), text.rend(), IsWhiteSpace).base();
    return Joined({std::string_view(first, last)});
}

void String::ToUpper()
{
    for (uint32_t i = 0; Buffer != nullptr && i < Length; ++i) {
        // The unsigned char cast keeps bytes above 127 in the range that toupper accepts.
        Buffer[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(Buffer[i])));
    }
}

void String::ToLower()
{
    for (uint32_t i = 0; Buffer != nullptr && i < Length; ++i) {
        Buffer[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(Buffer[i])));
    }
}

void String::Trim()
{
    const std::string_view text = View(*this);
    const auto first = std::find_if_not(text.begin(), text.end(), IsWhiteSpace);
    if (first == text.end()) {
        EmptyText();
        return;
    }
    const auto last = std::find_if_not(text.rbegin(), text.rend(), IsWhiteSpace).base();
    const auto kept = static_cast<uint32_t>(last - first);
    // The source and destination overlap when leading space is removed, hence memmove.
    std::memmove(Buffer, &*first, kept);
    Buffer[kept] = '\0';
    Length = kept;
}

// Later findings overwrite earlier codes, so the code returned is the last problem found; Length
// and the terminator are repaired as it goes. A borrowed buffer is not inspected.
int String::Check()
{
    int code = CheckOk;
    if (Buffer == nullptr) {
        if (Length != 0) {
            code = CheckLengthMismatch;
        }
        if (Capacity != 0) {
            code = CheckCapacityWithoutBuffer;
        }
        Capacity = 0;
        Length = 0;
        return code;
    }
    if (IsBorrowed()) {
        return CheckOk;
    }
    if (Length > Capacity) {
        code = CheckLengthOverCapacity;
        Length = Capacity;
    }
    const size_t textLength = strnlen(Buffer, Capacity);
    if (textLength != Length) {
        code = CheckLengthMismatch;
        Length = static_cast<uint32_t>(textLength);
    }
    // No NUL within Capacity bytes and none at Buffer[Capacity] means the text ran past its
    // capacity; the terminator is written there next either way.
    if (textLength == Capacity && Buffer[Capacity] != '\0') {
        code = CheckMissingTerminator;
    }
    Buffer[Capacity] = '\0';
    return code;
}

String operator+(const String& a, const String& b)
{
    return Joined({View(a), View(b)});
}

String operator+(const String& a, const char* text)
{
    return Joined({View(a), text != nullptr ? std::string_view(text) : std::string_view()});
}

String operator+(const char* text, const String& a)
{
    if (text == nullptr || text[0] == '\0') {
        return a;
    }
    if (a.IsEmpty()) {
        return String(text);
    }
    return Joined({std::string_view(text), View(a)});
}

String operator+(const String& a, char c)
{
    if (a.IsEmpty()) {
        return String(c);
    }
    return Joined({View(a), std::string_view(&c, 1)});
}

String operator+(char c, const String& a)
{
    if (c == '\0') {
        return a;
    }
    if (a.IsEmpty()) {
        return String(c);
    }
    return Joined({std::string_view(&c, 1), View(a)});
}

String operator*(const String& a, unsigned times)
{
    // String(0u) allocates an empty buffer, unlike String(), which has none.
    if (times == 0 || a.IsEmpty()) {
        return String(0u);
    }
    // The product is taken in 64 bits so the MaxLength check sees it before it wraps: length 3
    // times 4 gives 12.
    const uint64_t total = uint64_t {a.Length} * times;
    if (total > String::MaxLength) {
        return String();
    }
    String result(static_cast<unsigned>(total));
    if (result.Buffer == nullptr) {
        return result;
    }
    for (unsigned i = 0; i < times; ++i) {
        std::memcpy(result.Buffer + uint64_t {i} * a.Length, a.Buffer, a.Length);
    }
    result.Buffer[total] = '\0';
    result.Length = static_cast<uint32_t>(total);
    return result;
}

String Mid(const char* text, int pos, int count)
{
    // A position at or past the end gives an empty String; a negative count gives a null one
    // through the String(int, const char*) constructor.
    if (text == nullptr || pos < 0 || static_cast<size_t>(pos) >= std::strlen(text)) {
        return String();
    }
    return String(count, text + pos);
}

String ToUpperCopy(const char* text)
{
    String result = Joined({text != nullptr ? std::string_view(text) : std::string_view()});
    result.ToUpper();
    return result;
}

String ToLowerCopy(const char* text)
{
    String result = Joined({text != nullptr ? std::string_view(text) : std::string_view()});
    result.ToLower();
    return result;
}

// Only the first character of s is compared: 'b' against "abc" gives 1, 'a' against "abc" gives
// -1, and 'a' against "a" gives 0.
int Compare(char c, const String& s)
{
    if (s.Buffer == nullptr) {
        return c != '\0' ? 1 : 0;
    }
    const char first = s.Buffer[0];
    if (c > first) {
        return 1;
    }
    if (c < first) {
        return -1;
    }
    return s.Length > 1 ? -1 : 0;
}
