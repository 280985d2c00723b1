/*
 * Drives one video node through a V4l2Access. It reads the card and bus, lists modes (pixel
 * format, size and frame intervals, each mapped to a media subtype), lists and sets controls, and
 * streams through up to four mmap buffers. ListModes probes each format's sizes and each size's
 * intervals, then asks TRY_FMT for the colour. StartStreaming sets the format and interval, maps
 * and queues the buffers and turns streaming on; NextFrame then polls, dequeues one buffer, hands
 * its bytes to a callback and queues it again. StopStreaming ends a stream and unmaps its buffers,
 * and the destructor and Reopen call it before the handle is closed.
 */
#include "platform/v4l2/V4l2Device.h"

#include <fcntl.h>
#include <linux/videodev2.h>
#include <sys/mman.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/dshow/DShow.h"

namespace {

constexpr int64_t ReferenceTimePerSecond = 10'000'000;
constexpr uint32_t BufferCount = 4;
// The node is opened non-blocking, so DQBUF returns EAGAIN when no buffer is done instead of
// waiting; NextFrame does its waiting with poll.
constexpr int OpenFlags = O_RDWR | O_NONBLOCK | O_CLOEXEC;

struct FormatEntry {
    uint32_t pixelFormat;
    GUID subtype;
};
// Subtypes repeat, for example GREY and Y16 both map to Y800, so each mode also keeps its pixel
// format for the copy.
const FormatEntry formatEntries[] = {
    {V4L2_PIX_FMT_YUYV, MEDIASUBTYPE_YUY2},
    {V4L2_PIX_FMT_UYVY, MEDIASUBTYPE_UYVY},
    {V4L2_PIX_FMT_YVYU, MEDIASUBTYPE_YVYU},
    {V4L2_PIX_FMT_NV12, MEDIASUBTYPE_NV12},
    {V4L2_PIX_FMT_YUV420, MEDIASUBTYPE_I420},
    {V4L2_PIX_FMT_YVU420, MEDIASUBTYPE_YV12},
    {V4L2_PIX_FMT_GREY, MEDIASUBTYPE_Y800},
    {V4L2_PIX_FMT_Y16, MEDIASUBTYPE_Y800}, // the high byte of each sample is kept
    {V4L2_PIX_FMT_RGB24, MEDIASUBTYPE_RGB24}, // red and blue are swapped in the copy
    {V4L2_PIX_FMT_BGR24, MEDIASUBTYPE_RGB24},
    {V4L2_PIX_FMT_RGB565, MEDIASUBTYPE_RGB565},
    {V4L2_PIX_FMT_MJPEG, MEDIASUBTYPE_MJPG},
    {V4L2_PIX_FMT_JPEG, MEDIASUBTYPE_MJPG},
};

// Sizes offered from a stepwise or continuous range, when they fit its steps.
constexpr std::pair<int, int> commonSizes[] = {{160, 120}, {320, 240}, {352, 288}, {640, 480}, {800, 600},
    {1024, 768}, {1280, 720}, {1280, 960}, {1600, 1200}, {1920, 1080}, {2560, 1440}, {3840, 2160}};

// Driver strings are fixed arrays that may have no terminator, so strnlen stops at the array's
// end.
std::string TextOf(const uint8_t* text, size_t size)
{
    return std::string(
        reinterpret_cast<const char*>(text), strnlen(reinterpret_cast<const char*>(text), size));
}

V4l2Colour ColourOf(const v4l2_format& format)
{
    return {format.fmt.pix.colorspace, format.fmt.pix.ycbcr_enc, format.fmt.pix.quantization,
        format.fmt.pix.xfer_func};
}

// A step of 0 accepts any value in range. For example, 352 fits 160..1920 step 16 because 352 −
// 160 = 192 = 12 × 16, but 350 does not.
bool FitsSteps(uint32_t value, uint32_t lowest, uint32_t highest, uint32_t step)
{
    return value >= lowest && value <= highest && (step == 0 || (value - lowest) % step == 0);
}

} // namespace

int64_t V4l2Interval::ReferenceTime() const
{
    // For example, 1/30 gives 10,000,000 / 30 = 333,333 (truncated). A zero denominator gives 0,
    // and ListModes then drops the size.
    return denominator == 0 ? 0 : static_cast<int64_t>(numerator) * ReferenceTimePerSecond / denominator;
}

