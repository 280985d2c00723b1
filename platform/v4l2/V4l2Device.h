#pragma once

// One opened video device as the capture filter uses it: its modes, its controls and a stream of
// mmap buffers, every call through a V4l2Access.
//
// Threads: one controlling thread opens, changes the mode and starts and stops the stream; one
// streaming thread calls NextFrame between StartStreaming and StopStreaming; controls may be read
// and set from the controlling thread at any time.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/com/Com.h"
#include "platform/v4l2/V4l2Access.h"

// A frame interval in seconds, numerator / denominator.
struct V4l2Interval {
    uint32_t numerator = 0;
    uint32_t denominator = 0;
    // In 100 ns units; 0 for an empty interval.
    int64_t ReferenceTime() const;
};

// How the device describes the colours of a format (the V4L2 colorspace, Y'CbCr encoding,
// quantization and transfer function codes; 0 = the driver's default for the colorspace).
struct V4l2Colour {
    uint32_t colorspace = 0;
    uint32_t ycbcrEncoding = 0;
    uint32_t quantization = 0;
    uint32_t transfer = 0;
};

// One capability: a pixel format at one size with the range of its frame intervals.
struct V4l2Mode {
    uint32_t pixelFormat = 0; // the V4L2 fourcc
    GUID subtype {}; // the media subtype it is offered as
    int width = 0;
    int height = 0;
    V4l2Interval fastest; // the shortest interval
    V4l2Interval slowest; // the longest interval
    std::vector<V4l2Interval> discrete; // empty: any interval between fastest and slowest
    V4l2Colour colour; // as TRY_FMT reports it
};

struct V4l2Control {
    enum class Kind { Integer, Boolean, Menu, IntegerMenu };
    uint32_t id = 0;
    Kind kind = Kind::Integer;
    std::string name;
    int32_t minimum = 0;
    int32_t maximum = 0;
    int32_t step = 1;
    int32_t defaultValue = 0;
    bool readOnly = false; // its value can be read, never set
    bool inactive = false; // set, it has no effect in the device's present state
    // Menus: the value of each item and its text (an integer menu's number as text).
    std::vector<std::pair<int32_t, std::string>> items;
};

// The media subtype a V4L2 pixel format is offered as; nothing for formats no converter reads.
std::optional<GUID> SubtypeOfPixelFormat(uint32_t pixelFormat);

// What NextFrame did.
enum class V4l2FrameResult { Frame, NoFrameYet, Failed };

class V4l2Device {
public:
    // Opens `path` non-blocking; nothing (errno set) when it cannot be opened.
    static std::unique_ptr<V4l2Device> Open(std::shared_ptr<V4l2Access> access, const std::string& path);
    ~V4l2Device();
    V4l2Device(const V4l2Device&) = delete;
    V4l2Device& operator=(const V4l2Device&) = delete;

    struct Identity {
        std::string card;
        std::string bus;
        bool capture = false; // a single-planar video capture node with streaming
    };
    std::optional<Identity> QueryIdentity();
    // Opens the device's node anew in place of a handle whose device went away (a camera
    // plugged back in), dropping the stream. False (errno set, the old handle kept) when the
    // node cannot be opened.
    bool Reopen();

    // Every mode of the formats that have a subtype, in the device's order. Stepwise and
    // continuous sizes become the common sizes within their range plus the largest.
    std::vector<V4l2Mode> ListModes();
    std::vector<V4l2Control> ListControls();
    std::optional<int32_t> GetControl(uint32_t id);
    bool SetControl(uint32_t id, int32_t value);

    // S_FMT and S_PARM for the mode at `interval`, buffers, STREAMON. Returns 0 or the errno of
    // the step that failed (EBUSY when another program streams); nothing is left allocated then.
    int StartStreaming(const V4l2Mode& mode, V4l2Interval interval);
    // STREAMOFF, every buffer unmapped and freed. Harmless when not streaming.
    void StopStreaming();
    bool Streaming() const { return !buffers_.empty(); }
    // The format and interval the driver settled on at the last start.
    int BytesPerLine() const { return bytesPerLine_; }
    V4l2Interval ActualInterval() const { return actualInterval_; }
    V4l2Colour ActualColour() const { return actualColour_; }

    struct Frame {
        const uint8_t* data;
        size_t bytes;
        uint32_t sequence;
        int64_t timestampMicroseconds;
    };
    // Waits up to `timeoutMilliseconds` for a frame; a frame goes to `take` and its buffer is
    // queued again. Failed: errno tells why (ENODEV when the device went away).
    V4l2FrameResult NextFrame(int timeoutMilliseconds, const std::function<void(const Frame&)>& take);

private:
    V4l2Device(std::shared_ptr<V4l2Access> access, std::string path, int fd);
    void FreeBuffers();
    // The colours TRY_FMT reports for the mode; the defaults when it fails.
    V4l2Colour TryColour(const V4l2Mode& mode);

    struct Buffer {
        void* start;
        size_t length;
    };
    std::shared_ptr<V4l2Access> access_;
    std::string path_;
    int fd_;
    std::vector<Buffer> buffers_;
    bool streamOn_ = false;
    int bytesPerLine_ = 0;
    V4l2Interval actualInterval_;
    V4l2Colour actualColour_;
};
