#pragma once

// The panel that shows one camera: each new frame converted into a raster (grey, thresholded or
// colour view), an optional running average of the frames, the scaled bitmap that is painted, and
// the ball marker over it. GUI thread; the rasters are shared with other holders (a histogram)
// through their use counts.

#include <functional>
#include <memory>
#include <optional>

#include <wx/brush.h>
#include <wx/colour.h>
#include <wx/event.h>
#include <wx/panel.h>
#include <wx/pen.h>

#include "app/Plotter.h"
#include "app/PreviewBitmap.h"
#include "camera/CameraTool.h"
#include "raster/Raster2D.h"
#include "raster/UsageCount.h"
#include "raster/Point.h"

// A circle of Radius around the position that X and Y hold, through Transform; with Cross also a
// small cross at the centre. Draws nothing without a transform, without X or Y, or when either
// holds NaN.
class CircRTShape : public BaseShape {
public:
    CircRTShape(Point* x, Point* y);
    void Draw(wxDC& dc) override;
    // Whether Draw draws anything.
    bool Visible() const;

    Point* X; // not owned
    Point* Y; // not owned
    double Radius = 0.0;
    ChartTransform* Transform = nullptr; // not owned
    wxBrushStyle BrushStyle = wxBRUSHSTYLE_TRANSPARENT;
    wxColour Colour;
    bool Cross = false;
};

// The preview's view modes.
inline constexpr int ViewNone = 0;
inline constexpr int ViewGrey = 1;
inline constexpr int ViewThreshold = 2;
inline constexpr int ViewColour = 3;
inline constexpr int ViewLoadedImage = 4;

class CameraPreview : public wxPanel {
public:
    // `tool` (may be null) is not owned and must outlive the panel. Shows a message box when the
    // panel's cursor cannot be loaded.
    CameraPreview(wxWindow* parent, CameraTool* tool);
    ~CameraPreview() override;

    // Converts the device's current frame into Raster by the view mode and runs the smoothing.
    // `release` gives the device's held frame back, also on failure. True when a picture was
    // converted; false (old picture kept) without device, with a busy raster, a missing or short
    // frame, or a view mode without conversion.
    bool UpdateImage(bool release);
    // Copies `source` (null: an empty picture) into the raster that painting shows, converted to
    // that raster's depth; marks the bitmap for rebuilding.
    void CopyImage(Raster2DAbstract* source);
    // The device's frame counter since the last call (the counter restarts at 0); 0 without a
    // device.
    int TakeFrameCount();
    // Binds the ball marker to the processing context's result points when it has them;
    // otherwise it stays bound to this panel's camera tool.
    void BindBallMarker();
    // Gives the device `notice` as its frame notice (CameraDevice::SetFrameNotice); nothing
    // without a device.
    void SetFrameNotice(std::function<void()> notice);

    // The ball position points of the tool, or null without a tool.
    Point* ToolX() const;
    Point* ToolY() const;
    // The first row of Raster, or null without rows.
    uint8_t* FirstRow() const;
    Raster2DAbstract* GetRaster() const { return Raster.get(); }
    int GetViewMode() const { return ViewMode; }
    void SetViewMode(int mode) { ViewMode = mode; }
    // Frees the rows of the running average.
    void DropSmoothing();
    // Puts the processing context's marker at 0, 0 and repaints without erasing.
    void ResetMarker();
    // An invalid colour gives black.
    void SetPreviewBackground(const wxColour& colour);
    // An invalid colour gives yellow.
    void SetBallColour(const wxColour& colour);
    // Both grids; an invalid pen gives the default grid pen.
    void SetGridPen(const wxPen& pen);
    // A blue pen of width 3 and a solid brush of the background colour.
    void PrepareMarkerDC(wxDC& dc) const;
    // Marks the picture as the last one of a camera that stopped (a band saying so across it),
    // or takes the mark away; repaints.
    void SetStreamStopped(bool stopped);
    bool StreamStopped() const { return streamStopped_; }
    // Whether the panel has shown a picture: a camera frame converted, or an image copied in.
    bool HasPicture() const { return hasPicture_; }

    // The picture a paint of a client area of `size` draws, onto `dc`.
    void PaintOnto(wxDC& dc, const wxSize& size);
    // Shows a new picture: scales it into Bitmap at the client size now, while the converted frame
    // is still in the processor's caches, and draws it onto the panel at once when the panel is on
    // the screen, without a repaint of the window around it; otherwise, or when the picture looks
    // otherwise than the one of the last whole paint (view, smoothing, flips, centre square), asks
    // for a repaint, which redraws the corners too.
    void ShowNewPicture();

    std::unique_ptr<CircRTShape> BallMarker;
    std::unique_ptr<CircRTShape> PositionMarker; // bound to the context's marker; never painted
    VGrid GridV;
    HGrid GridH;
    CameraTool* const Tool;
    bool Dirty = false;
    PreviewBitmap Bitmap;
    // ::Ref: inside a wx window, Ref names wxObject::Ref.
    ::Ref<Raster2DAbstract> Raster;
    ::Ref<Raster2DAbstract> Filtered;
    int ViewMode = ViewColour;
    int Filter = 0;
    int FlipV = 0;
    int FlipH = 0;
    int Crop = 0;
    ChartTransform Transform;
    wxColour Black;
    wxColour Background;
    wxColour Yellow;
    wxPen GridPen;

private:
    // Rebuilds Bitmap when due and the source is free, then sets the pixel ends of Transform.
    void PrepareBitmap(const wxSize& size);
    void RebuildBitmapWhenDue(const wxSize& size);
    void SetViewTransform(const wxSize& size);
    bool ShowsBitmap() const { return ViewMode > ViewNone && Bitmap.IsOk(); }
    void DrawPicture(wxDC& dc);
    void DrawStoppedBand(wxDC& dc) const;
    // The smoothing step of UpdateImage on the converted raster `converted`; false on failure.
    bool Smooth(Raster2DAbstract& converted);
    void OnPaint(wxPaintEvent& event);
    void OnMouse(wxMouseEvent& event);

    // What decides how a picture looks. The corners of the panel, which a picture drawn at once
    // leaves to the theme's border, keep the picture of the last whole paint: a picture of another
    // look is painted whole.
    struct Look {
        int viewMode, filter, flipV, flipH, crop;
        bool operator==(const Look&) const = default;
    };
    Look CurrentLook() const { return {ViewMode, Filter, FlipV, FlipH, Crop}; }

    wxSize pictureSize_; // the raster size Bitmap shows; empty without a picture
    bool streamStopped_ = false;
    bool hasPicture_ = false;
    Look rasterLook_ {}; // the look of the picture in the rasters
    std::optional<Look> bitmapLook_; // ... in Bitmap
    std::optional<Look> paintedLook_; // ... painted last by a whole paint

    wxDECLARE_EVENT_TABLE();
};
