/*
 * Simulates Linux V4L2 camera nodes in memory, answering open, close, ioctl, mmap, munmap and poll
 * calls from a list of fake cameras, all under one mutex. Each Device holds its configuration,
 * control values, current format, buffers and queue, and its Handle method dispatches ioctls.
 * Callers follow the V4L2 order: set the format, request buffers, query and map them, queue them,
 * start streaming, then poll and dequeue. Frames are rendered from the synthetic scene when
 * dequeued and paced by the frame interval from the moment streaming starts. Unplug, Replug and an
 * optional plug-switch file of unplugged paths make devices vanish and return; handles opened
 * before a return get ENODEV.
 */
#include "platform/v4l2/FakeV4l2Device.h"

#include <linux/videodev2.h>
#include <sys/mman.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <fstream>
#include <thread>

#include "platform/synthetic/SyntheticScene.h"

namespace {

using Clock = std::chrono::steady_clock;

// Device capabilities reported when a camera's configuration leaves deviceCaps at 0.
constexpr uint32_t StreamingCapture = V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING;
// REQBUFS never grants more buffers than this.
constexpr uint32_t LargestBufferCount = 8;
// A buffer's mmap offset is its index times this step, e.g. buffer 3 has offset 3 * 1048576 =
// 3145728; Mmap divides the offset back into an index.
constexpr int64_t BufferOffsetStep = 1 << 20;
constexpr auto PlugSwitchCheckInterval = std::chrono::milliseconds(20);

// bitsPerPixel sets bytesperline and sizeimage in FillPixFormat for uncompressed layouts.
struct FakeLayout {
    uint32_t pixelFormat;
    RawLayout layout; // how the scene is encoded
    int bitsPerPixel; // as the device stores it
};
// Several V4L2 formats share one encoder layout; SceneFrame swaps bytes for RGB24 and widens
// samples for Y16 after encoding, while BGR24 and GREY keep the encoder's bytes unchanged.
const FakeLayout fakeLayouts[] = {
    {V4L2_PIX_FMT_YUYV, RawLayout::Yuy2, 16},
    {V4L2_PIX_FMT_UYVY, RawLayout::Uyvy, 16},
    {V4L2_PIX_FMT_YVYU, RawLayout::Yvyu, 16},
    {V4L2_PIX_FMT_NV12, RawLayout::Nv12, 12},
    {V4L2_PIX_FMT_YUV420, RawLayout::I420, 12},
    {V4L2_PIX_FMT_YVU420, RawLayout::Yv12, 12},
    {V4L2_PIX_FMT_GREY, RawLayout::Y800, 8},
    {V4L2_PIX_FMT_Y16, RawLayout::Y800, 16},
    {V4L2_PIX_FMT_RGB24, RawLayout::Rgb24, 24},
    {V4L2_PIX_FMT_BGR24, RawLayout::Rgb24, 24},
    {V4L2_PIX_FMT_RGB565, RawLayout::Rgb565, 16},
    {V4L2_PIX_FMT_MJPEG, RawLayout::Mjpg, 24},
    {V4L2_PIX_FMT_JPEG, RawLayout::Mjpg, 24},
};

// Returns nullptr for formats that have no entry, such as SBGGR8 in the default cameras.
const FakeLayout* FindLayout(uint32_t pixelFormat)
{
    for (const FakeLayout& entry : fakeLayouts)
        if (entry.pixelFormat == pixelFormat)
            return &entry;
    return nullptr;
}

// For these layouts bytesperline is the luma row, one byte per pixel.
bool IsPlanar(RawLayout layout)
{
    return layout == RawLayout::Nv12 || layout == RawLayout::I420 || layout == RawLayout::Yv12;
}

// The scene's frame `index` as the device stores it.
std::vector<uint8_t> SceneFrame(uint32_t pixelFormat, int width, int height, uint64_t index)
{
    // A format without an entry gets a zero-filled buffer of width * height bytes.
    const FakeLayout* entry = FindLayout(pixelFormat);
    if (entry == nullptr)
        return std::vector<uint8_t>(static_cast<size_t>(width) * height); // a format no test reads
    // A fresh scene with default settings is built for each frame, so a frame's content depends
    // only on format, size and index.
    const SyntheticScene scene(width, height, SceneSettings {});
    std::vector<uint8_t> frame = EncodePicture(entry->layout, scene.Render(index), RowOrder::TopDown);
    // Swaps the first and third byte of each three-byte pixel, so RGB24 carries the opposite byte
    // order from BGR24.
    if (pixelFormat == V4L2_PIX_FMT_RGB24)
        for (size_t i = 0; i + 2 < frame.size(); i += 3)
            std::swap(frame[i], frame[i + 2]);
    // Each 8-bit sample fills both bytes of a 16-bit sample, so 200 becomes 0xC8C8 = 51400 and the
    // full scale is kept.
    if (pixelFormat == V4L2_PIX_FMT_Y16) {
        std::vector<uint8_t> wide(frame.size() * 2);
        for (size_t i = 0; i < frame.size(); ++i)
            wide[2 * i] = wide[2 * i + 1] = frame[i];
        frame = std::move(wide);
    }
    return frame;
}

// Fills the fields derived from width, height and pixel format. A format with no entry is treated
// like MJPG: bytesperline 0 and sizeimage width * height * 3. Examples: YUYV 640x480 gives
// bytesperline 1280 and sizeimage 614400; NV12 640x480 gives bytesperline 640 and sizeimage
// 460800; MJPEG 1280x720 gives sizeimage 2764800.
void FillPixFormat(v4l2_pix_format& pix)
{
    const FakeLayout* entry = FindLayout(pix.pixelformat);
    const bool compressed = entry == nullptr || entry->layout == RawLayout::Mjpg;
    const bool planar = entry != nullptr && IsPlanar(entry->layout);
    pix.field = V4L2_FIELD_NONE;
    pix.bytesperline = compressed ? 0 : planar ? pix.width : pix.width * entry->bitsPerPixel / 8;
    pix.sizeimage
        = compressed ? pix.width * pix.height * 3 : pix.width * pix.height * entry->bitsPerPixel / 8;
    pix.colorspace = compressed ? V4L2_COLORSPACE_JPEG : V4L2_COLORSPACE_SRGB;
    pix.ycbcr_enc = V4L2_YCBCR_ENC_601;
    pix.quantization = compressed ? V4L2_QUANTIZATION_FULL_RANGE : V4L2_QUANTIZATION_LIM_RANGE;
    pix.xfer_func = V4L2_XFER_FUNC_SRGB;
}

bool SizeOffered(const FakeV4l2Format& format, int width, int height)
{
    // A stepwise range counts steps from its minimum. With the default NV12 range (widths 160 to
    // 1280 in steps of 16), width 640 passes because 480 % 16 == 0, while 648 fails because 488 %
    // 16 == 8.
    if (format.sizeRange) {
        const FakeV4l2Format::Range& r = *format.sizeRange;
        return width >= r.minWidth && width <= r.maxWidth && (width - r.minWidth) % r.stepWidth == 0
            && height >= r.minHeight && height <= r.maxHeight && (height - r.minHeight) % r.stepHeight == 0;
    }
    return std::find(format.sizes.begin(), format.sizes.end(), std::pair {width, height})
        != format.sizes.end();
}

// Zero-fills the whole field and copies at most size - 1 bytes, so the result is always
// NUL-terminated and longer text is cut off.
void CopyText(uint8_t* target, size_t size, const std::string& text)
{
    std::memset(target, 0, size);
    std::memcpy(target, text.data(), std::min(text.size(), size - 1));
}

} // namespace

