/*
 * Tests the bit-stream layer: a BitWriter that packs values least significant bit first into a
 * stdio stream, a BitReader over a ByteSource, gamma codes, Huffman code lengths, canonical codes
 * and decode tables, code-length lists and escaped run values. Most tests write with the writer
 * through Encoded, which captures the output in memory, and then read the bytes back with a
 * BitReader or inspect them as a stream-order bit string. CodesFor chains sd4_huffman and
 * HuffmanCanonicalCodes into a ready code table for tests that need real codes. The
 * malformed-input tests check that readers return 0 or false and stop inside their data instead of
 * overflowing or looping.
 */
#include "formats/QzgBitStream.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "formats/internal/ByteSource.h"

#include "PrintedBy.h"

namespace {

using Bytes = std::vector<uint8_t>;

// What a bit writer puts out, and whether it finished cleanly.
Bytes Encoded(const std::function<void(BitWriter&)>& write)
{
    // open_memstream gathers everything written to the stream into a malloc'd buffer; data and
    // size are only read after fclose, when they hold the final contents.
    char* data = nullptr;
    size_t size = 0;
    std::FILE* file = open_memstream(&data, &size);
    EXPECT_NE(file, nullptr);
    {
        // The writer lives in its own block, so it is gone before the stream is closed below.
        BitWriter out(file);
        write(out);
        // Finish must succeed for a memory stream; the tests also rely on it flushing the last
        // partial word, since every expected output is a whole number of 16-bit words.
        EXPECT_TRUE(out.Finish());
    }
    std::fclose(file);
    // The buffer belongs to the caller after fclose and has to be released with std::free, so it
    // is copied into a vector first.
    Bytes bytes(data, data + size);
    std::free(data);
    return bytes;
}

// The first `count` bits of a byte stream in stream order, as '0' and '1'.
std::string BitString(const Bytes& bytes, size_t count)
{
    std::string bits;
    // Bit i is bit i % 8 of byte i / 8, so the byte 0x0D (00001101) reads "1011" in stream order;
    // at() throws if count exceeds the data.
    for (size_t i = 0; i < count; ++i)
        bits += (bytes.at(i / 8) >> (i % 8)) & 1 ? '1' : '0';
    return bits;
}

// sd4_huffman fills only the first frequencies.size() entries of the table's lengths plus the
// per-length counts, and HuffmanCanonicalCodes then turns those into codes, returning 0 on
// success.
HuffmanCodeTable CodesFor(const std::vector<uint32_t>& frequencies)
{
    HuffmanCodeTable table;
    HuffmanLengthCounts counts;
    sd4_huffman(frequencies, std::span(table.Lengths).first(frequencies.size()), counts);
    EXPECT_EQ(HuffmanCanonicalCodes(frequencies.size(), counts, table), 0);
    return table;
}

} // namespace

TEST(BitWriter, PacksBitsLeastSignificantFirstInWholeWords)
{
    const struct {
        const char* name;
        std::function<void(BitWriter&)> write;
        Bytes expected;
    } cases[] = {
        {"three bits then one",
            [](BitWriter& o) {
                // 5 in three bits gives 101, then the 1 lands at bit 3: 1101 = 0x0D; four bits are
                // padded out to a whole 16-bit word, hence the trailing 0x00.
                o.WriteBits(3, 5);
                o.WriteBits(1, 1);
            },
            {0x0D, 0x00}},
        {"one word", [](BitWriter& o) { o.WriteBits(16, 0xABCD); }, {0xCD, 0xAB}},
        {"value masked to its bits", [](BitWriter& o) { o.WriteBits(4, 0xFFF3); }, {0x03, 0x00}},
        {"bytes then a bit",
            [](BitWriter& o) {
                o.WriteBits(8, 0x12);
                o.WriteBits(8, 0x34);
                // 17 bits round up to two 16-bit words, so four bytes come out although only three
                // are partly used.
                o.WriteBits(1, 1);
            },
            {0x12, 0x34, 0x01, 0x00}},
        {"32 bits at once",
            [](BitWriter& o) {
                o.WriteBits(1, 1);
                // The single 1 takes bit 0 and the low bit of 0x80000001 takes bit 1, giving 0x03;
                // its top bit lands at bit 32, the low bit of byte 4, and 33 bits pad to 48, which
                // is six bytes.
                o.WriteBits(32, 0x80000001);
            },
            {0x03, 0x00, 0x00, 0x00, 0x01, 0x00}},
        {"nothing", [](BitWriter& o) { o.WriteBits(0, 0xFFFF); }, {}},
        {"bit bytes",
            [](BitWriter& o) {
                const uint8_t b[] = {0xA5, 0xFF};
                // Eleven bits of the byte array: all of 0xA5, then only the low three bits of
                // 0xFF, which is 0x07.
                o.WriteBitBytes(b, 11);
            },
            {0xA5, 0x07}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Encoded(c.write), c.expected);
    }
}

