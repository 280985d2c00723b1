/*
 * Checks the line classes' reading of packed layouts and byte orders against Python's PIL, run as
 * a separate process. Each case pairs a PIL mode and raw mode with a filled line and a reader that
 * returns that line's values in PIL's order and scale. All requests go to one run of the script,
 * and its answers come back one line per request in the order sent, so cases and answers are
 * matched by position. The test ends early with no checks when RequireOracle(SystemPython) is
 * false.
 */
#include <cmath>
#include <cstdlib>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "raster/Raster1DRGB.h"
#include "support/OracleRunner.h"
#include "tests/raster/Raster1DTestLines.h"

// Line buffers are decoded by PIL's raw decoders, an independent reading of each packed layout
// and byte order; the values it reports are compared with what the line classes read.

namespace {

// Reads lines "mode rawmode pixels hexbytes" and prints each decoded line's values, the
// channels of a pixel one after another.
constexpr const char* DecodeScript = R"(
import sys
from PIL import Image
for request in sys.stdin:
    mode, raw, pixels, data = request.split()
    image = Image.frombytes(mode, (int(pixels), 1), bytes.fromhex(data), "raw", raw)
    values = []
    for pixel in image.getdata():
        values.extend(pixel if isinstance(pixel, tuple) else (pixel,))
    print(" ".join(repr(value) for value in values))
)";

// One request: the mode and raw mode handed to Image.frombytes, the line whose bytes are sent, and
// the reader run on it.
struct Decoding {
    const char* mode;
    const char* rawMode;
    std::unique_ptr<Raster1DAbstract> line;
    // Our reading of the line, in PIL's order and scale.
    std::function<std::vector<double>(const Raster1DAbstract&)> read;
};

std::string Hex(const std::vector<uint8_t>& bytes)
{
    // Lowercase pairs with the high nibble first, as bytes.fromhex reads them.
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (const uint8_t byte : bytes) {
        text += digits[byte >> 4];
        text += digits[byte & 0xF];
    }
    return text;
}

// The values of every pixel through another line class (a conversion under test).
template <class Line> std::vector<double> Through(const Raster1DAbstract& line)
{
    Line converted;
    // Same length as the source, so GetLine converts every pixel.
    converted.AllocLine(line.Size);
    line.GetLine(&converted);
    std::vector<double> values;
    for (uint32_t x = 0; x < line.Size; ++x) {
        PixelRGB pixel;
        converted.GetRGB(x, &pixel);
        // Channels are pushed in PIL's tuple order: a grey line gives one value, RGB three, RGBA
        // four.
        values.push_back(pixel.R);
        if (converted.GetChannels() > 1) {
            values.push_back(pixel.G);
            values.push_back(pixel.B);
        }
        if (converted.GetChannels() == 4)
            values.push_back(pixel.A);
    }
    return values;
}

std::vector<double> IntegerView(const Raster1DAbstract& line)
{
    std::vector<double> values;
    for (uint32_t x = 0; x < line.Size; ++x)
        values.push_back(line.GetValue(x));
    return values;
}

std::vector<double> DoubleView(const Raster1DAbstract& line)
{
    std::vector<double> values;
    for (uint32_t x = 0; x < line.Size; ++x)
        values.push_back(line.GetValueD(x));
    return values;
}

// Bits of the fields of a 5-6-5 pixel.
constexpr uint32_t FieldBits565[3] = {5, 6, 5};

// The channels of every pixel; with `fields565`, the value each 5-6-5 field holds.
std::vector<double> Channels(const Raster1DAbstract& line, bool fields565 = false)
{
    std::vector<double> values;
    for (uint32_t x = 0; x < line.Size; ++x) {
        PixelRGB pixel;
        line.GetRGB(x, &pixel);
        const uint32_t channels[4] = {pixel.R, pixel.G, pixel.B, pixel.A};
        for (uint32_t c = 0; c < line.GetChannels(); ++c)
            values.push_back(fields565 ? channels[c] >> (8 - FieldBits565[c]) : channels[c]);
    }
    return values;
}

// PIL scales a field f of b bits to round or floor of f * 255 / (2^b - 1); the steps are wide
// enough that rounding back recovers f.
std::vector<double> FieldsOfScaled(const std::vector<double>& scaled)
{
    std::vector<double> fields;
    for (size_t i = 0; i < scaled.size(); ++i) {
        // For example a five-bit field of 1 scales to 255 / 31 = 8.2, reported as 8; 8 * 31 / 255
        // = 0.97 rounds back to 1.
        const double largest = (1U << FieldBits565[i % 3]) - 1;
        fields.push_back(std::round(scaled[i] * largest / 255));
    }
    return fields;
}

