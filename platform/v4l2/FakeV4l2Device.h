#pragma once

// Video devices that exist only in memory, behind the V4l2Access seam: the tests' cameras, and
// the program's when PELORIN_FAKE_V4L2 names how many (a test-only switch). Each device lists its
// formats, sizes and intervals, has controls, streams frames of the synthetic scene at its
// interval through mmap buffers, and misbehaves on request. Thread-safe.

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/v4l2/V4l2Access.h"
#include "platform/v4l2/V4l2Device.h"

struct FakeV4l2Format {
    uint32_t pixelFormat = 0;
    std::vector<std::pair<int, int>> sizes; // discrete sizes
    struct Range {
        int minWidth, maxWidth, stepWidth, minHeight, maxHeight, stepHeight;
    };
    std::optional<Range> sizeRange; // a stepwise size range instead
    std::vector<V4l2Interval> intervals; // discrete intervals of every size
    std::optional<std::pair<V4l2Interval, V4l2Interval>> intervalRange; // stepwise instead
};

struct FakeV4l2ControlInfo {
    uint32_t id = 0;
    uint32_t type = 0; // V4L2_CTRL_TYPE_...
    std::string name;
    int32_t minimum = 0, maximum = 0, step = 1, defaultValue = 0;
    uint32_t flags = 0;
    std::vector<std::string> menu; // item names (MENU) or numbers (INTEGER_MENU) from index 0; "" = a gap
};

struct FakeV4l2Faults {
    int failDequeueAt = -1; // this frame's dequeue fails with EIO
    int vanishAfter = -1; // after this many frames the device is gone (ENODEV)
    bool busy = false; // another program streams: STREAMON fails with EBUSY
    bool stall = false; // streams but no frame ever becomes ready
};

struct FakeV4l2Camera {
    std::string path = "/dev/video0";
    std::string card = "Fake camera";
    std::string bus = "usb-fake-1";
    uint32_t deviceCaps = 0; // 0: video capture with streaming
    std::vector<FakeV4l2Format> formats;
    std::vector<FakeV4l2ControlInfo> controls;
    FakeV4l2Faults faults;
};

// The state of one fake camera, for tests.
struct FakeV4l2State {
    int openFds = 0;
    int buffers = 0; // allocated by REQBUFS
    int mappedBuffers = 0;
    bool streaming = false;
    uint32_t pixelFormat = 0;
    int width = 0;
    int height = 0;
    V4l2Interval interval;
    uint64_t framesDequeued = 0;
    bool gone = false;
};

class FakeV4l2Access : public V4l2Access {
public:
    // With a `plugSwitch` file, the cameras whose node paths it lists, one a line, are unplugged
    // and the others plugged in, as the file says when the devices are next used (a test switch
    // for a running program).
    explicit FakeV4l2Access(std::vector<FakeV4l2Camera> cameras, std::string plugSwitch = {});
    ~FakeV4l2Access() override;

    std::vector<std::string> NodePaths() override;
    int Open(const std::string& path, int flags) override;
    int Close(int fd) override;
    int Ioctl(int fd, unsigned long request, void* argument) override;
    void* Mmap(size_t length, int protection, int flags, int fd, int64_t offset) override;
    int Munmap(void* start, size_t length) override;
    int Poll(pollfd* fds, nfds_t count, int timeoutMilliseconds) override;

    FakeV4l2State State(size_t camera) const;
    std::optional<int32_t> ControlValue(size_t camera, uint32_t id) const;
    // The camera is unplugged now: every later call on it fails with ENODEV.
    void Unplug(size_t camera);
    // The camera is plugged in again: its node opens anew; handles opened before stay dead.
    void Replug(size_t camera);

    struct Device;

private:
    struct OpenFd {
        int fd;
        Device* device;
        int plugging; // the device's plugging it was opened in
    };
    // The device of an open handle, or null; `dead` tells whether its device went away since.
    Device* DeviceOfFd(int fd, bool* dead = nullptr);
    // Plugs and unplugs the cameras as the switch file says, at most once per check interval.
    void FollowPlugSwitch();

    mutable std::mutex mutex_; // guards everything below
    std::vector<std::unique_ptr<Device>> devices_;
    std::vector<OpenFd> fds_;
    int nextFd_ = 1000;
    std::string plugSwitch_;
    std::chrono::steady_clock::time_point plugSwitchReadAt_ {};
};

// `count` cameras "Fake camera", each with a metadata node after it, with YUYV, RGB3, MJPG, NV12,
// GREY, Y16 and Bayer modes in discrete and stepwise sizes and intervals, and an integer, a boolean, a menu
// and an integer-menu control.
std::vector<FakeV4l2Camera> DefaultFakeCameras(int count);
