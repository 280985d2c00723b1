#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "camera/VideoPixelFamilies.h"

class Raster2DAbstract;

// How a camera frame is turned into one of our rasters. The two hexadecimal digits are the NN of
// the converter class names ConvertVideoLine_NN_*.
using ConvertMode = int;
inline constexpr ConvertMode ConvertColour = 0x00; // 24-bit R, G, B
inline constexpr ConvertMode ConvertGrey24 = 0x01; // grey in all three bytes
inline constexpr ConvertMode ConvertThreshold24 = 0x02; // 255 or 0 in all three bytes
inline constexpr ConvertMode ConvertGrey8 = 0x11; // one grey byte per pixel
inline constexpr ConvertMode ConvertThreshold8 = 0x12; // one byte per pixel, 255 or 0
// Added to a mode: only the centre square of a frame wider than high is kept (the raster becomes
// height x height).
inline constexpr ConvertMode ConvertCentreSquare = 0x80;

// The first column of a frame `width` x `height` that its centre square keeps (0 for a frame not
// wider than high); even, so that pixel pairs sharing their chroma stay whole.
constexpr size_t CentreSquareCrop(size_t width, size_t height)
{
    return width > height ? ((width - height) / 2) & ~size_t {1} : 0;
}

// Turns one source line of a camera frame into one destination row. Stateless apart from what
// it was built with, so one object serves every row of a frame; safe from any thread.
class AConvertVideoLine {
public:
    // 1 when the source stores its lines from the bottom of the picture up.
    uint8_t BottomUp = 0;
    // How the colour mode of a YUV source reads its samples.
    YuvMatrix Matrix = YuvMatrix::Bt601Limited;

    virtual ~AConvertVideoLine() = default;
    // Byte offset of source line `line` (0 or more) of a frame `width` (0 or more) pixels wide.
    virtual size_t LineOffset(int line, int width) const = 0;
    // Converts `width` pixels of the source line into the destination row (3 or 1 bytes per
    // pixel by mode); reads no more than LineOffset(1, width) bytes of the source.
    virtual void Convert(unsigned char* destination, const unsigned char* source, int width) const = 0;
};

// Source lines of a fixed number of bytes per pixel, following each other without gaps.
template <size_t BytesPerPixel, uint8_t BottomUpDefault>
class AConvertVideoLineFixed : public AConvertVideoLine {
public:
    AConvertVideoLineFixed() { BottomUp = BottomUpDefault; }
    size_t LineOffset(int line, int width) const override
    {
        return static_cast<size_t>(line) * static_cast<size_t>(width) * BytesPerPixel;
    }
};

using AConvertVideoLine_U8 = AConvertVideoLineFixed<1, 0>;
using AConvertVideoLine_U16 = AConvertVideoLineFixed<2, 0>;
using AConvertVideoLine_U24i = AConvertVideoLineFixed<3, 1>;
using AConvertVideoLine_U32 = AConvertVideoLineFixed<4, 0>;
using AConvertVideoLine_U32i = AConvertVideoLineFixed<4, 1>;
using AConvertVideoLine_U48 = AConvertVideoLineFixed<6, 0>;
using AConvertVideoLine_U64 = AConvertVideoLineFixed<8, 0>;
using AConvertVideoLine_AYUV = AConvertVideoLineFixed<4, 0>;

// v210 lines hold whole blocks of 48 pixels in 128 bytes.
class AConvertVideoLine_V210 : public AConvertVideoLine {
public:
    static constexpr size_t BlockPixels = 48;
    static constexpr size_t BlockBytes = 128;
    size_t LineOffset(int line, int width) const override
    {
        return static_cast<size_t>(line) * ((static_cast<size_t>(width) + BlockPixels - 1) / BlockPixels)
            * BlockBytes;
    }
};

constexpr bool IsThresholdMode(ConvertMode mode)
{
    return mode == ConvertThreshold24 || mode == ConvertThreshold8;
}
constexpr size_t DestinationBytesPerPixel(ConvertMode mode)
{
    return mode < 0x10 ? 3 : 1;
}

