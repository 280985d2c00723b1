/*
 * Finds a bright ball in each camera frame and publishes its position. Execute calls SearchBall,
 * which takes the device frame, checks its length against the mode, thresholds it into Image
 * through ConvertFrame (which records LastWidth and LastHeight) and hands over to SearchImage.
 * SearchImage tries start points on a 5-pixel grid: first in a window around a predicted centre
 * when the previous frame found the ball, then over the whole image. FoundLast, LastCentreX/Y and
 * PredictedX/Y carry this tracking state from one frame to the next.
 */
#include "camera/CameraTool.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <climits>
#include <cstdio>
#include <cstdlib>

#include "camera/DeviceFrame.h"

namespace {

// The run limits are proportional to the frame width, 480 pixels being the reference.
constexpr int64_t ReferenceWidth = 480;
// At width 640 these give minRun 16, halfWindow 80 and maxRun 100; integer division truncates, so
// maxRun at width 500 is 78.
constexpr int64_t MinRunAtReference = 12;
constexpr int64_t HalfWindowAtReference = 60;
constexpr int64_t MaxRunAtReference = 75;
constexpr int64_t GapAtReference = 2;
constexpr int GridStep = 5; // start points sit on a 5 x 5 pixel grid

// Quiet NaN with every payload bit set: the "no ball" value.
constexpr uint64_t NoBallBits = 0x7FFF'FFFF'FFFF'FFFF;

constexpr int PointX = 0;
constexpr int PointY = 1;
constexpr int PointThreshold = 2;

struct SearchLimits {
    int minRun;
    int halfWindow;
    int maxRun;
    int gap;
};

SearchLimits LimitsForWidth(int width)
{
    const auto scaled
        = [width](int64_t atReference) { return static_cast<int>(atReference * width / ReferenceWidth); };
    // The gap limit never goes below 2: widths up to 480 keep it and wider ones scale it, so 640
    // gives 2 and 960 gives 4.
    return {scaled(MinRunAtReference), scaled(HalfWindowAtReference), scaled(MaxRunAtReference),
        width <= ReferenceWidth ? static_cast<int>(GapAtReference) : scaled(GapAtReference)};
}

// The thresholded image with reads outside it giving "unset".
class SetPixels {
public:
    explicit SetPixels(const Raster2DAbstract& image)
        : rows_(image.RowData)
        , width_(static_cast<int>(image.Size))
        , height_(static_cast<int>(image.Rows))
    {
    }
    int Width() const { return width_; }
    int Height() const { return height_; }
    bool IsSet(int x, int y) const
    {
        return x >= 0 && y >= 0 && x < width_ && y < height_ && rows_[y][x] != 0;
    }

private:
    const uint8_t* const* rows_;
    int width_;
    int height_;
};

enum class StepKind { On, Neutral, Gap };

// A step along a scan line at (x, y); (acrossX, acrossY) points to the neighbours across it.
StepKind ClassifyStep(const SetPixels& pixels, int x, int y, int acrossX, int acrossY)
{
    if (pixels.IsSet(x, y))
        return StepKind::On;
    // An unset pixel with a set neighbour across the line is neutral: it neither extends nor
    // breaks the run.
    if (pixels.IsSet(x - acrossX, y - acrossY) || pixels.IsSet(x + acrossX, y + acrossY))
        return StepKind::Neutral;
    return StepKind::Gap;
}

// Only consecutive gap steps count: a set pixel resets the count, and a neutral step leaves it as
// it was.
void CountStep(int& gaps, StepKind step)
{
    if (step == StepKind::On)
        gaps = 0;
    else if (step == StepKind::Gap)
        ++gaps;
}

struct Run {
    int start;
    int length; // two more than a solid extent with clear borders
};

// The run through `from` along one axis: backwards while fewer than `gapLimit` gap steps were
// seen (position 0 is never tested), forwards until they were or `limit` is reached.
template <class StepAt> Run MeasureRun(StepAt stepAt, int from, int limit, int gapLimit)
{
    // Example with gapLimit 2, set pixels 10..19 on a clear line, and from 12: the backward loop
    // tests 12 down to 8 and ends with back 7, so start is 9. The forward loop stops after testing
    // 21 with forward 22, giving length 22 - 9 - 2 + 1 = 12 and centre length / 2 + start = 15.
    int gaps = 0;
    int back = from;
    while (gaps < gapLimit && back > 0) {
        CountStep(gaps, stepAt(back));
        --back;
    }
    // back ends one below the last step tested, so after gapLimit consecutive gaps this lands one
    // before the first set pixel; reaching position 0 first gives start gapLimit.
    const int start = back + gapLimit;
    gaps = 0;
    int forward = from;
    while (forward < limit) {
        CountStep(gaps, stepAt(forward));
        ++forward;
        if (gaps >= gapLimit)
            break;
    }
    return {start, forward - start - gapLimit + 1};
}

struct PassArea {
    int x0, x1, y0, y1; // start points x0 <= x < x1, y0 <= y < y1
};

// An area whose bounds are clamped into the image (the last column and row never start).
PassArea ClampedArea(int x0, int x1, int y0, int y1, int width, int height)
{
    // With x1 clamped to width - 1 and the bound exclusive, no start point lies in the last
    // column; a window partly outside the image shrinks to its inside part.
    return {std::clamp(x0, 0, width - 1), std::clamp(x1, 0, width - 1), std::clamp(y0, 0, height - 1),
        std::clamp(y1, 0, height - 1)};
}

struct PassResult {
    int result; // BallFound, BallTooLarge or BallNotFound
    int centreX;
    int centreY;
};

PassResult SearchPass(
    const SetPixels& pixels, const PassArea& area, const SearchLimits& limits, bool& foundLast)
{
    // A too-short run moves on to the next grid point, but a too-large run ends the whole pass at
    // once, so only the first set start point that isn't too short decides the result.
    for (int cy = area.y0; cy < area.y1; cy += GridStep)
        for (int cx = area.x0; cx < area.x1; cx += GridStep) {
            if (!pixels.IsSet(cx, cy))
                continue;
            // It is set for every set start point and cleared again on every rejection, so it ends
            // true only with BallFound; a pass that meets no set pixel leaves it as it was.
            foundLast = true;
            const Run vertical = MeasureRun(
                [&](int y) { return ClassifyStep(pixels, cx, y, 1, 0); }, cy, pixels.Height(), limits.gap);
            if (vertical.length > limits.maxRun) {
                foundLast = false;
                return {BallTooLarge, 0, 0};
            }
            const Run horizontal = MeasureRun(
                [&](int x) { return ClassifyStep(pixels, x, cy, 0, 1); }, cx, pixels.Width(), limits.gap);
            if (horizontal.length > limits.maxRun) {
                foundLast = false;
                return {BallTooLarge, 0, 0};
            }
            // At width 480, minRun 12 means a solid extent of at least 10 pixels.
            if (horizontal.length < limits.minRun || vertical.length < limits.minRun) {
                foundLast = false;
                continue;
            }
            return {
                BallFound, horizontal.length / 2 + horizontal.start, vertical.length / 2 + vertical.start};
        }
    return {BallNotFound, 0, 0};
}

int64_t ModeFrameBytes(const CameraDevice& device)
{
    const int64_t pixels = std::llabs(static_cast<int64_t>(device.GetWidth()) * device.GetHeight());
    return pixels * device.GetBitsPerPixel() / CHAR_BIT;
}

} // namespace

