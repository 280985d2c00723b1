/*
 * Tests the image format registry, a doubly linked list of format entries whose head is the entry
 * constructed last. The first tests check the shipped list against a table kept in registration
 * order, the order in which the fallback readers are met, and how a file's extension is found. The
 * fixture tests then swap the global list for an empty one and register stub readers and writers
 * that log to the shared `calls` vector. These trace the load walk, which tries entries matching
 * the extension first and then the fallback entries, and the save walk, which takes the first
 * writer in list order. The last tests check what the registry adds around each handler: side
 * files, keeping frames when memory runs out, and replacing the output file only on success.
 */
#include "formats/ImageFormatList.h"

#include <cstring>
#include <new>
#include <string>
#include <sys/stat.h>
#include <vector>

#include <gtest/gtest.h>

#include "formats/internal/ByteSource.h"
#include "formats/internal/LoadBudget.h"
#include "formats/internal/OutputFile.h"
#include "raster/PixelCode.h"
#include "raster/Raster2D.h"
#include "support/TempFile.h"

#include "PrintedBy.h"

namespace {

// The formats in registration order, as users and the save dialog rely on them.
struct ExpectedEntry {
    const char* extension;
    // Null when the format has no variant; `Text` turns it into "(null)" so it can be compared as
    // a string.
    const char* variant;
    uint32_t flags;
};

// The list walk meets these entries in reverse. Repeated extensions (.MAT, .RAS, .TXT, .XPM) are
// told apart only by their variant.
constexpr ExpectedEntry RegistrationOrder[] = {
    {".AAI", nullptr, 0},
    {".ART", nullptr, 0},
    {".AVS", nullptr, 0},
    {".BMP", nullptr, 0},
    {".RLE", nullptr, 0},
    {".CSV", nullptr, 0},
    {".CUT", nullptr, 0},
    {".CUR", nullptr, 0},
    {".DIB", nullptr, 0},
    {".EPS", nullptr, 0},
    {".PS", nullptr, 0},
    {".FITS", nullptr, 0},
    {".FTS", nullptr, 4},
    {".FL32", nullptr, 0},
    {".GIF", nullptr, 2},
    {".HRZ", nullptr, 0},
    {".ICO", nullptr, 0},
    {".MAC", nullptr, 0},
    {".MAT", nullptr, 0},
    {".MAT", "r4", 4},
    {".OKO", nullptr, 0},
    {".PBM", nullptr, 0},
    {".PDB", nullptr, 0},
    {".PGM", nullptr, 0},
    {".PPM", nullptr, 0},
    {".PCX", nullptr, 0},
    {".DCX", nullptr, 0},
    {".QOI", nullptr, 0},
    {".RAS", "SUN", 0},
    {".RAS", "topoL", 0},
    {".RAW", nullptr, 0},
    {".TGA", nullptr, 0},
    {".ICB", nullptr, 4},
    {".VDA", nullptr, 4},
    {".VST", nullptr, 4},
    {".TIF", nullptr, 0},
    {".TIFF", nullptr, 4},
    {".TXT", "plain", 0},
    {".TXT", "gm", 0},
    {".WMF", nullptr, 0},
    {".WPG", nullptr, 2},
    {".XPM", "3", 0},
    {".XPM", "2", 4},
    {".JPG", nullptr, 1},
    {".JPEG", nullptr, 5},
    {".PNG", nullptr, 1},
    {".QZG", nullptr, 1},
    {".SGI", nullptr, 0},
    {".VIF", nullptr, 0},
    {".VIFF", nullptr, 4},
    {".XV", nullptr, 4},
    {".WBMP", nullptr, 0},
    {".WEBP", nullptr, 1},
    {".MNG", nullptr, 1},
};

std::string Text(const char* text)
{
    // Lets a null variant appear in SCOPED_TRACE and in string comparisons without dereferencing
    // it.
    return text ? text : "(null)";
}

TEST(ImageFormatList, HoldsEveryFormatLastRegisteredFirst)
{
    std::vector<const ImageFormatEntry*> list;
    const ImageFormatEntry* previous = nullptr;
    for (const ImageFormatEntry* entry = GetFirstImageFormat(); entry; entry = entry->GetNext()) {
        // Each entry's Prev must be the entry walked just before it, so the head's Prev is null.
        EXPECT_EQ(entry->Prev, previous);
        previous = entry;
        list.push_back(entry);
    }
    constexpr size_t expectedCount = std::size(RegistrationOrder);
    ASSERT_EQ(list.size(), expectedCount);
    for (size_t i = 0; i < expectedCount; ++i) {
        // The table holds 54 entries, so i = 0, the head, is checked against
        // RegistrationOrder[53], ".MNG".
        const ExpectedEntry& expected = RegistrationOrder[expectedCount - 1 - i];
        const ImageFormatEntry& entry = *list[i];
        SCOPED_TRACE(std::string(expected.extension) + " " + Text(expected.variant));
        EXPECT_EQ(Text(entry.GetExtension()), expected.extension);
        EXPECT_EQ(Text(entry.GetVariant()), Text(expected.variant));
        EXPECT_EQ(entry.Flags, expected.flags);
    }
}

TEST(ImageFormatList, FallbackPassMeetsFlaggedEntriesInListOrder)
{
    // These are the flagged rows of the table read from the bottom up, because the walk starts at
    // the last registered entry.
    const std::vector<std::string> expected
        = {".XV", ".VIFF", ".JPEG", ".XPM 2", ".TIFF", ".VST", ".VDA", ".ICB", ".MAT r4", ".FTS"};
    std::vector<std::string> fallback;
    // Reads the raw head and Next links rather than the accessors used above.
    for (const ImageFormatEntry* entry = ImageFormatList; entry; entry = entry->Next)
        if (entry->Flags & ImageFormatFallback)
            fallback.push_back(
                std::string(entry->Extension) + (entry->Variant ? std::string(" ") + entry->Variant : ""));
    EXPECT_EQ(fallback, expected);
}

TEST(GetFileExtension, FindsTheTextAfterTheLastDotOfTheName)
{
    // Only a null path gives null; every string gives a pointer into it.
    EXPECT_EQ(GetFileExtension(nullptr), nullptr);
    const struct {
        const char* path;
        const char* extension;
    } cases[] = {
        {"photo.jpeg", "jpeg"},
        {"/home/user/x.tar.gz", "gz"},
        {"images/scan", ""},
        {"a.b/scan", ""},
        {"a.b\\scan", ""},
        {"c:scan", ""},
        {".PNG", ""},
        {"x.", ""},
        {"dir/.hidden", "hidden"},
        {"", ""},
    };
    // The extension is taken after the last dot only when no '/', '\\' or ':' follows that dot. A
    // dot at the very start of the path does not count (".PNG" gives ""), but one right after a
    // separator does ("dir/.hidden"). The dot itself is never part of the result.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const char* extension = GetFileExtension(c.path);
        ASSERT_NE(extension, nullptr);
        EXPECT_STREQ(extension, c.extension);
        // Both bounds hold, so an empty result points at the path's own terminator rather than at
        // some other empty string.
        EXPECT_GE(extension, c.path);
        EXPECT_LE(extension, c.path + std::strlen(c.path));
    }
}

