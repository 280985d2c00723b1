#include "formats/ImageFormatList.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/Ghostscript.h"
#include "support/Netpbm.h"
#include "support/OracleRunner.h"
#include "support/TempFile.h"

#include "RgbaOracle.h"
#include "WriterPictures.h"

// Every file a writer reports as written, of every picture kind, opened by the standard tools
// that read its format: each shows the picture our reader shows (which the round-trip table holds
// to the original), opacity included. Files of formats no tool here reads are decoded by their
// layout and compared with the samples our reader holds.

namespace {

enum class Tool {
    Magick,
    Pil,
    Netpbm,
    Dwebp,
    Ffmpeg,
    Vips,
    Ghostscript,
    Scipy,
    Tiffinfo,
    Fitsverify,
    Layout
};

const char* NameOf(Tool tool)
{
    constexpr const char* Names[] = {"ImageMagick", "PIL", "netpbm", "dwebp", "ffmpeg", "libvips",
        "ghostscript", "scipy", "tiffinfo", "fitsverify", "its layout"};
    return Names[static_cast<int>(tool)];
}

// A written file, the picture it was written from and what our reader makes of it.
struct Written {
    std::string writer; // Describe() of the entry
    std::string picture;
    std::string path;
    ImageFrame original;
    ImageFrame loaded; // empty for a format without a reader
    RgbaImage ours; // what `loaded` shows
    double unit = 1; // the file's sample maximum over 255: how tools that show plain numbers scale them
};

// --- The tools, each run once over all the files it reads ---

using Decoded = std::map<std::string, RgbaImage>; // by path; a file the tool refused is missing

std::string Quoted(const std::string& path)
{
    return "'" + path + "'";
}

std::string FileText(const std::string& path)
{
    const std::vector<uint8_t> bytes = ReadFileBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

// Runs the shell command lines, a few at a time side by side, in one shell (one process of ours
// for any number of tool runs), and returns what they print.
std::string RunShell(const std::vector<std::string>& commands)
{
    constexpr size_t SideBySide = 4;
    std::string script;
    for (size_t i = 0; i < commands.size(); ++i)
        script += commands[i] + (i % SideBySide == SideBySide - 1 ? " &\nwait\n" : " &\n");
    constexpr int Seconds = 600; // hundreds of tool runs on a busy machine
    const OracleResult result = RunOracle("/bin/sh", {"-c", script + "wait\n"}, {}, Seconds);
    EXPECT_TRUE(result.started) << result.err;
    return result.out;
}

RgbaImage RgbaOfNetpbm(const std::string& bytes)
{
    const NetpbmImage image = ParseNetpbm(bytes);
    const size_t pixels = static_cast<size_t>(image.width) * image.height;
    if (image.depth == 0 || image.depth > 4 || image.maxval == 0
        || image.samples.size() < pixels * image.depth)
        return {};
    const auto scaled
        = [&](uint32_t v) { return static_cast<uint8_t>((v * 255 + image.maxval / 2) / image.maxval); };
    RgbaImage rgba {image.width, image.height, {}};
    const bool colour = image.depth >= 3;
    const bool alpha = image.depth == 2 || image.depth == 4;
    for (size_t i = 0; i < pixels; ++i) {
        const uint32_t* sample = &image.samples[i * image.depth];
        for (uint32_t c = 0; c < 3; ++c)
            rgba.rgba.push_back(scaled(sample[colour ? c : 0]));
        rgba.rgba.push_back(alpha ? scaled(sample[image.depth - 1]) : 255);
    }
    return rgba;
}

using FileAndArgument = std::pair<const Written*, std::string>;

// A tool wrote something to `path` (a refused file can leave it empty).
bool Made(const std::string& path)
{
    return std::filesystem::exists(path) && std::filesystem::file_size(path) > 0;
}

// The pictures the tool wrote beside each file, at its path + `suffix`, parsed by `parse`.
Decoded ReadOutputs(const std::vector<FileAndArgument>& files, const std::string& suffix,
    RgbaImage (*parse)(const std::string&))
{
    Decoded decoded;
    for (const auto& [file, ignored] : files) {
        const std::string& path = file->path;
        if (Made(path + suffix))
            decoded[path] = parse(FileText(path + suffix));
    }
    return decoded;
}

// One ImageMagick run over every file, each read as the format named beside it (its first
// picture); a file without a picture from that run is read again alone, so that a refusal of
// one file cannot cost the others theirs.
Decoded DecodeWithMagick(const std::vector<FileAndArgument>& files, const TempDir& dir)
{
    const std::string out = dir.File("magick");
    std::filesystem::create_directory(out);
    const std::vector<std::string> options {"-depth", "8", "-type", "TrueColorAlpha", "-set", "filename:name",
        "%t", "+adjoin", "pam:" + out + "/%[filename:name].magick"};
    const auto run = [&](const std::vector<FileAndArgument>& some) {
        std::vector<std::string> args;
        for (const auto& [file, format] : some)
            args.push_back(format + ":" + file->path + "[0]");
        args.insert(args.end(), options.begin(), options.end());
        RunOracle(ImageMagickConvert, args);
        for (const auto& [file, format] : some) {
            const std::string name
                = out + "/" + std::filesystem::path(file->path).stem().string() + ".magick";
            if (std::filesystem::exists(name))
                std::filesystem::rename(name, file->path + ".magick");
        }
    };
    run(files);
    for (const FileAndArgument& file : files)
        if (!std::filesystem::exists(file.first->path + ".magick"))
            run({file});
    return ReadOutputs(files, ".magick", ParsePam);
}

const std::string PythonPamWriter = R"(
import sys
import numpy as np
def write_pam(out, a):
    with open(out, 'wb') as f:
        f.write(b'P7\nWIDTH %d\nHEIGHT %d\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n' % (a.shape[1], a.shape[0]))
        f.write(a.astype(np.uint8).tobytes())
def to_bytes(a, unit):
    return np.clip(np.rint(np.asarray(a, dtype=np.float64) / unit), 0, 255)
args = sys.argv[1:]
files = [(path, float(unit)) for path, unit in zip(args[0::2], args[1::2])]
)";

// One Python run of `script` over the files (`files`: pairs of the path and its unit), which
// writes a PAM beside each file it can show.
Decoded DecodeWithPython(const std::string& script, const std::vector<FileAndArgument>& files)
{
    std::vector<std::string> args {"-c", PythonPamWriter + script};
    for (const auto& [file, ignored] : files) {
        args.push_back(file->path);
        args.push_back(std::to_string(file->unit));
    }
    const OracleResult result = RunOracle(SystemPython, args);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    return ReadOutputs(files, ".py", ParsePam);
}

// PIL shows grey deeper than 8 bits and float grey as plain numbers: scaled by the file's unit.
Decoded DecodeWithPil(const std::vector<FileAndArgument>& files)
{
    return DecodeWithPython(R"(
from PIL import Image
for path, unit in files:
    try:
        im = Image.open(path)
        if im.mode in ('I', 'F') or im.mode.startswith('I;'):
            im = Image.fromarray(to_bytes(im, unit).astype(np.uint8), 'L')
        write_pam(path + '.py', np.asarray(im.convert('RGBA')))
    except Exception as e:
        print(path, e, file=sys.stderr)
)",
        files);
}

