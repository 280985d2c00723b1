// X pixmaps: the line form (optional "! XPM2" line, a value line "width height colours
// chars-per-pixel", one line per colour, then the pixel keys as raw characters) and the C-source
// form (optional "/* XPM */" line, a "static char *name[] = {" declaration, then the same items
// as string literals between comments). Both read into an indexed grey raster of 1, 2, 4, 8 or 16
// bits with a palette; a palette that is the full grey ramp of its channel width is dropped. The
// writer makes the C-source form with keys of base-92 digits that never hold '"' or '\\'.

#include "formats/internal/Codecs.h"
#include "formats/internal/LoadBudget.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "formats/internal/ByteSource.h"
#include "formats/internal/FormatConstants.h"
#include "formats/internal/OutputFile.h"
#include "formats/internal/ReadGuard.h"
#include "formats/internal/TextCharacters.h"
#include "formats/internal/TextTokens.h"
#include "formats/internal/XpmColours.h"
#include "raster/Palette.h"
#include "raster/PixelCode.h"
#include "raster/Raster2D.h"
#include "raster/String.h"
#include "raster/UsageCount.h"

namespace {

// Writer codes of this family besides the shared ones.
constexpr int XpmWriteFailed = -3; // the data could not all be written
constexpr int XpmNoBuffer = -10; // a work table or the grey palette could not be had
constexpr int XpmDepthRefused = -11; // not a single channel of 1 to 16 integer bits

constexpr int HeaderLineLimit = 80;
constexpr int ColourLineLimit = 100;
constexpr size_t StringLimit = 4096; // a longer string ends the reading
constexpr uint32_t Xpm2MaxColours = 256;
constexpr uint32_t Xpm2MaxKeyChars = 2;
constexpr uint32_t Xpm3MaxColours = 65536;
constexpr uint32_t Xpm3MaxKeyChars = 4;

constexpr uint32_t KeyDigits = 92;
constexpr uint32_t MaxRenumberedColours = 65534;

struct XpmValues {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t colours = 0;
    uint32_t keyChars = 0;
};

// The text of a line read by ReadTextLine.
std::string_view View(const String& line)
{
    return line.IsEmpty() ? std::string_view() : std::string_view(line, line.GetLength());
}

// The value line: only white space and digits, at least four numbers (more, such as a hot spot,
// are ignored). Sizes of 1..65535, 1..maxColours colours and 1..maxKeyChars characters a key.
std::optional<XpmValues> ParseValues(std::string_view text, uint32_t maxColours, uint32_t maxKeyChars)
{
    if (text.find_first_not_of(" \t\n\v\f\r0123456789") != std::string_view::npos)
        return std::nullopt;
    uint32_t numbers[4] = {};
    for (uint32_t& number : numbers) {
        while (!text.empty() && IsWhiteSpace(text.front()))
            text.remove_prefix(1);
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
        if (error != std::errc())
            return std::nullopt;
        text.remove_prefix(static_cast<size_t>(end - text.data()));
    }
    const XpmValues values {numbers[0], numbers[1], numbers[2], numbers[3]};
    if (values.width == 0 || values.width > MaxDimension || values.height == 0 || values.height > MaxDimension
        || values.colours == 0 || values.colours > maxColours || values.keyChars == 0
        || values.keyChars > maxKeyChars)
        return std::nullopt;
    return values;
}

int DepthForColours(uint32_t colours)
{
    return colours <= 2 ? 1 : colours <= 4 ? 2 : colours <= 16 ? 4 : colours <= 256 ? 8 : 16;
}

// True when the rest of the source can hold `colours` entries of at least keyChars + 1 bytes.
bool ColoursFit(const ByteSource& in, const XpmValues& values)
{
    return (CheckedSize(values.colours) * (uint64_t {values.keyChars} + 1)).AtMost(in.Remaining());
}

// Key characters packed into one number, first character highest; bytes taken unsigned.
uint32_t PackKey(std::string_view key)
{
    uint32_t packed = 0;
    for (const char c : key)
        packed = packed << 8 | static_cast<unsigned char>(c);
    return packed;
}

// The colour index of each key; the first entry of a key wins, unknown keys give 0.
class KeyTable {
public:
    void Add(std::string_view key, uint32_t index) { indexes_.emplace(PackKey(key), index); }
    uint32_t Find(uint32_t packedKey) const
    {
        const auto found = indexes_.find(packedKey);
        return found == indexes_.end() ? 0 : found->second;
    }

private:
    std::unordered_map<uint32_t, uint32_t, std::hash<uint32_t>, std::equal_to<>,
        MeteredAllocator<std::pair<const uint32_t, uint32_t>>>
        indexes_;
};

// Reads pixel keys into a raster of the picture's index depth, each row taken when its first key
// is read, until the picture is full or `next` gives no more key characters (0 or less). Null when
// not a single pixel was read.
template <class NextChar>
Ref<Raster2DAbstract> ReadPixels(const XpmValues& values, const KeyTable& keys, NextChar next)
{
    Ref<Raster2DAbstract> raster(MakeRaster2D(GreyCode(DepthForColours(values.colours)), values.width, 0));
    if (!raster)
        return {};
    RowsAsReached rows(*raster, values.width, values.height);
    const auto read = [&] {
        for (uint32_t y = 0; y < values.height; ++y) {
            uint8_t* row = nullptr;
            for (uint32_t x = 0; x < values.width; ++x) {
                uint32_t key = 0;
                for (uint32_t k = 0; k < values.keyChars; ++k) {
                    const int c = next();
                    if (c <= 0)
                        return;
                    key = key << 8 | static_cast<uint32_t>(c);
                }
                if (!row && !(row = rows.Reach(y)))
                    return;
                raster->SetValueRaw(row, x, keys.Find(key));
            }
        }
    };
    read();
    return rows.Finish() ? raster : Ref<Raster2DAbstract>();
}

// --- Line form ---

// The first header line; a form's optional signature line before it is passed over.
String HeaderLine(ByteSource& in, std::string_view signature)
{
    String line;
    ReadTextLine(line, in, HeaderLineLimit);
    if (View(line) == signature)
        ReadTextLine(line, in, HeaderLineLimit);
    return line;
}

ImageFrame ReadXpm2File(ByteSource& in)
{
    ImageFrame frame;
    String line = HeaderLine(in, "! XPM2");
    const std::optional<XpmValues> values = ParseValues(View(line), Xpm2MaxColours, Xpm2MaxKeyChars);
    if (!values || !ColoursFit(in, *values))
        return frame;
    Ref<APalette> palette(BuildPalette(values->colours, 8));
    if (!palette)
        return frame;
    KeyTable keys;
    for (uint32_t i = 0; i < values->colours; ++i) {
        ReadTextLine(line, in, ColourLineLimit);
        const std::string_view text = View(line);
        if (text.size() < values->keyChars)
            continue;
        keys.Add(text.substr(0, values->keyChars), i);
        PixelRGB colour;
        const XpmColourKind kind = ParseXpmColour(text.substr(values->keyChars), colour);
        if (kind == XpmColourKind::Hex16)
            colour = {colour.R >> 8, colour.G >> 8, colour.B >> 8, 0};
        if (kind != XpmColourKind::None)
            palette->SetRGB(i, &colour);
    }
    const auto nextChar = [&in] {
        int c = in.GetChar();
        while (IsLineEnd(c))
            c = in.GetChar();
        return c;
    };
    const Ref<Raster2DAbstract> raster = ReadPixels(*values, keys, nextChar);
    if (!raster)
        return frame;
    frame.AttachRaster(raster.get());
    frame.AttachPalette(palette.get());
    return frame;
}

// --- C-source form ---

// The characters of string literals in C source, comments skipped.
class XpmLexer {
public:
    explicit XpmLexer(ByteSource& in)
        : in_(in)
    {
    }

