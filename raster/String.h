#pragma once

#include <cstdint>
#include <limits>

// A growable byte string owning a NUL-terminated heap buffer (C allocator). Buffers are sized
// exactly: a fresh buffer for n characters has RoundUpEven(n + 1) bytes and Capacity one less;
// growing an owned buffer reallocates it to exactly the characters asked for plus the
// terminator. Memory failures never throw: they leave the empty String without buffer, and
// building operations then return that empty String.
//
// A String whose Capacity is 0 while its Length is above 0 refers to text it does not own
// ("borrowed"); it is never freed, grown or written into by the String, and assigning text
// replaces the reference instead.
class String {
public:
    // The longest text a String can hold; longer requests fail like a failed allocation.
    static constexpr uint64_t MaxLength = std::numeric_limits<uint32_t>::max();

    String() = default;
    String(const char* text);
    String(const String& other);
    String(String&& other) noexcept;
    // One character; the zero character too gives Length 1.
    explicit String(char c);
    // Empty text in a fresh buffer with room for `reserve` characters.
    explicit String(unsigned reserve);
    // At most `count` characters of `text`, the rest of the buffer zero-filled, a terminator at
    // `count`. A negative count gives the empty String; a null text counts as empty text.
    String(int count, const char* text);
    // Exactly `count` bytes of `bytes`; Length stops at the first zero byte. A null source gives
    // the empty String.
    String(const char* bytes, unsigned count);
    ~String() { Clear(); }

    String& operator=(const char* text);
    String& operator=(const String& other);
    String& operator=(String&& other) noexcept;
    String& operator=(char c);
    String& operator=(long value);
    String& operator=(double value);

    // Frees an owned buffer; leaves Buffer null, Capacity and Length 0.
    void Clear();
    // Makes room for `count` characters. True when the buffer holds at least that many with the
    // text kept. When an owned buffer cannot be grown its text is lost: the String is left with
    // the empty text in a fresh buffer, or without buffer when that fails too. A borrowed text is
    // left unchanged (false when it lacks room).
    bool Reserve(uint64_t count);

    operator const char*() const { return Buffer; }
    uint32_t GetLength() const { return Length; }
    bool IsEmpty() const { return Length == 0 || Buffer == nullptr; }

    // The character at `index`; any index outside the text gives a per-thread spare byte, set to
    // zero first, whose writes are lost.
    char& operator[](int index);
    char& operator[](unsigned index);
    // The character at `index`, or zero outside the text.
    char operator[](int index) const;
    char operator[](unsigned index) const;

    // Byte-wise equality; a null or empty text equals an empty String.
    bool operator==(const char* text) const;
    // Unsigned byte order of this (A) against `other` (B): 1 when B sorts after A, -1 when B
    // sorts before A, 0 when equal. A String without buffer counts as the empty text.
    int Compare(const String& other) const;

    String& operator+=(const char* text);
    String& operator+=(const String& other);
    String& operator+=(char c);
    String& operator+=(long value);
    String& operator+=(double value);

    // Replaces the text by printf-style output; an empty result leaves no buffer.
    [[gnu::format(printf, 2, 3)]] void Format(const char* format, ...);
    // Appends printf-style output.
    [[gnu::format(printf, 2, 3)]] void AppendFormat(const char* format, ...);

    // The first `count` characters; the empty String for a count <= 0 or an empty String.
    String Left(int count) const;
    // A copy without `count` characters at `pos` (clipped to the end of the text); the empty
    // String when pos is outside the text, count is negative or this String is empty.
    String Delete(int pos, int count) const;
    // A copy with `other` inserted before `pos`; the empty String when pos is outside 0..Length.
    String Insert(int pos, const String& other) const;
    // A copy with every occurrence of `pattern`, found left to right without overlap, replaced
    // by `replacement` (null deletes them). A null or empty pattern gives a plain copy.
    String Replace(const char* pattern, const char* replacement) const;
    String Replace(const String& pattern, const String& replacement) const;
    // A copy without leading and trailing white space; the empty String without buffer when
    // nothing else is left.
    String Trimmed() const;

    void ToUpper();
    void ToLower();
    // Removes leading and trailing white space, moving the text to the start of the buffer.
    void Trim();

    // Check codes, a later finding overriding an earlier one.
    static constexpr int CheckOk = 0;
    static constexpr int CheckLengthMismatch = 258; // Length set to the text's length
    static constexpr int CheckCapacityWithoutBuffer = 259;
    static constexpr int CheckLengthOverCapacity = 260;
    static constexpr int CheckMissingTerminator = 261;
    // Validates and repairs the fields: a String without buffer ends with Capacity and Length 0;
    // one with an owned buffer gets a terminator at position Capacity. A borrowed text is left
    // unchanged and reported consistent.
    int Check();

    // (x + 1) rounded down to even: the smallest even number >= x.
    static constexpr uint64_t RoundUpEven(uint64_t x) { return (x + 1) & ~uint64_t {1}; }

    char* Buffer = nullptr;
    uint32_t Capacity = 0; // characters the buffer holds besides its terminator
    uint32_t Length = 0; // characters of the text

private:
    bool IsBorrowed() const { return Buffer != nullptr && Capacity == 0 && Length > 0; }
    // Frees the buffer unless borrowed, then takes `buffer` (null: no buffer) with its fields.
    void Install(char* buffer, uint32_t capacity, uint32_t length);
    // Replaces the buffer by a fresh one for `count` characters holding the empty text; false,
    // leaving the String without buffer, when that fails.
    bool AllocateFresh(uint64_t count);
    // Length 0 with the terminator at 0; a borrowed text is dropped instead.
    void EmptyText();
    // Appends `count` bytes that may lie inside this String's own buffer.
    void AppendBytes(const char* bytes, uint64_t count);
    // Replaces the text by `count` bytes that may lie inside this String's own buffer.
    void AssignBytes(const char* bytes, uint64_t count);
};

String operator+(const String& a, const String& b);
String operator+(const String& a, const char* text);
String operator+(const char* text, const String& a);
String operator+(const String& a, char c);
String operator+(char c, const String& a);
// The text repeated `times` times.
String operator*(const String& a, unsigned times);

// `count` characters of `text` from `pos`; the empty String for a null or empty text or a pos
// outside it.
String Mid(const char* text, int pos, int count);
String ToUpperCopy(const char* text);
String ToLowerCopy(const char* text);

// Compares a character with a String's first character by signed characters.
int Compare(char c, const String& s);