Point* AdDriver::GetPoint(int)
{
    return nullptr;
}

CameraTool::CameraTool()
    : ThresholdPoint(&Threshold)
{
    ResetOutputs();
}

Point* CameraTool::GetPoint(int index)
{
    switch (index) {
    case PointX:
        return &X;
    case PointY:
        return &Y;
    case PointThreshold:
        return &ThresholdPoint;
    default:
        return nullptr;
    }
}

int CameraTool::Execute()
{
    if (!Device)
        return ExecuteNoDevice;
    // A frame-pump step: whatever the device, the conversion or the search throws ends here.
    try {
        int x = 0;
        int y = 0;
        if (!SearchEnabled || SearchBall(&x, &y) != BallFound) {
            ResetOutputs();
        } else {
            // Maps pixels onto -1..1 by the last converted size: x 480 of width 640 gives 0.5, and
            // y 120 of height 480 gives 0.5, since Y grows upwards.
            X.Set(static_cast<double>(2 * x) / LastWidth - 1.0);
            Y.Set(static_cast<double>(-2 * y) / LastHeight + 1.0);
        }
    } catch (...) {
        ResetOutputs();
        return ExecuteFailed;
    }
    return ExecuteDone;
}

int CameraTool::SearchBall(int* x, int* y)
{
    if (!Device)
        return BallNoFrame;
    const DeviceFrame frame = TakeFrame(*Device);
    if (!frame.sample)
        return BallNoFrame;
    // Width x height x bits per pixel of the device's mode is the least length accepted, and it is
    // checked before the conversion reads the bytes.
    if (!frame.bytes || frame.length <= 0 || frame.length < ModeFrameBytes(*Device))
        return BallNoFrame;
    if (!ConvertFrame(&Image, ConvertThreshold8, false, false, frame.bytes, frame.length))
        return BallNoFrame;
    return SearchImage(x, y);
}

