/*
 * Reads and writes fixed records described by a letter string, one letter per field: b, w, d and q
 * integers of 1, 2, 4 and 8 bytes, f and e reals of 4 and 8 bytes, and a with a decimal count for
 * raw bytes. An upper-case letter stores a number most significant byte first. LoadRecord and
 * SaveRecord parse the descriptor, check the given fields against it and then move the bytes. The
 * word helpers build one-letter descriptors for loadstruct and savestruct. The string helpers
 * treat a null pointer as absent text.
 */
#include "formats/internal/Records.h"

#include <algorithm>
#include <bit>
#include <cctype>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>

#include "formats/internal/LoadBudget.h"

// Number fields are moved as bytes between the file and memory: little-endian order in memory.
static_assert(std::endian::native == std::endian::little);

namespace record_detail {
namespace {

    // Longest raw field a descriptor may name.
    constexpr size_t MaxRawFieldBytes = size_t {1} << 20;
    constexpr int DecimalBase = 10;

    enum class Kind { Integer, Real, Raw };

    struct FieldSpec {
        Kind kind;
        size_t bytes;
        bool bigEndian;
    };

    struct LetterSpec {
        char letter;
        Kind kind;
        size_t bytes;
    };

    constexpr LetterSpec Letters[] = {
        {'b', Kind::Integer, 1},
        {'w', Kind::Integer, 2},
        {'d', Kind::Integer, 4},
        {'q', Kind::Integer, 8},
        {'f', Kind::Real, 4},
        {'e', Kind::Real, 8},
        {'a', Kind::Raw, 0},
    };

    // Splits the descriptor into fields; false for an unknown letter or an absurd raw count.
    bool ParseDescriptor(std::string_view descriptor, Buffer<FieldSpec>& specs)
    {
        for (size_t i = 0; i < descriptor.size(); ++i) {
            const char c = descriptor[i];
            const bool upper = c >= 'A' && c <= 'Z';
            // Case only chooses the byte order; the letter is looked up in lower case, so 'W' is a
            // big-endian 2-byte integer.
            const char lower = upper ? static_cast<char>(c - 'A' + 'a') : c;
            const auto* letter = std::find_if(std::begin(Letters), std::end(Letters),
                [lower](const LetterSpec& l) { return l.letter == lower; });
            if (letter == std::end(Letters))
                return false;
            FieldSpec spec {letter->kind, letter->bytes, upper};
            // A raw field's count is every digit that follows its letter, so "a12b" is a 12-byte
            // raw field and then one byte. An 'a' with no digits is a zero-byte field.
            if (spec.kind == Kind::Raw) {
                while (i + 1 < descriptor.size()
                    && std::isdigit(static_cast<unsigned char>(descriptor[i + 1]))) {
                    spec.bytes = spec.bytes * DecimalBase + static_cast<size_t>(descriptor[++i] - '0');
                    // Checking after each digit stops the count at the limit long before it could
                    // overflow.
                    if (spec.bytes > MaxRawFieldBytes)
                        return false;
                }
            }
            specs.push_back(spec);
        }
        return true;
    }

    // The fields, checked one by one against the arguments with `fits`.
    template <class Field, class Fits>
    bool FieldsMatch(const Buffer<FieldSpec>& specs, std::span<const Field> fields, Fits fits)
    {
        // Descriptor fields and arguments pair off in order, and their counts must be equal.
        return specs.size() == fields.size() && std::equal(specs.begin(), specs.end(), fields.begin(), fits);
    }

    void Reverse(void* data, size_t size)
    {
        auto* bytes = static_cast<uint8_t*>(data);
        std::reverse(bytes, bytes + size);
    }

