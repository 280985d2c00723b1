/*
 * Exercises ByteSource over one ten-byte sample read three ways: by path, through a borrowed
 * FILE*, and from a memory span. It checks little- and big-endian reads, seeking, sub-sources with
 * their own range, partial reads, Match and UngetChar. Reading past the end yields zero bytes and
 * sets a failed flag that later reads keep, and a refused request leaves the source at its end.
 * The parameterised fixture writes the sample to a temporary file and opens the source kind named
 * by the parameter in SetUp. TearDown destroys the source before it closes the stream.
 */
#include "formats/internal/ByteSource.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support/TempFile.h"

namespace {

// Ten bytes, so a four-byte read from offset 8 runs two bytes past the end.
const std::vector<uint8_t> Sample = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0, 0x01, 0x02};

} // namespace

// The same reads from a file by path, from a borrowed stream and from memory.
class ByteSourceKinds : public testing::TestWithParam<const char*> {
protected:
    void SetUp() override
    {
        path_ = dir_.File("sample.bin");
        WriteFileBytes(path_, Sample);
        const std::string kind = GetParam();
        if (kind == "path") {
            source_.emplace(path_.c_str());
        } else if (kind == "stream") {
            stream_ = std::fopen(path_.c_str(), "rb");
            ASSERT_NE(stream_, nullptr);
            source_.emplace(stream_);
        } else {
            source_.emplace(std::span<const uint8_t>(Sample));
        }
    }
    void TearDown() override
    {
        // The stream is borrowed, so the source is destroyed first, while the stream is still
        // open.
        source_.reset();
        if (stream_)
            std::fclose(stream_);
    }

    TempDir dir_;
    std::string path_;
    std::FILE* stream_ = nullptr;
    std::optional<ByteSource> source_;
};

TEST_P(ByteSourceKinds, ReadsValuesInBothByteOrders)
{
    ByteSource& in = *source_;
    EXPECT_EQ(in.Size(), Sample.size());
    EXPECT_EQ(in.U8(), 0x12);
    // After U8 the position is 1: 0x34 0x56 give 0x5634 little-endian, 0x78 0x9A give 0x789A
    // big-endian, and 0xBC 0xDE 0xF0 0x01 give 0x01F0DEBC, leaving one byte.
    EXPECT_EQ(in.U16LE(), 0x5634);
    EXPECT_EQ(in.U16BE(), 0x789A);
    EXPECT_EQ(in.U32LE(), 0x01F0DEBCu);
    EXPECT_FALSE(in.Failed());
    EXPECT_EQ(in.Remaining(), 1u);
    EXPECT_TRUE(in.Seek(4));
    EXPECT_EQ(in.U32BE(), 0x9ABCDEF0u);
    EXPECT_EQ(in.Position(), 8u);
}

TEST_P(ByteSourceKinds, GivesZerosAndFailsPastTheEnd)
{
    ByteSource& in = *source_;
    ASSERT_TRUE(in.Skip(8));
    // Only 0x01 0x02 remain; the two missing bytes read as zero, giving 0x01020000, and the source
    // fails.
    EXPECT_EQ(in.U32BE(), 0x01020000u);
    EXPECT_TRUE(in.Failed());
    EXPECT_EQ(in.Remaining(), 0u);
    EXPECT_EQ(in.U8(), 0);
    // GetChar reports the end as -1, like fgetc.
    EXPECT_EQ(in.GetChar(), -1);
    EXPECT_TRUE(in.Failed());
}

TEST_P(ByteSourceKinds, SubSourceStaysInsideItsRange)
{
    ByteSource& in = *source_;
    in.Skip(2);
    {
        // Sub takes the next three bytes (offsets 2 to 4) and moves the parent past them.
        ByteSource chunk = in.Sub(3);
        EXPECT_EQ(in.Position(), 5u);
        EXPECT_EQ(chunk.Size(), 3u);
        EXPECT_EQ(chunk.U16BE(), 0x5678);
        EXPECT_FALSE(chunk.Failed());
        // The parent moved on in between: the chunk still reads its own bytes.
        EXPECT_EQ(in.U8(), 0xBC);
        // The chunk has only 0x9A left, so its second byte reads as zero and the chunk fails; once
        // the chunk's scope ends the parent reports failure too.
        EXPECT_EQ(chunk.U16BE(), 0x9A00);
        EXPECT_TRUE(chunk.Failed());
    }
    EXPECT_TRUE(in.Failed());
}

