/*
 * Turns runs of styled text into PostScript that sets fonts and colours, moves to each line start
 * and shows the strings, with accented letters drawn by the prologue's accentshow and ACCENTSHOW
 * procedures. AddText escapes incoming text and merges it into the last piece when font, size and
 * colour match. PostScriptText rewrites each piece's accent commands with ComposeAccents and
 * builds a pending line that AppendShow flushes with its alignment and optional background box. A
 * rotation wraps the output in gsave/grestore about the pivot, and Transform keeps position, pivot
 * and font sizes in step with a point mapping. CollectPrologueFlags renders the text without a
 * state only to see which accent procedures appear.
 */
#include "vector/TextContainer.h"

#include <cctype>
#include <cmath>
#include <cstring>
#include <string>
#include <string_view>

#include "vector/PsFormat.h"
#include "vector/PsPrologue.h"

namespace {

// AddText picks a bold Times face at this weight or above, e.g. 500 or 700 but not 400.
constexpr int BoldWeight = 500;
constexpr float FontScale = 2.66f; // font size to PostScript units
constexpr float LineStep = 2.6866f; // line distance per unit of font size
// Sizes this close count as equal when AddText merges into the last piece; FontChangeEpsilon does
// the same between consecutive pieces in PostScriptText.
constexpr float MergeSizeEpsilon = 0.0001f;
constexpr float FontChangeEpsilon = 0.001f;
constexpr float RotationEpsilon = 0.01f;
constexpr float SmallestFontSize = 0.005f; // scaled sizes up to this write no scalefont
constexpr float IntegerSizeFrom = 50; // scaled sizes above are written as integers
// A scaled size above 1 whose fraction is below this is written as an integer, e.g. 12.005 becomes
// 12.
constexpr float NearIntegerSize = 0.00999f;

// The accent commands, with the accent as a PostScript string of its StandardEncoding code.
struct AccentCommand {
    const char* command;
    const char* accent;
};

// Each command ends with the opening brace; the accented letters run up to the next closing brace.
constexpr AccentCommand BracedAccents[] = {
    {"\\'{", "(\\302)"}, // acute
    {"\\v{", "(\\317)"}, // caron
    {"\\r{", "(\\312)"}, // ring
    {"\\`{", "(\\301)"}, // grave
    {"\\\"{", "(\\310)"}, // dieresis
};
// Not braced: the one character after the command is the accented letter, and it is always drawn
// with accentshow.
constexpr AccentCommand QuoteAccent = {"\\accent39", "( \\47)"};

// Texts removed from a composed line to measure it as one string.
constexpr const char* MeasureRemovals[] = {") show (", ") accentshow (", ") ACCENTSHOW (", "\\302)(",
    "\\317)(", "\\312)(", "\\301)(", "\\310)(", " \\47)("};

// True when rest begins with any accent command, braced or quoted; EscapeText and EstimateExtent
// use it to tell a command backslash from an escaped one.
bool StartsCommand(std::string_view rest)
{
    for (const AccentCommand& accent : BracedAccents)
        if (rest.starts_with(accent.command))
            return true;
    return rest.starts_with(QuoteAccent.command);
}

// The text as the inside of a PostScript string; accent commands stay as they are.
std::string EscapeText(std::string_view text)
{
    std::string escaped;
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        // Only the backslash is kept unescaped; the quote or brace after it is printable and
        // copied by the last branch, so the command survives as written.
        if (c == '\\' && StartsCommand(text.substr(i))) {
            escaped.push_back('\\');
        } else if (c == '\\' || c == '(' || c == ')') {
            escaped.push_back('\\');
            escaped.push_back(static_cast<char>(c));
        } else if (c >= 0x80 || (c < 0x20 && c != '\n')) {
            const char octal[] = {'\\', static_cast<char>('0' + (c >> 6)),
                static_cast<char>('0' + ((c >> 3) & 7)), static_cast<char>('0' + (c & 7))};
            escaped.append(octal, sizeof octal);
        } else {
            escaped.push_back(static_cast<char>(c));
        }
    }
    return escaped;
}

// True when the text ends with an unescaped "(" (an even number of backslashes before it).
bool EndsWithOpenString(const std::string& text)
{
    if (text.empty() || text.back() != '(')
        return false;
    size_t backslashes = 0;
    // Counts the backslashes directly before the final parenthesis; an odd count means the
    // parenthesis itself is escaped, e.g. text ending in \( is not an open string.
    for (size_t i = text.size() - 1; i > 0 && text[i - 1] == '\\'; --i)
        ++backslashes;
    return backslashes % 2 == 0;
}

