/*
 * Turns camera frames into a picture on a panel. UpdateImage takes the device's frame, converts it
 * into Raster as the view mode asks, and Smooth can average it into Filtered. CopyImage writes an
 * outside raster into the raster being shown instead. Each of these sets Dirty and records the
 * picture's look. Painting goes through PrepareBitmap: it scales whichever raster Filter picks
 * into Bitmap and fits the -1 .. 1 chart transform to it, and then DrawPicture draws the bitmap
 * (or a grid), the ball marker and the stopped band. Both rasters are shared with other holders,
 * so every write or read waits on their usage counts and marks, and is skipped when the raster is
 * busy.
 */
#include "app/CameraPreview.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <cairo.h>

#include <wx/cursor.h>
#include <wx/dcbuffer.h>
#include <wx/dcclient.h>
#include <wx/dcgraph.h>
#include <wx/graphics.h>
#include <wx/image.h>
#include <wx/intl.h>
#include <wx/msgdlg.h>
#include <wx/utils.h>

#include "camera/CameraDevice.h"
#include "camera/DeviceFrame.h"
#include "camera/VideoLineConverters.h"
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
constexpr char CursorName[] = "needle.cur";
// The band across a stopped camera's picture: its red (no green or blue) and its height in text lines.
constexpr unsigned char StoppedBandRed = 112;
constexpr int StoppedBandLines = 2;
// How far the panel's rounded border reaches into each corner of the client area.
constexpr int BorderCornerPixels = 4;

wxPen DefaultGridPen()
{
    return wxPen(NamedColour("WHITE"), GridPenWidth, wxPENSTYLE_DOT);
}

// Bytes of one row, rounded up to whole bytes: 24 bits by 5 pixels gives (120 + 7) / 8 = 15, and 1
// bit by 10 pixels gives 17 / 8 = 2.
uint64_t RowBytes(const Raster2DAbstract& raster)
{
    return (static_cast<uint64_t>(std::abs(raster.GetBitsPerPixel())) * raster.Size + CHAR_BIT - 1)
        / CHAR_BIT;
}

// The raster the smoothing keeps for a converted raster of this kind; null when there is no such
// depth or memory runs out.
Raster2DAbstract* MakeSmoothingRaster(const Raster2DAbstract& converted, uint32_t width, uint32_t height)
{
    // A three-channel raster is given a colour code of its bits per channel, so 24 bits make
    // channels of 8. Any other raster is given a grey code of its whole depth. A code beyond the
    // largest known one gives no raster.
    const int bits = converted.GetBitsPerPixel();
    if (converted.GetChannels() == 3) {
        const int code = ColourCode(bits / 3);
        return code <= LargestColourCode ? MakeRaster2DRGB(code, width, height) : nullptr;
    }
    const int code = GreyCode(bits);
    return code <= LargestGreyCode ? MakeRaster2D(code, width, height) : nullptr;
}

} // namespace

CircRTShape::CircRTShape(Point* x, Point* y)
    : X(x)
    , Y(y)
    , Colour(NamedColour("YELLOW"))
{
}

bool CircRTShape::Visible() const
{
    // Every link the drawing needs must be present, and a NaN coordinate hides the marker instead
    // of drawing it at a junk place.
    return Enabled && X && Y && Transform && !std::isnan(X->Get()) && !std::isnan(Y->Get());
}

