/*
 * Checks the MAT readers and writer against scipy.io run by the system Python, in three tests that
 * each return early when RequireOracle finds no usable interpreter. The first has scipy save a 3 x
 * 5 counter matrix of many dtypes at level 4 or 5 and loads it with the matching reader. Scipy's
 * printed values are adjusted by the signed offset and colour reduction before they are compared.
 * The second saves frames of several pixel codes and has scipy report class, shape and values. The
 * third feeds both sides big-endian files built by Mat5File, with ParseMatrix and MatrixOrder
 * putting both in one order.
 */
#include "formats/ImageFormatList.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "raster/PixelCode.h"
#include "raster/Raster2D.h"
#include "support/OracleRunner.h"
#include "support/TempFile.h"

#include "MatFixtures.h"
#include "FormatEntry.h"

// MAT-files of scipy.io read by us, and ours and hand-laid big-endian ones read by scipy.io.
// The matrix a[row, column] (a[row, column, plane] for colour) is the pixel at (column, row) in
// level 5 and at (row, column) in level 4.

namespace {

// Matches np.arange(15).reshape(3, 5) in the scipy snippets: matrix rows become raster Rows and
// matrix columns the raster width Size.
constexpr uint32_t Rows = 3;
constexpr uint32_t Columns = 5;

// Runs a Python snippet with numpy as np and scipy.io as sio; argv[1] is the file.
OracleResult RunScipy(const std::string& snippet, const std::string& path)
{
    // With -c the snippet sees path as sys.argv[1], since Python puts "-c" in sys.argv[0]; the
    // imports are prefixed so every snippet can use np, sio and sys.
    return RunOracle(
        SystemPython, {"-c", "import sys\nimport numpy as np\nimport scipy.io as sio\n" + snippet, path});
}

// Prints the file's one matrix: its class, then shape, then the values in row-major order.
const std::string PrintMatrix
    = R"(a = [v for k, v in sio.loadmat(sys.argv[1]).items() if not k.startswith("__")][0]
print(sio.whosmat(sys.argv[1])[0][2], *a.shape)
print(*[repr(float(v)) for v in a.flatten()]))";

// Filled by ParseMatrix from a snippet's output; type holds a numpy dtype name in the first test
// and a class name from whosmat in the others.
struct Matrix {
    std::string type; // dtype or class name
    std::vector<uint32_t> shape;
    std::vector<double> values;
};

// Reads the first line as a word followed by integers and the rest of the text as doubles, so
// "uint8 3 5" gives type "uint8" and shape {3, 5}; each loop stops at the first token it cannot
// parse.
Matrix ParseMatrix(const std::string& text)
{
    Matrix matrix;
    std::istringstream in(text);
    std::string line;
    std::getline(in, line);
    std::istringstream head(line);
    head >> matrix.type;
    for (uint32_t n; head >> n;)
        matrix.shape.push_back(n);
    for (double v; in >> v;)
        matrix.values.push_back(v);
    return matrix;
}

// The samples of the frame in the matrix's row-major order: matrix rows are raster rows,
// colour planes last.
std::vector<double> MatrixOrder(const ImageFrame& frame)
{
    std::vector<double> values;
    const Raster2DAbstract& raster = *frame.Raster;
    // A colour raster yields three components per pixel; any other raster yields one double per
    // pixel through GetPixelD.
    const auto* colour = dynamic_cast<const Raster2DAbstractRGB*>(&raster);
    for (uint32_t y = 0; y < raster.Rows; ++y)
        for (uint32_t x = 0; x < raster.Size; ++x) {
            if (!colour) {
                values.push_back(raster.GetPixelD(y, x));
                continue;
            }
            for (uint32_t p = 0; p < 3; ++p)
                values.push_back(colour->GetPixelComponent(3 * x + p, y));
        }
    return values;
}

