#include "app/CameraPreview.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <wx/cursor.h>
#include <wx/dcbuffer.h>
#include <wx/dcclient.h>
#include <wx/intl.h>
#include <wx/msgdlg.h>
#include <wx/rawbmp.h>

#include "camera/CameraDevice.h"
#include "camera/DeviceFrame.h"
#include "raster/PixelCode.h"
#include "raster/Raster1D.h"
#include "ui/PaintAttributes.h"
#include "ui/ResourceLoaders.h"

namespace {

constexpr double MarkerRadius = 0.1;
constexpr int MarkerPenWidth = 2;
constexpr double CrossFraction = 4.0;
constexpr int PreviewGridLines = 10;
constexpr int GridPenWidth = 2;
constexpr int MarkerDCPenWidth = 3;
constexpr int FixedPointShift = 16;
constexpr int PaintDepth = 24;
constexpr uint32_t ByteMax = 255;
constexpr char CursorName[] = "needle.cur";
// The band across a stopped camera's picture: its red (no green or blue) and its height in text lines.
constexpr unsigned char StoppedBandRed = 112;
constexpr int StoppedBandLines = 2;

wxPen DefaultGridPen()
{
    return wxPen(NamedColour("WHITE"), GridPenWidth, wxPENSTYLE_DOT);
}

uint64_t RowBytes(const Raster2DAbstract& raster)
{
    return (static_cast<uint64_t>(std::abs(raster.GetBitsPerPixel())) * raster.Size + CHAR_BIT - 1)
        / CHAR_BIT;
}

// One colour component of `bits` bits as a byte: deeper samples keep their top bits, shallower ones
// repeat their bits, so the largest value gives 255.
uint8_t ComponentByte(uint32_t value, int bits)
{
    if (bits <= 0 || bits == CHAR_BIT)
        return static_cast<uint8_t>(std::min(value, ByteMax));
    if (bits > CHAR_BIT)
        return static_cast<uint8_t>(std::min(value >> std::min(bits - CHAR_BIT, 31), ByteMax));
    const uint32_t largest = (1u << bits) - 1;
    return static_cast<uint8_t>(std::min(value, largest) * ByteMax / largest);
}

// The raster the smoothing keeps for a converted raster of this kind; null when there is no such
// depth or memory runs out.
Raster2DAbstract* MakeSmoothingRaster(const Raster2DAbstract& converted, uint32_t width, uint32_t height)
{
    const int bits = converted.GetBitsPerPixel();
    if (converted.GetChannels() == 3) {
        const int code = ColourCode(bits / 3);
        return code <= LargestColourCode ? MakeRaster2DRGB(code, width, height) : nullptr;
    }
    const int code = GreyCode(bits);
    return code <= LargestGreyCode ? MakeRaster2D(code, width, height) : nullptr;
}

bool HasPicture(const Raster2DAbstract& raster)
{
    return raster.Size != 0 && raster.Rows != 0 && raster.RowData;
}

// For each of `width` output pixels, the byte offset in a source row of `sourceWidth` pixels of
// `pixelBytes` bytes of the pixel it shows: nearest neighbour in 16.16 fixed-point steps.
std::vector<uint32_t> SourceOffsets(uint32_t sourceWidth, int width, uint32_t pixelBytes)
{
    const uint64_t step
        = (static_cast<uint64_t>(sourceWidth) << FixedPointShift) / static_cast<uint64_t>(width);
    std::vector<uint32_t> offsets(static_cast<size_t>(width));
    uint64_t position = 0;
    for (uint32_t& offset : offsets) {
        offset = static_cast<uint32_t>(position >> FixedPointShift) * pixelBytes;
        position += step;
    }
    return offsets;
}

// Writes the raster scaled to width x height by nearest neighbour (16.16 fixed-point steps) as
// 8-bit R, G, B pixels laid out as PixelFormat says, rows `rowStride` bytes apart from `pixels`.
// The raster has rows (HasPicture). Columns come from a table made once; an output row showing
// the same source row as the one above is a copy of it, and R, G, B rows at their own width are
// copied whole.
template <class PixelFormat>
void ScaleRasterRows(Raster2DAbstract& raster, int width, int height, uint8_t* pixels, ptrdiff_t rowStride)
{
    constexpr int red = PixelFormat::RED, green = PixelFormat::GREEN, blue = PixelFormat::BLUE;
    constexpr int pixelBytes = PixelFormat::SizePixel;
    constexpr bool rgbLayout = pixelBytes == 3 && red == 0 && green == 1 && blue == 2;
    const uint64_t yStep
        = (static_cast<uint64_t>(raster.Rows) << FixedPointShift) / static_cast<uint64_t>(height);
    const int bits = raster.GetBitsPerPixel();
    const int channels = std::max<int>(raster.GetChannels(), 1);
    const int componentBits = bits > 0 ? bits / channels : CHAR_BIT;
    // Rows read directly: 8-bit grey and R, G, B bytes; every other kind through its line.
    const bool grey8 = bits == CHAR_BIT && channels == 1;
    const bool rgb24 = bits == 3 * CHAR_BIT && channels == 3;
    const bool wholeRows = rgbLayout && rgb24 && raster.Size == static_cast<uint32_t>(width);
    const std::vector<uint32_t> offsets = SourceOffsets(raster.Size, width, rgb24 ? 3 : 1);
    const size_t outputRowBytes = static_cast<size_t>(width) * pixelBytes;
    uint32_t previousY = UINT32_MAX;
    for (int j = 0; j < height; ++j, pixels += rowStride) {
        const auto y = static_cast<uint32_t>((static_cast<uint64_t>(j) * yStep) >> FixedPointShift);
        if (y == previousY) {
            std::memcpy(pixels, pixels - rowStride, outputRowBytes);
            continue;
        }
        previousY = y;
        const uint8_t* row = raster.GetRow(y);
        uint8_t* out = pixels;
        if (wholeRows) {
            std::memcpy(out, row, outputRowBytes);
        } else if (grey8) {
            for (const uint32_t offset : offsets) {
                out[red] = out[green] = out[blue] = row[offset];
                out += pixelBytes;
            }
        } else if (rgb24) {
            for (const uint32_t offset : offsets) {
                const uint8_t* source = row + offset;
                out[red] = source[0];
                out[green] = source[1];
                out[blue] = source[2];
                out += pixelBytes;
            }
        } else {
            Raster1DAbstract* line = raster.SelectRow(y);
            for (const uint32_t x : offsets) {
                PixelRGB pixel;
                line->GetRGB(x, &pixel);
                out[red] = ComponentByte(pixel.R, componentBits);
                out[green] = ComponentByte(pixel.G, componentBits);
                out[blue] = ComponentByte(pixel.B, componentBits);
                out += pixelBytes;
            }
        }
    }
}

// A bitmap of this size that may be written in place: nobody else shares its pixels.
bool Reusable(const wxBitmap& bitmap, int width, int height)
{
    return bitmap.IsOk() && bitmap.GetWidth() == width && bitmap.GetHeight() == height
        && bitmap.GetDepth() == PaintDepth && bitmap.GetRefData()->GetRefCount() == 1;
}

// Scales the raster straight into the bitmap's pixels; false when the toolkit gives no direct
// access to them.
bool ScaleRasterIntoBitmap(Raster2DAbstract& raster, wxBitmap& bitmap)
{
    wxNativePixelData data(bitmap);
    if (!data || data.GetWidth() != bitmap.GetWidth() || data.GetHeight() != bitmap.GetHeight())
        return false;
    wxNativePixelData::Iterator origin(data);
    uint8_t* pixels = &origin.Red() - wxNativePixelFormat::RED;
    ScaleRasterRows<wxNativePixelFormat>(
        raster, data.GetWidth(), data.GetHeight(), pixels, data.GetRowStride());
    return true;
}

} // namespace

