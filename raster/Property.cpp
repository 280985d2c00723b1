/*
 * Implements property items and the slot lists that share them. An item owns a C-allocated byte
 * block that AddData grows with realloc, and PropertyItemInt fills a 4-byte block with one
 * integer. Only a list's Add and Clear change an item's use count, so whichever Clear drops the
 * last use deletes the item.
 */
#include "raster/Property.h"

#include <cstdlib>
#include <cstring>
#include <limits>
#include <utility>

namespace {

// Add refuses an item at this count, so the increment of the int16_t UseCount cannot overflow.
constexpr int16_t MaxUseCount = std::numeric_limits<int16_t>::max();

} // namespace

PropertyItem::PropertyItem()
    : Name(CommentProperty)
{
}

PropertyItem::PropertyItem(const char* name, uint32_t size)
    : Name(name)
{
    if (size == 0)
        return;
    Data = static_cast<uint8_t*>(std::calloc(size, 1));
    if (Data)
        Size = size;
}

PropertyItem::~PropertyItem()
{
    std::free(Data);
}

bool PropertyItem::AddData(const void* bytes, uint32_t count)
{
    if (count == 0)
        return true;
    // The test is a subtraction so it cannot wrap: with Size 0xFFFFFFF0, a count of 0x20 exceeds
    // the 0x0F left and fails.
    if (bytes == nullptr || count > std::numeric_limits<uint32_t>::max() - Size)
        return false;
    auto* grown = static_cast<uint8_t*>(std::realloc(Data, size_t {Size} + count));
    if (grown == nullptr)
        return false;
    std::memcpy(grown + Size, bytes, count);
    // Data changes only after realloc succeeds; if realloc fails, the old block stays owned and
    // unchanged.
    Data = grown;
    Size += count;
    return true;
}

PropertyItemInt::PropertyItemInt(const char* name, int32_t value)
    : PropertyItem(name, sizeof(int32_t))
{
    if (Data)
        std::memcpy(Data, &value, sizeof value);
}

int32_t PropertyItemInt::Value() const
{
    int32_t value = 0;
    if (Data && Size >= sizeof value)
        std::memcpy(&value, Data, sizeof value);
    return value;
}

PropertyList::~PropertyList()
{
    Clear();
}

PropertyList::PropertyList(PropertyList&& other) noexcept
    : Count(std::exchange(other.Count, 0))
    , Items(std::exchange(other.Items, nullptr))
{
}

PropertyList& PropertyList::operator=(PropertyList&& other) noexcept
{
    if (this != &other) {
        // Releases this list's own uses before taking the other list's slots, so no item it held
        // is leaked.
        Clear();
        Count = std::exchange(other.Count, 0);
        Items = std::exchange(other.Items, nullptr);
    }
    return *this;
}

void PropertyList::Add(PropertyItem* item)
{
    if (item == nullptr || item->UseCount >= MaxUseCount)
        return;
    for (uint32_t slot = 0; Items && slot < Count; ++slot) {
        if (Items[slot] == nullptr) {
            Items[slot] = item;
            ++item->UseCount;
            return;
        }
    }
    // Prevents Count + 1 from wrapping to 0.
    if (Count == std::numeric_limits<uint32_t>::max())
        return;
    const uint32_t slots = Items ? Count + 1 : 1;
    auto* grown = static_cast<PropertyItem**>(std::realloc(Items, slots * sizeof(PropertyItem*)));
    if (grown == nullptr)
        return;
    grown[slots - 1] = item;
    Items = grown;
    Count = slots;
    ++item->UseCount;
}

void PropertyList::Clear()
{
    for (uint32_t slot = 0; Items && slot < Count; ++slot) {
        PropertyItem* item = Items[slot];
        // The test uses the count before the decrement. An item held by two lists goes from 2 to 1
        // in the first Clear and is deleted when the second Clear sees 1.
        if (item && item->UseCount-- <= 1)
            delete item; // the list dropping the last use owns the item
    }
    std::free(Items);
    Items = nullptr;
    Count = 0;
}

PropertyItem* PropertyList::Find(uint32_t& cursor, const char* name) const
{
    while (Items && cursor < Count) {
        // The cursor advances before the test, so after a match the next call resumes at the
        // following slot.
        PropertyItem* item = Items[cursor++];
        if (item && item->Data && item->Size > 0 && item->Name == name)
            return item;
    }
    return nullptr;
}
