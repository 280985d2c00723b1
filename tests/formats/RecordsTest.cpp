/*
 * Checks the descriptor-driven record reader and writer, loadstruct and savestruct, along with the
 * fixed-width byte-order helpers and the string helpers that accept null. Writers run against a
 * temporary file, and Written collects the bytes they left there. Readers take either a temporary
 * file from StreamOf or a ByteSource over a vector. Each descriptor letter names one field; where
 * byte order matters, lowercase is little-endian and uppercase is big-endian. When the descriptor
 * and the arguments disagree, the result is RecordMismatch and nothing is read or written;
 * otherwise the returned count is the number of bytes actually transferred.
 */
#include "formats/internal/Records.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "PrintedBy.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Everything written to a scratch stream by `write`, with the writer's result.
Bytes Written(const std::function<int(std::FILE*)>& write, int& result)
{
    // A temporary file lets the writer use ordinary stdio. The file is rewound before reading back
    // because the writer leaves the position at its end.
    std::FILE* file = std::tmpfile();
    EXPECT_NE(file, nullptr);
    result = write(file);
    Bytes bytes;
    std::rewind(file);
    for (int c = std::fgetc(file); c != EOF; c = std::fgetc(file))
        bytes.push_back(static_cast<uint8_t>(c));
    std::fclose(file);
    return bytes;
}

// A scratch stream holding `bytes`, positioned at its start.
std::FILE* StreamOf(const Bytes& bytes)
{
    std::FILE* file = std::tmpfile();
    EXPECT_NE(file, nullptr);
    // Rewinding makes the reader under test start at offset zero, as it would with a freshly
    // opened file.
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::rewind(file);
    return file;
}

} // namespace

