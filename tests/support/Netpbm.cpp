#include "Netpbm.h"

#include <sstream>

NetpbmImage ParseNetpbm(const std::string& bytes)
{
    NetpbmImage image;
    std::istringstream in(bytes);
    // Header numbers, skipping comment lines.
    const auto number = [&in] {
        uint32_t value = 0;
        while (in >> std::ws && in.peek() == '#') {
            std::string comment;
            std::getline(in, comment);
        }
        in >> value;
        return value;
    };
    std::string magic;
    in >> magic;
    if (magic == "P7") {
        for (std::string key; in >> key && key != "ENDHDR";) {
            if (key == "WIDTH")
                in >> image.width;
            else if (key == "HEIGHT")
                in >> image.height;
            else if (key == "DEPTH")
                in >> image.depth;
            else if (key == "MAXVAL")
                in >> image.maxval;
            else
                in.ignore(bytes.size(), '\n');
        }
    } else if (magic == "P4" || magic == "P5" || magic == "P6") {
        image.width = number();
        image.height = number();
        image.maxval = magic == "P4" ? 1 : number();
        image.depth = magic == "P6" ? 3 : 1;
    } else {
        return image;
    }
    in.get(); // the one white-space character before the data
    if (!in)
        return image;
    auto at = static_cast<size_t>(in.tellg());
    if (magic == "P4") {
        const size_t rowBytes = (image.width + 7) / 8;
        if (bytes.size() < at + rowBytes * image.height)
            return image;
        for (uint32_t y = 0; y < image.height; ++y)
            for (uint32_t x = 0; x < image.width; ++x) {
                const auto byte = static_cast<uint8_t>(bytes[at + y * rowBytes + x / 8]);
                image.samples.push_back(((byte >> (7 - x % 8)) & 1) == 0 ? 1 : 0);
            }
        return image;
    }
    const size_t sampleBytes = image.maxval > 255 ? 2 : 1;
    const size_t count = size_t {image.width} * image.height * image.depth;
    if (bytes.size() < at + count * sampleBytes)
        return image;
    for (size_t i = 0; i < count; ++i, at += sampleBytes) {
        const auto high = static_cast<uint8_t>(bytes[at]);
        image.samples.push_back(sampleBytes == 2 ? high << 8 | static_cast<uint8_t>(bytes[at + 1]) : high);
    }
    return image;
}

RgbImage ParsePnm(const std::string& bytes)
{
    constexpr uint32_t ByteMaxval = 255;
    const NetpbmImage image = ParseNetpbm(bytes);
    const bool bitmap = bytes.starts_with("P4");
    if ((image.depth != 1 && image.depth != 3) || image.maxval != (bitmap ? 1 : ByteMaxval)
        || image.samples.empty())
        return {};
    RgbImage rgb {image.width, image.height, {}};
    rgb.rgb.reserve(size_t {image.width} * image.height * 3);
    for (const uint32_t sample : image.samples) {
        const auto level = static_cast<uint8_t>(bitmap ? sample * ByteMaxval : sample);
        rgb.rgb.insert(rgb.rgb.end(), image.depth == 1 ? 3 : 1, level);
    }
    return rgb;
}