    // The content of the string literals up to a line end that follows some content, or up to
    // the end of the data; false, as soon as it passes StringLimit characters, for a longer one.
    bool ReadString(std::string& text)
    {
        text.clear();
        for (int c = Get(); c > 0; c = Get()) {
            if (IsLineEnd(c)) {
                if (!text.empty())
                    return true;
            } else if (IsContent(c)) {
                if (text.size() == StringLimit)
                    return false;
                text.push_back(static_cast<char>(c));
            }
        }
        return true;
    }

    // The next content character, line ends skipped; 0 at the end of the data.
    int ReadChar()
    {
        for (int c = Get(); c > 0; c = Get())
            if (!IsLineEnd(c) && IsContent(c))
                return c;
        return 0;
    }

private:
    enum class State { Outside, InString, AfterSlash, InComment, AfterStar };

    // The next byte; a zero byte ends the data for good.
    int Get()
    {
        if (ended_)
            return 0;
        const int c = in_.GetChar();
        ended_ = c <= 0;
        return ended_ ? 0 : c;
    }

    // Moves the state machine over `c`; true when it is a character of a string literal.
    bool IsContent(int c)
    {
        switch (state_) {
        case State::Outside:
            state_ = c == '"' ? State::InString : c == '/' ? State::AfterSlash : State::Outside;
            return false;
        case State::InString:
            if (c != '"')
                return true;
            state_ = State::Outside;
            return false;
        case State::AfterSlash:
            state_ = c == '*' ? State::InComment : State::Outside;
            return false;
        case State::InComment:
            state_ = c == '*' ? State::AfterStar : State::InComment;
            return false;
        case State::AfterStar:
            state_ = c == '/' ? State::Outside : State::AfterStar;
            return false;
        }
        return false;
    }

