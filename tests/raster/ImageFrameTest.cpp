/*
 * Tests the rules of ImageFrame, which shares rasters and palettes through their usage counts and
 * owns a chain of further frames through Next. The tests cover copying, moving and assigning
 * chains, including self-assignment and assignment from a frame inside the target's own chain,
 * along with reuse of a raster by CreateRaster, raster depths, bounds on pixel access, kind
 * classification and RGB conversion. MakeChain builds chains whose frames can be told apart by
 * their pixel and X. ChainPixels and ChainCounts read each whole chain back as one pixel and one
 * usage count per frame, so a single comparison checks the order, the length and the sharing.
 */
#include "raster/ImageFrame.h"

#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "raster/Palette.h"
#include "raster/PixelCode.h"
#include "raster/Raster2D.h"

namespace {

// CreateRasterDepths expects this type code to give a 24-bit raster with 3 channels.
constexpr uint32_t RgbType = 0x308;

// An 8-bit raster that tells when it is deleted.
class WatchedRaster : public Raster2D_8Bit {
public:
    // Only a reference to the caller's flag is kept, so the flag has to outlive the raster.
    WatchedRaster(uint32_t width, uint32_t height, bool& deleted)
        : deleted_(deleted)
    {
        AllocRows(width, height);
    }
    // Setting the flag in the destructor shows when the last holder let go of the raster.
    ~WatchedRaster() override { deleted_ = true; }

private:
    bool& deleted_;
};

// A chain of `length` frames; frame i holds a 1 x 1 raster whose pixel is i and sits at X = i.
ImageFrame MakeChain(int length)
{
    // A length of 0 returns a head frame with no raster. Every other frame gets its own 1 x 1
    // raster, so each usage count starts at 1.
    ImageFrame head;
    ImageFrame* tail = &head;
    for (int i = 0; i < length; ++i) {
        if (i > 0) {
            tail->Next = std::make_unique<ImageFrame>();
            tail = tail->Next.get();
        }
        tail->AttachRaster(MakeRaster2D(Grey8Code, 1, 1));
        tail->SetPixel(0, 0, static_cast<uint32_t>(i));
        tail->X = static_cast<float>(i);
    }
    return head;
}

// Pixel (0, 0) of every frame of the chain, in order.
std::vector<uint32_t> ChainPixels(const ImageFrame& head)
{
    std::vector<uint32_t> pixels;
    for (const ImageFrame* frame = &head; frame; frame = frame->Next.get())
        pixels.push_back(frame->GetPixel(0, 0));
    return pixels;
}

std::vector<int32_t> ChainCounts(const ImageFrame& head)
{
    std::vector<int32_t> counts;
    for (const ImageFrame* frame = &head; frame; frame = frame->Next.get())
        counts.push_back(frame->Raster ? frame->Raster->UsageCount.load() : 0);
    return counts;
}

PropertyItem* TextItem(const char* name, const char* text)
{
    // The tests pass the returned pointer to AddProperty or PropertyList::Add and never delete it
    // themselves.
    auto* item = new PropertyItem(name, 0);
    // The stored length leaves out the terminating zero.
    EXPECT_TRUE(item->AddData(text, static_cast<uint32_t>(std::strlen(text))));
    return item;
}

int CountProperties(const ImageFrame& frame, const char* name)
{
    int found = 0;
    uint32_t cursor = 0;
    // The loop depends on Find moving the cursor past each match, and it counts matches until Find
    // returns false.
    while (frame.Properties.Find(cursor, name))
        ++found;
    return found;
}

// Returns one of two named frames, so the chain leaves through the move constructor, not elision.
ImageFrame ChooseChain(bool first)
{
    // With two named locals the return value cannot be built in place, so the chain must survive
    // the implicit move on return.
    ImageFrame three = MakeChain(3);
    ImageFrame one = MakeChain(1);
    if (first)
        return three;
    return one;
}

} // namespace

TEST(ImageFrameSharing, CopyCountsAndClearReleases)
{
    bool deleted = false;
    ImageFrame first;
    first.AttachRaster(new WatchedRaster(4, 3, deleted));
    ASSERT_EQ(first.Raster->UsageCount.load(), 1);

    // The copy points at the same raster and raises its count to 2. The raster is deleted only
    // after both frames have cleared it.
    ImageFrame second(first);
    EXPECT_EQ(second.Raster, first.Raster);
    EXPECT_EQ(first.Raster->UsageCount.load(), 2);

    first.Clear();
    EXPECT_EQ(first.Raster, nullptr);
    EXPECT_FALSE(deleted);
    EXPECT_EQ(second.Raster->UsageCount.load(), 1);

    second.Clear();
    EXPECT_TRUE(deleted);
}

