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

#include "RoundTripChecks.h"
#include "WriterPictures.h"

// Every writer that saving by extension uses (the first in list order for its extension; a
// writer behind another of the same extension is tested by its family) saves a small frame of
// every depth it accepts, and the file loads back
// through LoadImageFile with the same pixels. A format added to the registry is covered here
// without new test code.

namespace {

constexpr uint32_t TestWidth = 7; // odd, so row padding shows
constexpr uint32_t TestHeight = 3;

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