void CircRTShape::Draw(wxDC& dc)
{
    if (!Visible())
        return;
    dc.SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);
    dc.SetBrush(wxBrush(Colour, BrushStyle));
    dc.SetPen(wxPen(Colour, MarkerPenWidth, wxPENSTYLE_SOLID));
    const double x = X->Get(), y = Y->Get();
    const LinearMap& xMap = Transform->X;
    const LinearMap& yMap = Transform->Y;
    const double sx = xMap.Map(x), sy = yMap.Map(y);
    // The radius is the mapped distance from 0 to Radius, so only the map's scale counts and not
    // its offset. If -1 .. 1 maps onto 0 .. 400, a Radius of 0.1 gives 20 pixels, and the cross
    // arms get 20 / 4 = 5.
    const double rx = std::fabs(xMap.Map(Radius) - xMap.Map(0)),
                 ry = std::fabs(yMap.Map(Radius) - yMap.Map(0));
    const auto left = ToPixel(sx - rx), top = ToPixel(sy - ry), width = ToPixel(2 * rx),
               height = ToPixel(2 * ry);
    // A coordinate that ToPixel cannot turn into a pixel leaves the marker undrawn for this paint.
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
    // The paint handler draws every pixel itself, so wx gives no background erase that would
    // flicker.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    KeepThemeAttributes(*this);
    // Both grids share the panel's Transform, so SetViewTransform moves them together with the
    // markers.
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

// The order matters. The busy check comes before a frame is taken, the frame size is checked
// against width × height × bits (640 × 480 at 24 bits needs 921600 bytes), the raster kind is
// fitted to the mode, the frame is converted, it is given back, and only then is it smoothed.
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
    // Once the frame has been given back, releasePending is cleared, so a smoothing failure cannot
    // give it back a second time.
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
        // The count 2 stands for this panel's Raster plus the local converted. If the raster is
        // shared or allocation fails, the old raster stays in place and the mode below is chosen
        // to suit it.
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
        // A grey view on a three-channel raster that could not be replaced uses the 24-bit grey or
        // threshold conversion, which writes grey into the colour raster.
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
    // The centre-square request is a flag ORed onto the conversion mode, not a mode of its own.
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
    // Records how this picture looks, so that ShowNewPicture can tell whether the last whole paint
    // showed the same look.
    rasterLook_ = CurrentLook();
    hasPicture_ = true;
    Dirty = true;
    return true;
}

bool CameraPreview::Smooth(Raster2DAbstract& converted)
{
    const uint32_t width = converted.Size, height = converted.Rows;
    if (width == 0 || height == 0 || !Filtered)
        return false;
    // The check comes before the local reference is taken, so 1 means Filtered is held only by
    // this panel.
    if (Filtered->UsageCount.load() != 1)
        return true; // somebody else holds the average: no smoothing this time
    ::Ref<Raster2DAbstract> average(Filtered.get());
    // With filtering off, the average's rows are freed, so a later switch back on starts from a
    // fresh copy and not from an old frame.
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
    // An average without rows has nothing to blend with, so the frame is copied.
    if (average->Rows == 0 || !average->RowData)
        fresh = true;
    if (average->Size != width || average->Rows != height) {
        WriteMark mark(*average);
        if (!mark)
            return true;
        average->AllocRows(width, height);
        fresh = true;
        // A raster that still has the old size after AllocRows means allocation failed. That is
        // not an error for UpdateImage, and the picture simply goes unsmoothed.
        if (average->Rows != height || average->Size != width)
            return true; // allocation failed; the rows stay empty
    }
    ReadMark source(converted);
    WriteMark target(*average);
    if (!source || !target)
        return true;
    // The smaller row length keeps both the read and the write inside their rows when the depths
    // differ.
    const uint64_t bytes = std::min(RowBytes(converted), RowBytes(*average));
    for (uint32_t y = 0; y < height; ++y) {
        const uint8_t* in = converted.GetRow(y);
        uint8_t* out = average->GetRow(y);
        if (!in || !out)
            continue;
        // Each byte becomes the mean of the old average and the new frame, for example (100 + 50)
        // >> 1 = 75. Older frames thus fade by half at each step.
        if (fresh)
            std::memcpy(out, in, bytes);
        else
            for (uint64_t i = 0; i < bytes; ++i)
                out[i] = static_cast<uint8_t>((out[i] + in[i]) >> 1);
    }
    return true;
}

