/*
 * Lets the user pick one of a DirectShow camera's stream capabilities and switches the device to
 * it. RunVideoModeDialog reads each capability into one shared caps record and turns it into a
 * ModeEntry showing size, depth and subtype. It preselects the entry that matches the device's
 * current mode. After the choice it fetches that capability's media type again, carries the host's
 * frame time into it and sets the format, retrying once after a null format. It then updates the
 * device's format fields through the host and rebuilds the graph; a failure ends the run, some
 * with a message box.
 */
#include "camera/VideoModeDialog.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <memory>
#include <vector>

#include <wx/arrstr.h>
#include <wx/intl.h>
#include <wx/msgdlg.h>
#include <wx/string.h>

#include "camera/MediaSubtypes.h"
#include "ui/DialogHelpers.h"

namespace {

// A reported record larger than this ends the dialog; a smaller one is raised to at least
// MinCapsRecordSize bytes before allocation.
constexpr int MaxCapsRecordSize = 0x10000;
constexpr int MinCapsRecordSize = 128;
// The depth reported for any mode whose frames go through a decoder.
constexpr int DecodedBitsPerPixel = 24;
// Below this, a depth worked out from the sample size gives way to the bitmap header's bit count
// times planes.
constexpr int MinUncompressedBits = 8;
const char* const MessageCaption = wxTRANSLATE("Orvelle demo");

// Deleters so the caps record and every media type are freed on each return path.
struct TaskMemFree {
    void operator()(void* memory) const { CoTaskMemFree(memory); }
};
struct MediaTypeDelete {
    void operator()(AM_MEDIA_TYPE* type) const { DeleteMediaType(type); }
};
using MediaTypeHolder = std::unique_ptr<AM_MEDIA_TYPE, MediaTypeDelete>;

void ShowMessage(const wxString& text)
{
    wxMessageBox(text, wxGetTranslation(MessageCaption), wxOK | wxICON_EXCLAMATION);
}

// Bits per pixel of a sample size over a frame size; 0 for an empty frame.
int BitsPerPixel(ULONG sampleSize, int width, int height)
{
    // The product is taken in 64 bits and made positive, so a negative height still counts. For
    // example, a 614400-byte sample at 640x480 is 614400*8/307200 = 16 bpp.
    const int64_t pixels = std::llabs(static_cast<int64_t>(width) * height);
    return pixels ? static_cast<int>(static_cast<int64_t>(sampleSize) * CHAR_BIT / pixels) : 0;
}

struct ModeEntry {
    wxString text;
    int capability; // the index GetStreamCaps knows it by
};

ModeEntry DescribeCapability(const AM_MEDIA_TYPE& type, const VIDEO_STREAM_CONFIG_CAPS& caps, int index,
    int* width, int* height, int* bits)
{
    const SIZE input = caps.InputSize;
    const BITMAPINFOHEADER* header = VideoBitmapHeader(type);
    wxString text;
    // When the bitmap size differs from InputSize, the entry shows both sizes and the bitmap's is
    // the one used.
    if (header && (header->biWidth != input.cx || header->biHeight != input.cy)) {
        *width = header->biWidth;
        *height = header->biHeight;
        *bits = BitsPerPixel(type.lSampleSize, *width, *height);
        text.Printf(_("%dx%d: %dbpp Input:%dx%d "), *width, *height, *bits, input.cx, input.cy);
    } else {
        *width = input.cx;
        *height = input.cy;
        *bits = BitsPerPixel(type.lSampleSize, *width, *height);
        text.Printf("%dx%d: %dbpp ", *width, *height, *bits);
    }
    text += wxString::FromUTF8(SubtypeDisplayName(type.subtype));
    if (type.formattype == FORMAT_VideoInfo2 && header)
        text += " *INF2*";
    return {text, index};
}

// The previous mode's frame time where the new mode's range holds it, else the nearest end of
// that range; a mode without a range keeps it.
REFERENCE_TIME CarriedFrameTime(REFERENCE_TIME previous, const VIDEO_STREAM_CONFIG_CAPS& caps)
{
    // A range counts as absent when its minimum is not positive or its maximum lies below it. For
    // example, 333333 against 400000..1000000 gives 400000.
    if (caps.MinFrameInterval <= 0 || caps.MaxFrameInterval < caps.MinFrameInterval)
        return previous;
    return std::clamp(previous, caps.MinFrameInterval, caps.MaxFrameInterval);
}

} // namespace