// The file's one matrix (rows x columns of grey, or x 3 or 4 channels) shown as MAT pictures are:
// integers over the range of their class, logical and float values over 0 to 1.
Decoded DecodeWithScipy(const std::vector<FileAndArgument>& files)
{
    return DecodeWithPython(R"(
import scipy.io as sio
units = {'logical': 1 / 255, 'uint8': 1, 'uint16': 257, 'uint32': 16843009, 'single': 1 / 255, 'double': 1 / 255}
for path, _ in files:
    try:
        a = [v for k, v in sio.loadmat(path).items() if not k.startswith('__')][0]
        a = to_bytes(a, units[sio.whosmat(path)[0][2]])
        if a.ndim == 2:
            a = np.stack([a, a, a], axis=2)
        if a.shape[2] == 3:
            a = np.concatenate([a, np.full(a.shape[:2] + (1,), 255.0)], axis=2)
        write_pam(path + '.py', a)
    except Exception as e:
        print(path, e, file=sys.stderr)
)",
        files);
}

// Each file through the netpbm converter named beside it (program and options).
Decoded DecodeWithNetpbm(const std::vector<FileAndArgument>& files)
{
    std::vector<std::string> commands;
    for (const auto& [file, command] : files)
        commands.push_back("/usr/bin/" + command + " < " + Quoted(file->path) + " > "
            + Quoted(file->path + ".netpbm") + " 2>/dev/null");
    RunShell(commands);
    return ReadOutputs(files, ".netpbm", RgbaOfNetpbm);
}

Decoded DecodeWithDwebp(const std::vector<FileAndArgument>& files)
{
    std::vector<std::string> commands;
    for (const auto& [file, ignored] : files)
        commands.push_back("/usr/bin/dwebp " + Quoted(file->path) + " -pam -o "
            + Quoted(file->path + ".dwebp") + " 2>/dev/null");
    RunShell(commands);
    return ReadOutputs(files, ".dwebp", ParsePam);
}

// Each file through ffmpeg with the input options beside it (its demuxer and decoder), as 8-bit
// RGBA: one run for the files of the same options (its start is slow), and a file without a
// picture from that run read again alone, as a file it refuses stops a run.
Decoded DecodeWithFfmpeg(const std::vector<FileAndArgument>& files)
{
    const auto command = [](const std::vector<const Written*>& some, const std::string& input) {
        std::string line = std::string(Ffmpeg) + " -v quiet -y";
        for (const Written* file : some)
            line += " " + input + " -i " + Quoted(file->path);
        for (size_t i = 0; i < some.size(); ++i)
            line += " -map " + std::to_string(i) + ":v -frames:v 1 -f image2pipe -c:v pam -pix_fmt rgba "
                + Quoted(some[i]->path + ".ffmpeg");
        return line;
    };
    std::map<std::string, std::vector<const Written*>> byInput;
    for (const auto& [file, input] : files)
        byInput[input].push_back(file);
    std::vector<std::string> commands;
    for (const auto& [input, some] : byInput)
        commands.push_back(command(some, input) + " </dev/null");
    RunShell(commands);
    commands.clear();
    for (const auto& [file, input] : files)
        if (!Made(file->path + ".ffmpeg"))
            commands.push_back(command({file}, input) + " </dev/null");
    RunShell(commands);
    return ReadOutputs(files, ".ffmpeg", ParsePam);
}

// Each file through the libvips loader named beside it into its own format, whose numbers Python
// shows as the file's unit gives them; one or two bands are grey (and opacity).
Decoded DecodeWithVips(const std::vector<FileAndArgument>& files)
{
    std::vector<std::string> commands;
    for (const auto& [file, loader] : files)
        commands.push_back("/usr/bin/vips " + loader + " " + Quoted(file->path) + " "
            + Quoted(file->path + ".v") + " 2>/dev/null");
    RunShell(commands);
    std::vector<FileAndArgument> loaded;
    for (const FileAndArgument& file : files)
        if (std::filesystem::exists(file.first->path + ".v"))
            loaded.push_back(file);
    return DecodeWithPython(R"(
import os
formats = {0: 'u1', 1: 'i1', 2: 'u2', 3: 'i2', 4: 'u4', 5: 'i4', 6: 'f4', 8: 'f8'}
for path, unit in files:
    data = open(path + '.v', 'rb').read()
    order = '<' if data[:4] == bytes([0xb6, 0xa6, 0xf2, 0x08]) else '>'
    width, height, bands, _, form = np.frombuffer(data[4:24], order + 'i4')
    a = np.frombuffer(data, order + formats[form], width * height * bands, 64).reshape(height, width, bands)
    a = to_bytes(a, unit)
    if bands <= 2:
        a = np.concatenate([a[:, :, :1]] * 3 + [a[:, :, 1:]], axis=2)
    if a.shape[2] == 3:
        a = np.concatenate([a, np.full(a.shape[:2] + (1,), 255.0)], axis=2)
    write_pam(path + '.py', a)
)",
        loaded);
}