// Replaces one accent command at `pos` whose accented letters are `letters` and whose text goes on
// at `restPos`.
std::string ComposeAccent(const std::string& text, size_t pos, const char* accent, const std::string& letters,
    bool capital, size_t restPos)
{
    std::string kept = text.substr(0, pos);
    std::string composed;
    // The text ends with a string just opened by an earlier accent call, so that empty string is
    // dropped and the accent string follows the previous call directly.
    if (EndsWithOpenString(kept)) {
        kept.pop_back();
        composed = kept + accent;
    } else if (kept.empty()) {
        // Skips the accent's leading parenthesis, which the line's own opening one replaces.
        composed = accent + 1; // the line's own "(" opens the accent
    } else {
        // Closes the string so far and shows it before the accent; e.g. kept abc gives abc) show
        // followed by the accent string.
        composed = kept + ") show " + accent;
    }
    // The accent procedure takes the accent string and the letters; a new string is then opened
    // for the rest, which may stay empty and leave the line ending in ().
    composed += "(" + letters + (capital ? ") ACCENTSHOW" : ") accentshow") + " (";
    // restPos passes the end when the closing brace is missing, and nothing follows then.
    if (restPos < text.size())
        composed += text.substr(restPos);
    return composed;
}

bool HasCapital(const std::string& letters)
{
    for (const char c : letters)
        if (std::isupper(static_cast<unsigned char>(c)))
            return true;
    return false;
}

// The piece text with every accent command turned into accentshow or ACCENTSHOW calls.
std::string ComposeAccents(std::string text)
{
    // Every braced command is replaced before any quote command; each search starts again from the
    // front because each replacement rebuilds the whole text.
    for (const AccentCommand& accent : BracedAccents) {
        const size_t commandLength = std::strlen(accent.command);
        for (size_t pos = text.find(accent.command); pos != std::string::npos;
             pos = text.find(accent.command)) {
            const size_t start = pos + commandLength;
            const size_t close = text.find('}', start);
            // Without a closing brace the letters run to the end of the text.
            const size_t end = close == std::string::npos ? text.size() : close;
            const std::string letters = text.substr(start, end - start);
            // The capital form is picked when any accented letter is uppercase.
            text = ComposeAccent(text, pos, accent.accent, letters, HasCapital(letters), end + 1);
        }
    }
    const size_t commandLength = std::strlen(QuoteAccent.command);
    for (size_t pos = text.find(QuoteAccent.command); pos != std::string::npos;
         pos = text.find(QuoteAccent.command)) {
        const size_t start = pos + commandLength;
        // One letter, or none when the command ends the text.
        const std::string letter = text.substr(start, 1);
        text = ComposeAccent(text, pos, QuoteAccent.accent, letter, false, start + letter.size());
    }
    return text;
}

// Builds findfont, an optional scalefont and setfont for a piece; the size is FontSize times
// FontScale, e.g. 10 becomes 26.60 with two decimals, while a scaled size of 0.005 or less leaves
// out scalefont.
std::string FontText(const TextPiece& piece)
{
    String text;
    PsAppend(text, "/%s findfont", static_cast<const char*>(piece.FontName));
    const float size = piece.FontSize * FontScale;
    if (size > SmallestFontSize) {
        const float whole = std::trunc(size);
        if (size > IntegerSizeFrom || (size > 1 && size - whole < NearIntegerSize))
            PsAppend(text, " %d", whole);
        else
            PsAppend(text, " %.2f", size);
        text += " scalefont";
    }
    text += " setfont";
    return text.IsEmpty() ? std::string() : std::string(text);
}

// The composed line as one plain string, for stringwidth.
std::string MeasuredText(std::string line)
{
    // Each removal is repeated until none is left, which joins the strings; e.g. (ab) show, the
    // accent string, (e) accentshow (c) reduces to (abec).
    for (const char* removal : MeasureRemovals)
        for (size_t pos = line.find(removal); pos != std::string::npos; pos = line.find(removal))
            line.erase(pos, std::strlen(removal));
    return line;
}