// Replaces the real list by an empty one for the lifetime of the guard; entries made afterwards
// (and destroyed before it) form a list of their own.
class IsolatedFormatList {
public:
    IsolatedFormatList()
        : saved_(ImageFormatList)
    {
        // Entries constructed from here on link only to each other, and the real formats are out
        // of every walk.
        ImageFormatList = nullptr;
    }
    // The stub entries must already be destroyed, which the fixture's member order ensures.
    ~IsolatedFormatList() { ImageFormatList = saved_; }
    IsolatedFormatList(const IsolatedFormatList&) = delete;
    IsolatedFormatList& operator=(const IsolatedFormatList&) = delete;

private:
    ImageFormatEntry* saved_;
};

// Reader and writer stubs that record their calls.
std::vector<std::string> calls;

// ZeroRows gives a raster with no rows, which the load walk does not accept as an image, so it
// keeps trying readers.
enum class Outcome { Empty, Image, ZeroRows };

ImageFrame FrameFor(Outcome outcome, int tag)
{
    ImageFrame frame;
    if (outcome == Outcome::Empty)
        return frame;
    // Two pixels wide, with one row for Image and zero rows for ZeroRows.
    frame.AttachRaster(MakeRaster2D(Grey8Code, 2, outcome == Outcome::Image ? 1 : 0));
    // X carries the reader's tag so a test can tell whose frame the walk returned.
    frame.X = static_cast<float>(tag);
    return frame;
}