struct FakeV4l2Access::Device {
    FakeV4l2Camera config;
    // Indexed like config.controls and seeded with their default values by the constructor.
    std::vector<int32_t> values; // of config.controls
    // The part of the device that tests read through State.
    FakeV4l2State state;
    v4l2_pix_format pix {};
    std::vector<std::vector<uint8_t>> buffers;
    // Indexed like buffers; true while a mapping of that buffer exists.
    std::vector<bool> mapped;
    // Indices of buffers queued by QBUF, dequeued front first.
    std::deque<uint32_t> queued;
    // Only the fd that got a nonzero buffer count from REQBUFS may query, queue, dequeue, stream
    // or map buffers.
    int owner = -1; // the fd that holds the buffers
    // Open compares this with the count stored for the fd, so an fd opened before a return reads
    // as dead.
    int plugging = 0; // counts the times it was plugged in again
    Clock::time_point streamStart;

    // A frame is ready when streaming without a stall fault, with a buffer queued, once the due
    // time of the next frame number has passed.
    bool Ready(Clock::time_point now) const
    {
        return state.streaming && !config.faults.stall && !queued.empty() && now >= Due(state.framesDequeued);
    }
    // The code treats ReferenceTime as tenths of a microsecond. Frame n is due n whole intervals
    // after STREAMON, so frames do not drift however late they are dequeued.
    Clock::time_point Due(uint64_t frame) const
    {
        const auto interval = std::chrono::microseconds(state.interval.ReferenceTime() / 10);
        return streamStart + interval * static_cast<int64_t>(frame);
    }
    const FakeV4l2Format* Format(uint32_t pixelFormat) const
    {
        for (const FakeV4l2Format& format : config.formats)
            if (format.pixelFormat == pixelFormat)
                return &format;
        return nullptr;
    }
    // Unplugged: the driver's stream ends with the device.
    void Vanish()
    {
        state.gone = true;
        state.streaming = false;
    }
    // Plugged in again: a new device behind the same node, handles opened before stay dead.
    void Return()
    {
        state.gone = false;
        ++plugging;
    }
    // Sets errno and returns -1, as the system calls being simulated do.
    int Fail(int error)
    {
        errno = error;
        return -1;
    }