CircRTShape::CircRTShape(Point* x, Point* y)
    : X(x)
    , Y(y)
    , Colour(NamedColour("YELLOW"))
{
}

void CircRTShape::Draw(wxDC& dc)
{
    if (!Enabled || !X || !Y || !Transform)
        return;
    dc.SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);
    dc.SetBrush(wxBrush(Colour, BrushStyle));
    dc.SetPen(wxPen(Colour, MarkerPenWidth, wxPENSTYLE_SOLID));
    const double x = X->Get(), y = Y->Get();
    if (std::isnan(x) || std::isnan(y))
        return;
    const LinearMap& xMap = Transform->X;
    const LinearMap& yMap = Transform->Y;
    const double sx = xMap.Map(x), sy = yMap.Map(y);
    const double rx = std::fabs(xMap.Map(Radius) - xMap.Map(0)),
                 ry = std::fabs(yMap.Map(Radius) - yMap.Map(0));
    const auto left = ToPixel(sx - rx), top = ToPixel(sy - ry), width = ToPixel(2 * rx),
               height = ToPixel(2 * ry);
    if (!left || !top || !width || !height)
        return;
    dc.DrawEllipse(*left, *top, *width, *height);
    if (!Cross)
        return;
    const auto crossLeft = ToPixel(sx - rx / CrossFraction), crossRight = ToPixel(sx + rx / CrossFraction);
    const auto crossTop = ToPixel(sy - ry / CrossFraction), crossBottom = ToPixel(sy + ry / CrossFraction);
    const auto column = ToPixel(sx), row = ToPixel(sy);
    dc.DrawLine(*crossLeft, *row, *crossRight, *row);
    dc.DrawLine(*column, *crossTop, *column, *crossBottom);
}