// One ghostscript run over every page, each cropped to its declared box and rendered a point a
// pixel, then sampled at the centres of the grid of our picture.
Decoded DecodeWithGhostscript(const std::vector<FileAndArgument>& files, const TempDir& dir)
{
    std::vector<std::string> args {"-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-dEPSCrop", "-sDEVICE=ppmraw",
        "-r72", "-sOutputFile=" + dir.File("page%d.ppm")};
    for (const auto& [file, ignored] : files)
        args.push_back(file->path);
    const OracleResult result = RunOracle(Ghostscript, args);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    Decoded decoded;
    for (size_t i = 0; i < files.size(); ++i) {
        const std::string page = dir.File("page" + std::to_string(i + 1) + ".ppm");
        if (!std::filesystem::exists(page))
            continue;
        const RgbImage render = ParsePnm(FileText(page));
        const Written& file = *files[i].first;
        const uint32_t width = file.ours.width, height = file.ours.height;
        if (render.width < width || render.height < height)
            continue;
        RgbaImage& sampled = decoded[file.path] = {width, height, {}};
        for (uint32_t y = 0; y < height; ++y)
            for (uint32_t x = 0; x < width; ++x) {
                const uint8_t* pixel = render.At(static_cast<uint32_t>((x + 0.5) * render.width / width),
                    static_cast<uint32_t>((y + 0.5) * render.height / height));
                sampled.rgba.insert(sampled.rgba.end(), {pixel[0], pixel[1], pixel[2], 255});
            }
    }
    return decoded;
}

// The files a tool that checks structure (without showing the picture) finds sound.
std::set<std::string> Verified(Tool tool, const std::vector<FileAndArgument>& files)
{
    std::vector<std::string> commands;
    for (const auto& [file, ignored] : files) {
        const std::string path = Quoted(file->path);
        commands.push_back(tool == Tool::Tiffinfo
                ? "{ /usr/bin/tiffinfo -D " + path + " 2>&1 >/dev/null | grep -q . || echo " + path + "; }"
                : "{ /usr/bin/fitsverify -q " + path + " >/dev/null && echo " + path + "; }");
    }
    std::istringstream printed(RunShell(commands));
    std::set<std::string> sound;
    for (std::string path; std::getline(printed, path);)
        sound.insert(path);
    return sound;
}

// --- Layout checks, from the formats' published layouts ---

uint32_t LittleEndian(const std::vector<uint8_t>& bytes, size_t at, int size)
{
    uint32_t value = 0;
    for (int i = size; i-- > 0;)
        value = value << 8 | (at + i < bytes.size() ? bytes[at + i] : 0);
    return value;
}

// Sample x of a row of `bits`-bit samples: below 8 bits packed from the high bit, else little-endian.
uint32_t SampleAt(const std::vector<uint8_t>& bytes, size_t row, uint32_t x, int bits)
{
    if (bits >= 8)
        return LittleEndian(bytes, row + static_cast<size_t>(x) * (bits / 8), bits / 8);
    const size_t bit = static_cast<size_t>(x) * bits;
    return bytes[row + bit / 8] >> (8 - bits - bit % 8) & ((1u << bits) - 1);
}

// Integer samples of the frame's grey raster, as decoded from a file laid out in rows of `bits`
// bits from `offset` on, are the samples our reader holds.
void ExpectRowsHold(const Written& file, const std::vector<uint8_t>& bytes, size_t offset, int bits)
{
    const Raster2DAbstract& raster = *file.loaded.Raster;
    const size_t rowBytes = (static_cast<size_t>(bits) * raster.Size + 7) / 8;
    ASSERT_GE(bytes.size(), offset + rowBytes * raster.Rows) << "rows cut short";
    for (uint32_t y = 0; y < raster.Rows; ++y)
        for (uint32_t x = 0; x < raster.Size; ++x)
            ASSERT_EQ(SampleAt(bytes, offset + y * rowBytes, x, bits), raster.GetPixel(y, x))
                << "sample " << x << ", " << y;
}

// Header: "OBR2 Image File v3.05", version 3 5, width, height and grey levels; rows from byte 512.
void CheckOko(const Written& file)
{
    const std::vector<uint8_t> bytes = ReadFileBytes(file.path);
    ASSERT_GE(bytes.size(), 512u);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 22), std::string("OBR2 Image File v3.05\0", 22));
    EXPECT_EQ(LittleEndian(bytes, 80, 2), 3u);
    EXPECT_EQ(LittleEndian(bytes, 82, 2), 5u);
    EXPECT_EQ(LittleEndian(bytes, 88, 2), file.loaded.Raster->Size);
    EXPECT_EQ(LittleEndian(bytes, 90, 2), file.loaded.Raster->Rows);
    const uint32_t levels = LittleEndian(bytes, 92, 2);
    const int bits = static_cast<int>(std::floor(std::log2(levels + 1.0) + 0.001));
    EXPECT_TRUE(levels == (1u << bits) || (bits == 16 && levels == 65535)) << levels << " levels";
    ExpectRowsHold(file, bytes, 512, bits);
}