    int Handle(int fd, unsigned long request, void* argument);
    int SetFormat(v4l2_format& format, bool apply);
    int Dequeue(v4l2_buffer& buffer);
    int QueryControl(v4l2_queryctrl& query);
};

// An empty plug-switch path turns the file off entirely.
FakeV4l2Access::FakeV4l2Access(std::vector<FakeV4l2Camera> cameras, std::string plugSwitch)
    : plugSwitch_(std::move(plugSwitch))
{
    for (FakeV4l2Camera& camera : cameras) {
        auto device = std::make_unique<Device>();
        device->config = std::move(camera);
        for (const FakeV4l2ControlInfo& control : device->config.controls)
            device->values.push_back(control.defaultValue);
        devices_.push_back(std::move(device));
    }
}

FakeV4l2Access::~FakeV4l2Access() = default;

// Lists every configured node, gone or not; the plug switch is read only to bring device states up
// to date.
std::vector<std::string> FakeV4l2Access::NodePaths()
{
    std::lock_guard lock(mutex_);
    FollowPlugSwitch();
    std::vector<std::string> paths;
    for (const auto& device : devices_)
        paths.push_back(device->config.path);
    return paths;
}

// The caller holds the mutex. `dead` is set when the device is gone or was plugged in again since
// this fd opened.
FakeV4l2Access::Device* FakeV4l2Access::DeviceOfFd(int fd, bool* dead)
{
    for (const OpenFd& open : fds_)
        if (open.fd == fd) {
            if (dead != nullptr)
                *dead = open.device->state.gone || open.plugging != open.device->plugging;
            return open.device;
        }
    return nullptr;
}

// Reads the file at most once per PlugSwitchCheckInterval. Each read makes the file the whole
// truth: a listed device vanishes and any unlisted gone device returns, including one gone through
// Unplug. A file that cannot be read counts as empty.
void FakeV4l2Access::FollowPlugSwitch()
{
    const auto now = Clock::now();
    if (plugSwitch_.empty() || now - plugSwitchReadAt_ < PlugSwitchCheckInterval)
        return;
    plugSwitchReadAt_ = now;
    std::vector<std::string> unplugged;
    std::ifstream in(plugSwitch_);
    for (std::string line; std::getline(in, line);)
        unplugged.push_back(line);
    for (const auto& device : devices_) {
        const bool listed
            = std::find(unplugged.begin(), unplugged.end(), device->config.path) != unplugged.end();
        if (listed && !device->state.gone)
            device->Vanish();
        else if (!listed && device->state.gone)
            device->Return();
    }
}

// The open flags are ignored. A gone node gives ENODEV and an unknown path ENOENT. The fd records
// the device's current plug count.
int FakeV4l2Access::Open(const std::string& path, int)
{
    std::lock_guard lock(mutex_);
    FollowPlugSwitch();
    for (const auto& device : devices_)
        if (device->config.path == path) {
            if (device->state.gone)
                return device->Fail(ENODEV);
            fds_.push_back({nextFd_, device.get(), device->plugging});
            ++device->state.openFds;
            return nextFd_++;
        }
    errno = ENOENT;
    return -1;
}

// Closing works even on a dead fd. When the buffer owner closes, streaming stops and the queue
// empties.
int FakeV4l2Access::Close(int fd)
{
    std::lock_guard lock(mutex_);
    Device* device = DeviceOfFd(fd);
    if (device == nullptr) {
        errno = EBADF;
        return -1;
    }
    std::erase_if(fds_, [fd](const OpenFd& entry) { return entry.fd == fd; });
    --device->state.openFds;
    if (device->owner == fd) {
        device->state.streaming = false;
        device->queued.clear();
        device->owner = -1;
        // The driver frees the buffers with their last handle, once nothing maps them.
        if (std::find(device->mapped.begin(), device->mapped.end(), true) == device->mapped.end()) {
            device->buffers.clear();
            device->mapped.clear();
            device->state.buffers = 0;
        }
    }
    return 0;
}

// An unknown fd gives EBADF; a dead one gives ENODEV before any request is looked at.
int FakeV4l2Access::Ioctl(int fd, unsigned long request, void* argument)
{
    std::lock_guard lock(mutex_);
    FollowPlugSwitch();
    bool dead = false;
    Device* device = DeviceOfFd(fd, &dead);
    if (device == nullptr) {
        errno = EBADF;
        return -1;
    }
    if (dead)
        return device->Fail(ENODEV);
    return device->Handle(fd, request, argument);
}