// The target is chosen by Filter in the same way as in RebuildBitmapWhenDue, so the copied picture
// is the one that gets shown.
void CameraPreview::CopyImage(Raster2DAbstract* source)
{
    ::Ref<Raster2DAbstract> target(Filter ? Filtered.get() : Raster.get());
    // Copying a raster onto itself is skipped. held keeps source referenced while it is read.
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
    // Dirty and the look are set even when the copy was skipped because the target was busy or was
    // the source, so the bitmap is rebuilt from whatever the raster holds.
    if (source && source->Rows > 0)
        hasPicture_ = true;
    rasterLook_ = CurrentLook();
    Dirty = true;
}

int CameraPreview::TakeFrameCount()
{
    if (!Tool || !Tool->Device)
        return 0;
    // exchange reads the count and resets it to 0 in one atomic step, so frames counted between a
    // separate read and reset are not lost.
    return Tool->Device->FrameCount.exchange(0);
}

void CameraPreview::BindBallMarker()
{
    const CamRtExec& context = GlobalCamRtExec();
    // Both result points are needed. With only one of them, the marker stays on the tool's own X
    // and Y.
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
    // Black and Yellow are only fallbacks, kept so that an invalid colour still leaves a usable
    // one.
    Background = colour.IsOk() ? colour : Black;
}

void CameraPreview::SetBallColour(const wxColour& colour)
{
    BallMarker->Colour = colour.IsOk() ? colour : Yellow;
}

void CameraPreview::SetGridPen(const wxPen& pen)
{
    // GridPen is never changed here, so it stays the constructor's default pen.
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
    // A change of client size forces a rebuild even for an unchanged picture, because the bitmap
    // is scaled to the client size.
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
    bitmapLook_ = rasterLook_;
    // SetViewTransform uses the raster size to find half a frame pixel. A failed conversion leaves
    // it empty, and with it no offset.
    pictureSize_
        = Bitmap.IsOk() ? wxSize(static_cast<int>(source->Size), static_cast<int>(source->Rows)) : wxSize();
    Dirty = false;
}

void CameraPreview::SetViewTransform(const wxSize& size)
{
    // The ball's position -1 .. 1 spans the camera's whole frame from edge to edge, as the search
    // measured it; its centre is a frame pixel, drawn half a frame pixel further on. The ball is
    // found in the camera's own frame: the marker is mirrored as the picture is, and a centre
    // square shows the frame's middle columns across the panel.
    const double width = size.GetWidth(), height = size.GetHeight();
    const bool picture = ShowsBitmap() && pictureSize_.GetWidth() > 0 && pictureSize_.GetHeight() > 0;
    // Half a frame pixel on screen: a 400-pixel client showing 200 frame columns gives halfX = 400
    // / 200 / 2 = 1.
    const double halfX = picture ? width / pictureSize_.GetWidth() / 2 : 0.0;
    const double halfY = picture ? height / pictureSize_.GetHeight() / 2 : 0.0;
    double left = 0.0, right = width; // where the frame's left and right edges fall, unmirrored
    if (Crop && Tool && Tool->Device) {
        const size_t frameWidth = static_cast<size_t>(std::abs(int64_t {Tool->Device->GetWidth()}));
        const size_t frameHeight = static_cast<size_t>(std::abs(int64_t {Tool->Device->GetHeight()}));
        // Only a frame wider than it is tall is cropped. Its height then spans the panel, so the
        // whole frame reaches beyond both sides, and left is the negative screen width of the
        // columns cut away on the left.
        if (frameWidth > frameHeight) {
            const double scale = width / static_cast<double>(frameHeight);
            left = -scale * static_cast<double>(CentreSquareCrop(frameWidth, frameHeight));
            right = left + scale * static_cast<double>(frameWidth);
        }
    }
    // Mirroring maps each frame edge to width minus its unmirrored place, so -1 lands at the
    // right-hand end.
    Transform.X = FlipH ? LinearMap {-1.0, 1.0, width - left - halfX, width - right - halfX}
                        : LinearMap {-1.0, 1.0, left + halfX, right + halfX};
    // The Y axis points up: +1 maps to the top and -1 to the bottom, each shifted by half a frame
    // pixel. FlipV swaps the ends.
    Transform.Y = {1.0, -1.0, FlipV ? height - halfY : halfY, FlipV ? -halfY : height + halfY};
}

