/*
 * Tests the loaders for bitmaps, cursors and icons. An embedded resource wins over any file of the
 * same name, whatever the case. Otherwise a side file is looked for in the current directory, then
 * in its images directory, then in the images directory one level up. A file that does not load is
 * skipped. The fixture builds that tree in a temporary directory and makes work the current
 * directory for each test. A failed load returns false and leaves the output object as it was, and
 * a null output pointer makes the load fail.
 */
#include "ui/ResourceLoaders.h"

#include <gtest/gtest.h>
#include <wx/bitmap.h>
#include <wx/cursor.h>
#include <wx/filefn.h>
#include <wx/icon.h>
#include <wx/image.h>
#include <wx/mstream.h>

#include <filesystem>
#include <string>
#include <vector>

#include "resources/ProgramResources.h"
#include "support/GuiTest.h"
#include "support/TempFile.h"

namespace {

// A tree tmp/work (the current directory while the test runs), tmp/work/images and tmp/images.
class SideFileTree : public testing::Test {
protected:
    // root_ is declared before previous_, so the temporary tree exists before the old directory is
    // saved. create_directories on work/images makes work as well.
    SideFileTree()
        : previous_(std::filesystem::current_path())
    {
        std::filesystem::create_directories(Here("images"));
        std::filesystem::create_directories(root_.File("images"));
        std::filesystem::current_path(Here(""));
    }
    // The body runs before the members are destroyed, so the old current directory is back before
    // root_ goes away.
    ~SideFileTree() override { std::filesystem::current_path(previous_); }

    // Here paths lie in work, the current directory; Above paths lie in its parent, the root of
    // the tree.
    std::string Here(const std::string& name) const { return root_.File("work/" + name); }
    std::string Above(const std::string& name) const { return root_.File(name); }