TEST(MatOracle, WeReadScipyFilesOfLevel4And5)
{
    if (!RequireOracle(SystemPython))
        return;
    const struct {
        const char* name;
        const char* make; // numpy expression of the matrix from the row-major counter i
        const char* format;
        int bitsPerPixel;
        double offset = 0; // signed integers are stored offset by 2^(bits - 1)
    } cases[] = {
        {"v5 uint8", "((i * 37 + 5) % 256).astype(np.uint8)", "5", 8},
        {"v5 uint16", "((i * 4099 + 5) % 65536).astype(np.uint16)", "5", 16},
        {"v5 uint32", "(i * 123456789 % 4294967296).astype(np.uint32)", "5", 32},
        {"v5 int8", "(i * 19 - 128).astype(np.int8)", "5", 8, 128},
        {"v5 int16", "(i * 4099 - 32768).astype(np.int16)", "5", 16, 32768},
        {"v5 int32", "(i * 300000001 - 2147483648).astype(np.int32)", "5", 32, 2147483648},
        {"v5 int16 colour", "(np.arange(45).reshape(3, 5, 3) * 1400 - 30000).astype(np.int16)", "5", 24,
            32768},
        {"v5 single", "(i / 7 - 1).astype(np.float32)", "5", -32},
        {"v5 double", "i / 3 - 2.5", "5", -64},
        {"v5 logical", "i % 3 == 1", "5", 1},
        {"v5 uint8 colour", "((np.arange(45).reshape(3, 5, 3) * 11) % 256).astype(np.uint8)", "5", 24},
        {"v4 double", "i / 3 - 2.5", "4", -64},
        {"v4 single", "(i / 7 - 1).astype(np.float32)", "4", -32},
        {"v4 uint8", "((i * 37 + 5) % 256).astype(np.uint8)", "4", 8},
        {"v4 uint16", "((i * 4099 + 5) % 65536).astype(np.uint16)", "4", 16},
        {"v4 int16", "(i * 4099 - 32768).astype(np.int16)", "4", 16, 32768},
        {"v4 int32", "(i * 300000001 - 2147483648).astype(np.int32)", "4", 32, 2147483648},
    };
    TempDir dir;
    const std::string path = dir.File("scipy.mat");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // i counts 0 to 14 in row-major order; the snippet saves the matrix as 'img' in the case's
        // format and prints its dtype name, shape and values as exact float reprs.
        const std::string snippet = std::string("i = np.arange(15).reshape(3, 5)\nimg = ") + c.make
            + "\nsio.savemat(sys.argv[1], {'img': img}, format='" + c.format
            + "')\nprint(img.dtype.name, *img.shape)\n" + "print(*[repr(float(v)) for v in img.flatten()])";
        const OracleResult scipy = RunScipy(snippet, path);
        ASSERT_EQ(scipy.exitCode, 0) << scipy.err;
        const Matrix expected = ParseMatrix(scipy.out);
        const bool level4 = std::string(c.format) == "4";
        // Level 4 goes through the r4 entry and level 5 through the default .MAT entry; the
        // opposite entry is checked below to refuse the same file.
        const ImageFrame frame
            = level4 ? LoadWith(Format(".MAT", "r4"), path.c_str()) : LoadWith(Format(".MAT"), path.c_str());
        ASSERT_NE(frame.Raster, nullptr);
        EXPECT_EQ(frame.Raster->GetBitsPerPixel(), c.bitsPerPixel);
        EXPECT_EQ(frame.Raster->Size, Columns);
        EXPECT_EQ(frame.Raster->Rows, Rows);
        std::vector<double> values = expected.values;
        // Rounding the expected values through float makes them equal to what a single-precision
        // sample reads back as.
        if (expected.type == "float32") // the level 4 reader keeps singles as singles
            for (double& v : values)
                v = static_cast<float>(v);
        // Worked example for v5 int16 colour: -30000 + 32768 = 2768, and floor(2768 / 256) = 10;
        // uint8 colour keeps its values, as the type check skips the reduction.
        for (double& v : values) {
            v += c.offset;
            if (c.bitsPerPixel == 24 && expected.type != "uint8") // colour reduced to its high bytes
                v = std::floor(v / 256);
        }
        EXPECT_EQ(MatrixOrder(frame), values);
        // Level 4 files have no signature: the level 5 reader must not take them, and back.
        EXPECT_TRUE(
            (level4 ? LoadWith(Format(".MAT"), path.c_str()) : LoadWith(Format(".MAT", "r4"), path.c_str()))
                .IsEmpty());
    }
}