std::optional<GUID> SubtypeOfPixelFormat(uint32_t pixelFormat)
{
    for (const FormatEntry& entry : formatEntries)
        if (entry.pixelFormat == pixelFormat)
            return entry.subtype;
    return std::nullopt;
}

std::unique_ptr<V4l2Device> V4l2Device::Open(std::shared_ptr<V4l2Access> access, const std::string& path)
{
    const int fd = access->Open(path, OpenFlags);
    if (fd < 0)
        return nullptr;
    return std::unique_ptr<V4l2Device>(new V4l2Device(std::move(access), path, fd));
}

V4l2Device::V4l2Device(std::shared_ptr<V4l2Access> access, std::string path, int fd)
    : access_(std::move(access))
    , path_(std::move(path))
    , fd_(fd)
{
}

// The new handle is opened first, so a failed reopen keeps the old handle and its stream. On
// success, the old stream is stopped on the old handle and then that handle is closed.
bool V4l2Device::Reopen()
{
    const int fd = access_->Open(path_, OpenFlags);
    if (fd < 0)
        return false;
    StopStreaming();
    access_->Close(std::exchange(fd_, fd));
    return true;
}

V4l2Device::~V4l2Device()
{
    StopStreaming();
    access_->Close(fd_);
}

std::optional<V4l2Device::Identity> V4l2Device::QueryIdentity()
{
    v4l2_capability capability {};
    if (XIoctl(*access_, fd_, VIDIOC_QUERYCAP, &capability) != 0)
        return std::nullopt;
    // When V4L2_CAP_DEVICE_CAPS is set, device_caps describes this node alone; otherwise the whole
    // device's capabilities apply. A usable node needs both video capture and streaming.
    const uint32_t caps = (capability.capabilities & V4L2_CAP_DEVICE_CAPS) != 0 ? capability.device_caps
                                                                                : capability.capabilities;
    return Identity {TextOf(capability.card, sizeof(capability.card)),
        TextOf(capability.bus_info, sizeof(capability.bus_info)),
        (caps & V4L2_CAP_VIDEO_CAPTURE) != 0 && (caps & V4L2_CAP_STREAMING) != 0};
}

