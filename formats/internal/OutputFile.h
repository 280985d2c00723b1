#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

// The output file of a writer, opened in binary mode. A symbolic link is followed: its target is
// written and the link stays. A regular file (or a new name) is written beside the target under a
// temporary name, flushed to the disk and renamed over it only by a successful Close(), so a
// failed or abandoned save leaves the earlier file as it was and no partial file. Where the folder
// takes no file beside an existing target that we may write, the bytes are gathered in a
// temporary file elsewhere and copied over the target by Close(), once its space is reserved. Any
// other target (a device, a pipe) is written in place. A failed write is remembered, and Close()
// reports whether every byte landed; closing again reports the same.
class OutputFile {
public:
    explicit OutputFile(const char* path);
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    bool IsOpen() const { return file_ != nullptr; }
    // The path the file was opened by, as given (a writer may name it in the file).
    const char* Path() const { return path_.c_str(); }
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
    // Closes the file and, when every byte landed, puts it in the target's place.
    [[nodiscard]] bool Close();

private:
    bool CloseOpenFile();

    std::string path_;
    std::string target_; // the file replaced: a symbolic link's target
    std::string temporary_; // the new file beside the target; empty when not written beside it
    int targetDescriptor_ = -1; // the target, when the bytes are gathered elsewhere and copied over it
    std::FILE* file_ = nullptr;
    bool failed_ = false;
    bool closed_ = false; // what Close() reported
};