TEST(ImageFrameSharing, AttachSamePointerKeepsCount)
{
    bool deleted = false;
    auto* raster = new WatchedRaster(2, 2, deleted);
    ImageFrame frame;
    frame.AttachRaster(raster);
    // Attaching the pointer a frame already holds must not count it a second time, and the same
    // holds for the palette.
    frame.AttachRaster(raster);
    EXPECT_EQ(raster->UsageCount.load(), 1);

    APalette* palette = BuildPalette(2, 8);
    frame.AttachPalette(palette);
    frame.AttachPalette(palette);
    EXPECT_EQ(palette->UsageCount.load(), 1);

    // Attaching null releases the raster, which is deleted here because this frame was its only
    // holder, and leaves the palette attached.
    frame.AttachRaster(nullptr);
    EXPECT_TRUE(deleted);
    EXPECT_EQ(frame.Palette, palette);
}

TEST(ImageFrameChain, CopyWithAndWithoutChain)
{
    const ImageFrame head = MakeChain(3);

    // With false only this frame is copied; it shares the raster but takes no chain.
    const ImageFrame single(head, false);
    EXPECT_EQ(single.Next, nullptr);
    EXPECT_EQ(single.Raster, head.Raster);

    const ImageFrame whole(head);
    EXPECT_EQ(ChainPixels(whole), (std::vector<uint32_t> {0, 1, 2}));
    // The head's raster is held by head, single and whole, which gives 3. The later rasters are
    // held by the two chains, which gives 2.
    EXPECT_EQ(ChainCounts(head), (std::vector<int32_t> {3, 2, 2}));
    EXPECT_EQ(whole.Next->Next->X, 2.0f);
}

TEST(ImageFrameChain, SelfAssignmentChangesNothing)
{
    ImageFrame head = MakeChain(2);
    head.AddProperty(TextItem("comment", "once"));
    ImageFrame& alias = head;
    // Copying a frame onto itself must neither release its own rasters nor duplicate its
    // properties.
    head = alias;
    EXPECT_EQ(ChainPixels(head), (std::vector<uint32_t> {0, 1}));
    EXPECT_EQ(ChainCounts(head), (std::vector<int32_t> {1, 1}));
    EXPECT_EQ(CountProperties(head, "comment"), 1);

    head = std::move(alias);
    EXPECT_EQ(ChainPixels(head), (std::vector<uint32_t> {0, 1}));
    EXPECT_EQ(CountProperties(head, "comment"), 1);
}

TEST(ImageFrameChain, AssignFromOwnNextFrame)
{
    {
        ImageFrame head = MakeChain(3);
        // The source lives inside the chain that the assignment replaces. The result must be a
        // copy of frames 1 and 2 with counts of 1, so the old frames' rasters are all released.
        head = *head.Next;
        EXPECT_EQ(ChainPixels(head), (std::vector<uint32_t> {1, 2}));
        EXPECT_EQ(ChainCounts(head), (std::vector<int32_t> {1, 1}));
        EXPECT_EQ(head.X, 1.0f);
    }
    {
        ImageFrame head = MakeChain(3);
        head = std::move(*head.Next);
        EXPECT_EQ(ChainPixels(head), (std::vector<uint32_t> {1, 2}));
        EXPECT_EQ(ChainCounts(head), (std::vector<int32_t> {1, 1}));
    }
    {
        // A chain moved into its own second frame is copied there instead of linking to itself.
        ImageFrame head = MakeChain(2);
        *head.Next = std::move(head);
        // The head is frame 0 followed by a copy of the whole old chain, so it grows to three
        // frames.
        EXPECT_EQ(ChainPixels(head), (std::vector<uint32_t> {0, 0, 1}));
    }
}