wxImage ScaleRasterToImage(Raster2DAbstract& raster, int width, int height)
{
    if (width <= 0 || height <= 0 || !HasPicture(raster))
        return {};
    wxImage image(width, height, false);
    if (!image.IsOk())
        return {};
    ScaleRasterRows<wxImagePixelFormat>(raster, width, height, image.GetData(),
        static_cast<ptrdiff_t>(width) * wxImagePixelFormat::SizePixel);
    return image;
}

void RasterToBitmap(Raster2DAbstract* raster, wxBitmap& bitmap, int width, int height)
{
    if (!raster || width <= 0 || height <= 0 || !HasPicture(*raster)) {
        bitmap = wxNullBitmap;
        return;
    }
    if (!Reusable(bitmap, width, height))
        bitmap = wxBitmap(width, height, PaintDepth);
    if (bitmap.IsOk() && ScaleRasterIntoBitmap(*raster, bitmap))
        return;
    const wxImage image = ScaleRasterToImage(*raster, width, height);
    bitmap = image.IsOk() ? wxBitmap(image, PaintDepth) : wxNullBitmap;
}

wxBEGIN_EVENT_TABLE(CameraPreview, wxPanel) EVT_PAINT(CameraPreview::OnPaint)
    EVT_MOUSE_EVENTS(CameraPreview::OnMouse) wxEND_EVENT_TABLE()

        CameraPreview::CameraPreview(wxWindow* parent, CameraTool* tool)
    : wxPanel(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize,
        wxRAISED_BORDER | wxCLIP_CHILDREN | wxTAB_TRAVERSAL, "panel")
    , BallMarker(std::make_unique<CircRTShape>(tool ? &tool->X : nullptr, tool ? &tool->Y : nullptr))
    , PositionMarker(std::make_unique<CircRTShape>(&GlobalCamRtExec().MarkerX, &GlobalCamRtExec().MarkerY))
    , Tool(tool)
    , Raster(MakeRaster2DRGB(Rgb8Code, 1, 1))
    , Filtered(MakeRaster2DRGB(Rgb8Code, 1, 1))
    , Black(NamedColour("BLACK"))
    , Background(NamedColour("BLACK"))
    , Yellow(NamedColour("YELLOW"))
    , GridPen(DefaultGridPen())
{
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    KeepThemeAttributes(*this);
    for (Grid* grid : {static_cast<Grid*>(&GridV), static_cast<Grid*>(&GridH)}) {
        grid->Transform = &Transform;
        grid->Lines = PreviewGridLines;
        grid->Pen = GridPen;
    }
    BallMarker->Radius = MarkerRadius;
    BallMarker->Transform = &Transform;
    BallMarker->Colour = Yellow;
    BallMarker->BrushStyle = wxBRUSHSTYLE_TRANSPARENT;
    PositionMarker->Radius = MarkerRadius;
    PositionMarker->Transform = &Transform;
    PositionMarker->Colour = NamedColour("RED");
    PositionMarker->Cross = true;

    // Installing the handlers twice only logs duplicates; one panel installs them for all.
    if (!wxImage::FindHandler(wxBITMAP_TYPE_CUR))
        wxInitAllImageHandlers();
    wxCursor cursor;
    if (LoadCursorSearch(CursorName, &cursor))
        SetCursor(cursor);
    else
        wxMessageBox(_("Error occured camera cursor loading!"), "CameraPreviewCameraPreview::constructor()",
            wxOK | wxICON_INFORMATION, this);
}

