/*
 * Turns a raster and optional palette into a PostScript image. PlanRows picks a row coding and
 * sample format; RowSource yields each row, copying it to convert or mirror when needed; EncodeRow
 * produces hex bytes, which HexRow breaks into lines. WriteRasterPostScript writes, in order, the
 * colour map (run-length coding only), a header that sets the transform and starts the image
 * operator, the rows, and grestore. RasterPrologueFlags repeats the same planning, so the prologue
 * defines exactly what the header calls. VectorRaster stores a centre and two axis ends and
 * derives angle and half sizes from them each time.
 */
#include "vector/RasterPostScript.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "raster/ImageFrame.h"
#include "raster/PixelCode.h"
#include "vector/PsFormat.h"
#include "vector/PsPrologue.h"

namespace {

constexpr uint32_t RgbBytes = 3;
constexpr int ByteBits = CHAR_BIT;
constexpr int ColourRasterBits = 24;
constexpr float AngleEpsilon = 1e-5f;
constexpr float CornerEpsilon = 0.001f;
constexpr float AxisEpsilon = 1e-6f;
// Converts the constructor's degrees to radians and turns atan2 results back into degrees.
constexpr double DegreesPerRadian = 57.295776;
constexpr double NearDiagonal = 0.001; // |cos 2A| below this: the axes follow from the raster's shape

// Run-length packets of rlecmapimage: all literal, at most 128 indexes each.
constexpr uint32_t PacketPixels = 128;
// The top bit marks a literal packet, and the low seven bits hold the pixel count less one, so 128
// pixels give 0xFF.
constexpr uint8_t LiteralPacket = 0x80;

// Line lengths of the hexadecimal data: a line is broken before a unit that would take it past
// the limit.
constexpr size_t RunLineLimit = 253;
// Each byte takes two hex digits, so this limit holds 127 bytes a line, and the 253 run limit
// holds 126.
constexpr size_t ByteLineLimit = 254;
// Checked per three-byte unit: 42 triples take 252 characters, and a 43rd would reach 258, so a
// colour never splits across lines.
constexpr size_t TripleLineLimit = 253;
// Left in place for PaletteColours, whose whole row then stays on one line.
constexpr size_t NoLineLimit = SIZE_MAX;

// How the rows of one image are written.
enum class RowCoding {
    Bytes, // the row's bytes: packed grey or 8-bit RGB, as stored or after conversion
    CmapRuns, // 8-bit palette indexes in literal run-length packets
    PaletteColours, // each index's palette colour as R G B
};

// Built only by PlanRows and read by RowSource, HexRow, EncodeRow and the header, so rowBytes must
// match both the /pix string and what EncodeRow emits.
struct RowPlan {
    RowCoding coding = RowCoding::Bytes;
    bool convert = false; // rows are converted into an 8-bit grey or RGB line first
    bool colour = false; // data of three channels (colorimage)
    // Stays 8 except for packed grey of 1, 2 or 4 bits; the header writes it as bits per sample.
    int bitsPerSample = ByteBits;
    uint32_t rowBytes = 0; // bytes written per row
    uint32_t unitBytes = 1; // bytes kept on one line
    size_t lineLimit = NoLineLimit;
    // Only CmapRuns switches to a bare line feed.
    const char* lineEnd = "\r\n";
};

uint32_t Depth(const Raster2DAbstract& raster)
{
    // The magnitude of GetBitsPerPixel, which may be negative.
    return static_cast<uint32_t>(std::abs(raster.GetBitsPerPixel()));
}

bool EightBitPalette(const APalette& palette)
{
    // True when entries average at most 8 bits a channel: 3 channels in 24 bits pass, 3 in 48 do
    // not.
    return palette.GetChannels() * ByteBits >= std::abs(palette.GetBitsPerPixel());
}

bool PackedGrey(uint32_t depth)
{
    return depth == 1 || depth == 2 || depth == 4 || depth == ByteBits;
}

// When the kind is a palette kind but the palette is null, the kind is judged by its comparison
// with KindGrey like any other.
RowPlan PlanRows(const Raster2DAbstract& raster, const APalette* palette, int kind)
{
    const uint32_t width = raster.Size;
    const uint32_t depth = Depth(raster);
    RowPlan plan;
    if (kind == ImageFrame::KindPalette && palette) {
        plan.colour = true;
        if (depth <= ByteBits && EightBitPalette(*palette)) {
            plan.coding = RowCoding::CmapRuns;
            // One byte a pixel, the palette index, whatever the raster's depth up to 8.
            plan.rowBytes = width;
            plan.lineLimit = RunLineLimit;
            plan.lineEnd = "\n";
        } else {
            plan.coding = RowCoding::PaletteColours;
            plan.rowBytes = RgbBytes * width;
        }
    } else if (kind > ImageFrame::KindGrey) {
        plan.colour = true;
        plan.rowBytes = RgbBytes * width;
        // Only 24-bit rasters are written as stored; every other colour depth, alpha included,
        // goes through an 8-bit RGB line.
        if (depth == ColourRasterBits) {
            plan.lineLimit = ByteLineLimit;
        } else {
            plan.convert = true;
            plan.unitBytes = RgbBytes;
            plan.lineLimit = TripleLineLimit;
        }
    } else {
        plan.lineLimit = ByteLineLimit;
        if (PackedGrey(depth)) {
            plan.bitsPerSample = static_cast<int>(depth);
            // Rounds up to whole bytes: 10 pixels of 4 bits give (40 + 7) / 8 = 5 bytes.
            plan.rowBytes = static_cast<uint32_t>((uint64_t {width} * depth + ByteBits - 1) / ByteBits);
        } else {
            // Any other grey depth becomes one 8-bit sample a pixel.
            plan.convert = true;
            plan.rowBytes = width;
        }
    }
    return plan;
}

// Hexadecimal text of one row, broken into lines as the plan says.
class HexRow {
public:
    explicit HexRow(const RowPlan& plan)
        : plan_(plan)
    {
    }
    void Start()
    {
        text_.clear();
        lineChars_ = 0;
    }
    void Unit(const uint8_t* bytes, size_t count)
    {
        // A break happens only on a non-empty line, so a unit wider than the limit gets a line of
        // its own, with no empty line before it.
        if (lineChars_ > 0 && lineChars_ + 2 * count > plan_.lineLimit) {
            text_.append(plan_.lineEnd);
            lineChars_ = 0;
        }
        for (size_t i = 0; i < count; ++i) {
            text_.push_back(Digits[bytes[i] >> 4]);
            text_.push_back(Digits[bytes[i] & 0xF]);
        }
        lineChars_ += 2 * count;
    }
    void Byte(uint8_t byte) { Unit(&byte, 1); }
    // A colour packed R | G << 8 | B << 16, as R G B.
    void Colour(uint32_t packed)
    {
        // Unpacked low byte first, so the hex reads R G B.
        const uint8_t bytes[RgbBytes] = {static_cast<uint8_t>(packed), static_cast<uint8_t>(packed >> 8),
            static_cast<uint8_t>(packed >> 16)};
        Unit(bytes, RgbBytes);
    }
    const std::string& Finish()
    {
        // Every row ends with a line feed whatever lineEnd is; lineEnd applies only to breaks
        // inside a row.
        text_.push_back('\n');
        return text_;
    }

private:
    static constexpr char Digits[] = "0123456789ABCDEF";
    // A reference: the HexRow must not outlive its plan.
    const RowPlan& plan_;
    std::string text_;
    size_t lineChars_ = 0;
};

// A line of the raster's own class and width; null when none can be made.
Raster1DAbstract* MakeLineLike(const Raster2DAbstract& raster)
{
    const int bits = raster.GetBitsPerPixel();
    const int channels = raster.GetChannels();
    if (channels == 1)
        return MakeRaster1D(GreyCode(bits), raster.Size);
    // The bits are split evenly over the channels: 32 bits give 8 a channel.
    if (channels == 4)
        return MakeRaster1DRGBA(ColourCode(bits / channels), raster.Size);
    // Any other channel count lands here: 16 bits a pixel are taken as Rgb565Code, and other
    // depths are split evenly.
    return MakeRaster1DRGB(bits == 16 ? Rgb565Code : ColourCode(bits / channels), raster.Size);
}

// The rows of the raster in the sample format the plan writes, mirrored when asked. The raster
// itself is only read: rows are copied before they are mirrored or converted.
class RowSource {
public:
    RowSource(const Raster2DAbstract& raster, const RowPlan& plan, bool mirror)
        : raster_(raster)
        , mirror_(mirror)
    {
        // The raster's row is never modified, because mirroring and conversion both work on copy_.
        if (plan.convert || mirror)
            copy_.reset(MakeLineLike(raster));
        if (plan.convert)
            target_.reset(plan.colour ? static_cast<Raster1DAbstract*>(MakeRaster1DRGB(Rgb8Code, raster.Size))
                                      : MakeRaster1D(Grey8Code, raster.Size));
        // Ready only when every buffer made has data and a copy exists whenever conversion or
        // mirroring needs one; MakeLineLike may return null.
        ready_
            = (!copy_ || copy_->Data) && (!target_ || target_->Data) && (copy_ || !(plan.convert || mirror));
    }
    bool Ready() const { return ready_; }

