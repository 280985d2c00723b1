/*
 * Tests how ImageFrame shares a VectorImage through its UseCount. Attaching, copying and assigning
 * add a holder; Clear and attaching null release one, and moving passes one on. The image is
 * deleted when its last holder lets go. Once the count reaches the int16_t maximum, further frames
 * get no vectors at all.
 */
#include "vector/VectorImage.h"

#include <limits>

#include <gtest/gtest.h>

#include "raster/ImageFrame.h"

namespace {

// A vector image that tells when it is deleted.
class WatchedVectors : public VectorImage {
public:
    // Keeps a reference to the caller's flag, which must outlive this object.
    explicit WatchedVectors(bool& deleted)
        : deleted_(deleted)
    {
    }
    ~WatchedVectors() override { deleted_ = true; }

private:
    bool& deleted_;
};

} // namespace

TEST(ImageFrameVectors, SharedUntilLastFrameLetsGo)
{
    bool deleted = false;
    auto* vectors = new WatchedVectors(deleted);
    ImageFrame first;
    first.AttachVectors(vectors);
    // Attaching the image the frame already holds does not count it twice.
    first.AttachVectors(vectors);
    EXPECT_EQ(vectors->UseCount, 1);

    ImageFrame second(first);
    ImageFrame third;
    // Copy construction and assignment each add one holder.
    third = first;
    EXPECT_EQ(third.Vectors, vectors);
    EXPECT_EQ(vectors->UseCount, 3);

    first.Clear();
    third.AttachVectors(nullptr);
    EXPECT_FALSE(deleted);
    EXPECT_EQ(vectors->UseCount, 1);

    // Moving hands the share over without touching the count and leaves the source without
    // vectors.
    ImageFrame moved(std::move(second));
    EXPECT_EQ(second.Vectors, nullptr);
    EXPECT_EQ(vectors->UseCount, 1);
    moved.Clear();
    EXPECT_TRUE(deleted);
}

TEST(ImageFrameVectors, FrameWithObjectsIsNotEmpty)
{
    ImageFrame frame;
    auto* vectors = new VectorImage;
    frame.AttachVectors(vectors);
    // An attached image with no objects still leaves the frame empty.
    EXPECT_TRUE(frame.IsEmpty());
    vectors->ObjectCount = 1;
    EXPECT_FALSE(frame.IsEmpty());
    EXPECT_EQ(frame.GetKind(), ImageFrame::KindNone);
}

TEST(ImageFrameVectors, ImageWithFullCountIsNotShared)
{
    bool deleted = false;
    auto* vectors = new WatchedVectors(deleted);
    ImageFrame holder;
    holder.AttachVectors(vectors);
    vectors->UseCount = std::numeric_limits<int16_t>::max(); // as if held by that many frames

    ImageFrame attached;
    attached.AttachVectors(vectors);
    // At the maximum, attaching and copying both refuse a share and leave the count as it was.
    EXPECT_EQ(attached.Vectors, nullptr);
    const ImageFrame copied(holder);
    EXPECT_EQ(copied.Vectors, nullptr);
    EXPECT_EQ(vectors->UseCount, std::numeric_limits<int16_t>::max());

    vectors->UseCount = 1; // the other frames let go
    holder.Clear();
    EXPECT_TRUE(deleted);
}
