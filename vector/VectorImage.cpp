#include "vector/VectorImage.h"

#include <limits>

#include "raster/ImageFrame.h"

namespace {

bool RetainVectors(VectorImage& image)
{
    if (image.UseCount == std::numeric_limits<int16_t>::max())
        return false;
    ++image.UseCount;
    return true;
}

void ReleaseVectors(VectorImage& image)
{
    if (image.UseCount-- <= 1)
        delete &image; // the last frame using the image owns it
}

bool VectorsHoldObjects(const VectorImage& image)
{
    return image.HoldsObjects();
}

constexpr VectorImageSharing FrameSharing {RetainVectors, ReleaseVectors, VectorsHoldObjects};

} // namespace

VectorImage::VectorImage(VectorList& list, const PsState& state)
    : State(state)
{
    list.MoveAllTo(*this);
}

VectorImage::~VectorImage() = default;

bool VectorImage::WriteObjects(FILE* file)
{
    State.LineCap = 0;
    State.LineJoin = 0;
    return VectorList::WritePostScript(file, &State);
}

// A member of ImageFrame defined here: only code that has vector images links this library, and
// the frame reaches the image afterwards through FrameSharing alone.
void ImageFrame::AttachVectors(VectorImage* vectors)
{
    if (vectors == Vectors)
        return;
    if (vectors && !RetainVectors(*vectors))
        return;
    if (Vectors)
        vectorSharing_->release(*Vectors);
    Vectors = vectors;
    vectorSharing_ = vectors ? &FrameSharing : nullptr;
}