    // Row y; null when it has no buffer.
    const uint8_t* Row(uint32_t y)
    {
        const uint8_t* row = raster_.GetRow(y);
        // Without a copy buffer the raster's own row is returned, and a null row is passed on for
        // the caller to report.
        if (!row || !copy_)
            return row;
        // Copies the raster's packed row length from RowBytes, not plan.rowBytes, so mirroring
        // sees the raster's own format.
        std::copy(row, row + RowBytes(raster_), copy_->Data);
        if (mirror_)
            MirrorLine(copy_.get());
        if (!target_)
            return copy_->Data;
        // Conversion runs after mirroring, from the copy into the 8-bit target.
        target_->SetLine(copy_.get());
        return target_->Data;
    }

private:
    static size_t RowBytes(const Raster2DAbstract& raster)
    {
        // Same rounding as PlanRows, in 64 bits so width times depth cannot overflow.
        return (uint64_t {raster.Size} * Depth(raster) + ByteBits - 1) / ByteBits;
    }

    const Raster2DAbstract& raster_;
    bool mirror_;
    bool ready_ = false;
    Ref<Raster1DAbstract> copy_;
    Ref<Raster1DAbstract> target_;
};

bool WriteText(FILE* file, const char* text, size_t length)
{
    // Empty text counts as written without calling fwrite.
    return length == 0 || std::fwrite(text, 1, length, file) == length;
}

bool WriteText(FILE* file, const String& text)
{
    return WriteText(file, text, text.GetLength());
}

bool WriteText(FILE* file, const std::string& text)
{
    return WriteText(file, text.data(), text.size());
}

// The colour map of rlecmapimage: three hex bytes an entry, 16 entries a line.
String ColourMapText(const APalette& palette)
{
    constexpr uint32_t EntriesPerLine = 16;
    String text;
    // "%%" in the format yields one "%". cmap takes 3 bytes an entry, so 20 entries give a 60-byte
    // string, written as 16 entries on the first line and 4 on the second.
    PsAppend(text,
        "%% define the colormap\n/cmap %u string def\n%% load up the colormap\ncurrentfile cmap "
        "readhexstring",
        RgbBytes * palette.Size);
    for (uint32_t i = 0; i < palette.Size; ++i) {
        if (i % EntriesPerLine == 0)
            text += "\n";
        const uint32_t packed = palette.GetValue(i);
        // Each channel prints as exactly two upper-case hex digits.
        PsAppend(text, "%.2X%.2X%.2X ", packed & 0xFF, packed >> 8 & 0xFF, packed >> 16 & 0xFF);
    }
    // readhexstring leaves the string and a boolean, and both are dropped.
    text += "\npop pop  % lose return values from readhexstring\n";
    return text;
}

String ImageHeaderText(const Raster2DAbstract& raster, const RowPlan& plan, float centerX, float centerY,
    float halfWidth, float halfHeight, float angle)
{
    String text;
    // pix must hold exactly one row for readhexstring to fill per call; grays gets one byte a
    // pixel for the colorimage fallback.
    PsAppend(text,
        "\n%% define string to hold a scanline's worth of data\n/pix %u string def\n\n%% define space for "
        "color "
        "conversions\n/grays %u string def  %% space for gray scale line\n/npixls 0 def\n/rgbindx 0 def\n",
        plan.rowBytes, raster.Size);
    text += "\ngsave";
    // Rotates about the centre by translating there, rotating and translating back; skipped when
    // the angle is within 1e-5 of zero.
    if (std::fabs(angle) > AngleEpsilon)
        PsAppend(text, "\n%2.2f %2.2f translate\n%g rotate\n%2.2f %2.2f translate", centerX, centerY, angle,
            -centerX, -centerY);
    const float left = centerX - halfWidth;
    const float bottom = centerY - halfHeight;
    // The corner move is omitted when both coordinates are within 0.001 of zero.
    if (std::fabs(left) > CornerEpsilon || std::fabs(bottom) > CornerEpsilon) {
        text += "\n% lower left corner\n";
        PsAppend(text, "%2.2f %2.2f translate\n", left, bottom);
    }
    // Scales the unit square to full size, and a negative half size flips that axis.
    PsAppend(text, "\n%% size of image (on paper, in 1/72inch coords)\n%2.2f %2.2f scale\n\n", 2 * halfWidth,
        2 * halfHeight);
    // The matrix maps data row 0 to the top of the square: a width of 100 and 50 rows give [ 100 0
    // 0 -50 0 50].
    PsAppend(text, "%% dimensions of data\n%u %u %u\n%% mapping matrix\n[ %u 0 0 -%u 0 %u]\n\n", raster.Size,
        raster.Rows, plan.bitsPerSample, raster.Size, raster.Rows, raster.Rows);
    // rlecmapimage takes the same four operands and supplies its own data procedure; the other
    // codings read one row into pix per call.
    if (plan.coding == RowCoding::CmapRuns)
        text += "rlecmapimage\n";
    else
        PsAppend(text, "{currentfile pix readhexstring pop}\n%simage\n", plan.colour ? "false 3 color" : "");
    return text;
}

void EncodeRow(const Raster2DAbstract& raster, const APalette* palette, const RowPlan& plan,
    const uint8_t* row, HexRow& hex)
{
    switch (plan.coding) {
    case RowCoding::Bytes:
        // Steps by unitBytes so each converted pixel's three bytes reach HexRow as one unit.
        for (uint32_t i = 0; i < plan.rowBytes; i += plan.unitBytes)
            hex.Unit(row + i, plan.unitBytes);
        break;
    case RowCoding::CmapRuns:
        for (uint32_t x = 0; x < raster.Size; ++x) {
            // A 300-pixel row gives packets of 128, 128 and 44 pixels, headed 0xFF, 0xFF and 0xAB.
            if (x % PacketPixels == 0) {
                const uint32_t pixels = std::min(PacketPixels, raster.Size - x);
                hex.Byte(static_cast<uint8_t>(LiteralPacket | (pixels - 1)));
            }
            const uint32_t index = raster.GetValueRaw(row, x);
            // An index past the palette becomes 0, which keeps the cmap lookup inside the string.
            hex.Byte(static_cast<uint8_t>(index < palette->Size ? index : 0));
        }
        break;
    case RowCoding::PaletteColours:
        for (uint32_t x = 0; x < raster.Size; ++x)
            hex.Colour(palette->GetValue(raster.GetValueRaw(row, x))); // 0 past the palette
        break;
    }
}

bool HasPixels(const Raster2DAbstract* raster)
{
    // A raster without row storage counts as empty.
    return raster && raster->Size > 0 && raster->Rows > 0 && raster->RowData;
}

} // namespace

