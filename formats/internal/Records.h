#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string_view>
#include <type_traits>

#include "formats/internal/ByteSource.h"

// Fixed-layout file records described by a descriptor string, one letter per field: lower case
// little-endian, upper case big-endian; b byte, w 16 bits, d 32-bit integer, f 32-bit float,
// e 64-bit float, q 64-bit integer, a (or A) followed by a decimal count N for N raw bytes.
//
// Promise: every field is checked against its argument before anything is transferred. On
// reading a number field needs a pointer to an arithmetic type of exactly the field's size; on
// writing b, w, d and q take integers, f and e take floating-point values; a raw field needs a
// byte array or span at least N bytes long. A descriptor that does not match its arguments (a
// size, a kind or the number of fields) or holds any other character transfers nothing and gives
// RecordMismatch. Reads go
// through ByteSource and never pass the data; bytes missing at the end of the data read as 0.
//
// Results: the sum of the bytes transferred, so a complete record gives its size and a record cut
// short gives less; callers compare the result with the record's size.

inline constexpr int RecordMismatch = -1;

namespace record_detail {

struct LoadField {
    enum class Kind { Number, Bytes } kind;
    void* data;
    size_t size;
};

struct SaveField {
    enum class Kind { Integer, Real, Bytes } kind;
    uint64_t integer = 0;
    double real = 0;
    const void* data = nullptr;
    size_t size = 0;
};

int LoadRecord(ByteSource& in, std::string_view descriptor, std::span<const LoadField> fields);
int SaveRecord(std::FILE* file, std::string_view descriptor, std::span<const SaveField> fields);

template <class> inline constexpr bool UnusableField = false;

template <class Field> LoadField MakeLoadField(Field&& field)
{
    using F = std::remove_cvref_t<Field>;
    if constexpr (std::is_array_v<F>) {
        static_assert(sizeof(std::remove_extent_t<F>) == 1 && !std::is_const_v<std::remove_extent_t<F>>,
            "raw fields are read into arrays of writable bytes");
        return {LoadField::Kind::Bytes, field, sizeof(F)};
    } else if constexpr (std::is_convertible_v<F, std::span<uint8_t>>) {
        const std::span<uint8_t> bytes = field;
        return {LoadField::Kind::Bytes, bytes.data(), bytes.size()};
    } else if constexpr (std::is_pointer_v<F>) {
        using T = std::remove_pointer_t<F>;
        static_assert(std::is_arithmetic_v<T> && !std::is_same_v<T, bool> && !std::is_const_v<T>,
            "number fields are read through pointers to writable numbers");
        return {LoadField::Kind::Number, field, sizeof(T)};
    } else {
        static_assert(UnusableField<F>, "a record field is read into a number pointer or a byte array");
    }
}

template <class Field> SaveField MakeSaveField(const Field& field)
{
    using F = std::remove_cvref_t<Field>;
    if constexpr (std::is_array_v<F>) {
        static_assert(sizeof(std::remove_extent_t<F>) == 1, "raw fields are written from byte arrays");
        return {SaveField::Kind::Bytes, 0, 0, field, sizeof(F)};
    } else if constexpr (std::is_convertible_v<F, std::span<const uint8_t>>) {
        const std::span<const uint8_t> bytes = field;
        return {SaveField::Kind::Bytes, 0, 0, bytes.data(), bytes.size()};
    } else if constexpr (std::is_integral_v<F> && !std::is_same_v<F, bool>) {
        return {SaveField::Kind::Integer, static_cast<uint64_t>(field), 0, nullptr, 0};
    } else if constexpr (std::is_floating_point_v<F>) {
        return {SaveField::Kind::Real, 0, static_cast<double>(field), nullptr, 0};
    } else {
        static_assert(UnusableField<F>, "a record field is written from a number or a byte array");
    }
}

} // namespace record_detail

// Reads a record from the source into the pointed-to fields.
template <class... Fields>
[[nodiscard]] int loadstruct(ByteSource& in, std::string_view descriptor, Fields&&... fields)
{
    const record_detail::LoadField list[] = {record_detail::MakeLoadField(std::forward<Fields>(fields))...,
        {record_detail::LoadField::Kind::Bytes, nullptr, 0}};
    return record_detail::LoadRecord(in, descriptor, std::span(list).first(sizeof...(Fields)));
}

// Reads a record from an open stream, which is left just after the bytes read.
template <class... Fields>
[[nodiscard]] int loadstruct(std::FILE* file, std::string_view descriptor, Fields&&... fields)
{
    ByteSource in(file);
    return loadstruct(in, descriptor, std::forward<Fields>(fields)...);
}

// Writes a record to an open stream; the values are never changed.
template <class... Fields>
[[nodiscard]] int savestruct(std::FILE* file, std::string_view descriptor, const Fields&... values)
{
    const record_detail::SaveField list[]
        = {record_detail::MakeSaveField(values)..., {record_detail::SaveField::Kind::Bytes}};
    return record_detail::SaveRecord(file, descriptor, std::span(list).first(sizeof...(Fields)));
}

// Single values in a given byte order; each gives the byte count transferred. The reading pairs
// share one signature per width so that a reader can pick the byte order once per file.
using ReadWordFunction = int (*)(uint16_t* value, ByteSource& in);
using ReadDwordFunction = int (*)(uint32_t* value, ByteSource& in);
int ReadWordLE(uint16_t* value, ByteSource& in);
int ReadWordBE(uint16_t* value, ByteSource& in);
int ReadDwordLE(uint32_t* value, ByteSource& in);
int ReadDwordBE(uint32_t* value, ByteSource& in);
int ReadQwordLE(uint64_t* value, ByteSource& in);
int ReadQwordBE(uint64_t* value, ByteSource& in);
// The 16-bit writers write the low 16 bits of the value.
int WriteWordLE(uint32_t value, std::FILE* file);
int WriteWordBE(uint32_t value, std::FILE* file);
int WriteDwordLE(uint32_t value, std::FILE* file);
int WriteDwordBE(uint32_t value, std::FILE* file);
int WriteQwordLE(uint64_t value, std::FILE* file);
int WriteQwordBE(uint64_t value, std::FILE* file);

// Little-endian values at any byte address (no alignment needed).
uint16_t PeekWordLE(const void* bytes);
uint32_t PeekDwordLE(const void* bytes);

// String helpers that take null for a missing string.
// strstr, or null when either string is null.
const char* FindSubstring(const char* text, const char* pattern);
// The same function under its second name.
const char* FindSubstringSafe(const char* text, const char* pattern);
// strchr, or null for a null text.
const char* FindChar(const char* text, int character);
// The first line feed, or null for a null text or none.
const char* FindLineEnd(const char* text);
// -1, 0 or 1; null counts as the empty string; bytes compare unsigned.
int CompareStrings(const char* a, const char* b);
// strncmp over at most n characters, with null strings: both null 0; null a -1 when b is not
// empty, else 0; null b (a not null) 1.
int CompareStringsN(const char* a, const char* b, size_t n);
// strlen, 0 for null.
size_t StringLength(const char* text);