void RunVideoModeDialog(IAMStreamConfig* config, VideoModeHost& host)
{
    if (!config)
        return;
    CameraDevice& device = host.Device();
    int count = 0;
    int recordSize = 0;
    if (FAILED(config->GetNumberOfCapabilities(&count, &recordSize)))
        return;
    // With at most one capability, a null format is set and the count is read again; the dialog
    // goes on with the new count.
    if (count <= 1) {
        config->SetFormat(nullptr);
        if (FAILED(config->GetNumberOfCapabilities(&count, &recordSize)))
            return;
    }
    if (recordSize > MaxCapsRecordSize)
        return;
    recordSize = std::max(recordSize, MinCapsRecordSize);
    count = std::max(count, 1);
    const std::unique_ptr<BYTE, TaskMemFree> record(static_cast<BYTE*>(CoTaskMemAlloc(recordSize)));
    if (!record)
        return;
    // Aliases the record buffer, so it always describes the capability GetStreamCaps filled last;
    // the code after the choice depends on that.
    const auto& caps = *reinterpret_cast<const VIDEO_STREAM_CONFIG_CAPS*>(record.get());

    // Skipped capabilities would shift list positions against capability indexes, so each
    // entry keeps its own.
    std::vector<ModeEntry> entries;
    // Stays 0 when nothing matches; when several entries match, the last one wins.
    int preselected = 0;
    for (int i = 0; i < count; ++i) {
        AM_MEDIA_TYPE* raw = nullptr;
        const HRESULT hr = config->GetStreamCaps(i, &raw, record.get());
        // Wrapped before the checks, so a type returned alongside an error is still freed.
        const MediaTypeHolder type(raw);
        // S_FALSE ends the listing, while other failures skip just that index.
        if (hr == S_FALSE)
            break;
        if (FAILED(hr) || !type)
            continue;
        int width = 0, height = 0, bits = 0;
        entries.push_back(DescribeCapability(*type, caps, i, &width, &height, &bits));
        // The entry's width and height: the bitmap's where it differs from the input size.
        if (width == device.GetWidth() && std::abs(height) == std::abs(device.GetHeight())
            && bits == device.GetBitsPerPixel())
            preselected = static_cast<int>(entries.size()) - 1;
    }
    if (entries.size() <= 1)
        return;
    wxArrayString list;
    for (const ModeEntry& entry : entries)
        list.Add(entry.text);
    // Returns a list position, which entries maps back to a capability index.
    const int chosen = ChooseFromList(list, _("Select video mode:"), _("Available Video Modes"), preselected);
    if (chosen < 0)
        return;

    // Set before anything can fail, so an early return leaves the device at this code.
    device.FormatCode = VideoFormatOther;
    AM_MEDIA_TYPE* raw = nullptr;
    // Reading the capability again refills the record, so caps holds the chosen mode's input size
    // and frame range.
    HRESULT hr = config->GetStreamCaps(entries[static_cast<size_t>(chosen)].capability, &raw, record.get());
    const MediaTypeHolder type(raw);
    const auto setFormatFailed = [](HRESULT error) {
        ShowMessage(wxString::Format(
            _("Changing camera resolution failed, try it again!\nSetFormat returned error %Xh."),
            static_cast<unsigned>(error)));
    };
    if (FAILED(hr) || !type) {
        // A success without a type is reported as E_POINTER.
        setFormatFailed(FAILED(hr) ? hr : E_POINTER);
        return;
    }
    if (REFERENCE_TIME* frameTime = VideoAvgTimePerFrame(*type)) {
        // A host frame time of 0 keeps the mode's own time, which is then stored back in the host.
        if (host.AverageFrameTime() != 0)
            *frameTime = CarriedFrameTime(host.AverageFrameTime(), caps);
        host.SetAverageFrameTime(*frameTime);
    }
    // Only the second failure, after a null format, is reported.
    if (FAILED(config->SetFormat(type.get()))) {
        config->SetFormat(nullptr);
        hr = config->SetFormat(type.get());
        if (FAILED(hr)) {
            setFormatFailed(hr);
            return;
        }
    }

    device.FormatCode = VideoFormatCodeFromSubtype(&type->subtype);
    device.PlanarChroma = SubtypeStoresVFirst(&type->subtype) ? ChromaOrder::VFirst : ChromaOrder::UFirst;
    device.Matrix = YuvMatrixOfType(*type);
    // A missing decoder is reported, but the switch still goes on.
    if (const char* missingDecoder = host.ApplyModeFormat(*type))
        ShowMessage(wxString::Format("Cannot obtain COM object %s!", missingDecoder));
    const bool decoded = device.HasDecoder();

    const BITMAPINFOHEADER* header = VideoBitmapHeader(*type);
    const int width = header ? header->biWidth : caps.InputSize.cx;
    const int height = header ? header->biHeight : caps.InputSize.cy;
    // A decoded mode always counts as 24 bpp; otherwise, for example, 614400 bytes at 640x480
    // gives 16.
    int bits = decoded ? DecodedBitsPerPixel : BitsPerPixel(type->lSampleSize, width, height);
    if (!decoded && bits < MinUncompressedBits && header)
        bits = header->biBitCount * header->biPlanes;
    host.SetMode(width, height, bits);
    host.SetFrameIntervalRange(caps.MinFrameInterval, caps.MaxFrameInterval);

    if (header && header->biCompression != 0 && !decoded && bits < MinUncompressedBits)
        ShowMessage(_("Compressed camera stream is not supported, please select another mode!"));
    // The graph is rebuilt even after the warnings above, and a negative HRESULT is shown in hex.
    hr = host.ConnectGraph();
    if (hr < 0)
        ShowMessage(wxString::Format(_("Cannot build graph, error %Xh!"), static_cast<unsigned>(hr)));
}
