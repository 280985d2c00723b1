#include "raster/ImageFrame.h"

#include <new>
#include <utility>

#include "raster/Palette.h"
#include "raster/PixelCode.h"
#include "raster/Raster2D.h"
#include "raster/UsageCount.h"

namespace {

constexpr uint32_t DepthMask = 0xFF; // type: bits per sample or per channel
constexpr uint32_t ColourTypeMask = 0x300; // type: any of these bits asks for colour
constexpr int TrueColourChannels = 3;
constexpr int TrueColourGreyDepth = 24; // a 24-bit grey raster counts as true colour
constexpr uint32_t PackedRGBMask = 0xFFFFFF;

// A new, empty frame for a chain; null when memory runs out (chains then end early).
std::unique_ptr<ImageFrame> NewFrame()
{
    return std::unique_ptr<ImageFrame>(new (std::nothrow) ImageFrame);
}

// The grey level of a sample of the given depth as a byte.
uint32_t GreyByte(int bitsPerPixel, uint32_t sample)
{
    switch (bitsPerPixel) {
    case 1:
        return sample ? 0xFF : 0;
    case 2:
        return (sample & 0x3) * 0x55;
    case 4:
        return (sample & 0xF) * 0x11;
    case 16:
        return (sample >> 8) & 0xFF;
    case 24:
        return (sample >> 16) & 0xFF;
    case 32:
    case 64: // the sample is the high 32 bits
    case -32:
    case -64:
        return sample >> 24;
    default:
        return sample & 0xFF;
    }
}

} // namespace

ImageFrame::ImageFrame(const ImageFrame& other, bool wholeChain)
{
    ShareContentOf(other);
    if (!wholeChain)
        return;
    ImageFrame* tail = this;
    for (const ImageFrame* source = other.Next.get(); source; source = source->Next.get()) {
        tail->Next = NewFrame();
        if (!tail->Next)
            break;
        tail = tail->Next.get();
        tail->ShareContentOf(*source);
    }
}

ImageFrame::ImageFrame(ImageFrame&& other) noexcept
{
    TakeContentOf(other);
    Properties = std::move(other.Properties);
}

ImageFrame& ImageFrame::operator=(const ImageFrame& other)
{
    if (this != &other) {
        // Other may be a later frame of this chain: share its contents before clearing.
        ImageFrame copy(other, true);
        *this = std::move(copy);
    }
    return *this;
}

ImageFrame& ImageFrame::operator=(ImageFrame&& other) noexcept
{
    if (this == &other)
        return *this;
    // A chain moved into one of its own later frames would link to itself: copy it instead.
    for (const ImageFrame* frame = other.Next.get(); frame; frame = frame->Next.get())
        if (frame == this)
            return *this = ImageFrame(other, true);
    // Other may be a later frame of this chain, deleted by Clear: take everything first.
    ImageFrame taken(std::move(other));
    Clear();
    TakeContentOf(taken);
    for (uint32_t slot = 0; taken.Properties.Items && slot < taken.Properties.Count; ++slot)
        Properties.Add(taken.Properties.Items[slot]);
    return *this;
}

ImageFrame::~ImageFrame()
{
    Clear();
    Properties.Clear();
}

void ImageFrame::Clear()
{
    ReleaseShared();
    // Unlink each frame before deleting it, so no destructor walks the rest of a long chain.
    std::unique_ptr<ImageFrame> rest = std::move(Next);
    while (rest) {
        std::unique_ptr<ImageFrame> after = std::move(rest->Next);
        rest.reset();
        rest = std::move(after);
    }
}

void ImageFrame::CreateRaster(uint32_t type, uint32_t width, uint32_t height)
{
    const int depth = static_cast<int>(type & DepthMask);
    if (Raster && Raster->GetPixelCount() == width && Raster->Rows == height
        && Raster->GetBitsPerPixel() == depth && Raster->UsageCount.load() == 1)
        return;
    Clear();
    Raster2DAbstract* raster = nullptr;
    if (type & ColourTypeMask) {
        if (ColourCode(depth) <= LargestColourCode)
            raster = MakeRaster2DRGB(ColourCode(depth), width, height);
    } else if (GreyCode(depth) <= LargestGreyCode) {
        raster = MakeRaster2D(GreyCode(depth), width, height);
    }
    AttachRaster(raster);
}