std::vector<V4l2Mode> V4l2Device::ListModes()
{
    std::vector<V4l2Mode> modes;
    // The mode is taken by value, so each size starts from the format's fields with an empty
    // interval list.
    auto addIntervals = [&](V4l2Mode mode) {
        v4l2_frmivalenum interval {};
        interval.pixel_format = mode.pixelFormat;
        interval.width = static_cast<uint32_t>(mode.width);
        interval.height = static_cast<uint32_t>(mode.height);
        // Intervals are enumerated by index until the driver fails the call, which ends the list.
        for (; XIoctl(*access_, fd_, VIDIOC_ENUM_FRAMEINTERVALS, &interval) == 0; ++interval.index) {
            // A stepwise or continuous answer replaces any discrete intervals found so far and
            // ends the enumeration; only its minimum and maximum are kept.
            if (interval.type != V4L2_FRMIVAL_TYPE_DISCRETE) {
                mode.fastest = {interval.stepwise.min.numerator, interval.stepwise.min.denominator};
                mode.slowest = {interval.stepwise.max.numerator, interval.stepwise.max.denominator};
                mode.discrete.clear();
                break;
            }
            mode.discrete.push_back({interval.discrete.numerator, interval.discrete.denominator});
        }
        if (!mode.discrete.empty()) {
            auto shorter = [](const V4l2Interval& a, const V4l2Interval& b) {
                return a.ReferenceTime() < b.ReferenceTime();
            };
            // Sorting by duration puts the fastest first and the slowest last; for example, 1/15,
            // 1/30, 1/5 becomes 1/30, 1/15, 1/5.
            std::sort(mode.discrete.begin(), mode.discrete.end(), shorter);
            mode.fastest = mode.discrete.front();
            mode.slowest = mode.discrete.back();
        }
        // A size whose shortest interval comes to 0 or less, as with a zero denominator, is not
        // offered.
        if (mode.fastest.ReferenceTime() <= 0)
            return;
        // A longest interval the device leaves unknown (0/0), or states shorter than its shortest, is
        // taken as the shortest.
        if (mode.slowest.ReferenceTime() < mode.fastest.ReferenceTime())
            mode.slowest = mode.fastest;
        // TRY_FMT returns the colours the driver would use without changing the device's format.
        mode.colour = TryColour(mode);
        modes.push_back(std::move(mode));
    };
    v4l2_fmtdesc format {};
    format.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    // Formats are enumerated by index until the driver refuses. A format with no subtype is
    // skipped, but the index still advances.
    for (; XIoctl(*access_, fd_, VIDIOC_ENUM_FMT, &format) == 0; ++format.index) {
        const std::optional<GUID> subtype = SubtypeOfPixelFormat(format.pixelformat);
        if (!subtype)
            continue;
        V4l2Mode mode;
        mode.pixelFormat = format.pixelformat;
        mode.subtype = *subtype;
        v4l2_frmsizeenum size {};
        size.pixel_format = format.pixelformat;
        for (; XIoctl(*access_, fd_, VIDIOC_ENUM_FRAMESIZES, &size) == 0; ++size.index) {
            if (size.type == V4L2_FRMSIZE_TYPE_DISCRETE) {
                mode.width = static_cast<int>(size.discrete.width);
                mode.height = static_cast<int>(size.discrete.height);
                addIntervals(mode);
                continue;
            }
            // A range offers each common size that fits its steps except the maximum, which is
            // added last so it appears only once. For example, 160x120 to 1280x720 in steps of
            // 16x8 gives 160x120, 320x240, 352x288, 640x480, 800x600, 1024x768 and then 1280x720.
            // The break ends the enumeration, since the range describes every size.
            const v4l2_frmsize_stepwise& range = size.stepwise;
            for (const auto& [width, height] : commonSizes)
                if (FitsSteps(width, range.min_width, range.max_width, range.step_width)
                    && FitsSteps(height, range.min_height, range.max_height, range.step_height)
                    && (width != static_cast<int>(range.max_width)
                        || height != static_cast<int>(range.max_height))) {
                    mode.width = width;
                    mode.height = height;
                    addIntervals(mode);
                }
            mode.width = static_cast<int>(range.max_width);
            mode.height = static_cast<int>(range.max_height);
            addIntervals(mode);
            break;
        }
    }
    // A GREY mode makes a Y16 mode of the same size superfluous.
    std::erase_if(modes, [&](const V4l2Mode& mode) {
        // Y16 is delivered as Y800 just as GREY is, so keeping both would offer the same media
        // type twice.
        return mode.pixelFormat == V4L2_PIX_FMT_Y16
            && std::any_of(modes.begin(), modes.end(), [&](const V4l2Mode& other) {
                   return other.pixelFormat == V4L2_PIX_FMT_GREY && other.width == mode.width
                       && other.height == mode.height;
               });
    });
    return modes;
}

V4l2Colour V4l2Device::TryColour(const V4l2Mode& mode)
{
    v4l2_format format {};
    format.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    format.fmt.pix.width = static_cast<uint32_t>(mode.width);
    format.fmt.pix.height = static_cast<uint32_t>(mode.height);
    format.fmt.pix.pixelformat = mode.pixelFormat;
    // A refused TRY_FMT yields a value-initialised colour, which the filter reads as nothing
    // declared.
    if (XIoctl(*access_, fd_, VIDIOC_TRY_FMT, &format) != 0)
        return {};
    return ColourOf(format);
}