TEST(BitWriter, ReportsAFailedWrite)
{
    // Every write to /dev/full fails; 5000 words are 10000 bytes, so the data is pushed to the
    // device and Finish has to report the failure.
    std::FILE* full = std::fopen("/dev/full", "wb");
    ASSERT_NE(full, nullptr);
    BitWriter out(full);
    for (int i = 0; i < 5000; ++i)
        out.WriteBits(16, 0x1234);
    EXPECT_FALSE(out.Finish());
    std::fclose(full);
}

TEST(BitReader, ReadsWhatTheWriterWrote)
{
    std::mt19937 random(12345);
    std::vector<std::pair<unsigned, uint32_t>> fields;
    for (int i = 0; i < 3000; ++i) {
        // Widths run from 0 to 32 inclusive; width 32 takes the full random value because shifting
        // 1u by 32 is undefined, and smaller widths mask the value to fit.
        const unsigned count = random() % 33;
        fields.emplace_back(count, count == 32 ? random() : random() & ((1u << count) - 1));
    }
    const Bytes bytes = Encoded([&](BitWriter& out) {
        for (const auto& [count, value] : fields)
            out.WriteBits(count, value);
    });
    // The writer pads to 16-bit words, so any output has an even byte count.
    EXPECT_EQ(bytes.size() % 2, 0u);
    ByteSource source {std::span<const uint8_t>(bytes)};
    BitReader in(source);
    for (size_t i = 0; i < fields.size(); ++i) {
        // PeekBits must not consume: the following ReadBits of the same width sees the same value.
        ASSERT_EQ(in.PeekBits(fields[i].first), fields[i].second) << "field " << i;
        ASSERT_EQ(in.ReadBits(fields[i].first), fields[i].second) << "field " << i;
    }
    EXPECT_FALSE(in.Overrun());
}

TEST(BitReader, StaysInsideItsDataAndReadsZerosBeyond)
{
    const Bytes bytes = {0xFF, 0xFF, 0xFF, 0x5A, 0x5A};
    ByteSource file {std::span<const uint8_t>(bytes)};
    // Sub(3) gives a reader limited to 24 bits; 20 ones fit, the next 8-bit read gets the
    // remaining four ones and four zero bits (0x0F) and sets Overrun.
    ByteSource chunk = file.Sub(3);
    BitReader in(chunk);
    EXPECT_EQ(in.ReadBits(20), 0xFFFFFu);
    EXPECT_FALSE(in.Overrun());
    EXPECT_EQ(in.ReadBits(8), 0x0Fu) << "4 data bits, then zeros";
    EXPECT_TRUE(in.Overrun());
    for (int i = 0; i < 10000; ++i)
        ASSERT_EQ(in.ReadBits(16), 0u);
    // Reading far past the chunk does not mark the parent source as failed, and the parent
    // continues with the byte right after the three-byte chunk.
    EXPECT_FALSE(file.Failed());
    EXPECT_EQ(file.U8(), 0x5A) << "the bytes after the chunk are untouched";

    // An empty source overruns on the first bit and yields 0 for it.
    ByteSource empty {std::span<const uint8_t>()};
    BitReader none(empty);
    EXPECT_EQ(none.ReadBits(1), 0u);
    EXPECT_TRUE(none.Overrun());
}