// Saves each frame through the default .MAT entry and checks that scipy reads the class named in
// the case, shape Rows x Columns (x 3 for colour) and the samples the raster holds.
TEST(MatOracle, ScipyReadsOurFiles)
{
    if (!RequireOracle(SystemPython))
        return;
    const struct {
        const char* name;
        int channels;
        int code;
        const char* matrixClass;
    } cases[] = {
        {"grey 1 as logical", 1, Grey1Code, "logical"},
        {"grey 8", 1, Grey8Code, "uint8"},
        {"grey 16", 1, Grey16Code, "uint16"},
        {"grey 32", 1, Grey32Code, "uint32"},
        {"float", 1, GreyFloatCode, "single"},
        {"double", 1, GreyDoubleCode, "double"},
        {"RGB 8", 3, Rgb8Code, "uint8"},
        {"RGB 16", 3, Rgb16Code, "uint16"},
    };
    TempDir dir;
    const std::string path = dir.File("ours.mat");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ImageFrame frame;
        frame.AttachRaster(
            c.channels == 3 ? MakeRaster2DRGB(c.code, Columns, Rows) : MakeRaster2D(c.code, Columns, Rows));
        for (uint32_t y = 0; y < Rows; ++y) {
            uint8_t* row = frame.Raster->GetRow(y);
            // Row bytes round up from bits: 5 pixels at 1 bit give 1 byte, at 16 bits 10 bytes;
            // abs is needed because float codes report negative bits per pixel.
            const size_t bytes
                = (static_cast<size_t>(Columns) * std::abs(frame.Raster->GetBitsPerPixel()) + 7) / 8;
            for (size_t i = 0; i < bytes; ++i)
                row[i] = static_cast<uint8_t>(37 * (i + 11 * y) + 5);
        }
        // Float rows are overwritten with i / 7 - 1, since arbitrary bytes could form values such
        // as NaN that never compare equal; i = 7 gives 0 at row 1, column 2.
        if (c.code == GreyFloatCode || c.code == GreyDoubleCode)
            for (uint32_t i = 0; i < Rows * Columns; ++i)
                frame.Raster->SetPixelD(i / Columns, i % Columns, i / 7.0 - 1);
        ASSERT_EQ(SaveWith(Format(".MAT"), path.c_str(), frame), SaveOk);
        const OracleResult scipy = RunScipy(PrintMatrix, path);
        ASSERT_EQ(scipy.exitCode, 0) << scipy.err;
        const Matrix matrix = ParseMatrix(scipy.out);
        EXPECT_EQ(matrix.type, c.matrixClass);
        const std::vector<uint32_t> shape = c.channels == 3 ? std::vector<uint32_t> {Rows, Columns, 3}
                                                            : std::vector<uint32_t> {Rows, Columns};
        EXPECT_EQ(matrix.shape, shape);
        EXPECT_EQ(matrix.values, MatrixOrder(frame));
    }
}

TEST(MatOracle, ScipyReadsBigEndianFilesAsWeDo)
{
    if (!RequireOracle(SystemPython))
        return;
    using mat_fixture::Mat5File;
    const struct {
        const char* name;
        // Initialised in Matrix's member order: class, rows, columns, flags, real-part type, data
        // bytes, name, then smallData and colour.
        mat_fixture::Matrix matrix;
    } cases[] = {
        {"uint16", {11, 2, 3, 0, 4, {0x12, 0x34, 0xAB, 0xCD, 0, 1, 0xFF, 0xFF, 0x80, 0, 0, 0x80}, "img"}},
        {"uint32", {13, 1, 2, 0, 6, {1, 2, 3, 4, 0xF0, 0, 0, 0x0F}, "img"}},
        {"double", {6, 1, 2, 0, 9, {0x3F, 0xF8, 0, 0, 0, 0, 0, 0, 0xC0, 0x59, 0, 0, 0, 0, 0, 0}, "img"}},
        {"single", {7, 2, 1, 0, 7, {0x3E, 0x80, 0, 0, 0xC2, 0xC8, 0, 0}, "img"}},
        {"uint8 colour", {9, 1, 2, 0, 2, {1, 2, 3, 4, 5, 6}, "img", false, true}},
        {"uint16 colour", {11, 1, 1, 0, 4, {0x12, 0x34, 0xAB, 0xCD, 0x00, 0xFF}, "img", false, true}},
    };
    TempDir dir;
    const std::string path = dir.File("big.mat");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFileBytes(path, Mat5File(c.matrix, true));
        const OracleResult scipy = RunScipy(PrintMatrix, path);
        ASSERT_EQ(scipy.exitCode, 0) << scipy.err;
        Matrix matrix = ParseMatrix(scipy.out);
        const ImageFrame frame = LoadWith(Format(".MAT"), path.c_str());
        ASSERT_NE(frame.Raster, nullptr);
        // Our reader keeps only the high byte of 16-bit colour, so scipy's 0x1234 becomes 0x12
        // before comparing.
        if (c.matrix.colour && c.matrix.type == 4) // colour of 16 bits is read as its high bytes
            for (double& v : matrix.values)
                v = static_cast<double>(static_cast<uint32_t>(v) >> 8);
        EXPECT_EQ(MatrixOrder(frame), matrix.values);
    }
}

} // namespace
