#include "app/ImageFileCommands.h"

#include <wx/filedlg.h>
#include <wx/filefn.h>
#include <wx/filename.h>
#include <wx/frame.h>
#include <wx/intl.h>
#include <wx/log.h>
#include <wx/menu.h>
#include <wx/msgdlg.h>
#include <wx/sizer.h>

#include "app/CameraPreview.h"
#include "app/PelorinMainFrame.h"
#include "app/PlotHistogram.h"
#include "formats/ImageFormatList.h"
#include "raster/ImageFrame.h"
#include "raster/Palette.h"
#include "raster/PixelCode.h"
#include "raster/Raster2D.h"
#include "raster/UsageCount.h"

namespace {

constexpr uint32_t OneBitRaster = 1;
constexpr uint32_t GreyRaster = 8;
constexpr uint32_t ColourRaster = 0x308;
constexpr char MessageCaption[] = wxTRANSLATE("Tamberlo");
constexpr char FileDialogName[] = "filedlg";
constexpr long MessageStyle = wxOK | wxICON_EXCLAMATION;

// The entry's extension without its leading dot, as stored (upper case).
wxString ExtensionText(const ImageFormatEntry& entry)
{
    const char* extension = entry.Extension ? entry.Extension : "";
    if (*extension == '.')
        ++extension;
    return wxString::FromUTF8(extension);
}

// "*.ext;*.EXT", or a single pattern when both cases are the same.
wxString BothCasesPattern(const wxString& extension)
{
    const wxString lower = extension.Lower();
    const wxString upper = extension.Upper();
    return lower == upper ? "*." + upper : "*." + lower + ";*." + upper;
}

void ShowCommandMessage(const wxString& text)
{
    wxMessageBox(text, wxGetTranslation(MessageCaption), MessageStyle);
}

// A path chosen in the toolkit's file dialog; empty when the dialog ends with anything but OK. A
// path chosen for saving is ConfirmedSavePath's.
wxString ChooseFile(wxWindow* parent, const wxString& title, const wxString& wildcard, long style)
{
    wxFileDialog dialog(parent, title, wxEmptyString, wxEmptyString, wildcard, style, wxDefaultPosition,
        wxDefaultSize, FileDialogName);
    if (dialog.ShowModal() != wxID_OK)
        return {};
    if (!(style & wxFD_SAVE))
        return dialog.GetPath();
    return ConfirmedSavePath(parent, dialog.GetPath(), wildcard, dialog.GetFilterIndex());
}

// Checks camera 1's "&Stop image" item and runs its command, as choosing the item would.
void StopCamera1Picture(wxFrame& window)
{
    wxMenuBar* bar = window.GetMenuBar();
    if (!bar || !bar->FindItem(IdStopImage1))
        return;
    bar->Check(IdStopImage1, true);
    wxCommandEvent event(wxEVT_MENU, IdStopImage1);
    event.SetEventObject(&window);
    event.SetInt(1);
    window.ProcessWindowEvent(event);
}

void SetPreviewAspectRatio(wxFrame& window, CameraPreview& preview, const Raster2DAbstract& raster)
{
    wxSizer* sizer = window.GetSizer();
    wxSizerItem* item = sizer ? sizer->GetItem(&preview, true) : nullptr;
    if (!item)
        return;
    const bool hasSize = raster.Size != 0 && raster.Rows != 0;
    item->SetRatio(hasSize ? static_cast<float>(raster.Size) / static_cast<float>(raster.Rows) : 1.0f);
}

// Copies the loaded image into the preview's raster: resized under a write mark, the rows then
// converted to the raster's depth under the read mark it turns into; palette indexes are looked up
// into their colours on the way. False when another reader or writer is in the raster or memory
// for the looked-up line runs out.
bool CopyIntoPreviewRaster(Raster2DAbstract& target, const ImageFrame& image)
{
    Raster2DAbstract& source = *image.Raster;
    const bool indexed = image.GetKind() == ImageFrame::KindPalette;
    const ::Ref<Raster2DAbstract> colours(indexed ? MakeRaster2DRGB(Rgb8Code, source.Size, 1) : nullptr);
    if (indexed && (!colours || colours->Rows != 1))
        return false;
    WriteMark mark(target);
    if (!mark)
        return false;
    target.AllocRows(source.Size, source.Rows);
    mark.DowngradeToRead();
    for (uint32_t y = 0; y < source.Rows && y < target.Rows; ++y) {
        Raster1DAbstract* line = source.SelectRow(y);
        if (colours) {
            Raster1DAbstract* looked = colours->SelectRow(0);
            for (uint32_t x = 0; x < source.Size; ++x)
                looked->SetValue(x, image.Palette->GetValue(line->GetValue(x)));
            line = looked;
        }
        target.SelectRow(y)->SetLine(line);
    }
    return true;
}

// The format's name in the save dialog: its variant, else its extension.
wxString FormatLabel(const ImageFormatEntry& entry)
{
    return entry.Variant ? wxString::FromUTF8(entry.Variant) : ExtensionText(entry);
}

// Whether a picture read back keeps what `frame` shows: colour stays colour (true colour or a
// palette of colours), grey keeps at least its bits per pixel; a one-bit picture keeps in anything.
bool KeepsPicture(const ImageFrame& frame, const ImageFrame& readBack)
{
    const int kind = readBack.GetKind();
    if (kind == ImageFrame::KindNone)
        return false;
    if (kind != ImageFrame::KindGrey)
        return true;
    if (!frame.Raster || frame.Raster->GetChannels() > 1)
        return false;
    return readBack.Raster->GetBitsPerPixel() >= frame.Raster->GetBitsPerPixel();
}

// What the entry's writer does with the frame, tried on a scratch file beside `scratch` (removed
// after): whether it writes it, and whether the file it wrote reads back keeping the picture.
struct WriterTrial {
    bool written = false;
    bool kept = false;
};
WriterTrial TryWriter(const ImageFormatEntry& entry, const ImageFrame& frame, const wxString& scratch)
{
    const wxString path = scratch + "." + ExtensionText(entry).Lower();
    WriterTrial trial;
    trial.written = SaveWith(entry, path.fn_str(), frame) == SaveOk;
    if (trial.written && entry.Load)
        trial.kept = KeepsPicture(frame, LoadWith(entry, path.fn_str()));
    if (wxFileExists(path))
        wxRemoveFile(path);
    return trial;
}

// A preview that has shown no picture, no camera frame nor a loaded image, has nothing to save;
// the user is told so. True when refused.
bool RefusedWithoutPicture(const CameraPreview* preview)
{
    if (!preview || preview->HasPicture())
        return false;
    const bool camera = preview->Tool && preview->Tool->Device;
    ShowCommandMessage(camera ? _("There is no picture to save: this camera has not shown one yet.")
                              : _("There is no picture to save: no camera is connected here."));
    return true;
}

} // namespace

