// The registered formats, in registration order. Each entry pushes itself at the head of
// ImageFormatList, so the list (and every walk of LoadImageFile and SaveImageFile) runs from the
// last row up: where two rows share an extension the lower one is read first and its writer wins.
// Each reader is listed in its two forms, the path form and the core. A family not built yet has
// null functions in its rows; the rows themselves, and so the order, never change.

#include "formats/ImageFormatList.h"

#include "formats/internal/Codecs.h"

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

namespace {

// Constructed in this order when the program starts, destroyed in the reverse order at exit.
ImageFormatEntry Formats[] = {
    {".AAI", Raw, Plain, LoadAAI, ReadAAI, SaveAAI},
    {".ART", Raw, Plain, LoadART, ReadART, SaveART},
    {".AVS", Raw, Plain, LoadAVS, ReadAVS, SaveAVS},
    {".BMP", RunLength, Plain, LoadBMP, ReadBMP, SaveBMP},
    {".RLE", RunLength, Plain, LoadBMP, ReadBMP, nullptr},
    {".CSV", Text, Plain, LoadCSV, ReadCSV, SaveCSV},
    {".CUT", RunLength, Plain, LoadCUT, ReadCUT, nullptr},
    {".CUR", Deflate, Plain, LoadCUR, ReadCUR, nullptr},
    {".DIB", RunLength, Plain, LoadDIB, ReadDIB, SaveDIB},
    {".EPS", PostScript, Plain, LoadPS, ReadPS, SaveEPS},
    {".PS", PostScript, Plain, LoadPS, ReadPS, SaveEPS},
    {".FITS", Raw, Plain, LoadFITS, ReadFITS, SaveFITS},
    {".FTS", Raw, Fallback, LoadFITS, ReadFITS, SaveFITS},
    {".FL32", Raw, Plain, LoadFL32, ReadFL32, SaveFL32},
    {".GIF", Lzw, Flag2, LoadGIF, ReadGIF, SaveGIF},
    {".HRZ", Raw, Plain, LoadHRZ, ReadHRZ, nullptr},
    {".ICO", Deflate, Plain, LoadICO, ReadICO, SaveICO},
    {".MAC", RunLength, Plain, LoadMAC, ReadMAC, nullptr},
    {".MAT", Raw, Plain, LoadMAT5, ReadMAT5, SaveMAT5},
    {".MAT", Raw, Fallback, LoadMAT4, ReadMAT4, nullptr, "r4"},
    {".OKO", Raw, Plain, LoadOKO, ReadOKO, SaveOKO},
    {".PBM", Text, Plain, LoadPNM, ReadPNM, SavePBM},
    {".PDB", RunLength, Plain, LoadPDB, ReadPDB, SavePDB},
    {".PGM", Text, Plain, LoadPNM, ReadPNM, SavePGM},
    {".PPM", Text, Plain, LoadPNM, ReadPNM, SavePPM},
    {".PCX", RunLength, Plain, LoadPCX, ReadPCX, SavePCX},
    {".DCX", RunLength, Plain, LoadDCX, ReadDCX, SaveDCX},
    {".QOI", Qoi, Plain, LoadQOI, ReadQOI, SaveQOI},
    {".RAS", RunLength, Plain, LoadSunRaster, ReadSunRaster, SaveSunRaster, "SUN"},
    {".RAS", Raw, Plain, LoadTopoL, ReadTopoL, SaveTopoL, "topoL"},
    {".RAW", Raw, Plain, nullptr, nullptr, SaveRAW},
    {".TGA", RunLength, Plain, LoadTGA, ReadTGA, SaveTGA},
    {".ICB", RunLength, Fallback, LoadTGA, ReadTGA, nullptr},
    {".VDA", RunLength, Fallback, LoadTGA, ReadTGA, nullptr},
    {".VST", RunLength, Fallback, LoadTGA, ReadTGA, nullptr},
    {".TIF", Raw, Plain, LoadTIFF, ReadTIFF, SaveTIFF},
    {".TIFF", Raw, Fallback, LoadTIFF, ReadTIFF, SaveTIFF},
    {".TXT", Text, Plain, LoadTXTPlain, ReadTXTPlain, SaveTXTPlain, "plain"},
    {".TXT", Text, Plain, LoadTXTGm, ReadTXTGm, SaveTXTGm, "gm"},
    {".WMF", RunLength, Plain, LoadWMF, ReadWMF, nullptr},
    {".WPG", RunLength, Flag2, LoadWPG, ReadWPG, SaveWPG},
    {".XPM", Text, Plain, LoadXPM3, ReadXPM3, SaveXPM3, "3"},
    {".XPM", Text, Fallback, LoadXPM2, ReadXPM2, nullptr, "2"},
    {".JPG", Jpeg, Flag1, LoadJPEG, ReadJPEG, SaveJPEG},
    {".JPEG", Jpeg, Flag1 | Fallback, LoadJPEG, ReadJPEG, SaveJPEG},
    {".PNG", Deflate, Flag1, LoadPNG, ReadPNG, SavePNG},
    {".QZG", Qzg, Flag1, LoadQZG, ReadQZG, SaveQZG},
    {".SGI", RunLength, Plain, LoadSGI, ReadSGI, SaveSGI},
    {".VIF", Raw, Plain, LoadVIFF, ReadVIFF, SaveVIFF},
    {".VIFF", Raw, Fallback, LoadVIFF, ReadVIFF, SaveVIFF},
    {".XV", Raw, Fallback, LoadVIFF, ReadVIFF, SaveVIFF},
    {".WBMP", Raw, Plain, LoadWBMP, ReadWBMP, SaveWBMP},
    {".WEBP", Webp, Flag1, LoadWEBP, ReadWEBP, SaveWEBP},
    {".MNG", Deflate, Flag1, LoadMNG, ReadMNG, nullptr},
};

} // namespace
