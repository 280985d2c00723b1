// Writes the fuzz seeds of the families whose files our own writers make: QZG files straight from
// the writer, MNG files built around PNG datastreams from the PNG writer. Each seed is written as
// fuzz/corpus/<family>/seed-<name>, its first line the extension (see ImageLoadFuzzInput.h). Also
// writes the attack inputs (AttackInputs.h) cut to the fuzz input limit, as
// fuzz/corpus/<family>/attack-<name>: files a reader may refuse, so no seeds.
//   WriteFuzzSeeds <corpus folder>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <unistd.h>

#include "formats/ImageFormatList.h"
#include "fuzz/AttackInputs.h"
#include "raster/ImageFrame.h"
#include "raster/Palette.h"
#include "raster/PixelCode.h"
#include "raster/Property.h"
#include "raster/Raster2D.h"

namespace {

using attack::Bytes;
using attack::MngSignature;
using attack::PutChunk;
using attack::PutU32BE;

// The picture layouts MakeFrame builds; Palette4 is a Grey4Code raster with a 16-entry palette
// attached, and Rgba8 pairs Rgb8Code with the RGBA raster maker.
enum class Kind { Grey1, Grey8, Grey16, Palette4, Rgb8, Rgba8, Rgb565 };

// A small picture of the kind: a diagonal pattern with some noise, so planes are neither empty
// nor random.
std::unique_ptr<ImageFrame> MakeFrame(Kind kind, uint32_t width, uint32_t height)
{
    auto frame = std::make_unique<ImageFrame>();
    // Grey8 and Palette4 share one case and pick their pixel code by kind, so a new Kind needs its
    // own case here or the frame gets no raster.
    switch (kind) {
    case Kind::Grey1:
        frame->AttachRaster(MakeRaster2D(Grey1Code, width, height));
        break;
    case Kind::Grey8:
    case Kind::Palette4:
        frame->AttachRaster(MakeRaster2D(kind == Kind::Grey8 ? Grey8Code : Grey4Code, width, height));
        break;
    case Kind::Grey16:
        frame->AttachRaster(MakeRaster2D(Grey16Code, width, height));
        break;
    case Kind::Rgb8:
        frame->AttachRaster(MakeRaster2DRGB(Rgb8Code, width, height));
        break;
    case Kind::Rgba8:
        frame->AttachRaster(MakeRaster2DRGBA(Rgb8Code, width, height));
        break;
    case Kind::Rgb565:
        frame->AttachRaster(MakeRaster2DRGB(Rgb565Code, width, height));
        break;
    }
    constexpr uint32_t PaletteEntries = 16;
    if (kind == Kind::Palette4) {
        // Entry i gets i * 0x0F1E2D, so entry 2 is 0x1E3C5A and the 16 entries stay distinct.
        APalette* palette = BuildPalette(PaletteEntries, 8);
        for (uint32_t i = 0; i < PaletteEntries; ++i)
            palette->SetValue(i, i * 0x0F1E2DU);
        frame->AttachPalette(palette);
    }
    // A linear congruential sequence seeded with 12345, so every run writes the same seeds byte
    // for byte.
    uint32_t noise = 12345;
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            noise = noise * 1103515245U + 12345U;
            // noise >> 28 keeps the top 4 bits (0 to 15) and XORs them into the diagonal (x + y) *
            // 0x1357; at x = 1, y = 0 the value is 0x1357 with its low bits flipped.
            frame->SetPixel(y, x, (x + y) * 0x1357U ^ (noise >> 28));
        }
    }
    return frame;
}