// Header of 512 bytes: a blank name, rows, columns and the file type (bits, palette beside);
// raw rows from byte 512; the palette in a side file ending in "PAL": entries - 1, then index,
// red, green, blue.
void CheckTopoL(const Written& file)
{
    const std::vector<uint8_t> bytes = ReadFileBytes(file.path);
    ASSERT_GE(bytes.size(), 512u);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 20), std::string(20, ' '));
    EXPECT_EQ(LittleEndian(bytes, 20, 2), file.loaded.Raster->Rows);
    EXPECT_EQ(LittleEndian(bytes, 22, 2), file.loaded.Raster->Size);
    EXPECT_EQ(LittleEndian(bytes, 30, 2), 0u); // raw rows
    const uint32_t type = LittleEndian(bytes, 24, 2);
    ASSERT_LE(type, 7u);
    constexpr int Bits[] = {1, 8, 8, 4, 4, 24, 16, 32};
    ExpectRowsHold(file, bytes, 512, Bits[type]);
    if (type != 2 && type != 4)
        return;
    const std::string side = file.path.substr(0, file.path.size() - 3) + "PAL";
    const std::vector<uint8_t> palette = ReadFileBytes(side);
    ASSERT_EQ(palette.size(), 1 + 4 * (size_t {1} << Bits[type]));
    EXPECT_EQ(palette[0], (1 << Bits[type]) - 1);
    const Raster2DAbstract& raster = *file.loaded.Raster;
    for (uint32_t y = 0; y < raster.Rows; ++y)
        for (uint32_t x = 0; x < raster.Size; ++x) {
            const uint32_t index = raster.GetPixel(y, x);
            const uint8_t* entry = &palette[1 + 4 * index];
            ASSERT_EQ(entry[0], index & 0xFF);
            ASSERT_EQ(entry[1] | entry[2] << 8 | entry[3] << 16, file.original.GetPixelRGB(y, x) & 0xFFFFFF)
                << "colour at " << x << ", " << y;
        }
}

// "FL32", rows, columns, channels, then the rows of 32-bit floats, channels interleaved.
void CheckFl32(const Written& file)
{
    const std::vector<uint8_t> bytes = ReadFileBytes(file.path);
    const Raster2DAbstract& raster = *file.loaded.Raster;
    ASSERT_GE(bytes.size(), 16u);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "FL32");
    EXPECT_EQ(LittleEndian(bytes, 4, 4), raster.Rows);
    EXPECT_EQ(LittleEndian(bytes, 8, 4), raster.Size);
    const uint32_t channels = LittleEndian(bytes, 12, 4);
    ASSERT_EQ(channels, raster.GetChannels());
    ASSERT_EQ(bytes.size(), 16 + size_t {4} * channels * raster.Size * raster.Rows);
    const size_t rowBytes = size_t {4} * channels * raster.Size;
    for (uint32_t y = 0; y < raster.Rows; ++y)
        ASSERT_EQ(std::memcmp(bytes.data() + 16 + y * rowBytes, raster.GetRow(y), rowBytes), 0)
            << "row " << y;
    if (channels == 1) // the floats are the samples, not only their bytes
        for (uint32_t x = 0; x < raster.Size; ++x) {
            float value = 0;
            std::memcpy(&value, bytes.data() + 16 + 4 * x, 4);
            ASSERT_EQ(value, raster.GetPixelD(0, x));
        }
}

// Lines of numbers, `separator` after each (plain text) or between them (CSV): the samples.
void CheckNumberRows(const Written& file, const std::string& separator, bool trailing)
{
    const Raster2DAbstract& raster = *file.loaded.Raster;
    const bool floats = raster.GetBitsPerPixel() < 0;
    std::istringstream lines(FileText(file.path));
    std::string line;
    for (uint32_t y = 0; y < raster.Rows; ++y) {
        ASSERT_TRUE(std::getline(lines, line)) << "row " << y << " missing";
        size_t at = 0;
        for (uint32_t x = 0; x < raster.Size; ++x) {
            if (x > 0 && !trailing) {
                ASSERT_EQ(line.compare(at, separator.size(), separator), 0) << line;
                at += separator.size();
            }
            size_t used = 0;
            const double value = std::stod(line.substr(at), &used);
            at += used;
            if (trailing) {
                ASSERT_EQ(line.compare(at, separator.size(), separator), 0) << line;
                at += separator.size();
            }
            ASSERT_EQ(value, floats ? raster.GetPixelD(y, x) : raster.GetPixel(y, x))
                << "sample " << x << ", " << y;
        }
        EXPECT_EQ(at, line.size()) << line;
    }
}

void CheckCsv(const Written& file)
{
    CheckNumberRows(file, ", ", false);
}

void CheckPlainText(const Written& file)
{
    CheckNumberRows(file, " ", true);
}

// No header: the raster's rows as they lie in memory, top first.
void CheckRaw(const Written& file)
{
    const std::vector<uint8_t> bytes = ReadFileBytes(file.path);
    const Raster2DAbstract& raster = *file.original.Raster;
    const size_t rowBytes = (static_cast<size_t>(std::abs(raster.GetBitsPerPixel())) * raster.Size + 7) / 8;
    ASSERT_EQ(bytes.size(), rowBytes * raster.Rows);
    for (uint32_t y = 0; y < raster.Rows; ++y)
        ASSERT_EQ(std::memcmp(bytes.data() + y * rowBytes, raster.GetRow(y), rowBytes), 0) << "row " << y;
}