bool WriteRasterPostScript(FILE* file, const Raster2DAbstract* raster, const APalette* palette, float centerX,
    float centerY, float halfWidth, float halfHeight, float angle, int kind)
{
    // Nothing to draw counts as success.
    if (!file || !HasPixels(raster))
        return true;
    // Checked before anything is written, so false here leaves the file untouched.
    if (!AllFinite({centerX, centerY, halfWidth, halfHeight, angle}))
        return false;
    const RowPlan plan = PlanRows(*raster, palette, kind);
    // A negative half width mirrors each row, and the header's negative x scale flips it back on
    // the page.
    RowSource rows(*raster, plan, halfWidth < 0);
    if (!rows.Ready())
        return false;
    bool written = true;
    // The colour map must precede the header, since it defines and fills cmap, which rlecmapimage
    // reads while taking rows.
    if (plan.coding == RowCoding::CmapRuns)
        written = WriteText(file, ColourMapText(*palette));
    // The header is written even when the map failed, and written stays false once anything fails.
    written = WriteText(file, ImageHeaderText(*raster, plan, centerX, centerY, halfWidth, halfHeight, angle))
        && written;
    HexRow hex(plan);
    // A negative half height writes rows last first, matching the flip of the negative y scale.
    const bool bottomUp = halfHeight < 0;
    for (uint32_t i = 0; i < raster->Rows && written; ++i) {
        const uint8_t* row = rows.Row(bottomUp ? raster->Rows - 1 - i : i);
        hex.Start();
        if (row)
            EncodeRow(*raster, palette, plan, row, hex);
        // A row the raster cannot supply ends the loop with false.
        written = row && WriteText(file, hex.Finish());
    }
    // grestore is attempted even after a failure, to close the header's gsave.
    return WriteText(file, std::string("\ngrestore\n")) && written;
}

