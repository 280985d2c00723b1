/*
 * Implements the access seam over libv4l2. NodePaths finds the /dev/videoN nodes, and every other
 * call is forwarded to libv4l2, except poll, which goes straight to the system. One process-wide
 * access is created on first use and can be replaced; a mutex guards it. XIoctl repeats an ioctl
 * while it is interrupted.
 */
#include "platform/v4l2/V4l2Access.h"

#include <libv4l2.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <mutex>

namespace {

class LibV4l2Access final : public V4l2Access {
public:
    // Keeps /dev entries named "video" followed only by digits, so video0 and video12 are kept but
    // "video" and "videoX" are not. Entries are sorted by number, so video2 comes before video10.
    // If /dev can't be read, the error code form of the iterator yields no entries and the list is
    // empty.
    std::vector<std::string> NodePaths() override
    {
        constexpr std::string_view Prefix = "video";
        std::vector<std::pair<long, std::string>> nodes;
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator("/dev", error)) {
            const std::string name = entry.path().filename().string();
            if (!name.starts_with(Prefix) || name.size() == Prefix.size()
                || !std::all_of(
                    name.begin() + Prefix.size(), name.end(), [](char c) { return c >= '0' && c <= '9'; }))
                continue;
            nodes.emplace_back(std::stol(name.substr(Prefix.size())), entry.path().string());
        }
        std::sort(nodes.begin(), nodes.end());
        std::vector<std::string> paths;
        for (auto& node : nodes)
            paths.push_back(std::move(node.second));
        return paths;
    }
    int Open(const std::string& path, int flags) override { return v4l2_open(path.c_str(), flags); }
    int Close(int fd) override { return v4l2_close(fd); }
    int Ioctl(int fd, unsigned long request, void* argument) override
    {
        return v4l2_ioctl(fd, request, argument);
    }
    void* Mmap(size_t length, int protection, int flags, int fd, int64_t offset) override
    {
        return v4l2_mmap(nullptr, length, protection, flags, fd, offset);
    }
    int Munmap(void* start, size_t length) override { return v4l2_munmap(start, length); }
    int Poll(pollfd* fds, nfds_t count, int timeoutMilliseconds) override
    {
        return poll(fds, count, timeoutMilliseconds);
    }
};

std::mutex accessMutex; // guards currentAccess
std::shared_ptr<V4l2Access> currentAccess;

} // namespace

std::shared_ptr<V4l2Access> CurrentV4l2Access()
{
    std::lock_guard lock(accessMutex);
    // The access is created lazily, and created again after SetV4l2Access(null), so callers never
    // receive null. Callers keep their own shared_ptr, so a later replacement leaves their access
    // in place.
    if (!currentAccess)
        currentAccess = std::make_shared<LibV4l2Access>();
    return currentAccess;
}

void SetV4l2Access(std::shared_ptr<V4l2Access> access)
{
    std::lock_guard lock(accessMutex);
    currentAccess = std::move(access);
}

int XIoctl(V4l2Access& access, int fd, unsigned long request, void* argument)
{
    int result = 0;
    // Only EINTR is retried; any other failure returns -1 with the errno the access set.
    do
        result = access.Ioctl(fd, request, argument);
    while (result == -1 && errno == EINTR);
    return result;
}
