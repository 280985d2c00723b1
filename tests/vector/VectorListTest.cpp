/*
 * Tests VectorList, which owns a chain of VectorObjects linked through NextObject from FirstObject
 * to LastObject, keeps ObjectCount and sets each child's ParentList. Appending, moving all
 * children to another list, swapping and replacing must keep the chain, the count and the back
 * pointers consistent. Destroying a list destroys its children, and cloning it copies them.
 * VectorImage builds on the list: it takes over another list's objects together with a PsState and
 * writes them to a FILE. CollectPrologueFlags, Transform and UpdateBoundingBox are passed on to
 * the children.
 */
#include "vector/VectorList.h"

#include <string>

#include <gtest/gtest.h>

#include "TestTransforms.h"
#include "vector/VectorImage.h"
#include "vector/VectorShapes.h"

namespace {

// A blob that counts the live instances of its kind.
class CountedBlob : public PsBlob {
public:
    // Raises the shared counter on construction and copy and lowers it on destruction, so tests
    // can see which objects a list deletes or clones; a clone made through CloneOf shows up as one
    // more live blob.
    explicit CountedBlob(const char* text, int& live)
        : PsBlob(text)
        , live_(live)
    {
        ++live_;
    }
    CountedBlob(const CountedBlob& other)
        : PsBlob(other)
        , live_(other.live_)
    {
        ++live_;
    }
    ~CountedBlob() override { --live_; }
    VectorObject* Clone() const override { return CloneOf(*this); }

private:
    int& live_;
};

std::string Text(const VectorObject& object, PsState* state = nullptr)
{
    const String text = object.PostScriptText(state);
    return text.IsEmpty() ? std::string() : std::string(text);
}

} // namespace

TEST(VectorList, OwnsAppendsMovesAndSwaps)
{
    int live = 0;
    {
        VectorList list;
        // A null object and the list itself are both refused and leave the count at 0.
        list.Append(nullptr);
        list.Append(&list);
        EXPECT_EQ(list.ObjectCount, 0);
        list.Append(new CountedBlob("a", live));
        list.Append(new CountedBlob("b", live));
        // Each child is written on its own line in append order.
        EXPECT_EQ(Text(list), "\na\nb");
        EXPECT_EQ(list.FirstObject->ParentList, &list);

        VectorList other;
        other.Append(new CountedBlob("c", live));
        // MoveAllTo puts the children after the target's own, empties the source and points each
        // moved child's ParentList at the target.
        list.MoveAllTo(other);
        EXPECT_EQ(list.ObjectCount, 0);
        EXPECT_EQ(list.FirstObject, nullptr);
        EXPECT_EQ(other.ObjectCount, 3);
        EXPECT_EQ(Text(other), "\nc\na\nb");
        EXPECT_EQ(other.LastObject->ParentList, &other);

        list.Swap(other);
        EXPECT_EQ(list.ObjectCount, 3);
        EXPECT_EQ(other.ObjectCount, 0);
        EXPECT_EQ(Text(list), "\nc\na\nb");
        // All three blobs now belong to list, so leaving the scope destroys them with it.
        EXPECT_EQ(live, 3);
    }
    EXPECT_EQ(live, 0);
}