// The file walk hands the reader a source over the file, which is missing here; the memory walk
// one over the bytes, which must stand at their start. It reads them all.
template <int Tag, Outcome Result> void StubRead(ByteSource& in, LoadBudget& budget)
{
    // A failed source means the file walk, since the file does not exist. "read late" would show
    // that the memory walk handed a reader a source it had not rewound.
    const char* form = in.Failed() ? "load " : in.Position() == 0 ? "read " : "read late ";
    calls.push_back(form + std::to_string(Tag));
    // Consuming every byte means the next reader sees position 0 only if the walk rewinds between
    // readers.
    in.Skip(in.Remaining());
    budget.NextFrame() = FrameFor(Result, Tag);
}

// The calls the memory walk makes where the file walk made `loads`.
std::vector<std::string> AsReads(std::vector<std::string> loads)
{
    // Only the first four characters change, so a "read late" entry still would not match a plain
    // "read".
    for (std::string& call : loads)
        call.replace(0, 4, "read");
    return loads;
}

template <int Tag> int StubSave(OutputFile&, const ImageFrame&)
{
    calls.push_back("save " + std::to_string(Tag));
    // Returning -Tag lets a test tell from the result code alone which writer ran.
    return -Tag;
}

// Designated initialisers leave every other handler field at its default, so a reader stub has no
// writer and the reverse.
template <int Tag, Outcome Result> constexpr ImageFormatHandler StubReader {.read = StubRead<Tag, Result>};
template <int Tag> constexpr ImageFormatHandler StubWriter {.write = StubSave<Tag>};

class ImageFormatWalk : public testing::Test {
protected:
    // `calls` is a global shared by every test, so each test starts it empty.
    void SetUp() override { calls.clear(); }
    // As a member it is built before the test body's entries and destroyed after them.
    IsolatedFormatList isolated_;
};