int FakeV4l2Access::Device::Handle(int fd, unsigned long request, void* argument)
{
    switch (request) {
    case VIDIOC_QUERYCAP: {
        auto& capability = *static_cast<v4l2_capability*>(argument);
        capability = {};
        CopyText(capability.driver, sizeof(capability.driver), "fake");
        CopyText(capability.card, sizeof(capability.card), config.card);
        CopyText(capability.bus_info, sizeof(capability.bus_info), config.bus);
        capability.device_caps = config.deviceCaps != 0 ? config.deviceCaps : StreamingCapture;
        // V4L2_CAP_DEVICE_CAPS tells the caller that device_caps is filled in.
        capability.capabilities = capability.device_caps | V4L2_CAP_DEVICE_CAPS;
        return 0;
    }
    case VIDIOC_ENUM_FMT: {
        auto& format = *static_cast<v4l2_fmtdesc*>(argument);
        if (format.type != V4L2_BUF_TYPE_VIDEO_CAPTURE || format.index >= config.formats.size())
            return Fail(EINVAL);
        // Only the pixel format is filled in; indices follow the configured order of formats.
        format.pixelformat = config.formats[format.index].pixelFormat;
        return 0;
    }
    case VIDIOC_ENUM_FRAMESIZES: {
        auto& size = *static_cast<v4l2_frmsizeenum*>(argument);
        const FakeV4l2Format* format = Format(size.pixel_format);
        if (format == nullptr)
            return Fail(EINVAL);
        // A stepwise size range is reported as a single entry at index 0.
        if (format->sizeRange) {
            if (size.index > 0)
                return Fail(EINVAL);
            const FakeV4l2Format::Range& r = *format->sizeRange;
            size.type = V4L2_FRMSIZE_TYPE_STEPWISE;
            size.stepwise = {static_cast<uint32_t>(r.minWidth), static_cast<uint32_t>(r.maxWidth),
                static_cast<uint32_t>(r.stepWidth), static_cast<uint32_t>(r.minHeight),
                static_cast<uint32_t>(r.maxHeight), static_cast<uint32_t>(r.stepHeight)};
            return 0;
        }
        if (size.index >= format->sizes.size())
            return Fail(EINVAL);
        size.type = V4L2_FRMSIZE_TYPE_DISCRETE;
        size.discrete = {static_cast<uint32_t>(format->sizes[size.index].first),
            static_cast<uint32_t>(format->sizes[size.index].second)};
        return 0;
    }
    case VIDIOC_ENUM_FRAMEINTERVALS: {
        auto& interval = *static_cast<v4l2_frmivalenum*>(argument);
        const FakeV4l2Format* format = Format(interval.pixel_format);
        // Intervals are offered only for a size the format accepts, checked the same way SetFormat
        // checks it.
        if (format == nullptr
            || !SizeOffered(*format, static_cast<int>(interval.width), static_cast<int>(interval.height)))
            return Fail(EINVAL);
        if (format->intervalRange) {
            if (interval.index > 0)
                return Fail(EINVAL);
            const auto& [fastest, slowest] = *format->intervalRange;
            interval.type = V4L2_FRMIVAL_TYPE_STEPWISE;
            interval.stepwise.min = {fastest.numerator, fastest.denominator};
            interval.stepwise.max = {slowest.numerator, slowest.denominator};
            // The stepwise step is one microsecond.
            interval.stepwise.step = {1, 1'000'000};
            return 0;
        }
        if (interval.index >= format->intervals.size())
            return Fail(EINVAL);
        interval.type = V4L2_FRMIVAL_TYPE_DISCRETE;
        interval.discrete
            = {format->intervals[interval.index].numerator, format->intervals[interval.index].denominator};
        return 0;
    }
    case VIDIOC_TRY_FMT:
    case VIDIOC_S_FMT: {
        // TRY_FMT never changes the device. S_FMT is refused while buffers exist, because their
        // size comes from the current sizeimage.
        if (request == VIDIOC_S_FMT && !buffers.empty())
            return Fail(EBUSY);
        return SetFormat(*static_cast<v4l2_format*>(argument), request == VIDIOC_S_FMT);
    }
    case VIDIOC_S_PARM: {
        auto& parameters = *static_cast<v4l2_streamparm*>(argument);
        // Uses the format last set by S_FMT; before any S_FMT the zeroed pix matches no format and
        // the request fails.
        const FakeV4l2Format* format = Format(pix.pixelformat);
        if (format == nullptr)
            return Fail(EINVAL);
        const V4l2Interval wanted {
            parameters.parm.capture.timeperframe.numerator, parameters.parm.capture.timeperframe.denominator};
        V4l2Interval chosen = wanted;
        // Within a range, the wanted interval is kept unrounded and only clamped to the fastest or
        // slowest end. Discrete intervals take the nearest one, e.g. a wanted 1/25 against 1/30
        // and 1/15 picks 1/30.
        if (format->intervalRange) {
            const auto& [fastest, slowest] = *format->intervalRange;
            if (wanted.ReferenceTime() < fastest.ReferenceTime())
                chosen = fastest;
            else if (wanted.ReferenceTime() > slowest.ReferenceTime())
                chosen = slowest;
        } else {
            chosen
                = *std::min_element(format->intervals.begin(), format->intervals.end(), [&](auto a, auto b) {
                      return std::llabs(a.ReferenceTime() - wanted.ReferenceTime())
                          < std::llabs(b.ReferenceTime() - wanted.ReferenceTime());
                  });
        }
        // Frames already due are not rescheduled; the new interval applies to Due from the next
        // frame on.
        state.interval = chosen;
        parameters.parm.capture.timeperframe = {chosen.numerator, chosen.denominator};
        return 0;
    }
    case VIDIOC_REQBUFS: {
        auto& request = *static_cast<v4l2_requestbuffers*>(argument);
        if (request.memory != V4L2_MEMORY_MMAP)
            return Fail(EINVAL);
        // Refused while streaming, while any buffer is mapped, or while another fd owns the
        // buffers.
        if (state.streaming || std::find(mapped.begin(), mapped.end(), true) != mapped.end()
            || (owner != -1 && owner != fd))
            return Fail(EBUSY);
        buffers.clear();
        mapped.clear();
        queued.clear();
        owner = -1;
        // The granted count is written back, e.g. a request for 10 returns 8. A count of 0 frees
        // the buffers and clears the owner.
        request.count = std::min(request.count, LargestBufferCount);
        if (request.count > 0) {
            // Each buffer gets the sizeimage of the format set at the time of the request.
            buffers.assign(request.count, std::vector<uint8_t>(pix.sizeimage));
            mapped.assign(request.count, false);
            owner = fd;
        }
        state.buffers = static_cast<int>(buffers.size());
        return 0;
    }
    case VIDIOC_QUERYBUF:
    case VIDIOC_QBUF: {
        auto& buffer = *static_cast<v4l2_buffer*>(argument);
        if (owner != fd || buffer.index >= buffers.size())
            return Fail(EINVAL);
        if (request == VIDIOC_QUERYBUF) {
            buffer.length = static_cast<uint32_t>(buffers[buffer.index].size());
            // The offset is only a token for Mmap, not a position in any real memory.
            buffer.m.offset = static_cast<uint32_t>(buffer.index * BufferOffsetStep);
            return 0;
        }
        // Queuing an index already in the queue fails with EINVAL.
        if (std::find(queued.begin(), queued.end(), buffer.index) != queued.end())
            return Fail(EINVAL);
        queued.push_back(buffer.index);
        return 0;
    }
    case VIDIOC_DQBUF:
        return owner == fd ? Dequeue(*static_cast<v4l2_buffer*>(argument)) : Fail(EINVAL);
    case VIDIOC_STREAMON:
        // The busy fault is checked before ownership, so it shows even on a correct call.
        if (config.faults.busy)
            return Fail(EBUSY);
        if (owner != fd || buffers.empty())
            return Fail(EINVAL);
        // Restarts the frame count and the pacing clock; buffers queued earlier stay queued.
        state.streaming = true;
        state.framesDequeued = 0;
        streamStart = Clock::now();
        return 0;
    case VIDIOC_STREAMOFF:
        if (owner != fd)
            return Fail(EINVAL);
        // The buffers and their mappings survive, so the owner can queue them again and restart.
        state.streaming = false;
        queued.clear();
        return 0;
    case VIDIOC_QUERYCTRL:
        return QueryControl(*static_cast<v4l2_queryctrl*>(argument));
    case VIDIOC_QUERYMENU: {
        auto& item = *static_cast<v4l2_querymenu*>(argument);
        for (const FakeV4l2ControlInfo& control : config.controls)
            if (control.id == item.id) {
                // An empty entry is a hidden menu index, e.g. index 2 of the default ISO menu
                // fails with EINVAL.
                if (item.index >= control.menu.size() || control.menu[item.index].empty())
                    return Fail(EINVAL);
                // Integer menus store their values as text, parsed here with stoll.
                if (control.type == V4L2_CTRL_TYPE_INTEGER_MENU)
                    item.value = std::stoll(control.menu[item.index]);
                else
                    CopyText(item.name, sizeof(item.name), control.menu[item.index]);
                return 0;
            }
        return Fail(EINVAL);
    }
    case VIDIOC_G_CTRL:
    case VIDIOC_S_CTRL: {
        auto& value = *static_cast<v4l2_control*>(argument);
        for (size_t i = 0; i < config.controls.size(); ++i)
            if (config.controls[i].id == value.id) {
                if (request == VIDIOC_G_CTRL) {
                    value.value = values[i];
                    return 0;
                }
                const FakeV4l2ControlInfo& control = config.controls[i];
                // Values are checked only against minimum and maximum inclusive, so Contrast (0 to
                // 100 in steps of 5) accepts 51.
                if ((control.flags & V4L2_CTRL_FLAG_READ_ONLY) != 0)
                    return Fail(EACCES);
                if (value.value < control.minimum || value.value > control.maximum)
                    return Fail(ERANGE);
                values[i] = value.value;
                return 0;
            }
        return Fail(EINVAL);
    }
    default:
        return Fail(ENOTTY);
    }
}

