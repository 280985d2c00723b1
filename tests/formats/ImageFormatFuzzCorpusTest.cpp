#include "fuzz/ImageLoadFuzzInput.h"

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "formats/internal/ReadGuard.h"
#include "raster/Raster2D.h"
#include "support/TempFile.h"

// Replays the fuzz corpus (seeds and the crash inputs fuzzing found) through the registry's memory
// walk, as the fuzz target reads them, so the sanitizer build of the tests covers it on every run.

namespace {

const std::filesystem::path CorpusFolder
    = std::filesystem::path(PELORIN_TEST_DATA_DIR) / ".." / ".." / "fuzz" / "corpus";

TEST(ImageFormatFuzzCorpus, EveryInputLoadsWithinTheLimits)
{
    ASSERT_TRUE(std::filesystem::is_directory(CorpusFolder)) << CorpusFolder;
    size_t inputs = 0;
    for (const auto& item : std::filesystem::recursive_directory_iterator(CorpusFolder)) {
        if (!item.is_regular_file())
            continue;
        ++inputs;
        const std::string name = item.path().filename().string();
        SCOPED_TRACE(item.path().string());
        const std::vector<uint8_t> bytes = ReadFileBytes(item.path().string());
        const ImageFrame frame = LoadFuzzInput(bytes.data(), bytes.size());
        uint32_t frames = 0;
        for (const ImageFrame* f = &frame; f; f = f->Next.get()) {
            ++frames;
            if (f->Raster) {
                EXPECT_TRUE(f->Raster->Rows == 0
                    || RasterSizeOk(f->Raster->Size, f->Raster->Rows, f->Raster->GetBitsPerPixel()));
            }
        }
        EXPECT_LE(frames, MaxFramesPerLoad);
        // Seeds are valid files of their family.
        if (name.starts_with("seed-")) {
            EXPECT_FALSE(frame.IsEmpty());
        }
    }
    EXPECT_GT(inputs, 0U);
}

TEST(ImageFormatFuzzCorpus, FirstLineNamesTheExtension)
{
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
        size_t bodyStart = 99;
        const auto* data = reinterpret_cast<const uint8_t*>(c.input.data());
        EXPECT_EQ(FuzzFileName(data, c.input.size(), bodyStart), c.fileName);
        EXPECT_EQ(bodyStart, c.bodyStart);
    }
}

} // namespace
