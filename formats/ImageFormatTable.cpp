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
    {".AAI", Plain, nullptr, nullptr, nullptr},
    {".ART", Plain, nullptr, nullptr, nullptr},
    {".AVS", Plain, nullptr, nullptr, nullptr},
    {".BMP", Plain, LoadBMP, ReadBMP, SaveBMP},
    {".RLE", Plain, LoadBMP, ReadBMP, nullptr},
    {".CSV", Plain, nullptr, nullptr, nullptr},
    {".CUT", Plain, nullptr, nullptr, nullptr},
    {".CUR", Plain, nullptr, nullptr, nullptr},
    {".DIB", Plain, LoadDIB, ReadDIB, SaveDIB},
    {".EPS", Plain, nullptr, nullptr, nullptr},
    {".PS", Plain, nullptr, nullptr, nullptr},
    {".FITS", Plain, nullptr, nullptr, nullptr},
    {".FTS", Fallback, nullptr, nullptr, nullptr},
    {".FL32", Plain, nullptr, nullptr, nullptr},
    {".GIF", Flag2, LoadGIF, ReadGIF, SaveGIF},
    {".HRZ", Plain, LoadHRZ, ReadHRZ, nullptr},
    {".ICO", Plain, nullptr, nullptr, nullptr},
    {".MAC", Plain, LoadMAC, ReadMAC, nullptr},
    {".MAT", Plain, nullptr, nullptr, nullptr},
    {".MAT", Fallback, nullptr, nullptr, nullptr, "r4"},
    {".OKO", Plain, LoadOKO, ReadOKO, SaveOKO},
    {".PBM", Plain, LoadPNM, ReadPNM, SavePBM},
    {".PDB", Plain, LoadPDB, ReadPDB, SavePDB},
    {".PGM", Plain, LoadPNM, ReadPNM, SavePGM},
    {".PPM", Plain, LoadPNM, ReadPNM, SavePPM},
    {".PCX", Plain, nullptr, nullptr, nullptr},
    {".DCX", Plain, nullptr, nullptr, nullptr},
    {".QOI", Plain, nullptr, nullptr, nullptr},
    {".RAS", Plain, nullptr, nullptr, nullptr, "SUN"},
    {".RAS", Plain, nullptr, nullptr, nullptr, "topoL"},
    {".RAW", Plain, nullptr, nullptr, nullptr},
    {".TGA", Plain, nullptr, nullptr, nullptr},
    {".ICB", Fallback, nullptr, nullptr, nullptr},
    {".VDA", Fallback, nullptr, nullptr, nullptr},
    {".VST", Fallback, nullptr, nullptr, nullptr},
    {".TIF", Plain, nullptr, nullptr, nullptr},
    {".TIFF", Fallback, nullptr, nullptr, nullptr},
    {".TXT", Plain, nullptr, nullptr, nullptr, "plain"},
    {".TXT", Plain, nullptr, nullptr, nullptr, "gm"},
    {".WMF", Plain, nullptr, nullptr, nullptr},
    {".WPG", Flag2, nullptr, nullptr, nullptr},
    {".XPM", Plain, LoadXPM3, ReadXPM3, SaveXPM3, "3"},
    {".XPM", Fallback, LoadXPM2, ReadXPM2, nullptr, "2"},
    {".JPG", Flag1, LoadJPEG, ReadJPEG, SaveJPEG},
    {".JPEG", Flag1 | Fallback, LoadJPEG, ReadJPEG, SaveJPEG},
    {".PNG", Flag1, LoadPNG, ReadPNG, SavePNG},
    {".QZG", Flag1, LoadQZG, ReadQZG, SaveQZG},
    {".SGI", Plain, nullptr, nullptr, nullptr},
    {".VIF", Plain, nullptr, nullptr, nullptr},
    {".VIFF", Fallback, nullptr, nullptr, nullptr},
    {".XV", Fallback, nullptr, nullptr, nullptr},
    {".WBMP", Plain, nullptr, nullptr, nullptr},
    {".WEBP", Flag1, nullptr, nullptr, nullptr},
    {".MNG", Flag1, LoadMNG, ReadMNG, nullptr},
};

} // namespace