TEST(BitReader, ReadBitBytesKeepsTheHighBitsOfTheLastByte)
{
    const Bytes bytes = {0x34, 0x12, 0xFF, 0xFF};
    ByteSource source {std::span<const uint8_t>(bytes)};
    BitReader in(source);
    uint8_t destination[2] = {0, 0xF0};
    // Twelve bits fill destination[0] with 0x34 and only the low four bits of destination[1] with
    // the low nibble of 0x12; the 0xF0 high nibble already there stays, giving 0xF2.
    in.ReadBitBytes(destination, 12);
    EXPECT_EQ(destination[0], 0x34);
    EXPECT_EQ(destination[1], 0xF2);
}

TEST(ReverseBits16, ReversesAllSixteenBits)
{
    // 0x1234 is 0001 0010 0011 0100; read backwards it is 0010 1100 0100 1000 = 0x2C48; each pair
    // is also checked in the opposite direction.
    const std::pair<uint16_t, uint16_t> cases[]
        = {{0x0001, 0x8000}, {0x1234, 0x2C48}, {0xFFFF, 0xFFFF}, {0x00F0, 0x0F00}};
    for (const auto& [value, reversed] : cases) {
        EXPECT_EQ(ReverseBits16(value), reversed);
        EXPECT_EQ(ReverseBits16(reversed), value);
    }
}