// One converter over a source family (camera/internal/VideoPixelFamilies.h) and a mode: the
// family's line routine where it has one for the mode, else a loop over its pixels. Built with
// the threshold in the threshold modes and with the palette for palette families.
template <class Base, class Family, ConvertMode Mode> class VideoLineConverter final : public Base {
    static constexpr bool threshold = IsThresholdMode(Mode);
    static constexpr bool palette = Family::NeedsPalette;

public:
    // What the pixel test compares with: t for luma families, 3t for sums of R, G, B.
    int Threshold = 0;

    VideoLineConverter() requires(!threshold && !palette) { Init(); }
    explicit VideoLineConverter(uint8_t t) requires(threshold && !palette) { Init(t); }
    explicit VideoLineConverter(const uint8_t* linePalette) requires(!threshold && palette)
        : family_(linePalette)
    {
        Init();
    }
    VideoLineConverter(const uint8_t* linePalette, uint8_t t) requires(threshold&& palette)
        : family_(linePalette)
    {
        Init(t);
    }

    void Convert(unsigned char* destination, const unsigned char* source, int width) const override
    {
        const uint32_t count = width > 0 ? static_cast<uint32_t>(width) : 0;
        if constexpr (Mode == ConvertColour && ReadsYuvColour<Family>) {
            Family::YuvColour(destination, source, count, this->Matrix);
        } else if constexpr (ConvertsLines<Family, Mode>) {
            family_.template ConvertLine<Mode>(destination, source, count);
        } else if constexpr (HasRoutine<Family>(Mode)) {
            RoutineOf<Family>(Mode)(destination, source, count);
            if constexpr (threshold)
                ThresholdBytes(destination, count * DestinationBytesPerPixel(Mode), Threshold);
        } else {
            for (uint32_t x = 0; x < count; ++x)
                ConvertPixel(destination, source, x);
        }
    }

private:
    void Init(uint8_t t = 0)
    {
        if constexpr (Family::SourceBottomUp)
            this->BottomUp = 1;
        Threshold = Family::ComparesLuma ? t : 3 * t;
    }

    void ConvertPixel(unsigned char* destination, const unsigned char* source, uint32_t x) const
    {
        uint8_t value;
        if constexpr (Mode == ConvertColour) {
            const PixelRgb8 pixel = family_.Rgb(source, x);
            destination[3 * x] = pixel.r;
            destination[3 * x + 1] = pixel.g;
            destination[3 * x + 2] = pixel.b;
            return;
        } else if constexpr (Family::ComparesLuma) {
            value = family_.Luma(source, x);
            if constexpr (threshold)
                value = value >= Threshold ? 255 : 0;
        } else {
            const PixelRgb8 pixel = family_.Rgb(source, x);
            const int sum = pixel.r + pixel.g + pixel.b;
            if constexpr (threshold)
                value = sum >= Threshold ? 255 : 0;
            else
                value = static_cast<uint8_t>(sum / 3);
        }
        if constexpr (DestinationBytesPerPixel(Mode) == 3) {
            destination[3 * x] = value;
            destination[3 * x + 1] = value;
            destination[3 * x + 2] = value;
        } else {
            destination[x] = value;
        }
    }

    Family family_;
};

