// The registered formats, in registration order. Each entry pushes itself at the head of
// ImageFormatList, so the list (and every walk of LoadImageFile and SaveImageFile) runs from the
// last row up: where two rows share an extension the lower one is read first and its writer wins.
// Each reader is listed in its two forms, the path form and the core. A family not built yet has
// null functions in its rows; the rows themselves, and so the order, never change.

#include "formats/ImageFormatList.h"

#include "formats/internal/Codecs.h"

constinit ImageFormatEntry* ImageFormatList = nullptr;

namespace {

constexpr uint32_t Plain = 0;
constexpr uint32_t Fallback = ImageFormatFallback;
constexpr uint32_t Flag1 = ImageFormatFlag1;
constexpr uint32_t Flag2 = ImageFormatFlag2;

// Constructed in this order when the program starts, destroyed in the reverse order at exit.
ImageFormatEntry Formats[] = {
    {".AAI", Plain, LoadAAI, ReadAAI, SaveAAI},
    {".ART", Plain, LoadART, ReadART, SaveART},
    {".AVS", Plain, LoadAVS, ReadAVS, SaveAVS},
    {".BMP", Plain, LoadBMP, ReadBMP, SaveBMP},
    {".RLE", Plain, LoadBMP, ReadBMP, nullptr},
    {".CSV", Plain, LoadCSV, ReadCSV, SaveCSV},
    {".CUT", Plain, LoadCUT, ReadCUT, nullptr},
    {".CUR", Plain, LoadCUR, ReadCUR, nullptr},
    {".DIB", Plain, LoadDIB, ReadDIB, SaveDIB},
    {".EPS", Plain, LoadPS, ReadPS, SaveEPS},
    {".PS", Plain, LoadPS, ReadPS, SaveEPS},
    {".FITS", Plain, LoadFITS, ReadFITS, SaveFITS},
    {".FTS", Fallback, LoadFITS, ReadFITS, SaveFITS},
    {".FL32", Plain, LoadFL32, ReadFL32, SaveFL32},
    {".GIF", Flag2, LoadGIF, ReadGIF, SaveGIF},
    {".HRZ", Plain, LoadHRZ, ReadHRZ, nullptr},
    {".ICO", Plain, LoadICO, ReadICO, SaveICO},
    {".MAC", Plain, LoadMAC, ReadMAC, nullptr},
    {".MAT", Plain, LoadMAT5, ReadMAT5, SaveMAT5},
    {".MAT", Fallback, LoadMAT4, ReadMAT4, nullptr, "r4"},
    {".OKO", Plain, LoadOKO, ReadOKO, SaveOKO},
    {".PBM", Plain, LoadPNM, ReadPNM, SavePBM},
    {".PDB", Plain, LoadPDB, ReadPDB, SavePDB},
    {".PGM", Plain, LoadPNM, ReadPNM, SavePGM},
    {".PPM", Plain, LoadPNM, ReadPNM, SavePPM},
    {".PCX", Plain, LoadPCX, ReadPCX, SavePCX},
    {".DCX", Plain, LoadDCX, ReadDCX, SaveDCX},
    {".QOI", Plain, LoadQOI, ReadQOI, SaveQOI},
    {".RAS", Plain, LoadSunRaster, ReadSunRaster, SaveSunRaster, "SUN"},
    {".RAS", Plain, LoadTopoL, ReadTopoL, SaveTopoL, "topoL"},
    {".RAW", Plain, nullptr, nullptr, SaveRAW},
    {".TGA", Plain, LoadTGA, ReadTGA, SaveTGA},
    {".ICB", Fallback, LoadTGA, ReadTGA, nullptr},
    {".VDA", Fallback, LoadTGA, ReadTGA, nullptr},
    {".VST", Fallback, LoadTGA, ReadTGA, nullptr},
    {".TIF", Plain, LoadTIFF, ReadTIFF, SaveTIFF},
    {".TIFF", Fallback, LoadTIFF, ReadTIFF, SaveTIFF},
    {".TXT", Plain, LoadTXTPlain, ReadTXTPlain, SaveTXTPlain, "plain"},
    {".TXT", Plain, LoadTXTGm, ReadTXTGm, SaveTXTGm, "gm"},
    {".WMF", Plain, LoadWMF, ReadWMF, nullptr},
    {".WPG", Flag2, LoadWPG, ReadWPG, SaveWPG},
    {".XPM", Plain, LoadXPM3, ReadXPM3, SaveXPM3, "3"},
    {".XPM", Fallback, LoadXPM2, ReadXPM2, nullptr, "2"},
    {".JPG", Flag1, LoadJPEG, ReadJPEG, SaveJPEG},
    {".JPEG", Flag1 | Fallback, LoadJPEG, ReadJPEG, SaveJPEG},
    {".PNG", Flag1, LoadPNG, ReadPNG, SavePNG},
    {".QZG", Flag1, LoadQZG, ReadQZG, SaveQZG},
    {".SGI", Plain, LoadSGI, ReadSGI, SaveSGI},
    {".VIF", Plain, LoadVIFF, ReadVIFF, SaveVIFF},
    {".VIFF", Fallback, LoadVIFF, ReadVIFF, SaveVIFF},
    {".XV", Fallback, LoadVIFF, ReadVIFF, SaveVIFF},
    {".WBMP", Plain, LoadWBMP, ReadWBMP, SaveWBMP},
    {".WEBP", Flag1, LoadWEBP, ReadWEBP, SaveWEBP},
    {".MNG", Flag1, LoadMNG, ReadMNG, nullptr},
};

} // namespace