TEST(VectorList, ReplacesChildrenAndKeepsTheChain)
{
    int live = 0;
    VectorList list;
    auto* first = new CountedBlob("first", live);
    auto* middle = new CountedBlob("middle", live);
    auto* last = new CountedBlob("last", live);
    list.Append(first);
    list.Append(middle);
    list.Append(last);

    auto* nested = new VectorList;
    auto* inner = new CountedBlob("inner", live);
    nested->Append(new CountedBlob("head", live));
    nested->Append(inner);
    list.Append(nested);

    // Each row replaces one object with a fresh blob and then puts the original back, so every row
    // starts from the same chain; null is refused.
    const struct {
        const char* name;
        VectorObject* old;
        bool replaced;
        const char* text;
    } cases[] = {
        {"first object", first, true, "\nnew\nmiddle\nlast\nhead\ninner"},
        {"middle object", middle, true, "\nfirst\nnew\nlast\nhead\ninner"},
        {"second object of a later list", inner, true, "\nfirst\nmiddle\nlast\nhead\nnew"},
        {"null", nullptr, false, "\nfirst\nmiddle\nlast\nhead\ninner"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto* replacement = new CountedBlob("new", live);
        // NextObject is read first to check that ReplaceChild leaves the removed object's link
        // untouched.
        const VectorObject* oldNext = c.old ? c.old->NextObject : nullptr;
        ASSERT_EQ(list.ReplaceChild(c.old, replacement), c.replaced);
        EXPECT_EQ(Text(list), c.text);
        if (c.replaced) {
            EXPECT_EQ(c.old->NextObject, oldNext); // old is left as it was, with the caller
            ASSERT_TRUE(list.ReplaceChild(replacement, c.old));
        }
        // After being swapped out again the replacement belongs to no list, so the test deletes
        // it.
        delete replacement;
    }
    // Replacing an object with itself reports false.
    EXPECT_FALSE(list.ReplaceChild(last, last));

    // Replacing the last object moves LastObject, so appending goes on after the new one.
    auto* lastReplacement = new CountedBlob("new last", live);
    VectorList tail;
    tail.Append(new CountedBlob("one", live));
    auto* two = new CountedBlob("two", live);
    tail.Append(two);
    ASSERT_TRUE(tail.ReplaceChild(two, lastReplacement));
    tail.Append(new CountedBlob("three", live));
    EXPECT_EQ(Text(tail), "\none\nnew last\nthree");

    // An object that still links into another list is appended alone.
    VectorList elsewhere;
    // After the replacement, two is held by no list and can be appended to another one.
    elsewhere.Append(two);
    EXPECT_EQ(two->NextObject, nullptr);
    EXPECT_EQ(Text(elsewhere), "\ntwo");
}

TEST(VectorList, ReplaceLooksIntoLaterListsOnly)
{
    VectorList list;
    auto* nested = new VectorList;
    auto* inside = new PsBlob("inside");
    nested->Append(inside);
    list.Append(nested);
    auto* replacement = new PsBlob("new");
    EXPECT_FALSE(list.ReplaceChild(inside, replacement)); // the first object is only compared
    delete replacement;
}

TEST(VectorList, ClonesIntoAPlainList)
{
    int live = 0;
    VectorImage image;
    image.Append(new CountedBlob("a", live));
    image.Append(new VectorRectangle(0, 1, 0, 1));
    // Cloning a VectorImage yields a plain VectorList whose children are copies: the counted blob
    // exists twice, and deleting the clone removes only its copy.
    VectorObject* clone = image.Clone();
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(dynamic_cast<VectorImage*>(clone), nullptr);
    auto* list = dynamic_cast<VectorList*>(clone);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->ObjectCount, 2);
    EXPECT_EQ(live, 2);
    EXPECT_EQ(Text(*list), Text(image));
    delete clone;
    EXPECT_EQ(live, 1);
}

TEST(VectorImage, TakesOverAListAndWritesWithItsState)
{
    VectorList list;
    auto* rectangle = new VectorRectangle(0, 10, 0, 20);
    rectangle->Pen.LineCap = 0;
    list.Append(rectangle);
    PsState state;
    state.LineColor = {255, 255, 255};
    state.LineCap = 2;
    state.LineJoin = 1;
    // Construction takes every object from the list, leaves the list empty and repoints each
    // object's ParentList at the image.
    VectorImage image(list, state);
    EXPECT_EQ(list.ObjectCount, 0);
    EXPECT_EQ(image.ObjectCount, 1);
    EXPECT_EQ(rectangle->ParentList, &image);

    FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    // Writing leaves cap and join in the image's state at 0. The text starts with black rather
    // than the state's white, set by the rectangle's pen.
    EXPECT_TRUE(image.WriteObjects(file));
    EXPECT_EQ(image.State.LineCap, 0);
    EXPECT_EQ(image.State.LineJoin, 0);
    std::rewind(file);
    char written[512] = {};
    EXPECT_GT(std::fread(written, 1, sizeof written - 1, file), 0u);
    std::fclose(file);
    // The cap and join were reset without dirty bits: only colour and dash are written.
    EXPECT_EQ(std::string(written).substr(0, 31), "\n0 0 0 setrgbcolor\n[]0 setdash\n");

    // On Linux /dev/full fails every write. With no buffering the failure reaches WriteObjects at
    // once, and the raised dirty bit ensures something is written. The block is skipped where the
    // device cannot be opened.
    FILE* full = std::fopen("/dev/full", "w");
    if (full) {
        std::setvbuf(full, nullptr, _IONBF, 0);
        image.State.Dirty = DirtyLineColor;
        EXPECT_FALSE(image.WriteObjects(full));
        std::fclose(full);
    }
    // A null file is accepted and reported as success.
    EXPECT_TRUE(image.WriteObjects(nullptr));
}

TEST(VectorList, ForwardsBoxesTransformsAndFlags)
{
    VectorList list;
    list.Append(new VectorRectangle(0, 10, 0, 20));
    auto* ellipse = new VectorEllipse(0, 4, 10, 0);
    ellipse->Brush.FillStyle = 'k';
    list.Append(ellipse);
    uint32_t flags = 0;
    // The flags of both children are combined into one value.
    list.CollectPrologueFlags(flags);
    EXPECT_EQ(flags, 0x41u);
    QuarterTurn turn;
    list.Transform(turn);
    EXPECT_EQ(turn.calls, 4);
    FloatBBox box;
    // The rectangle, 0 to 20 across and 0 to 10 up, turns into x from -10 to 0 and y from 0 to 20,
    // and the turned ellipse lies inside that. The unset line width widens the box by 0.5 on each
    // side.
    list.UpdateBoundingBox(box);
    EXPECT_NEAR(box.MinX, -10.5, 1e-5);
    EXPECT_NEAR(box.MaxX, 0.5, 1e-5);
    EXPECT_NEAR(box.MaxY, 20.5, 1e-5);
}