// The converters by mode and source family. Grey and threshold views shared by two layouts
// carry a name with x in place of the channels that differ.
using ConvertVideoLine_00_RGB8 = VideoLineConverter<AConvertVideoLine_U8, PaletteFamily, 0x00>;
using ConvertVideoLine_01_RGB8 = VideoLineConverter<AConvertVideoLine_U8, PaletteFamily, 0x01>;
using ConvertVideoLine_02_RGB8 = VideoLineConverter<AConvertVideoLine_U8, PaletteFamily, 0x02>;
using ConvertVideoLine_11_RGB8 = VideoLineConverter<AConvertVideoLine_U8, PaletteFamily, 0x11>;
using ConvertVideoLine_12_RGB8 = VideoLineConverter<AConvertVideoLine_U8, PaletteFamily, 0x12>;
using ConvertVideoLine_00_Gray8 = VideoLineConverter<AConvertVideoLine_U8, Gray8Family, 0x00>;
using ConvertVideoLine_02_Gray8 = VideoLineConverter<AConvertVideoLine_U8, Gray8Family, 0x02>;
using ConvertVideoLine_11_Gray8 = VideoLineConverter<AConvertVideoLine_U8, Gray8Family, 0x11>;
using ConvertVideoLine_12_Gray8 = VideoLineConverter<AConvertVideoLine_U8, Gray8Family, 0x12>;
using ConvertVideoLine_00_RGB565 = VideoLineConverter<AConvertVideoLine_U16, Rgb565Family, 0x00>;
using ConvertVideoLine_01_RGB565 = VideoLineConverter<AConvertVideoLine_U16, Rgb565Family, 0x01>;
using ConvertVideoLine_02_RGB565 = VideoLineConverter<AConvertVideoLine_U16, Rgb565Family, 0x02>;
using ConvertVideoLine_11_RGB565 = VideoLineConverter<AConvertVideoLine_U16, Rgb565Family, 0x11>;
using ConvertVideoLine_12_RGB565 = VideoLineConverter<AConvertVideoLine_U16, Rgb565Family, 0x12>;
using ConvertVideoLine_00_RGB555 = VideoLineConverter<AConvertVideoLine_U16, Rgb555Family, 0x00>;
using ConvertVideoLine_01_RGB555 = VideoLineConverter<AConvertVideoLine_U16, Rgb555Family, 0x01>;
using ConvertVideoLine_02_RGB555 = VideoLineConverter<AConvertVideoLine_U16, Rgb555Family, 0x02>;
using ConvertVideoLine_11_RGB555 = VideoLineConverter<AConvertVideoLine_U16, Rgb555Family, 0x11>;
using ConvertVideoLine_12_RGB555 = VideoLineConverter<AConvertVideoLine_U16, Rgb555Family, 0x12>;
using ConvertVideoLine_00_UYVY = VideoLineConverter<AConvertVideoLine_U16, UyvyFamily, 0x00>;
using ConvertVideoLine_01_UYVY = VideoLineConverter<AConvertVideoLine_U16, UyvyFamily, 0x01>;
using ConvertVideoLine_02_UYVY = VideoLineConverter<AConvertVideoLine_U16, UyvyFamily, 0x02>;
using ConvertVideoLine_11_UYVY = VideoLineConverter<AConvertVideoLine_U16, UyvyFamily, 0x11>;
using ConvertVideoLine_12_UYVY = VideoLineConverter<AConvertVideoLine_U16, UyvyFamily, 0x12>;
using ConvertVideoLine_00_YVYU = VideoLineConverter<AConvertVideoLine_U16, YvyuFamily, 0x00>;
using ConvertVideoLine_00_YUYV = VideoLineConverter<AConvertVideoLine_U16, YuyvFamily, 0x00>;
using ConvertVideoLine_01_YxYx = VideoLineConverter<AConvertVideoLine_U16, YuyvFamily, 0x01>;
using ConvertVideoLine_02_YxYx = VideoLineConverter<AConvertVideoLine_U16, YuyvFamily, 0x02>;
using ConvertVideoLine_11_YxYx = VideoLineConverter<AConvertVideoLine_U16, YuyvFamily, 0x11>;
using ConvertVideoLine_12_YxYx = VideoLineConverter<AConvertVideoLine_U16, YuyvFamily, 0x12>;
using ConvertVideoLine_00_RGB = VideoLineConverter<AConvertVideoLine_U24i, Bgr24Family, 0x00>;
using ConvertVideoLine_01_RGB = VideoLineConverter<AConvertVideoLine_U24i, Bgr24Family, 0x01>;
using ConvertVideoLine_02_RGB = VideoLineConverter<AConvertVideoLine_U24i, Bgr24Family, 0x02>;
using ConvertVideoLine_11_RGB = VideoLineConverter<AConvertVideoLine_U24i, Bgr24Family, 0x11>;
using ConvertVideoLine_12_RGB = VideoLineConverter<AConvertVideoLine_U24i, Bgr24Family, 0x12>;
using ConvertVideoLine_00_ARGB = VideoLineConverter<AConvertVideoLine_U32i, Bgra32Family, 0x00>;
using ConvertVideoLine_01_ARGB = VideoLineConverter<AConvertVideoLine_U32i, Bgra32Family, 0x01>;
using ConvertVideoLine_02_ARGB = VideoLineConverter<AConvertVideoLine_U32i, Bgra32Family, 0x02>;
using ConvertVideoLine_11_ARGB = VideoLineConverter<AConvertVideoLine_U32i, Bgra32Family, 0x11>;
using ConvertVideoLine_12_ARGB = VideoLineConverter<AConvertVideoLine_U32i, Bgra32Family, 0x12>;
using ConvertVideoLine_00_AYUV = VideoLineConverter<AConvertVideoLine_AYUV, AyuvFamily, 0x00>;
using ConvertVideoLine_01_AYUV = VideoLineConverter<AConvertVideoLine_AYUV, AyuvFamily, 0x01>;
using ConvertVideoLine_02_AYUV = VideoLineConverter<AConvertVideoLine_AYUV, AyuvFamily, 0x02>;
using ConvertVideoLine_11_AYUV = VideoLineConverter<AConvertVideoLine_AYUV, AyuvFamily, 0x11>;
using ConvertVideoLine_12_AYUV = VideoLineConverter<AConvertVideoLine_AYUV, AyuvFamily, 0x12>;
using ConvertVideoLine_00_R210 = VideoLineConverter<AConvertVideoLine_U32, R210Family, 0x00>;
using ConvertVideoLine_01_R210 = VideoLineConverter<AConvertVideoLine_U32, R210Family, 0x01>;
using ConvertVideoLine_02_R210 = VideoLineConverter<AConvertVideoLine_U32, R210Family, 0x02>;
using ConvertVideoLine_11_R210 = VideoLineConverter<AConvertVideoLine_U32, R210Family, 0x11>;
using ConvertVideoLine_12_R210 = VideoLineConverter<AConvertVideoLine_U32, R210Family, 0x12>;
using ConvertVideoLine_00_vfA2B10G10R10 = VideoLineConverter<AConvertVideoLine_U32, A2B10G10R10Family, 0x00>;
using ConvertVideoLine_00_vfA2R10G10B10 = VideoLineConverter<AConvertVideoLine_U32, A2R10G10B10Family, 0x00>;
using ConvertVideoLine_01_vfA2x10G10x10 = VideoLineConverter<AConvertVideoLine_U32, A2R10G10B10Family, 0x01>;
using ConvertVideoLine_02_vfA2x10G10x10 = VideoLineConverter<AConvertVideoLine_U32, A2R10G10B10Family, 0x02>;
using ConvertVideoLine_11_vfA2x10G10x10 = VideoLineConverter<AConvertVideoLine_U32, A2R10G10B10Family, 0x11>;
using ConvertVideoLine_12_vfA2x10G10x10 = VideoLineConverter<AConvertVideoLine_U32, A2R10G10B10Family, 0x12>;
using ConvertVideoLine_00_R16G16B16 = VideoLineConverter<AConvertVideoLine_U48, R16G16B16Family, 0x00>;
using ConvertVideoLine_01_x16G16x16 = VideoLineConverter<AConvertVideoLine_U48, R16G16B16Family, 0x01>;
using ConvertVideoLine_02_x16G16x16 = VideoLineConverter<AConvertVideoLine_U48, R16G16B16Family, 0x02>;
using ConvertVideoLine_11_x16G16x16 = VideoLineConverter<AConvertVideoLine_U48, R16G16B16Family, 0x11>;
using ConvertVideoLine_12_x16G16x16 = VideoLineConverter<AConvertVideoLine_U48, R16G16B16Family, 0x12>;
using ConvertVideoLine_00_B16G16R16 = VideoLineConverter<AConvertVideoLine_U48, B16G16R16Family, 0x00>;
using ConvertVideoLine_00_A16R16G16B16 = VideoLineConverter<AConvertVideoLine_U64, A16R16G16B16Family, 0x00>;
using ConvertVideoLine_01_A16x16G16x16 = VideoLineConverter<AConvertVideoLine_U64, A16R16G16B16Family, 0x01>;
using ConvertVideoLine_02_A16x16G16x16 = VideoLineConverter<AConvertVideoLine_U64, A16R16G16B16Family, 0x02>;
using ConvertVideoLine_11_A16x16G16x16 = VideoLineConverter<AConvertVideoLine_U64, A16R16G16B16Family, 0x11>;
using ConvertVideoLine_12_A16x16G16x16 = VideoLineConverter<AConvertVideoLine_U64, A16R16G16B16Family, 0x12>;
using ConvertVideoLine_00_A16B16G16R16 = VideoLineConverter<AConvertVideoLine_U64, A16B16G16R16Family, 0x00>;
using ConvertVideoLine_00_V210 = VideoLineConverter<AConvertVideoLine_V210, V210Family, 0x00>;
using ConvertVideoLine_01_V210 = VideoLineConverter<AConvertVideoLine_V210, V210Family, 0x01>;
using ConvertVideoLine_02_V210 = VideoLineConverter<AConvertVideoLine_V210, V210Family, 0x02>;
using ConvertVideoLine_11_V210 = VideoLineConverter<AConvertVideoLine_V210, V210Family, 0x11>;
using ConvertVideoLine_12_V210 = VideoLineConverter<AConvertVideoLine_V210, V210Family, 0x12>;

