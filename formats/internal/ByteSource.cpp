/*
 * Reads a stdio stream or a memory block through a window from begin_ to end_ with its own
 * position, and sub-sources share the parent's Backing while keeping their own window. Every read
 * goes through Fetch, which clips to Remaining() and, for a stream, seeks only when the stream's
 * tracked position differs from this source's. Read and ReadPartial zero-fill a short read, move
 * to the end and call Fail, which walks the parent chain so a nested failure reaches the top. Skip
 * and Seek check against end_, except that with an unknown end Skip reads through the bytes
 * instead.
 */
#include "formats/internal/ByteSource.h"

#include <algorithm>
#include <cstring>
#include <sys/types.h>
#include "formats/internal/FormatConstants.h"

struct ByteSource::Backing {
    std::FILE* file = nullptr;
    // Only the path constructor sets this, so a stream handed in by the caller stays open.
    bool ownsFile = false;
    // Where the stream's own position is, so that a read seeks only when it must.
    uint64_t filePosition = 0;
    std::span<const uint8_t> memory;

    ~Backing()
    {
        if (ownsFile)
            std::fclose(file);
    }
};

namespace {

// The stream's size and current position; false when it cannot seek.
bool StreamExtent(std::FILE* file, uint64_t& position, uint64_t& size)
{
    // The size comes from seeking to the end and then back to the start position; a stream that
    // cannot seek fails here.
    const off_t start = ftello(file);
    if (start < 0 || fseeko(file, 0, SEEK_END) != 0)
        return false;
    const off_t end = ftello(file);
    if (fseeko(file, start, SEEK_SET) != 0 || end < start)
        return false;
    position = static_cast<uint64_t>(start);
    size = static_cast<uint64_t>(end);
    return true;
}

} // namespace

ByteSource::ByteSource(const char* path)
    : ownBacking_(std::make_unique<Backing>())
    , backing_(ownBacking_.get())
{
    backing_->file = path ? std::fopen(path, "rb") : nullptr;
    backing_->ownsFile = backing_->file != nullptr;
    // On failure the window collapses to empty, so every read comes up short and zero-filled.
    if (!backing_->file || !StreamExtent(backing_->file, position_, end_)) {
        end_ = position_ = 0;
        failed_ = true;
    }
}

ByteSource::ByteSource(std::FILE* file)
    : ownBacking_(std::make_unique<Backing>())
    , backing_(ownBacking_.get())
{
    backing_->file = file;
    if (!file) {
        failed_ = true;
        return;
    }
    if (!StreamExtent(file, position_, end_)) {
        position_ = 0;
        // With the end unknown, Remaining() reports UnknownSize and reads stop only where the
        // stream's data ends.
        end_ = UnknownEnd;
    }
    begin_ = position_;
    // Records where the stream stands so that the first Fetch needs no seek.
    backing_->filePosition = position_;
}

ByteSource::ByteSource(std::span<const uint8_t> bytes)
    : ownBacking_(std::make_unique<Backing>())
    , backing_(ownBacking_.get())
    , end_(bytes.size())
{
    backing_->memory = bytes;
}

ByteSource::ByteSource(ByteSource& parent, uint64_t begin, uint64_t end, bool failed)
    : backing_(parent.backing_)
    , parent_(&parent)
    , begin_(begin)
    , end_(end)
    , position_(begin)
    , failed_(failed)
{
}

ByteSource::~ByteSource() = default;

ByteSource ByteSource::Sub(uint64_t length)
{
    // With 10 bytes left, Sub(12) fails both sources, moves this one to its end and returns an
    // empty sub-source there. A source that has already failed only gives empty sub-sources.
    const bool fits = !failed_ && length <= Remaining();
    if (!fits) {
        Fail();
        if (end_ != UnknownEnd)
            position_ = end_;
    }
    const uint64_t begin = position_;
    if (fits)
        position_ += length;
    return ByteSource(*this, begin, fits ? begin + length : begin, !fits);
}

void ByteSource::Fail()
{
    for (ByteSource* source = this; source; source = source->parent_)
        source->failed_ = true;
}

