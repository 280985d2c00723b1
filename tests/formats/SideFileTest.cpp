/*
 * Tests how the name of a file that travels with an image is built from the image path, and that
 * opening tries the candidate extensions in order and returns the first file that exists.
 */
#include "formats/internal/SideFile.h"

#include <gtest/gtest.h>

#include "support/TempFile.h"

namespace {

TEST(SideFileName, ReplacesAppendsOrDropsTheExtension)
{
    // A dot counts as an extension only inside the last path component and not as its first
    // character, so "dir.d/pic" and ".ras" get the extension appended.
    const struct {
        const char* path;
        const char* extension;
        const char* expected;
    } cases[] = {
        {"dir/pic.cut", ".PAL", "dir/pic.PAL"},
        {"dir/pic.cut", "", "dir/pic"},
        {"dir.d/pic", ".pal", "dir.d/pic.pal"},
        {"C:pic", ".PAL", "C:pic.PAL"},
        {"pic.", ".MEZ", "pic.MEZ"},
        {".ras", ".PAL", ".ras.PAL"},
        {"a.b.ras", ".PAL", "a.b.PAL"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SideFileName(c.path, c.extension), c.expected) << c.path;
}

TEST(SideFile, OpensTheFirstNameThatExists)
{
    TempDir dir;
    const std::string image = dir.File("pic.cut");
    EXPECT_EQ(OpenSideFile(image.c_str(), {".PAL", ".pal", ""}), nullptr);
    WriteFileBytes(dir.File("pic"), {1});
    WriteFileBytes(dir.File("pic.pal"), {2});
    // Both "pic" and "pic.pal" now exist, and reading 2 shows that the earlier candidate in the
    // list wins.
    const auto side = OpenSideFile(image.c_str(), {".PAL", ".pal", ""});
    ASSERT_NE(side, nullptr);
    EXPECT_EQ(side->U8(), 2);
}

} // namespace