void CameraPreview::SetStreamStopped(bool stopped)
{
    streamStopped_ = stopped;
    Refresh(false);
}

void CameraPreview::DrawPicture(wxDC& dc)
{
    // The grid stands in for a missing picture, either when the view mode is ViewNone or when
    // there is no valid bitmap.
    if (ShowsBitmap()) {
        Bitmap.Draw(dc);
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
    // The band is two text lines high and centred vertically. A 15-pixel line gives a 30-pixel
    // band from (h − 30) / 2.
    const int height = extent.y * StoppedBandLines;
    dc.SetPen(*wxTRANSPARENT_PEN);
    dc.SetBrush(wxBrush(wxColour(StoppedBandRed, 0, 0)));
    dc.DrawRectangle(0, (size.y - height) / 2, size.x, height);
    dc.SetTextForeground(*wxWHITE);
    dc.DrawText(text, (size.x - extent.x) / 2, (size.y - extent.y) / 2);
}

void CameraPreview::ShowNewPicture()
{
    const wxSize size = GetClientSize();
    PrepareBitmap(size);
    // Drawing outside a paint event reaches the screen only on X11; elsewhere the picture waits
    // for a repaint.
    static const bool drawsAtOnce = wxGetDisplayInfo().type == wxDisplayX11;
    std::unique_ptr<wxGraphicsContext> context(
        drawsAtOnce && IsShownOnScreen() ? wxGraphicsContext::Create(this) : nullptr);
    auto* cairo = context ? static_cast<cairo_t*>(context->GetNativeContext()) : nullptr;
    // Anything it cannot draw directly falls back to a full repaint with erase: no bitmap, no
    // cairo context, or a look other than the last whole paint's.
    if (!ShowsBitmap() || !cairo || paintedLook_ != bitmapLook_) {
        Refresh(true);
        return;
    }
    // The theme's rounded border reaches into the corners of the client area and is drawn over
    // the picture: drawn at once, the picture leaves the corners to the border.
    const int corner = std::min({BorderCornerPixels, size.x / 2, size.y / 2});
    cairo_rectangle(cairo, corner, 0, size.x - 2 * corner, size.y);
    cairo_rectangle(cairo, 0, corner, corner, size.y - 2 * corner);
    cairo_rectangle(cairo, size.x - corner, corner, corner, size.y - 2 * corner);
    cairo_clip(cairo);
    // A bitmap alone is drawn straight through cairo. The marker or the band needs wx drawing, so
    // a wxGCDC is wrapped around the same clipped context.
    if (!BallMarker->Visible() && !streamStopped_) {
        Bitmap.Draw(cairo);
        return;
    }
    wxGCDC dc(context.release()); // takes the context over
    DrawPicture(dc);
}

void CameraPreview::PaintOnto(wxDC& dc, const wxSize& size)
{
    PrepareBitmap(size);
    DrawPicture(dc);
}

void CameraPreview::OnPaint(wxPaintEvent&)
{
    PrepareBitmap(GetClientSize());
    // Records the look of the last whole paint, which also covers the corners that ShowNewPicture
    // leaves to the border.
    paintedLook_ = bitmapLook_;
    if (ShowsBitmap()) {
        wxPaintDC dc(this);
        DrawPicture(dc);
    } else {
        // Without a bitmap the panel is cleared and the grid is drawn over it, so this goes
        // through a buffer and only the finished image reaches the screen.
        wxBufferedPaintDC dc(this);
        DrawPicture(dc);
    }
}

void CameraPreview::OnMouse(wxMouseEvent&)
{
}