wxString SaveImageWildcard()
{
    wxString wildcard;
    for (const ImageFormatEntry* entry = ImageFormatList; entry; entry = entry->GetNext()) {
        const wxString extension = ExtensionText(*entry);
        if (extension.empty() || !OfferedForSaving(*entry))
            continue;
        wildcard
            += FormatLabel(*entry) + _(" file (*.") + extension + ")|" + BothCasesPattern(extension) + "|";
    }
    return wildcard + _("Any file (*)|*");
}

wxString WithFilterExtension(const wxString& path, const wxString& wildcard, int filterIndex)
{
    wxArrayString descriptions;
    wxArrayString patterns;
    const int filters = wxParseCommonDialogsFilter(wildcard, descriptions, patterns);
    if (path.empty() || filterIndex < 0 || filterIndex >= filters)
        return path;
    return wxFileDialog::AppendExtension(path, patterns[static_cast<size_t>(filterIndex)]);
}

wxString ConfirmedSavePath(
    wxWindow* parent, const wxString& chosen, const wxString& wildcard, int filterIndex)
{
    const wxString path = WithFilterExtension(chosen, wildcard, filterIndex);
    if (path == chosen || !wxFileExists(path))
        return path;
    const wxString question = wxString::Format(
        _("File '%s' already exists, do you really want to overwrite it?"), wxFileName(path).GetFullName());
    const int answer
        = wxMessageBox(question, wxGetTranslation(MessageCaption), wxYES_NO | wxICON_QUESTION, parent);
    return answer == wxYES ? path : wxString();
}

wxString LoadImageWildcard()
{
    wxString wildcard = _("Any file (*.*)|*.*");
    for (const ImageFormatEntry* entry = ImageFormatList; entry; entry = entry->GetNext()) {
        const wxString extension = ExtensionText(*entry);
        if (extension.empty() || !entry->Load)
            continue;
        wildcard += "|" + extension + _(" file (*.") + extension + ")|" + BothCasesPattern(extension);
    }
    return wildcard;
}

uint32_t SavedRasterType(int viewMode)
{
    switch (viewMode) {
    case ViewGrey:
        return GreyRaster;
    case ViewThreshold:
        return OneBitRaster;
    default:
        return ColourRaster;
    }
}

