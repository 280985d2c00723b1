#include "formats/ImageFormatList.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <optional>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "raster/PixelCode.h"
#include "raster/Raster2D.h"
#include "raster/UsageCount.h"
#include "support/TempFile.h"

#include "RoundTripChecks.h"
#include "WriterPictures.h"

// Every file our own writers make loads back whole. Flat pictures are what every codec packs
// tightest, so they are the files whose bytes buy the least allowance for the raster they make:
// a bound below a codec's densest coding refuses or cuts them. Every writer of the registry saves
// flat black and flat white at grey 1, grey 8, RGB and RGBA (a depth or size it refuses is passed
// over) at sizes up to near the picture limit, and LoadImageFile gives back every row and the same
// pixels.

namespace {

struct FlatSize {
    uint32_t width;
    uint32_t height;
};

// Every case is first tried at this size, which shows how many raster bytes a byte of the
// writer's file makes: a file no flatter than its raster (raw samples, text) is admitted by any
// bound at any size, so only flatter files are tried larger.
constexpr FlatSize ProbeSize {256, 128};
// A raster this size is past FixedAllowance at RGB (18 MiB) and RGBA (24 MiB), so the family's
// byte bound is what admits it.
constexpr FlatSize PastAllowance {3072, 2048};
// Near the picture limit (2^27 pixels; 16383 is the widest side every flat writer takes) the
// bound, not the fixed allowance, pays for almost all of the raster and the load's 1.25 GiB holds
// an RGBA picture 2.5 times. Each writer is tried there once, with the case it packed flattest
// past the allowance (of cases packed as flat, the quickest), and only where that is flatter than
// raw samples can be (CodecBound(Codec::Raw) raster bytes a byte).
constexpr FlatSize NearLimit {16383, 8192};

// Grey 1, grey 8, RGB and RGBA of 8-bit channels.
bool IsFlatPictureDepth(const Depth& depth)
{
    return depth.pixelCode == Grey1Code || depth.pixelCode == Grey8Code || depth.pixelCode == Rgb8Code;
}

// A picture of one colour: black (opaque) or white, at every sample of the raster.
ImageFrame FlatPicture(const Depth& depth, FlatSize size, bool white)
{
    ImageFrame frame;
    frame.AttachRaster(MakeRasterOf(depth, size.width, size.height));
    Raster2DAbstract* raster = frame.Raster;
    if (!raster || !raster->RowData)
        return frame;
    const size_t rowBytes = raster->RowStride();
    for (uint32_t y = 0; y < raster->Rows; ++y) {
        uint8_t* row = raster->GetRow(y);
        std::memset(row, white ? 0xFF : 0, rowBytes);
        if (depth.alpha && !white)
            for (size_t x = 3; x < rowBytes; x += 4)
                row[x] = 0xFF;
    }
    return frame;
}

struct FlatCase {
    const Depth* depth;
    bool white;
};

// Raster bytes the loaded picture holds for each byte of its file.
struct Packing {
    uint64_t fileBytes = 0;
    double rasterBytesPerByte = 0;
};

// Saves the flat picture with the entry's writer and expects LoadImageFile to give back every row
// and the same pixels. Nothing when the writer refuses the picture.
std::optional<Packing> ExpectLoadsBackWhole(
    const ImageFormatEntry& entry, const FlatCase& c, FlatSize size, const TempDir& dir)
{
    SCOPED_TRACE(std::string(c.depth->name) + (c.white ? ", white " : ", black ") + std::to_string(size.width)
        + " x " + std::to_string(size.height));
    const ImageFrame frame = FlatPicture(*c.depth, size, c.white);
    if (!frame.Raster || !frame.Raster->RowData) {
        ADD_FAILURE() << "no picture to save";
        return std::nullopt;
    }
    const std::string path = dir.File(std::string("flat") + entry.Extension);
    const int result = SaveWith(entry, path.c_str(), frame);
    EXPECT_LE(result, 0);
    if (result != SaveOk)
        return std::nullopt;
    const uint64_t fileBytes = std::filesystem::file_size(path);
    const ImageFrame loaded = LoadImageFile(path.c_str());
    std::filesystem::remove(path);
    if (!loaded.Raster) {
        ADD_FAILURE() << "a file of " << fileBytes << " bytes loads as no picture";
        return Packing {fileBytes, 0};
    }
    const uint64_t rasterBytes = loaded.Raster->RowStride() * loaded.Raster->Rows;
    if (loaded.Raster->Rows == size.height)
        ExpectSamePixels(frame, loaded, SavedWidth(entry, size.width), ToleranceOf(entry));
    else
        ADD_FAILURE() << "a file of " << fileBytes << " bytes loads with " << loaded.Raster->Rows << " of "
                      << size.height << " rows";
    return Packing {fileBytes, static_cast<double>(rasterBytes) / static_cast<double>(fileBytes)};
}

TEST(FlatPictureRoundTrip, EveryFileOurWritersMakeLoadsBackWhole)
{
    TempDir dir;
    // Each writer once, whatever extensions it serves; a writer behind another of the same
    // extension is tested by its family, as in the small round trip.
    std::set<const ImageFormatHandler*> writers;
    for (const ImageFormatEntry* entry = ImageFormatList; entry; entry = entry->Next) {
        if (!entry->Save || !entry->Load || WriterIsShadowed(*entry) || !writers.insert(entry->Save).second)
            continue;
        SCOPED_TRACE(Describe(*entry));
        std::optional<FlatCase> flattest;
        double mostPacked = static_cast<double>(CodecBound(Codec::Raw));
        double quickest = 0;
        for (const Depth& depth : Depths)
            for (const bool white : {false, true}) {
                if (!IsFlatPictureDepth(depth))
                    continue;
                const FlatCase c {&depth, white};
                const std::optional<Packing> probe = ExpectLoadsBackWhole(*entry, c, ProbeSize, dir);
                if (!probe || probe->rasterBytesPerByte <= 1)
                    continue;
                const auto start = std::chrono::steady_clock::now();
                const std::optional<Packing> packing = ExpectLoadsBackWhole(*entry, c, PastAllowance, dir);
                const double seconds
                    = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
                if (!packing)
                    continue;
                constexpr double Equally = 1.01; // packings within 1 % of each other
                const double packed = packing->rasterBytesPerByte;
                if (packed > mostPacked * Equally
                    || (flattest && packed * Equally >= mostPacked && seconds < quickest)) {
                    mostPacked = std::max(mostPacked, packed);
                    quickest = seconds;
                    flattest = c;
                }
            }
        if (flattest)
            ExpectLoadsBackWhole(*entry, *flattest, NearLimit, dir);
    }
    EXPECT_FALSE(writers.empty());
}

} // namespace