    // The double as a float, with overflow going to infinity rather than undefined behaviour.
    float NarrowToFloat(double value)
    {
        if (std::isfinite(value) && std::fabs(value) > FLT_MAX)
            return value < 0 ? -std::numeric_limits<float>::infinity()
                             : std::numeric_limits<float>::infinity();
        return static_cast<float>(value);
    }

} // namespace

int LoadRecord(ByteSource& in, std::string_view descriptor, std::span<const LoadField> fields)
{
    Buffer<FieldSpec> specs;
    const auto fits = [](const FieldSpec& spec, const LoadField& field) {
        // A raw field may land in a larger buffer, but a number must match its width exactly,
        // because its bytes are read and reversed in place.
        return spec.kind == Kind::Raw ? field.kind == LoadField::Kind::Bytes && field.size >= spec.bytes
                                      : field.kind == LoadField::Kind::Number && field.size == spec.bytes;
    };
    if (!ParseDescriptor(descriptor, specs) || !FieldsMatch(specs, fields, fits))
        return RecordMismatch;
    int total = 0;
    size_t next = 0;
    for (const FieldSpec& spec : specs) {
        const LoadField& field = fields[next++];
        // The loop reads every field even after a short read, and the total counts only the bytes
        // that came, so a total below the record's size marks a cut-short record.
        total += static_cast<int>(in.ReadPartial(field.data, spec.bytes));
        // Reversing after the read turns stored big-endian bytes into the little-endian memory
        // order the static_assert requires.
        if (spec.bigEndian && spec.kind != Kind::Raw)
            Reverse(field.data, spec.bytes);
    }
    return total;
}

int SaveRecord(std::FILE* file, std::string_view descriptor, std::span<const SaveField> fields)
{
    Buffer<FieldSpec> specs;
    const auto fits = [](const FieldSpec& spec, const SaveField& field) {
        switch (spec.kind) {
        case Kind::Raw:
            return field.kind == SaveField::Kind::Bytes && field.size >= spec.bytes;
        case Kind::Integer:
            return field.kind == SaveField::Kind::Integer;
        case Kind::Real:
            return field.kind == SaveField::Kind::Real;
        }
        return false;
    };
    if (!ParseDescriptor(descriptor, specs) || !FieldsMatch(specs, fields, fits))
        return RecordMismatch;
    int total = 0;
    size_t next = 0;
    for (const FieldSpec& spec : specs) {
        const SaveField& field = fields[next++];
        // Eight zeroed bytes hold any number field; raw fields are written straight from their own
        // data instead.
        uint8_t bytes[sizeof(uint64_t)] = {};
        const void* source = bytes;
        if (spec.kind == Kind::Raw) {
            source = field.data;
        } else if (spec.kind == Kind::Integer) {
            // An integer is cut to the field's width by taking its low bytes: 0x1234 in a 'b'
            // field writes 0x34.
            for (size_t i = 0; i < spec.bytes; ++i)
                bytes[i] = static_cast<uint8_t>(field.integer >> (8 * i));
        } else if (spec.bytes == sizeof(float)) {
            // A 4-byte real is narrowed from the double, with values beyond the float range
            // written as infinities.
            const float value = NarrowToFloat(field.real);
            std::memcpy(bytes, &value, sizeof value);
        } else {
            std::memcpy(bytes, &field.real, sizeof field.real);
        }
        // Byte order is reversed only after the little-endian bytes are built, so each field is
        // encoded the same way before reversal.
        if (spec.bigEndian && spec.kind != Kind::Raw)
            Reverse(bytes, spec.bytes);
        // Nothing is written with a null stream or for a zero-byte raw field, and the total counts
        // only the bytes fwrite accepted.
        if (spec.bytes > 0 && file)
            total += static_cast<int>(std::fwrite(source, 1, spec.bytes, file));
    }
    return total;
}

} // namespace record_detail

namespace {

constexpr char LittleEndianLetter(size_t bytes)
{
    // Any size other than 2 or 4 bytes maps to 'q'; the callers below use only 2-, 4- and 8-byte
    // types.
    return bytes == sizeof(uint16_t) ? 'w' : bytes == sizeof(uint32_t) ? 'd' : 'q';
}

template <class T> int ReadOrdered(T* value, ByteSource& in, bool bigEndian)
{
    const char letter = LittleEndianLetter(sizeof(T));
    // The letter is upper-cased for big-endian, so a big-endian 32-bit read uses the descriptor
    // "D".
    const char descriptor[] = {bigEndian ? static_cast<char>(std::toupper(letter)) : letter};
    return loadstruct(in, std::string_view(descriptor, 1), value);
}

template <class T> int WriteOrdered(T value, std::FILE* file, bool bigEndian)
{
    const char letter = LittleEndianLetter(sizeof(T));
    const char descriptor[] = {bigEndian ? static_cast<char>(std::toupper(letter)) : letter};
    return savestruct(file, std::string_view(descriptor, 1), value);
}

} // namespace