std::vector<V4l2Control> V4l2Device::ListControls()
{
    std::vector<V4l2Control> controls;
    v4l2_queryctrl query {};
    // With NEXT_CTRL set, QUERYCTRL returns the first control whose id is above the given one.
    // OR-ing the flag into each returned id walks every control until the driver reports no more.
    query.id = V4L2_CTRL_FLAG_NEXT_CTRL;
    for (; XIoctl(*access_, fd_, VIDIOC_QUERYCTRL, &query) == 0; query.id |= V4L2_CTRL_FLAG_NEXT_CTRL) {
        V4l2Control control;
        control.id = query.id;
        control.name = TextOf(query.name, sizeof(query.name));
        control.minimum = query.minimum;
        control.maximum = query.maximum;
        control.step = std::max(query.step, 1);
        control.defaultValue = query.default_value;
        control.readOnly = (query.flags & V4L2_CTRL_FLAG_READ_ONLY) != 0;
        control.inactive = (query.flags & V4L2_CTRL_FLAG_INACTIVE) != 0;
        switch (query.type) {
        case V4L2_CTRL_TYPE_INTEGER:
            control.kind = V4l2Control::Kind::Integer;
            break;
        case V4L2_CTRL_TYPE_BOOLEAN:
            control.kind = V4l2Control::Kind::Boolean;
            break;
        case V4L2_CTRL_TYPE_MENU:
        case V4L2_CTRL_TYPE_INTEGER_MENU:
            control.kind = query.type == V4L2_CTRL_TYPE_MENU ? V4l2Control::Kind::Menu
                                                             : V4l2Control::Kind::IntegerMenu;
            // Each index from minimum to maximum is queried, and indexes the driver refuses are
            // left out. For example, items 0, 1 and 3 list as values 0, 1 and 3, with 2 missing.
            // Integer menus show each item's number as text.
            for (int32_t value = query.minimum; value <= query.maximum; ++value) {
                v4l2_querymenu item {};
                item.id = query.id;
                item.index = static_cast<uint32_t>(value);
                if (XIoctl(*access_, fd_, VIDIOC_QUERYMENU, &item) != 0)
                    continue; // a gap in the menu
                control.items.emplace_back(value,
                    query.type == V4L2_CTRL_TYPE_MENU ? TextOf(item.name, sizeof(item.name))
                                                      : std::to_string(item.value));
            }
            break;
        default:
            continue; // buttons, classes, strings and compound controls are not shown
        }
        // Disabled controls are dropped, while read-only and inactive ones are kept with those
        // flags recorded.
        if ((query.flags & V4L2_CTRL_FLAG_DISABLED) == 0)
            controls.push_back(std::move(control));
    }
    return controls;
}

std::optional<int32_t> V4l2Device::GetControl(uint32_t id)
{
    // G_CTRL and S_CTRL carry 32-bit values and return the driver's errno on refusal.
    v4l2_control control {id, 0};
    if (XIoctl(*access_, fd_, VIDIOC_G_CTRL, &control) != 0)
        return std::nullopt;
    return control.value;
}

bool V4l2Device::SetControl(uint32_t id, int32_t value)
{
    v4l2_control control {id, value};
    return XIoctl(*access_, fd_, VIDIOC_S_CTRL, &control) == 0;
}

int V4l2Device::StartStreaming(const V4l2Mode& mode, V4l2Interval interval)
{
    // Any earlier stream and its buffers are released first, because drivers refuse S_FMT with
    // EBUSY while buffers are allocated.
    StopStreaming();
    v4l2_format format {};
    format.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    format.fmt.pix.width = static_cast<uint32_t>(mode.width);
    format.fmt.pix.height = static_cast<uint32_t>(mode.height);
    format.fmt.pix.pixelformat = mode.pixelFormat;
    format.fmt.pix.field = V4L2_FIELD_NONE;
    if (XIoctl(*access_, fd_, VIDIOC_S_FMT, &format) != 0)
        return errno;
    // The driver may adjust the request. For example, asking 1280x720 and being given 1280x736
    // fails here.
    if (static_cast<int>(format.fmt.pix.width) != mode.width
        || static_cast<int>(format.fmt.pix.height) != mode.height
        || format.fmt.pix.pixelformat != mode.pixelFormat)
        return EINVAL; // the driver would deliver another size or format
    // Bytes per line can exceed width times pixel size when rows are padded; the filter reads it
    // for copying.
    bytesPerLine_ = static_cast<int>(format.fmt.pix.bytesperline);
    actualColour_ = ColourOf(format);

    v4l2_streamparm parameters {};
    parameters.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    parameters.parm.capture.timeperframe = {interval.numerator, interval.denominator};
    // If S_PARM fails, the requested interval is assumed; if it succeeds, the driver's adjusted
    // interval is kept.
    actualInterval_ = interval;
    if (XIoctl(*access_, fd_, VIDIOC_S_PARM, &parameters) == 0)
        actualInterval_ = {
            parameters.parm.capture.timeperframe.numerator, parameters.parm.capture.timeperframe.denominator};

    v4l2_requestbuffers request {};
    request.count = BufferCount;
    request.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    request.memory = V4L2_MEMORY_MMAP;
    if (XIoctl(*access_, fd_, VIDIOC_REQBUFS, &request) != 0)
        return errno;
    // The driver may grant fewer than four buffers, and granting none counts as ENOMEM.
    int failure = request.count == 0 ? ENOMEM : 0;
    // Each buffer is queried for its offset and length, then mapped, recorded and queued. A
    // failure stops the loop. A buffer is recorded before its QBUF, so FreeBuffers still unmaps it
    // if QBUF fails.
    for (uint32_t index = 0; index < request.count && failure == 0; ++index) {
        v4l2_buffer buffer {};
        buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        buffer.memory = V4L2_MEMORY_MMAP;
        buffer.index = index;
        if (XIoctl(*access_, fd_, VIDIOC_QUERYBUF, &buffer) != 0) {
            failure = errno;
            break;
        }
        void* start = access_->Mmap(buffer.length, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, buffer.m.offset);
        if (start == MAP_FAILED) {
            failure = errno;
            break;
        }
        buffers_.push_back({start, buffer.length});
        if (XIoctl(*access_, fd_, VIDIOC_QBUF, &buffer) != 0)
            failure = errno;
    }
    v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (failure == 0 && XIoctl(*access_, fd_, VIDIOC_STREAMON, &type) != 0)
        failure = errno;
    // On any failure, everything mapped is unmapped and the driver's buffers are released, and
    // streamOn_ stays false.
    if (failure != 0) {
        FreeBuffers();
        return failure;
    }
    streamOn_ = true;
    return 0;
}

