/*
 * Parses Netpbm images held in memory: P4 bitmaps, P5 and P6 greymaps and pixmaps, and P7 with
 * WIDTH, HEIGHT, DEPTH and MAXVAL keys. The header parse finds the size, depth, maxval and the
 * offset where the samples start, with an offset of 0 meaning no usable header. ReadSamples then
 * unpacks the raw samples from that offset into one number each. ParsePnm and ParsePgm go through
 * ParseByteImage, which accepts only maxval 255 or bitmaps, and turn the samples into RGB or grey
 * bytes. Any failure gives an empty image.
 */
#include "Netpbm.h"

#include <sstream>

namespace {

constexpr uint32_t ByteMaxval = 255;

// The samples the header describes, P4 bits as 1 for white; none when the bytes are too few.
std::vector<uint32_t> ReadSamples(const std::string& bytes, const NetpbmHeader& header)
{
    std::vector<uint32_t> samples;
    // A data offset of 0 means the header parse failed, so there are no samples.
    size_t at = header.dataOffset;
    if (at == 0)
        return samples;
    if (header.bitmap) {
        // Each bitmap row is padded to whole bytes, most significant bit first. Width 10 takes 2
        // bytes a row, and pixel 9 is bit 6 of the row's second byte.
        const size_t rowBytes = (header.width + 7) / 8;
        if (bytes.size() < at + rowBytes * header.height)
            return samples;
        for (uint32_t y = 0; y < header.height; ++y)
            for (uint32_t x = 0; x < header.width; ++x) {
                const auto byte = static_cast<uint8_t>(bytes[at + y * rowBytes + x / 8]);
                // A clear bit is white, so it becomes 1.
                samples.push_back(((byte >> (7 - x % 8)) & 1) == 0 ? 1 : 0);
            }
        return samples;
    }
    // A maxval above 255 means two bytes a sample, high byte first.
    const size_t sampleBytes = header.maxval > ByteMaxval ? 2 : 1;
    // The product is taken in size_t so large dimensions do not wrap in 32 bits.
    const size_t count = size_t {header.width} * header.height * header.depth;
    if (bytes.size() < at + count * sampleBytes)
        return samples;
    for (size_t i = 0; i < count; ++i, at += sampleBytes) {
        const auto high = static_cast<uint8_t>(bytes[at]);
        samples.push_back(sampleBytes == 2 ? high << 8 | static_cast<uint8_t>(bytes[at + 1]) : high);
    }
    return samples;
}

// An image of eight-bit samples, a bitmap's as 0 and 255; no samples for any other maxval.
NetpbmImage ParseByteImage(const std::string& bytes)
{
    const NetpbmHeader header = ParseNetpbmHeader(bytes);
    // Bitmaps must have maxval 1 and all other images exactly 255, so a 16-bit image yields no
    // samples.
    if (header.maxval != (header.bitmap ? 1 : ByteMaxval))
        return {};
    NetpbmImage image {header.width, header.height, header.depth, ByteMaxval, ReadSamples(bytes, header)};
    if (header.bitmap)
        for (uint32_t& sample : image.samples)
            sample *= ByteMaxval;
    return image;
}

} // namespace

NetpbmHeader ParseNetpbmHeader(const std::string& bytes)
{
    NetpbmHeader header;
    std::istringstream in(bytes);
    // Header numbers, skipping comment lines.
    const auto number = [&in] {
        uint32_t value = 0;
        // Skips white space, then any line starting with '#', before each number.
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
        // Keys are read until ENDHDR. An unknown key, such as TUPLTYPE, has the rest of its line
        // skipped.
        for (std::string key; in >> key && key != "ENDHDR";) {
            if (key == "WIDTH")
                in >> header.width;
            else if (key == "HEIGHT")
                in >> header.height;
            else if (key == "DEPTH")
                in >> header.depth;
            else if (key == "MAXVAL")
                in >> header.maxval;
            else
                in.ignore(bytes.size(), '\n');
        }
    } else if (magic == "P4" || magic == "P5" || magic == "P6") {
        header.bitmap = magic == "P4";
        header.width = number();
        header.height = number();
        // P4 has no maxval field, so 1 is assumed.
        header.maxval = header.bitmap ? 1 : number();
        header.depth = magic == "P6" ? 3 : 1;
    } else {
        return header;
    }
    // If a header number failed to parse, the stream is in a failed state, get fails too and
    // dataOffset stays 0.
    in.get(); // the one white-space character before the data
    if (in)
        header.dataOffset = static_cast<size_t>(in.tellg());
    return header;
}

NetpbmImage ParseNetpbm(const std::string& bytes)
{
    const NetpbmHeader header = ParseNetpbmHeader(bytes);
    return {header.width, header.height, header.depth, header.maxval, ReadSamples(bytes, header)};
}

RgbImage ParsePnm(const std::string& bytes)
{
    const NetpbmImage image = ParseByteImage(bytes);
    // Depths other than 1 and 3, such as a P7 image with alpha, are rejected.
    if ((image.depth != 1 && image.depth != 3) || image.samples.empty())
        return {};
    RgbImage rgb {image.width, image.height, {}};
    rgb.rgb.reserve(size_t {image.width} * image.height * 3);
    for (const uint32_t sample : image.samples)
        rgb.rgb.insert(rgb.rgb.end(), image.depth == 1 ? 3 : 1, static_cast<uint8_t>(sample));
    return rgb;
}

GreyImage ParsePgm(const std::string& bytes)
{
    const NetpbmImage image = ParseByteImage(bytes);
    if (image.depth != 1 || image.samples.empty())
        return {};
    // The samples fit in a byte because ParseByteImage allows only maxval 255 or bitmaps scaled to
    // 255.
    return {image.width, image.height, std::vector<uint8_t>(image.samples.begin(), image.samples.end())};
}