wxString SaveRefusalText(const wxString& path, const ImageFrame& frame)
{
    wxString text = _("Cannot save image into a file specified") + "\n";
    const ImageFormatEntry* writer = FindImageWriter(path.fn_str());
    if (!writer) {
        const wxString extension = wxFileName(path).GetExt();
        text += extension.empty() ? _("The file name has no extension.")
                                  : wxString::Format(_("Files ending in .%s have no writer."), extension);
    }
    const wxLogNull quiet; // a scratch file that cannot be made leaves the formats unnamed
    const wxString scratch = wxFileName::CreateTempFileName("pelorin");
    if (scratch.empty())
        return writer ? text + _("The file cannot be written there.") : text;
    // The folder or the disk refused the file: another format would not help.
    if (writer && TryWriter(*writer, frame, scratch).written) {
        wxRemoveFile(scratch);
        return text + _("The file cannot be written there.");
    }
    if (writer)
        text += wxString::Format(_("%s files cannot hold a picture of %d bits per pixel."),
            ExtensionText(*writer), frame.Raster ? frame.Raster->GetBitsPerPixel() : 0);
    wxString keeping;
    for (const ImageFormatEntry* entry = ImageFormatList; entry; entry = entry->GetNext())
        if (!ExtensionText(*entry).empty() && OfferedForSaving(*entry)
            && TryWriter(*entry, frame, scratch).kept)
            keeping += (keeping.empty() ? "" : ", ") + ExtensionText(*entry);
    wxRemoveFile(scratch);
    if (!keeping.empty())
        text += "\n" + wxString::Format(_("File extensions that keep the picture: %s"), keeping);
    return text;
}

bool SavePreviewImage(CameraPreview* preview, const wxString& path)
{
    if (RefusedWithoutPicture(preview))
        return false;
    const wxString noRaster = _("Cannot create temporary image raster.");
    // Held so that a raster the preview replaces meanwhile stays alive until the copy is done.
    const ::Ref<Raster2DAbstract> raster(preview ? preview->GetRaster() : nullptr);
    if (!raster) {
        ShowCommandMessage(noRaster);
        return false;
    }
    ImageFrame frame;
    {
        ReadMark reading(*raster);
        if (!reading) {
            ShowCommandMessage(noRaster);
            return false;
        }
        frame.CreateRaster(SavedRasterType(preview->GetViewMode()), raster->Size, raster->Rows);
        if (frame.IsEmpty()) {
            ShowCommandMessage(noRaster);
            return false;
        }
        for (uint32_t y = 0; y < raster->Rows; ++y)
            frame.Raster->SelectRow(y)->SetLine(raster->SelectRow(y));
    }
    if (SaveImageFile(path.fn_str(), frame) < 0) {
        ShowCommandMessage(SaveRefusalText(path, frame));
        return false;
    }
    return true;
}

void SaveImageCommand(wxFrame& window, CameraPreview* preview, int imageNumber)
{
    if (RefusedWithoutPicture(preview))
        return;
    const wxString title = imageNumber == 2 ? _("Save image 2 As ...") : _("Save image As ...");
    const wxString path = ChooseFile(&window, title, SaveImageWildcard(), wxFD_SAVE | wxFD_OVERWRITE_PROMPT);
    if (!path.empty())
        SavePreviewImage(preview, path);
}

bool LoadImageIntoPreview(wxFrame& window, CameraPreview* preview, const wxString& path)
{
    const ImageFrame loaded = LoadImageFile(path.fn_str());
    const ImageFrame first(loaded, false);
    if (!first.Raster) {
        ShowCommandMessage(_("Image load failed or image is empty!"));
        return false;
    }
    Raster2DAbstract& source = *first.Raster;
    if (source.Size == 0 || source.Rows == 0) {
        ShowCommandMessage(_("Image is empty!"));
        return false;
    }

    StopCamera1Picture(window);
    const ::Ref<Raster2DAbstract> raster(preview ? preview->GetRaster() : nullptr);
    if (!raster) {
        ShowCommandMessage(_("pImageBuf of camCanvas is NULL!"));
        return false;
    }
    if (!CopyIntoPreviewRaster(*raster, first)) {
        ShowCommandMessage(_("Image load failed or image is empty!"));
        return false;
    }

    NotifyHistogram(raster.get(), true);
    if (preview->Tool)
        preview->Tool->ResetOutputs();
    preview->CopyImage(raster.get());
    preview->SetViewMode(ViewLoadedImage);
    window.SetStatusText(_("Image loaded: ") + path, 0);
    preview->Show();
    preview->Refresh();
    SetPreviewAspectRatio(window, *preview, *raster);
    window.Layout();
    return true;
}

void LoadImageCommand(wxFrame& window, CameraPreview* preview)
{
    const wxString path
        = ChooseFile(&window, _("Load image into buffer ..."), LoadImageWildcard(), wxFD_OPEN);
    if (!path.empty())
        LoadImageIntoPreview(window, preview, path);
}