// Always succeeds for a capture type, adjusting the request instead of refusing it. An unknown
// pixel format becomes the first configured one. An unsupported size becomes the range maximum or
// the first discrete size, e.g. NV12 at 650x480 becomes 1280x720. Applying also resets the
// interval to the fastest of a range or the first discrete one.
int FakeV4l2Access::Device::SetFormat(v4l2_format& format, bool apply)
{
    if (format.type != V4L2_BUF_TYPE_VIDEO_CAPTURE || config.formats.empty())
        return Fail(EINVAL);
    v4l2_pix_format wanted = format.fmt.pix;
    const FakeV4l2Format* offered = Format(wanted.pixelformat);
    if (offered == nullptr) {
        offered = &config.formats.front();
        wanted.pixelformat = offered->pixelFormat;
    }
    if (!SizeOffered(*offered, static_cast<int>(wanted.width), static_cast<int>(wanted.height))) {
        const auto [width, height] = offered->sizeRange
            ? std::pair {offered->sizeRange->maxWidth, offered->sizeRange->maxHeight}
            : offered->sizes.front();
        wanted.width = static_cast<uint32_t>(width);
        wanted.height = static_cast<uint32_t>(height);
    }
    FillPixFormat(wanted);
    format.fmt.pix = wanted;
    if (apply) {
        pix = wanted;
        state.pixelFormat = wanted.pixelformat;
        state.width = static_cast<int>(wanted.width);
        state.height = static_cast<int>(wanted.height);
        state.interval = offered->intervalRange ? offered->intervalRange->first : offered->intervals.front();
    }
    return 0;
}