// "Q&Zg", version 2; an image chunk (type 4) of width, height, bits, colour type and compression,
// raw rows when compression is 0; a palette chunk (20) after it for a palette picture. The
// bit-plane coding of other compressions is our own reader's to check.
void CheckQzg(const Written& file)
{
    const std::vector<uint8_t> bytes = ReadFileBytes(file.path);
    const Raster2DAbstract& raster = *file.loaded.Raster;
    ASSERT_GE(bytes.size(), 18u);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "Q&Zg");
    EXPECT_EQ(LittleEndian(bytes, 4, 2), 2u);
    ASSERT_EQ(bytes[6], 4);
    const uint32_t length = LittleEndian(bytes, 7, 4);
    EXPECT_EQ(LittleEndian(bytes, 11, 2), raster.Size);
    EXPECT_EQ(LittleEndian(bytes, 13, 2), raster.Rows);
    EXPECT_EQ(bytes[15], std::abs(raster.GetBitsPerPixel()));
    const bool palette = file.loaded.Palette != nullptr;
    EXPECT_EQ(bytes[16], raster.GetChannels() >= 3 ? 10 : palette ? 20 : 0);
    if (bytes[17] == 0 && raster.GetChannels() == 1 && raster.GetBitsPerPixel() > 0)
        ExpectRowsHold(file, bytes, 18, raster.GetBitsPerPixel());
    const size_t next = 11 + size_t {length};
    if (!palette)
        return;
    ASSERT_GE(bytes.size(), next + 13);
    EXPECT_EQ(bytes[next], 20);
    const uint32_t entries = LittleEndian(bytes, next + 5, 2);
    ASSERT_GE(bytes.size(), next + 13 + 3 * size_t {entries});
    for (uint32_t y = 0; y < raster.Rows; ++y)
        for (uint32_t x = 0; x < raster.Size; ++x) {
            const uint32_t index = raster.GetPixel(y, x);
            ASSERT_LT(index, entries);
            const uint8_t* entry = &bytes[next + 13 + 3 * index];
            ASSERT_EQ(entry[0] | entry[1] << 8 | entry[2] << 16, file.original.GetPixelRGB(y, x) & 0xFFFFFF)
                << "colour at " << x << ", " << y;
        }
}

// --- Which tools read each writer's files ---

struct Reader {
    const char* writer; // Describe() of the entry
    Tool tool;
    const char* argument = ""; // ImageMagick's format name; the netpbm converter; ffmpeg's input options; the
                               // libvips loader
    void (*layout)(const Written&) = nullptr; // Tool::Layout
};

const Reader Readers[] = {
    {".AAI", Tool::Magick, "AAI"},
    {".ART", Tool::Magick, "ART"},
    {".AVS", Tool::Magick, "AVS"},
    {".BMP", Tool::Magick, "BMP"},
    {".BMP", Tool::Pil},
    {".BMP", Tool::Netpbm, "bmptopnm"},
    {".BMP", Tool::Ffmpeg, "-f image2 -c:v bmp"},
    {".CSV", Tool::Layout, "", CheckCsv},
    {".DIB", Tool::Magick, "DIB"},
    {".PS", Tool::Ghostscript},
    {".FTS", Tool::Magick, "FITS"},
    {".FTS", Tool::Pil},
    {".FTS", Tool::Netpbm, "fitstopnm"},
    {".FTS", Tool::Ffmpeg, "-f fits"},
    {".FTS", Tool::Vips, "fitsload"},
    {".FTS", Tool::Fitsverify},
    {".FL32", Tool::Layout, "", CheckFl32},
    {".GIF", Tool::Magick, "GIF"},
    {".GIF", Tool::Pil},
    {".GIF", Tool::Netpbm, "giftopnm"},
    {".GIF", Tool::Ffmpeg, "-f image2 -c:v gif"},
    {".GIF", Tool::Vips, "gifload"},
    {".ICO", Tool::Magick, "ICO"},
    {".ICO", Tool::Pil},
    {".ICO", Tool::Netpbm, "winicontopam"},
    {".MAT", Tool::Magick, "MAT"},
    {".MAT", Tool::Scipy},
    {".MAT", Tool::Vips, "matload"},
    {".OKO", Tool::Layout, "", CheckOko},
    {".PBM", Tool::Magick, "PBM"},
    {".PBM", Tool::Pil},
    {".PBM", Tool::Netpbm, "pamtopam"},
    {".PBM", Tool::Ffmpeg, "-f image2 -c:v pbm"},
    {".PBM", Tool::Vips, "ppmload"},
    {".PDB", Tool::Magick, "PDB"},
    {".PDB", Tool::Netpbm, "pdbimgtopam"},
    {".PGM", Tool::Magick, "PGM"},
    {".PGM", Tool::Pil},
    {".PGM", Tool::Netpbm, "pamtopam"},
    {".PGM", Tool::Ffmpeg, "-f image2 -c:v pgm"},
    {".PGM", Tool::Vips, "ppmload"},
    {".PPM", Tool::Magick, "PPM"},
    {".PPM", Tool::Pil},
    {".PPM", Tool::Netpbm, "pamtopam"},
    {".PPM", Tool::Ffmpeg, "-f image2 -c:v ppm"},
    {".PPM", Tool::Vips, "ppmload"},
    {".PCX", Tool::Magick, "PCX"},
    {".PCX", Tool::Pil},
    {".PCX", Tool::Netpbm, "pcxtoppm"},
    {".PCX", Tool::Ffmpeg, "-f image2 -c:v pcx"},
    {".DCX", Tool::Magick, "DCX"},
    {".DCX", Tool::Pil},
    {".QOI", Tool::Ffmpeg, "-f image2 -c:v qoi"},
    {".QZG", Tool::Layout, "", CheckQzg},
    {".RAS SUN", Tool::Magick, "SUN"},
    {".RAS SUN", Tool::Pil},
    {".RAS SUN", Tool::Netpbm, "rasttopnm"},
    {".RAS SUN", Tool::Ffmpeg, "-f image2 -c:v sunrast"},
    {".RAS topoL", Tool::Layout, "", CheckTopoL},
    {".RAW", Tool::Layout, "", CheckRaw},
    {".TGA", Tool::Magick, "TGA"},
    {".TGA", Tool::Pil},
    {".TGA", Tool::Netpbm, "tgatoppm"},
    {".TGA", Tool::Ffmpeg, "-f image2 -c:v targa"},
    {".TIFF", Tool::Magick, "TIFF"},
    {".TIFF", Tool::Pil},
    {".TIFF", Tool::Netpbm, "tifftopnm"},
    {".TIFF", Tool::Ffmpeg, "-f image2 -c:v tiff"},
    {".TIFF", Tool::Vips, "tiffload"},
    {".TIFF", Tool::Tiffinfo},
    {".TXT gm", Tool::Magick, "TXT"},
    {".TXT plain", Tool::Layout, "", CheckPlainText},
    {".WPG", Tool::Magick, "WPG"},
    {".XPM 3", Tool::Magick, "XPM"},
    {".XPM 3", Tool::Pil},
    {".XPM 3", Tool::Netpbm, "xpmtoppm"},
    {".JPEG", Tool::Magick, "JPEG"},
    {".JPEG", Tool::Pil},
    {".JPEG", Tool::Netpbm, "jpegtopnm"},
    {".JPEG", Tool::Ffmpeg, "-f image2 -c:v mjpeg"},
    {".JPEG", Tool::Vips, "jpegload"},
    {".PNG", Tool::Magick, "PNG"},
    {".PNG", Tool::Pil},
    {".PNG", Tool::Netpbm, "pngtopam -alphapam"},
    {".PNG", Tool::Ffmpeg, "-f image2 -c:v png"},
    {".PNG", Tool::Vips, "pngload"},
    {".SGI", Tool::Magick, "SGI"},
    {".SGI", Tool::Pil},
    {".SGI", Tool::Netpbm, "sgitopnm"},
    {".SGI", Tool::Ffmpeg, "-f image2 -c:v sgi"},
    {".XV", Tool::Magick, "VIFF"},
    {".WBMP", Tool::Magick, "WBMP"},
    {".WBMP", Tool::Netpbm, "wbmptopbm"},
    {".WEBP", Tool::Magick, "WEBP"},
    {".WEBP", Tool::Pil},
    {".WEBP", Tool::Dwebp},
    {".WEBP", Tool::Ffmpeg, "-f image2 -c:v webp"},
    {".WEBP", Tool::Vips, "webpload"},
};