// Appends the pending line with its alignment and box, then clears it.
void AppendShow(String& out, std::string& line, uint8_t alignment, const std::string& box)
{
    if (line.empty())
        return;
    constexpr int AlignRight = 1;
    constexpr int AlignCentre = 3;
    // Bits 1 and 2 of Alignment select the alignment, e.g. 2 gives 1 (right) and 6 gives 3
    // (centred); right moves back by the whole string width, centred by half of it.
    const int align = (alignment >> 1) & 3;
    const bool aligned = align == AlignRight || align == AlignCentre;
    const char* shift = align == AlignRight ? " -1 mul" : " -2 div";
    // An unescaped () at the end is the empty string the last accent call opened.
    if (line.size() >= 3 && line.ends_with("()") && line[line.size() - 3] != '\\') {
        // The line ends with an accent call, which showed the rest already; it is measured as a
        // whole all the same, so aligned lines ending in an accent are aligned too.
        if (aligned) {
            out += MeasuredText(line).c_str();
            PsAppend(out, "\nstringwidth pop%s 0 rmoveto", shift);
        }
        // Drops that empty string and the space before it, so the line ends with the accent call;
        // no box and no show are written for it.
        line.resize(line.size() - 2);
        if (line.ends_with(' '))
            line.pop_back();
        out += line.c_str();
        line.clear();
        return;
    }
    // Several strings on one line cannot be measured with dup, so the joined string is written
    // first and consumed by stringwidth, then the line itself follows.
    if (aligned && line.find(") show (") != std::string::npos) {
        out += MeasuredText(line).c_str();
        PsAppend(out, "\nstringwidth pop%s 0 rmoveto", shift);
        out += line.c_str();
    } else {
        // A single string stays on the stack; dup keeps it for the box and show after its width is
        // taken.
        out += line.c_str();
        if (aligned)
            PsAppend(out, "\ndup stringwidth pop%s 0 rmoveto", shift);
    }
    // The box code starts with dup of the string left on the stack, so it must come right before
    // show.
    out += box.c_str();
    out += "\nshow";
    line.clear();
}

// Rough advance of one letter as a fraction of the font size, e.g. Hi at size 10 adds 5 + 2.6 =
// 7.6.
float LetterAdvance(char c)
{
    if (c == 'i' || c == 'l')
        return 0.26f;
    if (c == 'm')
        return 0.71f;
    if (std::isupper(static_cast<unsigned char>(c)))
        return 0.5f;
    return 0.44f;
}

} // namespace

// Deep copy: each piece is duplicated, and null entries stay null at the same index.
TextContainer::TextContainer(const TextContainer& other)
    : VectorObject(other)
    , TextX(other.TextX)
    , TextY(other.TextY)
    , TextRotation(other.TextRotation)
    , PivotDX(other.PivotDX)
    , PivotDY(other.PivotDY)
    , Alignment(other.Alignment)
    , BoxMode(other.BoxMode)
{
    for (const auto& piece : other.Pieces)
        Pieces.push_back(piece ? std::make_unique<TextPiece>(*piece) : nullptr);
}

void TextContainer::AddText(const char* text, const PsState& state)
{
    // Null or empty text adds nothing, so AddText never creates an empty piece.
    if (!text || !*text)
        return;
    const bool bold = state.FontWeight >= BoldWeight;
    const char* fontName = state.FontItalic ? (bold ? "Times-BoldItalic" : "Times-Italic")
                                            : (bold ? "Times-Bold" : "Times-Roman");
    const std::string escaped = EscapeText(text);
    TextPiece* last = Pieces.empty() ? nullptr : Pieces.back().get();
    // E.g. two calls with Times-Roman size 12 and the same colour give one piece, while changing
    // only the colour starts a new one.
    if (last && last->FontName == fontName && std::fabs(last->FontSize - state.FontSize) <= MergeSizeEpsilon
        && last->Color == state.TextColor) {
        last->Text += escaped.c_str();
        return;
    }
    auto piece = std::make_unique<TextPiece>();
    piece->FontName = fontName;
    piece->Text = escaped.c_str();
    piece->FontSize = state.FontSize;
    piece->Color = state.TextColor;
    Pieces.push_back(std::move(piece));
}

bool TextContainer::IsEmpty() const
{
    for (const auto& piece : Pieces)
        if (piece && !piece->Text.IsEmpty())
            return false;
    return true;
}

