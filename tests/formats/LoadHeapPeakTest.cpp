#include "formats/ImageFormatList.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <iostream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "formats/internal/ByteSource.h"
#include "formats/internal/LoadBudget.h"
#include "fuzz/ImageLoadFuzzInput.h"
#include "raster/PixelCode.h"
#include "raster/Raster2D.h"
#include "support/TempFile.h"

#include "HeapPeak.h"

// Measures the heap every reader takes while it loads, against what its load's budget charged:
// a reader that takes memory past the budget (a buffer, a codec's own memory) shows as a heap
// peak above the budget's highest charge. Readers come from the registry, so a new one is
// measured by itself; each reads its families' corpus seeds and findings and one wide picture
// its own writer made.

#if defined(__SANITIZE_ADDRESS__)

namespace {

const std::filesystem::path CorpusFolder
    = std::filesystem::path(PELORIN_TEST_DATA_DIR) / ".." / ".." / "fuzz" / "corpus";

// The fuzz targets' limits, with sides long enough for a row to pass the slack.
constexpr LoadLimits PeakLimits {uint64_t {1} << 20, uint32_t {1} << 20, uint64_t {64} << 20, 256, 100};
// Heap a load may take beyond its charges: the frame, properties, sources and small tables.
constexpr int64_t Slack = int64_t {256} << 10;

struct Measure {
    int64_t peak = 0;
    uint64_t charge = 0;
    bool loaded = false;
    uint32_t width = 0;
};

// Runs `load` on this thread, counting its heap. The frame is freed after counting stops.
template <class Load> Measure MeasureHeap(Load load)
{
    LastLoadHighestCharge() = 0;
    const auto [frame, peak] = WithHeapPeak(load);
    Measure measure;
    measure.peak = peak;
    measure.charge = LastLoadHighestCharge();
    measure.loaded = frame.Raster && frame.Raster->RowData;
    measure.width = measure.loaded ? frame.Raster->Size : 0;
    return measure;
}

Measure MeasureRead(const ImageFormatEntry& entry, const std::vector<uint8_t>& bytes)
{
    const LimitsScope limits(PeakLimits);
    return MeasureHeap([&entry, &bytes] {
        ByteSource in(bytes);
        return ReadWith(entry, in);
    });
}

// What the measure shows against the budget: empty when the load kept within it.
std::string Overrun(const Measure& measure)
{
    if (measure.peak <= static_cast<int64_t>(measure.charge) + Slack
        && measure.peak <= static_cast<int64_t>(PeakLimits.loadBytes) + Slack)
        return "";
    return "heap peak " + std::to_string(measure.peak) + " over the budget's highest charge "
        + std::to_string(measure.charge);
}

std::string Lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
        [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    return text;
}

// One reader of the registry: its entry's extensions and the corpus families read under them.
struct Reader {
    ImageReadBody read;
    std::vector<const ImageFormatEntry*> entries;
    std::vector<std::string> families;
    std::string name; // its family; the entry's extension when it has none
};

std::map<std::string, std::vector<std::string>> CorpusFamilies()
{
    std::map<std::string, std::vector<std::string>> families;
    for (const auto& folder : std::filesystem::directory_iterator(CorpusFolder))
        families[folder.path().filename().string()] = FuzzFamilyExtensions(folder.path());
    return families;
}

// The registry's readers, each once, in list order.
std::vector<Reader> Readers()
{
    const auto families = CorpusFamilies();
    std::vector<Reader> readers;
    for (const ImageFormatEntry* entry = ImageFormatList; entry; entry = entry->Next) {
        if (!entry->Load)
            continue;
        auto same = std::find_if(
            readers.begin(), readers.end(), [entry](const Reader& r) { return r.read == entry->Load->read; });
        if (same == readers.end())
            same = readers.insert(readers.end(), Reader {entry->Load->read, {}, {}, {}});
        same->entries.push_back(entry);
        for (const auto& [family, extensions] : families)
            for (const std::string& extension : extensions)
                if (MatchesExtension(*entry, extension.c_str())
                    && std::find(same->families.begin(), same->families.end(), family)
                        == same->families.end())
                    same->families.push_back(family);
    }
    for (Reader& reader : readers) {
        const char* variant = reader.entries.front()->Variant;
        const auto named
            = std::find(reader.families.begin(), reader.families.end(), Lower(variant ? variant : ""));
        reader.name = named != reader.families.end() ? *named
            : reader.families.empty()                ? Lower(reader.entries.front()->Extension + 1)
                                                     : reader.families.front();
    }
    return readers;
}

// The body of a corpus input (after its extension line), with chunk checksums made right as the
// fuzz target does.
std::vector<uint8_t> CorpusBody(const std::filesystem::path& path)
{
    const std::vector<uint8_t> input = ReadFileBytes(path.string());
    size_t bodyStart = 0;
    FuzzFileName(input.data(), input.size(), bodyStart);
    std::vector<uint8_t> body(input.begin() + static_cast<std::ptrdiff_t>(bodyStart), input.end());
    FixChunkChecksums(body);
    return body;
}

// A width x height picture of the given pixel code and channels with every pixel different from
// its neighbours, so no writer stores it as a run.
ImageFrame Picture(int code, uint32_t channels, uint32_t width, uint32_t height)
{
    ImageFrame frame;
    Raster2DAbstract* raster = channels == 4 ? MakeRaster2DRGBA(code, width, height)
        : channels == 3                      ? MakeRaster2DRGB(code, width, height)
                                             : MakeRaster2D(code, width, height);
    if (!raster)
        return frame;
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
            raster->SetPixel(y, x, (x * 7 + y * 13) * 0x01030507);
    frame.AttachRaster(raster);
    return frame;
}

// The widest picture the entry's writer and reader take back, at most PeakLimits' pixels: its
// file's bytes, or nothing when the entry writes none of them.
std::vector<uint8_t> WideFixture(const ImageFormatEntry& entry, const TempDir& dir)
{
    constexpr struct {
        uint32_t width;
        uint32_t height;
    } Sizes[] = {{uint32_t {1} << 19, 2}, {65535, 16}, {16383, 64}, {256, 256}};
    constexpr struct {
        int code;
        uint32_t channels;
    } Kinds[] = {{Rgb8Code, 3}, {Grey8Code, 1}, {Grey1Code, 1}};
    const std::string path = dir.File(std::string("wide") + entry.Extension);
    for (const auto& size : Sizes)
        for (const auto& kind : Kinds) {
            if (SaveWith(entry, path.c_str(), Picture(kind.code, kind.channels, size.width, size.height))
                != SaveOk)
                continue;
            std::vector<uint8_t> bytes = ReadFileBytes(path);
            ByteSource in(bytes);
            const ImageFrame back = ReadWith(entry, in); // a padded width may come back wider
            if (back.Raster && back.Raster->Size >= size.width)
                return bytes;
        }
    return {};
}

TEST(LoadHeapPeak, EveryReaderKeepsWithinItsBudget)
{
    const std::filesystem::path root = CorpusFolder;
    TempDir dir;
    std::map<std::string, std::string> overruns; // family: its first overrun
    std::map<std::string, Measure> worst; // family: its load with the highest peak over charge
    const auto record = [&](const std::string& name, const std::string& what, const Measure& measure) {
        const std::string overrun = Overrun(measure);
        if (!overrun.empty() && !overruns.count(name))
            overruns[name] = what + ": " + overrun;
        Measure& w = worst[name];
        if (measure.peak - static_cast<int64_t>(measure.charge) > w.peak - static_cast<int64_t>(w.charge)
            || (w.peak == 0 && w.charge == 0))
            w = measure;
    };
    for (const Reader& reader : Readers()) {
        for (const std::string& family : reader.families)
            for (const auto& item : std::filesystem::directory_iterator(root / family)) {
                const std::string file = item.path().filename().string();
                if (file.starts_with(FuzzSeedPrefix) || file.starts_with("finding-"))
                    record(reader.name, family + "/" + file,
                        MeasureRead(*reader.entries.front(), CorpusBody(item.path())));
            }
        for (const ImageFormatEntry* entry : reader.entries) {
            if (!entry->Save)
                continue;
            const std::vector<uint8_t> fixture = WideFixture(*entry, dir);
            EXPECT_FALSE(fixture.empty()) << entry->Extension << " writes no wide picture it reads back";
            if (fixture.empty())
                continue;
            const Measure measure = MeasureRead(*reader.entries.front(), fixture);
            EXPECT_TRUE(measure.loaded) << entry->Extension;
            record(reader.name,
                std::string("wide ") + entry->Extension + " of " + std::to_string(measure.width), measure);
        }
    }
    for (const auto& [name, measure] : worst) {
        std::cout << name << ": peak " << measure.peak << ", charge " << measure.charge << "\n";
        EXPECT_EQ(overruns.count(name), 0U) << name << ": " << overruns[name];
    }
}

// A solid lossless picture with alpha of `side` x `side` pixels.
std::vector<uint8_t> LosslessWebp(uint32_t side)
{
    constexpr size_t SizeBits = 20 + 1; // the RIFF, WEBP and VP8L headers, then the signature
    std::vector<uint8_t> file = CorpusBody(CorpusFolder / "webp" / "finding-lossless-16383");
    uint32_t bits = 0;
    for (size_t i = 0; i < 4; ++i)
        bits |= uint32_t {file.at(SizeBits + i)} << (8 * i);
    bits = (bits & 0xf0000000) | (side - 1) | (side - 1) << 14; // 14-bit width - 1, height - 1
    for (size_t i = 0; i < 4; ++i)
        file[SizeBits + i] = static_cast<uint8_t>(bits >> (8 * i));
    return file;
}

TEST(LoadHeapPeak, WebpDecodesIntoTheRasterItself)
{
    constexpr uint32_t Side = 1024;
    const std::vector<Reader> readers = Readers();
    const auto webp
        = std::find_if(readers.begin(), readers.end(), [](const Reader& r) { return r.name == "webp"; });
    ASSERT_NE(webp, readers.end());
    const ImageFormatEntry& entry = *webp->entries.front();
    TempDir dir;
    const std::string path = dir.File("lossy.webp");
    const auto lossy = [&](uint32_t channels) {
        EXPECT_EQ(SaveWith(entry, path.c_str(), Picture(Rgb8Code, channels, Side, Side)), SaveOk);
        return ReadFileBytes(path);
    };
    // The most a load may take, in pictures of its raster: the library keeps a 32-bit copy of a
    // lossless picture (alpha of a lossy one is a lossless picture), but only rows of caches of
    // a lossy one.
    const struct {
        const char* name;
        std::vector<uint8_t> file;
        uint32_t channels;
        double pictures;
    } cases[] = {
        {"lossless with alpha", LosslessWebp(Side), 4, 2},
        {"lossy", lossy(3), 3, 1.25},
        {"lossy with alpha", lossy(4), 4, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Measure measure = MeasureRead(*webp->entries.front(), c.file);
        ASSERT_TRUE(measure.loaded);
        EXPECT_EQ(measure.width, Side);
        EXPECT_EQ(Overrun(measure), "");
        EXPECT_LE(static_cast<int64_t>(measure.charge), measure.peak + Slack) << "charged past what it took";
        const double picture = static_cast<double>(c.channels) * Side * Side;
        EXPECT_LE(static_cast<double>(measure.peak), c.pictures * picture + Slack)
            << "charge " << measure.charge;
    }
}

// A valid picture our own writer stored loads in at most twice the bytes of its rows: the raster
// and at most one picture more of codec memory, never the file and a decoded copy beside the
// raster. One row per family with a writer; each family's picture is the first kind its writer
// stores that loads back with at least MinPictureBytes of rows, so the slack stays small beside it.
TEST(LoadHeapPeak, ValidPictureTakesAtMostTwiceItsRows)
{
    constexpr uint64_t MinPictureBytes = uint64_t {432} << 10;
    constexpr int64_t PictureSlack = int64_t {64} << 10; // the frame, the reader's state, a few rows
    constexpr struct {
        int code;
        uint32_t channels;
        uint32_t side;
    } Kinds[] = {{Rgb8Code, 3, 384}, {Grey8Code, 1, 672}, {Grey1Code, 1, 1920}};
    TempDir dir;
    for (const Reader& reader : Readers()) {
        bool stored = false;
        bool measured = false;
        for (const auto& kind : Kinds)
            for (const ImageFormatEntry* entry : reader.entries) {
                const std::string path = dir.File(std::string("picture") + entry->Extension);
                if (measured || !entry->Save || !entry->Load
                    || SaveWith(*entry, path.c_str(), Picture(kind.code, kind.channels, kind.side, kind.side))
                        != SaveOk)
                    continue;
                stored = true;
                const auto [frame, peak]
                    = WithHeapPeak([entry, &path] { return LoadWith(*entry, path.c_str()); });
                const Raster2DAbstract* raster = frame.Raster;
                const uint64_t bytes = raster && raster->RowData ? raster->RowStride() * raster->Rows : 0;
                if (bytes < MinPictureBytes)
                    continue;
                measured = true;
                std::cout << reader.name << " (" << entry->Extension << "): peak " << peak << ", rows "
                          << bytes << ", " << static_cast<double>(peak) / static_cast<double>(bytes)
                          << " x\n";
                EXPECT_LE(peak, 2 * static_cast<int64_t>(bytes) + PictureSlack)
                    << reader.name << " (" << entry->Extension << ") holds "
                    << static_cast<double>(peak) / static_cast<double>(bytes) << " x its picture's rows";
            }
        // A writer that stores none of these pictures (icons hold at most 256 x 256) has no row.
        EXPECT_TRUE(measured || !stored)
            << reader.name << " loads back none of its pictures with " << MinPictureBytes << " bytes of rows";
    }
}

// A reader that takes memory its budget does not know of.
void ReadWithUnchargedBuffer(ByteSource&, LoadBudget& budget)
{
    std::vector<uint8_t> buffer(size_t {1} << 20, 1);
    budget.NextFrame().AttachRaster(MakeRaster2D(Grey8Code, buffer[0], 1));
}

TEST(LoadHeapPeak, ReportsReadersTakingMemoryPastTheBudget)
{
    // A reader registered by itself is walked; what it takes past the budget is reported.
    const ImageFormatHandler unchargedReader {.read = ReadWithUnchargedBuffer};
    const ImageFormatEntry uncharged(".PEAKTEST", Codec::Raw, 0, &unchargedReader, nullptr);
    const std::vector<Reader> readers = Readers();
    const auto found = std::find_if(
        readers.begin(), readers.end(), [](const Reader& r) { return r.read == ReadWithUnchargedBuffer; });
    ASSERT_NE(found, readers.end());
    EXPECT_EQ(found->name, "peaktest");
    const Measure measure = MeasureRead(uncharged, {0});
    EXPECT_TRUE(measure.loaded);
    EXPECT_GE(measure.peak, int64_t {1} << 20);
    EXPECT_NE(Overrun(measure), "");

    // Memory another thread takes during the load is not the load's.
    const Measure beside = MeasureHeap([] {
        std::thread([] { std::vector<uint8_t> other(size_t {4} << 20, 1); }).join();
        return ImageFrame();
    });
    EXPECT_LT(beside.peak, Slack);
}

} // namespace

#endif