int FakeV4l2Access::Device::Dequeue(v4l2_buffer& buffer)
{
    if (!state.streaming)
        return Fail(EINVAL);
    // Non-blocking: EAGAIN until the next frame is due; Poll is the way to wait.
    if (!Ready(Clock::now()))
        return Fail(EAGAIN);
    // The frame number is used up before the fault checks, so a failed dequeue still advances the
    // sequence.
    const uint64_t frame = state.framesDequeued++;
    const FakeV4l2Faults& faults = config.faults;
    // With vanishAfter 5, frames 0 to 4 are delivered and the sixth dequeue unplugs the device.
    if (faults.vanishAfter >= 0 && frame >= static_cast<uint64_t>(faults.vanishAfter)) {
        Vanish();
        return Fail(ENODEV);
    }
    // The failing frame leaves its buffer queued, and the next call delivers the following frame
    // number.
    if (faults.failDequeueAt >= 0 && frame == static_cast<uint64_t>(faults.failDequeueAt))
        return Fail(EIO);
    const uint32_t index = queued.front();
    queued.pop_front();
    const std::vector<uint8_t> picture
        = SceneFrame(pix.pixelformat, static_cast<int>(pix.width), static_cast<int>(pix.height), frame);
    std::vector<uint8_t>& target = buffers[index];
    // Copies no more than the buffer holds; bytesused reports the count actually copied.
    const size_t bytes = std::min(picture.size(), target.size());
    std::memcpy(target.data(), picture.data(), bytes);
    // The timestamp is the frame's scheduled time on the steady clock, not the time it was
    // dequeued.
    const auto stamp
        = std::chrono::duration_cast<std::chrono::microseconds>(Due(frame).time_since_epoch()).count();
    buffer.index = index;
    buffer.bytesused = static_cast<uint32_t>(bytes);
    buffer.flags = V4L2_BUF_FLAG_MAPPED | V4L2_BUF_FLAG_DONE;
    buffer.field = V4L2_FIELD_NONE;
    buffer.sequence = static_cast<uint32_t>(frame);
    buffer.timestamp = {static_cast<time_t>(stamp / 1'000'000), static_cast<suseconds_t>(stamp % 1'000'000)};
    buffer.length = static_cast<uint32_t>(target.size());
    return 0;
}

