// The registered formats, in registration order. Each entry pushes itself at the head of
// ImageFormatList, so the list (and every walk of LoadImageFile and SaveImageFile) runs from the
// last row up: where two rows share an extension the lower one is read first and its writer wins.
// Each row names its reader and its writer (a family's ImageFormatHandler, formats/internal/
// Codecs.h), null where it has none; the rows themselves, and so the order, never change.

#include "formats/ImageFormatList.h"

#include "formats/internal/Codecs.h"
#include "formats/internal/LoadBudget.h"

constinit ImageFormatEntry* ImageFormatList = nullptr;

namespace {

using enum Codec;

constexpr uint32_t Plain = 0;
constexpr uint32_t Fallback = ImageFormatFallback;
constexpr uint32_t Flag1 = ImageFormatFlag1;
constexpr uint32_t Flag2 = ImageFormatFlag2;

// The most bytes of raster (row table included), codec memory and work buffers one byte of source
// can make in a family's readers, the widest conversion its readers make included. A container
// family (ICO, CUR, MNG, TIFF, DCX, PDB, WPG, multi-frame GIF) is the sum of its members, each
// held to its own bytes times its codec's bound (LoadBudget::Member), so its row names the widest
// codec its members use.
constexpr uint64_t RawBound = 32; // stored samples, a 1-bit sample made a 32-bit pixel at most
constexpr uint64_t TextBound = 64; // a number of 1 character and its separator made an 8-byte sample
                                   // with its row's table entry, or a pixel character made 16-bit RGBA
constexpr uint64_t RunLengthBound = 128; // a 2-byte command repeating one byte up to 128 times
constexpr uint64_t QoiBound = 248; // a 1-byte run of up to 62 four-byte pixels
// A 12-bit code standing for at most 4096 indexes of a byte, held as indexes and, for a GIF image
// with a transparent colour or placed on a larger screen, as their 4-byte RGBA picture too.
constexpr uint64_t LzwBound = (4096 * 8 + 11) / 12 * (1 + 4);
constexpr uint64_t DeflateBound = 1032 * 32; // a 258-byte match in 2 bits, a 1-bit row widened to
                                             // 8-bit RGBA (grey or palette with transparency)
// A DC scan spends at least 1 bit on each 8 x 8 block it covers (a Huffman code; a refinement's
// raw bit): 512 pixels a byte, each 3 bytes of RGB and 2 bytes of the library's coefficient arrays.
// The reader holds a stream to this bound over its DC scans' bytes alone, whatever else the file
// holds. Arithmetic coding, which can spend less, is held to the same bound.
constexpr uint64_t JpegBound = 512 * (3 + 2);
// WEBP has no bound by bytes: a lossless picture coded with codes of one symbol takes no bits a
// pixel. Its reader makes rows only for what the stream's own bytes show (whole lossless headers,
// the macroblocks a lossy first partition can code), so its loads are held to the load's bytes.
constexpr uint64_t WebpBound = UINT64_MAX;
// A bit plane of one value is coded in a few bits whatever its size: a 15-bit head (flag, 1-bit
// mask, 8-bit table, edge flags, run code flag) and one run value over the plane, at least
// 2 floor(log2(pixels - 1)) - 2 bits (an escaped Huffman value with its size class and lengths),
// so more than 64 bits for a plane of the picture limit's 2^27 pixels. Its load holds at most 2
// bits a pixel for it: its bit of the raster and of the planes being decoded. The reader takes
// rows only once every plane's data have settled them, so a file pays for the rows it codes.
constexpr uint64_t QzgBound = 2 * DefaultLoadLimits.picturePixels / 64;
// A hexadecimal packet of 8 characters (R G B count) repeating its colour 256 times in 3-byte RGB.
constexpr uint64_t PostScriptBound = 256 * 3 / 8;

} // namespace

uint64_t CodecBound(Codec codec)
{
    switch (codec) {
    case Raw:
        return RawBound;
    case Text:
        return TextBound;
    case RunLength:
        return RunLengthBound;
    case Qoi:
        return QoiBound;
    case Lzw:
        return LzwBound;
    case Deflate:
        return DeflateBound;
    case Jpeg:
        return JpegBound;
    case Webp:
        return WebpBound;
    case Qzg:
        return QzgBound;
    case PostScript:
        return PostScriptBound;
    }
    return RawBound;
}

// The figures by which readers size what their data can make, beside the bounds they follow.
const uint64_t LzwCodeExpansion = 4096; // pixels one 12-bit LZW code can stand for
const uint64_t WpgRowExpansion = 1024; // bytes one WPG run-length byte can stand for in a row
const uint64_t WpgRowRepeat = 128; // rows one WPG run-length byte can repeat