void ImageFrame::AttachRaster(Raster2DAbstract* raster)
{
    if (raster == Raster)
        return;
    AcquireUsage(raster);
    ReleaseUsage(std::exchange(Raster, raster));
}

void ImageFrame::AttachPalette(APalette* palette)
{
    if (palette == Palette)
        return;
    AcquireUsage(palette);
    ReleaseUsage(std::exchange(Palette, palette));
}

void ImageFrame::SetRaster(Raster2DAbstract* raster)
{
    X = Y = Width = Height = 0;
    if (raster == Raster)
        return;
    // Counted before clearing: the raster may be held only by a later frame of this chain.
    AcquireUsage(raster);
    if (Raster)
        Clear();
    ReleaseUsage(std::exchange(Raster, raster));
}

void ImageFrame::AttachProperties(PropertyList& list)
{
    if (Properties.IsEmpty())
        Properties = std::move(list);
}

bool ImageFrame::IsEmpty() const
{
    if (Raster && Raster->GetPixelCount() > 0 && Raster->Rows > 0 && Raster->RowData)
        return false;
    return !(Vectors && vectorSharing_->holdsObjects(*Vectors));
}

int ImageFrame::GetKind() const
{
    if (!Raster || Raster->GetPixelCount() == 0 || Raster->Rows == 0 || !Raster->RowData)
        return KindNone;
    if (Raster->GetChannels() >= TrueColourChannels)
        return KindTrueColour;
    const int bitsPerPixel = Raster->GetBitsPerPixel();
    if (Palette && IsGreyPalette(bitsPerPixel, Palette))
        return KindGrey;
    if (bitsPerPixel == TrueColourGreyDepth)
        return KindTrueColour;
    return Palette ? KindPalette : KindGrey;
}

uint32_t ImageFrame::GetPixel(uint32_t y, uint32_t x) const
{
    return Raster ? Raster->GetPixel(y, x) : 0;
}

void ImageFrame::SetPixel(uint32_t y, uint32_t x, uint32_t value)
{
    if (Raster)
        Raster->SetPixel(y, x, value);
}

uint32_t ImageFrame::GetPixelRGB(uint32_t y, uint32_t x) const
{
    if (!Raster)
        return 0;
    const uint32_t sample = GetPixel(y, x);
    switch (GetKind()) {
    case KindPalette:
        return Palette->GetValue(sample) & PackedRGBMask;
    case KindTrueColour:
        return sample & PackedRGBMask;
    default: {
        const uint32_t grey = GreyByte(Raster->GetBitsPerPixel(), sample);
        return grey | grey << 8 | grey << 16;
    }
    }
}

void ImageFrame::ShareContentOf(const ImageFrame& other)
{
    AcquireUsage(Raster = other.Raster);
    AcquireUsage(Palette = other.Palette);
    if (other.Vectors && other.vectorSharing_->retain(*other.Vectors)) {
        Vectors = other.Vectors;
        vectorSharing_ = other.vectorSharing_;
    }
    X = other.X;
    Y = other.Y;
    Width = other.Width;
    Height = other.Height;
    Rotation = other.Rotation;
    for (uint32_t slot = 0; other.Properties.Items && slot < other.Properties.Count; ++slot)
        Properties.Add(other.Properties.Items[slot]);
}

void ImageFrame::ReleaseShared()
{
    ReleaseUsage(std::exchange(Raster, nullptr));
    ReleaseUsage(std::exchange(Palette, nullptr));
    if (Vectors)
        vectorSharing_->release(*std::exchange(Vectors, nullptr));
    vectorSharing_ = nullptr;
}

void ImageFrame::TakeContentOf(ImageFrame& other)
{
    Raster = std::exchange(other.Raster, nullptr);
    Palette = std::exchange(other.Palette, nullptr);
    Vectors = std::exchange(other.Vectors, nullptr);
    vectorSharing_ = std::exchange(other.vectorSharing_, nullptr);
    Next = std::move(other.Next);
    X = std::exchange(other.X, 0.0f);
    Y = std::exchange(other.Y, 0.0f);
    Width = std::exchange(other.Width, 0.0f);
    Height = std::exchange(other.Height, 0.0f);
    Rotation = std::exchange(other.Rotation, 0.0f);
}
