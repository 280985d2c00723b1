/*
 * Reads images from bytes embedded in the program or from files on disk, and turns them into
 * bitmaps, cursors or icons. SearchImage offers the embedded image first, then each existing file
 * under the directory prefixes, to a callback and stops at the first one it accepts. Each loader's
 * callback writes the caller's object only on success. The cursor and icon loaders first register
 * their image handler.
 */
#include "ui/ResourceLoaders.h"

#include <wx/filefn.h>
#include <wx/image.h>
#include <wx/imagbmp.h>
#include <wx/log.h>
#include <wx/mstream.h>

#include <array>

#include "resources/ProgramResources.h"

namespace {

// The empty prefix tries the name as given, which is relative to the current directory.
const std::array<const char*, 3> ImageDirectories = {"", "./images/", "../images/"};
// Index of the image read from files that can hold several.
constexpr int FirstImage = 0;

// The cursor and icon readers are not among the toolkit's default handlers.
template <class Handler> void EnsureHandler(wxBitmapType type)
{
    if (!wxImage::FindHandler(type))
        wxImage::AddHandler(new Handler);
}

// The resource as an image; an invalid image when there is none or it does not read as `type`.
wxImage ResourceImage(const wxString& name, wxBitmapType type)
{
    wxImage image;
    const auto bytes = FindProgramResource(name.utf8_string());
    if (bytes.empty())
        return image;
    wxMemoryInputStream stream(bytes.data(), bytes.size());
    // Silences the toolkit's log messages for a failed read, so nothing reaches the user.
    wxLogNull quiet;
    if (!image.LoadFile(stream, type, FirstImage))
        return wxImage();
    return image;
}

wxImage SideFileImage(const wxString& path, wxBitmapType type)
{
    wxImage image;
    wxLogNull quiet;
    if (!image.LoadFile(path, type, FirstImage))
        return wxImage();
    return image;
}

// Tries the resource, then each side file, until `use` accepts an image.
template <class Use> bool SearchImage(const wxString& name, wxBitmapType type, Use use)
{
    if (use(ResourceImage(name, type)))
        return true;
    // A file that exists but is rejected by the callback does not end the search; the next prefix
    // is tried.
    for (const char* directory : ImageDirectories) {
        const wxString path = wxString(directory) + name;
        if (wxFileExists(path) && use(SideFileImage(path, type)))
            return true;
    }
    return false;
}

} // namespace

bool LoadBitmapSearch(const wxString& name, wxBitmap* bitmap)
{
    if (!bitmap)
        return false;
    return SearchImage(name, wxBITMAP_TYPE_BMP, [bitmap](const wxImage& image) {
        if (!image.IsOk())
            return false;
        *bitmap = wxBitmap(image);
        return true;
    });
}

bool LoadCursorSearch(const wxString& name, wxCursor* cursor)
{
    if (!cursor)
        return false;
    EnsureHandler<wxCURHandler>(wxBITMAP_TYPE_CUR);
    return SearchImage(name, wxBITMAP_TYPE_CUR, [cursor](const wxImage& image) {
        if (!image.IsOk())
            return false;
        const wxCursor made(image);
        if (!made.IsOk())
            return false;
        *cursor = made;
        return true;
    });
}

bool LoadIconResource(const wxString& name, wxIcon* icon)
{
    if (!icon)
        return false;
    EnsureHandler<wxICOHandler>(wxBITMAP_TYPE_ICO);
    const wxImage image = ResourceImage(name, wxBITMAP_TYPE_ICO);
    if (!image.IsOk())
        return false;
    icon->CopyFromBitmap(wxBitmap(image));
    return true;
}