void TextContainer::EstimateExtent(float& width, float& height) const
{
    width = 0;
    height = 0;
    // Width of the current line; the widest line becomes the width.
    float line = 0;
    const TextPiece* lastPiece = nullptr;
    for (const auto& piece : Pieces) {
        if (!piece)
            continue;
        lastPiece = piece.get();
        const std::string_view text(piece->Text.IsEmpty() ? "" : static_cast<const char*>(piece->Text));
        for (size_t i = 0; i < text.size(); ++i) {
            char c = text[i];
            if (c == '\n') {
                width = std::max(width, line);
                line = 0;
                // Each line feed adds the size of the piece it appears in; the final line adds the
                // last piece's size after the loop.
                height += piece->FontSize;
                continue;
            }
            if (c == '\\' && i + 1 < text.size()) {
                const std::string_view rest = text.substr(i);
                if (rest.starts_with(QuoteAccent.command)) {
                    i += std::strlen(QuoteAccent.command) - 1; // the accented letter counts next
                    continue;
                }
                if (StartsCommand(rest)) {
                    i = text.find('{', i); // the braced letters count, the braces do not
                    continue;
                }
                // Up to three octal digits form one escaped byte, counted as a '?'; any other
                // escape counts the escaped character, e.g. \( counts as (.
                size_t digits = 0;
                while (digits < 3 && i + 1 + digits < text.size() && text[i + 1 + digits] >= '0'
                    && text[i + 1 + digits] <= '7')
                    ++digits;
                c = digits ? '?' : text[i + 1]; // one escaped character
                i += digits ? digits : 1;
            } else if (c == '}') {
                continue;
            }
            line += LetterAdvance(c) * piece->FontSize;
        }
    }
    width = std::max(width, line);
    if (lastPiece)
        height += lastPiece->FontSize;
}

bool TextContainer::IsFinite() const
{
    if (!AllFinite({TextX, TextY, TextRotation, PivotDX, PivotDY}))
        return false;
    for (const auto& piece : Pieces)
        if (piece && !std::isfinite(piece->FontSize))
            return false;
    return true;
}

String TextContainer::PostScriptText(PsState* state) const
{
    bool anyPiece = false;
    for (const auto& piece : Pieces)
        anyPiece = anyPiece || piece != nullptr;
    // Without a non-null piece, or with a non-finite value, no PostScript is written.
    if (!anyPiece || !IsFinite())
        return String();
    const bool rotated = std::fabs(NormalizeAngle(TextRotation)) > RotationEpsilon;
    String out;
    RGBBytes savedLineColor;
    std::string box;
    if (state) {
        PsWritePen(*state, out);
        // Kept so the colour can be put back after grestore undoes the piece colours set inside a
        // rotated block.
        savedLineColor = state->LineColor;
        if (BoxMode == BoxModeFilled) {
            String boxText;
            // The box code takes the string on the stack, builds a rectangle from its charpath
            // bounding box and fills it with BackColor divided by 256; grestore leaves the
            // original string for show.
            PsAppend(boxText,
                "\ngsave dup\ntrue charpath pathbbox\n3 index 3 index\nmoveto\n1 index 3 index\nlineto\n1 "
                "index 1 "
                "index\nlineto\n3 index 1 index\nlineto\npop pop pop pop\nclosepath\n%0.2g %0.2g %0.2g "
                "setrgbcolor\nfill grestore",
                state->BackColor.R / 256.0, state->BackColor.G / 256.0, state->BackColor.B / 256.0);
            box = static_cast<const char*>(boxText);
        }
    }
    const float pivotX = TextX + PivotDX;
    const float pivotY = TextY + PivotDY;
    // Rotation about the pivot: translate to it, rotate, translate back, inside a gsave closed
    // after the last line.
    if (rotated)
        PsAppend(out, "\ngsave\n%2.2f %2.2f translate\n%g rotate\n%2.2f %2.2f translate", pivotX, pivotY,
            TextRotation, -pivotX, -pivotY);

    const float x = TextX;
    float y = TextY;
    std::string line;
    const TextPiece* previous = nullptr;
    for (const auto& piece : Pieces) {
        if (!piece)
            continue;
        const std::string composed
            = ComposeAccents(piece->Text.IsEmpty() ? "" : static_cast<const char*>(piece->Text));
        // Before each later piece the previous piece's pending line is shown, so the new font and
        // colour apply only to the new text.
        if (previous)
            AppendShow(out, line, Alignment, box);
        if (state && piece->Color != state->LineColor) {
            state->Dirty |= DirtyLineColor;
            state->LineColor = piece->Color;
            PsWritePen(*state, out);
        }
        // The first piece compares with the state's font and always writes a font without a state;
        // later pieces compare with the previous piece.
        const bool fontChanged = previous
            ? std::fabs(piece->FontSize - previous->FontSize) > FontChangeEpsilon
                || piece->FontName.Compare(previous->FontName) != 0
            : !state || state->FontSize != piece->FontSize || state->FontName.Compare(piece->FontName) != 0;
        if (fontChanged) {
            out += "\n";
            out += FontText(*piece).c_str();
        }
        // Inside a rotated block grestore undoes setfont, so the state only learns the font when
        // no rotation is written.
        if (state && !rotated) {
            state->FontSize = piece->FontSize;
            state->FontName = piece->FontName;
        }
        // Only the first piece starts a path at the text position; later pieces continue where the
        // last show left the current point.
        if (!previous)
            PsAppend(out, "\nnewpath %2.2f %2.2f moveto", x, y);
        size_t start = 0;
        // Each line feed closes the string, shows the line and moves to the next line's start at
        // the same x; e.g. size 10 lowers y by 26.866.
        for (size_t feed = composed.find('\n'); feed != std::string::npos;
             feed = composed.find('\n', start)) {
            line += "\n(" + composed.substr(start, feed - start) + ")";
            y -= piece->FontSize * LineStep;
            AppendShow(out, line, Alignment, box);
            PsAppend(out, " newpath %2.2f %2.2f moveto", x, y);
            start = feed + 1;
        }
        // The text after the last line feed stays pending, so a following piece can extend the
        // same line.
        line += "\n(" + composed.substr(start) + ")";
        previous = piece.get();
    }
    AppendShow(out, line, Alignment, box);
    if (rotated) {
        out += "\ngrestore";
        if (state)
            state->LineColor = savedLineColor;
    }
    return out;
}