int CameraTool::SearchImage(int* x, int* y)
{
    assert(x && y);
    const SetPixels pixels(Image);
    if (!Image.RowData || pixels.Width() <= 0 || pixels.Height() <= 0)
        return BallNoFrame;
    const SearchLimits limits = LimitsForWidth(LastWidth);
    const int w = pixels.Width();
    const int h = pixels.Height();

    // The window pass runs only when the previous search found the ball; clearing FoundLast here
    // means every way out below leaves it false unless a ball is found.
    const bool near = FoundLast;
    FoundLast = false;
    LastCentreX = std::clamp(LastCentreX, 0, w - 1);
    LastCentreY = std::clamp(LastCentreY, 0, h - 1);
    *x = LastCentreX;
    *y = LastCentreY;

    PassResult pass {BallNotFound, 0, 0};
    if (near)
        pass = SearchPass(pixels,
            ClampedArea(PredictedX - limits.halfWindow, PredictedX + limits.halfWindow,
                PredictedY - limits.halfWindow, PredictedY + limits.halfWindow, w, h),
            limits, FoundLast);
    // Only BallNotFound falls back to the whole image; BallTooLarge in the window is final for
    // this frame.
    if (pass.result == BallNotFound)
        pass = SearchPass(pixels, ClampedArea(0, w, 0, h, w, h), limits, FoundLast);
    if (pass.result != BallFound)
        return pass.result;

    // Linear prediction from the last two centres; r limits both axes.
    PredictedX = std::max(std::min(2 * pass.centreX - LastCentreX, w - limits.halfWindow), limits.halfWindow);
    PredictedY = std::max(std::min(2 * pass.centreY - LastCentreY, h - limits.halfWindow), limits.halfWindow);
    // The prediction reads the previous centre before these lines overwrite it: last 100 and new
    // 110 predict 120, which with w 640 and halfWindow 80 stays inside 80..560.
    LastCentreX = pass.centreX;
    LastCentreY = pass.centreY;
    *x = pass.centreX;
    *y = pass.centreY;
    return BallFound;
}

bool CameraTool::ConvertFrame(Raster2DAbstract* destination, ConvertMode mode, bool flipVertical, bool mirror,
    const unsigned char* frame, int64_t length)
{
    if (!Device)
        return false;
    VideoFrameSource source;
    source.Data = frame;
    source.Length = length > 0 ? static_cast<size_t>(length) : 0;
    source.Width = Device->GetWidth();
    source.Height = Device->GetHeight();
    source.BitsPerPixel = Device->GetBitsPerPixel();
    source.FormatCode = Device->FormatCode;
    source.FramePalette = Device->FramePalette;
    source.PlanarChroma = Device->PlanarChroma;
    source.Matrix = Device->Matrix;
    // size carries the previous dimensions in and the converted ones out; they are copied back
    // whether or not the conversion succeeded.
    ConvertedFrameSize size {LastWidth, LastHeight};
    const bool converted
        = ConvertVideoFrame(destination, mode, flipVertical, mirror, source, Threshold, size);
    LastWidth = size.LastWidth;
    LastHeight = size.LastHeight;
    // With PELORIN_FRAME_LOG set, a line for each frame converted, so a script can count the frames
    // flowing from each device.
    static const bool logFrames = std::getenv("PELORIN_FRAME_LOG") != nullptr;
    if (converted && logFrames)
        std::fprintf(stderr, "converted frame: device %p\n", static_cast<const void*>(Device));
    return converted;
}

void CameraTool::ResetOutputs()
{
    const double noBall = std::bit_cast<double>(NoBallBits);
    X.Set(noBall);
    Y.Set(noBall);
}

CamRtExec::~CamRtExec()
{
    Stop();
    ReleaseCamera1();
}

void CamRtExec::OnTimer()
{
    ElapsedMs += Period;
}

void CamRtExec::ReleaseCamera1()
{
    if (!Tool1.Device)
        return;
    ResultX = nullptr;
    ResultY = nullptr;
    ThresholdRef = nullptr;
    Tool1.Device = nullptr;
}

CamRtExec& GlobalCamRtExec()
{
    static CamRtExec context;
    return context;
}