void V4l2Device::StopStreaming()
{
    if (streamOn_) {
        v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        // STREAMOFF's result is ignored, so the buffers of a vanished device are still unmapped.
        XIoctl(*access_, fd_, VIDIOC_STREAMOFF, &type);
        streamOn_ = false;
    }
    FreeBuffers();
}

void V4l2Device::FreeBuffers()
{
    // With nothing mapped, no call is made, so stopping an idle device never reaches the driver.
    if (buffers_.empty())
        return;
    for (const Buffer& buffer : buffers_)
        access_->Munmap(buffer.start, buffer.length);
    buffers_.clear();
    // REQBUFS with a count of 0 asks the driver to free its buffers, once the mappings are gone.
    v4l2_requestbuffers request {};
    request.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    request.memory = V4L2_MEMORY_MMAP;
    XIoctl(*access_, fd_, VIDIOC_REQBUFS, &request);
}

V4l2FrameResult V4l2Device::NextFrame(int timeoutMilliseconds, const std::function<void(const Frame&)>& take)
{
    pollfd wait {fd_, POLLIN, 0};
    const int ready = access_->Poll(&wait, 1, timeoutMilliseconds);
    // An interrupted poll counts as no frame, so the caller simply polls again.
    if (ready < 0)
        return errno == EINTR ? V4l2FrameResult::NoFrameYet : V4l2FrameResult::Failed;
    if (ready == 0)
        return V4l2FrameResult::NoFrameYet;
    // An error or hangup with no data ready is treated as the device gone and reported as ENODEV,
    // which the filter answers with a reopen at the next start.
    if ((wait.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0 && (wait.revents & POLLIN) == 0) {
        errno = ENODEV;
        return V4l2FrameResult::Failed;
    }
    v4l2_buffer buffer {};
    buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    buffer.memory = V4L2_MEMORY_MMAP;
    // EAGAIN after a ready poll means no buffer was done, which counts as no frame.
    if (XIoctl(*access_, fd_, VIDIOC_DQBUF, &buffer) != 0)
        return errno == EAGAIN ? V4l2FrameResult::NoFrameYet : V4l2FrameResult::Failed;
    // An index outside the mapped buffers has no memory to read, so it fails as EIO.
    if (buffer.index >= buffers_.size()) {
        errno = EIO;
        return V4l2FrameResult::Failed;
    }
    // A buffer the driver flagged as an error is not handed on, but it is still requeued so that
    // buffer stays in use.
    if ((buffer.flags & V4L2_BUF_FLAG_ERROR) == 0) {
        const Buffer& mapped = buffers_[buffer.index];
        // The length is capped at the mapping's size, and the timestamp is converted to
        // microseconds; for example, 12 s and 500 µs gives 12,000,500.
        take({static_cast<const uint8_t*>(mapped.start), std::min<size_t>(buffer.bytesused, mapped.length),
            buffer.sequence,
            static_cast<int64_t>(buffer.timestamp.tv_sec) * 1'000'000 + buffer.timestamp.tv_usec});
    }
    // The buffer returns to the driver after take returns, so the callback must copy any data it
    // keeps. A failed requeue reports Failed with its errno.
    if (XIoctl(*access_, fd_, VIDIOC_QBUF, &buffer) != 0)
        return V4l2FrameResult::Failed;
    return V4l2FrameResult::Frame;
}