// The table follows one layout for n >= 1: n ones, a zero, then n bits of value − (2^n + 1), least
// significant first, e.g. 6 is "110" then 6 − 5 = 1 as "10"; with no ones a zero and one bit cover
// 1 and 2.
TEST(GammaCode, WritesTheCodeBitsInStreamOrder)
{
    const struct {
        uint32_t value;
        const char* bits;
    } cases[] = {
        {1, "00"},
        {2, "01"},
        {3, "100"},
        {4, "101"},
        {5, "11000"},
        {6, "11010"},
        {9, "1110000"},
        {16, "1110111"},
        {17, "111100000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        const std::string expected = c.bits;
        const Bytes bytes = Encoded([&](BitWriter& out) { WriteGamma(out, c.value); });
        EXPECT_EQ(BitString(bytes, expected.size()), expected);
        // Past the code only zero padding may follow, so the writer adds no stray bits.
        EXPECT_EQ(BitString(bytes, bytes.size() * 8).find('1', expected.size()), std::string::npos);
        EXPECT_EQ(GammaCodeLength(c.value), expected.size());
    }
    // Zero has no code: writing it produces no bits at all.
    EXPECT_TRUE(Encoded([](BitWriter& out) { WriteGamma(out, 0); }).empty());
}

TEST(GammaCode, LengthEstimateIsExactUpTo1024)
{
    for (uint32_t value = 1; value <= 1024; ++value) {
        const Bytes bytes = Encoded([&](BitWriter& out) {
            WriteGamma(out, value);
            // The padding is all zeros, so the position of the last 1 equals the length of the
            // code in front of it.
            out.WriteBits(1, 1); // marks the end of the code
        });
        const std::string bits = BitString(bytes, bytes.size() * 8);
        ASSERT_EQ(bits.rfind('1'), GammaCodeLength(value)) << value;
    }
    // Past 1024 the estimate is no longer checked against real codes; for 1025 it gives 19, the
    // same as the length of 1024's code.
    EXPECT_EQ(GammaCodeLength(1025), 19u);
}

TEST(GammaCode, RoundTripsEveryMagnitude)
{
    std::vector<uint32_t> values
        = {1, 2, 3, 4, 5, 255, 256, 257, 65535, 65536, 65537, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFE, 0xFFFFFFFF};
    std::mt19937 random(99);
    for (int i = 0; i < 2000; ++i)
        values.push_back((random() >> (random() % 32)) | 1);
    const Bytes bytes = Encoded([&](BitWriter& out) {
        for (uint32_t v : values)
            WriteGamma(out, v);
    });
    ByteSource source {std::span<const uint8_t>(bytes)};
    BitReader in(source);
    for (uint32_t v : values)
        ASSERT_EQ(ReadGamma(in), v);
    EXPECT_FALSE(in.Overrun());
}

TEST(GammaCode, MalformedCodesEndCleanly)
{
    // L = 2 + ones; the value 2^L + 1 + (L bits) must fit 32 bits.
    const struct {
        const char* name;
        unsigned ones;
        uint32_t tail;
        uint32_t expected;
    } cases[] = {
        {"largest value", 29, 0x7FFFFFFE, 0xFFFFFFFF},
        {"one more than 32 bits", 29, 0x7FFFFFFF, 0},
        {"exponent 32", 30, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes bytes = Encoded([&](BitWriter& out) {
            // Two leading ones plus c.ones more, then the terminating zero and 31 tail bits; with
            // 31 ones the first case decodes to 2^31 + 1 + 0x7FFFFFFE = 0xFFFFFFFF, while tail
            // 0x7FFFFFFF would reach 2^32 and is reported as 0.
            out.WriteBits(2, 3);
            out.WriteBits(c.ones, (1u << c.ones) - 1);
            out.WriteBits(1, 0);
            out.WriteBits(31, c.tail);
        });
        ByteSource source {std::span<const uint8_t>(bytes)};
        BitReader in(source);
        EXPECT_EQ(ReadGamma(in), c.expected);
    }
    // All ones never reach the terminating zero, so the prefix outgrows 32 bits and ReadGamma
    // gives 0.
    const Bytes ones(64, 0xFF);
    ByteSource allOnes {std::span<const uint8_t>(ones)};
    BitReader in(allOnes);
    EXPECT_EQ(ReadGamma(in), 0u);
}

// A lone used symbol is paired with a neighbour so that two length-1 codes make a complete code:
// an even symbol takes the next one up, an odd one the one below; with nothing used every length
// is 0.
TEST(HuffmanLengths, FollowTheFrequencies)
{
    const struct {
        const char* name;
        std::vector<uint32_t> frequencies;
        std::vector<uint8_t> lengths;
    } cases[] = {
        {"small set", {1, 1, 2, 4}, {3, 3, 2, 1}},
        {"equal weights", {5, 5, 5, 5}, {2, 2, 2, 2}},
        {"unused symbols", {0, 3, 0, 3, 6}, {0, 2, 0, 2, 1}},
        {"single even symbol takes partner 1", {0, 0, 9, 0}, {0, 1, 1, 0}},
        {"single odd symbol takes partner 0", {0, 7, 0}, {1, 1, 0}},
        {"nothing used", {0, 0, 0}, {0, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Starting at 99 shows any entry sd4_huffman leaves unwritten; unused symbols must come
        // back as 0.
        std::vector<uint8_t> lengths(c.frequencies.size(), 99);
        HuffmanLengthCounts counts;
        EXPECT_EQ(sd4_huffman(c.frequencies, lengths, counts), 0);
        EXPECT_EQ(lengths, c.lengths);
        HuffmanLengthCounts expectedCounts {};
        // Counts are kept per length and leave out length 0, matching what sd4_huffman reports.
        for (uint8_t l : c.lengths)
            if (l)
                ++expectedCounts[l];
        EXPECT_EQ(counts, expectedCounts);
    }
}

// Thirty Fibonacci weights would give codes up to 29 bits; the result has to be limited to 14
// bits.
TEST(HuffmanLengths, DeepTreesAreHalvedToFourteenBits)
{
    // Fibonacci weights make a tree one level deeper per symbol.
    std::vector<uint32_t> frequencies = {1, 1};
    while (frequencies.size() < 30)
        frequencies.push_back(frequencies[frequencies.size() - 1] + frequencies[frequencies.size() - 2]);
    std::vector<uint8_t> lengths(frequencies.size());
    HuffmanLengthCounts counts;
    // Limiting the depth must print nothing.
    EXPECT_EQ(PrintedBy([&] { sd4_huffman(frequencies, lengths, counts); }), "");
    EXPECT_EQ(*std::max_element(lengths.begin(), lengths.end()), 14);
    HuffmanCodeTable table;
    std::copy(lengths.begin(), lengths.end(), table.Lengths.begin());
    // After limiting, the lengths must still fill the code space exactly.
    EXPECT_TRUE(HuffmanKraftCheck(lengths.size(), table));
    // A rarer symbol never gets a shorter code than a more frequent one.
    for (size_t i = 1; i < lengths.size(); ++i)
        EXPECT_LE(lengths[i], lengths[i - 1]);
}

// Shorter codes come first and equal lengths go by symbol index; the stored codes are bit-reversed
// because the writer sends the least significant bit first, so "110" for symbol 2 is kept as
// 0b011.
TEST(HuffmanCanonicalCodes, AssignsReversedCanonicalCodes)
{
    HuffmanCodeTable table;
    const uint8_t lengths[] = {2, 1, 3, 3};
    std::copy(std::begin(lengths), std::end(lengths), table.Lengths.begin());
    HuffmanLengthCounts counts {};
    counts[1] = 1;
    counts[2] = 1;
    counts[3] = 2;
    ASSERT_EQ(HuffmanCanonicalCodes(4, counts, table), 0);
    // Canonical: symbol 1 "0", symbol 0 "10", symbol 2 "110", symbol 3 "111".
    EXPECT_EQ(table.Codes[0], 0b01);
    EXPECT_EQ(table.Codes[1], 0b0);
    EXPECT_EQ(table.Codes[2], 0b011);
    EXPECT_EQ(table.Codes[3], 0b111);

    counts[1] = 2;
    // With two length-1 codes claimed but only one present, the counts no longer match the lengths
    // and the call returns 1.
    EXPECT_EQ(HuffmanCanonicalCodes(4, counts, table), 1) << "counts that disagree with the lengths";
}

TEST(HuffmanCodeSpace, RefusesIncompleteOverFullAndEmptyCodes)
{
    const struct {
        const char* name;
        std::vector<uint8_t> lengths;
        bool complete;
    } cases[] = {
        {"complete", {2, 1, 3, 3}, true},
        {"one bit each", {1, 1}, true},
        {"incomplete", {1, 2, 0}, false},
        {"over-full", {1, 1, 1}, false},
        {"empty", {0, 0, 0, 0}, false},
        {"single code", {1, 0}, false},
        {"sixteen bits", std::vector<uint8_t>(65536, 16), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HuffmanCodeTable table;
        // The last case has more lengths than the table holds, so only as many as fit are copied.
        const size_t used = std::min(c.lengths.size(), table.Lengths.size());
        std::copy_n(c.lengths.begin(), used, table.Lengths.begin());
        HuffmanLengthCounts counts {};
        for (size_t i = 0; i < used; ++i)
            if (c.lengths[i])
                ++counts[c.lengths[i]];
        // The table checks run only when every length fits; sq_rdhufi gets the full list and
        // accepts only complete codes within MaxHuffmanSymbols.
        if (c.lengths.size() <= table.Lengths.size()) {
            EXPECT_EQ(HuffmanKraftCheck(used, table), c.complete);
            EXPECT_EQ(HuffmanCanonicalCodes(used, counts, table), c.complete ? 0 : 1);
        }
        HuffmanDecodeTable decode;
        EXPECT_EQ(sq_rdhufi(decode, c.lengths.size(), c.lengths),
            c.lengths.size() <= MaxHuffmanSymbols && c.complete ? 1 : 0);
    }
    HuffmanDecodeTable decode;
    // The end marker cuts the list short: here only one length-1 code remains, an incomplete code;
    // in the second list two length-1 codes come before it, which is complete, and the 5 after it
    // is not used.
    const uint8_t endsEarly[] = {1, CodeLengthListEnd, 1};
    EXPECT_EQ(sq_rdhufi(decode, 3, endsEarly), 0) << "the list ends at a length of 17";
    const uint8_t endsAfter[] = {1, 1, CodeLengthListEnd, 5};
    EXPECT_EQ(sq_rdhufi(decode, 4, endsAfter), 1);
}

TEST(HuffmanCoding, RoundTripsRandomAlphabets)
{
    std::mt19937 random(2024);
    const struct {
        size_t symbols;
        double skew; // geometric ratio of the frequencies: small values make long codes
    } cases[]
        = {{2, 1.0}, {9, 0.5}, {17, 0.8}, {257, 0.97}, {300, 0.9}, {513, 0.99}, {1025, 0.995}, {1025, 0.98}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.symbols << " symbols, skew " << c.skew);
        std::vector<uint32_t> frequencies(c.symbols);
        double weight = 1e6;
        for (auto& f : frequencies) {
            // Weights fall geometrically and get a jitter of 0 to 2; with 1025 symbols and skew
            // 0.98 the weight drops below 1, so some symbols end up with frequency 0 and stay
            // unused.
            f = static_cast<uint32_t>(weight) + random() % 3;
            weight *= c.skew;
        }
        // Shuffling keeps the code lengths from simply following symbol order.
        std::shuffle(frequencies.begin(), frequencies.end(), random);
        const HuffmanCodeTable codes = CodesFor(frequencies);
        const std::span<const uint8_t> lengths = std::span(codes.Lengths).first(c.symbols);

        std::discrete_distribution<size_t> pick(frequencies.begin(), frequencies.end());
        std::vector<size_t> message(4000);
        for (auto& symbol : message)
            symbol = pick(random);
        // The highest used symbol at the end, so that symbols above 256 are surely met.
        const auto lastUsed
            = std::find_if(frequencies.rbegin(), frequencies.rend(), [](uint32_t f) { return f > 0; });
        // rend() − it − 1 is the forward index of the last nonzero frequency: for {3, 0, 5, 0} the
        // search stops at index 2, rend() − it is 3, and 3 − 1 = 2.
        message.push_back(static_cast<size_t>(frequencies.rend() - lastUsed) - 1);
        uint32_t lengthBits = 0;
        const Bytes bytes = Encoded([&](BitWriter& out) {
            // WriteCodeLengths returns the number of bits it wrote; given nullptr it only counts
            // them, which must give the same number.
            lengthBits = WriteCodeLengths(&out, lengths);
            for (size_t symbol : message)
                out.WriteBits(codes.Lengths[symbol], codes.Codes[symbol]);
        });
        ASSERT_GT(lengthBits, 0u);
        EXPECT_EQ(WriteCodeLengths(nullptr, lengths), lengthBits);

        ByteSource source {std::span<const uint8_t>(bytes)};
        BitReader in(source);
        // The vector is one entry longer than the span given to ReadCodeLengths, and that extra
        // entry stays CodeLengthListEnd.
        std::vector<uint8_t> readLengths(c.symbols + 1, CodeLengthListEnd);
        ASSERT_TRUE(ReadCodeLengths(in, std::span(readLengths).first(c.symbols)));
        ASSERT_TRUE(std::equal(lengths.begin(), lengths.end(), readLengths.begin()));
        HuffmanDecodeTable table;
        ASSERT_EQ(sq_rdhufi(table, c.symbols, readLengths), 1);
        for (size_t i = 0; i < message.size(); ++i)
            ASSERT_EQ(HuffmanDecodeSymbol(in, table), message[i]) << "symbol " << i;
        EXPECT_FALSE(in.Overrun());
    }
}

TEST(HuffmanCoding, SecondAlphabetSymbolsDecodeAbove256)
{
    const uint8_t lengths[] = {2, 2, 2, 3, 3};
    const HuffmanCodeTable codes = CodesFor({4, 4, 4, 2, 2});
    ASSERT_TRUE(std::equal(std::begin(lengths), std::end(lengths), codes.Lengths.begin()));
    const Bytes bytes = Encoded([&](BitWriter& out) {
        for (size_t symbol = 0; symbol < 5; ++symbol)
            out.WriteBits(codes.Lengths[symbol], codes.Codes[symbol]);
    });
    ByteSource source {std::span<const uint8_t>(bytes)};
    BitReader in(source);
    HuffmanDecodeTable table;
    // Only 3 is passed as the symbol count, yet the fourth and fifth lengths still get codes, and
    // those symbols decode as 256 and 257.
    ASSERT_EQ(sq_rdhufi(table, 3, lengths), 1);
    for (uint32_t expected : {0u, 1u, 2u, 256u, 257u})
        EXPECT_EQ(HuffmanDecodeSymbol(in, table), expected);
}

// The first three bits give the chosen mode: steps of at most 2 use mode 4, steps up to 6 use 5 or
// 0 depending on code length, larger steps use 1 up to 14 bits or 2 up to 30, and a 31 cannot be
// coded and returns 0 bits.
TEST(CodeLengthLists, ChooseTheModeByTheLengths)
{
    const struct {
        const char* name;
        std::vector<uint8_t> lengths;
        unsigned mode; // 8: cannot be coded
    } cases[] = {
        {"steps of at most 2", {5, 2, 3, 4, 4, 0, 2}, 4},
        {"steps up to 6, long codes", {0, 8, 12, 8, 12}, 5},
        {"steps up to 6, short codes", {0, 5, 1, 5}, 0},
        {"large steps up to 14 bits", {3, 9, 2, 9, 14}, 1},
        {"large steps up to 30 bits", {0, 20, 2, 30}, 2},
        {"a length of 31 with large steps", {0, 31, 1}, 8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        uint32_t bits = 0;
        const Bytes bytes = Encoded([&](BitWriter& out) { bits = WriteCodeLengths(&out, c.lengths); });
        if (c.mode == 8) {
            EXPECT_EQ(bits, 0u);
            continue;
        }
        ASSERT_GT(bits, 0u);
        ByteSource source {std::span<const uint8_t>(bytes)};
        BitReader in(source);
        EXPECT_EQ(in.PeekBits(3), c.mode);
        std::vector<uint8_t> read(c.lengths.size());
        ASSERT_TRUE(ReadCodeLengths(in, read));
        EXPECT_EQ(read, c.lengths);
        // No 1 bit may come after the returned count, so the count covers every bit that was
        // written.
        EXPECT_EQ(BitString(bytes, bytes.size() * 8).find('1', bits), std::string::npos) << "bit count";
    }
}

TEST(CodeLengthLists, EqualLengthsBecomeOneValueAndARun)
{
    // Mode 4 (001), l0 + 1 = 3 as gamma (100), the first delta item 3 (110), then the other seven
    // as the escape 7 (111) and gamma(6) (11010).
    const std::vector<uint8_t> lengths(9, 2);
    uint32_t bits = 0;
    const Bytes bytes = Encoded([&](BitWriter& out) { bits = WriteCodeLengths(&out, lengths); });
    // 3 + 3 + 3 + 3 + 5 bits is 17.
    EXPECT_EQ(bits, 17u);
    EXPECT_EQ(BitString(bytes, 17), "00110011011111010");
}

TEST(CodeLengthLists, MalformedListsAreRefused)
{
    const struct {
        const char* name;
        std::function<void(BitWriter&)> write;
    } cases[] = {
        {"run past the last symbol",
            [](BitWriter& o) {
                // Mode 0, then the run escape 7 and a run length of four more copies.
                o.WriteBits(3, 0);
                o.WriteBits(3, 7);
                WriteGamma(o, 4); // five copies into four places
            }},
        {"delta below length 1",
            [](BitWriter& o) {
                o.WriteBits(3, 4);
                WriteGamma(o, 1);
                o.WriteBits(3, 0); // 2 + 0 - 3 = -1
            }},
        {"data ends early", [](BitWriter& o) { o.WriteBits(3, 1); }},
        {"gamma run value too large",
            [](BitWriter& o) {
                o.WriteBits(3, 0);
                o.WriteBits(3, 7);
                // Sixty-four ones give a gamma prefix that never ends within 32 bits.
                o.WriteBits(32, 0xFFFFFFFF);
                o.WriteBits(32, 0xFFFFFFFF);
            }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes bytes = Encoded(c.write);
        // Only the "data ends early" case reads from the slice of at most two bytes; every other
        // case reads the whole output.
        ByteSource source {std::span<const uint8_t>(bytes).first(std::min<size_t>(bytes.size(), 2))};
        ByteSource whole {std::span<const uint8_t>(bytes)};
        BitReader in(std::string(c.name) == "data ends early" ? source : whole);
        // The four places to fill start as 0xEE, and a fifth byte 0xAA outside the span catches
        // any write past the list.
        std::vector<uint8_t> lengths(4, 0xEE);
        lengths.push_back(0xAA);
        EXPECT_FALSE(ReadCodeLengths(in, std::span(lengths).first(4)));
        EXPECT_EQ(lengths[4], 0xAA) << "nothing written past the list";
    }
}

TEST(RunValues, RoundTripAroundTheEscapeThreshold)
{
    for (unsigned sizeClass = 0; sizeClass <= MaxRunSizeClass; ++sizeClass) {
        SCOPED_TRACE(testing::Message() << "size class " << sizeClass);
        // The threshold is 2^(sizeClass + 3), and the alphabet has threshold + 1 symbols;
        // ReadRunValue receives sizeClass + 3 rather than the class itself.
        const uint32_t threshold = 1u << (sizeClass + 3);
        std::vector<uint32_t> frequencies(threshold + 1, 1);
        // Symbol 0 is made more frequent than the rest, so its code is shorter than the others.
        frequencies[0] = 5;
        const HuffmanCodeTable codes = CodesFor(frequencies);
        const std::vector<uint32_t> values = {1, 2, threshold - 1, threshold, threshold + 1, 2 * threshold,
            2 * threshold + 1, 65536, 65537, 0x80000000, 0xFFFFFFFF};
        const Bytes bytes = Encoded([&](BitWriter& out) {
            for (uint32_t v : values)
                WriteRunValue(codes, v, out, sizeClass);
        });
        ByteSource source {std::span<const uint8_t>(bytes)};
        BitReader in(source);
        HuffmanDecodeTable table;
        ASSERT_EQ(sq_rdhufi(table, threshold + 1, std::span(codes.Lengths).first(threshold + 1)), 1);
        for (uint32_t v : values)
            ASSERT_EQ(ReadRunValue(in, table, sizeClass + 3), v);
        EXPECT_FALSE(in.Overrun());
    }
}

TEST(RunValues, ThresholdIsASymbolAndOneMoreEscapes)
{
    // Size class 0: T = 8. 8 is its own symbol; 9 is the escape, no one-bits, a zero and the low
    // three bits of 8.
    std::vector<uint32_t> frequencies(9, 1);
    const HuffmanCodeTable codes = CodesFor(frequencies);
    const Bytes atThreshold = Encoded([&](BitWriter& out) {
        WriteRunValue(codes, 8, out, 0);
        out.WriteBits(1, 1);
    });
    // At the threshold only the symbol code for 8 is written, so the marker bit sits right after
    // it.
    EXPECT_EQ(BitString(atThreshold, atThreshold.size() * 8).rfind('1'), codes.Lengths[8]);
    const Bytes above = Encoded([&](BitWriter& out) {
        WriteRunValue(codes, 9, out, 0);
        out.WriteBits(1, 1);
    });
    const std::string bits = BitString(above, above.size() * 8);
    // The escape is symbol 0's code followed by one zero and three low bits, four bits in all, so
    // the marker comes at Lengths[0] + 4 and the five bits read "00001".
    EXPECT_EQ(bits.rfind('1'), codes.Lengths[0] + 4u);
    EXPECT_EQ(bits.substr(codes.Lengths[0], 5), "00001");
}

TEST(RunValues, EndlessEscapeEndsCleanly)
{
    const HuffmanCodeTable codes = CodesFor(std::vector<uint32_t>(9, 1));
    HuffmanDecodeTable table;
    ASSERT_EQ(sq_rdhufi(table, 9, std::span(codes.Lengths).first(9)), 1);
    const Bytes bytes = Encoded([&](BitWriter& out) {
        // The escape code followed by 160 ones: the one-bit run never ends inside the data, and
        // ReadRunValue returns 0 instead of going on.
        out.WriteBits(codes.Lengths[0], codes.Codes[0]);
        for (int i = 0; i < 10; ++i)
            out.WriteBits(16, 0xFFFF);
    });
    ByteSource source {std::span<const uint8_t>(bytes)};
    BitReader in(source);
    EXPECT_EQ(ReadRunValue(in, table, 3), 0u);
}