TEST(ImageFrameChain, AssignmentKeepsOwnPropertiesAndAddsOthers)
{
    ImageFrame target = MakeChain(3);
    target.AddProperty(TextItem("comment", "mine"));
    target.Next->AddProperty(TextItem("comment", "dropped"));
    ImageFrame source = MakeChain(2);
    source.AddProperty(TextItem("Exif", "theirs"));
    source.Next->AddProperty(TextItem("XMP", "second"));

    // Copy-assignment keeps the target head's own properties and adds the source's. The later
    // frames are replaced outright, so "dropped" is gone and only "XMP" is left on the second
    // frame.
    target = source;
    EXPECT_EQ(ChainPixels(target), (std::vector<uint32_t> {0, 1}));
    EXPECT_EQ(CountProperties(target, "comment"), 1);
    EXPECT_EQ(CountProperties(target, "Exif"), 1);
    EXPECT_EQ(CountProperties(*target.Next, "XMP"), 1);
    EXPECT_EQ(CountProperties(*target.Next, "comment"), 0);

    ImageFrame moved = MakeChain(1);
    moved.AddProperty(TextItem("comment", "kept"));
    // Move-assignment merges the head properties the same way and leaves the source with no
    // properties, no raster and no chain.
    moved = std::move(source);
    EXPECT_EQ(ChainPixels(moved), (std::vector<uint32_t> {0, 1}));
    EXPECT_EQ(CountProperties(moved, "comment"), 1);
    EXPECT_EQ(CountProperties(moved, "Exif"), 1);
    EXPECT_TRUE(source.Properties.IsEmpty());
    EXPECT_EQ(source.Raster, nullptr);
    EXPECT_EQ(source.Next, nullptr);
}

TEST(ImageFrameChain, ReturnByValueKeepsEveryFrame)
{
    const ImageFrame chain = ChooseChain(true);
    EXPECT_EQ(ChainPixels(chain), (std::vector<uint32_t> {0, 1, 2}));
    // Counts of 1 show that the move left no second holder of any raster.
    EXPECT_EQ(ChainCounts(chain), (std::vector<int32_t> {1, 1, 1}));
}

TEST(ImageFrameChain, LongChainCopiedAndFreedWithoutRecursion)
{
    // Two hundred thousand frames make copying and freeing one frame at a time by recursion run
    // out of stack, so both must walk the chain in a loop.
    constexpr int Length = 200000;
    ImageFrame head;
    ImageFrame* tail = &head;
    for (int i = 1; i < Length; ++i) {
        tail->Next = std::make_unique<ImageFrame>();
        tail = tail->Next.get();
    }
    {
        const ImageFrame copy(head);
        int frames = 0;
        for (const ImageFrame* frame = &copy; frame; frame = frame->Next.get())
            ++frames;
        EXPECT_EQ(frames, Length);
    }
    head.Clear();
    EXPECT_EQ(head.Next, nullptr);
}

TEST(ImageFrameRaster, CreateRasterReusesOnlyAnUnsharedMatch)
{
    {
        ImageFrame frame;
        frame.CreateRaster(8, 100, 50);
        Raster2DAbstract* first = frame.Raster;
        ASSERT_NE(first, nullptr);
        frame.AttachPalette(BuildPalette(256, 8));
        frame.Next = std::make_unique<ImageFrame>();
        // The raster is unshared and has the same type and size, so it is reused, and the palette
        // and chain stay.
        frame.CreateRaster(8, 100, 50);
        EXPECT_EQ(frame.Raster, first);
        EXPECT_NE(frame.Palette, nullptr);
        EXPECT_NE(frame.Next, nullptr);

        const ImageFrame sharer(frame, false);
        // Once the raster is shared, CreateRaster builds a new one and also drops the palette and
        // the chain.
        frame.CreateRaster(8, 100, 50);
        EXPECT_NE(frame.Raster, sharer.Raster) << "a shared raster is never reused";
        EXPECT_EQ(frame.Raster->UsageCount.load(), 1);
        EXPECT_EQ(frame.Palette, nullptr);
        EXPECT_EQ(frame.Next, nullptr);
    }
    {
        ImageFrame frame;
        frame.CreateRaster(RgbType, 100, 50);
        ASSERT_NE(frame.Raster, nullptr);
        EXPECT_EQ(frame.Raster->GetChannels(), 3);
        frame.AttachPalette(BuildPalette(16, 8));
        frame.Next = std::make_unique<ImageFrame>();
        // A colour type is built anew even at the same size, and the palette and chain are
        // dropped.
        frame.CreateRaster(RgbType, 100, 50);
        EXPECT_EQ(frame.Palette, nullptr) << "a colour raster is always built anew";
        EXPECT_EQ(frame.Next, nullptr);
    }
}

