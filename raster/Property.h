#pragma once

#include <cstdint>

#include "raster/String.h"

// Property names in use; the meaning of each block belongs to the code that reads and writes it.
inline constexpr const char* CommentProperty = "comment";
inline constexpr const char* ExifProperty = "Exif";
inline constexpr const char* XmpProperty = "XMP";
inline constexpr const char* IccpProperty = "ICCP"; // colour profile of QZG files
inline constexpr const char* IccProperty = "ICC"; // colour profile of WEBP files
inline constexpr const char* HotspotProperty = "Hotspot";
inline constexpr const char* OrientationProperty = "orientation";
inline constexpr const char* QualityProperty = "QUALITY";
inline constexpr const char* JpegOptimizeCodingProperty = "jpeg:optimize-coding";
inline constexpr const char* CompressionProperty = "COMPRESSION";

// A named block of bytes attached to an image frame: a comment, an Exif block, a colour profile,
// a writer option. Items are shared between frames by a plain (not thread-safe) use count that
// only PropertyList changes: a list holding the item counts one use, and the list that drops the
// last use deletes the item. Create items with new; once added to a list, never delete them yourself.
class PropertyItem {
public:
    // Named "comment", without data.
    PropertyItem();
    // A zero-filled block of `size` bytes; when the block cannot be had, Data is null and Size 0.
    PropertyItem(const char* name, uint32_t size);
    virtual ~PropertyItem();
    PropertyItem(const PropertyItem&) = delete;
    PropertyItem& operator=(const PropertyItem&) = delete;

    // Appends `count` bytes to Data. False, with Data and Size unchanged, when the memory cannot
    // be had, when Size would pass 32 bits or when `bytes` is null with a non-zero count.
    [[nodiscard]] bool AddData(const void* bytes, uint32_t count);

    int16_t UseCount = 0;
    uint8_t* Data = nullptr; // owned, C allocator
    uint32_t Size = 0; // bytes in Data
    String Name;
};

// An item whose data is one 32-bit integer in native byte order (Size 4, or 0 when the block
// could not be had).
class PropertyItemInt : public PropertyItem {
public:
    PropertyItemInt(const char* name, int32_t value);

    // The stored integer; 0 when the item has no data.
    int32_t Value() const;
};

// The properties of a frame: Count slots, each null or holding one use of an item. Grows one
// slot at a time; destroying the list clears it.
class PropertyList {
public:
    PropertyList() = default;
    ~PropertyList();
    PropertyList(const PropertyList&) = delete;
    PropertyList& operator=(const PropertyList&) = delete;
    // Takes the other list's slots, leaving it empty.
    PropertyList(PropertyList&& other) noexcept;
    PropertyList& operator=(PropertyList&& other) noexcept;

    // Puts the item into the first null slot, else into a new slot at the end, and counts one
    // use of it. A null item does nothing; when the memory cannot be had, or the item's use count
    // is at its limit, the item is left out.
    void Add(PropertyItem* item);
    // Drops every slot's use (deleting items whose last use goes) and frees the slots.
    void Clear();
    // From slot `cursor` on, the first item named exactly `name` that has data; the cursor is left
    // past the slot examined, so repeated calls enumerate every match. Null when none remains.
    PropertyItem* Find(uint32_t& cursor, const char* name) const;
    bool IsEmpty() const { return Count == 0 || Items == nullptr; }

    uint32_t Count = 0;
    PropertyItem** Items = nullptr; // Count slots, C allocator
};