namespace {

// Constructed in this order when the program starts, destroyed in the reverse order at exit.
ImageFormatEntry Formats[] = {
    {".AAI", Raw, Plain, &AaiFormat, &AaiFormat},
    {".ART", Raw, Plain, &ArtFormat, &ArtFormat},
    {".AVS", Raw, Plain, &AvsFormat, &AvsFormat},
    {".BMP", RunLength, Plain, &BmpFormat, &BmpFormat},
    {".RLE", RunLength, Plain, &BmpFormat, nullptr},
    {".CSV", Text, Plain, &CsvFormat, &CsvFormat},
    {".CUT", RunLength, Plain, &CutFormat, nullptr},
    {".CUR", Deflate, Plain, &CurFormat, nullptr},
    {".DIB", RunLength, Plain, &DibFormat, &DibFormat},
    {".EPS", PostScript, Plain, &PostScriptFormat, &PostScriptFormat},
    {".PS", PostScript, Plain, &PostScriptFormat, &PostScriptFormat},
    {".FITS", Raw, Plain, &FitsFormat, &FitsFormat},
    {".FTS", Raw, Fallback, &FitsFormat, &FitsFormat},
    {".FL32", Raw, Plain, &Fl32Format, &Fl32Format},
    {".GIF", Lzw, Flag2, &GifFormat, &GifFormat},
    {".HRZ", Raw, Plain, &HrzFormat, nullptr},
    {".ICO", Deflate, Plain, &IcoFormat, &IcoFormat},
    {".MAC", RunLength, Plain, &MacPaintFormat, nullptr},
    {".MAT", Raw, Plain, &Mat5Format, &Mat5Format},
    {".MAT", Raw, Fallback, &Mat4Format, nullptr, "r4"},
    {".OKO", Raw, Plain, &OkoFormat, &OkoFormat},
    {".PBM", Text, Plain, &PbmFormat, &PbmFormat},
    {".PDB", RunLength, Plain, &PdbFormat, &PdbFormat},
    {".PGM", Text, Plain, &PgmFormat, &PgmFormat},
    {".PPM", Text, Plain, &PpmFormat, &PpmFormat},
    {".PCX", RunLength, Plain, &PcxFormat, &PcxFormat},
    {".DCX", RunLength, Plain, &DcxFormat, &DcxFormat},
    {".QOI", Qoi, Plain, &QoiFormat, &QoiFormat},
    {".RAS", RunLength, Plain, &SunRasterFormat, &SunRasterFormat, "SUN"},
    {".RAS", Raw, Plain, &TopoLFormat, &TopoLFormat, "topoL"},
    {".RAW", Raw, Plain, nullptr, &RawFormat},
    {".TGA", RunLength, Plain, &TgaFormat, &TgaFormat},
    {".ICB", RunLength, Fallback, &TgaFormat, nullptr},
    {".VDA", RunLength, Fallback, &TgaFormat, nullptr},
    {".VST", RunLength, Fallback, &TgaFormat, nullptr},
    {".TIF", Raw, Plain, &TiffFormat, &TiffFormat},
    {".TIFF", Raw, Fallback, &TiffFormat, &TiffFormat},
    {".TXT", Text, Plain, &PlainTextFormat, &PlainTextFormat, "plain"},
    {".TXT", Text, Plain, &GmTextFormat, &GmTextFormat, "gm"},
    {".WMF", RunLength, Plain, &WmfFormat, nullptr},
    {".WPG", RunLength, Flag2, &WpgFormat, &WpgFormat},
    {".XPM", Text, Plain, &Xpm3Format, &Xpm3Format, "3"},
    {".XPM", Text, Fallback, &Xpm2Format, nullptr, "2"},
    {".JPG", Jpeg, Flag1, &JpegFormat, &JpegFormat},
    {".JPEG", Jpeg, Flag1 | Fallback, &JpegFormat, &JpegFormat},
    {".PNG", Deflate, Flag1, &PngFormat, &PngFormat},
    {".QZG", Qzg, Flag1, &QzgFormat, &QzgFormat},
    {".SGI", RunLength, Plain, &SgiFormat, &SgiFormat},
    {".VIF", Raw, Plain, &ViffFormat, &ViffFormat},
    {".VIFF", Raw, Fallback, &ViffFormat, &ViffFormat},
    {".XV", Raw, Fallback, &ViffFormat, &ViffFormat},
    {".WBMP", Raw, Plain, &WbmpFormat, &WbmpFormat},
    {".WEBP", Webp, Flag1, &WebpFormat, &WebpFormat},
    {".MNG", Deflate, Flag1, &MngFormat, nullptr},
};

} // namespace