int ReadWordLE(uint16_t* value, ByteSource& in)
{
    return ReadOrdered(value, in, false);
}

int ReadWordBE(uint16_t* value, ByteSource& in)
{
    return ReadOrdered(value, in, true);
}

int ReadDwordLE(uint32_t* value, ByteSource& in)
{
    return ReadOrdered(value, in, false);
}

int ReadDwordBE(uint32_t* value, ByteSource& in)
{
    return ReadOrdered(value, in, true);
}

int ReadQwordLE(uint64_t* value, ByteSource& in)
{
    return ReadOrdered(value, in, false);
}

int ReadQwordBE(uint64_t* value, ByteSource& in)
{
    return ReadOrdered(value, in, true);
}

int WriteWordLE(uint32_t value, std::FILE* file)
{
    // Only the low 16 bits of the value are written.
    return WriteOrdered(static_cast<uint16_t>(value), file, false);
}

int WriteWordBE(uint32_t value, std::FILE* file)
{
    return WriteOrdered(static_cast<uint16_t>(value), file, true);
}

int WriteDwordLE(uint32_t value, std::FILE* file)
{
    return WriteOrdered(value, file, false);
}

int WriteDwordBE(uint32_t value, std::FILE* file)
{
    return WriteOrdered(value, file, true);
}

int WriteQwordLE(uint64_t value, std::FILE* file)
{
    return WriteOrdered(value, file, false);
}

int WriteQwordBE(uint64_t value, std::FILE* file)
{
    return WriteOrdered(value, file, true);
}

uint16_t PeekWordLE(const void* bytes)
{
    const auto* b = static_cast<const uint8_t*>(bytes);
    // Byte 0 is least significant: the bytes 0x34 0x12 give 0x1234.
    return static_cast<uint16_t>(b[0] | b[1] << 8);
}

uint32_t PeekDwordLE(const void* bytes)
{
    const auto* b = static_cast<const uint8_t*>(bytes);
    return uint32_t {b[0]} | uint32_t {b[1]} << 8 | uint32_t {b[2]} << 16 | uint32_t {b[3]} << 24;
}

const char* FindSubstring(const char* text, const char* pattern)
{
    // A null text or pattern finds nothing rather than reaching strstr.
    return text && pattern ? std::strstr(text, pattern) : nullptr;
}

const char* FindSubstringSafe(const char* text, const char* pattern)
{
    return FindSubstring(text, pattern);
}

const char* FindChar(const char* text, int character)
{
    return text ? std::strchr(text, character) : nullptr;
}

const char* FindLineEnd(const char* text)
{
    return FindChar(text, '\n');
}

int CompareStrings(const char* a, const char* b)
{
    // Null strings compare as empty, so null and "" are equal, and bytes compare as unsigned, so
    // 0x80 sorts above 'a'.
    const auto* left = reinterpret_cast<const unsigned char*>(a ? a : "");
    const auto* right = reinterpret_cast<const unsigned char*>(b ? b : "");
    while (*left && *left == *right) {
        ++left;
        ++right;
    }
    return *left < *right ? -1 : *left > *right ? 1 : 0;
}

int CompareStringsN(const char* a, const char* b, size_t n)
{
    // A null a equals a null or empty b and sorts below any other. A non-null a with a null b
    // gives 1.
    if (!a)
        return b && *b ? -1 : 0;
    if (!b)
        return 1;
    return std::strncmp(a, b, n);
}

size_t StringLength(const char* text)
{
    // A null text has length 0.
    return text ? std::strlen(text) : 0;
}
