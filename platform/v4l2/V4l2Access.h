#pragma once

// The one seam between the capture code and the video devices: every device call goes through a
// V4l2Access. The process-wide one calls libv4l2 (which turns vendor formats into common ones);
// tests install a fake device instead. Implementations are thread-safe.

#include <poll.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class V4l2Access {
public:
    virtual ~V4l2Access() = default;
    // The candidate device nodes ("/dev/video0", ...), in a stable order (by node number).
    virtual std::vector<std::string> NodePaths() = 0;
    // As open(2), close(2), ioctl(2), mmap(2), munmap(2) and poll(2): -1 (MAP_FAILED) and errno
    // set on failure.
    virtual int Open(const std::string& path, int flags) = 0;
    virtual int Close(int fd) = 0;
    virtual int Ioctl(int fd, unsigned long request, void* argument) = 0;
    virtual void* Mmap(size_t length, int protection, int flags, int fd, int64_t offset) = 0;
    virtual int Munmap(void* start, size_t length) = 0;
    virtual int Poll(pollfd* fds, nfds_t count, int timeoutMilliseconds) = 0;
};

// The access new devices are opened with; libv4l2 unless replaced.
std::shared_ptr<V4l2Access> CurrentV4l2Access();
// Replaces it (null: libv4l2 again). Devices opened before keep the access they were opened with.
void SetV4l2Access(std::shared_ptr<V4l2Access> access);

// Ioctl, repeated while interrupted (EINTR).
int XIoctl(V4l2Access& access, int fd, unsigned long request, void* argument);
