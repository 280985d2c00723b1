#include "formats/ImageFormatList.h"

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fuzz/ImageLoadFuzzInput.h"
#include "raster/Raster2D.h"
#include "support/TempFile.h"

// The registry's memory walk against its file walk: the same bytes under the same name give the
// same frames, for every reader family, by the matching reader and by the fallback pass.

namespace {

const std::filesystem::path SourceRoot = std::filesystem::path(PELORIN_TEST_DATA_DIR) / ".." / "..";

// Every frame of both chains: same layout and the same colour at every pixel.
void ExpectSameChain(const ImageFrame& fromFile, const ImageFrame& fromMemory)
{
    const ImageFrame* a = &fromFile;
    const ImageFrame* b = &fromMemory;
    for (; a && b; a = a->Next.get(), b = b->Next.get()) {
        ASSERT_EQ(a->Raster == nullptr, b->Raster == nullptr);
        if (!a->Raster)
            continue;
        ASSERT_EQ(a->Raster->Size, b->Raster->Size);
        ASSERT_EQ(a->Raster->Rows, b->Raster->Rows);
        ASSERT_EQ(a->Raster->GetBitsPerPixel(), b->Raster->GetBitsPerPixel());
        EXPECT_EQ(a->GetKind(), b->GetKind());
        EXPECT_EQ(a->Properties.IsEmpty(), b->Properties.IsEmpty());
        for (uint32_t y = 0; y < a->Raster->Rows; ++y)
            for (uint32_t x = 0; x < a->Raster->Size; ++x)
                ASSERT_EQ(a->GetPixelRGB(y, x), b->GetPixelRGB(y, x)) << "row " << y << " column " << x;
    }
    EXPECT_EQ(a, nullptr);
    EXPECT_EQ(b, nullptr);
}

TEST(ImageFormatMemoryWalk, ReadsWhatTheFileWalkReads)
{
    // A fuzz seed holds its extension on its first line; `name`, when set, is read under instead.
    const struct {
        const char* fixture;
        const char* name;
    } cases[] = {
        {"fuzz/corpus/pnm/seed-chain", nullptr},
        {"fuzz/corpus/pnm/seed-raw-pixmap-16", nullptr},
        {"fuzz/corpus/bmp/seed-two-bitmaps", nullptr},
        {"fuzz/corpus/bmp/seed-dib", nullptr},
        {"fuzz/corpus/bmp/seed-rle8", nullptr},
        {"fuzz/corpus/gif/seed-two-images-comment", nullptr},
        {"fuzz/corpus/jpeg/seed-exif-xmp", nullptr},
        {"fuzz/corpus/jpeg/seed-cmyk", nullptr},
        {"fuzz/corpus/png/seed-rgba-16-exif", nullptr},
        {"fuzz/corpus/png/seed-palette-interlaced", nullptr},
        {"fuzz/corpus/mng/seed-three-images", nullptr},
        {"tests/data/formats/qzg/zero-9x9-1bit.qzg", "zero.qzg"},
        {"fuzz/corpus/sun/seed-rle-colour", nullptr},
        {"fuzz/corpus/pcx/seed-bit-planes", nullptr},
        {"fuzz/corpus/dcx/seed-two-pages", nullptr},
        {"fuzz/corpus/wbmp/seed-13x3", nullptr},
        // No reader matches these names: the fallback pass finds the JPEG reader.
        {"fuzz/corpus/jpeg/seed-baseline", "photo.unknown"},
        {"fuzz/corpus/jpeg/seed-progressive", "photo"},
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fixture);
        const std::vector<uint8_t> input = ReadFileBytes((SourceRoot / c.fixture).string());
        ASSERT_FALSE(input.empty());
        size_t bodyStart = 0;
        const std::string seedName = FuzzFileName(input.data(), input.size(), bodyStart);
        const std::string name = c.name ? c.name : seedName;
        const std::vector<uint8_t> body(input.begin() + static_cast<std::ptrdiff_t>(bodyStart), input.end());
        const std::string path = dir.File(name);
        WriteFileBytes(path, body);

        const ImageFrame fromFile = LoadImageFile(path.c_str());
        const ImageFrame fromMemory = LoadImageMemory(body, name.c_str());
        EXPECT_FALSE(fromMemory.IsEmpty());
        ExpectSameChain(fromFile, fromMemory);
    }
}

} // namespace