CameraPreview::~CameraPreview() = default;

bool CameraPreview::UpdateImage(bool release)
{
    if (!Tool || !Tool->Device)
        return false;
    CameraDevice& device = *Tool->Device;
    if (!Raster || Raster->UsageCount.load() >= UsageWriteMark) {
        if (release)
            device.ReleaseFrame();
        return false;
    }
    DeviceFrame frame = TakeFrame(device);
    if (!frame.sample)
        return false;
    const int64_t needed = static_cast<int64_t>(device.GetBitsPerPixel())
        * std::abs(int64_t {device.GetWidth()}) * std::abs(int64_t {device.GetHeight()}) / CHAR_BIT;
    bool releasePending = release;
    auto failure = [&] {
        if (releasePending)
            device.ReleaseFrame();
        return false;
    };
    if (frame.length <= 0 || !frame.bytes || frame.length < needed) {
        frame.sample.Reset();
        return failure();
    }

    ::Ref<Raster2DAbstract> converted(Raster.get());
    // A raster of the wrong kind is replaced only when nobody but this panel holds it.
    auto replaceWhenSole = [&](auto make) {
        if (converted->UsageCount.load() != 2)
            return;
        Raster2DAbstract* fresh = make();
        if (!fresh)
            return;
        Raster.reset(fresh);
        converted.reset(fresh);
    };
    ConvertMode mode;
    switch (ViewMode) {
    case ViewColour:
        if (converted->GetChannels() != 3)
            replaceWhenSole([] { return MakeRaster2DRGB(Rgb8Code, 0, 0); });
        mode = ConvertColour;
        break;
    case ViewThreshold:
    case ViewGrey: {
        if (converted->GetChannels() != 1)
            replaceWhenSole([] { return MakeRaster2D(Grey8Code, 0, 0); });
        const bool grey8 = converted->GetChannels() == 1;
        if (ViewMode == ViewThreshold)
            mode = grey8 ? ConvertThreshold8 : ConvertThreshold24;
        else
            mode = grey8 ? ConvertGrey8 : ConvertGrey24;
        break;
    }
    default:
        frame.sample.Reset();
        return failure();
    }
    if (Crop)
        mode |= ConvertCentreSquare;

    Tool->ConvertFrame(converted.get(), mode, FlipV != 0, FlipH != 0, frame.bytes, frame.length);
    frame.sample.Reset();
    if (release) {
        device.ReleaseFrame();
        releasePending = false;
    }
    if (!Smooth(*converted))
        return failure();
    Dirty = true;
    return true;
}

