#include "formats/ImageFormatList.h"

#include <algorithm>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <sys/resource.h>

#include <gtest/gtest.h>

#include "raster/PixelCode.h"
#include "raster/Raster2D.h"
#include "raster/UsageCount.h"
#include "support/TempFile.h"

#include "WriterPictures.h"

// Every writer that saving by extension uses (the first in list order for its extension; a
// writer behind another of the same extension is tested by its family) saves a small frame of
// every depth it accepts, and the file loads back
// through LoadImageFile with the same pixels. A format added to the registry is covered here
// without new test code.

namespace {

constexpr uint32_t TestWidth = 7; // odd, so row padding shows
constexpr uint32_t TestHeight = 3;

// Largest difference of a sample byte allowed for lossy formats; all others must be exact.
const struct {
    const char* extension;
    int tolerance;
} LossyFormats[] = {
    {".JPG", 24}, {".JPEG", 24}, {".WEBP", 24},
    {".AAI", 1}, // alpha 254 in a picture without 255 loads as opaque
};

// Formats whose writer pads rows to a multiple of a width; the loaded picture is that wide, and
// its first columns are the original.
const struct {
    const char* extension;
    uint32_t widthStep;
} PaddedWidthFormats[] = {
    {".PDB", 16},
};

uint32_t SavedWidth(const ImageFormatEntry& entry, uint32_t width)
{
    for (const auto& padded : PaddedWidthFormats)
        if (std::strcmp(padded.extension, entry.Extension) == 0)
            return (width + padded.widthStep - 1) / padded.widthStep * padded.widthStep;
    return width;
}

int ToleranceOf(const ImageFormatEntry& entry)
{
    for (const auto& lossy : LossyFormats)
        if (std::strcmp(lossy.extension, entry.Extension) == 0)
            return lossy.tolerance;
    return 0;
}

// GIF holds opacity as one transparent colour.
bool HoldsOneClearColour(const ImageFormatEntry& entry)
{
    return std::strcmp(entry.Extension, ".GIF") == 0;
}

// A picture with opacity as a format of one transparent colour holds it: pixels under half opacity
// (by their top byte) transparent black, the others opaque.
void MakeClearOrOpaque(Raster2DAbstract& raster)
{
    auto* colour = dynamic_cast<Raster2DAbstractRGB*>(&raster);
    if (!colour || raster.GetChannels() != 4 || raster.GetBitsPerPixel() <= 0)
        return;
    const int channelBits = raster.GetBitsPerPixel() / 4;
    const auto opaque = static_cast<uint32_t>((uint64_t {1} << channelBits) - 1);
    for (uint32_t y = 0; y < raster.Rows; ++y)
        for (uint32_t x = 0; x < raster.Size; ++x) {
            const bool clear = colour->GetPixelComponent(4 * x + 3, y) >> (channelBits - CHAR_BIT) < 128;
            for (uint32_t c = 0; c < 4; ++c)
                if (clear || c == 3)
                    colour->SetPixelComponent(4 * x + c, y, clear ? 0 : opaque);
        }
}

struct Depth {
    const char* name;
    bool colour;
    bool alpha;
    int pixelCode;
};

constexpr Depth Depths[] = {
    {"grey 1", false, false, Grey1Code},
    {"grey 2", false, false, Grey2Code},
    {"grey 4", false, false, Grey4Code},
    {"grey 8", false, false, Grey8Code},
    {"grey 16", false, false, Grey16Code},
    {"grey 24", false, false, Grey24Code},
    {"grey 32", false, false, Grey32Code},
    {"grey 64", false, false, Grey64Code},
    {"grey float", false, false, GreyFloatCode},
    {"grey double", false, false, GreyDoubleCode},
    {"RGB 565", true, false, Rgb565Code},
    {"RGB 8", true, false, Rgb8Code},
    {"RGB 16", true, false, Rgb16Code},
    {"RGB 32", true, false, Rgb32Code},
    {"RGB float", true, false, RgbFloatCode},
    {"RGBA 8", true, true, Rgb8Code},
    {"RGBA 16", true, true, Rgb16Code},
    {"RGBA 32", true, true, Rgb32Code},
    {"RGBA float", true, true, RgbFloatCode},
};

Raster2DAbstract* MakeRasterOf(const Depth& depth, uint32_t width, uint32_t height)
{
    if (depth.alpha)
        return MakeRaster2DRGBA(depth.pixelCode, width, height);
    if (depth.colour)
        return MakeRaster2DRGB(depth.pixelCode, width, height);
    return MakeRaster2D(depth.pixelCode, width, height);
}

// A line of the same class as `raster`, made through the factory of its depth.
Raster1DAbstract* MakeLineLike(const Raster2DAbstract& raster, uint32_t width)
{
    for (const Depth& depth : Depths) {
        Ref<Raster2DAbstract> probe(MakeRasterOf(depth, 1, 1));
        if (probe && probe->GetBitsPerPixel() == raster.GetBitsPerPixel()
            && probe->GetChannels() == raster.GetChannels()) {
            if (depth.alpha)
                return MakeRaster1DRGBA(depth.pixelCode, width);
            if (depth.colour)
                return MakeRaster1DRGB(depth.pixelCode, width);
            return MakeRaster1D(depth.pixelCode, width);
        }
    }
    return nullptr;
}

bool IsFloat(const Raster2DAbstract& raster)
{
    return raster.GetBitsPerPixel() < 0;
}

// Fills every sample with a varied pattern: any bit pattern for integer samples, fractions in
// 0..1 for floats. A lossy format gets a gentle grey ramp instead, which it keeps within its
// tolerance; pixel-to-pixel noise it may not.
void FillPattern(Raster2DAbstract& raster, bool lossy)
{
    const size_t rowBytes = (static_cast<size_t>(raster.Size) * std::abs(raster.GetBitsPerPixel()) + 7) / 8;
    const size_t pixelBytes = std::max<size_t>(1, rowBytes / std::max<uint32_t>(1, raster.Size));
    const int floatBits = -raster.GetBitsPerPixel() / raster.GetChannels();
    const bool packed565 = raster.GetBitsPerPixel() == 16 && raster.GetChannels() == 3;
    for (uint32_t y = 0; y < raster.Rows; ++y) {
        uint8_t* row = raster.GetRow(y);
        for (size_t i = 0; i < rowBytes; ++i)
            row[i] = lossy ? static_cast<uint8_t>(96 + 6 * (i / pixelBytes) + 8 * y)
                           : static_cast<uint8_t>(37 * (i + 11 * y) + 5);
        if (lossy && packed565)
            for (uint32_t x = 0; x < raster.Size; ++x) {
                const unsigned grey = row[2 * x];
                const auto pixel = static_cast<uint16_t>((grey >> 3) << 11 | (grey >> 2) << 5 | grey >> 3);
                std::memcpy(row + 2 * x, &pixel, sizeof pixel);
            }
        if (!IsFloat(raster))
            continue;
        const size_t samples = static_cast<size_t>(raster.Size) * raster.GetChannels();
        for (size_t i = 0; i < samples; ++i) {
            const double value = static_cast<double>((i + 5 * y) % 17) / 16.0;
            if (floatBits == 32) {
                const float single = static_cast<float>(value);
                std::memcpy(row + 4 * i, &single, sizeof single);
            } else {
                std::memcpy(row + 8 * i, &value, sizeof value);
            }
        }
    }
}

// Compares the meaningful bytes of two rows of `width` pixels of `bits` bits each (padding bits
// of the last byte ignored), allowing `tolerance` per byte.
void ExpectRowsEqual(const uint8_t* expected, const uint8_t* actual, uint32_t width, int bits, int tolerance)
{
    const uint64_t totalBits = static_cast<uint64_t>(width) * static_cast<uint64_t>(std::abs(bits));
    const size_t wholeBytes = totalBits / CHAR_BIT;
    for (size_t i = 0; i < wholeBytes; ++i)
        EXPECT_LE(std::abs(expected[i] - actual[i]), tolerance) << "byte " << i;
    if (const int tailBits = static_cast<int>(totalBits % CHAR_BIT)) {
        const auto mask = static_cast<uint8_t>(0xFF << (CHAR_BIT - tailBits));
        EXPECT_EQ(expected[wholeBytes] & mask, actual[wholeBytes] & mask) << "last byte";
    }
}

bool IsGreyOnly(const ImageFrame& frame)
{
    return frame.GetKind() == ImageFrame::KindGrey;
}

// Channel bits of what the frame can show, at most 8.
int ShownBits(const ImageFrame& frame)
{
    const Raster2DAbstract& raster = *frame.Raster;
    if (frame.GetKind() == ImageFrame::KindPalette || raster.GetBitsPerPixel() < 0)
        return CHAR_BIT;
    return std::min(CHAR_BIT, raster.GetBitsPerPixel() / std::max(1, static_cast<int>(raster.GetChannels())));
}

// The loaded picture shows the original as far as the loaded depth can: the same colours (grey
// levels for a grey file: the mean of the channels, the luminance), the same opacity where the
// file holds opacity, colours not compared where the original is fully transparent.
void ExpectSamePicture(
    const ImageFrame& original, const ImageFrame& loaded, uint32_t savedWidth, int tolerance)
{
    ASSERT_EQ(loaded.Raster->Size, savedWidth);
    ASSERT_EQ(loaded.Raster->Rows, original.Raster->Rows);
    const bool greyFile = IsGreyOnly(loaded);
    const bool alphaFile = loaded.Raster->GetChannels() == 4;
    const int bits = ShownBits(loaded);
    // Narrowing to `bits` keeps the top bits: values differ by less than one step.
    const int step = bits >= CHAR_BIT ? 1 : 255 / ((1 << bits) - 1);
    const int colourTolerance = tolerance + step + (greyFile && !IsGreyOnly(original) ? 24 : 0);
    const auto far
        = [](uint32_t a, uint32_t b, int limit) { return std::abs(static_cast<int>(a - b)) > limit; };
    for (uint32_t y = 0; y < original.Raster->Rows; ++y) {
        const std::vector<Shown> expected = ShownRow(original, y);
        const std::vector<Shown> actual = ShownRow(loaded, y);
        for (uint32_t x = 0; x < original.Raster->Size; ++x) {
            const Shown& e = expected[x];
            const Shown& a = actual[x];
            const uint32_t grey = (e[0] + e[1] + e[2]) / 3;
            bool differs = alphaFile && far(a[3], e[3], 1);
            for (uint32_t c = 0; c < 3 && !(alphaFile && e[3] == 0); ++c)
                differs = differs || far(a[c], greyFile ? grey : e[c], colourTolerance);
            if (differs) { // the first differing pixel tells enough
                ADD_FAILURE() << "pixel " << x << ", " << y << " shows " << a[0] << " " << a[1] << " " << a[2]
                              << " opacity " << a[3] << " for " << e[0] << " " << e[1] << " " << e[2]
                              << " opacity " << e[3];
                return;
            }
        }
    }
}

// What the loaded raster must hold: the original's samples when the file kept its depth, else the
// original converted to the loaded depth by the raster library's rules.
void ExpectSamePixels(
    const ImageFrame& originalFrame, const ImageFrame& loadedFrame, uint32_t savedWidth, int tolerance)
{
    Raster2DAbstract& original = *originalFrame.Raster;
    const Raster2DAbstract& loaded = *loadedFrame.Raster;
    ASSERT_EQ(loaded.Size, savedWidth);
    ASSERT_EQ(loaded.Rows, original.Rows);
    const bool sameDepth = loaded.GetBitsPerPixel() == original.GetBitsPerPixel()
        && loaded.GetChannels() == original.GetChannels();
    // A file that shows the picture in another form (palette colours, opacity added, colour as
    // 24-bit samples) is compared by what it shows.
    const int loadedKind = loadedFrame.GetKind();
    if (loadedKind == ImageFrame::KindPalette
        || (loadedKind == ImageFrame::KindTrueColour && loaded.GetChannels() == 1
            && original.GetChannels() > 1)) {
        ExpectSamePicture(originalFrame, loadedFrame, savedWidth, tolerance);
        return;
    }
    Ref<Raster1DAbstract> converted(MakeLineLike(loaded, original.Size));
    ASSERT_TRUE(converted);
    for (uint32_t y = 0; y < original.Rows; ++y) {
        SCOPED_TRACE("row " + std::to_string(y));
        if (sameDepth) {
            ExpectRowsEqual(
                original.GetRow(y), loaded.GetRow(y), original.Size, original.GetBitsPerPixel(), tolerance);
        } else {
            converted->SetLine(original.SelectRow(y));
            if (loaded.GetChannels() == 4 && original.GetChannels() != 4 && loaded.GetBitsPerPixel() > 0) {
                // A picture without alpha is written opaque: integer alpha of all one bits.
                const size_t pixelBytes = static_cast<size_t>(loaded.GetBitsPerPixel()) / CHAR_BIT;
                for (size_t x = 0; x < original.Size; ++x)
                    std::memset(converted->Data + pixelBytes * x + pixelBytes * 3 / 4, 0xFF, pixelBytes / 4);
            }
            ExpectRowsEqual(
                converted->Data, loaded.GetRow(y), original.Size, loaded.GetBitsPerPixel(), tolerance);
        }
    }
}

TEST(ImageFormatRoundTrip, EveryWriterSavesWhatItAcceptsAndItLoadsBack)
{
    TempDir dir;
    int writers = 0;
    for (const ImageFormatEntry* entry = ImageFormatList; entry; entry = entry->Next) {
        if (!entry->Save || WriterIsShadowed(*entry))
            continue;
        ++writers;
        SCOPED_TRACE(Describe(*entry));
        int accepted = 0;
        for (const Depth& depth : Depths) {
            SCOPED_TRACE(depth.name);
            ImageFrame frame;
            frame.AttachRaster(MakeRasterOf(depth, TestWidth, TestHeight));
            ASSERT_NE(frame.Raster, nullptr);
            FillPattern(*frame.Raster, ToleranceOf(*entry) > 0);
            const std::string path = dir.File(std::string("round") + entry->Extension);
            const int result = SaveWith(*entry, path.c_str(), frame);
            EXPECT_LE(result, 0);
            if (result != SaveOk)
                continue;
            ++accepted;
            if (!entry->Load)
                continue; // written only (a raw dump): no reader to check it with
            const ImageFrame loaded = LoadImageFile(path.c_str());
            ASSERT_FALSE(loaded.IsEmpty());
            ASSERT_NE(loaded.Raster, nullptr);
            if (HoldsOneClearColour(*entry))
                MakeClearOrOpaque(*frame.Raster);
            ExpectSamePixels(frame, loaded, SavedWidth(*entry, TestWidth), ToleranceOf(*entry));
        }
        EXPECT_GT(accepted, 0) << "the writer accepts no depth at all";
    }
    EXPECT_GT(writers, 0);
}

TEST(ImageFormatRoundTrip, EveryWriterReportsFilesItCannotWrite)
{
    ImageFrame grey;
    grey.AttachRaster(MakeRaster2D(Grey8Code, TestWidth, TestHeight));
    ImageFrame colour;
    colour.AttachRaster(MakeRaster2DRGB(Rgb8Code, TestWidth, TestHeight));
    ImageFrame zeroSize;
    zeroSize.AttachRaster(MakeRaster2D(Grey8Code, 0, 0));
    for (const ImageFormatEntry* entry = ImageFormatList; entry; entry = entry->Next) {
        if (!entry->Save)
            continue;
        SCOPED_TRACE(Describe(*entry));
        for (const ImageFrame* frame : {&grey, &colour}) {
            const std::string missingFolder = std::string("/nonexistent-folder/x") + entry->Extension;
            EXPECT_LT(SaveWith(*entry, missingFolder.c_str(), *frame), 0);
            EXPECT_LT(SaveWith(*entry, "/dev/full", *frame), 0);
        }
        TempDir dir;
        const std::string path = dir.File(std::string("empty") + entry->Extension);
        EXPECT_LT(SaveWith(*entry, path.c_str(), ImageFrame()), 0);
        EXPECT_LT(SaveWith(*entry, path.c_str(), zeroSize), 0);
    }
}

TEST(ImageFormatPictures, EveryWriterKeepsColoursAndOpacityOrRefusesBeforeCreatingAFile)
{
    for (const ImageFormatEntry* entry = ImageFormatList; entry; entry = entry->Next) {
        if (!entry->Save || WriterIsShadowed(*entry))
            continue;
        SCOPED_TRACE(Describe(*entry));
        for (const Picture& picture : Pictures) {
            SCOPED_TRACE(picture.name);
            ImageFrame frame = picture.make();
            ASSERT_NE(frame.Raster, nullptr);
            TempDir dir;
            const std::string path = dir.File(std::string("picture") + entry->Extension);
            const int result = SaveWith(*entry, path.c_str(), frame);
            EXPECT_LE(result, 0);
            if (result != SaveOk) {
                EXPECT_TRUE(std::filesystem::is_empty(dir.Path())) << "refused after creating a file";
                continue;
            }
            if (!entry->Load)
                continue; // written only (a raw dump): no reader to check it with
            const ImageFrame loaded = LoadImageFile(path.c_str());
            ASSERT_NE(loaded.Raster, nullptr);
            if (HoldsOneClearColour(*entry))
                MakeClearOrOpaque(*frame.Raster);
            // Sharp palette edges cost lossy formats more than the smooth pictures.
            ExpectSamePicture(frame, loaded, SavedWidth(*entry, frame.Raster->Size), 2 * ToleranceOf(*entry));
        }
    }
}

// Saves with the file size limited to `limit` bytes (a write past it fails instead of raising
// SIGXFSZ); the limit is lifted again before returning.
int SaveWithSizeLimit(
    const ImageFormatEntry& entry, const std::string& path, const ImageFrame& frame, rlim_t limit)
{
    rlimit previous {};
    getrlimit(RLIMIT_FSIZE, &previous);
    const rlimit limited {limit, previous.rlim_max};
    const auto handler = std::signal(SIGXFSZ, SIG_IGN);
    setrlimit(RLIMIT_FSIZE, &limited);
    const int result = SaveWith(entry, path.c_str(), frame);
    setrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, handler);
    return result;
}