TEST(ImageFrameRaster, CreateRasterDepths)
{
    const struct {
        uint32_t type;
        int bitsPerPixel; // 0: no raster
        int channels;
    } cases[] = {
        {1, 1, 1},
        {8, 8, 1},
        {16, 16, 1},
        {RgbType, 24, 3},
        {0x310, 48, 3},
        {0x328, 0, 0},
        {0, 0, 0},
        {0x100 | 8, 24, 3},
        {65, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        ImageFrame frame;
        frame.CreateRaster(c.type, 3, 2);
        if (c.bitsPerPixel == 0) {
            EXPECT_EQ(frame.Raster, nullptr);
            continue;
        }
        ASSERT_NE(frame.Raster, nullptr);
        EXPECT_EQ(frame.Raster->GetBitsPerPixel(), c.bitsPerPixel);
        EXPECT_EQ(frame.Raster->GetChannels(), c.channels);
        // The pixel count is the width, 3, and Rows is the height, 2.
        EXPECT_EQ(frame.Raster->GetPixelCount(), 3u);
        EXPECT_EQ(frame.Raster->Rows, 2u);
    }
}

TEST(ImageFrameRaster, SetRasterZeroesPlacementAndKeepsLaterFramesRaster)
{
    ImageFrame head = MakeChain(2);
    head.X = 5;
    head.Width = 7;
    Raster2DAbstract* later = head.Next->Raster; // held only by the frame about to go
    // The raster must still exist after the frame that held it is released with the chain. It ends
    // with a count of 1 and its pixel value 1, while the placement fields are zeroed.
    head.SetRaster(later);
    EXPECT_EQ(head.X, 0.0f);
    EXPECT_EQ(head.Width, 0.0f);
    EXPECT_EQ(head.Next, nullptr);
    ASSERT_EQ(head.Raster, later);
    EXPECT_EQ(later->UsageCount.load(), 1);
    EXPECT_EQ(head.GetPixel(0, 0), 1u);
}

TEST(ImageFrameRaster, EmptyAndPixelAccess)
{
    ImageFrame frame;
    EXPECT_TRUE(frame.IsEmpty());
    EXPECT_EQ(frame.GetKind(), ImageFrame::KindNone);
    // With no raster, reading gives 0 and writing is ignored.
    EXPECT_EQ(frame.GetPixel(0, 0), 0u);
    frame.SetPixel(0, 0, 1);

    // A raster of zero width still leaves the frame empty and of no kind, even though Raster is
    // set.
    frame.AttachRaster(MakeRaster2D(Grey8Code, 0, 10));
    ASSERT_NE(frame.Raster, nullptr);
    EXPECT_TRUE(frame.IsEmpty());
    EXPECT_EQ(frame.GetKind(), ImageFrame::KindNone);

    frame.CreateRaster(8, 2, 2);
    EXPECT_FALSE(frame.IsEmpty());
    frame.SetPixel(1, 1, 200);
    EXPECT_EQ(frame.GetPixel(1, 1), 200u);
    // Out-of-range reads give 0, and the out-of-range write that follows must be ignored.
    EXPECT_EQ(frame.GetPixel(2, 0), 0u) << "row past the last";
    EXPECT_EQ(frame.GetPixel(0, 2), 0u) << "pixel past the last";
    frame.SetPixel(2, 0, 9);
}

TEST(ImageFrameRaster, AttachPropertiesOnlyIntoEmptyFrame)
{
    PropertyList list;
    list.Add(TextItem("comment", "moved"));
    ImageFrame empty;
    // Into an empty frame the list's items are moved, which leaves the list empty.
    empty.AttachProperties(list);
    EXPECT_TRUE(list.IsEmpty());
    EXPECT_EQ(CountProperties(empty, "comment"), 1);

    PropertyList other;
    other.Add(TextItem("Exif", "stays"));
    // The frame now has properties, so it refuses the list; the list keeps its item and the frame
    // gains nothing.
    empty.AttachProperties(other);
    EXPECT_EQ(other.Count, 1u);
    EXPECT_EQ(CountProperties(empty, "comment"), 1);
    EXPECT_EQ(CountProperties(empty, "Exif"), 0);
}

TEST(ImageFrameKind, ByRasterAndPalette)
{
    enum class PaletteKind { None, Grey256, Colour };
    const struct {
        const char* name;
        int code;
        bool colour;
        PaletteKind palette;
        int kind;
    } cases[] = {
        {"8-bit grey palette", Grey8Code, false, PaletteKind::Grey256, ImageFrame::KindGrey},
        {"8-bit other palette", Grey8Code, false, PaletteKind::Colour, ImageFrame::KindPalette},
        {"8-bit no palette", Grey8Code, false, PaletteKind::None, ImageFrame::KindGrey},
        {"4-bit 256-entry grey palette", Grey4Code, false, PaletteKind::Grey256, ImageFrame::KindPalette},
        {"24-bit grey no palette", Grey24Code, false, PaletteKind::None, ImageFrame::KindTrueColour},
        {"24-bit grey with palette", Grey24Code, false, PaletteKind::Colour, ImageFrame::KindTrueColour},
        {"RGB with palette", Rgb8Code, true, PaletteKind::Colour, ImageFrame::KindTrueColour},
        {"RGB no palette", Rgb8Code, true, PaletteKind::None, ImageFrame::KindTrueColour},
        {"float grey with palette", GreyFloatCode, false, PaletteKind::Grey256, ImageFrame::KindPalette},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ImageFrame frame;
        frame.AttachRaster(c.colour ? MakeRaster2DRGB(c.code, 2, 2) : MakeRaster2D(c.code, 2, 2));
        ASSERT_NE(frame.Raster, nullptr);
        if (c.palette != PaletteKind::None) {
            APalette* palette = BuildPalette(256, 8);
            // The palette is made fully grey first, so only the Colour cases differ, by one
            // changed entry.
            ASSERT_TRUE(FillGreyPalette(0, palette));
            if (c.palette == PaletteKind::Colour)
                palette->SetComponent(3 * 7, 1); // entry 7 no longer grey
            frame.AttachPalette(palette);
        }
        EXPECT_EQ(frame.GetKind(), c.kind);
    }
}

TEST(ImageFramePixelRGB, ScalesGreyAndLooksUpPalette)
{
    const struct {
        int code;
        uint32_t sample;
        uint32_t rgb;
    } greyCases[] = {
        {Grey1Code, 1, 0xFFFFFF},
        {Grey2Code, 2, 0xAAAAAA},
        {Grey4Code, 0xB, 0xBBBBBB},
        {Grey8Code, 0x5A, 0x5A5A5A},
        {Grey16Code, 0xC3FF, 0xC3C3C3},
        {Grey32Code, 0x7F000000, 0x7F7F7F},
        {Grey64Code, 0x80000001, 0x808080},
    };
    for (const auto& c : greyCases) {
        SCOPED_TRACE(c.code);
        ImageFrame frame;
        frame.AttachRaster(MakeRaster2D(c.code, 3, 1));
        ASSERT_NE(frame.Raster, nullptr);
        frame.SetPixel(0, 2, c.sample);
        EXPECT_EQ(frame.GetPixelRGB(0, 2), c.rgb);
        // Row 1 lies outside this one-row raster.
        EXPECT_EQ(frame.GetPixelRGB(1, 2), 0u) << "row outside";
    }

    ImageFrame indexed;
    indexed.AttachRaster(MakeRaster2D(Grey8Code, 1, 1));
    APalette* palette = BuildPalette(4, 8);
    ASSERT_NE(palette, nullptr);
    palette->SetValue(3, 0x123456);
    indexed.AttachPalette(palette);
    indexed.SetPixel(0, 0, 3);
    // With a palette attached, the 8-bit sample is an index, and entry 3's colour comes back.
    EXPECT_EQ(indexed.GetPixelRGB(0, 0), 0x123456u);

    ImageFrame rgba;
    rgba.AttachRaster(MakeRaster2DRGBA(Rgb8Code, 1, 1));
    rgba.SetPixel(0, 0, 0xFF332211);
    EXPECT_EQ(rgba.GetPixelRGB(0, 0), 0x332211u) << "alpha is not part of the colour";

    EXPECT_EQ(ImageFrame().GetPixelRGB(0, 0), 0u);
}
