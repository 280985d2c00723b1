#include "formats/ImageFormatList.h"

#include <string>

#include <gtest/gtest.h>

#include "support/OracleRunner.h"
#include "support/TempFile.h"

#include "OracleImages.h"
#include "FormatEntry.h"

// ImageMagick's pixel enumerations (its "txt:" output, with its header comment, alpha channels
// and colour names) read as the pixel-list text form, at 8 and 16 bits per channel.

namespace {

TEST(TxtOracle, ImageMagickPixelEnumerationsLoadAsItShowsThePicture)
{
    if (!RequireOracle(ImageMagickConvert))
        return;
    TempDir dir;
    const std::string ppm = dir.File("in.ppm");
    const RgbImage picture = Picture(13, 7, 40);
    WritePpm(ppm, picture);
    for (const char* options : {"-depth 8", "-depth 16", "-alpha on"}) {
        SCOPED_TRACE(options);
        const std::string txt = dir.File("pixels.txt");
        const std::string option(options);
        const size_t blank = option.find(' ');
        RunTool(ImageMagickConvert, {ppm, option.substr(0, blank), option.substr(blank + 1), txt}, "");
        ExpectSameImage(picture, FrameColours(LoadWith(Format(".TXT", "gm"), txt.c_str())));
    }
}

} // namespace