// Where a save goes: the earlier file (made by `Make`, holding `earlier`) and the path saved to.
struct SavePlace {
    const char* name;
    std::string (*make)(const std::string& folder, const std::string& extension,
        const std::vector<uint8_t>& earlier, std::string& file);
};

constexpr size_t LongestName = 255; // a name any larger is refused, even to root

const SavePlace SavePlaces[] = {
    {"a file",
        [](const std::string& folder, const std::string& extension, const std::vector<uint8_t>& earlier,
            std::string& file) {
            file = folder + "/kept" + extension;
            WriteFileBytes(file, earlier);
            return file;
        }},
    {"a symbolic link to a file in a subfolder",
        [](const std::string& folder, const std::string& extension, const std::vector<uint8_t>& earlier,
            std::string& file) {
            std::filesystem::create_directory(folder + "/sub");
            file = folder + "/sub/kept" + extension;
            WriteFileBytes(file, earlier);
            std::filesystem::create_symlink("sub/kept" + extension, folder + "/link" + extension);
            return folder + "/link" + extension;
        }},
    {"a file whose name leaves no room for a file beside it",
        [](const std::string& folder, const std::string& extension, const std::vector<uint8_t>& earlier,
            std::string& file) {
            file = folder + "/" + std::string(LongestName - extension.size(), 'k') + extension;
            WriteFileBytes(file, earlier);
            return file;
        }},
    // Root writes beside the file even here; the row above takes the same course for root.
    {"a file in a folder we may not write to",
        [](const std::string& folder, const std::string& extension, const std::vector<uint8_t>& earlier,
            std::string& file) {
            std::filesystem::create_directory(folder + "/closed");
            file = folder + "/closed/kept" + extension;
            WriteFileBytes(file, earlier);
            std::filesystem::permissions(
                file, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
            std::filesystem::permissions(
                folder + "/closed", std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
            return file;
        }},
};

// Every file and link under `folder`, itself not counted.
size_t EntriesUnder(const std::string& folder)
{
    return static_cast<size_t>(std::distance(std::filesystem::recursive_directory_iterator(folder), {}));
}

// Opens the folders a place closed, so that the temporary folder can be removed.
void Reopen(const std::string& folder)
{
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        if (entry.is_directory())
            std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_all);
}

TEST(ImageFormatPictures, AFailedSaveLeavesTheEarlierFileAndNoPartialFile)
{
    // Noise, which no format packs into the size limit.
    ImageFrame frame;
    frame.AttachRaster(MakeRaster2DRGB(Rgb8Code, 300, 200));
    uint32_t noise = 1;
    for (uint32_t y = 0; y < frame.Raster->Rows; ++y)
        for (uint32_t i = 0; i < 3 * frame.Raster->Size; ++i) {
            noise = noise * 1664525 + 1013904223;
            frame.Raster->GetRow(y)[i] = static_cast<uint8_t>(noise >> 24);
        }
    const std::vector<uint8_t> earlier(64, 0x5A);
    for (const SavePlace& place : SavePlaces)
        for (const ImageFormatEntry* entry = ImageFormatList; entry; entry = entry->Next) {
            if (!entry->Save)
                continue;
            SCOPED_TRACE(std::string(place.name) + ", " + Describe(*entry));
            TempDir dir;
            std::string file;
            const std::string path = place.make(dir.Path(), entry->Extension, earlier, file);
            const size_t entries = EntriesUnder(dir.Path());
            const bool link = std::filesystem::is_symlink(path);
            EXPECT_LT(SaveWithSizeLimit(*entry, path, frame, 2048), 0);
            EXPECT_EQ(ReadFileBytes(file), earlier);
            EXPECT_EQ(std::filesystem::is_symlink(path), link);
            EXPECT_EQ(EntriesUnder(dir.Path()), entries) << "a partial file stays";
            Reopen(dir.Path());
        }
}

TEST(ImageFormatPictures, ASaveReplacesTheFileALinkNamesAndWritesInPlaceWhereNothingFitsBeside)
{
    ImageFrame frame;
    frame.AttachRaster(MakeRaster2DRGB(Rgb8Code, 5, 3));
    for (uint32_t i = 0; i < 15; ++i)
        frame.Raster->GetRow(i / 5)[3 * (i % 5)] = static_cast<uint8_t>(17 * i);
    // Longer than the new file, which must not keep the earlier one's end.
    const std::vector<uint8_t> earlier(4096, 0x5A);
    for (const SavePlace& place : SavePlaces)
        for (const char* extension : {".ppm", ".pcx"}) {
            SCOPED_TRACE(std::string(place.name) + ", " + extension);
            TempDir dir;
            std::string file;
            const std::string path = place.make(dir.Path(), extension, earlier, file);
            const size_t entries = EntriesUnder(dir.Path());
            const bool link = std::filesystem::is_symlink(path);
            const auto mode = std::filesystem::status(file).permissions();
            ASSERT_EQ(SaveImageFile(path.c_str(), frame), SaveOk);
            EXPECT_EQ(std::filesystem::is_symlink(path), link);
            EXPECT_EQ(std::filesystem::status(file).permissions(), mode);
            EXPECT_EQ(EntriesUnder(dir.Path()), entries);
            const ImageFrame loaded = LoadImageFile(file.c_str());
            ASSERT_NE(loaded.Raster, nullptr);
            for (uint32_t i = 0; i < 15; ++i)
                EXPECT_EQ(loaded.GetPixelRGB(i / 5, i % 5), 17 * i) << i;
            Reopen(dir.Path());
        }
}

} // namespace
