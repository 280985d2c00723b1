/*
 * Runs each corpus input through LoadFuzzInput inside RunLimitedChild, where LoadFindings turns
 * the frame chain into a report that must come back empty. An empty report means every raster is
 * within FuzzLoadLimits, there are no more frames than they allow, and each seed gave a non-empty
 * image. A family's readable extensions come from FuzzFamilyExtensions over its folder. The
 * remaining tests pin how FuzzFileName and FuzzFamilyFileName turn an input's first line into a
 * file name and body offset, and how FixChunkChecksums rewrites CRCs in PNG, MNG and JNG chunk
 * streams.
 */
#include "fuzz/ImageLoadFuzzInput.h"

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <zlib.h>

#include "formats/LoadLimits.h"
#include "formats/internal/ReadGuard.h"
#include "raster/Raster2D.h"
#include "support/LimitedChild.h"
#include "support/TempFile.h"

// Replays the fuzz corpus (seeds and the inputs fuzzing found) through the registry's memory walk,
// as the fuzz target of each family reads them, so the sanitizer build of the tests covers it on
// every run. Each input loads in a child process under the fuzzing limits of time and memory.

namespace {

using namespace std::chrono_literals;

// The corpus sits two levels above the test data folder, with one subfolder per family.
const std::filesystem::path CorpusFolder
    = std::filesystem::path(PELORIN_TEST_DATA_DIR) / ".." / ".." / "fuzz" / "corpus";

// 2 seconds and 512 MiB (536870912 bytes) per input.
constexpr ChildLimits InputLimits {2s, uint64_t {512} * 1024 * 1024};

// True when a raster keeps to the limits of the load that made it.
bool WithinLimits(const Raster2DAbstract& raster, const LoadLimits& limits)
{
    // Zero bits per pixel fails outright. Each side, the pixel count and the allocation in bytes
    // must each be within the load's limits; the pixel count is formed through CheckedSize rather
    // than a plain product.
    const int bits = raster.GetBitsPerPixel();
    return bits != 0 && bits >= -MaxBitsPerPixel && bits <= MaxBitsPerPixel
        && raster.Size <= limits.pictureSide && raster.Rows <= limits.pictureSide
        && (CheckedSize(raster.Size) * raster.Rows).AtMost(limits.picturePixels)
        && RasterAllocationBytes(raster.Size, raster.Rows, bits).AtMost(limits.loadBytes);
}

// What loading the input shows against the rules every load keeps; empty when nothing.
std::string LoadFindings(
    const std::vector<uint8_t>& bytes, const std::vector<std::string>& extensions, bool seed)
{
    const ImageFrame frame = LoadFuzzInput(bytes.data(), bytes.size(), extensions);
    std::string findings;
    uint32_t frames = 0;
    // Every frame of the chain counts toward the frame limit, rasterless ones too; only frames
    // with rows are held to the size limits.
    for (const ImageFrame* f = &frame; f; f = f->Next.get()) {
        ++frames;
        if (f->Raster && f->Raster->Rows != 0 && !WithinLimits(*f->Raster, FuzzLoadLimits))
            findings += "frame " + std::to_string(frames) + " has a raster past the size limits; ";
    }
    if (frames > FuzzLoadLimits.frames)
        findings += std::to_string(frames) + " frames; ";
    // Seeds are valid files of their family.
    if (seed && frame.IsEmpty())
        findings += "the seed loads as an empty image; ";
    return findings;
}

TEST(ImageFormatFuzzCorpus, EveryInputLoadsWithinTheLimits)
{
    ASSERT_TRUE(std::filesystem::is_directory(CorpusFolder)) << CorpusFolder;
    size_t inputs = 0;
    for (const auto& family : std::filesystem::directory_iterator(CorpusFolder)) {
        const std::vector<std::string> extensions = FuzzFamilyExtensions(family.path());
        ASSERT_FALSE(extensions.empty()) << family.path() << " has no seed naming an extension";
        for (const auto& item : std::filesystem::directory_iterator(family.path())) {
            ++inputs;
            SCOPED_TRACE(item.path().string());
            const std::vector<uint8_t> bytes = ReadFileBytes(item.path().string());
            const bool seed = item.path().filename().string().starts_with(FuzzSeedPrefix);
            // Loading in a child lets a run past the time or memory limit show in outcome instead
            // of in the test process.
            const ChildOutcome outcome
                = RunLimitedChild([&] { return LoadFindings(bytes, extensions, seed); }, InputLimits);
            EXPECT_TRUE(outcome.WithinLimits()) << Describe(outcome);
            // The child's report is LoadFindings's string, so any finding makes it non-empty.
            EXPECT_EQ(outcome.report, "");
        }
    }
    // An empty corpus would otherwise pass every check.
    EXPECT_GT(inputs, 0U);
}

TEST(ImageFormatFuzzCorpus, FirstLineNamesTheExtension)
{
    // A short first line names the extension, and the body starts after its newline. An empty
    // first line names nothing but is still skipped, and input with no newline stays whole.
    // "a/b.c" keeps only its letters, giving abc, while nine digits name nothing and stay in the
    // body.
    const struct {
        std::string input;
        std::string fileName;
        size_t bodyStart;
    } cases[] = {
        {"pgm\nP2", "fuzz-input.pgm", 4},
        {"\nP2", "fuzz-input", 1},
        {"P2 1 1 255", "fuzz-input", 0},
        {"a/b.c\nx", "fuzz-input.abc", 6},
        {"123456789\nx", "fuzz-input", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        // 99 is outside every expected offset, so a call that leaves bodyStart unset fails.
        size_t bodyStart = 99;
        const auto* data = reinterpret_cast<const uint8_t*>(c.input.data());
        EXPECT_EQ(FuzzFileName(data, c.input.size(), bodyStart), c.fileName);
        EXPECT_EQ(bodyStart, c.bodyStart);
    }
}

TEST(ImageFormatFuzzCorpus, FamiliesReadUnderTheirSeedsExtensions)
{
    const std::vector<std::string> bitmaps = FuzzFamilyExtensions(CorpusFolder / "bmp");
    // Seed names give the bmp family bmp, dib and rle, in that order.
    EXPECT_EQ(bitmaps, (std::vector<std::string> {"bmp", "dib", "rle"}));
    EXPECT_EQ(FuzzFamilyExtensions(CorpusFolder / "pnm"), (std::vector<std::string> {"pbm", "pgm", "ppm"}));

    // Only the family's own extensions are used. "png" falls back to .bmp, yet its line is still
    // taken out of the body (offset 4). A bar is dropped from "r|le", and with no first line the
    // name is .bmp with body offset 0.
    const struct {
        std::string input;
        std::string fileName;
        size_t bodyStart;
    } cases[] = {
        {"dib\nBM", "fuzz-input.dib", 4},
        {"rle\nBM", "fuzz-input.rle", 4},
        {"png\nBM", "fuzz-input.bmp", 4}, // another family's extension
        {"\nBM", "fuzz-input.bmp", 1},
        {"BM", "fuzz-input.bmp", 0},
        {"r|le\nBM", "fuzz-input.rle", 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        size_t bodyStart = 99;
        const auto* data = reinterpret_cast<const uint8_t*>(c.input.data());
        EXPECT_EQ(FuzzFamilyFileName(data, c.input.size(), bodyStart, bitmaps), c.fileName);
        EXPECT_EQ(bodyStart, c.bodyStart);
    }
}

TEST(ImageFormatFuzzCorpus, ChunkChecksumsAreRewrittenUpToTheFirstChunkThatDoesNotFit)
{
    // Signature, a 3-byte chunk "abCd" with a wrong CRC, an empty chunk "IEND" with a wrong CRC,
    // then a chunk whose length runs past the end.
    const auto chunks = [](std::vector<uint8_t> signature) {
        // Bytes 8 to 18 are chunk "abCd" (length, type, 3 data bytes), with its CRC at 19. IEND's
        // length, type and CRC start at 23, 27 and 31. The IDAT header from 35 claims 9 data bytes
        // where only 5 remain, so that chunk's bytes stay as they are.
        const std::vector<uint8_t> tail = {0, 0, 0, 3, 'a', 'b', 'C', 'd', 1, 2, 3, 9, 9, 9, 9, 0, 0, 0, 0,
            'I', 'E', 'N', 'D', 9, 9, 9, 9, 0, 0, 0, 9, 'I', 'D', 'A', 'T', 1, 9, 9, 9, 9};
        signature.insert(signature.end(), tail.begin(), tail.end());
        return signature;
    };
    const auto crcOf = [](const std::vector<uint8_t>& bytes, size_t start, size_t length) {
        // zlib's CRC-32, stored big-endian as PNG-style chunks keep it.
        const uLong crc = crc32(0, bytes.data() + start, static_cast<uInt>(length));
        return std::vector<uint8_t> {static_cast<uint8_t>(crc >> 24), static_cast<uint8_t>(crc >> 16),
            static_cast<uint8_t>(crc >> 8), static_cast<uint8_t>(crc)};
    };
    // Only an exact PNG, MNG or JNG signature leads to rewriting; one changed signature byte or a
    // GIF header leaves every byte as it was.
    const struct {
        const char* name;
        std::vector<uint8_t> signature;
        bool rewritten;
    } cases[] = {
        {"PNG", {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'}, true},
        {"MNG", {0x8a, 'M', 'N', 'G', '\r', '\n', 0x1a, '\n'}, true},
        {"JNG", {0x8b, 'J', 'N', 'G', '\r', '\n', 0x1a, '\n'}, true},
        {"PNG with a damaged signature", {0x89, 'P', 'N', 'G', '\r', '\r', 0x1a, '\n'}, false},
        {"GIF", {'G', 'I', 'F', '8', '9', 'a', 0, 0}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> original = chunks(c.signature);
        std::vector<uint8_t> bytes = original;
        FixChunkChecksums(bytes);
        std::vector<uint8_t> expected = original;
        if (c.rewritten) {
            // Each CRC covers type and data: 4 + 3 bytes from 12 for the first chunk, and only the
            // 4 type bytes from 27 for the empty IEND.
            const auto first = crcOf(original, 12, 7);
            const auto second = crcOf(original, 27, 4);
            std::copy(first.begin(), first.end(), expected.begin() + 19);
            std::copy(second.begin(), second.end(), expected.begin() + 31);
        }
        EXPECT_EQ(bytes, expected);
    }
}

} // namespace