std::vector<double> Parse(const std::string& text, bool asUnsigned32)
{
    std::istringstream in(text);
    std::vector<double> values;
    std::string token;
    while (in >> token) {
        const double value = std::strtod(token.c_str(), nullptr);
        values.push_back(asUnsigned32 && value < 0 ? value + 4294967296.0 : value);
    }
    return values;
}

} // namespace

TEST(Raster1DOracle, PackedLayoutsAndByteOrdersMatchPil)
{
    if (!RequireOracle(SystemPython))
        return;
    std::vector<Decoding> cases;
    cases.push_back({"1", "1", std::make_unique<Raster1D_1Bit>(),
        [](const Raster1DAbstract& l) { return Through<Raster1D_8Bit>(l); }});
    cases.push_back({"L", "L;2", std::make_unique<Raster1D_2Bit>(),
        [](const Raster1DAbstract& l) { return Through<Raster1D_8Bit>(l); }});
    cases.push_back({"L", "L;4", std::make_unique<Raster1D_4Bit>(),
        [](const Raster1DAbstract& l) { return Through<Raster1D_8Bit>(l); }});
    cases.push_back({"L", "L;16", std::make_unique<Raster1D_16Bit>(),
        [](const Raster1DAbstract& l) { return Through<Raster1D_8Bit>(l); }});
    cases.push_back({"I", "I;16", std::make_unique<Raster1D_16Bit>(), IntegerView});
    cases.push_back({"I", "I;32", std::make_unique<Raster1D_32Bit>(), IntegerView});
    cases.push_back({"F", "F;32F", std::make_unique<Raster1D_32FltBit>(), DoubleView});
    cases.push_back({"F", "F;64F", std::make_unique<Raster1D_64FltBit>(), DoubleView});
    cases.push_back({"RGB", "RGB", std::make_unique<Raster1D_8BitRGB>(),
        [](const Raster1DAbstract& l) { return Channels(l); }});
    cases.push_back({"RGBA", "RGBA", std::make_unique<Raster1D_8BitRGBA>(),
        [](const Raster1DAbstract& l) { return Channels(l); }});
    cases.push_back({"RGB", "RGB;16L", std::make_unique<Raster1D_16BitRGB>(),
        [](const Raster1DAbstract& l) { return Through<Raster1D_8BitRGB>(l); }});
    cases.push_back({"RGBA", "RGBA;16L", std::make_unique<Raster1D_16BitRGBA>(),
        [](const Raster1DAbstract& l) { return Through<Raster1D_8BitRGBA>(l); }});
    cases.push_back({"RGB", "BGR;16", std::make_unique<Raster1D_16Bit565>(),
        [](const Raster1DAbstract& l) { return Channels(l, true); }});

    // Odd lengths leave partial bytes in the packed layouts.
    constexpr uint32_t Pixels = 13;
    std::string requests;
    for (size_t i = 0; i < cases.size(); ++i) {
        Raster1DAbstract& line = *cases[i].line;
        line.AllocLine(Pixels);
        // Float lines get values in steps of 0.25, exact in both float widths and shifted by the
        // case index so cases differ; integer lines get the shared pattern with a per-case seed.
        if (line.GetBitsPerPixel() < 0) {
            for (uint32_t x = 0; x < Pixels; ++x)
                line.SetValueD(x, x * 1.25 - 3.5 + i);
        } else {
            FillPattern(line, static_cast<uint32_t>(i) + 1);
        }
        requests += std::string(cases[i].mode) + " " + cases[i].rawMode + " " + std::to_string(Pixels) + " "
            + Hex(Bytes(line)) + "\n";
    }
    // If the script fails to start or exits nonzero, the asserts stop the test and show its error
    // output.
    const OracleResult run = RunOracle(SystemPython, {"-c", DecodeScript}, requests);
    ASSERT_TRUE(run.started);
    ASSERT_EQ(run.exitCode, 0) << run.err;

    std::istringstream answers(run.out);
    for (const Decoding& c : cases) {
        SCOPED_TRACE(c.rawMode);
        std::string answer;
        // A missing answer line stops the test, since later cases could no longer be matched.
        ASSERT_TRUE(std::getline(answers, answer));
        std::vector<double> expected = Parse(answer, std::string(c.mode) == "I");
        if (std::string(c.rawMode) == "BGR;16")
            expected = FieldsOfScaled(expected);
        const std::vector<double> actual = c.read(*c.line);
        ASSERT_EQ(actual.size(), expected.size());
        for (size_t v = 0; v < actual.size(); ++v)
            EXPECT_EQ(actual[v], expected[v]) << "value " << v;
    }
}