// With V4L2_CTRL_FLAG_NEXT_CTRL it finds the smallest id above the given one, so an id of 0 with
// that flag returns the lowest configured control. NEXT_COMPOUND is stripped and otherwise
// ignored. Every other field of the query is zeroed before filling.
int FakeV4l2Access::Device::QueryControl(v4l2_queryctrl& query)
{
    const bool next = (query.id & V4L2_CTRL_FLAG_NEXT_CTRL) != 0;
    const uint32_t id = query.id & ~(V4L2_CTRL_FLAG_NEXT_CTRL | V4L2_CTRL_FLAG_NEXT_COMPOUND);
    const FakeV4l2ControlInfo* found = nullptr;
    for (const FakeV4l2ControlInfo& control : config.controls)
        if (next ? control.id > id && (found == nullptr || control.id < found->id) : control.id == id)
            found = &control;
    if (found == nullptr)
        return Fail(EINVAL);
    query = {};
    query.id = found->id;
    query.type = found->type;
    CopyText(query.name, sizeof(query.name), found->name);
    query.minimum = found->minimum;
    query.maximum = found->maximum;
    query.step = found->step;
    query.default_value = found->defaultValue;
    query.flags = found->flags;
    return 0;
}

// The protection and flags are ignored. The mapping is the buffer's own vector storage, so it
// stays valid only while REQBUFS cannot reallocate it, which the mapped flags prevent.
void* FakeV4l2Access::Mmap(size_t length, int, int, int fd, int64_t offset)
{
    std::lock_guard lock(mutex_);
    bool dead = false;
    Device* device = DeviceOfFd(fd, &dead);
    const auto index = static_cast<size_t>(offset / BufferOffsetStep);
    // The length must equal the buffer size exactly, and each buffer can be mapped only once at a
    // time.
    if (device == nullptr || dead || device->owner != fd || offset % BufferOffsetStep != 0
        || index >= device->buffers.size() || length != device->buffers[index].size()
        || device->mapped[index]) {
        errno = EINVAL;
        return MAP_FAILED;
    }
    device->mapped[index] = true;
    ++device->state.mappedBuffers;
    return device->buffers[index].data();
}

// Matches on start address and length across all devices; the fd that mapped the buffer is not
// needed.
int FakeV4l2Access::Munmap(void* start, size_t length)
{
    std::lock_guard lock(mutex_);
    for (const auto& device : devices_)
        for (size_t i = 0; i < device->buffers.size(); ++i)
            if (device->mapped[i] && device->buffers[i].data() == start
                && device->buffers[i].size() == length) {
                device->mapped[i] = false;
                --device->state.mappedBuffers;
                return 0;
            }
    errno = EINVAL;
    return -1;
}

// A negative timeout counts as zero. The lock is released while sleeping, so other calls can run
// meanwhile.
int FakeV4l2Access::Poll(pollfd* fds, nfds_t count, int timeoutMilliseconds)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(std::max(timeoutMilliseconds, 0));
    for (;;) {
        int ready = 0;
        auto wake = deadline;
        {
            std::lock_guard lock(mutex_);
            FollowPlugSwitch();
            const auto now = Clock::now();
            for (nfds_t i = 0; i < count; ++i) {
                bool dead = false;
                Device* device = DeviceOfFd(fds[i].fd, &dead);
                // Unknown fd gives POLLNVAL, dead fd gives POLLERR | POLLHUP, and a due frame
                // gives POLLIN.
                fds[i].revents = device == nullptr ? POLLNVAL
                    : dead                         ? POLLERR | POLLHUP
                    : device->Ready(now)           ? POLLIN
                                                   : 0;
                ready += fds[i].revents != 0 ? 1 : 0;
                // Wakes at the earliest due frame of any live streaming device, or at the
                // deadline.
                if (device != nullptr && !dead && device->state.streaming && !device->config.faults.stall)
                    wake = std::min(wake, device->Due(device->state.framesDequeued));
            }
            if (ready > 0 || now >= deadline)
                return ready;
        }
        // Sleeps at least 1 ms, so an overdue frame still lacking a queued buffer cannot turn the
        // loop into a busy spin.
        std::this_thread::sleep_until(std::max(wake, Clock::now() + std::chrono::milliseconds(1)));
    }
}

// Returns a copy, so the caller sees a snapshot taken under the lock.
FakeV4l2State FakeV4l2Access::State(size_t camera) const
{
    std::lock_guard lock(mutex_);
    return devices_.at(camera)->state;
}