Bytes ReadBytes(const std::filesystem::path& path)
{
    // An unreadable file yields an empty Bytes rather than an error.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The bytes our writer makes of the frame chain under a file name of this extension.
Bytes Written(const ImageFrame& frame, const std::string& extension)
{
    // The process id keeps concurrent runs from sharing the temporary file, and the extension
    // decides which writer SaveImageFile uses.
    const std::filesystem::path path = std::filesystem::temp_directory_path()
        / ("fuzz-seed-" + std::to_string(getpid()) + "." + extension);
    // Exits at the first refusal; seeds already written stay on disk.
    if (SaveImageFile(path.c_str(), frame) != SaveOk) {
        std::fprintf(stderr, "the %s writer refused a seed\n", extension.c_str());
        std::exit(EXIT_FAILURE);
    }
    // The bytes are read back before the temporary file is removed.
    Bytes bytes = ReadBytes(path);
    std::filesystem::remove(path);
    return bytes;
}

void WriteInput(const std::filesystem::path& corpus, const std::string& family, const std::string& fileName,
    const std::string& extension, std::span<const uint8_t> bytes)
{
    // Creates the family folder on first use; an existing folder is left as it is.
    std::filesystem::create_directories(corpus / family);
    std::ofstream out(corpus / family / fileName, std::ios::binary);
    // Gives the shape FuzzFileName parses, e.g. "qzg\n" then the file, so the extension must be at
    // most 8 letters or digits.
    out << extension << '\n';
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void WriteSeed(const std::filesystem::path& corpus, const std::string& family, const std::string& name,
    const std::string& extension, std::span<const uint8_t> bytes)
{
    // Only names starting with seed- are scanned by FuzzFamilyExtensions, so seeds alone define a
    // family's extensions.
    WriteInput(corpus, family, "seed-" + name, extension, bytes);
}

// Appends each value through PutU32BE in the given order.
Bytes U32List(std::initializer_list<uint32_t> values)
{
    Bytes out;
    for (uint32_t value : values)
        PutU32BE(out, value);
    return out;
}

// An MNG file: its header for a width x height canvas, then for each PNG datastream the chunks
// `between` and the datastream's chunks, then MEND.
Bytes MakeMng(uint32_t width, uint32_t height, const std::vector<Bytes>& pngs, const Bytes& between)
{
    Bytes out(std::begin(MngSignature), std::end(MngSignature));
    constexpr uint32_t TicksPerSecond = 10;
    constexpr uint32_t SimplicityProfile = 1;
    // MHDR carries the canvas size, 10 ticks per second, the datastream count as frame count,
    // layer count and play time left 0, and simplicity profile 1.
    PutChunk(out, "MHDR",
        U32List(
            {width, height, TicksPerSecond, 0, static_cast<uint32_t>(pngs.size()), 0, SimplicityProfile}));
    for (const Bytes& png : pngs) {
        out.insert(out.end(), between.begin(), between.end());
        // Each PNG's signature is skipped so only its chunks are embedded; each png must be at
        // least a signature long.
        out.insert(out.end(), png.begin() + sizeof attack::PngSignature, png.end());
    }
    // MEND with empty data closes the datastream.
    PutChunk(out, "MEND", {});
    return out;
}

void WriteQzgSeeds(const std::filesystem::path& corpus)
{
    // Sizes are small and mostly odd; at one bit per pixel the 13-pixel rows of bilevel end
    // mid-byte.
    const struct {
        const char* name;
        Kind kind;
        uint32_t width;
        uint32_t height;
    } pictures[] = {
        {"bilevel", Kind::Grey1, 13, 9},
        {"grey-8", Kind::Grey8, 11, 9},
        {"grey-16-raw", Kind::Grey16, 5, 3},
        {"palette-4", Kind::Palette4, 10, 9},
        {"rgb", Kind::Rgb8, 9, 8},
        {"rgba-raw", Kind::Rgba8, 4, 3},
        {"rgb-565", Kind::Rgb565, 9, 8},
    };
    for (const auto& picture : pictures) {
        const auto frame = MakeFrame(picture.kind, picture.width, picture.height);
        WriteSeed(corpus, "qzg", picture.name, "qzg", Written(*frame, "qzg"));
    }
    auto commented = MakeFrame(Kind::Rgb8, 8, 8);
    constexpr std::string_view Comment = "fuzz seed";
    // If AddData fails the program exits; release() hands the pointer to AddProperty so the
    // unique_ptr no longer deletes it.
    auto comment = std::make_unique<PropertyItem>(CommentProperty, 0);
    if (!comment->AddData(Comment.data(), static_cast<uint32_t>(Comment.size())))
        std::exit(EXIT_FAILURE);
    commented->AddProperty(comment.release());
    WriteSeed(corpus, "qzg", "rgb-comment", "qzg", Written(*commented, "qzg"));

    auto chain = MakeFrame(Kind::Grey8, 9, 9);
    // The Next link makes a two-frame chain of different kinds and sizes, written as one file.
    chain->Next = MakeFrame(Kind::Palette4, 3, 2);
    WriteSeed(corpus, "qzg", "two-frames", "qzg", Written(*chain, "qzg"));
}

void WriteMngSeeds(const std::filesystem::path& corpus)
{
    // PNG writer output, 7 x 5 like the canvas each MNG declares.
    const Bytes grey = Written(*MakeFrame(Kind::Grey8, 7, 5), "png");
    const Bytes palette = Written(*MakeFrame(Kind::Palette4, 7, 5), "png");
    const Bytes rgba = Written(*MakeFrame(Kind::Rgba8, 7, 5), "png");
    WriteSeed(corpus, "mng", "one-image", "mng", MakeMng(7, 5, {grey}, {}));

    // MakeMng puts these chunks before every datastream, so framed-images holds the group twice,
    // once ahead of each image.
    Bytes framing;
    constexpr uint32_t Iterations = 3;
    PutChunk(framing, "TERM", {3, 0, 0, 0, 0, 10, 0, 0, 0, 2});
    PutChunk(framing, "FRAM", {1});
    PutChunk(framing, "DEFI", {0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    // LOOP data is one 0 byte then Iterations (3) as four bytes, five bytes in all.
    Bytes loop = {0};
    PutU32BE(loop, Iterations);
    PutChunk(framing, "LOOP", loop);
    // ENDL's byte matches the first byte of the LOOP it closes.
    PutChunk(framing, "ENDL", {0});
    WriteSeed(corpus, "mng", "framed-images", "mng", MakeMng(7, 5, {palette, rgba}, framing));

    Bytes background;
    PutChunk(background, "BACK", {0, 0x40, 0, 0x80, 0, 0xc0});
    // vpAg repeats the 7 x 5 canvas size.
    PutChunk(background, "vpAg", U32List({7, 5}));
    WriteSeed(
        corpus, "mng", "three-images-background", "mng", MakeMng(7, 5, {grey, palette, rgba}, background));
}

void WriteAttackInputs(const std::filesystem::path& corpus)
{
    // Attack inputs use the attack- prefix, so they are corpus entries without widening the
    // family's extensions.
    for (const attack::AttackInput& input : attack::AttackInputs)
        WriteInput(corpus, input.family, std::string("attack-") + input.name, input.extension,
            input.make(attack::Scale::Seed));
}

} // namespace

// Takes exactly one argument; files of the same name are overwritten, so rerunning refreshes the
// corpus in place.
int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
        return EXIT_FAILURE;
    }
    // Order matters only for output: qzg seeds, then mng seeds, then attack inputs.
    WriteQzgSeeds(argv[1]);
    WriteMngSeeds(argv[1]);
    WriteAttackInputs(argv[1]);
    return EXIT_SUCCESS;
}
