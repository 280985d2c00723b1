/*
 * Maps a whole regular file read-only with mmap and unmaps it on destruction; the span stays empty
 * on any failure.
 */
#include "formats/internal/MappedFile.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>

MappedFile::MappedFile(const char* path)
{
    const int descriptor = path ? open(path, O_RDONLY | O_CLOEXEC) : -1;
    if (descriptor < 0)
        return;
    struct stat status { };
    if (fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode) && status.st_size > 0) {
        const auto size = static_cast<size_t>(status.st_size);
        void* address = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, descriptor, 0);
        if (address != MAP_FAILED)
            bytes_ = std::span(static_cast<const uint8_t*>(address), size);
    }
    // The mapping stays valid after its descriptor is closed, so no descriptor is kept.
    close(descriptor);
}

MappedFile::~MappedFile()
{
    if (!bytes_.empty())
        munmap(const_cast<uint8_t*>(bytes_.data()), bytes_.size());
}
