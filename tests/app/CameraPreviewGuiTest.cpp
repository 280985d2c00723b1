/*
 * Drives CameraPreview through a scripted camera that the test feeds frames by hand. Each frame is
 * converted into the preview's raster, painted onto memory bitmaps, and the pixels are then
 * checked. The fixture places the preview in a frame of a fixed panel size. DeliverScene encodes a
 * rendered synthetic scene as 24-bit RGB and hands it to the camera. UpdateImage converts the held
 * frame into the raster, and Paint scales that raster through PaintOnto into a bitmap. Further
 * tests call the free RasterToBitmap scaler directly and check its 16.16 fixed-point
 * nearest-neighbour stepping for every pixel depth.
 */
#include "app/CameraPreview.h"

#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include <wx/app.h>
#include <wx/bitmap.h>
#include <wx/dcmemory.h>
#include <wx/frame.h>
#include <wx/image.h>

#include "camera/CameraDevice.h"
#include "camera/CameraTool.h"
#include "camera/CameraToolTestDevice.h"
#include "camera/DeviceFrame.h"
#include "platform/dshow/BaseClasses.h"
#include "platform/synthetic/SyntheticEncoders.h"
#include "platform/synthetic/SyntheticScene.h"
#include "raster/PixelCode.h"
#include "support/GuiTest.h"

namespace {

// Frames are 4:3 and smaller than the panel, so painting scales them up: 320 to 400 across and 240
// to 300 down, a factor of 1.25 each way.
constexpr int FrameWidth = 320;
constexpr int FrameHeight = 240;
constexpr int PanelWidth = 400;
constexpr int PanelHeight = 300;
const wxSize PanelSize(PanelWidth, PanelHeight);

// A camera of 24-bit frames of the test's size that the test hands in.
struct HandFedCamera : ScriptedCamera {
    // The geometry must match the RGB24 pictures passed to Deliver. A 320 x 240 frame at 24 bits
    // is 230400 bytes, which is the count the short-sample cases go one byte below.
    HandFedCamera()
    {
        width = FrameWidth;
        height = FrameHeight;
        bitsPerPixel = 24;
    }
};

// Appends one R, G, B triple per pixel, 76800 of them, so rgb ends up holding 230400 bytes in row
// order.
RgbPicture SolidPicture(uint8_t r, uint8_t g, uint8_t b)
{
    RgbPicture picture {FrameWidth, FrameHeight, {}};
    for (int i = 0; i < FrameWidth * FrameHeight; ++i)
        picture.rgb.insert(picture.rgb.end(), {r, g, b});
    return picture;
}

class CameraPreviewFixture : public testing::Test {
protected:
    // The tool gets its device before the preview is constructed on it. Pending events are run
    // after showing, so sizing and showing are handled before any test converts or paints.
    void SetUp() override
    {
        tool_.Device = &camera_;
        frame_ = new wxFrame(nullptr, wxID_ANY, "preview");
        preview_ = new CameraPreview(frame_, &tool_);
        frame_->SetClientSize(PanelSize);
        preview_->SetSize(PanelSize);
        frame_->Show();
        guitest::RunPendingEvents();
    }
    void TearDown() override
    {
        // Destroy deletes the frame, together with the child preview, only once pending events
        // run. The flush therefore finishes the deletion before the next test.
        frame_->Destroy();
        guitest::RunPendingEvents();
    }

    // The frame index selects the moment of the scene. The ball moves between indexes, which the
    // repaint test relies on with frames 0 and 40.
    void DeliverScene(uint64_t frameIndex = 0)
    {
        camera_.Deliver(EncodePicture(RawLayout::Rgb24, scene_.Render(frameIndex)));
    }

    // The memory bitmap is kept at least 1 x 1 so that it stays valid. PaintOnto still receives
    // the requested size, zero included.
    wxImage Paint(const wxSize& size = PanelSize)
    {
        wxBitmap bitmap(std::max(size.GetWidth(), 1), std::max(size.GetHeight(), 1), 24);
        {
            // The DC lives in its own scope, so the bitmap is deselected before ConvertToImage
            // reads it.
            wxMemoryDC dc(bitmap);
            preview_->PaintOnto(dc, size);
        }
        return bitmap.ConvertToImage();
    }

    // Pixel x, y of the converted raster as R, G, B (grey rasters repeat their byte).
    PixelRGB RasterPixel(uint32_t x, uint32_t y)
    {
        Raster2DAbstract& raster = *preview_->Raster;
        const uint8_t* row = raster.GetRow(y);
        if (raster.GetChannels() == 1)
            return {row[x], row[x], row[x], 0};
        // Three-channel rows are packed R, G, B, so column x starts at byte 3 * x.
        return {row[3 * x], row[3 * x + 1], row[3 * x + 2], 0};
    }