bool CameraPreview::Smooth(Raster2DAbstract& converted)
{
    const uint32_t width = converted.Size, height = converted.Rows;
    if (width == 0 || height == 0 || !Filtered)
        return false;
    if (Filtered->UsageCount.load() != 1)
        return true; // somebody else holds the average: no smoothing this time
    ::Ref<Raster2DAbstract> average(Filtered.get());
    if (!Filter) {
        if (WriteMark mark(*average); mark)
            average->FreeRows();
        return true;
    }
    bool fresh = false;
    if (average->GetChannels() != converted.GetChannels()) {
        Raster2DAbstract* made = MakeSmoothingRaster(converted, width, height);
        Filtered.reset(made);
        average.reset(made);
        if (!made)
            return false;
        fresh = true; // a new raster holds no frame yet: the first one is copied
    }
    if (average->Rows == 0 || !average->RowData)
        fresh = true;
    if (average->Size != width || average->Rows != height) {
        WriteMark mark(*average);
        if (!mark)
            return true;
        average->AllocRows(width, height);
        fresh = true;
        if (average->Rows != height || average->Size != width)
            return true; // allocation failed; the rows stay empty
    }
    ReadMark source(converted);
    WriteMark target(*average);
    if (!source || !target)
        return true;
    const uint64_t bytes = std::min(RowBytes(converted), RowBytes(*average));
    for (uint32_t y = 0; y < height; ++y) {
        const uint8_t* in = converted.GetRow(y);
        uint8_t* out = average->GetRow(y);
        if (!in || !out)
            continue;
        if (fresh)
            std::memcpy(out, in, bytes);
        else
            for (uint64_t i = 0; i < bytes; ++i)
                out[i] = static_cast<uint8_t>((out[i] + in[i]) >> 1);
    }
    return true;
}

void CameraPreview::CopyImage(Raster2DAbstract* source)
{
    ::Ref<Raster2DAbstract> target(Filter ? Filtered.get() : Raster.get());
    if (target && target.get() != source) {
        ::Ref<Raster2DAbstract> held(source);
        WriteMark mark(*target);
        if (mark) {
            if (!source) {
                target->FreeRows();
            } else if (ReadMark reading(*source); reading) {
                target->AllocRows(source->Size, source->Rows);
                // Line to line, so a picture of another kind keeps its colours (grey gives
                // R = G = B); a raw row write would only shift sample values.
                for (uint32_t y = 0; y < source->Rows && y < target->Rows; ++y)
                    if (Raster1DAbstract* line = target->SelectRow(y))
                        line->SetLine(source->SelectRow(y));
            }
        }
    }
    Dirty = true;
}

int CameraPreview::TakeFrameCount()
{
    if (!Tool || !Tool->Device)
        return 0;
    return Tool->Device->FrameCount.exchange(0);
}

void CameraPreview::BindBallMarker()
{
    const CamRtExec& context = GlobalCamRtExec();
    if (context.ResultX && context.ResultY) {
        BallMarker->X = context.ResultX;
        BallMarker->Y = context.ResultY;
    } else {
        BallMarker->X = ToolX();
        BallMarker->Y = ToolY();
    }
}

void CameraPreview::SetFrameNotice(std::function<void()> notice)
{
    if (Tool && Tool->Device)
        Tool->Device->SetFrameNotice(std::move(notice));
}

Point* CameraPreview::ToolX() const
{
    return Tool ? &Tool->X : nullptr;
}

Point* CameraPreview::ToolY() const
{
    return Tool ? &Tool->Y : nullptr;
}

uint8_t* CameraPreview::FirstRow() const
{
    return Raster ? Raster->GetRow(0) : nullptr;
}

void CameraPreview::DropSmoothing()
{
    if (!Filtered)
        return;
    if (WriteMark mark(*Filtered); mark)
        Filtered->FreeRows();
}

void CameraPreview::ResetMarker()
{
    CamRtExec& context = GlobalCamRtExec();
    context.MarkerX.Set(0.0);
    context.MarkerY.Set(0.0);
    Refresh(false);
}

void CameraPreview::SetPreviewBackground(const wxColour& colour)
{
    Background = colour.IsOk() ? colour : Black;
}

void CameraPreview::SetBallColour(const wxColour& colour)
{
    BallMarker->Colour = colour.IsOk() ? colour : Yellow;
}

void CameraPreview::SetGridPen(const wxPen& pen)
{
    GridV.Pen = GridH.Pen = pen.IsOk() ? pen : GridPen;
}

