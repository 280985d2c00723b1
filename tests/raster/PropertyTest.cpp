/*
 * Checks the property storage: items carry a name, a byte buffer of Size bytes and a UseCount of
 * the lists holding them, and lists hold item pointers in slots that Add fills and Clear releases.
 * Tests create items with plain new and hand them to lists, which delete an item once its use
 * count falls to zero. WatchedItem reports that deletion through a flag the test owns, so a test
 * can see exactly when the last holder lets go.
 */
#include "raster/Property.h"

#include <cstring>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace {

// An item that tells when it is deleted.
class WatchedItem : public PropertyItem {
public:
    // Fills the buffer the base constructor sized to the text, so DataText reads the text back
    // exactly.
    WatchedItem(const char* name, const std::string& text, bool& deleted)
        : PropertyItem(name, static_cast<uint32_t>(text.size()))
        , deleted_(deleted)
    {
        std::memcpy(Data, text.data(), text.size());
    }
    // Writes through the reference, so the flag must outlive the item; each test here declares it
    // before the lists that delete the item.
    ~WatchedItem() override { deleted_ = true; }

private:
    bool& deleted_;
};

// Reads exactly Size bytes, so embedded zeros or a missing terminator do not matter.
std::string DataText(const PropertyItem& item)
{
    return std::string(reinterpret_cast<const char*>(item.Data), item.Size);
}

} // namespace

TEST(PropertyItem, StartsNamedAndSized)
{
    // A default item is named "comment" and has no buffer at all.
    const PropertyItem unnamed;
    EXPECT_STREQ(unnamed.Name, "comment");
    EXPECT_EQ(unnamed.Data, nullptr);
    EXPECT_EQ(unnamed.Size, 0u);
    EXPECT_EQ(unnamed.UseCount, 0);

    const PropertyItem sized("Exif", 5);
    EXPECT_STREQ(sized.Name, "Exif");
    ASSERT_NE(sized.Data, nullptr);
    EXPECT_EQ(sized.Size, 5u);
    // A sized item's buffer starts zeroed.
    EXPECT_EQ(std::vector<uint8_t>(sized.Data, sized.Data + 5), std::vector<uint8_t>(5, 0));
}

TEST(PropertyItem, AddDataAppends)
{
    PropertyItem item("XMP", 0);
    EXPECT_TRUE(item.AddData("abc", 3));
    EXPECT_TRUE(item.AddData("de", 2));
    // A null pointer with a count of zero is accepted and appends nothing.
    EXPECT_TRUE(item.AddData(nullptr, 0));
    EXPECT_EQ(DataText(item), "abcde");
}

TEST(PropertyItem, AddDataRefusesWithoutChange)
{
    const struct {
        const char* name;
        const void* bytes;
        uint32_t count;
    } cases[] = {
        {"size past 32 bits", "xyz", std::numeric_limits<uint32_t>::max() - 2},
        {"null bytes", nullptr, 4},
    };
    // The first case asks for 4294967293 more bytes on top of the 5 held, 4294967298 in all, one
    // past what 32 bits hold; both cases must fail and leave the buffer pointer and the text as
    // they were.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PropertyItem item("comment", 0);
        ASSERT_TRUE(item.AddData("hello", 5));
        const uint8_t* before = item.Data;
        EXPECT_FALSE(item.AddData(c.bytes, c.count));
        EXPECT_EQ(item.Data, before);
        EXPECT_EQ(DataText(item), "hello");
    }
}

TEST(PropertyItemInt, HoldsOneInteger)
{
    const PropertyItemInt item("Hotspot", -123456);
    EXPECT_STREQ(item.Name, "Hotspot");
    // One integer takes four bytes.
    EXPECT_EQ(item.Size, 4u);
    EXPECT_EQ(item.Value(), -123456);
}

