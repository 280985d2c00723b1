// The registered formats, in registration order. Each entry pushes itself at the head of
// ImageFormatList, so the list (and every walk of LoadImageFile and SaveImageFile) runs from the
// last row up: where two rows share an extension the lower one is read first and its writer wins.
// A family not built yet has null functions in its rows; the rows themselves, and so the order,
// never change.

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
    {".AAI", Plain, nullptr, nullptr},
    {".ART", Plain, nullptr, nullptr},
    {".AVS", Plain, nullptr, nullptr},
    {".BMP", Plain, LoadBMP, SaveBMP},
    {".RLE", Plain, LoadBMP, nullptr},
    {".CSV", Plain, nullptr, nullptr},
    {".CUT", Plain, nullptr, nullptr},
    {".CUR", Plain, nullptr, nullptr},
    {".DIB", Plain, LoadDIB, SaveDIB},
    {".EPS", Plain, nullptr, nullptr},
    {".PS", Plain, nullptr, nullptr},
    {".FITS", Plain, nullptr, nullptr},
    {".FTS", Fallback, nullptr, nullptr},
    {".FL32", Plain, nullptr, nullptr},
    {".GIF", Flag2, LoadGIF, SaveGIF},
    {".HRZ", Plain, nullptr, nullptr},
    {".ICO", Plain, nullptr, nullptr},
    {".MAC", Plain, nullptr, nullptr},
    {".MAT", Plain, nullptr, nullptr},
    {".MAT", Fallback, nullptr, nullptr, "r4"},
    {".OKO", Plain, nullptr, nullptr},
    {".PBM", Plain, LoadPNM, SavePBM},
    {".PDB", Plain, nullptr, nullptr},
    {".PGM", Plain, LoadPNM, SavePGM},
    {".PPM", Plain, LoadPNM, SavePPM},
    {".PCX", Plain, nullptr, nullptr},
    {".DCX", Plain, nullptr, nullptr},
    {".QOI", Plain, nullptr, nullptr},
    {".RAS", Plain, nullptr, nullptr, "SUN"},
    {".RAS", Plain, nullptr, nullptr, "topoL"},
    {".RAW", Plain, nullptr, nullptr},
    {".TGA", Plain, nullptr, nullptr},
    {".ICB", Fallback, nullptr, nullptr},
    {".VDA", Fallback, nullptr, nullptr},
    {".VST", Fallback, nullptr, nullptr},
    {".TIF", Plain, nullptr, nullptr},
    {".TIFF", Fallback, nullptr, nullptr},
    {".TXT", Plain, nullptr, nullptr, "plain"},
    {".TXT", Plain, nullptr, nullptr, "gm"},
    {".WMF", Plain, nullptr, nullptr},
    {".WPG", Flag2, nullptr, nullptr},
    {".XPM", Plain, nullptr, nullptr, "3"},
    {".XPM", Fallback, nullptr, nullptr, "2"},
    {".JPG", Flag1, LoadJPEG, SaveJPEG},
    {".JPEG", Flag1 | Fallback, LoadJPEG, SaveJPEG},
    {".PNG", Flag1, LoadPNG, SavePNG},
    {".QZG", Flag1, LoadQZG, SaveQZG},
    {".SGI", Plain, nullptr, nullptr},
    {".VIF", Plain, nullptr, nullptr},
    {".VIFF", Fallback, nullptr, nullptr},
    {".XV", Fallback, nullptr, nullptr},
    {".WBMP", Plain, nullptr, nullptr},
    {".WEBP", Flag1, nullptr, nullptr},
    {".MNG", Flag1, LoadMNG, nullptr},
};

} // namespace