    ByteSource& in_;
    State state_ = State::Outside;
    bool ended_ = false;
};

bool IsNameChar(char c)
{
    return IsAlphanumeric(static_cast<unsigned char>(c)) || c == '_';
}

// "static char *NAME[] = {" (also with "const"), NAME of letters, digits and '_'.
bool IsDeclaration(std::string_view line)
{
    for (const std::string_view start : {"static char *", "static const char *"}) {
        if (!line.starts_with(start))
            continue;
        std::string_view rest = line.substr(start.size());
        while (!rest.empty() && IsWhiteSpace(rest.front()))
            rest.remove_prefix(1);
        const auto nameEnd
            = static_cast<size_t>(std::find_if_not(rest.begin(), rest.end(), IsNameChar) - rest.begin());
        rest.remove_prefix(nameEnd);
        while (!rest.empty() && IsWhiteSpace(rest.back()))
            rest.remove_suffix(1);
        return nameEnd > 0 && rest == "[] = {";
    }
    return false;
}

// The palette of the colour entries: 16-bit channels when some entry came with twelve digits
// (the others widened), else 8-bit; null when it cannot be had.
APalette* BuildXpm3Palette(const Buffer<PixelRGB>& colours, const Buffer<bool>& wide)
{
    const bool anyWide = std::find(wide.begin(), wide.end(), true) != wide.end();
    APalette* palette = BuildPalette(static_cast<uint32_t>(colours.size()), anyWide ? 16 : 8);
    if (!palette)
        return nullptr;
    constexpr uint32_t ByteToWord = 257;
    for (uint32_t i = 0; i < colours.size(); ++i) {
        PixelRGB colour = colours[i];
        if (anyWide && !wide[i])
            colour = {colour.R * ByteToWord, colour.G * ByteToWord, colour.B * ByteToWord, 0};
        palette->SetRGB(i, &colour);
    }
    return palette;
}

// True when the palette holds exactly the grey ramp of its channel width (256 or 65536 entries),
// so the colour indexes are the grey levels themselves.
bool IsFullGreyRamp(const APalette& palette)
{
    const int channelBits = palette.GetBitsPerPixel() / static_cast<int>(RgbChannels);
    return palette.Size == uint32_t {1} << channelBits && IsGreyPalette(0, &palette);
}

ImageFrame ReadXpm3File(ByteSource& in)
{
    ImageFrame frame;
    if (!IsDeclaration(View(HeaderLine(in, "/* XPM */"))))
        return frame;
    XpmLexer lexer(in);
    std::string text;
    if (!lexer.ReadString(text))
        return frame;
    const std::optional<XpmValues> values = ParseValues(text, Xpm3MaxColours, Xpm3MaxKeyChars);
    if (!values || !ColoursFit(in, *values))
        return frame;
    Buffer<PixelRGB> colours(values->colours);
    Buffer<bool> wide(values->colours);
    KeyTable keys;
    for (uint32_t i = 0; i < values->colours; ++i) {
        if (!lexer.ReadString(text))
            return frame;
        if (text.size() < values->keyChars)
            continue;
        const std::string_view entry(text);
        keys.Add(entry.substr(0, values->keyChars), i);
        PixelRGB colour;
        const XpmColourKind kind = ParseXpmColour(entry.substr(values->keyChars), colour);
        if (kind != XpmColourKind::None)
            colours[i] = colour;
        wide[i] = kind == XpmColourKind::Hex16;
    }
    Ref<APalette> palette(BuildXpm3Palette(colours, wide));
    if (!palette)
        return frame;
    const Ref<Raster2DAbstract> raster = ReadPixels(*values, keys, [&lexer] { return lexer.ReadChar(); });
    if (!raster)
        return frame;
    frame.AttachRaster(raster.get());
    if (!IsFullGreyRamp(*palette))
        frame.AttachPalette(palette.get());
    return frame;
}

// --- Writer ---

// The key of colour index m: `chars` base-92 digits, least significant first, each skipping '"'
// and '\\'.
void AppendKey(std::string& out, uint32_t index, uint32_t chars)
{
    for (uint32_t k = 0; k < chars; ++k) {
        const uint32_t digit = index % KeyDigits;
        index /= KeyDigits;
        out.push_back(static_cast<char>(digit + (digit < 2 ? 32 : digit < 59 ? 33 : 34)));
    }
}

// The new colour index of each raster value (-1 for values that do not occur); a frame without a
// palette, or one using more than 65534 values, keeps every value as its own colour.
Buffer<int32_t> ColourIndexes(const Raster2DAbstract& raster, bool renumber)
{
    const uint32_t levels = uint32_t {1} << raster.GetBitsPerPixel();
    Buffer<int32_t> indexes(levels, -1);
    if (renumber) {
        Buffer<bool> used(levels);
        for (uint32_t y = 0; y < raster.Rows; ++y) {
            const uint8_t* row = raster.GetRow(y);
            for (uint32_t x = 0; x < raster.Size; ++x)
                used[raster.GetValueRaw(row, x) & (levels - 1)] = true;
        }
        int32_t next = 0;
        for (uint32_t v = 0; v < levels; ++v)
            if (used[v])
                indexes[v] = next++;
        if (static_cast<uint32_t>(next) <= MaxRenumberedColours)
            return indexes;
    }
    for (uint32_t v = 0; v < levels; ++v)
        indexes[v] = static_cast<int32_t>(v);
    return indexes;
}

std::string ColourLine(std::string_view key, const APalette& palette, uint32_t value)
{
    PixelRGB colour;
    palette.GetRGB(value, &colour);
    char buffer[64];
    if (palette.GetBitsPerPixel() > 24)
        std::snprintf(buffer, sizeof buffer, " c #%4.4X%4.4X%4.4X\",\n", colour.R, colour.G, colour.B);
    else
        std::snprintf(buffer, sizeof buffer, "\tc #%2.2X%2.2X%2.2X\",\n", colour.R, colour.G, colour.B);
    std::string line(1, '"');
    line.append(key);
    line.append(buffer);
    return line;
}

int WriteXpm3File(OutputFile& file, const ImageFrame& frame)
{
    if (!frame.Raster || frame.Raster->Size == 0 || frame.Raster->Rows == 0 || !frame.Raster->RowData)
        return SaveNothingToWrite;
    const Raster2DAbstract& raster = *frame.Raster;
    const int bits = raster.GetBitsPerPixel();
    if (bits <= 0 || bits > 16 || raster.GetChannels() != 1)
        return XpmDepthRefused;
    const Buffer<int32_t> indexes = ColourIndexes(raster, frame.Palette != nullptr);
    const auto colours = static_cast<uint32_t>(*std::max_element(indexes.begin(), indexes.end()) + 1);
    uint32_t keyChars = 1;
    for (uint64_t reach = KeyDigits; reach < colours; reach *= KeyDigits)
        ++keyChars;
    std::string keys;
    for (uint32_t m = 0; m < colours; ++m)
        AppendKey(keys, m, keyChars);
    Ref<APalette> greys;
    if (!frame.Palette) {
        greys.reset(BuildPalette(static_cast<uint32_t>(indexes.size()), bits < 9 ? 8 : 16));
        if (!greys || !FillGreyPalette(0, greys.get()))
            return XpmNoBuffer;
    }
    const APalette& palette = frame.Palette ? *frame.Palette : *greys.get();

    file.Write("/* XPM */\nstatic char *sample[] = {\n/* columns rows colors chars-per-pixel */\n\""
        + std::to_string(raster.Size) + ' ' + std::to_string(raster.Rows) + ' ' + std::to_string(colours)
        + ' ' + std::to_string(keyChars) + "\",\n");
    for (uint32_t v = 0; v < indexes.size(); ++v)
        if (indexes[v] >= 0)
            file.Write(ColourLine(
                std::string_view(keys).substr(size_t {keyChars} * indexes[v], keyChars), palette, v));
    file.Write(std::string("/* pixels */\n"));
    std::string text;
    for (uint32_t y = 0; y < raster.Rows; ++y) {
        const uint8_t* row = raster.GetRow(y);
        text.assign(1, '"'); // plain assignment trips a false -Wrestrict in GCC 12 at -O3
        for (uint32_t x = 0; x < raster.Size; ++x) {
            const auto index
                = static_cast<size_t>(indexes[raster.GetValueRaw(row, x) & (indexes.size() - 1)]);
            text.append(keys, index * keyChars, keyChars);
        }
        text += y + 1 < raster.Rows ? "\",\n" : "\"\n";
        file.Write(text);
    }
    file.Write(std::string("};"));
    return SaveOk;
}

void ReadXpm3(ByteSource& in, LoadBudget& budget)
{
    budget.NextFrame() = ReadXpm3File(in);
}

void ReadXpm2(ByteSource& in, LoadBudget& budget)
{
    budget.NextFrame() = ReadXpm2File(in);
}

} // namespace

const ImageFormatHandler Xpm3Format {
    .read = ReadXpm3, .write = WriteXpm3File, .outOfMemory = XpmNoBuffer, .writeFailed = XpmWriteFailed};

const ImageFormatHandler Xpm2Format {.read = ReadXpm2};