// Plane order of planar 4:2:0 frames: which chroma plane follows the luma plane.
enum class ChromaOrder { UFirst, VFirst };

// One camera frame as the device describes it.
struct VideoFrameSource {
    const unsigned char* Data = nullptr; // the frame's bytes (borrowed)
    size_t Length = 0; // bytes at Data
    int Width = 0; // negative: the picture is mirrored
    int Height = 0; // negative: the picture is upside down
    int BitsPerPixel = 0;
    int FormatCode = 0; // VideoFormatCode (camera/MediaSubtypes.h)
    const uint8_t* FramePalette = nullptr; // 256 R, G, B triplets, or null
    ChromaOrder PlanarChroma = ChromaOrder::UFirst; // planar 4:2:0: U plane first (I420) or V (YV12)
    YuvMatrix Matrix = YuvMatrix::Bt601Limited; // how YUV samples become R, G, B
};

// The converter for a frame of this depth and format code in this mode, built with the threshold,
// palette and YUV matrix it needs; null when there is none (the planar formats in colour mode
// included) or memory runs out. The palette, when given, must outlive the converter.
// The routines converters call run the processor's level (cpu/CpuDispatch.h), libyuv's as well:
// the camera library limits libyuv's flags to that level, and again after RestrictCpuFeatures.
std::unique_ptr<AConvertVideoLine> MakeVideoLineConverter(int bitsPerPixel, int formatCode, ConvertMode mode,
    uint8_t threshold, const uint8_t* framePalette, YuvMatrix matrix = YuvMatrix::Bt601Limited);

// Sizes the conversion of a frame reports: the frame's width and height, the width being the
// height when the centre square of a wider frame was asked for.
struct ConvertedFrameSize {
    int LastWidth = 0;
    int LastHeight = 0;
};

// Converts the frame into the destination raster (24 bits per pixel for modes below 0x10, else
// 8), resizing the raster to the frame's size (height x height for the centre square of a wider
// frame) when no reader or writer is at work. Each line lands in the row it shows on, upright as
// the frame's orientation and the options require; the raster is then mirrored as they require.
// YUV frames are read with frame.Matrix. The conversion reads no byte at or past
// frame.Length. `size` receives the frame's size as soon as it is known.
// False, with the raster unchanged, when the frame or destination is missing, the size is not
// positive, the destination has the wrong depth or cannot be given the frame's size now, the
// frame is shorter than the conversion reads, or a writer holds the raster. True otherwise, also
// when no converter exists (rows untouched, flips applied). Runs on any thread; writes rows under
// a read mark.
bool ConvertVideoFrame(Raster2DAbstract* destination, ConvertMode mode, bool flipVertical, bool mirror,
    const VideoFrameSource& frame, uint8_t threshold, ConvertedFrameSize& size);