uint32_t RasterPrologueFlags(const Raster2DAbstract* raster, const APalette* palette, int kind)
{
    if (!HasPixels(raster))
        return 0;
    const RowPlan plan = PlanRows(*raster, palette, kind);
    // rlecmapimage ends in false 3 colorimage, so it needs the colorimage fallback too.
    if (plan.coding == RowCoding::CmapRuns)
        return PrologueRleCmapImage | PrologueColorImage;
    return plan.colour ? PrologueColorImage : 0;
}

VectorRaster::VectorRaster(
    Raster2DAbstract* raster, float centerX, float centerY, float width, float height, float angle)
    : CenterX(centerX)
    , CenterY(centerY)
    , Raster(raster)
{
    const double radians = angle / DegreesPerRadian;
    const double c = std::cos(radians);
    const double s = std::sin(radians);
    const double halfWidth = width / 2.0;
    const double halfHeight = height / 2.0;
    const double cos2 = std::cos(2 * radians);
    // These unrotated half sizes remain when the system below is near-singular and the raster has
    // no pixels.
    double a = std::fabs(halfWidth);
    double b = std::fabs(halfHeight);
    // Width and height bound the rotated picture. With c and s as |cos| and |sin|, the half axes
    // satisfy halfWidth = a c + b s and halfHeight = a s + b c, solved by dividing by cos 2A. At
    // 30 degrees with both halves 5, a = (0.866 * 5 - 0.5 * 5) / 0.5 = 3.66, and 3.66 * 0.866 +
    // 3.66 * 0.5 = 5.
    if (std::fabs(cos2) >= NearDiagonal) {
        a = std::fabs((std::fabs(c) * halfWidth - std::fabs(s) * halfHeight) / cos2);
        b = std::fabs((std::fabs(c) * halfHeight - std::fabs(s) * halfWidth) / cos2);
    } else if (HasPixels(raster)) {
        const double ratio = static_cast<double>(raster->Size) / raster->Rows;
        a = std::fabs(halfWidth) * std::sqrt(0.5) / (ratio + 1);
        b = std::fabs(halfWidth) * std::sqrt(0.5) * ratio / (ratio + 1);
    }
    // Place recovers the angle and a from this first axis end, and b from the second end's
    // distance to the centre.
    Axis1X = static_cast<float>(centerX + a * c);
    Axis1Y = static_cast<float>(centerY + a * s);
    Axis2X = static_cast<float>(centerX + b * s);
    Axis2Y = static_cast<float>(centerY + b * c);
}

