#pragma once

// The File menu's image commands: saving the picture a camera preview holds into an image file,
// and loading an image file into the first preview. GUI thread. Failures are reported in message
// boxes (OK, exclamation icon, no parent); the commands return nothing else.

#include <cstdint>

class CameraPreview;
class ImageFrame;
class wxFrame;
class wxString;
class wxWindow;

// The save dialog's wildcard: for each format offered for saving, in list order, "<variant or
// extension> file (*.EXT)|*.ext;*.EXT|", then "Any file (*)|*".
wxString SaveImageWildcard();
// `path` as chosen in a save dialog under filter `filterIndex` of `wildcard`: a name without an
// extension gets the first one of the filter's patterns ("picture" under "...|*.ppm;*.PPM" gives
// "picture.ppm"); a path with an extension, or a filter without a plain one ("*"), stays as it is.
wxString WithFilterExtension(const wxString& path, const wxString& wildcard, int filterIndex);
// The path to save to for `chosen`, confirmed by the save dialog under filter `filterIndex` of
// `wildcard`: WithFilterExtension's. When that added an extension and names an existing file, the
// dialog asked about another name: the user is asked whether to replace the file (parent
// `parent`), and the answer No gives an empty path.
wxString ConfirmedSavePath(
    wxWindow* parent, const wxString& chosen, const wxString& wildcard, int filterIndex);
// The load dialog's wildcard: "Any file (*.*)|*.*", then for each format with a reader, in list
// order, "|EXT file (*.EXT)|*.ext;*.EXT".
wxString LoadImageWildcard();

// The ImageFrame::CreateRaster type word of the copy saved from a preview in `viewMode`: 1 bit
// per pixel for the thresholded view, 8-bit grey for the grey view, 8-bit RGB otherwise.
uint32_t SavedRasterType(int viewMode);

// Why `frame` was not saved into `path`: "Cannot save image into a file specified", then a line
// saying that the file cannot be written there (its writer writes the frame elsewhere: nothing
// more follows), or that the path's extension has none or no writer, or that its writer cannot
// hold the frame's depth; then a line naming the extensions offered for saving whose writers
// write the frame into a file that reads back keeping it (colour as colour, grey at its depth).
// Each writer is tried on a scratch file.
wxString SaveRefusalText(const wxString& path, const ImageFrame& frame);

// Saves the picture of `preview` (may be null) into `path`, the format chosen by the path's
// extension. A preview that has shown no picture yet (CameraPreview::HasPicture: no camera frame
// and no loaded image, as a camera hidden since start-up) has nothing to save: that is reported,
// telling whether a camera is there at all, and nothing is written. The picture is copied under a read mark;
// a preview without a raster, a raster a writer holds, or a copy that cannot be made gives "Cannot create
// temporary image raster.", a writer's negative code or an extension no writer has SaveRefusalText's message.
// True when the file was written.
bool SavePreviewImage(CameraPreview* preview, const wxString& path);

// Asks for a file name (title "Save image As ..." for image 1, "Save image 2 As ..." for image 2)
// and saves the picture of `preview` there, at ConfirmedSavePath's path; anything but OK, or an
// empty path, does nothing. A preview without a picture (see SavePreviewImage) is reported
// before any dialog.
void SaveImageCommand(wxFrame& window, CameraPreview* preview, int imageNumber);

// Loads the first image of the file `path` into `preview` (the main window's first preview; may
// be null): stops camera 1's picture through the window's "&Stop image" item, copies the image
// into the preview's raster at the image's size and the raster's own depth, shows it in the
// loaded-image view, writes "Image loaded: <path>" into the status bar and gives the preview the
// image's aspect ratio. A file without an image, an empty image or a preview without a raster is
// reported, and the preview then keeps its picture. True when the image was loaded.
bool LoadImageIntoPreview(wxFrame& window, CameraPreview* preview, const wxString& path);

// Asks for a file ("Load image into buffer ...") and loads it into `preview` as above; anything
// but OK does nothing.
void LoadImageCommand(wxFrame& window, CameraPreview* preview);