TEST(Savestruct, WritesFieldsInTheirByteOrder)
{
    // Each expected list is the exact output, and its length is the expected return value. For
    // example, 'Wd' with 4660 and 258 gives 12 34 and then 02 01 00 00. 'bwB' keeps only the low 8
    // or 16 bits, so 0x1FF becomes FF and 0x12345 becomes 45 23.
    const struct {
        const char* name;
        std::function<int(std::FILE*)> write;
        Bytes expected;
    } cases[] = {
        {"big-endian word and little-endian dword",
            [](std::FILE* f) { return savestruct(f, "Wd", 4660, 258); },
            {0x12, 0x34, 0x02, 0x01, 0x00, 0x00}},
        {"float little-endian", [](std::FILE* f) { return savestruct(f, "f", 1.5); },
            {0x00, 0x00, 0xC0, 0x3F}},
        {"float big-endian", [](std::FILE* f) { return savestruct(f, "F", 1.5); }, {0x3F, 0xC0, 0x00, 0x00}},
        {"float rounded from a double", [](std::FILE* f) { return savestruct(f, "f", 0.1); },
            {0xCD, 0xCC, 0xCC, 0x3D}},
        {"float overflow is infinity", [](std::FILE* f) { return savestruct(f, "F", -1e300); },
            {0xFF, 0x80, 0, 0}},
        {"double big-endian", [](std::FILE* f) { return savestruct(f, "E", -2.0); },
            {0xC0, 0, 0, 0, 0, 0, 0, 0}},
        {"double little-endian", [](std::FILE* f) { return savestruct(f, "e", 1.0); },
            {0, 0, 0, 0, 0, 0, 0xF0, 0x3F}},
        {"raw text", [](std::FILE* f) { return savestruct(f, "a3", "abc"); }, {0x61, 0x62, 0x63}},
        {"bare raw field takes its argument", [](std::FILE* f) { return savestruct(f, "ab", "xyz", 7); },
            {7}},
        {"low bits of integers", [](std::FILE* f) { return savestruct(f, "bwB", 0x1FF, 0x12345, -1); },
            {0xFF, 0x45, 0x23, 0xFF}},
        {"64-bit integers",
            [](std::FILE* f) { return savestruct(f, "qQ", int64_t {-2}, uint64_t {0x0102030405060708}); },
            {0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 1, 2, 3, 4, 5, 6, 7, 8}},
        {"a plain int for a 64-bit field", [](std::FILE* f) { return savestruct(f, "q", -1); },
            Bytes(8, 0xFF)},
        {"empty descriptor", [](std::FILE* f) { return savestruct(f, ""); }, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int result = 0;
        EXPECT_EQ(Written(c.write, result), c.expected);
        EXPECT_EQ(result, static_cast<int>(c.expected.size()));
    }
}

TEST(Loadstruct, ReadsTheFieldsOfARecord)
{
    // A 14-byte record laid out as a2 (2) + d (4) + w (2) + w (2) + d (4). The trailing 0x99 must
    // stay unread, which the later ftell of 14 confirms.
    const Bytes header = {'B', 'M', 0x36, 0x10, 0, 0, 0xAA, 0xBB, 0xCC, 0xDD, 0x36, 0, 0, 0, 0x99};
    std::FILE* file = StreamOf(header);
    char type[2];
    uint32_t size = 0, offset = 0;
    uint16_t reserved1 = 0, reserved2 = 0;
    EXPECT_EQ(loadstruct(file, "a2dwwd", type, &size, &reserved1, &reserved2, &offset), 14);
    EXPECT_EQ(std::string(type, 2), "BM");
    EXPECT_EQ(size, 0x1036u);
    EXPECT_EQ(reserved1, 0xBBAA);
    EXPECT_EQ(reserved2, 0xDDCC);
    EXPECT_EQ(offset, 0x36u);
    EXPECT_EQ(std::ftell(file), 14);
    std::fclose(file);

    // Big-endian fields, a raw field whose count has two digits, and an unsigned 64-bit value.
    const Bytes sgi
        = {0x01, 0xDA, 1, 2, 'n', 'a', 'm', 'e', 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFE, 1, 2, 3, 4, 5, 6, 7, 8};
    ByteSource in {std::span<const uint8_t>(sgi)};
    uint16_t magic = 0, tail = 0;
    uint8_t storage = 0, bytesPerChannel = 0;
    // One byte longer than the 12-byte raw field and zero-filled, so the copied bytes end up
    // terminated for the string check.
    char name[13] = {};
    uint64_t big = 0;
    // 2 + 1 + 1 + 12 + 2 + 8 = 26 bytes. W and Q are read high byte first, so 01 DA gives 474.
    EXPECT_EQ(loadstruct(in, "WBBa12WQ", &magic, &storage, &bytesPerChannel, name, &tail, &big), 26);
    EXPECT_EQ(magic, 474);
    EXPECT_EQ(storage, 1);
    EXPECT_EQ(bytesPerChannel, 2);
    EXPECT_STREQ(name, "name");
    EXPECT_EQ(tail, 0xFFFE);
    EXPECT_EQ(big, 0x0102030405060708u);
}

TEST(Loadstruct, ShortDataCountsWhatCame)
{
    const Bytes tenBytes = {'B', 'M', 1, 2, 3, 4, 5, 6, 7, 8}; // the last field is missing
    std::FILE* file = StreamOf(tenBytes);
    char type[2];
    // The starting values differ from anything the data holds, so each check proves its field was
    // written. offset gets no bytes at all and must still come back as zero.
    uint32_t size = 0, offset = 0xFFFFFFFF;
    uint16_t reserved1 = 0, reserved2 = 0xFFFF;
    // The result counts the ten bytes that arrived, not the fourteen the descriptor asks for.
    EXPECT_EQ(loadstruct(file, "a2dwwd", type, &size, &reserved1, &reserved2, &offset), 10);
    EXPECT_EQ(size, 0x04030201u);
    EXPECT_EQ(reserved1, 0x0605);
    EXPECT_EQ(reserved2, 0x0807);
    EXPECT_EQ(offset, 0u) << "missing bytes read as zero";
    EXPECT_EQ(std::fgetc(file), EOF);
    std::fclose(file);

    // A big-endian field cut short is still swapped: the byte that came is the high one.
    const Bytes oneByte = {0x12};
    ByteSource in {std::span<const uint8_t>(oneByte)};
    uint32_t value = 0;
    // Only one of the four bytes arrives; it is counted, and the source reports failure
    // afterwards.
    EXPECT_EQ(loadstruct(in, "D", &value), 1);
    EXPECT_EQ(value, 0x12000000u);
    EXPECT_TRUE(in.Failed());
}

TEST(Loadstruct, RefusesFieldsThatDoNotMatchTheDescriptor)
{
    // Each case breaks the match between descriptor and arguments in one way. Every case must
    // return RecordMismatch with the source still at position 0 and the targets untouched, so the
    // whole argument list is checked before any byte is read.
    const Bytes data(32, 0x5A);
    uint16_t word = 0x1111;
    uint32_t dword = 0x22222222;
    double real = 0;
    char four[4] = {};
    char three[3] = {};
    // The target's own type is checked, not just its byte size: char[4] is refused for the
    // four-byte d field, and char[3] is refused for a4.
    const struct {
        const char* name;
        std::function<int(ByteSource&)> read;
    } cases[] = {
        {"word pointer for a dword", [&](ByteSource& in) { return loadstruct(in, "d", &word); }},
        {"dword pointer for a word", [&](ByteSource& in) { return loadstruct(in, "W", &dword); }},
        {"double for a float", [&](ByteSource& in) { return loadstruct(in, "f", &real); }},
        {"too few fields", [&](ByteSource& in) { return loadstruct(in, "ww", &word); }},
        {"too many fields", [&](ByteSource& in) { return loadstruct(in, "w", &word, &word); }},
        {"raw field longer than its array", [&](ByteSource& in) { return loadstruct(in, "a4", three); }},
        {"number pointer for a raw field", [&](ByteSource& in) { return loadstruct(in, "a4", &dword); }},
        {"array for a number field", [&](ByteSource& in) { return loadstruct(in, "d", four); }},
        {"absurd raw count", [&](ByteSource& in) { return loadstruct(in, "a99999999999999999999", four); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ByteSource in {std::span<const uint8_t>(data)};
        EXPECT_EQ(c.read(in), RecordMismatch);
        EXPECT_EQ(in.Position(), 0u);
    }
    EXPECT_EQ(word, 0x1111);
    EXPECT_EQ(dword, 0x22222222u);
}

TEST(Savestruct, RefusesValuesThatDoNotMatchTheDescriptor)
{
    // 'a3' with "abc" is accepted in the writing test above, but 'a5' is not. An int and a double
    // are never converted into each other's fields, whereas a plain int does fill a 64-bit field.
    const struct {
        const char* name;
        std::function<int(std::FILE*)> write;
    } cases[] = {
        {"integer for a float", [](std::FILE* f) { return savestruct(f, "f", 1); }},
        {"double for an integer", [](std::FILE* f) { return savestruct(f, "d", 1.0); }},
        {"raw field longer than its text", [](std::FILE* f) { return savestruct(f, "a5", "abc"); }},
        {"missing value", [](std::FILE* f) { return savestruct(f, "wd", 1); }},
        {"extra value", [](std::FILE* f) { return savestruct(f, "w", 1, 2); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int result = 0;
        // A refused call writes nothing at all, so the check happens before the first byte goes
        // out.
        EXPECT_TRUE(Written(c.write, result).empty());
        EXPECT_EQ(result, RecordMismatch);
    }
}

TEST(Records, UnknownLetterIsAMismatchAndPrintsNothing)
{
    int result = 0;
    Bytes bytes;
    // The valid 'b' before the unknown '?' is not written either, and the call must produce no
    // printed output.
    EXPECT_EQ(PrintedBy([&] {
        bytes = Written([](std::FILE* f) { return savestruct(f, "b?w", 1, 0x0302); }, result);
    }),
        "");
    EXPECT_EQ(result, RecordMismatch);
    EXPECT_TRUE(bytes.empty());

    const Bytes data {1, 2, 3};
    ByteSource in {std::span<const uint8_t>(data)};
    uint8_t first = 0;
    uint16_t second = 0;
    // Space and 'x' are not field letters. first keeps its zero, which shows that even the leading
    // 'b' is not read.
    EXPECT_EQ(PrintedBy([&] { result = loadstruct(in, "b x w", &first, &second); }), "");
    EXPECT_EQ(result, RecordMismatch);
    EXPECT_EQ(in.Position(), 0u);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 0);
}

TEST(Records, EveryLetterRoundTrips)
{
    int result = 0;
    // The field sizes in order are 1+1+2+2+4+4+4+4+8+8+8+8+5+2 = 61. The values reach into the
    // unsigned ranges (200, 60000, a 64-bit value above 2^63), and the float values are exact in
    // float, so plain equality holds after the round trip.
    const Bytes bytes = Written(
        [](std::FILE* f) {
            return savestruct(f, "bBwWdDfFeEqQa5A2", 200, 201, 60000, 60001, -7, 123456789, 0.25, -3.5,
                1e-300, 6.02e23, int64_t {-9000000000}, uint64_t {18000000000000000000u}, "hello", "AB");
        },
        result);
    ASSERT_EQ(result, 61);
    ASSERT_EQ(bytes.size(), 61u);
    ByteSource in {std::span<const uint8_t>(bytes)};
    uint8_t b = 0, B = 0;
    uint16_t w = 0, W = 0;
    int32_t d = 0, D = 0;
    float f = 0, F = 0;
    double e = 0, E = 0;
    int64_t q = 0;
    uint64_t Q = 0;
    char a[5], A[2];
    EXPECT_EQ(loadstruct(in, "bBwWdDfFeEqQa5A2", &b, &B, &w, &W, &d, &D, &f, &F, &e, &E, &q, &Q, a, A), 61);
    EXPECT_EQ(b, 200);
    EXPECT_EQ(B, 201);
    EXPECT_EQ(w, 60000);
    EXPECT_EQ(W, 60001);
    EXPECT_EQ(d, -7);
    EXPECT_EQ(D, 123456789);
    EXPECT_EQ(f, 0.25f);
    EXPECT_EQ(F, -3.5f);
    EXPECT_EQ(e, 1e-300);
    EXPECT_EQ(E, 6.02e23);
    EXPECT_EQ(q, -9000000000);
    EXPECT_EQ(Q, 18000000000000000000u);
    EXPECT_EQ(std::string(a, 5), "hello");
    EXPECT_EQ(std::string(A, 2), "AB");
}

TEST(Records, SingleValueHelpersPickTheByteOrder)
{
    // The LE helpers take 01 02 as 0x0201, then 03 to 06 as 0x06050403. The final dword finds only
    // 07 08 and returns 2, the number of bytes it got.
    const Bytes bytes = {1, 2, 3, 4, 5, 6, 7, 8};
    const struct {
        const char* name;
        ReadWordFunction readWord;
        ReadDwordFunction readDword;
        uint16_t word;
        uint32_t dword;
    } orders[] = {
        {"little-endian", ReadWordLE, ReadDwordLE, 0x0201, 0x06050403},
        {"big-endian", ReadWordBE, ReadDwordBE, 0x0102, 0x03040506},
    };
    for (const auto& o : orders) {
        SCOPED_TRACE(o.name);
        ByteSource in {std::span<const uint8_t>(bytes)};
        uint16_t word = 0;
        uint32_t dword = 0;
        EXPECT_EQ(o.readWord(&word, in), 2);
        EXPECT_EQ(o.readDword(&dword, in), 4);
        EXPECT_EQ(word, o.word);
        EXPECT_EQ(dword, o.dword);
        EXPECT_EQ(o.readDword(&dword, in), 2);
    }
    uint64_t qword = 0;
    ByteSource little {std::span<const uint8_t>(bytes)};
    EXPECT_EQ(ReadQwordLE(&qword, little), 8);
    EXPECT_EQ(qword, 0x0807060504030201u);
    ByteSource big {std::span<const uint8_t>(bytes)};
    EXPECT_EQ(ReadQwordBE(&qword, big), 8);
    EXPECT_EQ(qword, 0x0102030405060708u);

    int result = 0;
    const Bytes written = Written(
        [](std::FILE* f) {
            // Each writer returns its byte count: 2+2+4+4+8+8 = 28. Words keep only the low 16
            // bits, so 0x10203 goes out as 03 02 or 02 03 depending on the order.
            return WriteWordLE(0x10203, f) + WriteWordBE(0x10203, f) + WriteDwordLE(0x0A0B0C0D, f)
                + WriteDwordBE(0x0A0B0C0D, f) + WriteQwordLE(0x1122334455667788, f)
                + WriteQwordBE(0x1122334455667788, f);
        },
        result);
    EXPECT_EQ(result, 28);
    EXPECT_EQ(written,
        (Bytes {0x03, 0x02, 0x02, 0x03, 0x0D, 0x0C, 0x0B, 0x0A, 0x0A, 0x0B, 0x0C, 0x0D, 0x88, 0x77, 0x66,
            0x55, 0x44, 0x33, 0x22, 0x11, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88}));

    // Starting one byte in reads through a pointer that is not aligned for the wider type; 34 12
    // gives 0x1234.
    const uint8_t unaligned[] = {0xFF, 0x34, 0x12, 0x78, 0x56};
    EXPECT_EQ(PeekWordLE(unaligned + 1), 0x1234);
    EXPECT_EQ(PeekDwordLE(unaligned + 1), 0x56781234u);
}

TEST(RecordStrings, TakeNullAsAMissingString)
{
    // A null string acts as a missing string: searches on it return null, and its length is zero.
    const char* text = "one\ntwo";
    EXPECT_EQ(FindSubstring(text, "two"), text + 4);
    EXPECT_EQ(FindSubstring(nullptr, "two"), nullptr);
    EXPECT_EQ(FindSubstringSafe(text, nullptr), nullptr);
    EXPECT_EQ(FindSubstringSafe(text, "three"), nullptr);
    EXPECT_EQ(FindChar(text, 'w'), text + 5);
    EXPECT_EQ(FindChar(nullptr, 'w'), nullptr);
    EXPECT_EQ(FindLineEnd(text), text + 3);
    EXPECT_EQ(FindLineEnd("none"), nullptr);
    EXPECT_EQ(FindLineEnd(nullptr), nullptr);
    EXPECT_EQ(StringLength(text), 7u);
    EXPECT_EQ(StringLength(nullptr), 0u);

    // CompareStrings must return exactly -1, 0 or 1. Null equals the empty string, and bytes
    // compare as unsigned, so 0xE9 sorts after 'e'.
    const struct {
        const char* a;
        const char* b;
        int compare;
    } compares[] = {
        {nullptr, nullptr, 0},
        {nullptr, "", 0},
        {"", nullptr, 0},
        {nullptr, "x", -1},
        {"x", nullptr, 1},
        {"abc", "abd", -1},
        {"abd", "abc", 1},
        {"abc", "abc", 0},
        {"ab", "abc", -1},
        {"\xE9", "e", 1},
    };
    for (const auto& c : compares) {
        SCOPED_TRACE(testing::Message() << (c.a ? c.a : "null") << " vs " << (c.b ? c.b : "null"));
        EXPECT_EQ(CompareStrings(c.a, c.b), c.compare);
    }

    const struct {
        const char* a;
        const char* b;
        size_t n;
        int sign;
    } compareN[] = {
        {nullptr, nullptr, 5, 0},
        {nullptr, "", 5, 0},
        {"", nullptr, 5, 1},
        {nullptr, "x", 5, -1},
        {"abcX", "abcY", 3, 0},
        {"abcX", "abcY", 4, -1},
        {"b", "a", 1, 1},
    };
    for (const auto& c : compareN) {
        SCOPED_TRACE(
            testing::Message() << (c.a ? c.a : "null") << " vs " << (c.b ? c.b : "null") << " over " << c.n);
        const int result = CompareStringsN(c.a, c.b, c.n);
        // Only the sign of CompareStringsN is checked, so any negative or any positive value
        // passes. With n of 3, the differing fourth byte is ignored.
        EXPECT_EQ((result > 0) - (result < 0), c.sign);
    }
}