// --- Where a tool shows a file differently, and why ---

enum class Effect {
    Refuses, // the tool refuses a valid file, or shows another picture for the reason given
    NoOpacity, // the tool shows colours only: opacity not compared
    UpsideDown, // the tool shows the rows in the other order
    FirstPlane, // the tool shows the first colour plane (red) as grey
    Rounds, // the tool's own decoder: colours within the quirk's tolerance
};

struct Quirk {
    const char* writer;
    Tool tool;
    std::vector<std::string> pictures; // none: every picture
    Effect effect;
    const char* reason;
    int tolerance = 0; // Effect::Rounds
};

const std::vector<std::string> Deep = {"grey 16", "grey 32", "RGB 16", "RGBA 16", "float"};
const std::vector<std::string> Colour = {"2 colours", "16 colours", "256 colours", "16-bit palette",
    "16-bit indexes", "RGB 8", "RGB 16", "RGB 565", "RGBA 8", "RGBA 16", "RGBA black", "3 wide", "1 high"};

const Quirk Quirks[] = {
    {".TGA", Tool::Netpbm, {}, Effect::NoOpacity, "tgatoppm writes colours only"},
    {".SGI", Tool::Netpbm, {}, Effect::NoOpacity, "sgitopnm writes colours only"},
    {".GIF", Tool::Netpbm, {}, Effect::NoOpacity,
        "giftopnm writes colours only (the transparent colour goes to a separate file)"},
    {".TIFF", Tool::Netpbm, {"RGBA 8", "RGBA 16", "RGBA black", "1 high"}, Effect::Refuses,
        "tifftopnm shows the colours composited over black by their opacity"},
    {".TIFF", Tool::Netpbm, {"16-bit indexes"}, Effect::Refuses,
        "tifftopnm refuses palettes of more than 256 colours"},
    {".PCX", Tool::Netpbm, {"RGBA 8", "RGBA 16", "RGBA black", "1 high"}, Effect::Refuses,
        "pcxtoppm shows the colour planes composited over black by the fourth plane"},
    {".PCX", Tool::Magick, {"black and white"}, Effect::Refuses,
        "ImageMagick reads 1-bit PCX inverted against its colour map (as it writes them); PIL and "
        "pcxtoppm follow the map"},
    {".DCX", Tool::Magick, {"black and white"}, Effect::Refuses,
        "ImageMagick reads 1-bit PCX pages inverted against their colour map"},
    {".PCX", Tool::Pil, {"RGBA 8", "RGBA 16", "RGBA black", "1 high"}, Effect::Refuses,
        "PIL reads 1 or 3 planes of 8 bits, not 4 (colour and opacity)"},
    {".DCX", Tool::Pil, {"RGBA 8", "RGBA 16", "RGBA black", "1 high"}, Effect::Refuses,
        "PIL reads 1 or 3 planes of 8 bits, not 4"},
    {".DCX", Tool::Pil, {"grey 8", "256 colours", "16-bit palette"}, Effect::Refuses,
        "PIL reads an 8-bit page's rows from byte 128 of the file and its palette from the file's "
        "end, as if the page began the file"},
    {".XPM 3", Tool::Pil, {}, Effect::Refuses,
        "PIL reads one character a pixel only, and the comment line before the pixels as their "
        "first row"},
    {".MAT", Tool::Magick, {"float"}, Effect::Refuses,
        "ImageMagick stretches float samples from their minimum to their maximum"},
    {".TIFF", Tool::Pil, {"16-bit indexes"}, Effect::Refuses, "PIL reads palette indexes of at most 8 bits"},
    {".TIFF", Tool::Pil, {"grey 32"}, Effect::Refuses, "PIL reads 32-bit grey as signed numbers"},
    {".FTS", Tool::Pil, {"grey 16", "grey 32", "RGB 16", "RGBA 16"}, Effect::Refuses,
        "PIL ignores BZERO: unsigned samples show as signed numbers"},
    {".FTS", Tool::Pil, {"float"}, Effect::Refuses, "PIL decodes 32-bit float samples as other numbers"},
    {".FTS", Tool::Magick, {"float"}, Effect::Refuses, "ImageMagick shows float samples black"},
    {".FTS", Tool::Netpbm, {"float"}, Effect::Refuses,
        "fitstopnm stretches float samples from DATAMIN to DATAMAX"},
    {".FTS", Tool::Netpbm, {"grey 32"}, Effect::Refuses,
        "fitstopnm overflows 32-bit samples offset by BZERO 2^31: the lower half shows white"},
    {".FTS", Tool::Magick, Colour, Effect::FirstPlane,
        "ImageMagick shows colour planes as one grey picture each, red the first"},
    {".FTS", Tool::Pil, Colour, Effect::FirstPlane, "PIL shows the first of the colour planes only"},
    {".FTS", Tool::Netpbm, {}, Effect::UpsideDown,
        "fitstopnm shows the first row of the data at the top; ImageMagick and PIL, as FITS has it, at "
        "the bottom"},
    {".FTS", Tool::Ffmpeg, Colour, Effect::Refuses, "ffmpeg refuses colour FITS (three axes)"},
    {".FTS", Tool::Ffmpeg, {"float"}, Effect::Refuses, "ffmpeg refuses FITS of float samples"},
    {".PCX", Tool::Ffmpeg, {"RGBA 8", "RGBA 16", "RGBA black", "1 high"}, Effect::Refuses,
        "ffmpeg refuses PCX of four planes (colour and opacity)"},
    {".PGM", Tool::Vips, {"black and white", "grey 2", "grey 4"}, Effect::Refuses,
        "libvips shows the samples of a PGM of maxval below 255 unscaled"},
    {".MAT", Tool::Vips, {"black and white"}, Effect::Refuses,
        "libvips shows logical (1-bit) MAT data raw, 0 and 1"},
    {".MAT", Tool::Vips, {"RGB 16", "RGBA 16"}, Effect::Refuses,
        "libvips shows 16-bit colour MAT data in other colours (ImageMagick and scipy agree with us)"},
    {".TIFF", Tool::Vips, {"16-bit indexes"}, Effect::Refuses,
        "libvips shows a palette of 16-bit indexes in other colours (ImageMagick agrees with us)"},
    {".JPEG", Tool::Ffmpeg, {}, Effect::Rounds,
        "ffmpeg's MJPEG decoder rounds and widens the colour differences otherwise than libjpeg", 25},
    {".WEBP", Tool::Ffmpeg, {}, Effect::Rounds, "ffmpeg's WebP decoder differs from libwebp's", 46},
    {".TIFF", Tool::Ffmpeg, {"grey 32"}, Effect::Refuses, "ffmpeg refuses TIFF of 32-bit grey"},
    {".TIFF", Tool::Ffmpeg, {"16-bit indexes"}, Effect::Refuses,
        "ffmpeg refuses TIFF of 16-bit palette indexes"},
    {".XV", Tool::Magick, Deep, Effect::Refuses,
        "ImageMagick, the only VIFF reader here, keeps the low byte of samples deeper than 8 bits "
        "once it has scaled them to 16 bits"},
};

