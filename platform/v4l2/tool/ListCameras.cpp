// Prints the video devices as the program sees them: each capture device with its name, the
// modes it offers (V4L2 format, media subtype, size, frame intervals) and its controls with
// their current values. For comparing with `v4l2-ctl --list-formats-ext` and `--list-ctrls`.
#include <cstdio>
#include <string>

#include "platform/dshow/DShow.h"
#include "platform/v4l2/V4l2Devices.h"

namespace {

// Takes the low byte first, in the order V4L2 packs fourcc codes, so the YUYV code prints as
// "YUYV".
std::string FourCC(uint32_t code)
{
    std::string text;
    for (int shift = 0; shift < 32; shift += 8)
        text += static_cast<char>((code >> shift) & 0xFF);
    return text;
}

// The two RGB subtypes are named outright; any other subtype is printed as the four bytes of its
// Data1.
std::string SubtypeName(const GUID& subtype)
{
    if (subtype == MEDIASUBTYPE_RGB24)
        return "RGB24";
    if (subtype == MEDIASUBTYPE_RGB565)
        return "RGB565";
    return FourCC(subtype.Data1);
}

// The interval is in seconds, so the rate is denominator over numerator: 1/30 prints "30" and
// 1001/30000 prints "29.97". A zero numerator would divide by zero, so it prints "?".
std::string Rate(const V4l2Interval& interval)
{
    if (interval.numerator == 0)
        return "?";
    char text[32];
    std::snprintf(text, sizeof(text), "%g", static_cast<double>(interval.denominator) / interval.numerator);
    return text;
}

const char* KindName(V4l2Control::Kind kind)
{
    switch (kind) {
    case V4l2Control::Kind::Integer:
        return "integer";
    case V4l2Control::Kind::Boolean:
        return "boolean";
    case V4l2Control::Kind::Menu:
        return "menu";
    case V4l2Control::Kind::IntegerMenu:
        return "integer menu";
    }
    return "?";
}

} // namespace

int main()
{
    const std::shared_ptr<V4l2Access> access = ProgramV4l2Access();
    const std::vector<V4l2DeviceName> devices = ListV4l2Devices(*access);
    std::printf("%zu camera(s)\n", devices.size());
    for (const V4l2DeviceName& named : devices) {
        std::printf("camera: %s (%s)\n", named.name.c_str(), named.path.c_str());
        // ListV4l2Devices closed each device it opened, so the device is opened again here; this
        // can fail if the device went away in between.
        const std::unique_ptr<V4l2Device> device = V4l2Device::Open(access, named.path);
        if (!device) {
            std::printf("  cannot be opened\n");
            continue;
        }
        for (const V4l2Mode& mode : device->ListModes()) {
            // The slowest interval is printed first, so the range reads from the lowest rate to
            // the highest.
            std::printf("  mode %s as %s %dx%d, %s to %s fps", FourCC(mode.pixelFormat).c_str(),
                SubtypeName(mode.subtype).c_str(), mode.width, mode.height, Rate(mode.slowest).c_str(),
                Rate(mode.fastest).c_str());
            if (!mode.discrete.empty()) {
                std::printf(" (");
                for (size_t i = 0; i < mode.discrete.size(); ++i)
                    std::printf("%s%s", i > 0 ? ", " : "", Rate(mode.discrete[i]).c_str());
                std::printf(")");
            }
            std::printf(", colorspace %u, encoding %u, quantization %u, transfer %u\n",
                mode.colour.colorspace, mode.colour.ycbcrEncoding, mode.colour.quantization,
                mode.colour.transfer);
        }
        for (const V4l2Control& control : device->ListControls()) {
            // Prints "?" whenever GetControl returns nothing.
            const std::optional<int32_t> value = device->GetControl(control.id);
            std::printf("  control 0x%08x %s (%s) %d..%d step %d default %d value %s", control.id,
                control.name.c_str(), KindName(control.kind), control.minimum, control.maximum, control.step,
                control.defaultValue, value ? std::to_string(*value).c_str() : "?");
            std::printf("%s%s", control.readOnly ? " read-only" : "", control.inactive ? " inactive" : "");
            for (const auto& [item, text] : control.items)
                std::printf(" [%d: %s]", item, text.c_str());
            std::printf("\n");
        }
    }
    // The tool returns 0 even when some devices could not be opened.
    return 0;
}
