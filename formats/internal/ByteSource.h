#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <span>
#include <string_view>

// The one bounded reader of file data. Promise: no call reads outside the file or memory block
// the source covers, or outside the range of a sub-source; a read that would pass the end delivers
// what is there, gives zeros for the rest and sets the sticky Failed() flag, which also reaches
// every parent of a sub-source. Failed() is meant to be tested at checkpoints (after a header,
// after a row), not after every byte.
//
// A source is bound to one thread. Sub-sources borrow their parent's file or memory: they must
// not outlive it. Sources cannot be copied or moved (sub-sources point at their parent).
class ByteSource {
public:
    // Opens the file for reading in binary mode and owns it; a file that cannot be opened gives
    // a failed, empty source.
    explicit ByteSource(const char* path);
    // Reads a stream the caller keeps open, from its current position to its end. The stream's
    // position follows exactly what was read, so the caller can go on with it afterwards. A stream
    // that cannot seek has no known size: it is read until its data end.
    explicit ByteSource(std::FILE* file);
    // Reads a block of memory the caller keeps alive.
    explicit ByteSource(std::span<const uint8_t> bytes);
    ~ByteSource();

    ByteSource(const ByteSource&) = delete;
    ByteSource& operator=(const ByteSource&) = delete;

    // The next `length` bytes as a source of their own; this source moves past them at once.
    // When fewer bytes are left, both this source and the sub-source fail and the sub-source is
    // empty. A failure met inside the sub-source also fails this source.
    ByteSource Sub(uint64_t length);

    uint8_t U8();
    uint16_t U16LE();
    uint16_t U16BE();
    uint32_t U32LE();
    uint32_t U32BE();

    // Reads exactly n bytes; false (with the missing bytes zeroed) when the data end first.
    bool Read(void* destination, size_t count);
    // Reads up to n bytes and returns how many came; a short count fails the source and zeroes the
    // missing bytes.
    size_t ReadPartial(void* destination, size_t count);
    // For a source over memory: the next bytes, at most `count`, where they lie (no copy), and
    // the read position moves past them. Empty for a source over a file, which is left as it was,
    // and at the end; an empty result never fails the source. The bytes stay valid as long as the
    // memory the source reads.
    std::span<const uint8_t> ReadInPlace(uint64_t count);
    // Moves forward n bytes; false when fewer are left (the source is then at its end).
    bool Skip(uint64_t count);
    // Reads as many bytes as `expected` holds; true when they equal it. A mismatch alone does not
    // fail the source.
    [[nodiscard]] bool Match(std::string_view expected);
    // Moves to `offset` from the start of this source; an offset past the end fails.
    bool Seek(uint64_t offset);

    // The next byte, or -1 at the end of the data (which does not fail the source): the
    // character-wise access of text readers.
    int GetChar();
    // Steps back over the byte the last GetChar() returned.
    void UngetChar();

    bool Failed() const { return failed_; }
    // Bytes from the start of this source to the read position.
    uint64_t Position() const { return position_ - begin_; }
    // Bytes this source covers; UnknownSize for a stream that cannot seek.
    uint64_t Size() const { return end_ == UnknownEnd ? UnknownSize : end_ - begin_; }
    // Bytes left to read; UnknownSize for a stream that cannot seek.
    uint64_t Remaining() const { return end_ == UnknownEnd ? UnknownSize : end_ - position_; }

    static constexpr uint64_t UnknownSize = UINT64_MAX;

private:
    struct Backing;
    static constexpr uint64_t UnknownEnd = UINT64_MAX;

    ByteSource(ByteSource& parent, uint64_t begin, uint64_t end, bool failed);
    void Fail();
    // Copies up to `count` bytes at the read position from the backing; returns the count copied.
    size_t Fetch(void* destination, size_t count);
    template <size_t Bytes> uint64_t Unsigned(bool bigEndian);

    std::unique_ptr<Backing> ownBacking_;
    Backing* backing_;
    ByteSource* parent_ = nullptr;
    uint64_t begin_ = 0;
    uint64_t end_ = 0;
    uint64_t position_ = 0;
    bool failed_ = false;
};