TEST_P(ByteSourceKinds, PartialReadCountsWhatCame)
{
    ByteSource& in = *source_;
    std::vector<uint8_t> buffer(16, 0xEE);
    in.Skip(6);
    // From offset 6 only four bytes remain: ReadPartial returns 4, zeroes the rest of the buffer
    // over the 0xEE fill, and marks the source failed.
    EXPECT_EQ(in.ReadPartial(buffer.data(), buffer.size()), 4u);
    EXPECT_EQ(buffer, (std::vector<uint8_t> {0xDE, 0xF0, 1, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_TRUE(in.Failed());
}

// Each TEST_P runs once per kind; SetUp sends any name other than path or stream to the memory
// source.
INSTANTIATE_TEST_SUITE_P(All, ByteSourceKinds, testing::Values("path", "stream", "memory"));

TEST(ByteSource, RefusesWhatIsNotThere)
{
    const struct {
        const char* name;
        bool (*step)(ByteSource&);
    } cases[] = {
        {"skip past the end", [](ByteSource& in) { return in.Skip(11); }},
        {"seek past the end", [](ByteSource& in) { return in.Seek(11); }},
        {"read past the end",
            [](ByteSource& in) {
                uint8_t bytes[11];
                return in.Read(bytes, sizeof bytes);
            }},
        {"sub-source larger than the rest", [](ByteSource& in) { return !in.Sub(11).Failed(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh ten-byte source for each case, since every step asks for eleven bytes, fails and
        // leaves the source at its end.
        ByteSource in {std::span<const uint8_t>(Sample)};
        EXPECT_FALSE(c.step(in));
        EXPECT_TRUE(in.Failed());
        EXPECT_EQ(in.Remaining(), 0u);
    }
}

TEST(ByteSource, MatchComparesWithoutFailing)
{
    const std::vector<uint8_t> bytes = {'Q', '&', 'Z', 'g', 2, 0};
    ByteSource good {std::span<const uint8_t>(bytes)};
    EXPECT_TRUE(good.Match("Q&Zg"));
    ByteSource wrong {std::span<const uint8_t>(bytes)};
    EXPECT_FALSE(wrong.Match("Q&ZG"));
    EXPECT_FALSE(wrong.Failed());
    // A mismatch still consumes the four compared bytes but is no failure; only running out of
    // data (three bytes for four) fails.
    EXPECT_EQ(wrong.Position(), 4u);
    ByteSource shortData {std::span<const uint8_t>(bytes).first(3)};
    EXPECT_FALSE(shortData.Match("Q&Zg"));
    EXPECT_TRUE(shortData.Failed());
}

TEST(ByteSource, MissingFileIsAnEmptyFailedSource)
{
    // A file that cannot be opened gives an empty, failed source whose reads yield zero.
    ByteSource in("/nonexistent/folder/file.bin");
    EXPECT_TRUE(in.Failed());
    EXPECT_EQ(in.Size(), 0u);
    EXPECT_EQ(in.U32LE(), 0u);
}

TEST(ByteSource, BorrowedStreamContinuesWhereReadingStopped)
{
    TempDir dir;
    const std::string path = dir.File("s.bin");
    WriteFileBytes(path, Sample);
    std::FILE* file = std::fopen(path.c_str(), "rb");
    ASSERT_NE(file, nullptr);
    // One byte is taken before wrapping, so the source starts at offset 1 and its size is 9.
    ASSERT_EQ(std::fgetc(file), 0x12);
    {
        ByteSource in(file);
        EXPECT_EQ(in.Size(), Sample.size() - 1);
        EXPECT_EQ(in.U16BE(), 0x3456);
        // The sub-source covers offsets 3 to 6 (0x78 to 0xDE) and the parent jumps to offset 7.
        ByteSource later = in.Sub(4);
        EXPECT_EQ(in.U8(), 0xF0);
        EXPECT_EQ(later.U8(), 0x78);
        EXPECT_EQ(in.U8(), 0x01);
    }
    // The stream stands after the last byte the parent read, although the sub-source read
    // elsewhere in between.
    EXPECT_EQ(std::fgetc(file), 0x02);
    std::fclose(file);
}

TEST(ByteSource, UngetCharStepsBackOneByte)
{
    ByteSource in {std::span<const uint8_t>(Sample)};
    EXPECT_EQ(in.GetChar(), 0x12);
    in.UngetChar();
    EXPECT_EQ(in.GetChar(), 0x12);
    EXPECT_EQ(in.GetChar(), 0x34);
    in.UngetChar();
    in.UngetChar();
    in.UngetChar();
    // Three steps back from offset 2 stop at 0: the position never goes below the start.
    EXPECT_EQ(in.Position(), 0u);
}