void CameraPreview::PrepareMarkerDC(wxDC& dc) const
{
    dc.SetPen(wxPen(NamedColour("BLUE"), MarkerDCPenWidth, wxPENSTYLE_SOLID));
    dc.SetBrush(wxBrush(Background, wxBRUSHSTYLE_SOLID));
}

void CameraPreview::PrepareBitmap(const wxSize& size)
{
    RebuildBitmapWhenDue(size);
    SetViewTransform(size);
}

void CameraPreview::RebuildBitmapWhenDue(const wxSize& size)
{
    const int width = size.GetWidth(), height = size.GetHeight();
    if (Bitmap.IsOk() && !Dirty && Bitmap.GetSize() != size)
        Dirty = true;
    // A collapsed panel has nothing to scale to; the bitmap is rebuilt once it has a size.
    if (!Dirty || width <= 0 || height <= 0)
        return;
    ::Ref<Raster2DAbstract> source(Filter ? Filtered.get() : Raster.get());
    if (!source)
        return;
    ReadMark reading(*source);
    if (!reading)
        return; // being rewritten: the old bitmap stays and the next paint tries again
    RasterToBitmap(source.get(), Bitmap, width, height);
    pictureSize_
        = Bitmap.IsOk() ? wxSize(static_cast<int>(source->Size), static_cast<int>(source->Rows)) : wxSize();
    Dirty = false;
}

void CameraPreview::SetViewTransform(const wxSize& size)
{
    // The ball's position -1 .. 1 spans the picture from edge to edge, as the search measured it
    // in the shown frame; its centre is a frame pixel, drawn half a frame pixel further on. The
    // ball is found in the camera's own frame: the marker is mirrored as the picture is.
    const double width = size.GetWidth(), height = size.GetHeight();
    const bool picture = ShowsBitmap() && pictureSize_.GetWidth() > 0 && pictureSize_.GetHeight() > 0;
    const double halfX = picture ? width / pictureSize_.GetWidth() / 2 : 0.0;
    const double halfY = picture ? height / pictureSize_.GetHeight() / 2 : 0.0;
    Transform.X = {-1.0, 1.0, FlipH ? width - halfX : halfX, FlipH ? -halfX : width + halfX};
    Transform.Y = {1.0, -1.0, FlipV ? height - halfY : halfY, FlipV ? -halfY : height + halfY};
}

void CameraPreview::SetStreamStopped(bool stopped)
{
    streamStopped_ = stopped;
    Refresh(false);
}

void CameraPreview::DrawPicture(wxDC& dc)
{
    if (ShowsBitmap()) {
        dc.DrawBitmap(Bitmap, 0, 0, false);
    } else {
        dc.SetBackground(wxBrush(Black, wxBRUSHSTYLE_SOLID));
        dc.Clear();
        GridV.Draw(dc);
        GridH.Draw(dc);
    }
    BallMarker->Draw(dc);
    if (streamStopped_)
        DrawStoppedBand(dc);
}

void CameraPreview::DrawStoppedBand(wxDC& dc) const
{
    const wxString text = _("Camera stopped");
    const wxSize size = dc.GetSize();
    const wxSize extent = dc.GetTextExtent(text);
    const int height = extent.y * StoppedBandLines;
    dc.SetPen(*wxTRANSPARENT_PEN);
    dc.SetBrush(wxBrush(wxColour(StoppedBandRed, 0, 0)));
    dc.DrawRectangle(0, (size.y - height) / 2, size.x, height);
    dc.SetTextForeground(*wxWHITE);
    dc.DrawText(text, (size.x - extent.x) / 2, (size.y - extent.y) / 2);
}

void CameraPreview::PaintOnto(wxDC& dc, const wxSize& size)
{
    PrepareBitmap(size);
    DrawPicture(dc);
}

void CameraPreview::OnPaint(wxPaintEvent&)
{
    PrepareBitmap(GetClientSize());
    if (ShowsBitmap()) {
        wxPaintDC dc(this);
        DrawPicture(dc);
    } else {
        wxBufferedPaintDC dc(this);
        DrawPicture(dc);
    }
}

void CameraPreview::OnMouse(wxMouseEvent&)
{
}