TEST(PropertyList, FindEnumeratesMatchesWithData)
{
    PropertyList list;
    auto* first = new PropertyItem("comment", 1);
    auto* exif = new PropertyItem("Exif", 1);
    auto* empty = new PropertyItem("comment", 0);
    auto* second = new PropertyItem("comment", 1);
    for (PropertyItem* item : {first, exif, empty, second})
        list.Add(item);

    // The cursor carries the position between calls: each match moves it past the item returned,
    // and the empty "comment" item is passed over because it holds no data; once nothing is left
    // it stands at Count.
    uint32_t cursor = 0;
    EXPECT_EQ(list.Find(cursor, "comment"), first);
    EXPECT_EQ(list.Find(cursor, "comment"), second);
    EXPECT_EQ(list.Find(cursor, "comment"), nullptr);
    EXPECT_EQ(cursor, list.Count);

    cursor = 0;
    EXPECT_EQ(list.Find(cursor, "exif"), nullptr) << "names match exactly";
    cursor = 0;
    EXPECT_EQ(list.Find(cursor, "Exif"), exif);
}

TEST(PropertyList, AddFillsFirstFreeSlotThenGrows)
{
    PropertyList list;
    // Adding null changes nothing.
    list.Add(nullptr);
    EXPECT_TRUE(list.IsEmpty());

    auto* a = new PropertyItem("a", 1);
    auto* b = new PropertyItem("b", 1);
    auto* c = new PropertyItem("c", 1);
    list.Add(a);
    list.Add(b);
    ASSERT_EQ(list.Count, 2u);
    // A slot emptied by its user is reused before the array grows.
    list.Items[0] = nullptr;
    // Emptying the slot by hand also drops the hold that list had, so the count reaches zero
    // before the delete.
    --a->UseCount;
    delete a;
    list.Add(c);
    ASSERT_EQ(list.Count, 2u);
    EXPECT_EQ(list.Items[0], c);
    EXPECT_EQ(list.Items[1], b);

    uint32_t cursor = 0;
    EXPECT_EQ(list.Find(cursor, "b"), b) << "null slots are skipped";

    // Clear leaves the list empty and still usable for later Add calls.
    list.Clear();
    EXPECT_TRUE(list.IsEmpty());
    list.Add(new PropertyItem("d", 1));
    EXPECT_EQ(list.Count, 1u);
}

TEST(PropertyList, SharedItemLivesUntilLastListClears)
{
    bool deleted = false;
    auto* item = new WatchedItem("comment", "shared", deleted);
    PropertyList first;
    PropertyList second;
    first.Add(item);
    second.Add(item);
    // Each list that adds the item raises its count by one.
    EXPECT_EQ(item->UseCount, 2);

    first.Clear();
    EXPECT_FALSE(deleted);
    EXPECT_EQ(item->UseCount, 1);
    EXPECT_EQ(DataText(*item), "shared");

    second.Clear();
    EXPECT_TRUE(deleted);
}

TEST(PropertyList, LeavesOutItemWhoseCountIsFull)
{
    bool deleted = false;
    auto* item = new WatchedItem("comment", "x", deleted);
    item->UseCount = std::numeric_limits<int16_t>::max() - 1; // as if held by that many lists
    PropertyList list;
    list.Add(item);
    // The first Add brings the count to the int16 largest, 32767; the second is left out rather
    // than wrap the count, so the list keeps one slot.
    list.Add(item);
    EXPECT_EQ(list.Count, 1u);
    EXPECT_EQ(item->UseCount, std::numeric_limits<int16_t>::max());

    item->UseCount = 1; // the other holders let go
    list.Clear();
    EXPECT_TRUE(deleted);
}

TEST(PropertyList, MoveTakesSlots)
{
    bool deleted = false;
    PropertyList source;
    source.Add(new WatchedItem("comment", "moved", deleted));

    // Moving empties the source without touching the item's count, so nothing is deleted until the
    // last owner clears.
    PropertyList target(std::move(source));
    EXPECT_TRUE(source.IsEmpty());
    ASSERT_EQ(target.Count, 1u);

    PropertyList other;
    other.Add(new PropertyItem("x", 1));
    // Move-assignment brings the moved item in under other.
    other = std::move(target);
    EXPECT_TRUE(target.IsEmpty());
    uint32_t cursor = 0;
    ASSERT_NE(other.Find(cursor, "comment"), nullptr);
    EXPECT_FALSE(deleted);
    other.Clear();
    EXPECT_TRUE(deleted);
}