TEST_F(ImageFormatWalk, LoadTriesMatchingReadersThenFallbackReaders)
{
    // Registration order; the list (and every walk) runs from the last one up.
    ImageFormatEntry fallbackImage(
        ".FB1", Codec::Raw, ImageFormatFallback, &StubReader<1, Outcome::Image>, nullptr);
    ImageFormatEntry fallbackEmpty(
        ".FB2", Codec::Raw, ImageFormatFallback | ImageFormatFlag1, &StubReader<2, Outcome::Empty>, nullptr);
    // From the head the list runs 6, 5, 4, 3, 2, 1.
    ImageFormatEntry plainOther(".OTH", Codec::Raw, 0, &StubReader<3, Outcome::Image>, nullptr);
    ImageFormatEntry sharedFirst(".ABC", Codec::Raw, 0, &StubReader<4, Outcome::Image>, nullptr, "v1");
    ImageFormatEntry writerOnly(".ABC", Codec::Raw, 0, nullptr, &StubWriter<5>);
    ImageFormatEntry sharedSecond(
        ".ABC", Codec::Raw, ImageFormatFallback, &StubReader<6, Outcome::ZeroRows>, nullptr, "v2");

    const struct {
        const char* path;
        std::vector<std::string> calls;
        int resultTag; // placement X of the frame returned; -1: empty frame
    } cases[] = {
        {"a/b.abc", {"load 6", "load 4"}, 4},
        {"a/b.ABC", {"load 6", "load 4"}, 4},
        {"b.fb2", {"load 2", "load 6", "load 1"}, 1},
        {"b.fb1", {"load 1"}, 1},
        {"a.b/scan", {"load 6", "load 2", "load 1"}, 1},
        {"scan.zzz", {"load 6", "load 2", "load 1"}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        calls.clear();
        const ImageFrame frame = LoadImageFile(c.path);
        EXPECT_EQ(calls, c.calls);
        EXPECT_EQ(frame.X, static_cast<float>(c.resultTag));

        calls.clear();
        // The stubs never look at these bytes; the memory walk must still give each reader a
        // source at position 0.
        const uint8_t bytes[] = {'P', '5', '\n'};
        const ImageFrame fromMemory = LoadImageMemory(bytes, c.path);
        EXPECT_EQ(calls, AsReads(c.calls));
        EXPECT_EQ(fromMemory.X, static_cast<float>(c.resultTag));
    }
}

TEST_F(ImageFormatWalk, LoadReturnsTheLastReadersResultWhenNoneIsAnImage)
{
    ImageFormatEntry zeroRows(
        ".ZRO", Codec::Raw, ImageFormatFallback, &StubReader<7, Outcome::ZeroRows>, nullptr);
    ImageFormatEntry empty(".EMP", Codec::Raw, 0, &StubReader<8, Outcome::Empty>, nullptr);

    // Reader 8 matches and gives an empty frame; fallback 7 then gives zero rows. The walk returns
    // that last result, so Raster is set while IsEmpty is still true.
    ImageFrame frame = LoadImageFile("x.emp");
    EXPECT_EQ(calls, (std::vector<std::string> {"load 8", "load 7"}));
    ASSERT_NE(frame.Raster, nullptr);
    EXPECT_EQ(frame.Raster->Rows, 0U);
    EXPECT_TRUE(frame.IsEmpty());

    calls.clear();
    frame = LoadImageFile("x.zro");
    // Reader 7 matches, so the fallback pass does not run it again.
    EXPECT_EQ(calls, std::vector<std::string> {"load 7"});
    EXPECT_NE(frame.Raster, nullptr);

    calls.clear();
    // A null path reaches no reader at all.
    frame = LoadImageFile(nullptr);
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(frame.Raster, nullptr);

    // A block of memory without a name has no extension: only the fallback readers try it.
    calls.clear();
    const uint8_t bytes[] = {0};
    frame = LoadImageMemory(bytes, nullptr);
    EXPECT_EQ(calls, std::vector<std::string> {"read 7"});
    EXPECT_NE(frame.Raster, nullptr);
}

TEST_F(ImageFormatWalk, NoReaderGivesAnEmptyFrame)
{
    // Even flagged as a fallback, an entry with no reader is never tried.
    ImageFormatEntry writerOnly(".WRO", Codec::Raw, ImageFormatFallback, nullptr, &StubWriter<9>);
    const ImageFrame frame = LoadImageFile("x.wro");
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(frame.Raster, nullptr);
}

TEST_F(ImageFormatWalk, SaveUsesTheFirstWriterInListOrder)
{
    ImageFormatEntry sun(".RAS", Codec::Raw, 0, nullptr, &StubWriter<11>, "SUN");
    ImageFormatEntry topo(".RAS", Codec::Raw, 0, nullptr, &StubWriter<12>, "topoL");
    ImageFormatEntry readerOnly(
        ".RAS", Codec::Raw, ImageFormatFallback, &StubReader<13, Outcome::Image>, nullptr);
    ImageFormatEntry other(".PQR", Codec::Raw, 0, nullptr, &StubWriter<14>);

    const ImageFrame frame;
    // List order is 14, 13, 12, 11. For "x.Ras" entry 13 has no writer, so topoL (12) comes first
    // and hides SUN (11).
    EXPECT_EQ(SaveImageFile("x.Ras", frame), -12);
    EXPECT_EQ(SaveImageFile("x.pqr", frame), -14);
    EXPECT_EQ(calls, (std::vector<std::string> {"save 12", "save 14"}));
    // The dot in a folder name gives no extension, so no writer is found.
    EXPECT_EQ(FindImageWriter("dir.ras/x"), nullptr);
    EXPECT_EQ(FindImageWriter(nullptr), nullptr);
    // With no path the save fails with the shared open code before any writer runs.
    EXPECT_EQ(SaveImageFile(nullptr, frame), SaveCannotOpen);

    // The save dialog offers only what saving by that extension would use.
    EXPECT_TRUE(OfferedForSaving(topo));
    EXPECT_TRUE(OfferedForSaving(other));
    EXPECT_FALSE(OfferedForSaving(sun));
    EXPECT_FALSE(OfferedForSaving(readerOnly));
}

// What the registry applies to every format: the path form with its side files, the load's chain
// kept when memory runs out, and the writer's own out-of-memory code.
void ReadTwoFramesThenRunOut(ByteSource&, LoadBudget& budget)
{
    // Two frames are chained before the throw; the registry must catch it and keep them.
    for (int tag : {1, 2})
        budget.NextFrame() = FrameFor(Outcome::Image, tag);
    throw std::bad_alloc();
}

void NoteSideFiles(const char* path, ImageFrame& frame)
{
    calls.push_back(std::string("side files of ") + path);
    // Y marks that the side-file step ran on the first frame.
    frame.Y = 7;
}

void RunOutInSideFiles(const char*, ImageFrame&)
{
    throw std::bad_alloc();
}

int RunOutWhileWriting(OutputFile&, const ImageFrame&)
{
    throw std::bad_alloc();
}

TEST_F(ImageFormatWalk, TheRegistryAppliesPathFormChainAndMemoryGuard)
{
    // A bad_alloc from this handler's writer must turn into this code rather than escape.
    constexpr int OwnOutOfMemory = -42;
    const ImageFormatHandler withSideFiles {.read = ReadTwoFramesThenRunOut,
        .write = RunOutWhileWriting,
        .outOfMemory = OwnOutOfMemory,
        .sideFiles = NoteSideFiles};
    const ImageFormatHandler sideFilesRunOut {
        .read = ReadTwoFramesThenRunOut, .sideFiles = RunOutInSideFiles};
    // The same handler serves as reader and writer for one entry.
    const ImageFormatEntry entry(".SID", Codec::Raw, 0, &withSideFiles, &withSideFiles);
    const ImageFormatEntry failing(".SRO", Codec::Raw, 0, &sideFilesRunOut, nullptr);

    // The frames read before memory ran out stay; the path form adds the side files.
    const ImageFrame loaded = LoadWith(entry, "x.sid");
    EXPECT_EQ(loaded.X, 1.0F);
    ASSERT_NE(loaded.Next, nullptr);
    EXPECT_EQ(loaded.Next->X, 2.0F);
    EXPECT_EQ(loaded.Y, 7.0F);
    EXPECT_EQ(calls, std::vector<std::string> {"side files of x.sid"});

    // A source has no side files.
    calls.clear();
    const uint8_t bytes[] = {0};
    ByteSource in(bytes);
    // The ByteSource form skips the side-file step, so Y keeps its default 0.
    EXPECT_EQ(ReadWith(entry, in).Y, 0.0F);
    EXPECT_TRUE(calls.empty());

    // Memory running out in the side files gives nothing.
    EXPECT_EQ(LoadWith(failing, "x.sro").Raster, nullptr);

    EXPECT_EQ(SaveWith(entry, "x.sid", loaded), OwnOutOfMemory);
    // Saving by extension reaches the same handler through the ".SID" match and gives the same
    // code.
    EXPECT_EQ(SaveImageFile("x.sid", loaded), OwnOutOfMemory);
    // With no writer the save cannot open anything.
    EXPECT_EQ(SaveWith(failing, "x.sro", loaded), SaveCannotOpen);
}

int WriteThenRefuse(OutputFile& file, const ImageFrame&)
{
    // Writes bytes before refusing, so the test can see whether the registry throws them away.
    file.Write("new");
    return -7;
}

int WriteWhole(OutputFile& file, const ImageFrame&)
{
    file.Write("new");
    return SaveOk;
}

TEST_F(ImageFormatWalk, TheRegistryOpensTheOutputAndPutsItInPlaceOnlyWhenWritten)
{
    constexpr int OwnWriteFailed = -9;
    const ImageFormatHandler refusing {.write = WriteThenRefuse, .writeFailed = OwnWriteFailed};
    const ImageFormatHandler writing {.write = WriteWhole, .writeFailed = OwnWriteFailed};
    const ImageFormatEntry refuser(".RFS", Codec::Raw, 0, nullptr, &refusing);
    const ImageFormatEntry writer(".WRT", Codec::Raw, 0, nullptr, &writing);
    const ImageFrame frame;
    TempDir dir;
    const std::string path = dir.File("x.wrt");
    // Gives the save an earlier file, so the test can tell whether it was kept or replaced.
    WriteFileText(path, "old");

    // A refusal drops what the writer wrote and keeps the earlier file.
    EXPECT_EQ(SaveWith(refuser, path.c_str(), frame), -7);
    EXPECT_EQ(ReadFileBytes(path), (std::vector<uint8_t> {'o', 'l', 'd'}));
    EXPECT_EQ(SaveWith(writer, path.c_str(), frame), SaveOk);
    EXPECT_EQ(ReadFileBytes(path), (std::vector<uint8_t> {'n', 'e', 'w'}));

    // Bytes that do not land give the writer's own code; no file, the shared one.
    EXPECT_EQ(SaveWith(writer, "/dev/full", frame), OwnWriteFailed);
    // The open itself fails here, so the shared SaveCannotOpen code comes back instead.
    EXPECT_EQ(SaveWith(writer, "/nonexistent-folder/x.wrt", frame), SaveCannotOpen);
    EXPECT_EQ(SaveWith(writer, nullptr, frame), SaveCannotOpen);
}

TEST_F(ImageFormatWalk, EntriesUnlinkThemselves)
{
    auto first = std::make_unique<ImageFormatEntry>(".A", Codec::Raw, 0, nullptr, nullptr);
    auto middle = std::make_unique<ImageFormatEntry>(".B", Codec::Raw, 0, nullptr, nullptr);
    // Constructed last, so it becomes the head.
    auto head = std::make_unique<ImageFormatEntry>(".C", Codec::Raw, 0, nullptr, nullptr);
    ASSERT_EQ(ImageFormatList, head.get());

    // Removing a middle entry joins its two neighbours directly.
    middle.reset();
    EXPECT_EQ(head->Next, first.get());
    EXPECT_EQ(first->Prev, head.get());

    // Removing the head moves the global list to the next entry and clears that entry's Prev.
    head.reset();
    EXPECT_EQ(ImageFormatList, first.get());
    EXPECT_EQ(first->Prev, nullptr);

    first.reset();
    EXPECT_EQ(ImageFormatList, nullptr);
}

TEST(SaveImageFile, UnknownExtensionCreatesNoFile)
{
    TempDir dir;
    const std::string path = dir.File("x.xyz");
    // No entry writes ".xyz", and the stat below checks that the failure came before anything was
    // created.
    EXPECT_EQ(SaveImageFile(path.c_str(), ImageFrame()), SaveCannotOpen);
    struct stat info;
    EXPECT_NE(stat(path.c_str(), &info), 0);
}

TEST(LoadImageFile, ReadersThatCannotReadAFilePrintNothing)
{
    // A TIFF header whose first directory holds no entry: the TIFF reader finds no image, then the
    // fallback pass hands the file to the JPEG, PNG, QZG, WebP and MNG readers.
    const std::vector<uint8_t> tiffLike = {'I', 'I', 42, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    TempDir dir;
    // "scan.tif" reaches the TIFF reader through its extension; "scan" reaches the readers only
    // through the fallback pass.
    for (const char* name : {"scan.tif", "scan"}) {
        SCOPED_TRACE(name);
        const std::string path = dir.File(name);
        WriteFileBytes(path, tiffLike);
        ImageFrame frame;
        // PrintedBy captures whatever the walk prints, and every reader that fails here must print
        // nothing.
        EXPECT_EQ(PrintedBy([&] { frame = LoadImageFile(path.c_str()); }), "");
        EXPECT_EQ(frame.Raster, nullptr);
    }
}

} // namespace