void TextContainer::Transform(PointTransform& transform)
{
    constexpr float Probe = 0.1f; // offset of the second point that measures the scale
    float pivotX = TextX + PivotDX;
    float pivotY = TextY + PivotDY;
    float probeX = pivotX + Probe;
    float probeY = pivotY + Probe;
    transform.Map(pivotX, pivotY);
    // Both points are mapped so the scale is measured where the text turns.
    transform.Map(probeX, probeY);
    // The distance ratio, so a rotation keeps the sizes.
    const float scale = std::hypot(probeX - pivotX, probeY - pivotY) / std::hypot(Probe, Probe);
    // TextX and TextY are mapped only after the pivot was taken from their old values; the pivot
    // offset is then rebuilt from the two mapped points.
    transform.Map(TextX, TextY);
    PivotDX = pivotX - TextX;
    PivotDY = pivotY - TextY;
    // E.g. a uniform scale by 2 maps the 0.1, 0.1 offset to 0.2, 0.2 and doubles every size, while
    // a 90 degree rotation keeps the distance and the sizes.
    for (const auto& piece : Pieces)
        if (piece)
            piece->FontSize *= scale;
}

void TextContainer::CollectPrologueFlags(uint32_t& flags) const
{
    // Rendering without a state still writes every accent call; the searches are case-sensitive,
    // so accentshow and ACCENTSHOW set separate bits.
    const String text = PostScriptText(nullptr);
    if (text.IsEmpty())
        return;
    if (std::strstr(text, "accentshow"))
        flags |= PrologueAccentShow;
    if (std::strstr(text, "ACCENTSHOW"))
        flags |= PrologueAccentShowCapital;
}

int CountLines(const char* text)
{
    // Starts at 1 so text without a line feed, empty text or null counts as one line.
    int lines = 1;
    for (const char* p = text; p && *p; ++p)
        lines += *p == '\n';
    return lines;
}

void AppendColorText(uint8_t r, uint8_t g, uint8_t b, String& text)
{
    // Dividing by 256 maps 255 to about 0.996, which %0.2g prints as 1.
    PsAppend(text, "%0.2g %0.2g %0.2g setrgbcolor", r / 256.0, g / 256.0, b / 256.0);
}