// Empty when the camera has no control with that id.
std::optional<int32_t> FakeV4l2Access::ControlValue(size_t camera, uint32_t id) const
{
    std::lock_guard lock(mutex_);
    const Device& device = *devices_.at(camera);
    for (size_t i = 0; i < device.config.controls.size(); ++i)
        if (device.config.controls[i].id == id)
            return device.values[i];
    return std::nullopt;
}

void FakeV4l2Access::Unplug(size_t camera)
{
    std::lock_guard lock(mutex_);
    devices_.at(camera)->Vanish();
}

void FakeV4l2Access::Replug(size_t camera)
{
    std::lock_guard lock(mutex_);
    devices_.at(camera)->Return();
}

// Each camera yields two nodes: a capture node /dev/video(2i) and a metadata node /dev/video(2i+1)
// sharing its bus but with no formats or controls; a count of 2 gives /dev/video0 to /dev/video3.
// The formats mix discrete sizes and intervals, an interval range, a stepwise size range and a
// format with no encoder. The controls include a class entry, read-only, inactive and disabled
// ones, a menu and an integer menu with a hidden entry.
std::vector<FakeV4l2Camera> DefaultFakeCameras(int count)
{
    const V4l2Interval thirtieth {1, 30}, fifteenth {1, 15};
    std::vector<FakeV4l2Camera> cameras;
    for (int i = 0; i < count; ++i) {
        FakeV4l2Camera camera;
        camera.path = "/dev/video" + std::to_string(2 * i);
        camera.bus = "usb-fake-" + std::to_string(i + 1);
        camera.formats = {
            {V4L2_PIX_FMT_YUYV, {{640, 480}, {320, 240}}, {}, {thirtieth, fifteenth}, {}},
            {V4L2_PIX_FMT_RGB24, {{640, 480}}, {}, {}, std::pair {thirtieth, V4l2Interval {1, 5}}},
            {V4L2_PIX_FMT_MJPEG, {{1280, 720}, {640, 480}}, {}, {fifteenth}, {}},
            {V4L2_PIX_FMT_NV12, {}, FakeV4l2Format::Range {160, 1280, 16, 120, 720, 8}, {},
                std::pair {V4l2Interval {1, 60}, V4l2Interval {1, 5}}},
            {V4L2_PIX_FMT_GREY, {{640, 480}}, {}, {thirtieth}, {}},
            {V4L2_PIX_FMT_Y16, {{640, 480}}, {}, {thirtieth}, {}},
            {V4L2_PIX_FMT_SBGGR8, {{640, 480}}, {}, {thirtieth}, {}}, // no media subtype
        };
        camera.controls = {
            {V4L2_CID_USER_CLASS, V4L2_CTRL_TYPE_CTRL_CLASS, "User Controls", 0, 0, 0, 0,
                V4L2_CTRL_FLAG_READ_ONLY, {}},
            {V4L2_CID_BRIGHTNESS, V4L2_CTRL_TYPE_INTEGER, "Brightness", -64, 64, 1, 0, 0, {}},
            {V4L2_CID_CONTRAST, V4L2_CTRL_TYPE_INTEGER, "Contrast", 0, 100, 5, 50, V4L2_CTRL_FLAG_INACTIVE,
                {}},
            {V4L2_CID_AUTO_WHITE_BALANCE, V4L2_CTRL_TYPE_BOOLEAN, "White Balance, Automatic", 0, 1, 1, 1, 0,
                {}},
            {V4L2_CID_GAIN, V4L2_CTRL_TYPE_INTEGER, "Gain", 0, 255, 1, 32, V4L2_CTRL_FLAG_DISABLED, {}},
            {V4L2_CID_POWER_LINE_FREQUENCY, V4L2_CTRL_TYPE_MENU, "Power Line Frequency", 0, 2, 1, 1, 0,
                {"Disabled", "50 Hz", "60 Hz"}},
            {V4L2_CID_EXPOSURE_ABSOLUTE, V4L2_CTRL_TYPE_INTEGER, "Exposure Time, Absolute", 1, 5000, 1, 156,
                V4L2_CTRL_FLAG_READ_ONLY, {}},
            {V4L2_CID_ISO_SENSITIVITY, V4L2_CTRL_TYPE_INTEGER_MENU, "ISO Sensitivity", 0, 3, 1, 1, 0,
                {"100", "200", "", "800"}},
        };
        cameras.push_back(camera);
        FakeV4l2Camera metadata = camera;
        metadata.path = "/dev/video" + std::to_string(2 * i + 1);
        metadata.deviceCaps = V4L2_CAP_META_CAPTURE | V4L2_CAP_STREAMING;
        metadata.formats.clear();
        metadata.controls.clear();
        cameras.push_back(metadata);
    }
    return cameras;
}
