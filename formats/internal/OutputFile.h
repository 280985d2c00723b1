#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>

// The output file of a writer, opened in binary mode: closed on every path; a failed write is
// remembered, and Close() reports whether every byte landed.
class OutputFile {
public:
    explicit OutputFile(const char* path)
        : file_(std::fopen(path, "wb"))
    {
    }
    ~OutputFile()
    {
        if (file_)
            std::fclose(file_);
    }
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    bool IsOpen() const { return file_ != nullptr; }
    // The stream, for writers that write through C stream helpers (savestruct, bit writers).
    std::FILE* get() const { return file_; }
    void Write(const void* bytes, size_t count)
    {
        if (count != 0 && std::fwrite(bytes, 1, count, file_) != count)
            failed_ = true;
    }
    void Write(const std::string& text) { Write(text.data(), text.size()); }
    void Put(uint8_t byte) { Write(&byte, 1); }
    bool Failed() const { return failed_ || std::ferror(file_); }
    [[nodiscard]] bool Close()
    {
        const bool ok = !Failed();
        std::FILE* file = std::exchange(file_, nullptr);
        return std::fclose(file) == 0 && ok;
    }

private:
    std::FILE* file_;
    bool failed_ = false;
};
