#pragma once

#include <cstdint>
#include <span>

// A file mapped read-only into memory for the life of the object: its bytes are read where they
// lie, never copied beside a decoder's memory. Empty when the file cannot be mapped (no file, not
// a regular file, empty, or the mapping refused).
class MappedFile {
public:
    explicit MappedFile(const char* path);
    ~MappedFile();
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    std::span<const uint8_t> Bytes() const { return bytes_; }

private:
    std::span<const uint8_t> bytes_;
};