const Quirk* QuirkOf(const Written& file, Tool tool)
{
    for (const Quirk& quirk : Quirks)
        if (file.writer == quirk.writer && quirk.tool == tool
            && (quirk.pictures.empty()
                || std::find(quirk.pictures.begin(), quirk.pictures.end(), file.picture)
                    != quirk.pictures.end()))
            return &quirk;
    return nullptr;
}

// The frame as ShownRow shows it, float grey on the tools' scale: 0 black, 1 white.
RgbaImage ShownRgba(const ImageFrame& frame)
{
    const Raster2DAbstract& raster = *frame.Raster;
    const bool floatGrey = raster.GetBitsPerPixel() < 0 && raster.GetChannels() == 1;
    RgbaImage image {raster.Size, raster.Rows, {}};
    for (uint32_t y = 0; y < raster.Rows; ++y) {
        const std::vector<Shown> row = ShownRow(frame, y);
        for (uint32_t x = 0; x < raster.Size; ++x) {
            if (floatGrey) {
                const double level = std::clamp(raster.GetPixelD(y, x), 0.0, 1.0) * 255;
                const auto byte = static_cast<uint8_t>(std::lround(level));
                image.rgba.insert(image.rgba.end(), {byte, byte, byte, Opaque});
                continue;
            }
            for (const uint32_t channel : row[x])
                image.rgba.push_back(static_cast<uint8_t>(channel));
        }
    }
    return image;
}

// The largest sample value of the loaded raster over 255: 1 for 8-bit and palette pictures.
double UnitOf(const ImageFrame& frame)
{
    const int bits = frame.Raster->GetBitsPerPixel() / std::max<int>(1, frame.Raster->GetChannels());
    if (bits < 0)
        return 1 / 255.0;
    if (frame.GetKind() == ImageFrame::KindPalette || bits <= 8)
        return 1;
    return (std::ldexp(1.0, bits) - 1) / 255;
}

