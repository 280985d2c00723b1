#include "fuzz/ImageLoadFuzzInput.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "formats/ImageFormatList.h"
#include "formats/LoadLimits.h"
#include "raster/Raster2D.h"
#include "support/Bytes.h"
#include "support/TempFile.h"

#include "HeapPeak.h"

// Files that use their data more than once (pages, directories, strips or scanlines pointing at
// the same bytes, repeated rows) and tiny files declaring huge pictures, loaded under the default
// limits: each ends as the budget allows and the load's heap stays within 64 MB.

namespace {

const std::filesystem::path CorpusFolder
    = std::filesystem::path(PELORIN_TEST_DATA_DIR) / ".." / ".." / "fuzz" / "corpus";

constexpr int64_t MostHeldBytes = int64_t {64} << 20;

struct Load {
    ImageFrame frame;
    int64_t peak = -1; // heap bytes held at most during the load; -1 when not measured
};

Load LoadMeasured(const std::vector<uint8_t>& bytes, const std::string& name)
{
    auto [frame, peak]
        = WithHeapPeak([&] { return LoadImageMemory(bytes, name.c_str(), DefaultLoadLimits); });
    return {std::move(frame), peak};
}

// A level-1 WPG bitmap of side x side 8-bit pixels: one row of runs, then row repeats.
std::vector<uint8_t> WpgRepeatedRows(uint32_t side)
{
    std::vector<uint8_t> rle;
    for (uint32_t left = side; left > 0; left -= std::min<uint32_t>(left, 127))
        AppendBytes(rle, {static_cast<uint8_t>(0x80 | std::min<uint32_t>(left, 127)), 0x40});
    for (uint32_t left = side - 1; left > 0; left -= std::min<uint32_t>(left, 255))
        AppendBytes(rle, {0, static_cast<uint8_t>(std::min<uint32_t>(left, 255))});
    std::vector<uint8_t> file = {0xFF, 'W', 'P', 'C'};
    Put32(file, 16);
    AppendBytes(file, {1, 22, 1, 0, 0, 0, 0, 0});
    AppendBytes(file, {11, 255});
    Put16(file, static_cast<uint32_t>(10 + rle.size()));
    for (const uint32_t value : {side, side, 8U, 75U, 75U})
        Put16(file, value);
    AppendBytes(file, rle);
    return file;
}

} // namespace

TEST(BoundedLoad, ReusedDataAndHugeDeclaredPicturesStayWithinTheBudget)
{
    constexpr uint32_t Any = UINT32_MAX;
    const struct {
        const char* name;
        std::string corpusFile; // a corpus input by family/name, or empty for `bytes`
        std::vector<uint8_t> bytes;
        std::string fileName;
        uint32_t frames; // at most; 0: refused
        uint32_t rows; // at most, over all frames
    } cases[] = {
        {"DCX pages sharing one run tail", "dcx/finding-shared-page-data", {}, "", 2, Any},
        {"TIFF directories sharing one strip", "tiff/finding-ifds-share-one-strip", {}, "", 100, Any},
        {"TIFF directories sharing one byte", "tiff/finding-ifds-share-one-byte", {}, "", 0, 0},
        {"TIFF strips sharing one offset", "tiff/finding-shared-strips", {}, "", 0, 0},
        {"SGI scanlines sharing one table entry", "sgi/finding-rle-shared-scanline", {}, "", 1, 64},
        {"WPG rows repeated into an 11000 x 11000 picture", "", WpgRepeatedRows(11000), "x.wpg", 1, 64},
        {"WPG rows repeated into a 16384 x 16384 picture", "wpg/finding-row-repeats-16384", {}, "", 0, 0},
        {"WPG tall narrow bitmaps of repeated rows", "wpg/finding-tall-narrow-bitmaps", {}, "", 15, Any},
        {"GIF images without data", "gif/finding-frames-without-data", {}, "", 0, 0},
        {"WEBP lossless 16383 x 16383 in 30 bytes", "webp/finding-lossless-16383", {}, "", 0, 0},
        {"JPEG arithmetic 16000 x 16000", "jpeg/finding-arithmetic-16000", {}, "", 0, 0},
        {"JPEG progressive arithmetic 16000 x 16000", "jpeg/finding-arithmetic-progressive-16000", {}, "", 0,
            0},
        {"QZG solid 16384 x 16384", "qzg/finding-solid-16384", {}, "", 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> bytes = c.bytes;
        std::string name = c.fileName;
        if (!c.corpusFile.empty()) {
            const std::vector<uint8_t> input = ReadFileBytes((CorpusFolder / c.corpusFile).string());
            ASSERT_FALSE(input.empty());
            size_t bodyStart = 0;
            name = FuzzFileName(input.data(), input.size(), bodyStart);
            bytes.assign(input.begin() + static_cast<std::ptrdiff_t>(bodyStart), input.end());
        }
        const Load load = LoadMeasured(bytes, name);
        uint32_t frames = 0;
        uint64_t rows = 0;
        for (const ImageFrame* frame = &load.frame; frame; frame = frame->Next.get()) {
            if (frame->Raster && frame->Raster->RowData) {
                ++frames;
                rows += frame->Raster->Rows;
            }
        }
        EXPECT_LE(frames, c.frames);
        EXPECT_LE(rows, c.rows);
        if (c.frames > 0) {
            EXPECT_GT(frames, 0U) << "what the budget allows still loads";
        }
#ifdef HEAP_PEAK_MEASURED
        EXPECT_LE(load.peak, MostHeldBytes);
#endif
    }
}