    SyntheticScene scene_ {FrameWidth, FrameHeight, SceneSettings {}};
    HandFedCamera camera_;
    CameraTool tool_;
    wxFrame* frame_ = nullptr;
    CameraPreview* preview_ = nullptr;
};

TEST_F(CameraPreviewFixture, ConvertsEveryViewModeUprightAndFlipped)
{
    const BallPosition ball = scene_.BallCentre(0);
    const uint32_t markX = FrameWidth / 16, markY = FrameHeight / 16; // inside the red mark
    // These are the mirrored positions of the mark. markX is 320 / 16 = 20 and markY is 240 / 16 =
    // 15, so right is 299 and bottom is 224.
    const uint32_t right = FrameWidth - 1 - markX, bottom = FrameHeight - 1 - markY;
    const struct {
        const char* name;
        int viewMode;
        int flipV, flipH;
        int channels;
        uint32_t markAtX, markAtY; // where the top-left mark must appear
    } cases[] = {
        {"colour", ViewColour, 0, 0, 3, markX, markY},
        {"grey", ViewGrey, 0, 0, 1, markX, markY},
        {"threshold", ViewThreshold, 0, 0, 1, markX, markY},
        {"colour mirrored", ViewColour, 0, 1, 3, right, markY},
        {"grey flipped", ViewGrey, 1, 0, 1, markX, bottom},
        {"colour flipped and mirrored", ViewColour, 1, 1, 3, right, bottom},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        preview_->ViewMode = c.viewMode;
        preview_->FlipV = c.flipV;
        preview_->FlipH = c.flipH;
        // Dirty is cleared first, so the check below shows that this conversion set it.
        preview_->Dirty = false;
        DeliverScene();
        // With true, the camera's frame is expected to be let go once converted, which HoldsFrame
        // confirms.
        ASSERT_TRUE(preview_->UpdateImage(true));
        EXPECT_FALSE(camera_.HoldsFrame());
        EXPECT_TRUE(preview_->Dirty);
        const Raster2DAbstract& raster = *preview_->Raster;
        EXPECT_EQ(raster.GetChannels(), c.channels);
        EXPECT_EQ(raster.Size, static_cast<uint32_t>(FrameWidth));
        EXPECT_EQ(raster.Rows, static_cast<uint32_t>(FrameHeight));

        const PixelRGB mark = RasterPixel(c.markAtX, c.markAtY);
        const PixelRGB opposite = RasterPixel(FrameWidth - 1 - c.markAtX, c.markAtY);
        // The ball's raster position flips with the picture. With flipH, for example, ball.x
        // becomes 319 - ball.x.
        const uint32_t ballX = c.flipH ? FrameWidth - 1 - ball.x : ball.x;
        const uint32_t ballY = c.flipV ? FrameHeight - 1 - ball.y : ball.y;
        const PixelRGB ballPixel = RasterPixel(ballX, ballY);
        if (c.viewMode == ViewColour) {
            // Red above twice green identifies the red mark. The opposite column, on plain
            // background, must not pass that test.
            EXPECT_GT(mark.R, 2 * mark.G) << "the red mark";
            EXPECT_LT(opposite.R, 2 * opposite.G + 1) << "no mark on the other side";
            // The ball is white, so it reaches 255 in every view. In the threshold view, by
            // contrast, even the brighter mark falls to 0.
            EXPECT_EQ(ballPixel.R, 255u);
            EXPECT_EQ(ballPixel.B, 255u);
        } else if (c.viewMode == ViewGrey) {
            EXPECT_GT(mark.R, opposite.R) << "the mark is brighter than the background";
            EXPECT_EQ(ballPixel.R, 255u);
        } else {
            EXPECT_EQ(mark.R, 0u) << "everything but the ball is below the threshold";
            EXPECT_EQ(ballPixel.R, 255u);
        }
    }
}

TEST_F(CameraPreviewFixture, RefusesWithoutConversionAndReleasesWhenAsked)
{
    const struct {
        const char* name;
        int viewMode;
        LONG validBytes;
        bool writerIn;
        bool release;
    } cases[] = {
        {"view none", ViewNone, -1, false, true},
        {"loaded image view", ViewLoadedImage, -1, false, true},
        {"loaded image view, frame kept", ViewLoadedImage, -1, false, false},
        {"sample one byte short", ViewColour, FrameWidth * FrameHeight * 3 - 1, false, true},
        {"sample one byte short, frame kept", ViewColour, FrameWidth * FrameHeight * 3 - 1, false, false},
        {"raster being rewritten", ViewColour, -1, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        preview_->ViewMode = c.viewMode;
        camera_.ReleaseFrame();
        // The previous frame is released first, because the cases that keep their frame leave it
        // held on the camera.
        camera_.Deliver(EncodePicture(RawLayout::Rgb24, SolidPicture(10, 20, 30)), c.validBytes);
        ::Ref<Raster2DAbstract> before(preview_->Raster.get());
        const uint32_t columns = before->Size;
        preview_->Dirty = false;
        {
            std::optional<WriteMark> writer;
            // A live WriteMark marks the raster as being rewritten, and UpdateImage must then
            // refuse to convert into it.
            if (c.writerIn)
                writer.emplace(*before);
            EXPECT_FALSE(preview_->UpdateImage(c.release));
        }
        // A refused frame is released or kept exactly as the release argument says, even though
        // nothing was converted.
        EXPECT_EQ(camera_.HoldsFrame(), !c.release);
        EXPECT_FALSE(preview_->Dirty);
        EXPECT_EQ(preview_->Raster.get(), before.get());
        EXPECT_EQ(preview_->Raster->Size, columns) << "nothing converted";
    }
    // A preview without a tool converts nothing and reports no frames.
    CameraPreview noDevice(frame_, nullptr);
    EXPECT_FALSE(noDevice.UpdateImage(true));
    EXPECT_EQ(noDevice.TakeFrameCount(), 0);
}

TEST_F(CameraPreviewFixture, KeepsARasterSomebodyElseHolds)
{
    DeliverScene();
    ASSERT_TRUE(preview_->UpdateImage(true));
    ASSERT_EQ(preview_->Raster->GetChannels(), 3);

    ::Ref<Raster2DAbstract> histogram(preview_->Raster.get());
    preview_->ViewMode = ViewGrey;
    DeliverScene(1);
    ASSERT_TRUE(preview_->UpdateImage(true));
    EXPECT_EQ(preview_->Raster.get(), histogram.get()) << "held elsewhere: not replaced";
    EXPECT_EQ(preview_->Raster->GetChannels(), 3);
    const PixelRGB mark = RasterPixel(FrameWidth / 16, FrameHeight / 16);
    EXPECT_EQ(mark.R, mark.G) << "grey written in its 24-bit form";
    EXPECT_EQ(mark.G, mark.B);

    // Dropping the reference frees the raster, so the next grey conversion can change it to one
    // channel.
    histogram.reset();
    DeliverScene(2);
    ASSERT_TRUE(preview_->UpdateImage(true));
    EXPECT_EQ(preview_->Raster->GetChannels(), 1) << "once free, the raster takes the view's kind";
}

TEST_F(CameraPreviewFixture, SmoothingCopiesFirstThenAveragesAndForgetsWhenOff)
{
    const struct {
        const char* name;
        int viewMode;
    } cases[] = {{"colour", ViewColour}, {"grey", ViewGrey}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        preview_->ViewMode = c.viewMode;
        preview_->Filter = 1;
        auto convert = [&](uint8_t r, uint8_t g, uint8_t b) {
            camera_.Deliver(EncodePicture(RawLayout::Rgb24, SolidPicture(r, g, b)));
            EXPECT_TRUE(preview_->UpdateImage(true));
            const Raster2DAbstract& raster = *preview_->Raster;
            // Row 7 is copied out because the next conversion overwrites the raster in place.
            const size_t rowBytes = raster.Size * raster.GetChannels();
            return std::vector<uint8_t>(raster.GetRow(7), raster.GetRow(7) + rowBytes);
        };
        auto average = [&] {
            const Raster2DAbstract& filtered = *preview_->Filtered;
            EXPECT_EQ(filtered.GetChannels(), preview_->Raster->GetChannels());
            EXPECT_EQ(filtered.Rows, preview_->Raster->Rows);
            const uint8_t* row = filtered.GetRow(7);
            // Filtered may have no rows, in which case GetRow gives null. The lambda then returns
            // an empty vector.
            return row ? std::vector<uint8_t>(row, row + filtered.Size * filtered.GetChannels())
                       : std::vector<uint8_t> {};
        };
        preview_->Filter = 0;
        // A frame converted with the filter off leaves no history, so the next filtered frame
        // starts afresh with a copy.
        convert(0, 0, 0);
        preview_->Filter = 1;
        const std::vector<uint8_t> first = convert(100, 100, 100);
        EXPECT_EQ(average(), first) << "the first frame is copied";
        const std::vector<uint8_t> second = convert(201, 201, 201);
        std::vector<uint8_t> expected(first.size());
        for (size_t i = 0; i < expected.size(); ++i)
            expected[i] = static_cast<uint8_t>((first[i] + second[i]) / 2);
        EXPECT_EQ(average(), expected);

        preview_->Filter = 0;
        convert(50, 50, 50);
        EXPECT_EQ(preview_->Filtered->Rows, 0u) << "the history is dropped while the filter is off";
        preview_->Filter = 1;
        // The first frame after switching the filter back on is copied as it is, so the average
        // equals the converted row.
        EXPECT_EQ(average(), convert(60, 60, 60)) << "switched on again: a fresh copy";
    }
}

// Bounding box of the pixels of exactly this colour.
wxRect ColourBox(const wxImage& image, const wxColour& colour)
{
    // The box stays empty when no pixel matches, and the tests read that as "no marker drawn".
    wxRect box;
    bool any = false;
    for (int y = 0; y < image.GetHeight(); ++y)
        for (int x = 0; x < image.GetWidth(); ++x)
            if (image.GetRed(x, y) == colour.Red() && image.GetGreen(x, y) == colour.Green()
                && image.GetBlue(x, y) == colour.Blue()) {
                // The first match sets the box outright, and each later match is merged in with
                // Union.
                box = any ? box.Union(wxRect(x, y, 1, 1)) : wxRect(x, y, 1, 1);
                any = true;
            }
    return box;
}

TEST_F(CameraPreviewFixture, PaintsTheFrameWithTheBallMarkerOnTheBall)
{
    const wxColour yellow(255, 255, 0);
    const struct {
        bool flipV, flipH;
    } flips[] = {{false, false}, {true, false}, {false, true}, {true, true}};
    // The centre square keeps the frame's middle columns.
    constexpr int CropColumn = (FrameWidth - FrameHeight) / 2;
    for (const int crop : {0, 1})
        for (const auto& flip : flips)
            for (uint64_t frameIndex : {0u, 25u}) {
                SCOPED_TRACE(testing::Message() << "frame " << frameIndex << " flipV " << flip.flipV
                                                << " flipH " << flip.flipH << " centre square " << crop);
                preview_->FlipV = flip.flipV;
                preview_->FlipH = flip.flipH;
                preview_->Crop = crop;
                DeliverScene(frameIndex);
                // The tool's search runs on the delivered frame before UpdateImage converts it. X
                // must therefore be a number here, not NaN.
                tool_.SearchEnabled = true;
                ASSERT_EQ(tool_.Execute(), ExecuteDone);
                ASSERT_FALSE(std::isnan(tool_.X.Get()));
                ASSERT_TRUE(preview_->UpdateImage(true));
                const wxImage image = Paint();
                // A successful paint clears Dirty.
                EXPECT_FALSE(preview_->Dirty);

                // The ball's place in the shown part of the frame, mirrored as the picture is.
                const int shownWidth = crop ? FrameHeight : FrameWidth;
                const BallPosition ball = scene_.BallCentre(frameIndex);
                // Shown coordinates leave out the cropped columns. For example, a ball at x 200
                // sits at 160 in the centre square.
                const double shownX = ball.x - (crop ? CropColumn : 0);
                ASSERT_TRUE(shownX > 0 && shownX < shownWidth) << "the ball is in the shown part";
                const double frameX = flip.flipH ? shownWidth - 1 - shownX : shownX;
                const double frameY = flip.flipV ? FrameHeight - 1 - ball.y : ball.y;
                // Each shown pixel spans PanelWidth / shownWidth panel pixels, and the + 0.5 takes
                // its centre. For example, shown x 160 of 240 across 400 gives 160.5 * 400 / 240 =
                // 267.5.
                const double ballColumn = (frameX + 0.5) * PanelWidth / shownWidth;
                const double ballRow = (frameY + 0.5) * PanelHeight / FrameHeight;
                // The ring is centred on the ball; its radius is a tenth of the frame's half width.
                const wxRect ring = ColourBox(image, yellow);
                ASSERT_FALSE(ring.IsEmpty());
                // The radius is measured in frame pixels and stretched by the crop. Uncropped it
                // is 0.1 * 400 / 2 = 20 panel pixels; cropped it is 20 * 320 / 240, about 26.7.
                const double radiusX = 0.1 * PanelWidth / 2 * FrameWidth / shownWidth;
                EXPECT_NEAR(ring.x + ring.width / 2.0, ballColumn, 2.0);
                EXPECT_NEAR(ring.y + ring.height / 2.0, ballRow, 2.0);
                EXPECT_NEAR(ring.width, 2 * radiusX, 3.0);
                // GetRed takes ints, so the fractional centre is truncated to the pixel it falls
                // in.
                const wxColour ballColour(image.GetRed(ballColumn, ballRow),
                    image.GetGreen(ballColumn, ballRow), image.GetBlue(ballColumn, ballRow));
                EXPECT_EQ(ballColour, wxColour(255, 255, 255)) << "the ball itself, scaled to the panel";
                if (crop)
                    continue; // the red mark is outside the centre square
                // The mark sits a sixteenth into the panel, at column 25 and row 18. When mirrored
                // it sits at column 374 and row 281.
                const int markColumn = flip.flipH ? PanelWidth - 1 - PanelWidth / 16 : PanelWidth / 16;
                const int markRow = flip.flipV ? PanelHeight - 1 - PanelHeight / 16 : PanelHeight / 16;
                EXPECT_GT(image.GetRed(markColumn, markRow), 2 * image.GetGreen(markColumn, markRow))
                    << "the red mark in its (mirrored) top left corner: R, G, B in their places";
            }
}

TEST_F(CameraPreviewFixture, MarkerGeometryAndNoPicture)
{
    const wxColour yellow(255, 255, 0);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // With ViewNone no picture is painted, so only the grid and the marker reach the image.
    preview_->ViewMode = ViewNone;
    const struct {
        const char* name;
        double x, y;
        bool drawn;
        double centreX, centreY;
    } cases[] = {
        // -1 .. 1 spans the panel, x to the right, y upwards.
        {"centre", 0, 0, true, PanelWidth / 2.0, PanelHeight / 2.0},
        {"upper right", 0.5, 0.5, true, PanelWidth * 0.75, PanelHeight * 0.25},
        {"lower left", -0.75, -0.25, true, PanelWidth * 0.125, PanelHeight * 0.625},
        {"no ball", nan, nan, false, 0, 0},
        {"no ball in y", 0.5, nan, false, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // For example, x -0.75 gives (1 - 0.75) / 2 * 400 = 50, and y -0.25 gives (1 + 0.25) / 2 *
        // 300 = 187.5.
        tool_.X.Set(c.x);
        tool_.Y.Set(c.y);
        const wxImage image = Paint();
        const wxRect ring = ColourBox(image, yellow);
        // A NaN in either coordinate means no ring is drawn at all.
        EXPECT_EQ(!ring.IsEmpty(), c.drawn);
        if (c.drawn) {
            EXPECT_NEAR(ring.x + ring.width / 2.0, c.centreX, 2.0);
            EXPECT_NEAR(ring.y + ring.height / 2.0, c.centreY, 2.0);
        }
        int gridPixels = 0;
        for (int y = 0; y < PanelHeight; ++y)
            if (image.GetRed(PanelWidth / 2, y) > 128 && image.GetBlue(PanelWidth / 2, y) > 128)
                ++gridPixels;
        EXPECT_GT(gridPixels, PanelHeight / 4) << "the white dotted grid line through the middle";
    }

    preview_->BindBallMarker();
    tool_.X.Set(0);
    tool_.Y.Set(0);
    EXPECT_FALSE(ColourBox(Paint(), yellow).IsEmpty())
        << "without result points the marker stays on the tool";
}

TEST_F(CameraPreviewFixture, RepaintsAtNewSizesAndSkipsWhatCannotBePainted)
{
    DeliverScene();
    ASSERT_TRUE(preview_->UpdateImage(true));
    Paint(wxSize(0, 0));
    EXPECT_TRUE(preview_->Dirty) << "nothing to scale to: rebuilt later";
    EXPECT_FALSE(preview_->Bitmap.IsOk());

    Paint();
    ASSERT_TRUE(preview_->Bitmap.IsOk());
    EXPECT_EQ(preview_->Bitmap.GetSize(), PanelSize);
    Paint(wxSize(200, 100));
    EXPECT_EQ(preview_->Bitmap.GetSize(), wxSize(200, 100)) << "resized: rebuilt";

    DeliverScene(40);
    ASSERT_TRUE(preview_->UpdateImage(true));
    // This snapshot of the last painted bitmap is compared byte for byte to tell whether a later
    // paint replaced it.
    const wxImage old = preview_->Bitmap.ConvertToImage();
    auto showsOld = [&] {
        const wxImage shown = preview_->Bitmap.ConvertToImage();
        return shown.GetSize() == old.GetSize()
            && std::memcmp(
                   shown.GetData(), old.GetData(), 3 * static_cast<size_t>(old.GetWidth()) * old.GetHeight())
            == 0;
    };
    {
        // Keeping the WriteMark alive across the paint is what makes the preview skip the raster
        // and keep its old bitmap.
        WriteMark writer(*preview_->Raster);
        ASSERT_TRUE(writer);
        Paint(wxSize(200, 100));
    }
    EXPECT_TRUE(preview_->Dirty) << "a raster being rewritten is not painted from";
    EXPECT_TRUE(showsOld());
    // Once the writer is gone, the same paint goes through and shows frame 40.
    Paint(wxSize(200, 100));
    EXPECT_FALSE(preview_->Dirty);
    EXPECT_FALSE(showsOld()) << "the ball has moved";
}

TEST_F(CameraPreviewFixture, RepaintsEachNewFrameIntoTheSameBitmap)
{
    const struct {
        const char* name;
        uint8_t r, g, b;
    } frames[] = {{"dark", 10, 60, 110}, {"bright", 250, 200, 150}, {"dark again", 10, 60, 110}};
    const uint8_t* pixels = nullptr;
    for (const auto& f : frames) {
        SCOPED_TRACE(f.name);
        camera_.Deliver(EncodePicture(RawLayout::Rgb24, SolidPicture(f.r, f.g, f.b)));
        ASSERT_TRUE(preview_->UpdateImage(true));
        const wxImage image = Paint();
        // One pixel near the origin and the far corner: a solid frame must cover the whole panel
        // after scaling.
        for (const wxPoint at : {wxPoint(3, 3), wxPoint(PanelWidth - 1, PanelHeight - 1)})
            EXPECT_EQ(
                wxColour(image.GetRed(at.x, at.y), image.GetGreen(at.x, at.y), image.GetBlue(at.x, at.y)),
                wxColour(f.r, f.g, f.b));
        // pixels is null on the first frame, so reuse is only checked from the second paint on.
        if (pixels) {
            EXPECT_EQ(preview_->Bitmap.Pixels(), pixels) << "the bitmap is reused from paint to paint";
        }
        pixels = preview_->Bitmap.Pixels();
    }
}

TEST_F(CameraPreviewFixture, ShowsALoadedImageInTheRastersDepth)
{
    ::Ref<Raster2DAbstract> loaded(MakeRaster2D(Grey8Code, 4, 2));
    ASSERT_TRUE(loaded);
    for (uint32_t y = 0; y < 2; ++y)
        for (uint32_t x = 0; x < 4; ++x)
            loaded->SetPixel(y, x, 40 * x + 100 * y);
    preview_->ViewMode = ViewLoadedImage;
    preview_->Dirty = false;
    // The checks below expect the 8-bit grey image to become a 3-channel raster of the same size,
    // with the grey value in every channel.
    preview_->CopyImage(loaded.get());
    EXPECT_TRUE(preview_->Dirty);
    const Raster2DAbstract& shown = *preview_->Raster;
    ASSERT_EQ(shown.GetChannels(), 3);
    ASSERT_EQ(shown.Size, 4u);
    ASSERT_EQ(shown.Rows, 2u);
    for (uint32_t y = 0; y < 2; ++y)
        for (uint32_t x = 0; x < 4; ++x) {
            SCOPED_TRACE(testing::Message() << x << ", " << y);
            const PixelRGB pixel = RasterPixel(x, y);
            EXPECT_EQ(pixel.R, loaded->GetPixel(y, x));
            EXPECT_EQ(pixel.G, pixel.R);
            EXPECT_EQ(pixel.B, pixel.R);
        }
    const wxImage image = Paint();
    // The panel's last pixel maps back to source column 3 and row 1, which holds 40 * 3 + 100 =
    // 220.
    EXPECT_EQ(image.GetRed(PanelWidth - 1, PanelHeight - 1), 40 * 3 + 100) << "nearest neighbour, scaled up";
    EXPECT_EQ(image.GetGreen(0, 0), 0);

    // A null image leaves an empty raster rather than keeping the previous picture.
    preview_->CopyImage(nullptr);
    EXPECT_EQ(preview_->Raster->Rows, 0u);
}

TEST_F(CameraPreviewFixture, HandsOutTheFrameCountOnce)
{
    camera_.FrameCount = 5;
    EXPECT_EQ(preview_->TakeFrameCount(), 5);
    EXPECT_EQ(preview_->TakeFrameCount(), 0);
}

// The raster as RasterToBitmap shows it at width x height.
wxImage ScaleRasterToImage(Raster2DAbstract& raster, int width, int height)
{
    // A fresh PreviewBitmap is used on each call, so reuse between calls plays no part in these
    // results.
    PreviewBitmap bitmap;
    RasterToBitmap(&raster, bitmap, width, height);
    return bitmap.ConvertToImage();
}

TEST(RasterScaling, NearestNeighbourInFixedPoint)
{
    // For 3 columns to 7, the step is (3 << 16) / 7 = 28086. Output 3 then lands at 84258 >> 16 =
    // 1, and output 5 at 140430 >> 16 = 2.
    const struct {
        uint32_t sourceWidth;
        int targetWidth;
        std::vector<uint8_t> columns;
    } cases[] = {
        {4, 8, {0, 0, 1, 1, 2, 2, 3, 3}},
        {3, 7, {0, 0, 0, 1, 1, 2, 2}},
        {4, 2, {0, 2}},
        {1, 3, {0, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.targetWidth);
        ::Ref<Raster2DAbstract> raster(MakeRaster2D(Grey8Code, c.sourceWidth, 2));
        for (uint32_t x = 0; x < c.sourceWidth; ++x) {
            raster->SetPixel(0, x, x);
            raster->SetPixel(1, x, 100 + x);
        }
        const wxImage image = ScaleRasterToImage(*raster, c.targetWidth, 4);
        ASSERT_TRUE(image.IsOk());
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < c.targetWidth; ++x) {
                // With 2 source rows over 4, the step is 32768. Rows 0 and 1 show source row 0,
                // and rows 2 and 3 show source row 1, whose values are offset by 100.
                const int expected = (y < 2 ? 0 : 100) + c.columns[x];
                EXPECT_EQ(image.GetRed(x, y), expected) << x << ", " << y;
                // Grey is painted into every channel, so red and blue carry the same value.
                EXPECT_EQ(image.GetBlue(x, y), expected) << x << ", " << y;
            }
    }
}

TEST(RasterScaling, KeepsColoursAndRefusesEmptyTargets)
{
    ::Ref<Raster2DAbstract> rgb(MakeRaster2DRGB(Rgb8Code, 2, 1));
    const PixelRGB red {255, 0, 0, 0}, blue {0, 10, 200, 0};
    rgb->SetPixelRGB(0, 0, &red);
    rgb->SetPixelRGB(0, 1, &blue);
    const wxImage image = ScaleRasterToImage(*rgb, 2, 1);
    ASSERT_TRUE(image.IsOk());
    EXPECT_EQ(wxColour(image.GetRed(0, 0), image.GetGreen(0, 0), image.GetBlue(0, 0)), wxColour(255, 0, 0));
    EXPECT_EQ(wxColour(image.GetRed(1, 0), image.GetGreen(1, 0), image.GetBlue(1, 0)), wxColour(0, 10, 200));

    ::Ref<Raster2DAbstract> grey16(MakeRaster2D(Grey16Code, 1, 1));
    ASSERT_TRUE(grey16);
    ASSERT_EQ(grey16->GetBitsPerPixel(), 16);
    grey16->SetPixel(0, 0, 0xABCD);
    EXPECT_EQ(ScaleRasterToImage(*grey16, 1, 1).GetRed(0, 0), 0xAB) << "deep samples keep their top bits";

    // A zero or negative width or height yields no bitmap, and so does a raster with no pixels.
    for (const wxSize size : {wxSize(0, 5), wxSize(5, 0), wxSize(-1, 5)}) {
        SCOPED_TRACE(size.x);
        EXPECT_FALSE(ScaleRasterToImage(*rgb, size.x, size.y).IsOk());
    }
    ::Ref<Raster2DAbstract> empty(MakeRaster2DRGB(Rgb8Code, 0, 0));
    EXPECT_FALSE(ScaleRasterToImage(*empty, 5, 5).IsOk());
    PreviewBitmap shown;
    RasterToBitmap(rgb.get(), shown, 5, 5);
    ASSERT_TRUE(shown.IsOk());
    RasterToBitmap(nullptr, shown, 5, 5);
    EXPECT_FALSE(shown.IsOk()) << "nothing to show: the bitmap is dropped";
    EXPECT_EQ(shown.Pixels(), nullptr);
    EXPECT_EQ(shown.GetSize(), wxSize(0, 0));
}

// A sample of `bits` bits as the byte painted for it: narrower samples repeat their bits (the
// largest value gives 255), wider ones keep their top byte.
uint8_t PaintedByte(uint32_t value, int bits)
{
    // For example, a 16-bit 0xABCD gives 0xAB, and a 2-bit value of 2 gives 2 * 255 / 3 = 170.
    if (bits > 8)
        return static_cast<uint8_t>(value >> (bits - 8));
    return static_cast<uint8_t>(value * 255 / ((1u << bits) - 1));
}

// The source pixel that output pixel `i` of `target` pixels shows, stepping through `source`
// pixels in 16.16 fixed point.
uint32_t NearestSource(int i, uint32_t source, int target)
{
    // The 64-bit shift keeps source << 16 from overflowing. For example, 5 pixels across 7 give a
    // step of (5 << 16) / 7 = 46811, so output 3 shows 140433 >> 16 = 2.
    const uint64_t step = (uint64_t {source} << 16) / static_cast<uint64_t>(target);
    return static_cast<uint32_t>((static_cast<uint64_t>(i) * step) >> 16);
}

TEST(RasterScaling, PaintsEveryDepthAtOddAndScaledSizes)
{
    constexpr uint32_t SourceWidth = 5, SourceHeight = 3;
    const struct {
        const char* name;
        int pixelCode;
        bool colour;
        int sampleBits;
    } kinds[] = {
        {"1-bit grey", Grey1Code, false, 1},
        {"2-bit palette indexes", Grey2Code, false, 2},
        {"4-bit palette indexes", Grey4Code, false, 4},
        {"8-bit grey", Grey8Code, false, 8},
        {"16-bit grey", Grey16Code, false, 16},
        {"24-bit grey", Grey24Code, false, 24},
        {"8-bit RGB", Rgb8Code, true, 8},
        {"16-bit RGB", Rgb16Code, true, 16},
    };
    // The targets cover the same size, enlargement, shrinking (3 x 2), 1 x 1, and stretching or
    // shrinking one axis while keeping the other.
    const wxSize targets[] = {{5, 3}, {7, 5}, {13, 11}, {3, 2}, {1, 1}, {5, 7}, {5, 1}};
    for (const auto& kind : kinds) {
        SCOPED_TRACE(kind.name);
        ::Ref<Raster2DAbstract> raster(kind.colour
                ? MakeRaster2DRGB(kind.pixelCode, SourceWidth, SourceHeight)
                : MakeRaster2D(kind.pixelCode, SourceWidth, SourceHeight));
        ASSERT_TRUE(raster);
        // largest is 1 for 1-bit samples and 0xFFFFFF for 24-bit ones. Putting the top right pixel
        // at full value checks that narrow samples reach 255.
        const uint32_t largest = (1u << kind.sampleBits) - 1;
        // Samples that differ from neighbour to neighbour and channel to channel; the top right
        // pixel holds the largest value.
        auto sample = [&](uint32_t x, uint32_t y, uint32_t channel) {
            return (x == SourceWidth - 1 && y == 0)
                ? largest
                : (x * 7919 + y * 104729 + channel * 1299709) % (largest + 1);
        };
        for (uint32_t y = 0; y < SourceHeight; ++y)
            for (uint32_t x = 0; x < SourceWidth; ++x) {
                if (kind.colour) {
                    const PixelRGB pixel {sample(x, y, 0), sample(x, y, 1), sample(x, y, 2), 0};
                    raster->SetPixelRGB(y, x, &pixel);
                } else {
                    raster->SetPixel(y, x, sample(x, y, 0));
                }
            }
        for (const wxSize& target : targets) {
            SCOPED_TRACE(testing::Message() << target.x << " x " << target.y);
            PreviewBitmap bitmap;
            RasterToBitmap(raster.get(), bitmap, target.x, target.y);
            ASSERT_TRUE(bitmap.IsOk());
            ASSERT_EQ(bitmap.GetSize(), target);
            const wxImage painted = bitmap.ConvertToImage();
            int wrong = 0;
            for (int j = 0; j < target.y; ++j)
                for (int i = 0; i < target.x; ++i) {
                    const uint32_t x = NearestSource(i, SourceWidth, target.x);
                    const uint32_t y = NearestSource(j, SourceHeight, target.y);
                    // Grey rasters read channel 0 for all three painted channels.
                    const uint32_t channels[] = {0, kind.colour ? 1u : 0u, kind.colour ? 2u : 0u};
                    for (int c = 0; c < 3; ++c) {
                        const uint8_t expected = PaintedByte(sample(x, y, channels[c]), kind.sampleBits);
                        // Pixel (i, j) of the RGB data without padding starts at byte 3 * (j *
                        // width + i).
                        const unsigned char* bitmapPixel = painted.GetData() + 3 * (j * target.x + i);
                        if (bitmapPixel[c] != expected) {
                            ADD_FAILURE() << "pixel " << i << ", " << j << " channel " << c << ": bitmap "
                                          << int {bitmapPixel[c]} << ", expected " << int {expected};
                            // After the sixth mismatch, the return leaves the whole test body,
                            // skipping the remaining targets and kinds.
                            if (++wrong > 5)
                                return;
                        }
                    }
                }
        }
    }
}

TEST(RasterScaling, WritesABitmapOfTheSizeInPlace)
{
    ::Ref<Raster2DAbstract> raster(MakeRaster2D(Grey8Code, 2, 2));
    ASSERT_TRUE(raster);
    auto fill = [&](uint32_t value) {
        for (uint32_t y = 0; y < 2; ++y)
            for (uint32_t x = 0; x < 2; ++x)
                raster->SetPixel(y, x, value);
    };
    fill(30);
    PreviewBitmap bitmap;
    RasterToBitmap(raster.get(), bitmap, 7, 5);
    ASSERT_TRUE(bitmap.IsOk());
    const uint8_t* pixels = bitmap.Pixels();

    fill(140);
    RasterToBitmap(raster.get(), bitmap, 7, 5);
    EXPECT_EQ(bitmap.Pixels(), pixels) << "same size: the pixels are kept";
    EXPECT_EQ(bitmap.ConvertToImage().GetGreen(6, 4), 140) << "and show the new picture";

    // A new size gives pixels of that size, still filled from the same raster.
    RasterToBitmap(raster.get(), bitmap, 3, 9);
    EXPECT_EQ(bitmap.GetSize(), wxSize(3, 9)) << "another size";
    EXPECT_EQ(bitmap.ConvertToImage().GetRed(2, 8), 140);
}

} // namespace

namespace {

TEST_F(CameraPreviewFixture, PaintEventsDrawBothPicturesWithoutToolkitComplaints)
{
    for (int viewMode : {ViewNone, ViewColour}) {
        SCOPED_TRACE(viewMode);
        preview_->ViewMode = viewMode;
        DeliverScene();
        // The result is ignored here, because with ViewNone nothing is converted.
        preview_->UpdateImage(true);
        preview_->Refresh();
        // Paint events come when the display server gets round to them: wait for the picture.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // wxYield runs the queued paint events. For ViewNone one pass is enough; for ViewColour it
        // repeats until a bitmap exists or ten seconds have passed.
        do
            wxYield();
        while (viewMode == ViewColour && !preview_->Bitmap.IsOk()
            && std::chrono::steady_clock::now() < deadline);
    }
    ASSERT_TRUE(preview_->Bitmap.IsOk());
    // The bitmap produced by the paint event has the window's client size.
    EXPECT_EQ(preview_->Bitmap.GetSize(), preview_->GetClientSize());
}

} // namespace