void ExpectShows(const Written& file, Tool tool, RgbaImage shown)
{
    const Quirk* quirk = QuirkOf(file, tool);
    if (quirk && quirk->effect == Effect::Refuses)
        return;
    if (shown.rgba.empty()) {
        ADD_FAILURE() << NameOf(tool) << " shows nothing";
        return;
    }
    if (quirk && quirk->effect == Effect::NoOpacity && shown.rgba.size() == file.ours.rgba.size())
        for (size_t i = 3; i < shown.rgba.size(); i += 4)
            shown.rgba[i] = file.ours.rgba[i];
    if (quirk && quirk->effect == Effect::UpsideDown)
        for (uint32_t y = 0; y < shown.height / 2; ++y)
            std::swap_ranges(shown.rgba.begin() + 4 * size_t {y} * shown.width,
                shown.rgba.begin() + 4 * size_t {y + 1} * shown.width,
                shown.rgba.begin() + 4 * size_t {shown.height - 1 - y} * shown.width);
    RgbaImage ours = file.ours;
    if (quirk && quirk->effect == Effect::FirstPlane)
        for (size_t i = 0; i < ours.rgba.size(); i += 4)
            ours.rgba[i + 1] = ours.rgba[i + 2] = ours.rgba[i];
    // Samples deeper than 8 bits (opacity too) show at 8 bits by their high byte here, rounded by
    // some tools.
    const int rounding = file.unit > 1 ? 1 : 0;
    // A decoder of its own differs in a few pixels most; on the mean by a quarter of that.
    const bool rounds = quirk && quirk->effect == Effect::Rounds;
    ExpectSameRgba(ours, shown, rounds ? quirk->tolerance : rounding, rounding,
        rounds ? quirk->tolerance / 4.0 : rounding);
}

// Every writer (each save function once) x every picture it does not refuse.
std::vector<Written> WriteEveryPicture(const TempDir& dir)
{
    std::vector<Written> written;
    std::vector<const ImageFormatHandler*> seen;
    for (const ImageFormatEntry* entry = ImageFormatList; entry; entry = entry->Next) {
        if (!entry->Save || std::find(seen.begin(), seen.end(), entry->Save) != seen.end())
            continue;
        seen.push_back(entry->Save);
        std::string extension = entry->Extension;
        std::transform(extension.begin(), extension.end(), extension.begin(),
            [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); });
        for (const Picture& picture : Pictures) {
            Written file {Describe(*entry), picture.name,
                dir.File(std::to_string(written.size()) + extension), picture.make(), {}, {}, 1};
            if (SaveWith(*entry, file.path.c_str(), file.original) != SaveOk)
                continue;
            if (entry->Load) {
                file.loaded = LoadWith(*entry, file.path.c_str());
                if (!file.loaded.Raster) {
                    ADD_FAILURE() << file.writer << " " << file.picture << ": our reader shows nothing";
                    continue;
                }
                file.ours = ShownRgba(file.loaded);
                file.unit = UnitOf(file.loaded);
            }
            written.push_back(std::move(file));
        }
    }
    return written;
}

TEST(WrittenFilesOracle, EveryWrittenFileShowsInTheToolsThatReadItAsOurReaderShowsIt)
{
    for (const char* tool : {ImageMagickConvert, SystemPython, "/usr/bin/pamtopam", "/usr/bin/dwebp", Ffmpeg,
             Vips, Ghostscript, "/usr/bin/tiffinfo", "/usr/bin/fitsverify"})
        if (!RequireOracle(tool))
            return;
    TempDir dir;
    const std::vector<Written> written = WriteEveryPicture(dir);

    // Every writer is read by some tool or checked by its layout.
    std::set<std::string> writers;
    for (const Written& file : written)
        writers.insert(file.writer);
    for (const std::string& writer : writers)
        EXPECT_TRUE(std::any_of(std::begin(Readers), std::end(Readers),
            [&](const Reader& reader) { return writer == reader.writer; }))
            << "nothing reads the files of " << writer;

    std::map<Tool, std::vector<FileAndArgument>> forTool;
    for (const Written& file : written)
        for (const Reader& reader : Readers)
            if (file.writer == reader.writer)
                forTool[reader.tool].emplace_back(&file, reader.argument);
    const std::map<Tool, Decoded> shown {
        {Tool::Magick, DecodeWithMagick(forTool[Tool::Magick], dir)},
        {Tool::Pil, DecodeWithPil(forTool[Tool::Pil])},
        {Tool::Scipy, DecodeWithScipy(forTool[Tool::Scipy])},
        {Tool::Netpbm, DecodeWithNetpbm(forTool[Tool::Netpbm])},
        {Tool::Dwebp, DecodeWithDwebp(forTool[Tool::Dwebp])},
        {Tool::Ffmpeg, DecodeWithFfmpeg(forTool[Tool::Ffmpeg])},
        {Tool::Vips, DecodeWithVips(forTool[Tool::Vips])},
        {Tool::Ghostscript, DecodeWithGhostscript(forTool[Tool::Ghostscript], dir)},
    };
    const std::map<Tool, std::set<std::string>> sound {
        {Tool::Tiffinfo, Verified(Tool::Tiffinfo, forTool[Tool::Tiffinfo])},
        {Tool::Fitsverify, Verified(Tool::Fitsverify, forTool[Tool::Fitsverify])},
    };

    for (const Written& file : written)
        for (const Reader& reader : Readers) {
            if (file.writer != reader.writer)
                continue;
            SCOPED_TRACE(file.writer + " " + file.picture + " through " + NameOf(reader.tool));
            if (reader.tool == Tool::Layout) {
                if (reader.layout)
                    reader.layout(file);
            } else if (const auto decoded = shown.find(reader.tool); decoded != shown.end()) {
                const auto picture = decoded->second.find(file.path);
                ExpectShows(
                    file, reader.tool, picture == decoded->second.end() ? RgbaImage {} : picture->second);
            } else {
                EXPECT_TRUE(sound.at(reader.tool).contains(file.path))
                    << NameOf(reader.tool) << " finds the file unsound";
            }
        }
}

} // namespace