int VectorRaster::GetKind() const
{
    // A temporary frame is built only to compute the kind from raster and palette.
    ImageFrame frame;
    frame.AttachRaster(Raster.get());
    frame.AttachPalette(Palette.get());
    return frame.GetKind();
}

VectorRaster::Placement VectorRaster::Place() const
{
    const float dx = Axis1X - CenterX;
    const float dy = Axis1Y - CenterY;
    // An axis end within 1e-6 of the centre gives angle 0 rather than an arbitrary atan2
    // direction.
    const bool noAxis = std::fabs(dx) < AxisEpsilon && std::fabs(dy) < AxisEpsilon;
    // hypot makes both half sizes non-negative, so no mirroring is requested from here.
    return {noAxis ? 0.0f : static_cast<float>(std::atan2(dy, dx) * DegreesPerRadian), std::hypot(dx, dy),
        std::hypot(Axis2X - CenterX, Axis2Y - CenterY)};
}

// The state is not used; the image goes straight to the file.
bool VectorRaster::WritePostScript(FILE* file, PsState*) const
{
    const Placement place = Place();
    return WriteRasterPostScript(file, Raster.get(), Palette.get(), CenterX, CenterY, place.halfWidth,
        place.halfHeight, place.angle, GetKind());
}

String VectorRaster::PostScriptText(PsState*) const
{
    return String();
}

void VectorRaster::UpdateBoundingBox(FloatBBox& box) const
{
    const Placement place = Place();
    // Passes the lower-left corner of the unrotated rectangle, its full width and height, and the
    // angle in degrees.
    ExtendBBoxRotatedRect(box, place.angle, CenterX - place.halfWidth, CenterY - place.halfHeight,
        2 * place.halfWidth, 2 * place.halfHeight);
}

void VectorRaster::Transform(PointTransform& transform)
{
    // All three points are mapped, so the transform's scale and rotation appear in the next Place.
    transform.Map(Axis1X, Axis1Y);
    transform.Map(Axis2X, Axis2Y);
    transform.Map(CenterX, CenterY);
}

void VectorRaster::CollectPrologueFlags(uint32_t& flags) const
{
    // Uses the same planning as WriteRasterPostScript, so the flags match the header it writes.
    flags |= RasterPrologueFlags(Raster.get(), Palette.get(), GetKind());
}

VectorObject* VectorRaster::Clone() const
{
    return CloneOf(*this);
}