    static void WriteBmp(const std::string& path, int width, int height)
    {
        ASSERT_TRUE(wxImage(width, height).SaveFile(path, wxBITMAP_TYPE_BMP));
    }
    static void WriteResourceCopy(const std::string& path, const char* resource)
    {
        const auto bytes = FindProgramResource(resource);
        WriteFileBytes(path, std::vector<uint8_t>(bytes.begin(), bytes.end()));
    }

private:
    TempDir root_;
    std::filesystem::path previous_;
};

TEST_F(SideFileTree, BitmapResourcesComeFirstWhateverTheCase)
{
    // A 3 x 2 side file has the resource's name; a result of 79 x 79 shows the embedded bitmap
    // won.
    WriteBmp(Here("bcgmodra.bmp"), 3, 2);
    const struct {
        const char* name;
        int width, height;
    } cases[] = {{"bcgmodra.bmp", 79, 79}, {"BCGMODRA.BMP", 79, 79}, {"ballshow.bmp", 291, 374}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        wxBitmap bitmap;
        ASSERT_TRUE(LoadBitmapSearch(c.name, &bitmap));
        EXPECT_EQ(bitmap.GetWidth(), c.width);
        EXPECT_EQ(bitmap.GetHeight(), c.height);
    }
}

TEST_F(SideFileTree, BitmapSideFilesAreSearchedInOrder)
{
    // The width tells where the file was found: 1 in the current directory, 2 in images, 3 in the
    // images directory above.
    const struct {
        const char* name;
        bool inCurrent, inImages, inParentImages;
        int expectedWidth; // 0: not found
    } cases[] = {
        {"only-above.bmp", false, false, true, 3},
        {"current-first.bmp", true, true, true, 1},
        {"images-before-above.bmp", false, true, true, 2},
        {"nowhere.bmp", false, false, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.inCurrent)
            WriteBmp(Here(c.name), 1, 1);
        if (c.inImages)
            WriteBmp(Here(std::string("images/") + c.name), 2, 1);
        if (c.inParentImages)
            WriteBmp(Above(std::string("images/") + c.name), 3, 1);
        // The bitmap starts 5 pixels wide, so a width still at 5 shows that a failed search left
        // it alone.
        wxBitmap bitmap(5, 5);
        EXPECT_EQ(LoadBitmapSearch(c.name, &bitmap), c.expectedWidth != 0);
        EXPECT_EQ(bitmap.GetWidth(), c.expectedWidth != 0 ? c.expectedWidth : 5);
    }
}

TEST_F(SideFileTree, DamagedSideFileIsPassedOverSilently)
{
    // The file starts with "BM" but is not a bitmap. Its load fails and the search goes on to
    // images above, which holds a 4-pixel-wide file.
    WriteFileText(Here("side.bmp"), "BM this is no bitmap");
    WriteBmp(Above("images/side.bmp"), 4, 4);
    wxBitmap bitmap;
    EXPECT_TRUE(LoadBitmapSearch("side.bmp", &bitmap));
    EXPECT_EQ(bitmap.GetWidth(), 4);
    // With a null output the load fails even though a loadable file exists.
    EXPECT_FALSE(LoadBitmapSearch("side.bmp", nullptr));
}

TEST_F(SideFileTree, CursorComesFromResourceOrSideFile)
{
    // A copy of the real cursor under a new name, reachable only through the images directory
    // above.
    WriteResourceCopy(Above("images/side.cur"), "needle.cur");
    WriteFileText(Here("broken.cur"), "not a cursor");
    for (const char* name : {"needle.cur", "NEEDLE.CUR", "side.cur"}) {
        SCOPED_TRACE(name);
        wxCursor cursor;
        ASSERT_TRUE(LoadCursorSearch(name, &cursor));
        EXPECT_TRUE(cursor.IsOk());
    }
    wxCursor untouched;
    // broken.cur exists but does not load, so the call fails and the cursor stays unset.
    EXPECT_FALSE(LoadCursorSearch("broken.cur", &untouched));
    EXPECT_FALSE(LoadCursorSearch("missing.cur", &untouched));
    EXPECT_FALSE(untouched.IsOk());
    EXPECT_FALSE(LoadCursorSearch("needle.cur", nullptr));
}

// The cursor is made from the image as read, hot spot included (the toolkit on GTK cannot report
// a cursor's hot spot back): the needle's tip must come through the reader.
TEST_F(SideFileTree, CursorImageCarriesTheNeedleTipAsHotSpot)
{
    wxCursor loaded;
    // The decode below depends on this first load having registered the cursor image handler.
    ASSERT_TRUE(LoadCursorSearch("needle.cur", &loaded)); // installs the cursor reader
    const auto bytes = FindProgramResource("needle.cur");
    wxMemoryInputStream stream(bytes.data(), bytes.size());
    wxImage image;
    // Index 0 picks the first image in the file.
    ASSERT_TRUE(image.LoadFile(stream, wxBITMAP_TYPE_CUR, 0));
    EXPECT_EQ(image.GetWidth(), 32);
    EXPECT_EQ(image.GetOptionInt(wxIMAGE_OPTION_CUR_HOTSPOT_X), 15);
    EXPECT_EQ(image.GetOptionInt(wxIMAGE_OPTION_CUR_HOTSPOT_Y), 15);
}

TEST(LoadIconResource, GivesTheWindowIcon)
{
    wxIcon icon;
    ASSERT_TRUE(LoadIconResource("ball.ico", &icon));
    EXPECT_EQ(icon.GetWidth(), 32);
    EXPECT_EQ(icon.GetHeight(), 32);
    wxIcon untouched;
    // A bitmap resource is not accepted as an icon.
    EXPECT_FALSE(LoadIconResource("bcgmodra.bmp", &untouched));
    EXPECT_FALSE(LoadIconResource("missing.ico", &untouched));
    EXPECT_FALSE(untouched.IsOk());
    EXPECT_FALSE(LoadIconResource("ball.ico", nullptr));
}

} // namespace