size_t ByteSource::Fetch(void* destination, size_t count)
{
    const size_t wanted = static_cast<size_t>(std::min<uint64_t>(count, Remaining()));
    if (wanted == 0)
        return 0;
    size_t got = 0;
    if (backing_->file) {
        // Another source on the same backing may have moved the stream, so it is repositioned
        // first. A failed seek returns 0, which the callers treat as a short read.
        if (backing_->filePosition != position_
            && fseeko(backing_->file, static_cast<off_t>(position_), SEEK_SET) != 0)
            return 0;
        got = std::fread(destination, 1, wanted, backing_->file);
        // This follows the bytes actually read, so after a short read it matches where the stream
        // stopped.
        backing_->filePosition = position_ + got;
    } else {
        std::memcpy(destination, backing_->memory.data() + position_, wanted);
        got = wanted;
    }
    position_ += got;
    return got;
}

size_t ByteSource::ReadPartial(void* destination, size_t count)
{
    const size_t got = Fetch(destination, count);
    if (got < count) {
        std::memset(static_cast<uint8_t*>(destination) + got, 0, count - got);
        // With a known end, later reads return nothing at once; with an unknown end the position
        // stays where the data stopped.
        if (end_ != UnknownEnd)
            position_ = end_;
        Fail();
    }
    return got;
}

bool ByteSource::Read(void* destination, size_t count)
{
    return ReadPartial(destination, count) == count;
}

std::span<const uint8_t> ByteSource::ReadInPlace(uint64_t count)
{
    // A file backing has no bytes in memory to point at, so the result is empty and the position
    // is left unchanged.
    if (backing_->file)
        return {};
    const size_t length = static_cast<size_t>(std::min(count, Remaining()));
    const std::span<const uint8_t> bytes = backing_->memory.subspan(static_cast<size_t>(position_), length);
    position_ += length;
    return bytes;
}

bool ByteSource::Skip(uint64_t count)
{
    // Without a known end, the only way to learn whether the bytes exist is to read them; Read
    // fails the source on a short read.
    if (end_ == UnknownEnd) {
        uint8_t scrap[256];
        while (count > 0) {
            const size_t step = static_cast<size_t>(std::min<uint64_t>(count, sizeof scrap));
            if (!Read(scrap, step))
                return false;
            count -= step;
        }
        return true;
    }
    if (count > Remaining()) {
        position_ = end_;
        Fail();
        return false;
    }
    position_ += count;
    return true;
}

bool ByteSource::Seek(uint64_t offset)
{
    // The offset is relative to begin_; with an unknown end, any offset is accepted.
    if (end_ != UnknownEnd && offset > end_ - begin_) {
        position_ = end_;
        Fail();
        return false;
    }
    position_ = begin_ + offset;
    return true;
}

bool ByteSource::Match(std::string_view expected)
{
    bool same = true;
    for (const char c : expected)
        same = (U8() == static_cast<uint8_t>(c)) && same;
    return same && !failed_;
}

template <size_t Bytes> uint64_t ByteSource::Unsigned(bool bigEndian)
{
    uint8_t bytes[Bytes];
    // The result is ignored because a short read zeroes the missing bytes: with one byte 0x12
    // left, U16BE gives 0x1200, and Failed() reports the shortfall.
    Read(bytes, Bytes);
    uint64_t value = 0;
    for (size_t i = 0; i < Bytes; ++i)
        value |= uint64_t {bytes[i]} << (8 * (bigEndian ? Bytes - 1 - i : i));
    return value;
}

uint8_t ByteSource::U8()
{
    return static_cast<uint8_t>(Unsigned<1>(false));
}

uint16_t ByteSource::U16LE()
{
    return static_cast<uint16_t>(Unsigned<2>(false));
}

uint16_t ByteSource::U16BE()
{
    return static_cast<uint16_t>(Unsigned<2>(true));
}

uint32_t ByteSource::U32LE()
{
    return static_cast<uint32_t>(Unsigned<4>(false));
}

uint32_t ByteSource::U32BE()
{
    return static_cast<uint32_t>(Unsigned<4>(true));
}

int ByteSource::GetChar()
{
    uint8_t byte = 0;
    // Calls Fetch directly, so reaching the end returns EndOfData without failing the source.
    return Fetch(&byte, 1) == 1 ? byte : EndOfData;
}

void ByteSource::UngetChar()
{
    // Never steps back before the start of this source's window.
    if (position_ > begin_)
        --position_;
}
